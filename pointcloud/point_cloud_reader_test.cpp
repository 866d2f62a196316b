/*
 * Pins down how point-cloud files are read, first from bytes in memory and then from files in a
 * collection folder. Input is either spelled out byte by byte, so that the format is fixed
 * independently of the writer, or made by encodePointCloud and then cut, extended or read back.
 * The in-memory tests go through the decode helper below, which turns a decoding into its error
 * text. The folder tests write files under id/bin and set pointFileCount by hand, since that count
 * decides which files the loader looks for. Holding and counting points are run side by side and
 * must agree.
 */
#include "pointcloud/point_cloud_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/folder.h"
#include "pointcloud/point_cloud_writer.h"
#include "testing/test_support.h"

namespace {

// Takes ints so that values above 0x7F can be listed without a narrowing error. Appending one char
// at a time also keeps zero bytes, at which a string built from a plain literal would end.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// The example record: (1.0, -2.5, 0.0) in red.
const std::string kRedPoint = bytes({0x3F, 0x80, 0, 0, 0xC0, 0x20, 0, 0, 0, 0, 0, 0, 0xF8, 0});

// The empty string stands for success, so one comparison checks both whether a file was refused
// and why.
std::string decode(const std::string& file, PointCloud& cloud) {
  return decodePointCloud(reinterpret_cast<const unsigned char*>(file.data()), file.size(), cloud)
      .error();
}

}  // namespace

// Each byte shifts the value left by 7 and adds its low 7 bits: 0x01 0x80 gives 1 * 128 + 0 = 128,
// and 0x7F 0xFF gives 127 * 128 + 127 = 16383. The last case carries 42 one bits, of which the top
// 10 are shifted out.
TEST(PointCloudReader, PackedIntegersEndWithTheHighBitSet) {
  struct Case {
    std::string bytes;
    uint32_t value;
  } cases[] = {{bytes({0x80}), 0},
               {bytes({0x85}), 5},
               {bytes({0x01, 0x80}), 128},
               {bytes({0x7F, 0xFF}), 16383},
               {bytes({0x01, 0x00, 0x80}), 16384},
               {bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF}), 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    ByteReader in{reinterpret_cast<const unsigned char*>(c.bytes.data()),
                  reinterpret_cast<const unsigned char*>(c.bytes.data()) + c.bytes.size()};
    // Starts non-zero so that the 0x80 case shows the reader clearing it: a leftover 1 would come
    // out as 128.
    uint32_t value = 1;
    EXPECT_TRUE(readPackedInt(in, value));
    EXPECT_EQ(value, c.value);
    // The reader must stop right after the byte with the high bit, because the next field of a
    // file begins there.
    EXPECT_EQ(in.left(), 0u);
    // The writer uses the shortest form, so the six-byte case does not come back as it was: 32
    // bits need five bytes, 4 bits in the first and 7 in each of the others.
    EXPECT_EQ(packedInt(c.value),
              c.value == 0xFFFFFFFFu ? bytes({0x0F, 0x7F, 0x7F, 0x7F, 0xFF}) : c.bytes);
  }
}

TEST(PointCloudReader, ColoursWidenByIntegerDivisionBeforeScaling) {
  EXPECT_EQ(colourOf565(0xFFFF), Ogre::ColourValue(1, 1, 1, 1));
  EXPECT_EQ(colourOf565(0xF800), Ogre::ColourValue(1, 0, 0, 1));
  EXPECT_EQ(colourOf565(0x0000), Ogre::ColourValue(0, 0, 0, 1));
  // 0x0821 has level 1 in each channel: 255 / 31 truncates to 8 for red and blue, 255 / 63 to 4
  // for green.
  EXPECT_EQ(colourOf565(0x0821), Ogre::ColourValue(8 / 255.0f, 4 / 255.0f, 8 / 255.0f, 1));
  // The counter is wider than 16 bits; a uint16_t would wrap from 0xFFFF to 0 and the loop would
  // never end.
  for (unsigned colour = 0; colour <= 0xFFFF; ++colour) {
    const unsigned red8 = (colour >> 11) * 255u / 31u;
    const unsigned green8 = ((colour >> 5) & 0x3Fu) * 255u / 63u;
    const unsigned blue8 = (colour & 0x1Fu) * 255u / 31u;
    ASSERT_EQ(
        colourOf565(static_cast<uint16_t>(colour)),
        Ogre::ColourValue(static_cast<float>(red8 / 255.0), static_cast<float>(green8 / 255.0),
                          static_cast<float>(blue8 / 255.0), 1))
        << colour;
  }
}

