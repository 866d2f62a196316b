#include "warc/warc_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "base/base64.h"
#include "testing/test_support.h"

namespace {

// What warc_check.js expects of one record; "" leaves a field unchecked, "null" expects none.
struct Expected {
  std::string type;
  std::string block, payload, decoded;  // bytes
  bool payloadNull = false;
  std::string uri, ip, truncated;
};

std::string jsonField(const std::string& name, const std::string& value, bool bytes) {
  if (value.empty()) return "";
  return ",\"" + name + "\":\"" + (bytes ? base64(value) : value) + "\"";
}

// Runs the independent reader over the files; its output, the status in `exitStatus`.
std::string checkWithWarcio(const std::vector<std::string>& files,
                            const std::vector<Expected>* records, int& exitStatus) {
  std::string json = "{\"files\":[";
  for (std::size_t i = 0; i < files.size(); ++i) json += (i ? ",\"" : "\"") + files[i] + "\"";
  json += "],\"records\":";
  if (!records) json += "null";
  for (std::size_t i = 0; records && i < records->size(); ++i) {
    const Expected& e = (*records)[i];
    json += (i ? ",{" : "[{") + std::string("\"type\":\"") + e.type + "\"" +
            jsonField("block", e.block, true) + jsonField("decoded", e.decoded, true) +
            jsonField("uri", e.uri, false) + jsonField("ip", e.ip, false) +
            jsonField("truncated", e.truncated, false);
    if (e.payloadNull) json += ",\"payload\":null";
    if (!e.payloadNull && (e.type == "request" || e.type == "response"))
      json += ",\"payload\":\"" + base64(e.payload) + "\"";
    if (e.type == "request" || e.type == "response")
      json += e.truncated.empty() ? ",\"truncated\":null" : "";
    json += "}";
  }
  if (records) json += records->empty() ? "[]" : "]";
  writeFile("expected.json", json + "}");
  const std::string command =
      std::string("node ") + VANTORA_WARC_CHECK + " expected.json > check.out 2>&1";
  exitStatus = std::system(command.c_str());
  return readFile("check.out");
}

// The members of a gzip file inflated one by one, each its own stream; false when the file is not
// whole members to its end.
bool inflateMembers(const std::string& file, std::vector<std::string>& members) {
  z_stream z{};
  if (inflateInit2(&z, 16 + 15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
  z.avail_in = static_cast<uInt>(file.size());
  std::string member;
  char buffer[65536];
  bool whole = true;
  while (z.avail_in > 0) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int result = inflate(&z, Z_NO_FLUSH);
    member.append(buffer, sizeof buffer - z.avail_out);
    if (result == Z_STREAM_END) {
      members.push_back(std::move(member));
      member.clear();
      inflateReset(&z);
    } else if (result != Z_OK) {
      whole = false;
      break;
    }
  }
  inflateEnd(&z);
  return whole && member.empty() && !members.empty();
}

// Bytes that do not compress, so that sizes in the file can be reckoned.
std::string noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 23);
  }
  return bytes;
}

Exchange exchangeOf(const std::string& path, const std::string& body) {
  Exchange exchange;
  exchange.request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  exchange.response = okAnswer(body);
  exchange.targetUri = "http://127.0.0.1" + path;
  exchange.ipAddress = "127.0.0.1";
  exchange.time = std::chrono::system_clock::now();
  return exchange;
}

WarcSettings settingsFor(const std::string& base, std::uint64_t maxSize = 0) {
  WarcSettings settings;
  settings.folder = openFolder(".");
  settings.base = base;
  settings.maxSize = maxSize;
  settings.software = "vantora-download/1.3.0";
  settings.commandLine =
      commandLineWithoutSecrets({"vantora-download", "--warc", base, "http://u:pw@proxy/"});
  return settings;
}

}  // namespace

TEST(WarcFileName, AddsTheSuffixAndTheNumberOnce) {
  const struct {
    std::string base;
    int number;
    std::string name;
  } cases[] = {
      {"run", -1, "run.warc.gz"},
      {"run", 0, "run-00000.warc.gz"},
      {"run", 12, "run-00012.warc.gz"},
      {"run.warc.gz", -1, "run.warc.gz"},
      {"run.warc.gz", 3, "run-00003.warc.gz"},
      {"run.warc", -1, "run.warc.warc.gz"},
  };
  for (const auto& c : cases) EXPECT_EQ(warcFileName(c.base, c.number), c.name) << c.base;
}

