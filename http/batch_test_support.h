// What the batch's tests share: options, numbered requests and the bodies a test server sends.
#pragma once

#include <string>
#include <vector>

#include "http/batch.h"
#include "testing/test_support.h"

// fetchFiles with a client of its own whose time-out is that many milliseconds, and which retries
// transient failures that many rounds (none unless asked).
inline std::vector<FetchResult> fetchWithin(int milliseconds,
                                            const std::vector<FetchRequest>& requests,
                                            const FetchProgress& progress = nullptr,
                                            int retries = 0) {
  HttpClient client{std::chrono::milliseconds(milliseconds), retries};
  return fetchFiles(client, requests, progress);
}

// Requests for /f0 .. /f<count-1> into files f0 .. f<count-1>.
inline std::vector<FetchRequest> numbered(const ScriptedServer& server, int count) {
  std::vector<FetchRequest> requests;
  for (int i = 0; i < count; ++i)
    requests.push_back({server.url("/f" + std::to_string(i)), "f" + std::to_string(i)});
  return requests;
}

inline std::string bodyFor(const std::string& path) { return "body of " + path; }

// Waits until the client has closed the connection.
inline void waitForClose(boost::asio::ip::tcp::socket& socket) {
  char byte;
  boost::system::error_code error;
  while (!error) socket.read_some(boost::asio::buffer(&byte, 1), error);
}
