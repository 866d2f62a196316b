/*
 * Writes collections with writeViewPage and compares the scripts left in id/view with what went
 * in. The first test decodes a script of some 300,000 points back into positions and colours
 * through readPointsScript and unbase64, allowing for 16-bit steps and a palette of 256 entries.
 * The second keeps to two points, so the written texts can be compared byte by byte. Both start
 * from Fixture, whose two coordinate systems are empty until filled.
 */
#include "pointcloud/view_page.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>

#include "base/folder.h"
#include "testing/test_support.h"

namespace {

// Gathers six bits a digit and gives out a byte whenever eight are held; bits already used stay in
// value and the mask cuts them off. "AQA=" brings 0, 16, 0: after two digits 16 >> 4 gives byte 1,
// after the third 1024 >> 2 gives 256, masked to byte 0, and the '=' ends it.
std::string unbase64(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    value = (value << 6) | static_cast<unsigned>(kDigits.find(c));
    bits += 6;
    if (bits >= 8) bits -= 8, bytes += static_cast<char>((value >> bits) & 0xFF);
  }
  return bytes;
}

// A points_<cs>.js read back as the page reads it: positions in the system's units, colours.
struct ReadPoints {
  std::size_t count = 0;
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<int, 3>> colours;
  std::vector<std::array<int, 3>> palette;
};

ReadPoints readPointsScript(const std::string& text) {
  // vantoraPoints(0, {head}, "<positions>", "<colours>");\n, taken apart by hand: std::regex
  // recurses once a character and would overflow the stack on millions.
  const std::string start = "vantoraPoints(0, ", end = "\");\n";
  const std::size_t headEnd = text.find("}, \"");
  const std::size_t between = text.find("\", \"", headEnd + 4);
  EXPECT_EQ(text.compare(0, start.size(), start), 0);
  EXPECT_EQ(text.compare(text.size() - end.size(), end.size(), end), 0);
  if (headEnd == std::string::npos || between == std::string::npos) {
    ADD_FAILURE() << text.substr(0, 200);
    return {};
  }
  // headEnd + 1 keeps the closing brace, which the JSON needs. The 4 added below steps over the
  // separator found, four characters in both cases.
  const boost::json::object head =
      boost::json::parse(text.substr(start.size(), headEnd + 1 - start.size())).as_object();
  const std::string positions = text.substr(headEnd + 4, between - headEnd - 4);
  const std::string colours = text.substr(between + 4, text.size() - end.size() - between - 4);
  ReadPoints read;
  read.count = head.at("count").to_number<std::size_t>();
  const std::string steps = unbase64(positions), entries = unbase64(colours);
  const std::string palette = unbase64(head.at("palette").as_string().c_str());
  for (std::size_t e = 0; e + 2 < palette.size(); e += 3)
    read.palette.push_back({static_cast<unsigned char>(palette[e]),
                            static_cast<unsigned char>(palette[e + 1]),
                            static_cast<unsigned char>(palette[e + 2])});
  EXPECT_EQ(steps.size(), 6 * read.count);
  EXPECT_EQ(entries.size(), read.count);
  // EXPECT_EQ goes on after a failure, so the size is tested again here: on a mismatch the loop is
  // skipped and positions stays empty, instead of steps being read past its end.
  for (std::size_t i = 0; i < read.count && steps.size() == 6 * read.count; ++i) {
    std::array<double, 3> p{};
    for (std::size_t a = 0; a < 3; ++a) {
      // Two bytes an axis, low byte first, six a point. Step 0 stands for low and 65535 for high,
      // so bytes FF FF between bounds 1 and 3 give 3.
      const unsigned q = static_cast<unsigned char>(steps[6 * i + 2 * a]) |
                         static_cast<unsigned char>(steps[6 * i + 2 * a + 1]) << 8;
      const double low = head.at("low").as_array()[a].to_number<double>();
      const double high = head.at("high").as_array()[a].to_number<double>();
      p[a] = low + q / 65535.0 * (high - low);
    }
    read.positions.push_back(p);
    const auto e = static_cast<unsigned char>(entries[i]);
    read.colours.push_back(read.palette.at(e));
  }
  // Within 10 bytes a point, base64 included.
  EXPECT_LE(text.size(), 10 * read.count + 2000);
  return read;
}

// The integer division comes first, as in 16 * 255 / 31 = 131, then the scale to 0..1. Times 255
// and rounded, the float gives 131 back, so colours can be compared as whole numbers.
CloudPoint pointAt(float x, float y, float z, int r5, int g6, int b5) {
  CloudPoint point;
  point.position = Ogre::Vector3(x, y, z);
  // As the point-cloud reader widens 5-6-5 colours.
  point.colour = Ogre::ColourValue(static_cast<float>(r5 * 255 / 31 / 255.0),
                                   static_cast<float>(g6 * 255 / 63 / 255.0),
                                   static_cast<float>(b5 * 255 / 31 / 255.0));
  return point;
}

struct Fixture {
  ScratchFolder scratch;
  Collection collection{"id"};
  CollectionFolder folder{"id"};
  Fixture() {
    folder.open(true, false, true);
    collection.coordSystems.resize(2);
  }
};

}  // namespace

