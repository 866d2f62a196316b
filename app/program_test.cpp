// The built program as users run it: exit statuses and what appears on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>

#include "http/request.h"
#include "service/collection_data.h"
#include "testing/test_support.h"

namespace {

// What a run through the shell gave: its exit status, or -1 when it did not end by exiting, and
// both output streams in the order they were written.
struct Result {
  int status;
  std::string out;
};

// Runs the program with the arguments (already quoted for the shell), standard error joined to
// standard output, the service pointed at a port where nothing listens unless `environment`
// says otherwise.
Result runProgram(const std::string& arguments, const std::string& environment = "") {
  // `environment` comes after the two default settings because the shell takes assignments from
  // left to right: a test that passes VANTORA_CONNECT_HOST again replaces the dead port. The
  // arguments are shell text too, so a test may put a redirection of standard input among them.
  std::string command = "VANTORA_CONNECT_HOST=127.0.0.1:1 VANTORA_HOST=v.test " + environment +
                        " " + VANTORA_PROGRAM + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The pipe is read to its end before it is closed; closed sooner, the program's later writes
  // would fail and change what is tested.
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The program started with the arguments as its own process (the shell runs `shellFirst`, then
// execs it), no signal blocked or ignored but those `shellFirst` ignores: standard output to the
// descriptor `out`, standard error to the file "err"; the service as above.
pid_t startProgram(const std::string& arguments, const std::string& environment, int out,
                   const std::string& shellFirst = "") {
  // With exec, the shell and then env are replaced by the program under the same process id, so a
  // signal sent to that id reaches the program itself and waitpid sees how the program ended, not
  // how a shell reported it. "err" is made in the current folder, the scratch folder of the test.
  std::string command = shellFirst +
                        "exec env VANTORA_CONNECT_HOST=127.0.0.1:1 VANTORA_HOST=v.test " +
                        environment + " " + VANTORA_PROGRAM + " " + arguments + " 2>err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  // This process may hold the stop signals (the run over a list's tests do): the child must not.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) sigaddset(&stops, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Ignored signals pass through exec, so they are set back to their default here. A trap in
  // `shellFirst` runs after this, in the shell, and what it ignores stays ignored in the program.
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char shell[] = "sh", option[] = "-c";
  char* argv[] = {shell, option, command.data(), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The status waitpid gives for the process.
int waitFor(pid_t pid) {
  // A raw wait status, for WIFEXITED and WIFSIGNALED to take apart. A signal handled in this
  // process interrupts waitpid with EINTR, which only means waiting again.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A service that answers every connection with silence until it is let go; counts connections.
class SilentService {
 public:
  // The script counts the connection, wakes waitForConnection and then sleeps. wait_for gives up
  // the mutex while it sleeps, so further connections can be counted and release can get in. The
  // 30 seconds bound a test that never lets go.
  SilentService()
      : server_([this](boost::asio::ip::tcp::socket&, int) {
          std::unique_lock<std::mutex> lock(mutex_);
          ++connected_;
          changed_.notify_all();
          changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        }) {}
  // Lets sleeping scripts go before the members are destroyed; server_ goes first, and a script
  // still waiting would otherwise sleep out its 30 seconds.
  ~SilentService() { release(); }
  std::string host() const { return server_.host(); }
  // True as well when the connection came before the call, since the count is looked at before any
  // waiting; false after 10 seconds without one.
  bool waitForConnection() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return connected_ > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int connected_ = 0;
  bool released_ = false;
  ScriptedServer server_;  // last: it stops before what its script uses goes
};

}  // namespace

// main returns -1 here, and an exit status keeps only the low eight bits, hence 255. The host in
// the example URL is the one VANTORA_HOST names.
TEST(Program, WithoutArgumentsPrintsUsageAndExits255) {
  ScratchFolder scratch;
  Result r = runProgram("");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out.substr(0, 7), "Usage: ");
  EXPECT_NE(r.out.find("(http://v.test/view.aspx?cid=GUID)\n"), std::string::npos);
  EXPECT_TRUE(listFolder(".").empty());
}

// The last command line also holds an unknown option: main looks at help before the usage error,
// so help still wins with status 0.
TEST(Program, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  ScratchFolder scratch;
  for (const char* arguments :
       {"--help", "-h", "http://v.test/view.aspx?cid=abc --help", "x --bogus -h"}) {
    // A time-out that cannot be read: help must be answered before the settings are.
    Result r = runProgram(arguments, "VANTORA_TIMEOUT=soon");
    EXPECT_EQ(r.status, 0) << arguments;
    EXPECT_EQ(r.out.substr(0, 7), "Usage: ") << arguments;
    // Every option, variable and status is listed; the bad setting is not complained of.
    for (const char* listed :
         {"--input", "--directory", "--thumbs", "--ply", "--jobs", "--quiet", "--shard",
          "--version", "--timeout", "--retries", "--user-agent", "--wait", "--failed", "--repair",
          "VANTORA_TIMEOUT", "VANTORA_RETRIES", "no_proxy", "255", "\nExamples:\n"})
      EXPECT_NE(r.out.find(listed), std::string::npos) << listed;
    // One usage block: the two forms, not the short usage text before them.
    EXPECT_EQ(r.out.find("Usage: ", 1), std::string::npos) << arguments;
    EXPECT_EQ(r.out.find("[optional]"), std::string::npos) << arguments;
    EXPECT_EQ(r.out.find("soon"), std::string::npos) << arguments;
  }
  Result version = runProgram("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("vantora-download ") + VANTORA_VERSION + "\n");
  EXPECT_TRUE(listFolder(".").empty());
}

TEST(Program, InvalidUrlsExit1AndCreateNothing) {
  ScratchFolder scratch;
  for (const std::string& url : invalidViewerUrls()) {
    // Single quotes keep the shell from splitting the URL at & or expanding a ? in it.
    Result r = runProgram("'" + url + "'");
    EXPECT_EQ(r.status, 1) << url;
    EXPECT_EQ(r.out, "URL not valid (should be: http://v.test/view.aspx?cid=GUID)\n") << url;
  }
  EXPECT_TRUE(listFolder(".").empty());
}

TEST(Program, UnreachableServiceFailsAfterMakingTheFolders) {
  ScratchFolder scratch;
  // The ? in the unquoted URL is a shell pattern, but nothing in the empty scratch folder matches
  // it, so sh hands the word over unchanged.
  Result r = runProgram("http://v.test/view.aspx?cid=abc thumb");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Downloading Vantora abc\n"
            "cannot connect to 127.0.0.1:1: Connection refused\n"
            "Error while downloading Soap request\n");
  // The folders are made before the first request and stay after it fails. "thumbs" is there
  // because of the word thumb; without it only the other three are made.
  EXPECT_EQ(listFolder("abc"), (std::vector<std::string>{"bin", "distort", "thumbs", "visualize"}));
  // With an option, quiet or not, each failure line says whose it is.
  for (const char* option : {"-q", "-d ."}) {
    Result r =
        runProgram(std::string(option) + " http://v.test/view.aspx?cid=abc", "VANTORA_RETRIES=0");
    EXPECT_EQ(r.status, 1);
    // Compared from the first "abc: " to the end of the output, so the heading that one of the two
    // options prints is skipped, and a tally after the failure lines would fail the test.
    EXPECT_EQ(r.out.substr(r.out.find("abc: ")),
              "abc: cannot connect to 127.0.0.1:1: Connection refused\n"
              "abc: Error while downloading Soap request\n")
        << option;
  }
}

// Each bad setting ends in main's outer catch, hence status 1, and is met before any folder is
// made. The proxy is read after the service settings, so its case leaves those alone.
TEST(Program, BadTimeOutSettingIsRefusedOnlyWhenThereIsSomethingToDownload) {
  ScratchFolder scratch;
  Result r = runProgram("x=y", "VANTORA_TIMEOUT=soon");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "VANTORA_TIMEOUT must be a positive number of seconds, not \"soon\"\n");
  Result retries = runProgram("x=y", "VANTORA_RETRIES=many");
  EXPECT_EQ(retries.status, 1);
  EXPECT_EQ(retries.out, "VANTORA_RETRIES must be a whole number from 0 to 10, not \"many\"\n");
  Result proxy = runProgram("x=y", "http_proxy=ftp://p:21");
  EXPECT_EQ(proxy.status, 1);
  EXPECT_EQ(proxy.out,
            "http_proxy is not a usable proxy URL (only http:// proxies): \"ftp://p:21\"\n");
  // Nothing to download: the usage text is printed before the settings are read, so the same bad
  // value goes unmentioned.
  Result usage = runProgram("", "VANTORA_TIMEOUT=soon");
  EXPECT_EQ(usage.status, 255);
  EXPECT_EQ(usage.out.substr(0, 7), "Usage: ");
  EXPECT_TRUE(listFolder(".").empty());
}

TEST(Program, SilentServiceTimesOutAndLeavesNothingHalfWritten) {
  ScratchFolder scratch;
  // runProgram blocks this thread until the program gives up, while the script runs beside it; the
  // flag, set only afterwards, lets the script end so that the server can stop.
  std::atomic<bool> done{false};
  ScriptedServer silent([&](boost::asio::ip::tcp::socket&, int) {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  Result r = runProgram("x=abc", "VANTORA_TIMEOUT=0.3 VANTORA_CONNECT_HOST=" + silent.host());
  done = true;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Downloading Vantora abc\n"
            "nothing arrived from " +
                silent.host() + " for 0.3 s before the answer to http://" + silent.host() +
                "/vantoraws/VantoraService.asmx was complete\n"
                "Error while downloading Soap request\n");
  // No soap.xml and no partial file: an answer that never came leaves only the folders.
  EXPECT_EQ(listFolder("abc"), (std::vector<std::string>{"bin", "distort", "visualize"}));
  // The option's time-out, not the variable's.
  done = false;
  // Were the variable to win, the program would wait 60 seconds and the message would name that
  // time. The "abc: " in front comes from giving an option.
  Result option =
      runProgram("--timeout 0.3 x=abc", "VANTORA_TIMEOUT=60 VANTORA_CONNECT_HOST=" + silent.host());
  done = true;
  EXPECT_EQ(option.status, 1);
  EXPECT_NE(option.out.find("abc: nothing arrived from " + silent.host() + " for 0.3 s"),
            std::string::npos)
      << option.out;
}

TEST(Program, CommandLinesThatCannotRunSayWhyWithStatus2AndMakeNothing) {
  ScratchFolder scratch;
  const std::string id = "1471c7c7-da12-4859-9289-a2e6d2129319";
  // Status 2 is for a command line or list that main refuses before the run, 1 for a lone URL
  // found invalid in the run, 255 for options with no collection. `<&-` in a row closes the
  // program's standard input.
  struct Case {
    std::string arguments, out;
    int status;
  } cases[] = {
      {"x=abc thumbs",
       "\"thumbs\" is not a collection or a word (did you mean \"thumb\"?; try --help)\n", 2},
      // Refused before the folder of -d is made or the list is read.
      {"-d out -i list.txt THUMB",
       "\"THUMB\" is not a collection or a word (did you mean \"thumb\"?; try --help)\n", 2},
      {"x=abc -j 0", "-j takes a number from 1 to 64, not \"0\" (try --help)\n", 2},
      {"--frobnicate x=abc", "unknown option \"--frobnicate\" (try --help)\n", 2},
      {"-i missing.txt", "cannot read the list missing.txt: No such file or directory\n", 2},
      {"-i . " + id, "cannot read the list .: Is a directory\n", 2},
      {"-d out -i missing.txt", "cannot read the list missing.txt: No such file or directory\n", 2},
      {"-i /dev/zero", "/dev/zero: not a text file (a NUL byte at offset 0)\n0 collections\n", 2},
      // A list left empty by what should have written it, or a closed standard input.
      {"-i - </dev/null", "no collection named in -\n", 2},
      {"-i - <&-", "no collection named in -\n", 2},
      {"-i - -i /dev/null <&-", "no collection named in - and /dev/null\n", 2},
      {"--check -i /dev/null", "no collection named in /dev/null\n", 2},
      {"x", "URL not valid (should be: http://v.test/view.aspx?cid=GUID)\n", 1},
      {"-q", "", 255},
  };
  for (const Case& c : cases) {
    Result r = runProgram(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    // For 255 the output is the usage text, which other tests look at, so the row's empty text is
    // not compared.
    if (c.status != 255) {
      EXPECT_EQ(r.out, c.out) << c.arguments;
    }
    // The cases share one scratch folder, so it is checked after each: a leftover is then reported
    // beside the arguments that made it.
    EXPECT_TRUE(listFolder(".").empty()) << c.arguments;
  }
}

TEST(Program, ListsAndSeveralCollectionsPrintABlockEachAndATally) {
  ScratchFolder scratch;
  const std::string a = "1471c7c7-da12-4859-9289-a2e6d2129319";
  const std::string b = "2471c7c7-da12-4859-9289-a2e6d2129319";
  std::string upperA = a;
  // toupper is undefined for a negative char, hence the cast to unsigned char first.
  for (char& c : upperA) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  writeFile("list.txt", "# two collections, one three times, a bad line\r\n\r\n  " + a +
                            "  \r\nhttp://v.test/view.aspx?cid=" + b + "&lang=en\nnot a url\n" + a +
                            "\n" + upperA + "\n");
  // The list is named from the starting folder although -d moves the run into archive, and the
  // collection on the command line joins those of the list.
  Result r = runProgram("-d archive -i list.txt x=y thumb", "VANTORA_RETRIES=0");
  EXPECT_EQ(r.status, 1);
  // The service is unreachable: each collection fails in a block of its own, the bad line is
  // named by its place, the duplicates (one in upper case) are done once, in one folder.
  for (const std::string& id : {std::string("y"), a, b})
    EXPECT_NE(r.out.find("Downloading Vantora " + id + "\n" + id +
                         ": cannot connect to 127.0.0.1:1: Connection refused\n" + id +
                         ": Error while downloading Soap request\n"),
              std::string::npos)
        << r.out;
  EXPECT_NE(r.out.find("list.txt:5: \"not a url\" is neither a viewer URL nor an identifier "
                       "(8-4-4-4-12 hexadecimal digits)\n"),
            std::string::npos)
      << r.out;
  // The last line of the output: the search for a newline starts before the final one. The four
  // are y, the two distinct identifiers and the bad line, which counts as a failure; the repeats
  // add nothing.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "4 collections: 4 failed\n");
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"archive", "list.txt"}));
  EXPECT_EQ(listFolder("archive"), (std::vector<std::string>{a, b, "y"}));
  // One word on the command line holds for every collection, so y has its thumbs folder as well.
  EXPECT_EQ(listFolder("archive/y"),
            (std::vector<std::string>{"bin", "distort", "thumbs", "visualize"}));
  // Shard 1/1 is the whole, so both collections are still taken.
  Result quiet = runProgram("-q " + a + " " + b + " --shard 1/1", "VANTORA_RETRIES=0");
  EXPECT_EQ(quiet.out.find("Downloading"), std::string::npos);
  // Quiet, each failure still says whose it is.
  for (const std::string& id : {a, b})
    EXPECT_NE(quiet.out.find(id + ": cannot connect to 127.0.0.1:1: Connection refused\n" + id +
                             ": Error while downloading Soap request\n"),
              std::string::npos)
        << quiet.out;
  EXPECT_NE(quiet.out.find("2 collections: 2 failed\n"), std::string::npos) << quiet.out;
}

TEST(Program, HangUpStopsARunAsTerminationDoes) {
  const std::string a = "1471c7c7-da12-4859-9289-a2e6d2129319";
  const std::string b = "2471c7c7-da12-4859-9289-a2e6d2129319";
  // Both calls sent and never answered: begun, none complete, nothing stored.
  const std::string interrupted =
      "interrupted: 0 of 2 collections complete, 0 files stored; run again to fetch the rest\n"
      "0 collections\n";
  // A run that handles the signal exits with 128 plus its number: SIGTERM is 15 and gives 143,
  // SIGHUP is 1 and gives 129.
  struct Case {
    std::string shellFirst, arguments;
    std::vector<int> signals;  // sent in order
    int exitStatus;            // -1: ended by the last signal itself, as a lone collection is
    std::string err;
  } cases[] = {
      {"", a, {SIGTERM}, -1, ""},
      {"", a, {SIGHUP}, -1, ""},
      {"", "-q " + a, {SIGHUP}, -1, ""},
      {"", a + " " + b, {SIGTERM}, 143, interrupted},
      {"", a + " " + b, {SIGHUP}, 129, interrupted},
      // Started ignoring hang-ups, as nohup starts it: only the termination stops it.
      {"trap '' HUP; ", a + " " + b, {SIGHUP, SIGTERM}, 143, interrupted},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    SilentService service;
    const int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid =
        startProgram(c.arguments, "VANTORA_CONNECT_HOST=" + service.host(), out, c.shellFirst);
    ::close(out);
    ASSERT_GT(pid, 0);
    // The signal must find the run under way. main arranges its handling of stop signals before it
    // makes the client, so once a connection has arrived that is already done.
    ASSERT_TRUE(service.waitForConnection()) << c.arguments;
    for (int signal : c.signals) kill(pid, signal);
    const int status = waitFor(pid);
    // Only after the program has ended: released sooner, the closed connection could be reported
    // as a failure and change what is in "err".
    service.release();
    // Ended by the signal itself, not by an exit status; for the pair in a row, by the last one
    // sent.
    if (c.exitStatus < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signals.back()) << c.arguments;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitStatus)
          << c.shellFirst << c.arguments;
    }
    EXPECT_EQ(readFile("err"), c.err) << c.shellFirst << c.arguments;
  }
}

