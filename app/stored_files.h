// A collection's stored files held against its folder's record as a run begins: which changed
// since they were stored or are no stored files, what the run says of them, and which a repair
// fetches again in their places.
#pragma once

#include <string>
#include <vector>

#include "app/download.h"
#include "app/report.h"

// Reads the folder's record and holds the descriptor and the JSON against it; with repair, those
// their readers refuse are to be fetched again too.
void holdServiceFiles(CollectionRun& run, const DownloadOptions& options);

// The same for the collection's other files, before they are fetched; PLY files asked for are
// written anew whatever they hold, so they are left out. A run of one collection without options
// keeps no record of its own: it holds the files against one an earlier run left, else only tells
// what stands at the thumbnails' names. With repair, the point-cloud files the reader refuses are
// to be fetched again too.
void holdCollectionFiles(CollectionRun& run, const DownloadOptions& options);

// A file fetched anew stands as stored now.
void noteReplaced(CollectionRun& run, const std::string& path);
// The same for a file a service call stored (soap.xml, 0.json), with the digest the batch took of
// the bytes it stored (null when the run keeps no record): the record then holds what was served
// this time, whatever the last record said of the file.
void noteServiceAnswer(CollectionRun& run, const std::string& path, const StoredDigest* digest);

// Thumbnails and PLY files an earlier run may have stored when this one does not ask for them.
std::vector<std::string> optionalFiles(const CollectionRun& run, const DownloadOptions& options);
// The files a collection's record lists beside its descriptor and JSON: those the run wants,
// then optionalFiles.
std::vector<std::string> recordedFiles(const CollectionRun& run, const DownloadOptions& options);

// The lines for the files that are not what was stored, in the order of recordedFiles: those that
// changed since, and the thumbnails asked for whose names something else holds (a point-cloud
// file's reader names it). True when there are none.
bool reportDamage(const CollectionRun& run, const DownloadOptions& options, Report& report);
