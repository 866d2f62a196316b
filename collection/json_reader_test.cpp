/*
 * Feeds small JSON texts to the reader, both as a stored id/0.json and as an answer held in
 * memory, and checks the filled collection or the refusal. collectionJson() builds a text,
 * readJson() stores it and hands over to readStoredJson(), which turns a failed Status into a
 * throw. errorOf() does this in a scratch folder of its own and returns the message, while
 * answerProblem() takes the route without a file. A test that calls readJson() directly needs its
 * ScratchFolder first, since the paths are relative.
 */
#include "collection/json_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "base/folder.h"
#include "testing/test_support.h"

namespace {

// In j, element 0 is the image index, 1 to 3 are the position and 4 to 6 the vector part x, y, z
// of the orientation; 7 and 8 are stored without further computation. The reader derives w as the
// square root of 1 - x*x - y*y - z*z, which is 1 here.
const char* kCamera0 = R"({"j": [4, 1.5, -2, 3, 0, 0, 0, 7.5, 8.5], "f": [0.25, 1]})";
// x = 0.6 gives w = sqrt(1 - 0.36) = 0.8.
const char* kCamera1 = R"({"j": [5, 0, 0, 0, 0.6, 0, 0, 0, 0], "f": [0, 0]})";

// A collection entry for "id" with two images and two coordinate systems, of which the second has
// no point-cloud files; `entry` replaces the whole entry when given.
std::string collectionJson(const std::string& entry = "") {
  // Several values are there to be passed over: the third number of d, the image named 2, the 7
  // before the file count in k, and the string in place of a camera. That string would be a type
  // error if the null k did not end the reading of its system first. 4294967297 is 2^32 + 1, so
  // its low 32 bits are 1.
  std::string standard = std::string(R"({
    "_num_images": 2, "_num_coord_systems": 2,
    "image_map": {"0": {"u": "http://h/0.jpg", "d": [10, 20, 30]},
                  "1": {"u": "http://h/1.jpg", "d": [-1, 4294967297]},
                  "2": {"u": "ignored beyond the count", "d": [0, 0]}},
    "x": {"0": {"k": [7, 3], "r": {"0": )") +
                         kCamera0 + R"(, "1": )" + kCamera1 + R"(}},
          "1": {"k": null, "r": {"0": "never looked at"}}}})";
  return R"({"_json_synth": 1.25, "l": {"id": )" + (entry.empty() ? standard : entry) + "}}";
}

// The folder's 0.json read, or a throw with the line a run prints for it.
Collection readStoredJson(const std::string& id) {
  Collection collection(id);
  const CollectionFolder folder(id);
  if (Status read = readCollectionJsonFile(collection, folder); !read.ok())
    throw std::runtime_error(folder.jsonFile() + ": " + refusedStoredFile(read.error()));
  return collection;
}

Collection readJson(const std::string& text, const std::string& id = "id") {
  // The result is ignored, so a test can store one text after another in the same folder.
  makeDirectory(id);
  writeFile(CollectionFolder(id).jsonFile(), text);
  return readStoredJson(id);
}

// What reading the stored text throws, without the hint every such message ends with.
std::string errorOf(const std::string& text, const std::string& id = "id") {
  ScratchFolder scratch;
  const std::string hint = " (delete the file to fetch it again)";
  try {
    readJson(text, id);
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    // The length is tested first because for a message shorter than the hint the unsigned
    // subtraction would wrap round. A message without the hint comes back marked, so that it does
    // not equal the expected one.
    if (message.size() < hint.size() ||
        message.compare(message.size() - hint.size(), hint.size(), hint) != 0)
      return message + " [without the hint]";
    return message.substr(0, message.size() - hint.size());
  }
  return "accepted";
}

// Why the text would not be stored as the collection JSON of `id`, "" when it would.
std::string answerProblem(const std::string& text, const std::string& id) {
  Collection collection(id);
  return readCollectionJsonAnswer(collection, text).error();
}

}  // namespace

