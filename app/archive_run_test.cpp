// Many collections in one run, against a scripted service that tells them apart by the
// identifier in the call and records each connection's requests and answers in order.
#include "app/archive_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "pointcloud/point_cloud_writer.h"
#include "testing/test_support.h"

namespace {

const std::string kA = "aaaaaaaa-0000-0000-0000-000000000001";
const std::string kB = "bbbbbbbb-0000-0000-0000-000000000002";
const std::string kNoJson = "cccccccc-0000-0000-0000-000000000003";
const std::string kFileMissing = "dddddddd-0000-0000-0000-000000000004";
const std::string kLargeFile = "eeeeeeee-0000-0000-0000-000000000005";
const std::string kLargeJson = "ffffffff-0000-0000-0000-000000000006";
constexpr std::size_t kLarge = 200 * 1024;  // bytes at least, of the large answers

// The service and the files of every collection on one origin: a call for collection X names
// /X.json and /X/; each collection has two point-cloud files and one image; kNoJson's JSON and
// kFileMissing's second point-cloud file are 404; kLargeFile's first point-cloud file and
// kLargeJson's JSON are kLarge bytes or more.
class CollectionsServer {
 public:
  // With `oneCallAConnection`, a connection is closed after the first service call's answer, as
  // a server that takes no pipelined calls does. With `dataBase`, the descriptors name JSONs and
  // files there (another server's "http://host:port"), not here. `beforeAnswer` is called with
  // what is asked ("call <id>" or the target) before each answer goes.
  explicit CollectionsServer(bool oneCallAConnection = false, std::string dataBase = "",
                             std::function<void(const std::string&)> beforeAnswer = nullptr)
      : oneCallAConnection_(oneCallAConnection),
        dataBase_(std::move(dataBase)),
        beforeAnswer_(std::move(beforeAnswer)),
        server_([this](boost::asio::ip::tcp::socket& socket,
                       int connection) { serve(socket, connection); },
                "127.0.0.1", true) {}

  std::string host() const { return server_.host(); }
  std::string base() const { return server_.url(""); }
  // "<connection> request <target>" and "<connection> answer <target>", in the order they
  // happened.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void note(int connection, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::to_string(connection) + " " + what);
  }

  std::string answerTo(const std::string& request) {
    const std::string base = dataBase_.empty() ? server_.url("") : dataBase_;
    std::smatch match;
    if (std::regex_search(request, match, std::regex("<collectionId>([^<]*)</collectionId>")))
      return okAnswer(
          "<?xml version=\"1.0\"?><soap:Envelope><soap:Body><R><GetCollectionDataResult>"
          "<Result>OK</Result><JsonUrl>" +
          base + "/" + match[1].str() + ".json</JsonUrl><CollectionRoot>" + base + "/" +
          match[1].str() +
          "/</CollectionRoot></GetCollectionDataResult></R></soap:Body></soap:Envelope>"
          "\n");
    const std::string target = request.substr(4, request.find(' ', 4) - 4);
    const std::string id = target.substr(1, 36);
    if (target == "/" + id + ".json" && id != kNoJson)
      return okAnswer(R"({"_json_synth": 1, "l": {")" + id +
                      R"(": {"_num_images": 1, "_num_coord_systems": 1, "image_map": {
        "0": {"u": ")" +
                      base + "/" + id + R"(/0.jpg", "d": [0, 0]}},
        "x": {"0": {"k": [0, 2], "r": {"0": {"j": [0, 0, 0, 0, 0, 0, 0, 0, 0], "f": [0, 0]}}}}}}}
)" + std::string(id == kLargeJson ? kLarge : 0, ' '));
    if (target == "/" + id + "/points_0_0.bin" && id == kLargeFile)
      return okAnswer(encodePointCloud({}, std::vector<PointRecord>(kLarge / 8, {1, 2, 3, 0})));
    if (target == "/" + id + "/points_0_0.bin" ||
        (target == "/" + id + "/points_0_1.bin" && id != kFileMissing))
      return okAnswer(encodePointCloud({}, std::vector<PointRecord>(5, {1, 2, 3, 0xF800})));
    if (target == "/" + id + "/0.jpg") return okAnswer("jpeg");
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!";
  }

  void serve(boost::asio::ip::tcp::socket& socket, int connection) {
    std::string pending;
    for (std::string request; !(request = readRequest(socket, pending)).empty();) {
      const std::string line = request.substr(0, request.find('\r'));
      std::smatch match;
      const std::string what =
          std::regex_search(request, match, std::regex("<collectionId>([^<]*)</collectionId>"))
              ? "call " + match[1].str()
              : line.substr(4, line.rfind(' ') - 4);
      note(connection, "request " + what);
      // The next call was sent before this one is answered: the calls go pipelined.
      const bool call = what.rfind("call ", 0) == 0;
      if (call && pending.find("<collectionId>") != std::string::npos)
        note(connection, "next call already sent");
      std::string answer = answerTo(request);
      if (beforeAnswer_) beforeAnswer_(what);
      if (call && oneCallAConnection_)
        answer.insert(answer.find("\r\n") + 2, "Connection: close\r\n");
      sendBytes(socket, answer);
      note(connection, "answer " + what);
      if (call && oneCallAConnection_) return;
    }
  }

  bool oneCallAConnection_;
  std::string dataBase_;
  std::function<void(const std::string&)> beforeAnswer_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  ScriptedServer server_;  // last: it stops before what its script uses goes
};

