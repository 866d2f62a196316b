// The service's texts for a sample collection: the descriptor answer and the collection JSON.
#pragma once

#include <string>
#include <vector>

#include "tools/make_sample/scene.h"

struct SampleSystem {
  std::size_t fileCount = 0;
  std::size_t pointCount = 0;  // over all its files
  std::vector<SampleCamera> cameras;
};

struct SampleCollection {
  std::string id;
  std::string base;  // "http://host:port", without the final "/"
  std::size_t imageCount = 0;
  std::vector<SampleSystem> systems;
};

// Where the collection's files lie under the base URL (and under the served tree).
std::string collectionPath(const SampleCollection& sample);  // "data/<id>"

std::string descriptorAnswer(const SampleCollection& sample);
std::string collectionJson(const SampleCollection& sample);
// The lines the downloader prints for the collection after "Downloading Vantora <id>".
std::string expectedSummary(const SampleCollection& sample);