TEST(JsonReader, ReadsImagesCoordinateSystemsAndCameras) {
  ScratchFolder scratch;
  Collection c = readJson(collectionJson());
  EXPECT_EQ(c.imageSet.headerValue, 1.25);
  ASSERT_EQ(c.imageSet.images.size(), 2u);
  EXPECT_EQ(c.imageSet.images[0].url, "http://h/0.jpg");
  EXPECT_EQ(c.imageSet.images[0].dValues[0], 10);
  EXPECT_EQ(c.imageSet.images[0].dValues[1], 20);
  EXPECT_EQ(c.imageSet.images[1].dValues[0], -1);
  EXPECT_EQ(c.imageSet.images[1].dValues[1], 1);  // low 32 bits
  ASSERT_EQ(c.coordSystems.size(), 2u);
  EXPECT_EQ(c.coordSystems[0].pointFileCount, 3u);
  ASSERT_EQ(c.coordSystems[0].cameras.size(), 2u);
  const CameraInfo& camera = c.coordSystems[0].cameras[0];
  EXPECT_EQ(camera.imageIndex, 4);
  EXPECT_EQ(camera.position, Ogre::Vector3(1.5f, -2.0f, 3.0f));
  EXPECT_EQ(camera.orientation, Ogre::Quaternion::IDENTITY);  // zero vector part gives w = 1
  EXPECT_EQ(camera.jValue7, 7.5f);
  EXPECT_EQ(camera.jValue8, 8.5f);
  EXPECT_EQ(camera.fValues[0], 0.25f);
  EXPECT_EQ(camera.fValues[1], 1.0f);
  // This w comes out of a square root and a narrowing to float, hence the tolerance; the values
  // compared exactly above are ones a float holds without rounding.
  EXPECT_FLOAT_EQ(c.coordSystems[0].cameras[1].orientation.w, 0.8f);
  EXPECT_EQ(c.coordSystems[1].pointFileCount, 0u);
  EXPECT_TRUE(c.coordSystems[1].cameras.empty());
  // The reader takes just the number of point files and leaves the clouds themselves unfilled.
  EXPECT_TRUE(c.coordSystems[0].pointClouds.empty());
}

// x = y = 1 makes w the square root of 1 - 1 - 1 = -1. The camera is still accepted, so code that
// uses an orientation has to reckon with a w that is not a number.
TEST(JsonReader, OrientationBeyondUnitLengthIsNotANumberWithoutError) {
  ScratchFolder scratch;
  Collection c = readJson(collectionJson(R"({"_num_images": 0, "_num_coord_systems": 1,
      "image_map": {}, "x": {"0": {"k": [0, 1], "r": {"0": {"j": [0, 0, 0, 0, 1, 1, 0, 0, 0],
      "f": [0, 0]}}}}})"));
  EXPECT_TRUE(std::isnan(c.coordSystems[0].cameras[0].orientation.w));
}

// The two entries differ in their image count, 1 or 0, which tells which one was read. An entry
// named "other" is not taken as a fallback, and ID does not match id, since names compare with
// case. headerValue lies outside the entries and is the same whichever is picked.
TEST(JsonReader, PicksTheEntryOfTheIdentifierElseTheEmptyName) {
  const std::string other = R"({"_num_images": 0, "_num_coord_systems": 0, "image_map": {}})";
  const std::string one = R"({"_num_images": 1, "_num_coord_systems": 0,
      "image_map": {"0": {"u": "U", "d": [0, 0]}}})";
  struct Case {
    std::string l, id;
    std::size_t images;
  } cases[] = {
      {R"({"id": )" + one + R"(, "other": )" + other + "}", "id", 1},
      {R"({"other": )" + one + R"(, "": )" + other + "}", "id", 0},
      {R"({"": )" + one + "}", "anything", 1},
      {R"({"ID": )" + other + R"(, "": )" + one + "}", "id", 1},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    Collection collection = readJson(R"({"_json_synth": 2, "l": )" + c.l + "}", c.id);
    EXPECT_EQ(collection.imageSet.images.size(), c.images) << c.l;
    EXPECT_EQ(collection.imageSet.headerValue, 2.0);
  }
}

