// What every request of a run shares: the I/O service its connections run on, the time-out of
// each wait and how often to retry, held once instead of passed along every call.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <string>

#include "http/connection.h"

class HttpClient {
 public:
  explicit HttpClient(std::chrono::milliseconds timeout, int retries = 3)
      : timeout_(timeout), retries_(retries) {}
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::chrono::milliseconds timeout() const { return timeout_; }
  int retries() const { return retries_; }  // rounds of asking again after transient failures
  // A connection to the authority, as openConnection makes it.
  Connection connect(const std::string& authority, bool tls) {
    return openConnection(io_, authority, timeout_, tls);
  }

 private:
  boost::asio::io_context io_;
  std::chrono::milliseconds timeout_;
  int retries_;
};