// The second case reads as one list of two pairs, (1, 0) and (3, 1), then one point. Bytes after
// the last point are ignored. A count is refused as soon as its entries cannot fit: two points
// with 14 bytes left, five lists with 1, three pairs with 2. In the last case one pair does fit
// into 2 bytes, but neither byte ends an integer, so the file is truncated instead.
TEST(PointCloudReader, DecodesTheFormat) {
  struct Case {
    std::string file, rejected;
    std::size_t lists, points;
  } cases[] = {
      {bytes({0, 1, 0, 0, 0x80, 0x80}), "", 0, 0},
      {bytes({0, 1, 0, 0, 0x81, 0x82, 0x81, 0x80, 0x83, 0x81, 0x81}) + kRedPoint, "", 1, 1},
      {bytes({0, 1, 0, 0, 0x80, 0x81}) + kRedPoint + "trailing bytes", "", 0, 1},
      {bytes({0, 2, 0, 0, 0x80, 0x80}), "not a point-cloud file", 0, 0},
      {bytes({0, 1, 0, 1, 0x80, 0x80}), "not a point-cloud file", 0, 0},
      {bytes({0, 1, 0}), "not a point-cloud file", 0, 0},
      {"<html>404 Not Found</html>", "not a point-cloud file", 0, 0},
      {bytes({0, 1, 0, 0, 0x80, 0x82}) + kRedPoint, "counts exceed file size", 0, 0},
      {bytes({0, 1, 0, 0, 0x85, 0x80}), "counts exceed file size", 0, 0},
      {bytes({0, 1, 0, 0, 0x81, 0x83, 0x81, 0x81}), "counts exceed file size", 0, 0},
      {bytes({0, 1, 0, 0, 0x81, 0x81, 0x01, 0x01}), "truncated", 0, 0},
  };
  for (const Case& c : cases) {
    PointCloud cloud;
    EXPECT_EQ(decode(c.file, cloud), c.rejected);
    EXPECT_EQ(cloud.pairLists.size(), c.lists);
    EXPECT_EQ(cloud.points.size(), c.points);
  }
  PointCloud cloud;
  decode(bytes({0, 1, 0, 0, 0x81, 0x82, 0x81, 0x80, 0x83, 0x81, 0x81}) + kRedPoint, cloud);
  EXPECT_EQ(cloud.pairLists[0], (PairList{{1, 0}, {3, 1}}));
  EXPECT_EQ(cloud.points[0].position, Ogre::Vector3(1.0f, -2.5f, 0.0f));
  EXPECT_EQ(cloud.points[0].colour, Ogre::ColourValue(1, 0, 0, 1));
}

TEST(PointCloudReader, EveryCutOfAValidFileIsRejectedCleanly) {
  // 300 takes two packed bytes and the second list is empty, so the cuts also fall inside an
  // integer and between lists.
  std::string file =
      encodePointCloud({{{1, 2}, {300, 4}}, {}}, {{1, 2, 3, 0x1234}, {4, 5, 6, 0xFFFF}});
  PointCloud whole;
  ASSERT_EQ(decode(file, whole), "");
  for (std::size_t length = 0; length < file.size(); ++length) {
    PointCloud cloud;
    EXPECT_NE(decode(file.substr(0, length), cloud), "") << length;
    // A cut among the points comes after the lists were already decoded, so this holds only
    // because a failed decoding resets the cloud.
    EXPECT_TRUE(cloud.points.empty() && cloud.pairLists.empty()) << length;
  }
}

// The count is compared with the bytes left before anything is resized or reserved. Here 20 bytes
// remain, room for 20 / 14 = 1 point.
TEST(PointCloudReader, HugeClaimedCountsAreRefusedWithoutAllocating) {
  // 30 bytes that claim 2^31 points.
  std::string file = bytes({0, 1, 0, 0, 0x80, 0x08, 0x00, 0x00, 0x00, 0x80}) + std::string(20, 'x');
  ASSERT_EQ(file.size(), 30u);
  PointCloud cloud;
  EXPECT_EQ(decode(file, cloud), "counts exceed file size");
  // Claims 2^31 - 1 lists with 21 bytes left; even an empty list takes one byte for its count.
  std::string lists = bytes({0, 1, 0, 0, 0x07, 0x7F, 0x7F, 0x7F, 0xFF}) + std::string(21, 'x');
  EXPECT_EQ(decode(lists, cloud), "counts exceed file size");
}

