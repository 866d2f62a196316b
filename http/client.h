// What every request of a run shares: the I/O service its connections run on and the time-out of
// each wait, held once instead of passed along every call.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>

#include "http/connection.h"

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::chrono::milliseconds timeout() const { return timeout_; }
  // A connection to the authority, as openConnection makes it.
  Connection connect(const std::string& authority, bool tls) {
    return openConnection(io_, authority, timeout_, tls);
  }

 private:
  boost::asio::io_context io_;
  std::chrono::milliseconds timeout_;
};
