// What a run shows and writes beside the files it stores. The lone collection named without
// options prints and writes exactly what it always has; a list, several collections or any option
// bring the rest. main chooses.
#pragma once

struct Presentation {
  // Each collection's lines held and printed together once it ends, so that collections fetched
  // at once never interleave; else written as they come, and the collections go one at a time.
  bool blocks = true;
  // The tally at the end, and on SIGINT, SIGTERM or SIGHUP the line that says what the run had
  // come to (without it those signals end the process as they would any other).
  bool tally = true;
  // Each collection ends with its manifest (manifest.json, SHA256SUMS; the digests taken as the
  // files are stored): the record a later run holds the files against.
  bool manifest = true;
  // At most ten files still missing for one cause on one origin are named, the rest counted in
  // one line.
  bool foldFailures = true;
  // Each collection ends with where it wrote ("<id>: 334 files in /archive/<id> (14.2 MB), 2
  // missing").
  bool whereWritten = true;
  // A failure line begins with the collection's identifier, so that it says whose it is.
  bool namedLines = true;
  // The progress line: of each batch's files ("points 120/2000  thumbs 40/300 ..."), or of the
  // whole run ("collections 3/50  files 210 ...").
  enum class Progress { files, collections };
  Progress progress = Progress::collections;
};
