// What the batch's tests share: options, numbered requests and the bodies a test server sends.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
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

// A request for the URL into the file `name` of the current directory.
inline FetchRequest intoHere(const std::string& url, const std::string& name) {
  return {url, openFolder("."), name};
}

// Requests for /f0 .. /f<count-1> into files f0 .. f<count-1>.
inline std::vector<FetchRequest> numbered(const ScriptedServer& server, int count) {
  const FolderHandle here = openFolder(".");
  std::vector<FetchRequest> requests;
  for (int i = 0; i < count; ++i)
    requests.push_back({server.url("/f" + std::to_string(i)), here, "f" + std::to_string(i)});
  return requests;
}

inline std::string bodyFor(const std::string& path) { return "body of " + path; }

// A server that answers `limit` requests per connection, saying "Connection: close" with the last,
// and records how many requests reached each connection before the client closed it.
inline ScriptedServer::Script closingAfter(int limit, std::mutex& mutex,
                                           std::vector<int>& received) {
  return [limit, &mutex, &received](boost::asio::ip::tcp::socket& socket, int) {
    std::string pending;
    int count = 0;
    for (std::string request; !(request = readRequest(socket, pending)).empty();) {
      if (++count <= limit)
        sendBytes(socket, okAnswer(bodyFor(requestPaths(request).at(0)),
                                   count == limit ? "Connection: close\r\n" : ""));
    }
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(count);
  };
}

// What closingAfter recorded, once `connections` connections have recorded it (each records when
// the client closes it, which may come after the fetch has returned); waits up to 5 s.
inline std::vector<int> receivedOnce(std::mutex& mutex, const std::vector<int>& received,
                                     std::size_t connections) {
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (received.size() >= connections) return received;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(mutex);
  return received;
}

// Waits until the client has closed the connection.
inline void waitForClose(boost::asio::ip::tcp::socket& socket) {
  char byte;
  boost::system::error_code error;
  while (!error) socket.read_some(boost::asio::buffer(&byte, 1), error);
}
