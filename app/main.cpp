// vantora-download: copies collections of the Vantora service into folders named after them.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "app/archive_run.h"
#include "app/check_run.h"
#include "app/collection_entry.h"
#include "app/collection_list.h"
#include "app/command_line.h"
#include "app/run_log.h"
#include "app/run_warc.h"
#include "base/atomic_file.h"
#include "base/printable.h"
#include "http/client.h"
#include "http/proxy.h"
#include "http/rate_limit.h"

namespace {

// Makes the folder (with its parents) when asked and works in it from here on. Throws
// std::runtime_error naming it when it cannot.
void enterFolder(const std::string& folder, bool make) {
  std::error_code error;
  if (make) std::filesystem::create_directories(folder, error);
  if (!error && ::chdir(folder.c_str()) != 0) error.assign(errno, std::generic_category());
  if (error)
    throw std::runtime_error("cannot use the folder \"" + printable(folder) +
                             "\" (--directory): " + error.message());
}

// How many collections the lists give that the run takes, for the progress line.
long long countCollections(const CommandLine& line) {
  if (line.quiet || !isatty(STDERR_FILENO)) return -1;
  const long long listed = countListed(line.lists, [&line](const NamedCollection& named) {
    const std::string id = identifierOf(named.text);
    return id.empty() || inShard(id, line.shard);
  });
  if (listed < 0) return -1;
  return listed + static_cast<long long>(line.collections.size());
}

// The identifiers of the collections a run left unfinished, one a line, as -i reads them; empty
// when every collection is complete. Throws std::runtime_error naming the file.
void writeFailedList(const std::string& path, const std::vector<std::string>& identifiers) {
  std::string text;
  for (const std::string& identifier : identifiers) text += identifier + "\n";
  writeFileAtPath(path, text);
}

// Writes what is queued and gives the WARC file its name; false, once said why on standard
// error, when it could not be kept. True without one.
bool finishWarc(WarcWriter* warc) {
  if (!warc) return true;
  const Status finished = warc->finish();
  if (!finished.ok()) std::cerr << printable(finished.error()) << std::endl;
  return finished.ok();
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of standard output that goes away (a closed pipe) must not end a run that is storing
  // files: what is written there then fails with EPIPE and is dropped, and the run goes on to
  // its end, its failures and tally still on standard error.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const CommandLine line = parseCommandLine(argc, argv);
    const std::string program = argc > 0 ? argv[0] : "vantora-download";
    // The usage and the version come first, whatever else the environment holds.
    if (line.help) {
      std::cout << helpText(program, serviceNamesFromEnvironment().serviceHostName) << std::flush;
      return 0;
    }
    if (!line.usageError.empty()) {
      std::cerr << printable(line.usageError) << std::endl;
      return 2;
    }
    if (line.version) {
      std::cout << "vantora-download " << VANTORA_VERSION << std::endl;
      return 0;
    }
    if (line.collections.empty() && line.lists.empty()) {
      std::cout << usageText(program, serviceNamesFromEnvironment().serviceHostName) << std::flush;
      return -1;
    }
    std::unique_ptr<CollectionList> list;
    try {
      list = std::make_unique<CollectionList>(line.collections, line.lists);
    } catch (const std::exception& error) {
      std::cerr << printable(error.what()) << std::endl;
      return 2;
    }
    SettingOptions given = line.settings;
    // A run with options names the program to the service; the lone collection without options
    // sends what it always has.
    if (line.anyOption && !given.userAgent)
      given.userAgent = std::string("vantora-download/") + VANTORA_VERSION;
    const ServiceSettings settings = serviceSettingsFromEnvironment(given);
    if (line.check) {
      // Only reads: the folder to check is never made.
      if (!line.directory.empty()) enterFolder(line.directory, false);
      return runCheck(settings, *list, line.shard);
    }
    const ProxySettings proxies = proxySettingsFromEnvironment();
    // Named from where the program started, not from the folder of -d.
    const std::string failedFile =
        line.failedFile.empty() ? "" : std::filesystem::absolute(line.failedFile).string();
    const bool alone = line.lists.empty() && line.collections.size() == 1;
    // Every connection of the run reads through the one limit, whichever origin it goes to.
    std::unique_ptr<RateLimit> rateLimit;
    if (line.limitRate > 0) rateLimit = std::make_unique<RateLimit>(line.limitRate);
    DownloadOptions download;
    download.withThumbnails = line.withThumbnails;
    download.withPly = line.withPly;
    download.withView = line.withView;
    download.repair = line.repair;
    // Named from where the program started too, and open before anything is fetched.
    std::unique_ptr<RunLog> log;
    if (!line.logFile.empty()) log = std::make_unique<RunLog>(line.logFile);
    download.log = log.get();
    RunOptions run;
    if (alone) {
      run = aloneRunOptions(download, line.anyOption || line.withView);
    } else {
      run.download = download;
      run.jobs = line.jobs;
      run.shard = line.shard;
      run.total = countCollections(line);
    }
    run.quiet = line.quiet;
    run.wait = line.wait;
    // Before the client and the WARC writer start any thread.
    if (run.download.shown.tally || !line.warcFile.empty()) holdStopSignals();
    // Named from where the program started too, and begun before anything is fetched.
    std::unique_ptr<WarcWriter> warc;
    if (!line.warcFile.empty())
      warc = beginRunWarc(line.warcFile, line.warcMaxSize,
                          std::vector<std::string>(argv, argv + argc));
    run.download.warc = warc.get();
    if (!line.directory.empty()) enterFolder(line.directory, true);
    HttpClient client(settings.timeout, settings.retries, proxies, settings.userAgent);
    client.paceReads(rateLimit.get());
    if (warc) recordExchanges(client, *warc);
    if (log)
      client.noteRetries([&log](const std::string& url, const std::string& reason,
                                std::chrono::milliseconds wait) {
        log->write(
            "retry",
            {{"url", url}, {"reason", reason}, {"wait", static_cast<double>(wait.count()) / 1000}});
      });
    CollectionsRun collections(client, settings, run);
    ArchiveTally tally;
    int status = collections.over(*list, &tally);
    if (!finishWarc(warc.get()) && status == 0) status = 1;
    if (!failedFile.empty()) writeFailedList(failedFile, tally.unfinished);
    return status;
  } catch (const std::exception& error) {
    std::cerr << printable(error.what()) << std::endl;
    return 1;
  }
}
