/*
 * Runs scripted HTTP exchanges over real loopback sockets and gives tests a throwaway current
 * directory. A ScriptedServer's thread accepts connections and passes each to the script, which
 * usually loops over readRequest and sendBytes; PathServer is such a script built on answerEach,
 * with its answers and request log behind one mutex. Bytes read past one request stay in the
 * caller's pending string, so pipelined requests are handled one by one. A session ends only once
 * its client has closed or failed, and destroying a server waits for that.
 */
#include "testing/test_support.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;

// The current directory belongs to the whole process, so scratch folders alive together must be
// destroyed in reverse order for each to restore the right one.
ScratchFolder::ScratchFolder() {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "vantora-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string, and it then holds
  // the folder's real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  boost::system::error_code ignored;
  // Leave the folder before removing it. Errors go into a code here and below because a destructor
  // must not throw.
  fs::current_path(previous_, ignored);
  // Tests may leave read-only folders behind; make them writable so that removal works.
  for (fs::recursive_directory_iterator it(path_, ignored), end; it != end; it.increment(ignored))
    fs::permissions(it->path(), fs::add_perms | fs::owner_all, ignored);
  fs::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // A file that could not be opened is caught here too, as its stream has already failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  // A missing file reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  boost::system::error_code error;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string>& invalidViewerUrls() {
  static const std::vector<std::string> urls = {"thumb",
                                                "x",
                                                "=X",
                                                "a=b=c",
                                                "http://h/view.aspx?cid=",
                                                "http://h/view.aspx?cid=X&y=1",
                                                "http://h/v#a=b",
                                                "x=..",
                                                "x=.",
                                                "x=../a",
                                                "x=a/b",
                                                "x=a\\b"};
  return urls;
}

// Port 0 has the system pick a free port, which is read back for url(). The acceptor listens as
// soon as it is built, so clients may connect before the thread reaches its first accept.
ScriptedServer::ScriptedServer(Script script, const std::string& address, bool atOnce)
    : script_(std::move(script)),
      atOnce_(atOnce),
      acceptor_(io_, {boost::asio::ip::make_address(address), 0}),
      port_(acceptor_.local_endpoint().port()),
      thread_([this] { serve(); }) {}

ScriptedServer::~ScriptedServer() {
  // Must be set before the wake-up connection, or serve() would take that connection for a client
  // and go on accepting.
  stopping_ = true;
  // Wake the accept call with a connection of our own.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket wake(io);
  boost::system::error_code ignored;
  wake.connect(acceptor_.local_endpoint(), ignored);
  // The accepting thread is joined first, so nothing adds to sessions_ while the loop below walks
  // it.
  thread_.join();
  for (std::thread& session : sessions_) session.join();
}

void ScriptedServer::serve() {
  for (;;) {
    boost::asio::ip::tcp::socket socket(io_);
    boost::system::error_code error;
    acceptor_.accept(socket, error);
    // The wake-up connection ends the loop here, before it is counted or reaches the script.
    if (stopping_ || error) return;
    int number = connections_++;
    if (atOnce_)
      sessions_.emplace_back([this, number, connection = std::move(socket)]() mutable {
        session(connection, number);
      });
    else
      session(socket, number);
  }
}

void ScriptedServer::session(boost::asio::ip::tcp::socket& socket, int number) {
  try {
    script_(socket, number);
  } catch (const std::exception&) {
    // A client that went away mid-script ends that connection only.
  }
  // Close as servers do: send the end, then read until the client is done, so that requests
  // still arriving do not turn the close into a reset that destroys answers not yet read.
  boost::system::error_code error;
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, error);
  char buffer[4096];
  while (!error) socket.read_some(boost::asio::buffer(buffer), error);
}

