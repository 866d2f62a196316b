/*
 * Tests of fetching a collection's point clouds and thumbnails from scripted servers into a
 * scratch folder, and of decoding the point clouds while they arrive. The servers mostly answer
 * with contents derived from the requested path, so a file or an entry filled from the wrong
 * request shows in its bytes or point count. downloadCollectionFiles is run against what is on
 * disk, and its lists of missing, rejected and stored files are checked together with the requests
 * the servers recorded. The last two tests drive BackgroundDecoder by itself, with no server or
 * folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/folder.h"
#include "base/sha256.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/point_cloud_reader.h"
#include "pointcloud/point_cloud_writer.h"
#include "testing/test_support.h"

namespace {

using boost::asio::ip::tcp;

// A point-cloud file with as many points as the text has characters.
std::string cloudFor(const std::string& text) {
  // Tests tell files apart by point count: cloudFor("abc") holds 3 points,
  // cloudFor("/r/points_0_0.bin") 17.
  return encodePointCloud({}, std::vector<PointRecord>(text.size(), {1, 2, 3, 0xF800}));
}

// A server that answers every GET of a .bin with cloudFor(path), and of anything else with the
// path as body, and records the paths per connection.
struct RecordingServer {
  std::vector<std::string> recorded() { return paths.requests(); }
  PathServer paths{[](const std::string& path) {
    // The length is tested first: for a shorter path size() - 4 would wrap round and compare()
    // would throw std::out_of_range.
    bool cloud = path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
    return okAnswer(cloud ? cloudFor(path) : path);
  }};
  // Refers into paths, so it has to be declared after it to be bound to a member already made.
  ScriptedServer& server = paths.server;
};

// The collection folder "id" as a run with thumbnails opens it.
CollectionFolder openedFolder() {
  CollectionFolder folder("id");
  folder.open(true, false, false);
  return folder;
}

// Downloads the thumbnails of a collection that has only these images.
std::vector<FileError> thumbnailsOf(HttpClient& client, const CollectionFolder& folder,
                                    const ImageSet& images) {
  Collection collection("id");
  collection.imageSet = images;
  return downloadCollectionFiles(client, collection, folder, true, nullptr).thumbnails.all();
}

// The collection "id" of one coordinate system of two point-cloud files from the server's /r/,
// the second on disk already (7 points).
Collection oneFetchedOnePresent(RecordingServer& recording) {
  writeFile("id/bin/points_0_1.bin", cloudFor("present"));
  Collection collection("id");
  collection.info.collectionRoot = recording.server.url("/r/");
  collection.coordSystems.resize(1);
  // The count is set but the entries are not sized: that happens during the download, when the
  // first file reaches the decoder.
  collection.coordSystems[0].pointFileCount = 2;
  return collection;
}

}  // namespace

TEST(PointCloudDownload, NamesAndUrlsFollowTheScanOrderWithoutAddedSeparator) {
  ScratchFolder scratch;
  const CollectionFolder folder = openedFolder();
  Collection collection("id");
  // No slash at the end, and none may be put in: the file name follows the root directly.
  collection.info.collectionRoot = "http://h/root";
  collection.coordSystems.resize(3);
  // System 1 has no files, so the scan gives points_0_0, points_2_0 and points_2_1; files[2] is
  // the last, and the gap does not renumber system 2.
  collection.coordSystems[0].pointFileCount = 1;
  collection.coordSystems[2].pointFileCount = 2;
  std::vector<FetchRequest> files;
  addPointCloudRequests(collection, folder, files);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path(), "id/bin/points_0_0.bin");
  EXPECT_EQ(files[0].group->folder, folder.binFolder());  // the folder held once for all
  EXPECT_EQ(files[0].url(), "http://h/rootpoints_0_0.bin");
  EXPECT_EQ(files[2].path(), "id/bin/points_2_1.bin");
  EXPECT_EQ(files[2].url(), "http://h/rootpoints_2_1.bin");
  EXPECT_EQ(files[0].group, files[2].group);  // the root held once for all
  EXPECT_EQ(files[1].group->maxBytes, 256u << 20);
  ImageSet images;
  images.images.resize(1);
  EXPECT_EQ(thumbnailRequests(images, folder).at(0).group->maxBytes, 64u << 20);
}

TEST(PointCloudDownload, FetchesOnlyMissingFilesOnOneConnection) {
  ScratchFolder scratch;
  RecordingServer recording;
  const CollectionFolder folder = openedFolder();
  writeFile("id/bin/points_2_1.bin", "");  // present, even empty
  Collection collection("id");
  collection.info.collectionRoot = recording.server.url("/root/");
  collection.coordSystems.resize(3);
  // Systems 0 and 1 stay empty, so three files are expected, and the one on disk leaves two to ask
  // for.
  collection.coordSystems[2].pointFileCount = 3;
  // After the servers: a warm connection it keeps must close before they stop.
  HttpClient client(std::chrono::milliseconds(10000));
  // Overwritten at each progress call, so after the download it holds the last status given.
  FetchStatus last;
  EXPECT_TRUE(downloadCollectionFiles(client, collection, folder, false,
                                      [&last](const FetchStatus& status) { last = status; })
                  .pointClouds.empty());
  // The leading 0 is the number of the connection: both requests went over the first.
  EXPECT_EQ(recording.recorded(),
            (std::vector<std::string>{"0 /root/points_2_0.bin", "0 /root/points_2_2.bin"}));
  // The progress counts the file on disk as done, of all three.
  EXPECT_EQ(last.totalByKind.at(0), 3u);
  EXPECT_EQ(last.doneByKind.at(0), 3u);
  EXPECT_EQ(last.present, 1u);
  EXPECT_EQ(last.total, 3u);
  EXPECT_EQ(readFile("id/bin/points_2_2.bin"), cloudFor("/root/points_2_2.bin"));
  EXPECT_EQ(readFile("id/bin/points_2_1.bin"), "");

  // Everything present: not even a connection.
  EXPECT_TRUE(
      downloadCollectionFiles(client, collection, folder, false, nullptr).pointClouds.empty());
  EXPECT_EQ(recording.server.connections(), 1);
  // With nothing left to fetch, a root that makes no usable URL is not an error.
  collection.info.collectionRoot = "";
  EXPECT_TRUE(
      downloadCollectionFiles(client, collection, folder, false, nullptr).pointClouds.empty());
}

TEST(PointCloudDownload, EachFileIsDecodedIntoItsOwnSystemsEntry) {
  ScratchFolder scratch;
  RecordingServer recording;
  // Point-cloud file n of system cs holds 10 * cs + n + 1 points; one of them is missing.
  const std::vector<uint32_t> counts = {2, 0, 3, 0};
  // The counts give points_0_0 one point, points_0_1 two, and points_2_0 to points_2_2 21, 22 and
  // 23, so no two entries can be mistaken for each other.
  for (uint32_t cs = 0; cs < counts.size(); ++cs)
    for (uint32_t n = 0; n < counts[cs]; ++n)
      recording.paths.setAnswer(
          "/root/" + pointCloudFileName(cs, n),
          okAnswer(encodePointCloud({}, std::vector<PointRecord>(10 * cs + n + 1, {1, 2, 3, 0}))));
  recording.paths.setAnswer("/root/points_2_1.bin",
                            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  Collection collection("id");
  collection.info.collectionRoot = recording.server.url("/root/");
  collection.coordSystems.resize(counts.size());
  for (std::size_t cs = 0; cs < counts.size(); ++cs)
    collection.coordSystems[cs].pointFileCount = counts[cs];
  HttpClient client(std::chrono::milliseconds(10000));
  const CollectionFiles files =
      downloadCollectionFiles(client, collection, openedFolder(), false, nullptr);
  ASSERT_EQ(files.pointClouds.size(), 1u);
  EXPECT_EQ(files.pointClouds[0].path, "id/bin/points_2_1.bin");
  EXPECT_TRUE(files.rejected.empty());
  std::vector<std::size_t> points;
  for (const CoordSystem& system : collection.coordSystems)
    for (const PointCloud& cloud : system.pointClouds) points.push_back(cloud.points.size());
  // Systems 1 and 3 add nothing; points_2_1 keeps its place with 0 points, so points_2_2 is not
  // moved into it.
  EXPECT_EQ(points, (std::vector<std::size_t>{1, 2, 21, 0, 23}));
}

TEST(PointCloudDownload, StoredFilesAreDigestedFromTheBytesTheyHold) {
  ScratchFolder scratch;
  RecordingServer recording;
  // Of the three thumbnails one is refused, one is already there and one is fetched. The fetched
  // one alone may appear among the stored digests beside the two point clouds.
  recording.paths.setAnswer("/img/1.jpg", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  const CollectionFolder folder = openedFolder();
  writeFile("id/thumbs/00000002.jpg", "there before");
  Collection collection("id");
  collection.info.collectionRoot = recording.server.url("/root/");
  collection.coordSystems.resize(1);
  collection.coordSystems[0].pointFileCount = 2;
  for (int i = 0; i < 3; ++i)
    collection.imageSet.images.push_back(
        {recording.server.url("/img/" + std::to_string(i) + ".jpg"), {0, 0}});
  HttpClient client(std::chrono::milliseconds(10000));
  const CollectionFiles files =
      downloadCollectionFiles(client, collection, folder, true, nullptr, true);
  std::vector<std::string> stored;
  // Digest, time and size came from the download; here they are taken anew from the file on disk
  // and have to agree.
  for (const FileDigest& digest : files.stored) {
    stored.push_back(digest.path);
    EXPECT_EQ(digest.sha256, sha256Hex(readFile(digest.path))) << digest.path;
    EXPECT_EQ(digest.stamp.modified, fileStamp(digest.path).modified) << digest.path;
    EXPECT_EQ(digest.stamp.size, readFile(digest.path).size()) << digest.path;
  }
  EXPECT_EQ(stored, (std::vector<std::string>{"id/bin/points_0_0.bin", "id/bin/points_0_1.bin",
                                              "id/thumbs/00000000.jpg"}));
  EXPECT_EQ(files.thumbnails.size(), 1u);
  // Without digests asked for, none is taken.
  ::unlink("id/bin/points_0_0.bin");
  // One file has just been removed, so this call does store something, and the empty list is due
  // to the flag left out and not to an idle run.
  EXPECT_TRUE(downloadCollectionFiles(client, collection, folder, false, nullptr).stored.empty());
}

TEST(PointCloudDownload, AnswersTheReaderWouldRejectAreNotStoredAndAskedForAgain) {
  ScratchFolder scratch;
  RecordingServer recording;
  recording.paths.setAnswer("/r/points_0_0.bin", "HTTP/1.1 204 No Content\r\n\r\n");
  recording.paths.setAnswer("/r/points_0_1.bin", okAnswer("<html>maintenance</html>"));
  // The first 20 bytes still pass as the start of a point-cloud file, but the counts in them
  // promise more than 20 bytes can hold, hence the third reason.
  recording.paths.setAnswer("/r/points_0_2.bin", okAnswer(cloudFor("abc").substr(0, 20)));
  const CollectionFolder folder = openedFolder();
  Collection collection("id");
  collection.info.collectionRoot = recording.server.url("/r/");
  collection.coordSystems.resize(1);
  // The fourth file has no answer set for it and gets the server's usual good one, to show that
  // the refusals do not stop it.
  collection.coordSystems[0].pointFileCount = 4;
  // After the servers: a warm connection it keeps must close before they stop.
  HttpClient client(std::chrono::milliseconds(10000));
  std::vector<FileError> missing =
      downloadCollectionFiles(client, collection, folder, false, nullptr).pointClouds.all();
  ASSERT_EQ(missing.size(), 3u);
  const char* reasons[] = {"not a point-cloud file", "not a point-cloud file",
                           "counts exceed file size"};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(missing[n].path, "id/bin/points_0_" + std::to_string(n) + ".bin");
    EXPECT_EQ(missing[n].reason,
              std::string(reasons[n]) + " in the answer from " +
                  recording.server.url("/r/points_0_" + std::to_string(n) + ".bin"));
  }
  EXPECT_EQ(listFolder("id/bin"), std::vector<std::string>{"points_0_3.bin"});
  EXPECT_EQ(downloadCollectionFiles(client, collection, folder, false, nullptr).pointClouds.size(),
            3u);
  // Four requests in the first run and three in the second, as points_0_3.bin was stored.
  EXPECT_EQ(recording.recorded().size(), 7u);
}

TEST(ThumbnailDownload, FetchesMissingThumbnailsPerHostInOrder) {
  ScratchFolder scratch;
  RecordingServer first, second;
  const CollectionFolder folder = openedFolder();
  writeFile("id/thumbs/00000001.jpg", "");
  ImageSet images;
  images.images.resize(4);
  images.images[0].url = first.server.url("/a/0.jpg");
  images.images[1].url = first.server.url("/a/1.jpg");
  images.images[2].url = second.server.url("/b/2.jpg");
  images.images[3].url = first.server.url("/a/3.jpg");
  // After the servers: a warm connection it keeps must close before they stop.
  HttpClient client(std::chrono::milliseconds(10000));
  EXPECT_TRUE(thumbnailsOf(client, folder, images).empty());
  // Images 0 and 3 share a host and keep their order there, though image 2 on the other host lies
  // between them.
  EXPECT_EQ(first.recorded(), (std::vector<std::string>{"0 /a/0.jpg", "0 /a/3.jpg"}));
  EXPECT_EQ(second.recorded(), std::vector<std::string>{"0 /b/2.jpg"});
  EXPECT_EQ(listFolder("id/thumbs"), (std::vector<std::string>{"00000000.jpg", "00000001.jpg",
                                                               "00000002.jpg", "00000003.jpg"}));
  // Files are named by the image's index in the whole set, not by its place at the host.
  EXPECT_EQ(readFile("id/thumbs/00000002.jpg"), "/b/2.jpg");
  EXPECT_EQ(readFile("id/thumbs/00000001.jpg"), "");
}

TEST(ThumbnailDownload, UnusableUrlsAreReportedAndNoImagesMeanNoConnection) {
  ScratchFolder scratch;
  const CollectionFolder folder = openedFolder();
  ImageSet images;
  HttpClient client(std::chrono::milliseconds(10000));
  EXPECT_TRUE(thumbnailsOf(client, folder, images).empty());
  // The image's URL is left empty; it cannot be requested but still has to be reported under its
  // file's path.
  images.images.resize(1);
  std::vector<FileError> missing = thumbnailsOf(client, folder, images);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].path, "id/thumbs/00000000.jpg");
  EXPECT_EQ(missing[0].reason, "not an http:// or https:// URL: \"\"");
}

TEST(CollectionFiles, ThumbnailsOnAnotherHostDownloadWhileThePointCloudsDoAndOnTheSameHostShareIt) {
  ScratchFolder scratch;
  const CollectionFolder folder = openedFolder();
  // Declared before the two servers, whose handlers hold references to them and run on other
  // threads.
  std::mutex mutex;
  std::condition_variable changed;
  bool thumbnailAsked = false;
  // The point clouds' server answers only once the thumbnails' server has been asked: one origin
  // after the other would wait for ever.
  ScriptedServer images([&](tcp::socket& socket, int) {
    answerEach(socket, [&](const std::string& path) {
      std::lock_guard<std::mutex> lock(mutex);
      thumbnailAsked = true;
      changed.notify_all();
      return okAnswer("jpeg " + path);
    });
  });
  ScriptedServer clouds([&](tcp::socket& socket, int) {
    answerEach(socket, [&](const std::string& path) {
      std::unique_lock<std::mutex> lock(mutex);
      // The flag is tested under the mutex before waiting, so a request made earlier is not lost.
      // The 20 seconds bound the wait: should the thumbnail never be asked for, the handler still
      // goes on.
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return thumbnailAsked; });
      if (path.find(".jpg") != std::string::npos) return okAnswer("jpeg " + path);
      return okAnswer(cloudFor(path));
    });
  });
  Collection collection("id");
  collection.info.collectionRoot = clouds.url("/r/");
  collection.coordSystems.resize(1);
  collection.coordSystems[0].pointFileCount = 2;
  collection.imageSet.images.resize(3);
  collection.imageSet.images[0].url = images.url("/t/0.jpg");
  collection.imageSet.images[1].url = clouds.url("/t/1.jpg");  // the point clouds' host
  collection.imageSet.images[2].url = images.url("/t/2.jpg");
  HttpClient client(std::chrono::milliseconds(10000), 0);
  CollectionFiles missing = downloadCollectionFiles(client, collection, folder, true, nullptr);
  EXPECT_TRUE(missing.pointClouds.empty());
  EXPECT_TRUE(missing.thumbnails.empty());
  EXPECT_EQ(readFile("id/thumbs/00000001.jpg"), "jpeg /t/1.jpg");
  EXPECT_EQ(readFile("id/bin/points_0_1.bin"), cloudFor("/r/points_0_1.bin"));
  EXPECT_EQ(clouds.connections(), 1);  // point clouds and its thumbnail in one pipeline
  EXPECT_EQ(images.connections(), 1);
}

TEST(CollectionFiles, PointCloudsAreDecodedAsTheyArriveAndOnlyTheOthersReadAfterwards) {
  ScratchFolder scratch;
  RecordingServer recording;
  const CollectionFolder folder = openedFolder();
  Collection collection = oneFetchedOnePresent(recording);
  HttpClient client(std::chrono::milliseconds(10000), 0);
  CollectionFiles files = downloadCollectionFiles(client, collection, folder, false, nullptr);
  EXPECT_TRUE(files.pointClouds.empty());
  EXPECT_TRUE(files.rejected.empty());
  // The fetched file decoded as it arrived (which files the decoder marks read, and that only
  // the others are read from the folder, BackgroundDecoder's test shows), the present one read.
  const std::size_t fetched = std::string("/r/points_0_0.bin").size();
  // The path has 17 characters, hence 17 points; with the 7 of the file on disk countPoints gives
  // 24.
  EXPECT_EQ(collection.coordSystems[0].pointClouds[0].points.size(), fetched);
  EXPECT_EQ(countPoints(collection, 0), fetched + 7);
}

TEST(CollectionFiles, CountedPointsAreLetGoWhetherFetchedOrReadFromTheFolder) {
  ScratchFolder scratch;
  RecordingServer recording;
  const CollectionFolder folder = openedFolder();
  Collection collection = oneFetchedOnePresent(recording);
  HttpClient client(std::chrono::milliseconds(10000), 0);
  CollectionFilesFetch fetch{&collection, &folder};
  // Counted points are let go after decoding, but the count stays, so countPoints still gives 17 +
  // 7 = 24.
  fetch.points = Points::counted;
  const CollectionFiles files =
      std::move(downloadFilesOfCollections(client, {fetch}, false, {})[0]);
  EXPECT_TRUE(files.pointClouds.empty());
  EXPECT_TRUE(files.rejected.empty());
  EXPECT_EQ(countPoints(collection, 0), std::string("/r/points_0_0.bin").size() + 7);
  // Checked before the loop, which would pass on an empty vector without testing anything.
  ASSERT_EQ(collection.coordSystems[0].pointClouds.size(), 2u);
  for (const PointCloud& cloud : collection.coordSystems[0].pointClouds)
    EXPECT_TRUE(cloud.points.empty() && cloud.pairLists.empty());
}

TEST(BackgroundDecoder, DecodesEveryFileHandedToItHoweverLittleItMayHoldQueued) {
  Collection collection("id");
  collection.coordSystems.resize(2);
  collection.coordSystems[0].pointClouds.resize(2);
  collection.coordSystems[1].pointClouds.resize(1);
  // One mark per file in the shape of the entries above; the decoder writes into it by system and
  // number and does not size it.
  PointCloudsRead read = {{0, 0}, {0}};
  {
    // With a bound of no bytes at all, each file waits for the one before to be taken.
    BackgroundDecoder decoder(collection, read, 0);
    // Out of order and across systems, to show that a file lands by its numbers and not by its
    // arrival.
    struct File {
      uint32_t cs, n;
      std::string bytes;
    } files[] = {{0, 1, cloudFor("abc")}, {1, 0, "<html>"}, {0, 0, cloudFor("a")}};
    std::string buffer;
    for (const File& file : files) {
      buffer = file.bytes;
      decoder.decode(file.cs, file.n, buffer);
      EXPECT_TRUE(buffer.empty());  // the bytes were taken; a spare buffer comes back empty
    }
  }
  // The decoder's end has waited for the jobs, so marks and points can be read here. <html> leaves
  // its mark at 0 and its entry without points, and does not stop the file after it.
  EXPECT_EQ(read, (PointCloudsRead{{1, 1}, {0}}));
  EXPECT_EQ(collection.coordSystems[0].pointClouds[0].points.size(), 1u);
  EXPECT_EQ(collection.coordSystems[0].pointClouds[1].points.size(), 3u);
  EXPECT_TRUE(collection.coordSystems[1].pointClouds[0].points.empty());
}

TEST(BackgroundDecoder, SaysOnceWhenEveryFileOfTheCollectionIsReadAndNeverWhenOneIsNot) {
  struct Case {
    std::vector<std::string> files;  // of system 0, then one of system 1
    int calls;
  } cases[] = {{{cloudFor("ab"), cloudFor("c"), cloudFor("def")}, 1},
               {{cloudFor("ab"), "<html>", cloudFor("def")}, 0},
               {{cloudFor("ab"), cloudFor("c")}, 0}};  // the last file never arrives
  // Each case begins with a new collection and a countdown of three files; a file that fails to
  // decode leaves one unread, as does one that never comes.
  for (const Case& c : cases) {
    Collection collection("id");
    collection.coordSystems.resize(2);
    collection.coordSystems[0].pointFileCount = 2;
    collection.coordSystems[1].pointFileCount = 1;
    collection.coordSystems[0].pointClouds.resize(2);
    collection.coordSystems[1].pointClouds.resize(1);
    PointCloudsRead read = {{0, 0}, {0}};
    // Atomic because the callback runs on a decoding thread. Both variables are read after the
    // decoder's block, when its jobs are done.
    std::atomic<int> calls{0};
    std::size_t pointsWhenCalled = 0;
    {
      BackgroundDecoder decoder(collection, read, 0, [&] {
        ++calls;
        // The points are counted inside the call, to show that they are complete by then: 2 + 1 in
        // system 0 and 3 in system 1 make 6.
        pointsWhenCalled = countPoints(collection, 0) + countPoints(collection, 1);
      });
      std::string buffer;
      for (std::size_t i = 0; i < c.files.size(); ++i) {
        buffer = c.files[i];
        // Files 0 and 1 go to system 0 as numbers 0 and 1; file 2 goes to system 1, where 2 % 2
        // makes it number 0.
        decoder.decode(i < 2 ? 0 : 1, static_cast<uint32_t>(i % 2), buffer);
      }
    }
    EXPECT_EQ(calls, c.calls) << c.files.size();
    if (c.calls) {
      EXPECT_EQ(pointsWhenCalled, 6u);
    }
  }
}
