// The lines that name files still missing: one a file, or with folding, one for the rest of the
// files that failed alike once ten of them have been named.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"

// Files named one by one for a cause before the rest of them fold into one line.
constexpr std::size_t kLinesPerCause = 10;

// The reason without the file's URL and its origin: what the files of one origin that failed
// alike have in common ("cannot connect: Connection refused", "HTTP 404 Not Found").
std::string causeOf(const FileError& file);

// "<path>: <reason>" for each file; with `fold`, after kLinesPerCause files of one origin and one
// cause the others are left out, and a line at the end says how many ("… and 290 more
// thumbnails from 127.0.0.1:45080: cannot connect: Connection refused"), in the order the causes
// first came. `what` names the files in the plural ("thumbnails").
std::vector<std::string> failureLines(const std::vector<FileError>& files, const std::string& what,
                                      bool fold);