TEST(ReadWarcMaxSize, TakesBytesAndPowersOf1024) {
  const struct {
    std::string text;
    bool ok;
    std::uint64_t bytes;
  } cases[] = {
      {"1000", true, 1000},
      {"1k", true, 1024},
      {"1.5K", true, 1536},
      {"2m", true, 2097152},
      {"1G", true, 1073741824},
      {"1t", true, 1099511627776},
      {"inf", true, 0},
      {"0", true, 0},
      {"", false, 0},
      {"k", false, 0},
      {"1x", false, 0},
      {"1kb", false, 0},
      {"-1", false, 0},
      {"1.2.3", false, 0},
      {".5k", false, 0},
      {"0.1", false, 0},
      {"99999999999t", false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t bytes = 0;
    EXPECT_EQ(readWarcMaxSize(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

// A warcinfo record, two captures (one gzip-coded, one cut short in its chunked body after a
// POST) and a manifest, read back by warcio: types, exact blocks, every digest; each record its
// own gzip member, which together are what zcat reads.
TEST(WarcWriter, ArchiveReadsBackInAnIndependentReader) {
  ScratchFolder scratch;
  const std::string page = "<html>" + std::string(2000, 'a') + "</html>";
  Exchange coded = exchangeOf("/view/?id=1", "");
  coded.response = okAnswer(compressed(page), "Content-Encoding: gzip\r\n");
  Exchange cut;
  cut.request = "POST /soap HTTP/1.1\r\nHost: [::1]:8080\r\nContent-Length: 4\r\n\r\nbody";
  cut.response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n8\r\n chun";
  cut.targetUri = "http://[::1]:8080/soap";
  cut.ipAddress = "::1";
  cut.time = std::chrono::system_clock::now();
  cut.truncated = Truncation::disconnect;
  const std::string manifest = "{\"files\":[{\"path\":\"0.json\"}]}\n";
  {
    WarcWriter writer(settingsFor("run"));
    EXPECT_TRUE(writer.write(coded));
    EXPECT_TRUE(writer.write(cut));
    EXPECT_TRUE(writer.write("http://127.0.0.1/view/?id=1", manifest));
    const Status status = writer.finish();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(writer.files(), std::vector<std::string>{"run.warc.gz"});
    EXPECT_FALSE(writer.write(coded));
  }
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"run.warc.gz"});

  const std::vector<Expected> records = {
      {"warcinfo", "", "", "", true, "", "", ""},
      {"request", coded.request, "", "", false, coded.targetUri, "127.0.0.1", ""},
      {"response", coded.response, compressed(page), page, false, coded.targetUri, "127.0.0.1", ""},
      {"request", cut.request, "body", "", false, cut.targetUri, "::1", ""},
      {"response", cut.response, "hello chun", "", false, cut.targetUri, "::1", "disconnect"},
      {"metadata", manifest, "", "", true, "http://127.0.0.1/view/?id=1", "", ""},
  };
  int exitStatus = -1;
  const std::string output = checkWithWarcio({"run.warc.gz"}, &records, exitStatus);
  EXPECT_EQ(exitStatus, 0) << output;
  EXPECT_EQ(output, "6 records\n");

  std::vector<std::string> members;
  ASSERT_TRUE(inflateMembers(readFile("run.warc.gz"), members));
  EXPECT_EQ(members.size(), 6u);
  std::string joined;
  for (const std::string& member : members) joined += member;
  ASSERT_EQ(std::system("zcat run.warc.gz > run.warc"), 0);
  EXPECT_EQ(readFile("run.warc"), joined);
  EXPECT_NE(joined.find("command-line: vantora-download --warc run 'http://u:****@proxy/'\r\n"),
            std::string::npos);
  EXPECT_EQ(joined.find("pw@"), std::string::npos);
}

// Files of at most the maximum, each whole with its own warcinfo, a capture never split between
// two; a capture larger than the maximum gets a file of its own.
TEST(WarcWriter, RollsOverAtCaptureBoundaries) {
  ScratchFolder scratch;
  constexpr std::uint64_t kMax = 6000;
  std::vector<std::string> bodies;
  std::vector<Exchange> exchanges;
  for (unsigned i = 0; i < 7; ++i) {
    bodies.push_back(noise(i == 4 ? 9000 : 1500, i));
    exchanges.push_back(exchangeOf("/f" + std::to_string(i), bodies.back()));
  }
  WarcWriter writer(settingsFor("run", kMax));
  for (const Exchange& exchange : exchanges) ASSERT_TRUE(writer.write(exchange));
  ASSERT_TRUE(writer.finish().ok());

  const std::vector<std::string>& files = writer.files();
  ASSERT_GE(files.size(), 3u);
  std::vector<Expected> records;
  std::size_t captures = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i], warcFileName("run", static_cast<int>(i)));
    const std::string bytes = readFile(files[i]);
    std::vector<std::string> members;
    ASSERT_TRUE(inflateMembers(bytes, members)) << files[i];
    ASSERT_EQ(members.size() % 2, 1u) << files[i];
    EXPECT_TRUE(bytes.size() <= kMax || members.size() == 3) << files[i] << " " << bytes.size();
    records.push_back({"warcinfo", "", "", "", true, "", "", ""});
    for (std::size_t m = 1; m < members.size(); m += 2, ++captures) {
      ASSERT_LT(captures, exchanges.size());
      const Exchange& e = exchanges[captures];
      records.push_back({"request", e.request, "", "", false, e.targetUri, "", ""});
      records.push_back({"response", e.response, bodies[captures], "", false, e.targetUri, "", ""});
    }
  }
  EXPECT_EQ(captures, exchanges.size());
  int exitStatus = -1;
  const std::string output = checkWithWarcio(files, &records, exitStatus);
  EXPECT_EQ(exitStatus, 0) << output;
}