struct ArchiveOutput {
  int status;
  std::string out, err;
};

ArchiveOutput archive(const std::string& host, const std::vector<std::string>& collections,
                      unsigned jobs = 4,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000),
                      std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
  holdStopSignals();
  ServiceSettings settings;
  settings.serviceConnectHost = settings.serviceHostName = host;
  HttpClient client(timeout, 0);
  CollectionList list(collections, {});
  RunOptions options;
  options.download.withThumbnails = true;
  options.jobs = jobs;
  options.wait = wait;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = CollectionsRun(client, settings, options).over(list);
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}

std::string block(const std::string& id) {
  return "Downloading Vantora " + id +
         "\nVantora composed of 1 images and 1 CoordSystems:\n[0]: 1 cameras, 10 points\n";
}

// Where a complete collection of this server says it wrote: soap.xml, 0.json, two point-cloud
// files of 74 bytes and a thumbnail.
std::string written(const std::string& id, std::size_t files = 5,
                    const std::string& missing = "0") {
  return id + ": " + std::to_string(files) + " files in " +
         (std::filesystem::current_path() / id).string() + " (" + "BYTES" + "), " + missing +
         " missing\n";
}

// The text with every "(<size>)" of a where-line made "(BYTES)": sizes depend on the port.
std::string sizesHidden(std::string text) {
  return std::regex_replace(text, std::regex(R"(\(([0-9.]+ [KM]?B)\), )"), "(BYTES), ");
}

std::size_t indexOf(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

}  // namespace

TEST(Archive, CollectionsOnOneOriginShareOneConnectionAndItsPipeline) {
  ScratchFolder scratch;
  CollectionsServer service;
  const ArchiveOutput run = archive(service.host(), {kA, kB});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, block(kA) + block(kB));
  EXPECT_EQ(sizesHidden(run.err), written(kA) + written(kB) + "2 collections: 2 complete\n");
  const std::vector<std::string> events = service.events();
  for (const std::string& event : events) EXPECT_EQ(event.substr(0, 2), "0 ") << event;
  EXPECT_EQ(events.size(), 2u * 2 * (1 + 1 + 2 + 1) + 1);
  // The second collection's JSON is asked for before the first collection's files are in.
  EXPECT_LT(indexOf(events, "0 request /" + kB + ".json"),
            indexOf(events, "0 answer /" + kA + "/0.jpg"));
  // Both calls went out before the first was answered.
  EXPECT_EQ(indexOf(events, "0 next call already sent"), 1u);
}

TEST(Archive, WithAWaitTheCollectionsGoOneAtATime) {
  ScratchFolder scratch;
  CollectionsServer service;
  using std::chrono::milliseconds;
  const ArchiveOutput run =
      archive(service.host(), {kA, kB}, 4, milliseconds(10000), milliseconds(1));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, block(kA) + block(kB));
  // Every answer of the first collection comes before the second's call is sent.
  const std::vector<std::string> events = service.events();
  std::size_t lastOfA = 0, firstOfB = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].find(kA) != std::string::npos) lastOfA = i;
    if (events[i].find(kB) != std::string::npos) firstOfB = std::min(firstOfB, i);
  }
  EXPECT_LT(lastOfA, firstOfB);
  EXPECT_EQ(firstOfB, events.size() / 2);
}

TEST(Archive, OneCollectionsFailuresNeverFailAnothers) {
  ScratchFolder scratch;
  CollectionsServer service;
  // One group holds them all: their files share one batch.
  const ArchiveOutput run = archive(service.host(), {kA, kNoJson, kFileMissing, "x", kB, kA}, 64);
  EXPECT_EQ(run.status, 1);
  const std::string base = "http://" + service.host();
  std::string partial = block(kFileMissing);
  partial.replace(partial.find("10 points"), 2, "5");
  EXPECT_EQ(run.out, block(kA) + "Downloading Vantora " + kNoJson + "\n" + partial + block(kB));
  EXPECT_EQ(sizesHidden(run.err),
            written(kA) + kNoJson + ": HTTP 404 Not Found from " + base + "/" + kNoJson +
                ".json\n" + kNoJson + ": Error while downloading JSON file\n" + kFileMissing +
                "/bin/points_0_1.bin: HTTP 404 Not Found from " + base + "/" + kFileMissing +
                "/points_0_1.bin\n" + written(kFileMissing, 4, "1") +
                "URL not valid (should be: http://" + service.host() + "/view.aspx?cid=GUID)\n" +
                written(kB) +
                "5 collections: 2 complete, 1 incomplete (run again to fetch what is "
                "missing), 2 failed\n");
}

