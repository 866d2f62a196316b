// What each fuzz target does with one input; shared by the libFuzzer programs and by the
// regression test that replays the inputs the fuzzers found.
#pragma once

#include <cstddef>
#include <cstdint>

// One or several HTTP answers, fed to the response parser in pieces whose size the first byte
// chooses.
void fuzzResponse(const uint8_t* data, std::size_t size);
// A point-cloud file.
void fuzzPointCloud(const uint8_t* data, std::size_t size);
// A collection JSON text, walked for the collection "id".
void fuzzCollectionJson(const uint8_t* data, std::size_t size);
// A descriptor (soap.xml) text.
void fuzzDescriptor(const uint8_t* data, std::size_t size);
// A manifest.json text: what reads is written back to a text that reads the same.
void fuzzManifest(const uint8_t* data, std::size_t size);
