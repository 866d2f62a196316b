// The command line: the collections (viewer URLs, identifiers, list files), the optional words
// and the options, read the way getopt_long reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "service/service_settings.h"

// Which part of a shared list a machine keeps: shard `index` (1 to count) of `count`.
struct Shard {
  std::uint32_t index = 1;
  std::uint32_t count = 1;
};

struct CommandLine {
  bool help = false;     // -h or --help, wherever it stands
  bool version = false;  // --version
  // Why the command line cannot be run (an unknown word or option, a missing or bad value): the
  // one line to print, ending in "(try --help)"; empty when it can.
  std::string usageError;
  std::vector<std::string> collections;  // the collections named on the line, in order
  std::vector<std::string> lists;        // -i files, in order ("-" for standard input)
  bool withThumbnails = false;           // "thumb", -t or --thumbs
  bool withPly = false;                  // "ply" or --ply
  bool withView = false;                 // "view" or --view
  bool check = false;                    // --check: check the folders, fetch nothing
  bool repair = false;                   // --repair: fetch damaged files again
  bool quiet = false;                    // -q
  std::string directory;                 // -d: where the collection folders go; "" for here
  unsigned jobs = 64;                    // -j: collections whose files are in flight at once
  Shard shard;                           // --shard
  SettingOptions settings;               // --timeout, --retries, --user-agent
  std::chrono::milliseconds wait{0};     // --wait: the pause between collections
  std::uint64_t limitRate = 0;           // --limit-rate: bytes a second at most; 0 for no limit
  std::string failedFile;                // --failed: where the unfinished collections go
  std::string logFile;                   // --log: the run's record for scripts, "-" for stderr
  std::string warcFile;                  // --warc: the WARC file of the run's exchanges, "" none
  std::uint64_t warcMaxSize = 0;         // --warc-max-size: bytes a WARC file grows to; 0 no limit
  bool anyOption = false;                // some option was given
};

constexpr unsigned kMaxJobs = 64;
constexpr std::uint32_t kMaxShards = 4096;

// In a run without options that names at most one collection besides the words "thumb", "ply"
// and "view", the first argument that is not an option is always a collection (and one of those
// words as well, when it is one), every later one a word, a viewer URL (it holds "://") or a bare
// identifier. In any other run each is a word wherever it stands, or a collection (a URL, or
// what gives an identifier); anything else is a usage error suggesting the nearest word.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The seven lines shown when no collection is named; `program` is argument 0.
std::string usageText(const std::string& program, const std::string& serviceHostName);
// The usage of both forms, every option, environment variable and exit status, and examples
// (--help).
std::string helpText(const std::string& program, const std::string& serviceHostName);
