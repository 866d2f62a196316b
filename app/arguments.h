// The command line: the viewer URL and the optional words.
#pragma once

#include <string>

struct Arguments {
  bool help = false;     // some argument is "--help" or "-h"
  bool version = false;  // some argument is "--version"
  bool hasUrl = false;
  std::string url;              // the first argument, unchanged
  bool withThumbnails = false;  // some argument, the first included, is exactly "thumb"
  bool withPly = false;         // some argument is exactly "ply"
};

Arguments parseArguments(int argc, const char* const* argv);

// The seven lines shown when the URL is missing; `program` is argument 0.
std::string usageText(const std::string& program, const std::string& serviceHostName);
