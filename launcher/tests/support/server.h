// Update servers for the tests, on loopback: a real nginx serving a folder, and a small server of our
// own for the faults nginx will not produce on demand.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

// nginx serving `root` on a free loopback port, started and stopped by the test itself.
class Nginx {
 public:
  // With a rate (nginx's limit_rate, e.g. "8m"), each connection is limited to it.
  explicit Nginx(const std::filesystem::path& root, const std::string& rate = "");
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  // Base address, ending in "/".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool running() const { return pid_ > 0; }

 private:
  TempFolder work_;
  int port_ = 0;
  int pid_ = -1;
};

// Writes "manifest.txt" (and "version.txt" when a build text is given) for a server folder with the
// operator's publishing tool, given its options ("--keep 0").
void publish(const std::filesystem::path& root, const std::string& build = "", const std::string& options = "");

// One accepted connection of the fault server.
struct Connection {
  int socket = -1;
  std::string path;  // request path, without the query
  bool send(std::string_view bytes) const;
  std::string address() const;  // "http://127.0.0.1:port"
  int port = 0;
  bool keep_open = true;  // false: the server closes the connection after this answer
  std::string head;       // the whole request head
};

// The byte range a request asks for ("Range: bytes=FROM-" or "bytes=FROM-LAST"), if any.
struct RequestedRange {
  std::uint64_t from = 0;
  std::optional<std::uint64_t> last;
};
std::optional<RequestedRange> requested_range(std::string_view head);

// Answers with the body the way a static server does: a range request gets a 206 with its part,
// unless the options say otherwise.
struct BodyOptions {
  bool ranges = true;                        // false: ranges are ignored (200 with the whole body)
  bool wrong_range = false;                  // a 206 that starts one byte later than asked
  std::optional<std::uint64_t> cut_after;    // close the connection after this many body bytes
  std::chrono::microseconds pause_per_64k{0};  // pace the body
};
// Returns the number of body bytes sent.
std::uint64_t send_body(Connection& connection, std::string_view body, const BodyOptions& options = {});

class FaultServer {
 public:
  using Handler = std::function<void(Connection&)>;
  explicit FaultServer(Handler handler);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }
  // How many requests reached the server so far.
  int requests() const { return requests_.load(); }
  // How many connections were opened to it so far.
  int connections() const { return accepted_.load(); }

 private:
  void serve();
  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> accepted_{0};  // counted apart from connections_, which the accept thread grows
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // one per accepted connection
};

// A complete "200 OK" answer with the given body.
std::string ok_response(std::string_view body);
// An address on loopback where nothing listens.
int closed_port();
// A socket listening on a free loopback port, with the given queue length; its port.
int loopback_listener(int backlog, int& port);
