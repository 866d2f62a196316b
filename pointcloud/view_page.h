// The viewer page of a collection folder: view/index.html, a page of our own that draws the
// points and cameras on a canvas, and the data it reads as scripts (browsers refuse a page opened
// from file:// the files it would fetch, never the scripts it loads).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/workers.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"

// A coordinate system's points beyond this are thinned evenly, so that the page stays quick.
constexpr std::size_t kMaxViewPoints = 2000000;

// The points the page shows of a system of `total`: every one up to kMaxViewPoints, else
// kMaxViewPoints of them spread evenly (point i of those shown is point i * total / shown).
std::size_t shownPoints(std::size_t total);

// Writes the page and its data from the collection as read from the folder (its point clouds as
// loaded, its images' thumbnails where thumbs/ holds them), replacing an earlier page: each file
// through a temporary name, the page itself last. `problems` are the lines the page shows about
// what could not be read. The view folder must be opened (CollectionFolder::open). Throws
// std::runtime_error naming the file when one cannot be written. The data's format:
// doc/view_data.md.
void writeViewPage(const Collection& collection, const CollectionFolder& folder,
                   const std::vector<FileError>& problems);

// The threads a run writes its viewer pages on, made once for the whole run: each collection's
// page (its points, then its index) goes on `pages`, its coordinate systems on `systems`, their
// chunks on `chunks`. Each level waits only on the level below, never on its own pool.
struct ViewThreads {
  ThreadPool& pages;
  ThreadPool& systems;
  ThreadPool& chunks;
};

// The threads a page's coordinate systems are written on at most, and as many their chunks: half
// the processors, so that a download goes on beside.
std::size_t viewPageThreads();

// The same in two steps, so that the points can be written as soon as they are read: first each
// system's points_<cs>.js (returns how many points each holds), then collection.js and the page.
// The systems and their chunks go on `threads` when given, else on threads of the call's own.
std::vector<std::size_t> writeViewPoints(const Collection& collection,
                                         const CollectionFolder& folder,
                                         const ViewThreads* threads = nullptr);
void writeViewIndex(const Collection& collection, const CollectionFolder& folder,
                    const std::vector<std::size_t>& written,
                    const std::vector<FileError>& problems);

// The page's own text (HTML, CSS and script), the same for every collection.
extern const char* const kViewPageText;
