/*
 * Starts and stops the servers that tests download from, and prepares what they serve. Nginx runs
 * an outside starter and keeps the port and process id it prints, while FaultServer accepts
 * connections itself and gives each one a thread that cuts out request heads and passes them to
 * the test's handler. A handler answers through Connection::send, often by way of send_body, and
 * clears keep_open to end the connection.
 */
#include "support/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <gtest/gtest.h>

#include "text.h"

namespace {

int free_port() {
  int port = 0;
  // The system picks the port and the listener is closed at once, so the number is free only until
  // another program takes it.
  close(loopback_listener(1, port));
  return port;
}

}  // namespace

Nginx::Nginx(const std::filesystem::path& root, const std::string& rate) {
  // The same starter the demo and the benchmarks use.
  std::string command = std::string(DUSKHARBOR_SERVE) + " '" + root.string() + "' '" + work_.path().string() + "'";
  if (!rate.empty()) command += " " + rate;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    // The starter prints the port, then the process id. Without both numbers pid_ is -1, which
    // running() reports as false and the destructor takes as nothing to stop.
    if (std::fscanf(pipe, "%d %d", &port_, &pid_) != 2) pid_ = -1;
    pclose(pipe);
  }
  if (pid_ < 0) ADD_FAILURE() << "nginx did not start: " << get_file(work_ / "error.log");
}

Nginx::~Nginx() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Not this process's child: wait until it has gone (or only its zombie is left), so its port is free.
  auto running = [this] {
    std::string stat = get_file("/proc/" + std::to_string(pid_) + "/stat");
    // The program's name stands in parentheses and may itself hold spaces or a ")", so the last ")
    // " is searched for. In "12 (nginx) S 1" it is at 9, and the state letter at 11.
    auto state = stat.rfind(") ");
    return kill(pid_, 0) == 0 && state != std::string::npos && stat[state + 2] != 'Z';
  };
  // Waits about two seconds at most, in 200 steps of 10 ms.
  for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void publish(const std::filesystem::path& root, const std::string& build, const std::string& options) {
  std::string command = std::string(DUSKHARBOR_PUBLISH) + " " + options + " '" + root.string() + "'";
  if (!build.empty()) command += " '" + build + "'";
  // A failed assertion returns from this function only; the calling test goes on unless it checks
  // for the failure.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool Connection::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that
    // has gone into a false result instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string Connection::address() const { return "http://127.0.0.1:" + std::to_string(port); }

FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
  // Listening starts before the thread does, so port_ is set and clients can already queue when
  // the constructor returns.
  listener_ = loopback_listener(64, port_);
  acceptor_ = std::thread([this] { serve(); });
}

FaultServer::~FaultServer() {
  stopping_ = true;
  // Wakes the accept() the other thread may be blocked in; stopping_ is set first so that its loop
  // ends.
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  // The accept thread is the one that adds to connections_, so it must be finished before the list
  // is walked.
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
}

void FaultServer::serve() {
  while (!stopping_) {
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    ++accepted_;
    // Handlers of different connections run at the same time on their own threads, so state they
    // share needs its own guarding.
    connections_.emplace_back([this, fd] {
      // Requests on one connection are answered in turn until the client or the handler closes it.
      std::string pending;
      char buffer[4096];
      while (!stopping_) {
        auto end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
          ssize_t n = recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          pending.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        std::string head = pending.substr(0, end);
        // Bytes after the blank line stay in pending, as they may begin the next request.
        pending.erase(0, end + 4);
        auto first_space = head.find(' ');
        auto second_space = head.find(' ', first_space + 1);
        // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, which gives "/a?b"; the next line
        // cuts it to "/a".
        Connection connection{fd, head.substr(first_space + 1, second_space - first_space - 1), port_, true, head};
        connection.path = connection.path.substr(0, connection.path.find('?'));
        ++requests_;
        handler_(connection);
        if (!connection.keep_open) break;
      }
      close(fd);
    });
  }
}

std::string ok_response(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::optional<RequestedRange> requested_range(std::string_view head) {
  for (std::size_t at = 0; at < head.size();) {
    auto end = head.find("\r\n", at);
    std::string_view line = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? head.size() : end + 2;
    // Header names ignore case, and 13 is the length of "Range: bytes=".
    if (line.size() < 13 || strncasecmp(line.data(), "Range: bytes=", 13) != 0) continue;
    line.remove_prefix(13);
    RequestedRange range;
    auto dash = line.find('-');
    range.from = std::stoull(std::string(line.substr(0, dash)));
    // "5-9" gives from 5 and last 9; "5-" leaves last empty, meaning up to the end.
    if (dash + 1 < line.size()) range.last = std::stoull(std::string(line.substr(dash + 1)));
    return range;
  }
  return std::nullopt;
}

std::uint64_t send_body(Connection& connection, std::string_view body, const BodyOptions& options) {
  std::string head;
  auto range = options.ranges ? requested_range(connection.head) : std::nullopt;
  // This also catches every range on an empty body, so the size() - 1 below cannot wrap around.
  if (range && range->from >= body.size()) {
    connection.send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
    return 0;
  }
  if (range) {
    // With a body of 10 bytes, "2-99" is clamped to 2-9 and sends 8 bytes; wrong_range makes that
    // 3-9 and 7 bytes, with a header that agrees with what is sent.
    std::uint64_t last = std::min<std::uint64_t>(range->last.value_or(body.size() - 1), body.size() - 1);
    std::uint64_t first = range->from + (options.wrong_range ? 1 : 0);
    std::uint64_t total = body.size();
    body = body.substr(first, last - first + 1);
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
           "/" + std::to_string(total) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  } else {
    head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  }
  if (!connection.send(head)) return 0;
  // Content-Length has already promised the whole body, so a cut here looks to the client like a
  // broken transfer.
  std::uint64_t limit = options.cut_after.value_or(body.size());
  std::uint64_t sent = 0;
  while (sent < std::min<std::uint64_t>(limit, body.size())) {
    auto n = std::min<std::uint64_t>({65536, limit - sent, body.size() - sent});
    if (!connection.send(body.substr(sent, n))) break;
    sent += n;
    if (options.pause_per_64k.count() > 0) std::this_thread::sleep_for(options.pause_per_64k);
  }
  // After a short body the client would take the next answer for the missing bytes, so the
  // connection has to close.
  if (sent < body.size()) connection.keep_open = false;
  return sent;
}

int closed_port() { return free_port(); }

int loopback_listener(int backlog, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, which lets the system choose a free one; getsockname() then reads
  // back which it was.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  listen(fd, backlog);
  port = ntohs(address.sin_port);
  return fd;
}
