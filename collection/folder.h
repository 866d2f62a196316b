// The collection folder: names of the files it holds and the path helpers every step uses.
// Paths are plain strings joined with "/", relative to the current directory.
#pragma once

#include <cstdint>
#include <string>

extern const char* const kSoapFileName;  // "soap.xml", the stored collection descriptor
extern const char* const kJsonFileName;  // "0.json", the stored collection JSON

// a + "/" + b, nothing normalised.
std::string joinPath(const std::string& a, const std::string& b);

// True when an entry of any kind exists at the path; a missing parent gives false. Throws
// boost::filesystem::filesystem_error when the status query itself fails.
bool pathExists(const std::string& path);

// Creates one folder (its parent must exist); false when a folder of that name existed.
// Throws boost::filesystem::filesystem_error on any other failure.
bool makeDirectory(const std::string& path);

// "bin/points_<cs>_<n>.bin", relative to the collection folder.
std::string pointCloudFileName(uint32_t cs, uint32_t n);

// "thumbs/<%08d of index>.jpg", relative to the collection folder.
std::string thumbnailFileName(std::size_t index);
