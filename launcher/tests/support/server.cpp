#include "support/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <gtest/gtest.h>

#include "text.h"

namespace {

int free_port() {
  int port = 0;
  close(loopback_listener(1, port));
  return port;
}

}  // namespace

Nginx::Nginx(const std::filesystem::path& root) {
  // The same starter the demo and the benchmarks use.
  std::string command = std::string(DUSKHARBOR_SERVE) + " '" + root.string() + "' '" + work_.path().string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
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
    auto state = stat.rfind(") ");
    return kill(pid_, 0) == 0 && state != std::string::npos && stat[state + 2] != 'Z';
  };
  for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void publish(const std::filesystem::path& root, const std::string& build) {
  std::string command = std::string(DUSKHARBOR_PUBLISH) + " '" + root.string() + "'";
  if (!build.empty()) command += " '" + build + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool Connection::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string Connection::address() const { return "http://127.0.0.1:" + std::to_string(port); }

FaultServer::FaultServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = loopback_listener(64, port_);
  acceptor_ = std::thread([this] { serve(); });
}

FaultServer::~FaultServer() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
}

void FaultServer::serve() {
  while (!stopping_) {
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    ++accepted_;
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
        pending.erase(0, end + 4);
        auto first_space = head.find(' ');
        auto second_space = head.find(' ', first_space + 1);
        Connection connection{fd, head.substr(first_space + 1, second_space - first_space - 1), port_};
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

int closed_port() { return free_port(); }

int loopback_listener(int backlog, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  listen(fd, backlog);
  port = ntohs(address.sin_port);
  return fd;
}