namespace {

// Offset just past the end of the first complete request (head and body) in `data`, or 0.
std::size_t completeRequestEnd(const std::string& data, std::size_t from) {
  // With from 0, "POST /a HTTP/1.1", "Content-Length: 3" and the body "abc" put headEnd at 35 and
  // bodyStart at 39, so the end is 42; with only 41 bytes arrived the result is 0.
  std::size_t headEnd = data.find("\r\n\r\n", from);
  if (headEnd == std::string::npos) return 0;
  std::size_t bodyStart = headEnd + 4;
  std::string head = data.substr(from, headEnd - from);
  std::size_t length = 0;
  // The name is matched exactly as spelled; a head without it counts as having no body.
  std::size_t at = head.find("Content-Length: ");
  if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
  return data.size() >= bodyStart + length ? bodyStart + length : 0;
}

}  // namespace

std::string readRequest(boost::asio::ip::tcp::socket& socket, std::string& pending) {
  for (;;) {
    // Look in pending before reading: a pipelined request may already be there whole, and a read
    // would then block on a client that is waiting for its answer.
    if (std::size_t end = completeRequestEnd(pending, 0)) {
      std::string request = pending.substr(0, end);
      pending.erase(0, end);
      return request;
    }
    char buffer[4096];
    boost::system::error_code error;
    std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
    if (error) return "";
    pending.append(buffer, n);
  }
}

std::string readRequests(boost::asio::ip::tcp::socket& socket, int count) {
  // Bytes that arrive beyond the last counted request are dropped with this local pending.
  std::string pending, all;
  for (int i = 0; i < count; ++i) {
    std::string request = readRequest(socket, pending);
    if (request.empty()) break;
    all += request;
  }
  return all;
}

int answerEach(boost::asio::ip::tcp::socket& socket,
               const std::function<std::string(const std::string& path)>& answer, int limit) {
  std::string pending;
  int answered = 0;
  while (answered < limit) {
    std::string request = readRequest(socket, pending);
    if (request.empty()) break;
    // For a request that is neither GET nor POST, at(0) throws, and in a server's script session()
    // catches that and ends the connection.
    sendBytes(socket, answer(requestPaths(request).at(0)));
    ++answered;
  }
  return answered;
}

void sendBytes(boost::asio::ip::tcp::socket& socket, const std::string& bytes) {
  // A failed write is not reported; the script notices a departed peer at its next read.
  boost::system::error_code ignored;
  boost::asio::write(socket, boost::asio::buffer(bytes), ignored);
}

std::string okAnswer(const std::string& body, const std::string& extraHeaders) {
  // Each extra header must bring its own "\r\n", since the next one written here is the blank line
  // that ends the head.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extraHeaders + "\r\n" + body;
}

std::vector<std::string> requestPaths(const std::string& requests) {
  std::vector<std::string> paths;
  std::istringstream in(requests);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("GET ", 0) == 0 || line.rfind("POST ", 0) == 0) {
      // For "GET /a/b HTTP/1.1" start is 4 and the next space is at 8, which gives "/a/b".
      std::size_t start = line.find(' ') + 1;
      paths.push_back(line.substr(start, line.find(' ', start) - start));
    }
  }
  return paths;
}

std::string compressed(const std::string& bytes, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound is the worst-case size, so one deflate call with Z_FINISH can complete the
  // stream.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  // avail_out is the room left over; cutting it off leaves just the compressed bytes.
  out.resize(out.size() - z.avail_out);
  // Released before the result is checked, so that the throw does not leak the stream's state.
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

PathServer::PathServer(std::function<std::string(const std::string& path)> fallback)
    : fallback_(std::move(fallback)),
      server([this](boost::asio::ip::tcp::socket& socket, int connection) {
        answerEach(socket, [this, connection](const std::string& path) {
          // The lock is held while fallback_ runs, so a fallback must not call this PathServer's
          // own locking methods, or it deadlocks. The request is logged before its answer is sent,
          // so a test that has the answer also finds the entry.
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(std::to_string(connection) + " " + path);
          auto it = answers_.find(path);
          return it != answers_.end() ? it->second : fallback_(path);
        });
      }) {}

void PathServer::setAnswer(const std::string& path, const std::string& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[path] = answer;
}

std::string PathServer::answer(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = answers_.find(path);
  return it != answers_.end() ? it->second : "";
}

std::vector<std::string> PathServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> PathServer::takeRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Moving the vector out leaves requests_ empty, so the next call returns only what came later.
  return std::move(requests_);
}
