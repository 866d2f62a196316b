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
    RunOptions run;
    run.download.withThumbnails = line.withThumbnails;
    run.download.withPly = line.withPly;
    run.download.withView = line.withView;
    run.download.repair = line.repair;
    run.quiet = line.quiet;
    run.wait = line.wait;
    if (alone) {
      // One collection named on the command line: its lines written as they come, the progress
      // line of its files, no tally; its descriptor call a lone request. The shard and -j are a
      // list's.
      Presentation& shown = run.download.shown;
      shown.blocks = shown.tally = false;
      shown.progress = Presentation::Progress::files;
      run.jobs = 1;
      run.calls = ServiceCalls::alone;
      // Without options it prints and writes exactly what it always has.
      if (!line.anyOption && !line.withView)
        shown.manifest = shown.foldFailures = shown.whereWritten = shown.namedLines = false;
    } else {
      run.jobs = line.jobs;
      run.shard = line.shard;
      run.total = countCollections(line);
    }
    if (!line.directory.empty()) enterFolder(line.directory, true);
    if (run.download.shown.tally) holdStopSignals();  // before the client starts any thread
    HttpClient client(settings.timeout, settings.retries, proxies, settings.userAgent);
    client.paceReads(rateLimit.get());
    CollectionsRun collections(client, settings, run);
    ArchiveTally tally;
    const int status = collections.over(*list, &tally);
    if (!failedFile.empty()) writeFailedList(failedFile, tally.unfinished);
    return status;
  } catch (const std::exception& error) {
    std::cerr << printable(error.what()) << std::endl;
    return 1;
  }
}