// Interrupted while a thread still hands captures over: the file keeps its final name and every
// record up to the last, whole; the writer takes nothing more.
TEST(WarcWriter, ClosedAtABoundaryReadsToItsLastRecord) {
  ScratchFolder scratch;
  WarcSettings settings = settingsFor("run");
  settings.queueBytes = 1 << 20;
  WarcWriter writer(settings);
  std::mutex mutex;
  std::condition_variable handedOver;
  int queued = 0;
  std::thread connection([&] {
    for (unsigned i = 0;; ++i) {
      if (!writer.write(exchangeOf("/p" + std::to_string(i), noise(200000, i)))) return;
      std::lock_guard<std::mutex> lock(mutex);
      ++queued;
      handedOver.notify_all();
    }
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(handedOver.wait_for(lock, std::chrono::seconds(60), [&] { return queued >= 12; }));
  }
  const Status status = writer.closeAtBoundary();
  connection.join();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(writer.write(exchangeOf("/late", "x")));
  EXPECT_TRUE(writer.closeAtBoundary().ok());
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"run.warc.gz"});

  std::vector<std::string> members;
  ASSERT_TRUE(inflateMembers(readFile("run.warc.gz"), members));
  EXPECT_EQ(members.size() % 2, 1u);
  EXPECT_LE(members.size(), 1u + 2u * static_cast<unsigned>(queued));
  int exitStatus = -1;
  const std::string output = checkWithWarcio({"run.warc.gz"}, nullptr, exitStatus);
  EXPECT_EQ(exitStatus, 0) << output;
  EXPECT_EQ(output, std::to_string(members.size()) + " records\n");
}

TEST(WarcWriter, AFileThatCannotBeBegunIsToldAtOnce) {
  ScratchFolder scratch;
  ASSERT_EQ(::mkdir("gone", 0755), 0);
  WarcSettings settings = settingsFor("run");
  settings.folder = openFolder("gone");
  ASSERT_EQ(::rmdir("gone"), 0);
  try {
    WarcWriter writer(settings);
    FAIL() << "a writer into a removed folder";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "gone/run.warc.gz: cannot write: No such file or directory");
  }
}

TEST(WarcWriter, AFailureNamesTheFileAndTakesNoMore) {
  ScratchFolder scratch;
  ASSERT_EQ(::mkdir("run.warc.gz", 0755), 0);  // the final name cannot be given
  WarcWriter writer(settingsFor("run"));
  EXPECT_TRUE(writer.write(exchangeOf("/a", "a")));
  const Status status = writer.finish();
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "run.warc.gz: cannot store: Is a directory");
  EXPECT_TRUE(writer.files().empty());
  EXPECT_FALSE(writer.write(exchangeOf("/b", "b")));
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"run.warc.gz"});
}