TEST(Archive, ACollectionGoesOnToItsJsonAsSoonAsItsOwnDescriptorIsInNotAtTheEndOfItsRound) {
  ScratchFolder scratch;
  CollectionsServer data;
  // The second call's answer waits for the first collection's JSON to be asked for (5 s at most).
  std::atomic<bool> jsonFirst{false};
  CollectionsServer service(false, data.base(), [&](const std::string& what) {
    if (what != "call " + kB) return;
    const std::string json = "request /" + kA + ".json";
    for (int i = 0; i < 500 && !jsonFirst; ++i) {
      for (const std::string& event : data.events())
        jsonFirst = jsonFirst || event.substr(event.find(' ') + 1) == json;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const ArchiveOutput run = archive(service.host(), {kA, kB});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, block(kA) + block(kB));
  EXPECT_TRUE(jsonFirst);
}

TEST(Archive, AServiceThatTakesOneCallAConnectionGetsTheRestAlone) {
  ScratchFolder scratch;
  CollectionsServer service(true);
  const ArchiveOutput run = archive(service.host(), {kA, kB});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, block(kA) + block(kB));
  EXPECT_EQ(sizesHidden(run.err), written(kA) + written(kB) + "2 collections: 2 complete\n");
  const std::vector<std::string> events = service.events();
  // The first connection answered the first call and closed; the second call went alone, on a
  // connection of its own.
  EXPECT_EQ(indexOf(events, "0 request call " + kB), events.size());
  EXPECT_EQ(std::count(events.begin(), events.end(), "1 request call " + kB), 1);
}

TEST(Archive, AServiceThatCannotBeReachedOrStaysSilentFailsEveryCallAtOnce) {
  ScratchFolder scratch;
  std::atomic<bool> done{false};
  ScriptedServer silent([&](boost::asio::ip::tcp::socket&, int) {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  // One group holds all three: one connection, one time-out for all of them.
  const ArchiveOutput run =
      archive(silent.host(), {kA, kB, kNoJson}, 64, std::chrono::milliseconds(300));
  done = true;
  EXPECT_EQ(run.status, 1);
  std::string expected;
  for (const std::string& id : {kA, kB, kNoJson})
    expected += id + ": nothing arrived from " + silent.host() +
                " for 0.3 s before the answer to http://" + silent.host() +
                "/vantoraws/VantoraService.asmx was complete\n" + id +
                ": Error while downloading Soap request\n";
  EXPECT_EQ(run.err, expected + "3 collections: 3 failed\n");
  // No call was made again alone, on a connection of its own, to wait out the time-out again.
  EXPECT_EQ(silent.connections(), 1);

  const ArchiveOutput refused = archive("127.0.0.1:1", {kA, kB}, 64);
  EXPECT_EQ(refused.err, kA + ": cannot connect to 127.0.0.1:1: Connection refused\n" + kA +
                             ": Error while downloading Soap request\n" + kB +
                             ": cannot connect to 127.0.0.1:1: Connection refused\n" + kB +
                             ": Error while downloading Soap request\n2 collections: 2 failed\n");
}

TEST(Archive, AFileThatCannotBeWrittenIsNamedOnceNotByEveryCollectionOfItsBatch) {
  // Files may grow to a quarter of kLarge only: a larger one fails as on a full disk.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = kLarge / 4;
  signal(SIGXFSZ, SIG_IGN);
  struct Case {
    std::string large, file, step;
  } cases[] = {
      {kLargeFile, "/bin/points_0_0.bin", ""},
      {kLargeJson, "/0.json", "Error while downloading JSON file"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    CollectionsServer service;
    setrlimit(RLIMIT_FSIZE, &limited);
    // One group holds both: their files share one batch, their JSONs another.
    const ArchiveOutput run = archive(service.host(), {c.large, kB}, 64);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.status, 1);
    const std::string step = c.step.empty() ? "" : ": " + c.step + "\n";
    EXPECT_EQ(run.err, c.large + c.file + ": cannot write: File too large\n" +
                           (step.empty() ? "" : c.large + step) + kB +
                           ": not fetched: its batch stopped at a file of " + c.large +
                           " that could not be written\n" + (step.empty() ? "" : kB + step) +
                           "2 collections: 2 failed\n")
        << c.file;
  }
}

TEST(ArchiveRun, JobsAreLoweredToWhatTheOpenFilesLimitCarries) {
  struct Case {
    unsigned jobs;
    std::uint64_t openFiles;
    unsigned within;
  } cases[] = {
      {4, 0, 4},       // no limit
      {64, 256, 12},   // 64 for the run, 16 a collection
      {12, 256, 12},   // exactly what fits
      {4, 1024, 4},    // the usual limit leaves the default alone
      {64, 1024, 60},  //
      {16, 64, 1},     // too few for even one: one still goes
      {16, 20, 1},    {1, 100000, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(jobsWithin(c.jobs, c.openFiles), c.within) << c.jobs << " jobs, " << c.openFiles;
}