TEST(JsonReader, WrongTypesAndMissingMembersGiveTheTypeMessageWithThePlace) {
  struct Case {
    // The numbers in the messages are value types: the cases show 0 for an object, 1 array, 2
    // string, 4 integer, 5 real and 6 null, which a missing member also reads as. An integer
    // passes where a real is wanted, as in _json_synth, but 5.0 does not pass as an image index.
    // Cameras are looked up by running number up to the member count, so with members 0, 1 and 3
    // the missing one is 2.
    std::string text, message;
  } cases[] = {
      {"", "id/0.json: value type is 6 not 0"},
      {"[]", "id/0.json: value type is 1 not 0"},
      {R"({"l": {}})", "id/0.json: _json_synth: value type is 6 not 5"},
      {R"({"_json_synth": 1, "l": {"x": {}}})", "id/0.json: l/: value type is 6 not 0"},
      // A null under the identifier is the entry: no fallback to "".
      {R"({"_json_synth": 1, "l": {"id": null, "": {"_num_images": 0, "_num_coord_systems": 0,
          "image_map": {}}}})",
       "id/0.json: l/id: value type is 6 not 0"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 1}}})",
       "id/0.json: l/id/_num_coord_systems: value type is 6 not 4"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 0, "_num_coord_systems": 0}}})",
       "id/0.json: l/id/image_map: value type is 6 not 0"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 2, "_num_coord_systems": 0,
          "image_map": {"0": {"u": "U", "d": [0, 0]}}}}})",
       "id/0.json: l/id/image_map/1: value type is 6 not 0"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 1, "_num_coord_systems": 0,
          "image_map": {"0": {"u": 5, "d": [0, 0]}}}}})",
       "id/0.json: l/id/image_map/0/u: value type is 4 not 2"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 0, "_num_coord_systems": 1,
          "image_map": {}, "x": {"0": {"k": 3}}}}})",
       "id/0.json: l/id/x/0/k: value type is 4 not 1"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 0, "_num_coord_systems": 1,
          "image_map": {}, "x": {"0": {"k": [0, 1],
          "r": {"0": {"j": [5.0, 0, 0, 0, 0, 0, 0, 0, 0], "f": [0, 0]}}}}}}})",
       "id/0.json: l/id/x/0/r/0/j/0: value type is 5 not 4"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 0, "_num_coord_systems": 1,
          "image_map": {}, "x": {"0": {"k": [0, 3], "r": {"0": )" +
           std::string(kCamera1) + R"(, "1": )" + kCamera1 + R"(, "3": )" + kCamera1 + "}}}}}}",
       "id/0.json: l/id/x/0/r/2: value type is 6 not 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(JsonReader, ShortArraysAndOutOfRangeCountsAreRefusedWithTheirPlace) {
  // Puts one coordinate system into an otherwise empty collection, so that the fault lies in
  // `body`.
  auto system = [](const std::string& body) {
    return R"({"_json_synth": 1, "l": {"id": {"_num_images": 0, "_num_coord_systems": 1,
        "image_map": {}, "x": {"0": )" +
           body + "}}}}";
  };
  // Elements count from 0: a j of three numbers has 0 to 2, so 3 is the first one missed. 1000001
  // is one past the bound, and 4294967296 is 2^32, which would turn into an acceptable 0 if it
  // were cut to 32 bits before the range check.
  struct Case {
    std::string text, message;
  } cases[] = {
      {system(R"({"k": [1]})"),
       "id/0.json: l/id/x/0/k: array has 1 elements, element 1 is required"},
      {system(R"({"k": [0, 1], "r": {"0": {"j": [1, 2, 3], "f": [0, 0]}}})"),
       "id/0.json: l/id/x/0/r/0/j: array has 3 elements, element 3 is required"},
      {system(R"({"k": [0, -1]})"),
       "id/0.json: l/id/x/0/k/1: point-cloud file count -1 of coordinate system 0 is out of range "
       "(0 to 1000000)"},
      {system(R"({"k": [0, 1000001]})"),
       "id/0.json: l/id/x/0/k/1: point-cloud file count 1000001 of coordinate system 0 is out of "
       "range (0 to 1000000)"},
      {system(R"({"k": [0, 30000000]})"),
       "id/0.json: l/id/x/0/k/1: point-cloud file count 30000000 of coordinate system 0 is out of "
       "range (0 to 1000000)"},
      {system(R"({"k": [0, 4294967296]})"),
       "id/0.json: l/id/x/0/k/1: point-cloud file count 4294967296 of coordinate system 0 is out "
       "of range (0 to 1000000)"},
      {R"({"_json_synth": 1, "l": {"id": {"_num_images": 1, "_num_coord_systems": 0,
          "image_map": {"0": {"u": "U", "d": [0]}}}}})",
       "id/0.json: l/id/image_map/0/d: array has 1 elements, element 1 is required"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(JsonReader, SyntaxErrorNamesTheFileAndPosition) {
  // The fault is the closing brace that stands where the value of "id" should be; 14 characters
  // come before it on the second line, hence column 15.
  std::string message = errorOf("{\"_json_synth\": 1,\n  \"l\": {\"id\": }\n}");
  // rfind from position 0 tests for a prefix, which keeps the parser's own wording after the
  // position out of the comparison.
  EXPECT_EQ(message.rfind("id/0.json: not valid JSON at line 2, column 15", 0), 0u) << message;
  EXPECT_EQ(
      errorOf("{\"_json_synth\": 1,").rfind("id/0.json: not valid JSON at line 2, column 1", 0),
      0u);
}

