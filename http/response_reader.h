// Reading answers off a connection: bytes come in chunks, an answer may end in the middle of one
// and the next answer begins there. One reader serves a pipelined batch and a single call alike.
#pragma once

#include <algorithm>
#include <boost/system/error_code.hpp>
#include <string>
#include <vector>

#include "http/connection.h"
#include "http/response.h"

enum class ResponseEnd {
  complete,  // the parser has the whole answer
  closed,    // complete, delimited by a clean end of the connection: nothing more comes on it
  failed,    // the bytes are not a well-framed answer: the framing is lost from here on
  cutShort,  // the connection ended, failed or timed out first
};

class ResponseReader {
 public:
  // `unread`: bytes read off the connection already that no answer has taken (at most the
  // buffer's 256 KiB, as another reader's), read first.
  explicit ResponseReader(Connection& connection, const std::string& unread = "")
      : connection_(connection), buffer_(std::max<std::size_t>(256 * 1024, unread.size())) {
    std::copy(unread.begin(), unread.end(), buffer_.begin());
    end_ = unread.size();
  }

  // Reads until the parser's answer is complete or failed, or the connection ends, handing the
  // body to `sink`. Bytes beyond the answer stay for the next call. With `raw`, the bytes the
  // parser took for the answer are appended to it as they came, up to where it ended or failed.
  ResponseEnd read(ResponseParser& parser, const BodySink& sink, std::string* raw = nullptr);

  // Bytes already read that no answer has taken yet.
  bool hasUnreadBytes() const { return begin_ < end_; }
  // Those bytes, for the reader that goes on with the connection.
  std::string takeUnread() {
    std::string unread(buffer_.data() + begin_, end_ - begin_);
    begin_ = end_ = 0;
    return unread;
  }
  // How the connection ended, after read() said cutShort.
  const boost::system::error_code& endError() const { return error_; }

  // The line that says why an answer to `url` did not arrive, after failed or cutShort.
  std::string describe(ResponseEnd end, const ResponseParser& parser, const std::string& url) const;

 private:
  Connection& connection_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  boost::system::error_code error_;
};
