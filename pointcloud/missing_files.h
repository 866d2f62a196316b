// Fetching the files of a collection folder that are not there yet.
#pragma once

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "http/batch.h"

struct WantedFile {
  std::string name;  // relative to the collection folder, e.g. "bin/points_0_3.bin"
  std::string url;
};

struct MissingFile {
  std::string name;
  std::string reason;
};

// Fetches every wanted file whose name does not exist in the folder yet (an existing entry of
// any kind counts as present), in the given order; returns the ones still missing, with why.
// No connection is made when nothing is missing. On a terminal, a progress line named by
// `label` shows how far it got. With `check`, an answer it refuses is not stored.
std::vector<MissingFile> fetchMissingFiles(boost::asio::io_context& io, const FetchOptions& options,
                                           const std::string& folder,
                                           const std::vector<WantedFile>& wanted,
                                           const std::string& label,
                                           const AnswerCheck& check = nullptr);