TEST(PointCloudReader, WriterAndReaderAreInverse) {
  std::vector<PointRecord> points = {
      {1.5f, -2.0f, 1e-7f, 0x0821}, {0, 0, 0, 0}, {-1e30f, 3, 4, 0xF800}};
  PointCloud cloud;
  // 0xFFFFFFFF is the largest value a pair can hold, so it would show bits lost on either side.
  ASSERT_EQ(decode(encodePointCloud({{{5, 0xFFFFFFFFu}}}, points), cloud), "");
  ASSERT_EQ(cloud.points.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(cloud.points[i].position, Ogre::Vector3(points[i].x, points[i].y, points[i].z));
    EXPECT_EQ(cloud.points[i].colour, colourOf565(points[i].colour));
  }
  EXPECT_EQ(cloud.pairLists[0][0].second, 0xFFFFFFFFu);
  EXPECT_EQ(colour565(255, 0, 0), 0xF800);
  // 8, 4, 8 are the truncated 8-bit levels of 0x0821, so packing them must give the same word
  // back.
  EXPECT_EQ(colour565(8, 4, 8), 0x0821);
}

TEST(PointCloudReader, LoadsPresentFilesCountsThemAndNamesRejectedOnes) {
  ScratchFolder scratch;
  makeDirectory("id");
  makeDirectory("id/bin");
  std::vector<PointRecord> ten(10, PointRecord{1, 2, 3, 0}), five(5, PointRecord{4, 5, 6, 0});
  writeFile("id/bin/points_0_0.bin", encodePointCloud({}, ten));
  writeFile("id/bin/points_0_2.bin", encodePointCloud({}, five));
  writeFile("id/bin/points_1_0.bin", "<html>error</html>");
  Collection collection("id");
  collection.coordSystems.resize(2);
  collection.coordSystems[0].pointFileCount = 3;
  collection.coordSystems[1].pointFileCount = 1;
  // points_0_1.bin was not written: an absent file is no error and leaves its entry empty, so the
  // count is 10 + 0 + 5.
  std::vector<FileError> rejected = loadPointClouds(collection, CollectionFolder("id"));
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].path, "id/bin/points_1_0.bin");
  EXPECT_EQ(rejected[0].reason, "not a point-cloud file (delete the file to fetch it again)");
  EXPECT_EQ(collection.coordSystems[0].pointClouds.size(), 3u);
  EXPECT_EQ(collection.coordSystems[0].pointClouds[1].points.size(), 0u);
  EXPECT_EQ(countPoints(collection, 0), 15u);
  EXPECT_EQ(countPoints(collection, 1), 0u);
}

TEST(PointCloudReader, WhatIsNotARegularPointCloudFileIsRejectedBeforeItIsRead) {
  ScratchFolder scratch;
  makeDirectory("id");
  makeDirectory("id/bin");
  ASSERT_EQ(mkfifo("id/bin/points_0_0.bin", 0644), 0);  // would block an ordinary open
  // The target does not exist, yet the answer must be that this is a link, not that the file is
  // absent.
  ASSERT_EQ(symlink("nowhere", "id/bin/points_0_1.bin"), 0);
  // A large file whose first bytes already say it is no point cloud: nothing more is read; one
  // with a valid head but larger than any point-cloud file may be: nothing at all is read.
  auto sparse = [](const char* path, const char* head, off_t size) {
    int descriptor = open(path, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, head, 4), 4);
    // Extends the file without writing data, so its size is large but only four bytes were
    // written.
    ASSERT_EQ(ftruncate(descriptor, size), 0);
    close(descriptor);
  };
  sparse("id/bin/points_0_2.bin", "<htm", 200ll << 20);
  // One byte over the limit. The head contains zeros, which is why the write above is given a
  // length of 4.
  sparse("id/bin/points_0_3.bin", "\x00\x01\x00\x00", (256ll << 20) + 1);
  Collection collection("id");
  collection.coordSystems.resize(1);
  collection.coordSystems[0].pointFileCount = 4;
  // readPointCloudFile decodes into an existing entry and does not make one, unlike
  // loadPointClouds.
  collection.coordSystems[0].pointClouds.resize(4);
  std::vector<unsigned char> buffer;
  EXPECT_EQ(readPointCloudFile(collection, CollectionFolder("id"), 0, 0, buffer).error(),
            "not a regular file");
  EXPECT_EQ(readPointCloudFile(collection, CollectionFolder("id"), 0, 1, buffer).error(),
            "is a link, not a stored file");
  EXPECT_EQ(readPointCloudFile(collection, CollectionFolder("id"), 0, 2, buffer).error(),
            "not a point-cloud file");
  EXPECT_EQ(readPointCloudFile(collection, CollectionFolder("id"), 0, 3, buffer).error(),
            "larger than 256 MiB");
  // The buffer grows to a file's size only after the size and the first bytes pass, so 200 MiB
  // here would mean that the order of those checks had changed.
  EXPECT_LT(buffer.capacity(), 1u << 20);
}

