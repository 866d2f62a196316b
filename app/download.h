// One collection download from a viewer URL, in its fixed order of steps, and the only place
// (with main) that speaks to the user: every library reports, this prints.
#pragma once

#include <string>

#include "http/client.h"
#include "service/service_settings.h"

// The text after the one "=" run of the URL (cut at a "#"), when there is exactly one and it
// stands between two non-empty pieces; otherwise, or when the text could not serve as a folder
// name in the current directory (".", "..", a "/", "\\" or a control character), "".
std::string collectionIdFromUrl(const std::string& url);

struct DownloadOptions {
  bool withThumbnails = false;
  bool withPly = false;  // write the point clouds and cameras as PLY after the summary
};

// Derives the identifier, makes the collection folder, fetches what is missing (descriptor,
// collection JSON, point clouds, and with withThumbnails the thumbnails), reads it back and
// prints the summary. True only when every step ran and every file is on disk and readable.
// Failures of the two service requests and of the URL are reported here; other failures leave
// as exceptions.
bool runDownload(HttpClient& client, const ServiceSettings& settings, const std::string& url,
                 const DownloadOptions& options);
