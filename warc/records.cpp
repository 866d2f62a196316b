#include "warc/records.h"

#include <cctype>
#include <cstdio>

#include "base/text.h"
#include "warc/digest.h"
#include "warc/http_payload.h"

namespace {

constexpr const char* kMasked = "****";

// The password of every "scheme://user:password@host" in the text.
std::string withoutUrlPasswords(std::string text) {
  for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
    at += 3;
    const std::size_t authorityEnd = std::min(text.find_first_of("/?#", at), text.size());
    const std::size_t atSign = text.rfind('@', authorityEnd);
    if (atSign == std::string::npos || atSign < at) continue;
    const std::size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon > atSign) continue;
    text.replace(colon + 1, atSign - colon - 1, kMasked);
  }
  return text;
}

// The value of an Authorization or Proxy-Authorization header given in the text, up to its line's
// end: a credential in any scheme (Basic, Bearer, …).
std::string withoutAuthorizations(std::string text) {
  const std::string name = "authorization:";
  for (std::size_t at = lowerCase(text).find(name); at != std::string::npos;
       at = lowerCase(text).find(name, at)) {
    at += name.size();
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    text.replace(at, end - at, std::string(" ") + kMasked);
    at += 1 + std::string(kMasked).size();
  }
  return text;
}

std::string quoted(const std::string& argument) {
  const bool plain = !argument.empty() && argument.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789_@%+=:,./-") == std::string::npos;
  if (plain) return argument;
  std::string text = "'";
  for (unsigned char c : argument) {
    if (c == '\'') {
      text += "'\\''";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "'";
}

WarcRecord newRecord(WarcType type, const std::string& date) {
  WarcRecord record;
  record.type = type;
  record.recordId = newRecordId();
  record.date = date;
  return record;
}

WarcRecord httpRecord(WarcType type, const std::string& message, const Exchange& exchange,
                      const std::string& date) {
  WarcRecord record = newRecord(type, date);
  record.targetUri = exchange.targetUri;
  record.ipAddress = exchange.ipAddress;
  record.contentType = type == WarcType::request ? "application/http; msgtype=request"
                                                 : "application/http; msgtype=response";
  record.payloadDigest = httpPayloadDigest(message);
  record.block = message;
  return record;
}

}  // namespace

WarcRecord warcinfoRecord(const std::string& software, const std::string& commandLine,
                          const std::string& filename, std::chrono::system_clock::time_point time) {
  WarcRecord record = newRecord(WarcType::warcinfo, warcDate(time));
  record.filename = filename;
  record.contentType = "application/warc-fields";
  record.block = "software: " + software +
                 "\r\nformat: WARC File Format 1.1\r\n"
                 "conformsTo: http://iipc.github.io/warc-specifications/specifications/"
                 "warc-format/warc-1.1/\r\n"
                 "command-line: " +
                 commandLine + "\r\n";
  return record;
}

std::vector<WarcRecord> exchangeRecords(const Exchange& exchange) {
  const std::string date = warcDate(exchange.time);
  std::vector<WarcRecord> records;
  records.push_back(httpRecord(WarcType::request, exchange.request, exchange, date));
  records.push_back(httpRecord(WarcType::response, exchange.response, exchange, date));
  records[0].concurrentTo = {records[1].recordId};
  records[1].concurrentTo = {records[0].recordId};
  records[1].truncated = exchange.truncated;
  return records;
}

WarcRecord manifestRecord(const std::string& viewerUrl, const std::string& manifest,
                          std::chrono::system_clock::time_point time) {
  WarcRecord record = newRecord(WarcType::metadata, warcDate(time));
  record.targetUri = viewerUrl;
  record.contentType = "application/json";
  record.block = manifest;
  return record;
}

std::string commandLineWithoutSecrets(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += quoted(withoutAuthorizations(withoutUrlPasswords(argument)));
  }
  return line;
}