TEST(PointCloudReader, TheCheckBeforeStoringAgreesWithTheReader) {
  // Three points need 42 bytes; with the last one cut off, 41 / 14 = 2, so the count is refused
  // before any point is read.
  const std::string whole = encodePointCloud({{{1, 2}, {3, 4}}}, std::vector<PointRecord>(3));
  struct Case {
    std::string bytes, problem;
  } cases[] = {
      {whole, ""},
      {whole.substr(0, whole.size() - 1), "counts exceed file size"},
      {bytes({0, 1, 0, 0, 0x01}), "truncated"},
      {"", "not a point-cloud file"},
  };
  for (const Case& c : cases) {
    PointCloud cloud;
    EXPECT_EQ(pointCloudProblem(c.bytes).error(), c.problem) << c.bytes.size();
    EXPECT_EQ(decode(c.bytes, cloud), c.problem) << c.bytes.size();
  }
}

TEST(PointCloudReader, CountedPointsAreLetGoAndRefusedExactlyAsHeldOnes) {
  const std::string whole = encodePointCloud({{{1, 2}, {300, 4}}, {}}, std::vector<PointRecord>(3));
  std::vector<std::string> files = {whole, std::string(30, 'x'), whole + "more"};
  for (std::size_t length = 0; length < whole.size(); ++length)
    files.push_back(whole.substr(0, length));
  for (const std::string& file : files) {
    const auto* data = reinterpret_cast<const unsigned char*>(file.data());
    PointCloud held, counted;
    counted.points.resize(2);  // what an earlier read left: counting does not keep it
    const std::string problem = decodePointCloud(data, file.size(), held).error();
    EXPECT_EQ(decodePointCloud(data, file.size(), counted, Points::counted).error(), problem)
        << file.size();
    EXPECT_TRUE(counted.points.empty() && counted.pairLists.empty()) << file.size();
    // For a refused file both sides are 0: the count is recorded only when decoding succeeds.
    EXPECT_EQ(counted.pointsLetGo, held.points.size()) << file.size();
  }
}

TEST(PointCloudReader, LoadingCountedHoldsNoPointAndCountsAndRefusesAsLoadingHeld) {
  ScratchFolder scratch;
  makeDirectory("id");
  makeDirectory("id/bin");
  writeFile("id/bin/points_0_0.bin", encodePointCloud({{{1, 2}}}, std::vector<PointRecord>(10)));
  writeFile("id/bin/points_0_2.bin", encodePointCloud({}, std::vector<PointRecord>(5)));
  // Nine bytes keep the head, both counts and 3 bytes of the first point, so the claimed 4 points
  // cannot fit.
  writeFile("id/bin/points_1_0.bin",
            encodePointCloud({}, std::vector<PointRecord>(4)).substr(0, 9));
  Collection held("id");
  held.coordSystems.resize(2);
  held.coordSystems[0].pointFileCount = 3;
  held.coordSystems[1].pointFileCount = 1;
  // Copied before either load, so both start without entries and differ only in the mode they are
  // loaded with.
  Collection counted = held;
  const std::vector<FileError> heldRejected = loadPointClouds(held, CollectionFolder("id"));
  const std::vector<FileError> countedRejected =
      loadPointClouds(counted, CollectionFolder("id"), nullptr, Points::counted);
  ASSERT_EQ(countedRejected.size(), 1u);
  ASSERT_EQ(heldRejected.size(), 1u);
  EXPECT_EQ(countedRejected[0].path, heldRejected[0].path);
  EXPECT_EQ(countedRejected[0].reason, heldRejected[0].reason);
  for (std::size_t cs = 0; cs < 2; ++cs) {
    // countPoints adds the held points and pointsLetGo, so callers need not know which mode was
    // used.
    EXPECT_EQ(countPoints(counted, cs), countPoints(held, cs));
    ASSERT_EQ(counted.coordSystems[cs].pointClouds.size(), held.coordSystems[cs].pointFileCount);
    for (const PointCloud& cloud : counted.coordSystems[cs].pointClouds)
      EXPECT_TRUE(cloud.points.empty() && cloud.pairLists.empty());
  }
  // A fixed number as well, since the two modes could agree on a wrong total.
  EXPECT_EQ(countPoints(counted, 0), 15u);
}