TEST(ViewPage, PositionsComeBackWithinHalfAStepOfTheBoundsAndColoursExactly) {
  EXPECT_EQ(shownPoints(5), 5u);
  EXPECT_EQ(shownPoints(kMaxViewPoints), kMaxViewPoints);
  EXPECT_EQ(shownPoints(3 * kMaxViewPoints), kMaxViewPoints);

  Fixture f;
  CoordSystem& system = f.collection.coordSystems[0];
  // Across files and chunks, with a point beyond the others and one not finite (left out).
  std::vector<CloudPoint> points;
  // Red and green repeat together after 448 points, which makes 448 different colours, more than
  // the palette's 256 entries can hold.
  for (int i = 0; i < 300000; ++i)
    points.push_back(
        pointAt(float(i % 1000) * 0.01f, -float(i / 1000), 1.5f, (i / 7) % 32, i % 64, 7));
  // This point alone stretches x to 1e6 and z down to -3. An x step is then about 15.3 wide, so
  // the other points, with x from 0 to 9.99, share steps 0 and 1.
  points.push_back(pointAt(1e6f, 0, -3, 31, 63, 31));
  points.insert(points.begin() + 5, pointAt(NAN, 1, 1, 0, 0, 0));
  system.pointClouds.resize(4);
  system.pointFileCount = 4;
  // i * 4 / size splits the points into four runs without changing their order, so the points read
  // back can be matched by index.
  for (std::size_t i = 0; i < points.size(); ++i)
    system.pointClouds[i * 4 / points.size()].points.push_back(points[i]);
  writeViewPage(f.collection, f.folder, {});

  const ReadPoints read = readPointsScript(readFile("id/view/points_0.js"));
  points.erase(points.begin() + 5);
  ASSERT_EQ(read.count, points.size());
  ASSERT_EQ(read.positions.size(), points.size());
  EXPECT_EQ(read.palette.size(), 256u);
  const auto distance = [](const std::array<int, 3>& x, const std::array<int, 3>& y) {
    return (x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) +
           (x[2] - y[2]) * (x[2] - y[2]);
  };
  // The span of each axis over 65535: y runs from -299 to 0, z from -3 to 1.5. Rounding to the
  // nearest step costs up to half of one; the 1e-3 added below covers float rounding.
  const double steps[3] = {(1e6 - 0) / 65535, 299.0 / 65535, 4.5 / 65535};
  std::size_t exact = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (int a = 0; a < 3; ++a)
      ASSERT_NEAR(read.positions[i][a], points[i].position[a], steps[a] / 2 + 1e-3) << i;
    const std::array<int, 3> own{int(std::lround(points[i].colour.r * 255)),
                                 int(std::lround(points[i].colour.g * 255)),
                                 int(std::lround(points[i].colour.b * 255))};
    exact += read.colours[i] == own;
    // A colour beyond the palette's 256 takes the nearest of them.
    int nearest = 1 << 30;
    for (const std::array<int, 3>& entry : read.palette)
      nearest = std::min(nearest, distance(entry, own));
    ASSERT_EQ(distance(read.colours[i], own), nearest) << i;
  }
  // A palette of near misses would pass the check for the nearest entry, so more than an eighth of
  // the points must also keep their own colour.
  EXPECT_GT(exact, points.size() / 8);
}

TEST(ViewPage, FewColoursAreKeptExactlyAndTheCollectionNamesThumbnailsAndProblems) {
  Fixture f;
  f.collection.imageSet.images = {{"http://x.test/0.jpg", {0, 0}}, {"http://x.test/1.jpg", {0, 0}}};
  // Image 1 alone has a thumbnail file, so it alone gets a thumbnail entry in collection.js.
  writeFile(f.folder.thumbnailFile(1), "jpeg");
  CoordSystem& system = f.collection.coordSystems[0];
  system.pointFileCount = 1;
  system.pointClouds.resize(1);
  system.pointClouds[0].points = {pointAt(1, -2, 0.5f, 31, 0, 16), pointAt(3, -2, 0.5f, 0, 63, 0)};
  CameraInfo camera;
  camera.position = Ogre::Vector3(0.5f, 0.25f, 2.0f);
  camera.imageIndex = 1;
  system.cameras = {camera};
  writeViewPage(f.collection, f.folder, {{"id/bin/points_1_0.bin", "truncated", ""}});

  // 0, 255, 0 and 255, 0, 131 as entries 0 and 1 (as often met: the lower 5-6-5 value first);
  // x steps 0 and 65535 between 1 and 3.
  EXPECT_EQ(readFile("id/view/points_0.js"),
            "vantoraPoints(0, {\"count\":2,\"low\":[1E0,-2E0,5E-1],\"high\":[3E0,-2E0,5E-1],"
            "\"palette\":\"AP8A/wCD\"}, \"AAAAAAAA//8AAAAA\", \"AQA=\");\n");
  // A system without points still gets its script, with zero bounds and empty texts.
  EXPECT_EQ(readFile("id/view/points_1.js"),
            "vantoraPoints(1, {\"count\":0,\"low\":[0E0,0E0,0E0],\"high\":[0E0,0E0,0E0],"
            "\"palette\":\"\"}, \"\", \"\");\n");
  EXPECT_EQ(
      readFile("id/view/collection.js"),
      "vantoraCollection({\"identifier\":\"id\",\"images\":[{\"url\":\"http://x.test/0.jpg\"},"
      "{\"url\":\"http://x.test/1.jpg\",\"thumbnail\":\"../thumbs/00000001.jpg\"}],"
      "\"systems\":[{\"points\":2,\"shown\":2,\"files\":1,\"cameras\":[[5E-1,2.5E-1,2E0,1]]},"
      "{\"points\":0,\"shown\":0,\"files\":0,\"cameras\":[]}],"
      "\"problems\":[\"id/bin/points_1_0.bin: truncated\"]});\n");
  EXPECT_EQ(readFile("id/view/index.html"), kViewPageText);
}
