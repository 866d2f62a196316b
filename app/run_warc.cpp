/*
 * Ties the HTTP client to the WARC writer of a run. The writer is built from the path and the
 * arguments, a tap on the client then moves each exchange into it, and after a stop signal the
 * file is closed at a record boundary. The tap keeps only a reference to the writer.
 */
#include "app/run_warc.h"

#include <filesystem>
#include <iostream>

#include "base/open_folder.h"
#include "base/printable.h"

namespace {

Truncation truncationOf(AnswerCut cut) {
  // No default case, so that a compiler can warn here when AnswerCut gains a value; the return
  // below serves whatever matches no case.
  switch (cut) {
    case AnswerCut::none:
      return Truncation::none;
    case AnswerCut::length:
      return Truncation::length;
    case AnswerCut::time:
      return Truncation::time;
    case AnswerCut::disconnect:
      return Truncation::disconnect;
    case AnswerCut::unspecified:
      break;
  }
  return Truncation::unspecified;
}

}  // namespace

void closeWarcAfterStop(WarcWriter& writer) {
  const Status closed = writer.closeAtBoundary();
  if (!closed.ok()) std::cerr << printable(closed.error()) << std::endl;
}

std::unique_ptr<WarcWriter> beginRunWarc(const std::string& file, std::uint64_t maxSize,
                                         const std::vector<std::string>& arguments) {
  const std::filesystem::path path(file);
  WarcSettings settings;
  // For "runs/a.warc" the folder is "runs" and the base "a.warc"; a bare "a.warc" has an empty
  // parent path, so "." is opened instead.
  settings.folder = openFolder(path.has_parent_path() ? path.parent_path().string() : ".");
  settings.base = path.filename().string();
  settings.maxSize = maxSize;
  settings.software = std::string("vantora-download/") + VANTORA_VERSION;
  settings.commandLine = commandLineWithoutSecrets(arguments);
  return std::make_unique<WarcWriter>(std::move(settings));
}

void recordExchanges(HttpClient& client, WarcWriter& writer) {
  client.tapExchanges([&writer](TappedExchange&& tapped) {
    Exchange exchange;
    exchange.request = std::move(tapped.request);
    exchange.response = std::move(tapped.response);
    exchange.targetUri = std::move(tapped.targetUri);
    exchange.ipAddress = std::move(tapped.peerAddress);
    exchange.time = tapped.time;
    exchange.truncated = truncationOf(tapped.cut);
    // False once the file is closed or failed: the closing call says why.
    static_cast<void>(writer.write(std::move(exchange)));
  });
}