TEST(JsonReader, TheFirstCompleteValueIsReadWhateverFollowsAndWhateverItsStringsHold) {
  ScratchFolder scratch;
  // A cache's comment after the closing brace, and an image name in Latin-1.
  std::string latin1 = collectionJson();
  // A lone 0xE9 byte is not valid UTF-8. The first 0.jpg in the text belongs to the URL of image
  // 0, so that is the one changed.
  latin1.replace(latin1.find("0.jpg"), 5, "caf\xe9.jpg");
  for (const std::string& text :
       {collectionJson() + "\n<!-- cached 2026-12-01 -->\n", collectionJson() + "{}", latin1}) {
    Collection c = readJson(text);
    EXPECT_EQ(c.imageSet.images.size(), 2u);
    EXPECT_EQ(c.coordSystems.size(), 2u);
  }
  EXPECT_EQ(readJson(latin1).imageSet.images[0].url, "http://h/caf\xe9.jpg");
  // What an answer must pass before it is stored: the same walk, without the file's name, into
  // the collection the run goes on with.
  EXPECT_EQ(answerProblem(collectionJson() + " trailing", "id"), "");
  // A blank answer is refused before parsing, while a blank stored file reads as null and fails on
  // its type.
  EXPECT_EQ(answerProblem(" \n", "id"), "no JSON value");
  EXPECT_EQ(answerProblem("<html>", "id").rfind("not valid JSON at line 1, column 1", 0), 0u);
  EXPECT_EQ(answerProblem(collectionJson(), "other"), "l/: value type is 6 not 0");
  // The answer fills the model as the stored file does; a refused one leaves it as it was.
  Collection fromAnswer("id");
  ASSERT_TRUE(readCollectionJsonAnswer(fromAnswer, collectionJson()).ok());
  const Collection fromFile = readJson(collectionJson());
  ASSERT_EQ(fromAnswer.imageSet.images.size(), fromFile.imageSet.images.size());
  EXPECT_EQ(fromAnswer.imageSet.images[1].url, fromFile.imageSet.images[1].url);
  ASSERT_EQ(fromAnswer.coordSystems.size(), fromFile.coordSystems.size());
  EXPECT_EQ(fromAnswer.coordSystems[0].pointFileCount, fromFile.coordSystems[0].pointFileCount);
  EXPECT_EQ(fromAnswer.coordSystems[0].cameras.size(), fromFile.coordSystems[0].cameras.size());
  Collection refused("id");
  // The answer is walked into a separate Collection, whose parts are moved into the caller's only
  // on success.
  EXPECT_FALSE(readCollectionJsonAnswer(refused, collectionJson(R"({"_num_images": 1})")).ok());
  EXPECT_TRUE(refused.imageSet.images.empty());
}

TEST(JsonReader, CountsUpToTheBoundAreTaken) {
  ScratchFolder scratch;
  Collection c = readJson(collectionJson(R"({"_num_images": 0, "_num_coord_systems": 1,
      "image_map": {}, "x": {"0": {"k": [0, 1000000], "r": {}}}})"));
  EXPECT_EQ(c.coordSystems[0].pointFileCount, 1000000u);
  // The bound covers the sum over the systems: 400000 + 0 + 600000 is exactly 1000000 and still
  // passes.
  c = readJson(collectionJson(R"({"_num_images": 0, "_num_coord_systems": 3, "image_map": {},
      "x": {"0": {"k": [0, 400000], "r": {}}, "1": {"k": [0, 0], "r": {}},
            "2": {"k": [0, 600000], "r": {}}}})"));
  EXPECT_EQ(c.coordSystems[2].pointFileCount, 600000u);
}

