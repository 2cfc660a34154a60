#include "support/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "text.h"

namespace {

int free_port() {
  int port = 0;
  close(loopback_listener(1, port));
  return port;
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string nginx_binary() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"})
    if (access(candidate, X_OK) == 0) return candidate;
  return "nginx";
}

}  // namespace

Nginx::Nginx(const std::filesystem::path& root) {
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = free_port();
    auto conf = work_ / "nginx.conf";
    // One process, in the foreground, owned by the test: no privileges are dropped and nothing is
    // written outside the work folder.
    std::string text = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + (work_ / "nginx.pid").string() +
                       ";\nerror_log " + (work_ / "error.log").string() +
                       " error;\nevents { worker_connections 256; }\nhttp {\n"
                       "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n"
                       "  types { }\n  default_type application/octet-stream;\n"
                       "  client_body_temp_path " +
                       (work_ / "body").string() +
                       ";\n"
                       "  proxy_temp_path " +
                       (work_ / "proxy").string() +
                       ";\n"
                       "  fastcgi_temp_path " +
                       (work_ / "fastcgi").string() +
                       ";\n"
                       "  uwsgi_temp_path " +
                       (work_ / "uwsgi").string() +
                       ";\n"
                       "  scgi_temp_path " +
                       (work_ / "scgi").string() +
                       ";\n"
                       "  server {\n    listen 127.0.0.1:" +
                       std::to_string(port_) + ";\n    root " + root.string() + ";\n  }\n}\n";
    put_file(conf, text);
    std::string binary = nginx_binary();
    std::string prefix = work_.path().string() + "/";
    std::string error_log = (work_ / "error.log").string();
    std::string conf_text = conf.string();
    pid_t pid = fork();
    if (pid == 0) {
      execl(binary.c_str(), binary.c_str(), "-p", prefix.c_str(), "-e", error_log.c_str(), "-c", conf_text.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (accepts(port_)) {
        pid_ = pid;
        break;
      }
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) break;  // the port was taken meanwhile: try another
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ < 0 && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) ADD_FAILURE() << "nginx did not start: " << get_file(work_ / "error.log");
}

Nginx::~Nginx() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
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
