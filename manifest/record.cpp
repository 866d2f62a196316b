/*
 * Finds out which record a folder holds and compares files on disk with it. readFolderRecord tries
 * manifest.json, then SHA256SUMS, and indexes the present entries; verifyStoredFiles looks each
 * path up through find() and hashes a file when the recorded size and time do not settle the
 * matter. The comparison reads the record and does not change it.
 */
#include "manifest/record.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_set>

#include "base/folder_file.h"
#include "base/sha256.h"
#include "collection/json_reader.h"

namespace {

// Positions are kept, not pointers, so the table still holds when the record is copied or
// returned. Files listed as missing get no entry, and of two present entries with one path the
// later wins.
void index(FolderRecord& record) {
  for (std::size_t i = 0; i < record.manifest.files.size(); ++i)
    if (record.manifest.files[i].present) record.present[record.manifest.files[i].path] = i;
}

// The text of one of the record's files: ok, "absent", or why it cannot be read.
Status recordText(const CollectionFolder& folder, const std::string& path, std::string& text) {
  FolderFile file = folder.storedFile(path);
  // readFolderRecord compares with this exact word to tell a file that is not there from one that
  // cannot be used; changing it means changing both.
  if (file.kind() == StoredKind::absent) return Status::failure("absent");
  if (file.kind() != StoredKind::regularFile) return Status::failure(file.problem());
  return file.readAll(text, kMaxJsonBytes);
}

}  // namespace

const ManifestFile* FolderRecord::find(const std::string& relative) const {
  const auto at = present.find(relative);
  return at == present.end() ? nullptr : &manifest.files[at->second];
}

FolderRecord readFolderRecord(const CollectionFolder& folder, const std::string& identifier) {
  FolderRecord record;
  std::string text;
  Status read = recordText(folder, folder.manifestFile(), text);
  if (read.ok()) read = readManifest(text, record.manifest);
  if (read.ok() && record.manifest.identifier != identifier)
    read = Status::failure("it is the manifest of " + record.manifest.identifier);
  if (read.ok()) {
    record.source = FolderRecord::Source::manifest;
    index(record);
    return record;
  }
  if (read.error() != "absent") record.problem = {folder.manifestFile(), read.error(), ""};
  // A manifest that failed or is another collection's may have filled some members; they must not
  // mix with what the sums give.
  record.manifest = Manifest{};
  Status sums = recordText(folder, folder.sumsFile(), text);
  if (sums.ok()) sums = readSums(text, record.manifest.files);
  if (sums.ok()) {
    record.source = FolderRecord::Source::sums;
    index(record);
  } else if (sums.error() != "absent" && record.problem.path.empty()) {
    // A problem with manifest.json, noted earlier, is kept over this one.
    record.problem = {folder.sumsFile(), sums.error(), ""};
  }
  return record;
}

void verifyStoredFiles(const CollectionFolder& folder, const FolderRecord& record,
                       const std::vector<std::string>& paths, VerifiedFiles& verified,
                       bool digests) {
  std::string buffer;
  // Thousands of files in a few folders: each folder opened once and listed once, so that no name
  // that is not there is looked up (a fresh folder answers those slowly).
  struct Listed {
    FolderHandle folder;
    std::unordered_set<std::string> names;
  };
  std::unordered_map<std::string, Listed> folders;
  for (const std::string& path : paths) {
    const std::string relative = folder.relativePath(path);
    const std::size_t slash = relative.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
    const auto [in, first] = folders.try_emplace(parent);
    Listed& listed = in->second;
    if (first && (listed.folder = folder.storedFolder(parent)))
      forEachName(*listed.folder, [&listed](const std::string& name) {
        listed.names.insert(name);
        return true;
      });
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so soap.xml is its own name under
    // an empty parent; bin/points_0_0.bin splits into bin and points_0_0.bin.
    const std::string name = relative.substr(slash + 1);
    // A folder that could not be opened has an empty set, so paths in it are passed over here.
    if (!listed.names.count(name)) continue;
    FileStamp stamp;
    const StoredKind kind = lookAt(*listed.folder, name, stamp);
    if (kind == StoredKind::absent) continue;
    VerifiedFile& result = verified.files[path];
    if (kind == StoredKind::link || kind == StoredKind::other) {
      result.state = kind == StoredKind::link ? StoredState::link : StoredState::other;
      continue;
    }
    const ManifestFile* recorded = record.find(relative);
    result.entry.path = relative;
    result.entry.present = true;
    result.entry.size = stamp.size;
    result.entry.modified = stamp.modified;
    if (!digests) continue;
    // Entries from SHA256SUMS have no time, so they fail this test and their files are read.
    if (recorded && !recorded->modified.empty() && recorded->size == stamp.size &&
        recorded->modified == stamp.modified) {
      result.entry.sha256 = recorded->sha256;
      continue;
    }
    const FolderFile file(*listed.folder, name);
    if (file.kind() != StoredKind::regularFile)
      throw std::runtime_error(path + ": " + file.problem());
    result.entry.sha256 = sha256OfDescriptor(file.descriptor(), buffer);
    if (result.entry.sha256.empty())
      throw std::runtime_error(path + ": cannot read: " + std::strerror(errno));
    ++verified.read;
    if (!recorded) {
      ++verified.fromDisk;
    } else if (recorded->sha256 != result.entry.sha256) {
      // The recorded entry replaces the new digest, so a record made from this result does not
      // take over the changed bytes.
      result.state = StoredState::changed;
      result.entry = *recorded;
    }
  }
}
