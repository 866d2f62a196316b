#include "http/response_reader.h"

ResponseEnd ResponseReader::read(ResponseParser& parser, const BodySink& sink, std::string* raw) {
  for (;;) {
    if (begin_ < end_) {
      const std::size_t used = parser.feed(buffer_.data() + begin_, end_ - begin_, sink);
      if (raw) raw->append(buffer_.data() + begin_, used);
      begin_ += used;
      if (parser.isComplete()) return ResponseEnd::complete;
      if (parser.hasFailed()) return ResponseEnd::failed;
    }
    begin_ = 0;
    end_ = connection_.readSome(buffer_.data(), buffer_.size(), error_);
    if (end_ == 0) {
      // Only a clean end completes a body that runs to the end; a reset or a TLS stream cut
      // short without its closing message may have lost the rest.
      if (error_ == boost::asio::error::eof) parser.end();
      return parser.isComplete() ? ResponseEnd::closed : ResponseEnd::cutShort;
    }
  }
}

std::string ResponseReader::describe(ResponseEnd end, const ResponseParser& parser,
                                     const std::string& url) const {
  if (end == ResponseEnd::failed)
    return "bad answer from " + connection_.authority() + " for " + url + ": " + parser.error();
  return connection_.describeCutShort(error_, url);
}
