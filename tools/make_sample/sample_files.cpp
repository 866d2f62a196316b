/*
 * Turns a filled-in SampleCollection into the texts a client would fetch, plus the summary it
 * should print, without touching the disk. The descriptor answer leads to the JSON, whose
 * thumbnail addresses start from the same root, built from the base URL and collectionPath. The
 * systems must be complete before the JSON and the summary are made, since both take their counts
 * from them. Nothing is escaped, so id and base must hold no quotes or markup characters.
 */
#include "tools/make_sample/sample_files.h"

#include <cstdio>
#include <sstream>

namespace {

// Nine significant digits are enough to read a float back exactly; a double such as the focal
// length is rounded to them.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The quaternion's w is left out: the camera keeps it unit with w >= 0, so it follows as the
// positive root of 1 - x*x - y*y - z*z. The 4000 is the image width that collectionJson declares
// in "d": a focal of 1.1 widths becomes 4400.
std::string cameraJson(const SampleCamera& c) {
  return "{\"j\": [" + std::to_string(c.imageIndex) + ", " + number(c.position.x) + ", " +
         number(c.position.y) + ", " + number(c.position.z) + ", " + number(c.orientation.x) +
         ", " + number(c.orientation.y) + ", " + number(c.orientation.z) + ", " + number(c.focal) +
         ", 0.0], \"f\": [" + number(c.focal * 4000) + ", 0.0]}";
}

}  // namespace

std::string collectionPath(const SampleCollection& sample) { return "data/" + sample.id; }

std::string descriptorAnswer(const SampleCollection& sample) {
  const std::string root = sample.base + "/" + collectionPath(sample) + "/";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
         "  <soap:Body>\n"
         "    <GetCollectionDataResponse xmlns=\"http://vantora.net/webservices/\">\n"
         "      <GetCollectionDataResult>\n"
         "        <Result>OK</Result>\n"
         "        <CollectionType>Synth</CollectionType>\n"
         "        <DzcUrl>" +
         root +
         "collection.dzc</DzcUrl>\n"
         "        <JsonUrl>" +
         root +
         "0.json</JsonUrl>\n"
         "        <CollectionRoot>" +
         root +
         "bin/</CollectionRoot>\n"
         "        <PrivacyLevel>Public</PrivacyLevel>\n"
         "      </GetCollectionDataResult>\n"
         "    </GetCollectionDataResponse>\n"
         "  </soap:Body>\n"
         "</soap:Envelope>\n";
}

std::string collectionJson(const SampleCollection& sample) {
  const std::string root = sample.base + "/" + collectionPath(sample) + "/";
  std::ostringstream out;
  out << "{\"_json_synth\": 1.01, \"l\": {\"" << sample.id << "\": {\n"
      << "  \"_num_images\": " << sample.imageCount
      << ", \"_num_coord_systems\": " << sample.systems.size() << ",\n  \"image_map\": {";
  // Each separator is written before its entry, except the first, so a list of none still gives
  // valid JSON.
  for (std::size_t i = 0; i < sample.imageCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08zu", i);
    out << (i ? ",\n" : "\n") << "    \"" << i << "\": {\"u\": \"" << root << "thumbs/" << name
        << ".jpg\", \"d\": [4000, 3000]}";
  }
  out << "},\n  \"x\": {";
  for (std::size_t cs = 0; cs < sample.systems.size(); ++cs) {
    const SampleSystem& system = sample.systems[cs];
    out << (cs ? ",\n" : "\n") << "    \"" << cs << "\": {\"k\": [\"points_" << cs << "\", "
        << system.fileCount << "], \"r\": {";
    // The key is the camera's place within its own system and restarts at 0 in each; the image
    // index is the first number in "j".
    for (std::size_t k = 0; k < system.cameras.size(); ++k)
      out << (k ? ",\n" : "\n") << "      \"" << k << "\": " << cameraJson(system.cameras[k]);
    out << "}}";
  }
  out << "}}}}\n";
  return out.str();
}

std::string expectedSummary(const SampleCollection& sample) {
  std::string summary = "Vantora composed of " + std::to_string(sample.imageCount) +
                        " images and " + std::to_string(sample.systems.size()) + " CoordSystems:\n";
  for (std::size_t cs = 0; cs < sample.systems.size(); ++cs)
    summary += "[" + std::to_string(cs) +
               "]: " + std::to_string(sample.systems[cs].cameras.size()) + " cameras, " +
               std::to_string(sample.systems[cs].pointCount) + " points\n";
  return summary;
}
