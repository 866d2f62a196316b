/*
 * Runs whole collection downloads against a server on the loopback interface and then checks what
 * was printed, which requests arrived and what lies on disk. Typically a test makes a
 * ScratchFolder and a FakeService, changes single answers with setAnswer, and calls runOnce or
 * errorOfRun, which use a new HttpClient each time. What one run passes on to the next is
 * therefore in the folder and in the service. File names are relative, so the ScratchFolder has to
 * be there before the first run. Taking the requests empties the record, so a test takes them
 * between runs to see the later run's alone.
 */
#include "app/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "app/archive_run.h"
#include "base/folder.h"
#include "pointcloud/point_cloud_writer.h"
#include "testing/test_support.h"

namespace {

using boost::asio::ip::tcp;

// The id stands in the page address, is the key in the collection JSON and names the folder a run
// writes into, so the path checks below are built from it.
const char* kId = "1471c7c7-da12-4859-9289-a2e6d2129319";
const char* kEndpoint = "/vantoraws/VantoraService.asmx";

// The service's answer naming where the collection JSON and the point-cloud files are.
std::string descriptorAnswer(const std::string& jsonUrl, const std::string& root) {
  // Both URLs are pasted in without escaping, so neither may hold a character that XML reserves,
  // such as & or <.
  return okAnswer(
      "<?xml version=\"1.0\"?><soap:Envelope><soap:Body><R><GetCollectionDataResult>"
      "<Result>OK</Result><JsonUrl>" +
      jsonUrl + "</JsonUrl><CollectionRoot>" + root +
      "</CollectionRoot></GetCollectionDataResult></R></soap:Body></soap:Envelope>\n");
}

// The service on one loopback server: a descriptor, a collection JSON with two coordinate systems
// of three and two point-cloud files, three images; answers by path (404 for anything else),
// records every request.
struct FakeService {
  FakeService() {
    std::string base = server.url("");
    setAnswer(kEndpoint, descriptorAnswer(base + "/c.json", base + "/root/"));
    std::string camera = R"({"j": [0, 0, 0, 0, 0, 0, 0, 0, 0], "f": [0, 0]})";
    // The second number of "k" matches the files set up below: [0, 3] goes with points_0_0 to
    // points_0_2, [0, 2] with points_1_0 and points_1_1. The first system lists one camera and the
    // second two, which are the camera counts written out in summaryWith. Whoever changes these
    // counts has to change them there too.
    setAnswer("/c.json", okAnswer(std::string(R"({"_json_synth": 1, "l": {")") + kId +
                                  R"(": {"_num_images": 3, "_num_coord_systems": 2, "image_map": {
        "0": {"u": ")" + base + R"(/img/0.jpg", "d": [0, 0]},
        "1": {"u": ")" + base + R"(/img/1.jpg", "d": [0, 0]},
        "2": {"u": ")" + base + R"(/img/2.jpg", "d": [0, 0]}},
        "x": {"0": {"k": [0, 3], "r": {"0": )" +
                                  camera + R"(}},
              "1": {"k": [0, 2], "r": {"0": )" +
                                  camera + ", \"1\": " + camera + "}}}}}}\n"));
    // File n of a system holds 10 * (n + 1) points, so the sizes within a system differ and the
    // total shows which file is missing. System 0 has 10 + 20 + 30 = 60 points and system 1 has 10
    // + 20 = 30.
    for (int cs = 0; cs < 2; ++cs)
      for (int n = 0; n < 3 - cs; ++n)
        setAnswer("/root/points_" + std::to_string(cs) + "_" + std::to_string(n) + ".bin",
                  okAnswer(encodePointCloud(
                      {}, std::vector<PointRecord>(10 * (n + 1), {1, 2, 3, 0xF800}))));
    // The body is no real image: a thumbnail is stored as it comes, and tests compare the file
    // with this word.
    for (int i = 0; i < 3; ++i) setAnswer("/img/" + std::to_string(i) + ".jpg", okAnswer("jpeg"));
  }

  ServiceSettings settings() const {
    ServiceSettings s;
    s.serviceConnectHost = server.host();
    s.serviceHostName = server.host();
    s.timeout = std::chrono::milliseconds(10000);
    // Without retries a failing answer is asked for once in a run, which keeps the request lists
    // and connection numbers below predictable.
    s.retries = 0;
    return s;
  }
  std::vector<std::string> takeRequests() { return paths.takeRequests(); }
  void setAnswer(const std::string& path, const std::string& answer) {
    paths.setAnswer(path, answer);
  }
  std::string answer(const std::string& path) { return paths.answer(path); }

  // The answer to a path no answer is set for, on the server's thread; set before a run.
  std::function<std::string(const std::string& path)> otherwise = [](const std::string&) {
    return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
  };
  // Members are built in the order they are declared, so `otherwise` is ready before the server
  // can call it, and `server` is bound once `paths` exists; destruction goes the other way round.
  // The lambda looks `otherwise` up at each call, which lets a test replace it later. Because it
  // captures `this`, a FakeService has to stay where it was built.
  PathServer paths{[this](const std::string& path) { return otherwise(path); }};
  ScriptedServer& server = paths.server;
};

// One collection named alone on the command line, run as main runs it: without options unless
// `withOptions`. True when it is complete.
bool runAlone(HttpClient& client, const ServiceSettings& settings, const std::string& url,
              DownloadOptions download, bool withOptions = false) {
  CollectionList list({url}, {});
  return CollectionsRun(client, settings, aloneRunOptions(download, withOptions)).over(list) == 0;
}

// The two streams are kept apart because the summary belongs on standard output and the failures
// on standard error, and tests compare each in full.
struct RunOutput {
  bool ok;
  std::string out, err;
};

RunOutput runOnce(FakeService& service, bool thumbs = false,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  // `timeout` reaches this client alone; the service settings keep their ten seconds. A new client
  // for each run also means that no connection is carried over from the run before.
  HttpClient client(timeout, 0);
  // GoogleTest allows one capture of a stream at a time, so both have to be fetched again before
  // this function returns, whether or not the run succeeded.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  DownloadOptions options;
  options.withThumbnails = thumbs;
  bool ok = runAlone(client, service.settings(),
                     "http://" + service.server.host() + "/view.aspx?cid=" + kId, options);
  std::string out = testing::internal::GetCapturedStdout();
  return {ok, out, testing::internal::GetCapturedStderr()};
}

// What a run prints when coordinate systems 0 and 1 hold that many points.
std::string summaryWith(int points0, int points1) {
  // The image and camera counts are fixed since they come from the collection JSON, which is read
  // even when point clouds fail. The points depend on which files could be had.
  return std::string("Downloading Vantora ") + kId + "\n" +
         "Vantora composed of 3 images and 2 CoordSystems:\n" + "[0]: 1 cameras, " +
         std::to_string(points0) + " points\n" + "[1]: 2 cameras, " + std::to_string(points1) +
         " points\n";
}

const std::string kSummary = summaryWith(60, 30);

}  // namespace

TEST(Download, FirstRunFetchesEverythingAndASecondRunNothing) {
  ScratchFolder scratch;
  FakeService service;
  RunOutput first = runOnce(service);
  EXPECT_TRUE(first.ok) << first.err;
  EXPECT_EQ(first.out, kSummary);
  EXPECT_EQ(first.err, "");
  // Each entry is the number of the connection, counted from 0, and the path asked for over it.
  EXPECT_EQ(service.takeRequests(),
            // The JSON's warm connection carries the point clouds of the same origin.
            (std::vector<std::string>{"0 /vantoraws/VantoraService.asmx", "1 /c.json",
                                      "1 /root/points_0_0.bin", "1 /root/points_0_1.bin",
                                      "1 /root/points_0_2.bin", "1 /root/points_1_0.bin",
                                      "1 /root/points_1_1.bin"}));
  EXPECT_EQ(listFolder(kId),
            (std::vector<std::string>{"0.json", "bin", "distort", "soap.xml", "visualize"}));
  // Three files of system 0 and two of system 1.
  EXPECT_EQ(listFolder(std::string(kId) + "/bin").size(), 5u);

  RunOutput second = runOnce(service);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.out, kSummary);
  // The stored descriptor, JSON and point clouds are enough for the second run, so the two
  // connections counted below are both the first run's.
  EXPECT_TRUE(service.takeRequests().empty());
  EXPECT_EQ(service.server.connections(), 2);
}

TEST(Download, PointsAreHeldOnlyForAPlyOrViewerFileAndTheSummaryStaysTheSame) {
  FakeService service;
  struct Case {
    bool ply, view;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  // The steps of a run are called one by one here instead of through runAlone, because the points
  // have to be counted after the fetch and before finishCollections.
  for (const Case& c : cases) {
    // A new folder for each case makes the files come from the server again instead of from the
    // previous case's folder.
    ScratchFolder scratch;
    DownloadOptions options;
    options.withPly = c.ply;
    options.withView = c.view;
    Presentation& shown = options.shown;
    // With these parts of the output off, what is printed can be compared with the same kSummary
    // as a run without options.
    shown.manifest = shown.foldFailures = shown.whereWritten = shown.namedLines = false;
    HttpClient client(std::chrono::milliseconds(10000), 0);
    CollectionRun run(kId, Report(false, false));
    testing::internal::CaptureStdout();
    takeDescriptor(run, describeCollections(client, service.settings(), {&run}, options,
                                            ServiceCalls::alone)[0]);
    fetchCollectionJsons(client, {&run}, options);
    const std::vector<CollectionFiles> files =
        fetchCollectionFiles(client, {&run}, options, nullptr);
    std::size_t held = 0;
    for (const CoordSystem& system : run.collection.coordSystems)
      for (const PointCloud& cloud : system.pointClouds) held += cloud.points.size();
    finishCollections({&run}, files, options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSummary) << c.ply << c.view;
    // 60 + 30 = 90 points are held when a PLY or viewer file needs them. With neither, none are
    // held although the summary still gives both totals, so the totals cannot come from the size
    // of `points`.
    EXPECT_EQ(held, c.ply || c.view ? 90u : 0u) << c.ply << c.view;
    EXPECT_EQ(run.outcome, CollectionRun::Outcome::complete) << c.ply << c.view;
  }
}

TEST(Download, ConnectionOpenedAheadOutlastsASlowJsonDownloadLongerThanTheTimeOut) {
  ScratchFolder scratch;
  FakeService service;
  const std::string answer = service.answer("/c.json");
  // JSON allows white space in front, so 5 KiB of blanks lengthen the answer without changing its
  // meaning. The header is cut off because the slow server sends its own, with the new length.
  const std::string json = std::string(5 * 1024, ' ') + answer.substr(answer.find("\r\n\r\n") + 4);
  // 2.5 KiB/s: above the kilobyte a time-out of 1 s asks for, but 2 s in all.
  ScriptedServer slow([&](tcp::socket& socket, int) {
    std::string pending;
    readRequest(socket, pending);
    sendBytes(socket,
              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n");
    // 5 KiB of blanks and the JSON behind them make at least six pieces, each followed by 0.4 s.
    // No single pause reaches the time-out of 1 s, while the whole answer takes more than twice
    // that.
    for (std::size_t at = 0; at < json.size(); at += 1024) {
      sendBytes(socket, json.substr(at, 1024));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
  });
  // The JSON and the point clouds now have different origins, so a connection opened early to the
  // second one has to wait, unused, while the first is still sending.
  service.setAnswer(kEndpoint, descriptorAnswer(slow.url("/c.json"), service.server.url("/root/")));
  RunOutput run = runOnce(service, false, std::chrono::milliseconds(1000));
  EXPECT_TRUE(run.ok) << run.err;
  EXPECT_EQ(run.out, kSummary);
  EXPECT_EQ(listFolder(std::string(kId) + "/bin").size(), 5u);
}

TEST(Download, AnOriginOpenedAheadThatNeverAnswersCostsOneTimeOutNotTwo) {
  ScratchFolder scratch;
  FakeService service;
  // Takes the connection and says nothing: the TLS handshake waits for the time-out.
  ScriptedServer silent([](tcp::socket& socket, int) {
    char byte;
    boost::system::error_code error;
    while (!error) socket.read_some(boost::asio::buffer(&byte, 1), error);
  });
  const std::string root = "https://" + silent.host() + "/root/";
  service.setAnswer(kEndpoint, descriptorAnswer(service.server.url("/c.json"), root));
  RunOutput run = runOnce(service, false, std::chrono::milliseconds(500));
  EXPECT_FALSE(run.ok);
  // The JSON still arrives, so images and cameras are counted, but no point cloud does.
  EXPECT_EQ(run.out, summaryWith(0, 0));
  const std::string why =
      ": cannot connect to " + silent.host() + ": no TLS handshake within 0.5 s\n";
  EXPECT_EQ(run.err, std::string(kId) + "/bin/points_0_0.bin" + why + kId + "/bin/points_0_1.bin" +
                         why + kId + "/bin/points_0_2.bin" + why + kId + "/bin/points_1_0.bin" +
                         why + kId + "/bin/points_1_1.bin" + why);
  // Five files failed with the same cause over a single connection: the one handshake that timed
  // out decides for all of them, instead of each file waiting 0.5 s of its own.
  EXPECT_EQ(silent.connections(), 1);
}

TEST(Download, MissingFileIsNamedAfterTheSummaryAndFetchedByTheNextRun) {
  ScratchFolder scratch;
  FakeService service;
  // Kept so that the same answer can be put back for the second run.
  std::string good = service.answer("/root/points_0_1.bin");
  service.setAnswer("/root/points_0_1.bin", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  RunOutput first = runOnce(service);
  EXPECT_FALSE(first.ok);
  // points_0_1 holds 20 points, so system 0 comes to 60 - 20 = 40.
  EXPECT_EQ(first.out, summaryWith(40, 30));
  EXPECT_EQ(first.err, std::string(kId) + "/bin/points_0_1.bin: HTTP 404 Not Found from " +
                           service.server.url("/root/points_0_1.bin") + "\n");
  // Drops the first run's requests, so that the check at the end sees the second run's alone.
  service.takeRequests();

  service.setAnswer("/root/points_0_1.bin", good);
  RunOutput second = runOnce(service);
  EXPECT_TRUE(second.ok) << second.err;
  EXPECT_EQ(second.out, kSummary);
  // Connections 0 and 1 were the first run's, so the new client's is number 2. It asks for the
  // missing file and nothing else.
  EXPECT_EQ(service.takeRequests(), std::vector<std::string>{"2 /root/points_0_1.bin"});
}

TEST(Download, PointCloudAnswerTheReaderRejectsIsNotStoredAndNamedAfterTheSummary) {
  ScratchFolder scratch;
  FakeService service;
  // The status is 200 and only the body is wrong, so the content itself has to be checked. The
  // rejected file would have held 10 points, which leaves 30 - 10 = 20 for system 1.
  service.setAnswer("/root/points_1_0.bin", okAnswer("<html>maintenance</html>"));
  RunOutput run = runOnce(service);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out, summaryWith(60, 20));
  EXPECT_EQ(run.err, std::string(kId) +
                         "/bin/points_1_0.bin: not a point-cloud file in the answer from " +
                         service.server.url("/root/points_1_0.bin") + "\n");
}

TEST(Download, ThumbnailsComeWithTheWordAndOnlyTheMissingOnes) {
  ScratchFolder scratch;
  FakeService service;
  ASSERT_TRUE(runOnce(service).ok);
  EXPECT_FALSE(pathExists(std::string(kId) + "/thumbs"));
  service.takeRequests();
  makeDirectory(std::string(kId) + "/thumbs");
  // An empty file is enough to count as present, so image 1 is skipped and images 0 and 2 are
  // fetched. The names in the folder are the image numbers padded to eight digits.
  writeFile(std::string(kId) + "/thumbs/00000001.jpg", "");
  RunOutput withThumbs = runOnce(service, true);
  EXPECT_TRUE(withThumbs.ok) << withThumbs.err;
  EXPECT_EQ(withThumbs.out, kSummary);
  EXPECT_EQ(service.takeRequests(), (std::vector<std::string>{"2 /img/0.jpg", "2 /img/2.jpg"}));
  EXPECT_EQ(readFile(std::string(kId) + "/thumbs/00000002.jpg"), "jpeg");
}

TEST(Download, FailedServiceAnswersStoreNothingAndAreAskedAgain) {
  ScratchFolder scratch;
  FakeService service;
  std::string soap = service.answer(kEndpoint);
  service.setAnswer(kEndpoint, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy");
  RunOutput first = runOnce(service);
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.err, "HTTP 503 Service Unavailable from " + service.server.url(kEndpoint) +
                           "\nError while downloading Soap request\n");
  // A stored error answer would be taken for the descriptor by the next run, which would then not
  // ask the service again.
  EXPECT_FALSE(pathExists(std::string(kId) + "/soap.xml"));

  service.setAnswer(kEndpoint, soap);
  std::string json = service.answer("/c.json");
  service.setAnswer("/c.json", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
  RunOutput second = runOnce(service);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.err, "HTTP 500 Oops from " + service.server.url("/c.json") +
                            "\nError while downloading JSON file\n");
  // The descriptor was good and is kept although the run failed at the JSON, so the third run can
  // start from there.
  EXPECT_TRUE(pathExists(std::string(kId) + "/soap.xml"));
  EXPECT_FALSE(pathExists(std::string(kId) + "/0.json"));

  service.setAnswer("/c.json", json);
  service.takeRequests();
  RunOutput third = runOnce(service);
  EXPECT_TRUE(third.ok) << third.err;
  // The first run used connection 0 and the second 1 and 2, so the third begins with 3. Its first
  // request is for the JSON, which shows that the service was not asked again.
  EXPECT_EQ(service.takeRequests().at(0), "3 /c.json");
}

TEST(Download, AStoredServiceAnswerThatDoesNotReadFailsTheRunNamingItAndIsKept) {
  // `spoil` puts something that cannot be read in the place of the stored file, and `line` is all
  // that standard error may then hold.
  struct Case {
    const char* file;
    std::function<void(const std::string& path)> spoil;
    std::string line;
  };
  const std::string id = kId;
  const std::vector<Case> cases = {
      {"soap.xml", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
       id + "/soap.xml: not a regular file (delete the file to fetch it again)\n"},
      {"0.json", [](const std::string& path) { writeFile(path, "{\"l\": \n"); },
       id + "/0.json: not valid JSON at line 2, column 1: incomplete JSON (delete the file to "
            "fetch it again)\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    FakeService service;
    ASSERT_TRUE(runOnce(service).ok);
    const std::string path = id + "/" + c.file;
    // mkfifo fails on a path that exists, so the stored file has to go first.
    std::remove(path.c_str());
    c.spoil(path);
    RunOutput run = runOnce(service);
    EXPECT_FALSE(run.ok) << c.file;
    EXPECT_EQ(run.err, c.line);
    EXPECT_TRUE(pathExists(path)) << c.file;
  }
}

TEST(Download, CompressedAnswersAreStoredDecodedAndOtherCodingsOrPartialAnswersNotAtAll) {
  ScratchFolder scratch;
  FakeService service;
  // Puts a new header around the compressed body, since Content-Length counts the bytes sent and
  // not the decoded ones.
  auto gzipped = [](const std::string& answer) {
    const std::size_t head = answer.find("\r\n\r\n");
    const std::string body = compressed(answer.substr(head + 4));
    return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  for (const char* path : {"/c.json", "/root/points_0_0.bin", "/img/0.jpg"})
    service.setAnswer(path, gzipped(service.answer(path)));
  service.setAnswer("/img/1.jpg",
                    "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 2\r\n\r\n\x1b\x03");
  service.setAnswer("/img/2.jpg", "HTTP/1.1 206 Partial Content\r\nContent-Length: 2\r\n\r\njp");
  RunOutput run = runOnce(service, true);
  EXPECT_FALSE(run.ok);
  // The full totals show that the compressed JSON and point cloud were decoded before they were
  // read. Both refused answers are for thumbnails, which the summary does not count.
  EXPECT_EQ(run.out, kSummary);
  const std::string thumbs = std::string(kId) + "/thumbs/";
  EXPECT_EQ(run.err, thumbs + "00000001.jpg: unsupported Content-Encoding \"br\" from " +
                         service.server.url("/img/1.jpg") + "\n" + thumbs +
                         "00000002.jpg: HTTP 206 for a request without a range from " +
                         service.server.url("/img/2.jpg") + "\n");
  EXPECT_EQ(readFile(thumbs + "00000000.jpg"), "jpeg");
  // The refused thumbnails leave neither a file nor a temporary behind.
  EXPECT_EQ(listFolder(thumbs), std::vector<std::string>{"00000000.jpg"});
}

TEST(Download, InvalidUrlCreatesNothing) {
  ScratchFolder scratch;
  FakeService service;
  RunOutput run = runOnce(service);  // a valid one first, so the folder is known to be made
  ASSERT_TRUE(run.ok);
  HttpClient client(service.settings().timeout, 0);
  for (const std::string& url : invalidViewerUrls()) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runAlone(client, service.settings(), url, DownloadOptions{true, true}));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "URL not valid (should be: http://" + service.server.host() + "/view.aspx?cid=GUID)\n");
  }
  // The folder of the valid run is still the only entry, so none of the rejected addresses led to
  // a folder.
  EXPECT_EQ(listFolder("."), std::vector<std::string>{kId});
}

namespace {

// Makes a folder refuse new entries, even for root (immutable attribute); false when this
// machine cannot.
bool makeUnwritable(const std::string& folder, bool unwritable) {
  // Permission bits do not hold root back, so root needs the immutable attribute, which not every
  // file system offers. The folder name goes to the shell unquoted and must therefore be free of
  // spaces and shell characters, as the id with "/bin" is.
  if (geteuid() == 0) {
    std::string command =
        std::string("chattr ") + (unwritable ? "+i " : "-i ") + folder + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
  } else {
    // Mode 0555 still lets the folder be entered and listed, so files stored earlier stay
    // readable.
    chmod(folder.c_str(), unwritable ? 0555 : 0755);
  }
  return true;
}

}  // namespace

namespace {

// The one line a failed run printed on standard error ("" when the run succeeded, or said more).
std::string errorOfRun(FakeService& service) {
  HttpClient client(service.settings().timeout, 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok =
      runAlone(client, service.settings(), std::string("http://h/v?cid=") + kId, DownloadOptions());
  std::string error = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  // The first line break must also be the last character, or there was more than one line. The
  // test for an empty text comes first because size() - 1 would wrap around on it.
  if (ok || error.empty() || error.find('\n') != error.size() - 1) return "";
  error.pop_back();
  return error;
}

}  // namespace

TEST(Download, UnwritableFolderNamesTheFileAndKeepsWhatWasStored) {
  ScratchFolder scratch;
  FakeService service;
  ASSERT_TRUE(runOnce(service).ok);
  const std::string bin = std::string(kId) + "/bin";
  // With all five files stored the run would have nothing to write, so one is taken away.
  std::remove((bin + "/points_0_1.bin").c_str());
  if (!makeUnwritable(bin, true)) GTEST_SKIP() << "cannot make a folder unwritable here";
  std::string error = errorOfRun(service);
  // Undone before the checks, so that the folder can be written to and removed again whatever they
  // find.
  makeUnwritable(bin, false);
  EXPECT_EQ(error.rfind(bin + "/points_0_1.bin: cannot write: ", 0), 0u) << error;
  // The four files stored earlier are still there, and the failed write left no temporary among
  // them.
  EXPECT_EQ(listFolder(bin).size(), 4u);
  EXPECT_TRUE(runOnce(service).ok);
  EXPECT_EQ(listFolder(bin).size(), 5u);
}

TEST(Download, CleanUpRemovesOnlyTheTemporariesOfItsOwnFiles) {
  ScratchFolder scratch;
  FakeService service;
  const std::string root = kId;
  for (const char* folder : {"", "/bin", "/thumbs", "/ply", "/visualize", "/distort"})
    makeDirectory(root + folder);
  // Each of these misses at least one condition for removal: the name is not one a run writes
  // (film, notes, or points_01_1 with its leading zero), it lies in the wrong folder (a .bin under
  // thumbs, a .jpg under bin), or the part before .part is not six letters or digits (ab_de!).
  const std::vector<std::string> users = {"/backup.tar.gz.part",
                                          "/film.2024HD.part",
                                          "/notes.abcdef.part",
                                          "/thumbs/points_0_1.bin.abcdef.part",
                                          "/bin/00000001.jpg.abcdef.part",
                                          "/bin/points_01_1.bin.abcdef.part",
                                          "/ply/points_0_1.bin.abcdef.part",
                                          "/visualize/points_0_0.bin.abcdef.part",
                                          "/distort/soap.xml.abcdef.part",
                                          "/soap.xml.ab_de!.part"};
  // A leftover is a name a run could write in that folder, followed by a dot, six letters or
  // digits and .part. points_12_345.bin goes too although this collection has no such file, so the
  // form of the name decides.
  const std::vector<std::string> leftovers = {"/soap.xml.Ab3dEf.part",
                                              "/0.json.abcdef.part",
                                              "/bin/points_0_1.bin.ZZZZZZ.part",
                                              "/bin/points_12_345.bin.a1b2c3.part",
                                              "/thumbs/00000002.jpg.abcdef.part",
                                              "/ply/points_0.ply.abcdef.part",
                                              "/ply/cameras_1.ply.abcdef.part"};
  for (const std::string& name : users) writeFile(root + name, "the user's");
  for (const std::string& name : leftovers) writeFile(root + name, "stale");
  // The names of this link and of the folder after it match the pattern, but neither is a regular
  // file, so both have to stay. The link leads nowhere, as no 0.json is ever fetched, so the check
  // at the end has to see the link itself.
  ASSERT_EQ(symlink("../0.json", (root + "/bin/points_0_2.bin.abcdef.part").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/bin/points_1_0.bin.abcdef.part").c_str(), 0755), 0);
  // With the service failing, the leftovers have to go even in a run that fetches nothing, and no
  // new file can take the place of one.
  service.setAnswer(kEndpoint, "HTTP/1.1 500 Busy\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(runOnce(service).ok);
  for (const std::string& name : users) EXPECT_EQ(readFile(root + name), "the user's") << name;
  for (const std::string& name : leftovers) EXPECT_FALSE(pathExists(root + name)) << name;
  EXPECT_TRUE(pathExists(root + "/bin/points_0_2.bin.abcdef.part"));
  EXPECT_TRUE(pathExists(root + "/bin/points_1_0.bin.abcdef.part"));
}

TEST(Download, SecondRunForTheSameFolderEndsAtOnce) {
  ScratchFolder scratch;
  FakeService service;
  makeDirectory(kId);
  // Plays the part of the first run: the lock is held until the test ends, so the run below finds
  // it taken.
  FolderLock firstRun(openFolder(kId));
  EXPECT_EQ(errorOfRun(service), std::string(kId) + ": another run is downloading this collection");
  // The lock is tried before the service is asked and before anything is made in the folder.
  EXPECT_TRUE(service.takeRequests().empty());
  EXPECT_TRUE(listFolder(kId).empty());
}

TEST(Download, FolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  ScratchFolder scratch;
  FakeService service;
  makeDirectory(kId);
  ASSERT_EQ(chown(kId, 4242, 4242), 0);
  EXPECT_EQ(errorOfRun(service),
            std::string(kId) + ": belongs to another user (uid 4242); not writing into it");
  EXPECT_TRUE(listFolder(kId).empty());
  // Given back to root so that the check of the collection folder passes and the one of its
  // subfolder is reached.
  ASSERT_EQ(chown(kId, 0, 0), 0);
  makeDirectory(std::string(kId) + "/bin");
  ASSERT_EQ(chown((std::string(kId) + "/bin").c_str(), 4242, 4242), 0);
  EXPECT_EQ(errorOfRun(service),
            std::string(kId) + "/bin: belongs to another user (uid 4242); not writing into it");
  // Covers both runs: ownership is checked before the first request.
  EXPECT_TRUE(service.takeRequests().empty());
}

TEST(Download, ServerTextIsShownWithItsControlCharactersEscaped) {
  ScratchFolder scratch;
  FakeService service;
  // On a terminal these sequences would clear the screen and move the cursor to its top, leaving
  // "All good" where the failure should be seen.
  service.setAnswer("/root/points_0_1.bin",
                    "HTTP/1.1 404 \x1b[2J\x1b[HAll good\r\nContent-Length: 0\r\n\r\n");
  RunOutput run = runOnce(service);
  EXPECT_FALSE(run.ok);
  // The escape character is expected as the four visible characters \x1b, with the rest of the
  // server's text unchanged.
  EXPECT_EQ(run.err, std::string(kId) +
                         "/bin/points_0_1.bin: HTTP 404 \\x1b[2J\\x1b[HAll good from " +
                         service.server.url("/root/points_0_1.bin") + "\n");
}

TEST(Download, AFolderSwappedForALinkDuringTheRunGetsNoFileAndTheRunSaysSo) {
  ScratchFolder scratch;
  FakeService service;
  // A folder of the running user's that the link leads to, holding files of the collection's
  // names: none may be written, replaced or made there.
  for (const char* folder : {"victim", "victim/bin", "victim/thumbs", "victim/ply", "victim/view"})
    makeDirectory(folder);
  const std::vector<std::string> victims = {"victim/bin/points_0_1.bin",
                                            "victim/thumbs/00000000.jpg", "victim/0.json",
                                            "victim/manifest.json", "victim/view/index.html"};
  for (const std::string& path : victims) writeFile(path, "precious");
  // The point clouds come from /swap/: when the service answers the first of them, the collection
  // folder is renamed and a link put in its place, as another user owning the folder it stands in
  // could do.
  std::map<std::string, std::string> clouds;
  // The answers are copied to paths that have none set, so requests for them end up in
  // `otherwise`, where the swap takes place. The map is filled before the run, and the server's
  // thread then only reads it.
  for (int cs = 0; cs < 2; ++cs)
    for (int n = 0; n < 3 - cs; ++n) {
      const std::string name = "points_" + std::to_string(cs) + "_" + std::to_string(n) + ".bin";
      clouds["/swap/" + name] = service.answer("/root/" + name);
    }
  const std::string base = service.server.url("");
  service.setAnswer(kEndpoint, descriptorAnswer(base + "/c.json", base + "/swap/"));
  std::atomic<bool> swapped{false};  // set on the server's thread
  service.otherwise = [&](const std::string& path) {
    // The swap is made once, at the first of these requests. By then the run has stored its
    // descriptor and JSON, and each later file meets the link.
    if (!swapped) {
      swapped = true;
      EXPECT_EQ(std::rename(kId, "moved"), 0);
      EXPECT_EQ(symlink("victim", kId), 0);
    }
    return clouds.count(path) ? clouds[path] : std::string("HTTP/1.1 404 No\r\n\r\n");
  };
  // Every kind of file a run writes: thumbnails, PLY, the viewer page, the manifest.
  DownloadOptions options;
  options.withThumbnails = options.withPly = options.withView = true;
  HttpClient client(service.settings().timeout, 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok =
      runAlone(client, service.settings(),
               "http://" + service.server.host() + "/view.aspx?cid=" + kId, options, true);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(swapped);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, kSummary);
  const std::string moved =
      std::string(kId) + ": the collection folder was moved or replaced during the run\n";
  // Without this the subtraction below would wrap around on a shorter text.
  ASSERT_GE(err.size(), moved.size()) << err;
  EXPECT_EQ(err.substr(err.size() - moved.size()), moved) << err;
  for (const std::string& path : victims) EXPECT_EQ(readFile(path), "precious") << path;
  EXPECT_EQ(listFolder("victim/bin"), std::vector<std::string>{"points_0_1.bin"});
  EXPECT_EQ(listFolder("victim/thumbs"), std::vector<std::string>{"00000000.jpg"});
  EXPECT_TRUE(listFolder("victim/ply").empty());
  EXPECT_EQ(listFolder("victim/view"), std::vector<std::string>{"index.html"});
  EXPECT_EQ(listFolder("victim"),
            (std::vector<std::string>{"0.json", "bin", "manifest.json", "ply", "thumbs", "view"}));
  // Everything went into the folder the run opened, under its new name.
  EXPECT_EQ(listFolder("moved/bin").size(), 5u);
  EXPECT_EQ(listFolder("moved/thumbs").size(), 3u);
  // A points and a cameras file for each of the two coordinate systems.
  EXPECT_EQ(listFolder("moved/ply").size(), 4u);
  EXPECT_EQ(listFolder("moved"),
            (std::vector<std::string>{"0.json", "SHA256SUMS", "bin", "distort", "manifest.json",
                                      "ply", "soap.xml", "thumbs", "view", "visualize"}));
}