TEST(JsonReader, ATinyTextClaimingAHugeCollectionIsRefusedBeforeAnyListIsMade) {
  std::string systems;
  // A count of 1000000 is within the bound by itself. System 0 uses the bound up, so system 1
  // brings the sum to 2000000 and the reading stops there, before the other 18.
  for (int cs = 0; cs < 20; ++cs)
    systems += (cs ? ", \"" : "\"") + std::to_string(cs) + R"(": {"k": [0, 1000000], "r": {}})";
  // The 9-byte prefix and 8192 letters make 8201 bytes, 9 over the 8 KiB limit.
  const std::string longUrl = "http://h/" + std::string(8 * 1024, 'a');
  // 2000000000 still fits a signed 32-bit integer, so the bound on the count refuses it and not
  // the integer conversion.
  struct Case {
    std::string entry, message;
  } cases[] = {
      {R"({"_num_images": 0, "_num_coord_systems": 20, "image_map": {}, "x": {)" + systems + "}}",
       "id/0.json: l/id/x/1/k/1: coordinate systems 0 to 1 name 2000000 point-cloud files, more "
       "than 1000000 in all"},
      {R"({"_num_images": 1000001, "_num_coord_systems": 0, "image_map": {}})",
       "id/0.json: l/id/_num_images: 1000001 images, more than 1000000"},
      {R"({"_num_images": 0, "_num_coord_systems": 2000000000, "image_map": {}})",
       "id/0.json: l/id/_num_coord_systems: 2000000000 coordinate systems, more than 1000000"},
      {R"({"_num_images": 1, "_num_coord_systems": 0, "image_map": {"0": {"u": ")" + longUrl +
           R"(", "d": [0, 0]}}})",
       "id/0.json: l/id/image_map/0/u: an image URL of 8201 bytes, longer than 8 KiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(collectionJson(c.entry)), c.message);
}

TEST(JsonReader, NotARegularFileIsRefusedWithoutOpeningIt) {
  ScratchFolder scratch;
  makeDirectory("id");
  // No writer opens this FIFO, so opening it for reading would normally block; the kind has to be
  // checked first.
  ASSERT_EQ(mkfifo("id/0.json", 0644), 0);
  try {
    readStoredJson("id");
    FAIL() << "accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "id/0.json: not a regular file (delete the file to fetch it again)");
  }
}

TEST(JsonReader, LastLineWithoutLineEndAndCarriageReturnsReadTheSame) {
  ScratchFolder scratch;
  std::string text = collectionJson();
  std::string crlf;
  // A carriage return between JSON tokens is white space to the parser, so both texts fill the
  // same collection.
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(readJson(text).imageSet.images.size(), 2u);
  EXPECT_EQ(readJson(crlf).imageSet.images.size(), 2u);
  std::string read;
  FolderFile json("id", "0.json"), missing("id", "missing");
  ASSERT_TRUE(readJsonFileText(json, read).ok());
  // The carriage returns come back untouched; just the missing last line feed is added.
  EXPECT_EQ(read, crlf + "\n");
  // `read` still holds the text of the first file, so this also shows that an absent file clears
  // it.
  ASSERT_TRUE(readJsonFileText(missing, read).ok());
  EXPECT_EQ(read, "");
}

TEST(JsonReader, NegativeCountsReadNothingButImageMapIsStillRequired) {
  ScratchFolder scratch;
  // Counts are refused only above their bound, so -3 and -1 pass and neither loop runs. The entry
  // has no x, which is not looked up when the system count is zero or less.
  Collection c =
      readJson(collectionJson(R"({"_num_images": -3, "_num_coord_systems": -1, "image_map": {}})"));
  EXPECT_TRUE(c.imageSet.images.empty());
  EXPECT_TRUE(c.coordSystems.empty());
}