TEST(Program, AClosedStandardOutputNeverStopsARunThatStores) {
  const std::string id = "1471c7c7-da12-4859-9289-a2e6d2129319";
  // Any path without an answer of its own gets a 404.
  PathServer service([](const std::string&) {
    return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  const std::string base = service.server.url("");
  // Set once the server runs, since the answer holds its address: both URLs lead back to this
  // server, so the run stays on this machine.
  service.setAnswer("/vantoraws/VantoraService.asmx",
                    okAnswer("<?xml version=\"1.0\"?><soap:Envelope><soap:Body><R>"
                             "<GetCollectionDataResult><Result>OK</Result><JsonUrl>" +
                             base + "/c.json</JsonUrl><CollectionRoot>" + base +
                             "/root/</CollectionRoot></GetCollectionDataResult></R></soap:Body>"
                             "</soap:Envelope>\n"));
  // No images and no coordinate systems, so the run stores just soap.xml and 0.json, the "2 files"
  // of the second row; the manifest and the checksums are not counted there.
  service.setAnswer(
      "/c.json",
      okAnswer(R"({"_json_synth": 1, "l": {")" + id +
               R"(": {"_num_images": 0, "_num_coord_systems": 0, "image_map": {}, "x": {}}}})"));
  struct Case {
    std::string arguments, where, tally;  // the start of where it wrote, then the tally
    std::vector<std::string> stored;
  } cases[] = {
      {id, "", "", {"0.json", "bin", "distort", "soap.xml", "visualize"}},
      {"-i list.txt",
       id + ": 2 files in ",
       "1 collection: 1 complete\n",
       {"0.json", "SHA256SUMS", "bin", "distort", "manifest.json", "soap.xml", "visualize"}},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    writeFile("list.txt", id + "\n");
    // Its reader gone before the run starts: every write to standard output fails.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ::close(ends[0]);
    // The child starts with SIGPIPE at its default, which would end it at the first write to this
    // pipe. That it gets to its end shows that the program itself ignores the signal.
    const pid_t pid =
        startProgram(c.arguments, "VANTORA_CONNECT_HOST=" + service.server.host(), ends[1]);
    ::close(ends[1]);
    ASSERT_GT(pid, 0);
    const int status = waitFor(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.arguments;
    // Standard error as ever: where the list's run wrote (its size depends on the port), the tally.
    const std::string err = readFile("err");
    EXPECT_EQ(err.substr(0, c.where.size()), c.where) << c.arguments;
    // For the list, what follows the first line must be the tally and nothing else; for the lone
    // collection all of standard error must be empty.
    EXPECT_EQ(err.substr(c.where.empty() ? 0 : err.find('\n') + 1), c.tally) << c.arguments;
    EXPECT_EQ(listFolder(id), c.stored) << c.arguments;
  }
}

TEST(Program, RunsWithOptionsSendTheirUserAgentAndTheLoneCollectionSendsWhatItAlwaysHas) {
  std::mutex mutex;
  std::vector<std::string> requests;
  std::string base;
  ScriptedServer service([&](boost::asio::ip::tcp::socket& socket, int) {
    // Bytes read past the end of one request are kept here for the next one on the same
    // connection; an empty request ends the loop.
    std::string pending;
    for (std::string request; !(request = readRequest(socket, pending)).empty();) {
      // The script runs on another thread than the test. Each request is recorded before it is
      // answered, so both are in the list once the program has ended.
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(request);
      sendBytes(socket, request.rfind("POST ", 0) != 0
                            ? "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
                            : okAnswer("<?xml version=\"1.0\"?><soap:Envelope><soap:Body><R>"
                                       "<GetCollectionDataResult><Result>OK</Result><JsonUrl>" +
                                       base + "/abc.json</JsonUrl><CollectionRoot>" + base +
                                       "/root/</CollectionRoot></GetCollectionDataResult></R>"
                                       "</soap:Body></soap:Envelope>\n"));
    }
  });
  // The address is known only once the server exists; the script reads it no sooner than the first
  // request, after the program is started below.
  base = service.url("");
  ServiceSettings settings;
  settings.serviceHostName = "v.test";
  const std::string body = collectionDataBody(settings, "abc");
  const std::string version = std::string("vantora-download/") + VANTORA_VERSION;
  struct Case {
    std::string arguments, environment, agent;  // "": no User-Agent line
  } cases[] = {
      {"x=abc", "", ""},
      {"-q x=abc", "", version},
      {"--user-agent 'Archiver/2 (me@example.org)' x=abc", "", "Archiver/2 (me@example.org)"},
      // The options win over their variables, a bad one never read.
      {"--timeout 5 --retries 0 x=abc", "VANTORA_TIMEOUT=soon VANTORA_RETRIES=many", version},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.clear();
    }
    const Result r =
        runProgram(c.arguments, c.environment + " VANTORA_CONNECT_HOST=" + service.host());
    EXPECT_EQ(r.status, 1) << c.arguments << r.out;
    const std::string agent = c.agent.empty() ? "" : "User-Agent: " + c.agent + "\r\n";
    std::lock_guard<std::mutex> lock(mutex);
    // The service call, then the JSON file, whose 404 ends the run with status 1 and is not asked
    // for again. An ASSERT, because the lines below index the list.
    ASSERT_EQ(requests.size(), 2u) << c.arguments;
    // The whole request is compared, so a header line added, lost or moved fails the test, not
    // just a wrong User-Agent.
    EXPECT_EQ(requests[0],
              collectionDataHeader(settings, body.size(), {kCollectionDataPath, agent}) + body)
        << c.arguments;
    EXPECT_EQ(requests[1], buildGetRequest("/abc.json", service.host(), agent)) << c.arguments;
  }
}
