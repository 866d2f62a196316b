// Helpers shared by the tests: a scratch folder that is the current directory while it lives,
// small file helpers, and a scripted HTTP server on 127.0.0.1.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A fresh folder under the system's temporary folder, made the current directory until the
// object dies; then the previous current directory is restored and the folder removed.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Names of the entries of a folder, sorted; empty when the folder is missing.
std::vector<std::string> listFolder(const std::string& path);

// Viewer URLs that yield no collection identifier (none needs quoting beyond single quotes).
const std::vector<std::string>& invalidViewerUrls();

// A loopback server that accepts connections one after another on its own thread and hands
// each to the script with its number (0 for the first). The script reads and writes raw bytes.
class ScriptedServer {
 public:
  using Script = std::function<void(boost::asio::ip::tcp::socket&, int connection)>;
  // Listens on 127.0.0.1, or on the given loopback address ("::1"); throws when it cannot. Serves
  // one connection at a time, or with `atOnce` each on a thread of its own.
  explicit ScriptedServer(Script script, const std::string& address = "127.0.0.1",
                          bool atOnce = false);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  unsigned short port() const { return port_; }
  std::string host() const {
    std::string address = acceptor_.local_endpoint().address().to_string();
    if (address.find(':') != std::string::npos) address = "[" + address + "]";
    return address + ":" + std::to_string(port_);
  }
  std::string url(const std::string& path) const { return "http://" + host() + path; }
  int connections() const { return connections_; }

 private:
  void serve();
  void session(boost::asio::ip::tcp::socket& socket, int number);

  Script script_;
  bool atOnce_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::vector<std::thread> sessions_;  // with atOnce
};

// A loopback server that answers each GET by its path, the way a web server answers from its files:
// with the answer set for the path, else with fallback(path); and records "<connection> <path>"
// (connections numbered from 0) for every request.
class PathServer {
 public:
  explicit PathServer(std::function<std::string(const std::string& path)> fallback);
  PathServer(const PathServer&) = delete;
  PathServer& operator=(const PathServer&) = delete;

  void setAnswer(const std::string& path, const std::string& answer);
  std::string answer(const std::string& path);  // as set, "" when none is
  std::vector<std::string> requests();
  std::vector<std::string> takeRequests();  // and forgets them

 private:
  std::function<std::string(const std::string&)> fallback_;
  std::mutex mutex_;
  std::map<std::string, std::string> answers_;
  std::vector<std::string> requests_;

 public:
  ScriptedServer server;  // last: it stops before what its script uses goes
};

// The next whole request (head and Content-Length body) from the socket, using and keeping
// `pending` for bytes read beyond it; empty when the peer stops sending first.
std::string readRequest(boost::asio::ip::tcp::socket& socket, std::string& pending);
// `count` requests joined, or fewer when the peer stops sending.
std::string readRequests(boost::asio::ip::tcp::socket& socket, int count);
// Answers every request on the connection with answer(path) until the peer stops sending or
// `limit` requests were answered; returns the number answered.
int answerEach(boost::asio::ip::tcp::socket& socket,
               const std::function<std::string(const std::string& path)>& answer,
               int limit = 1 << 30);
// Writes all bytes, ignoring a peer that has gone.
void sendBytes(boost::asio::ip::tcp::socket& socket, const std::string& bytes);
// "HTTP/1.1 200 OK" answer with a Content-Length header and the body.
std::string okAnswer(const std::string& body, const std::string& extraHeaders = "");
// The bytes compressed as a gzip member (`windowBits` 16 + 15), zlib-wrapped deflate (15) or bare
// deflate (-15).
std::string compressed(const std::string& bytes, int windowBits = 16 + 15);
// The request paths ("/a/b") of the GET lines in a stream of requests, in order.
std::vector<std::string> requestPaths(const std::string& requests);
