#include "manifest/collection_manifest.h"

#include <algorithm>
#include <unordered_map>

#include "base/atomic_file.h"
#include "base/folder.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

std::vector<SystemCounts> systemCounts(const Collection& collection) {
  std::vector<SystemCounts> systems;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    const CoordSystem& system = collection.coordSystems[cs];
    systems.push_back({system.cameras.size(), system.pointFileCount, countPoints(system)});
  }
  return systems;
}

// The reasons of the files a fetch left missing, met in the order of the files wanted, as each
// list holds them: a million of them are never copied into a table of paths.
class UnfetchedReasons {
 public:
  explicit UnfetchedReasons(const std::vector<const MissingFiles*>& lists) {
    for (const MissingFiles* files : lists)
      if (files && !files->empty()) cursors_.push_back({files, 0, (*files)[0]});
  }

  // Takes the reason `path` is missing when it is the next file of a list.
  bool take(const std::string& path, std::string& reason) {
    for (Cursor& cursor : cursors_) {
      if (cursor.next == cursor.files->size() || cursor.file.path != path) continue;
      reason = std::move(cursor.file.reason);
      if (++cursor.next < cursor.files->size()) cursor.file = (*cursor.files)[cursor.next];
      return true;
    }
    return false;
  }

 private:
  struct Cursor {
    const MissingFiles* files;
    std::size_t next;  // the index of `file` in it
    FileError file;
  };
  std::vector<Cursor> cursors_;
};

}  // namespace

Manifest collectionManifest(const Manifest& header, const Collection& collection,
                            const CollectionFolder& folder, const ManifestSources& sources,
                            std::size_t* filesRead) {
  Manifest manifest = header;
  manifest.identifier = collection.identifier;
  manifest.jsonUrl = collection.info.jsonUrl;
  manifest.collectionRoot = collection.info.collectionRoot;
  manifest.ended = utcNowText();
  manifest.images = collection.imageSet.images.size();
  manifest.systems = systemCounts(collection);

  // Thousands of paths that share their first characters: hashed, not compared.
  std::unordered_map<std::string, const FileDigest*> digests;
  std::unordered_map<std::string, const std::string*> unusable;
  for (const FileDigest& digest : sources.stored) digests[digest.path] = &digest;
  for (const FileError& error : sources.missing) unusable[error.path] = &error.reason;
  FolderRecord read;
  const FolderRecord* record = sources.record;
  if (!record) read = readFolderRecord(folder, collection.identifier);
  if (!record) record = &read;
  // Files held against the record as the run began stand as they were found; the others (those
  // that came since, by the service calls) are held against it now.
  static const VerifiedFiles kNone;
  const VerifiedFiles& began = sources.verified ? *sources.verified : kNone;
  VerifiedFiles now;
  {
    // Gone before the files are listed: a million paths are not held twice over.
    std::vector<std::string> paths;
    paths.reserve(sources.required.size() + sources.optional.size());
    for (const auto* list : {&sources.required, &sources.optional})
      for (const std::string& path : *list)
        if (!digests.count(path) && !began.files.count(path)) paths.push_back(path);
    verifyStoredFiles(folder, *record, paths, now);
  }
  if (filesRead) *filesRead = now.read;
  auto verified = [&](const std::string& path) -> const VerifiedFile* {
    for (const VerifiedFiles* files : {&began, static_cast<const VerifiedFiles*>(&now)})
      if (const auto found = files->files.find(path); found != files->files.end())
        return &found->second;
    return nullptr;
  };

  manifest.files.reserve(sources.required.size() + sources.optional.size());
  UnfetchedReasons unfetched(sources.unfetched);
  auto list = [&](const std::string& path, bool required) {
    ManifestFile file;
    // Looked at first: each of its files is met once, in order, whatever else lists it.
    const bool notFetched = required && unfetched.take(path, file.missing);
    file.path = folder.relativePath(path);
    // A file the run stored has not changed since: no other run writes into the folder.
    if (const auto digest = digests.find(path); digest != digests.end()) {
      file.present = true;
      file.size = digest->second->stamp.size;
      file.modified = digest->second->stamp.modified;
      file.sha256 = digest->second->sha256;
      return manifest.files.push_back(std::move(file));
    }
    // What the service sent stays recorded while the file on disk is not that.
    const ManifestFile* recorded = record->find(file.path);
    const auto refused = unusable.find(path);
    const bool unusableHere = notFetched || refused != unusable.end();
    const VerifiedFile* found = verified(path);
    const bool stands =
        found && (found->state == StoredState::intact || found->state == StoredState::changed);
    if (!unusableHere && stands) return manifest.files.push_back(found->entry);
    if (recorded && found) return manifest.files.push_back(*recorded);
    if (!required) return;
    if (!notFetched) file.missing = refused != unusable.end() ? *refused->second : "not stored";
    manifest.files.push_back(std::move(file));
  };
  for (const std::string& path : sources.required) list(path, true);
  for (const std::string& path : sources.optional) list(path, false);
  std::sort(manifest.files.begin(), manifest.files.end(),
            [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
  return manifest;
}

void writeManifest(const CollectionFolder& folder, const Manifest& manifest) {
  for (const auto& [name, text] : {std::pair{kSumsFileName, &writeSumsText},
                                   std::pair{kManifestFileName, &writeManifestText}}) {
    AtomicFile file(folder.rootFolder(), name);
    text(manifest, [&file](const std::string& piece) { file.append(piece.data(), piece.size()); });
    file.commit();
  }
}
