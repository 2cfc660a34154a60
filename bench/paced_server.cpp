// paced_server: a static HTTP/1.1 file server for the benchmarks, standing in for a far-away update
// server. Every connection is paced by the kernel (SO_MAX_PACING_RATE), as one TCP stream over a long
// link is; ranges are served like any static server does; a file's body can be cut once at a fraction
// of its length; and the body bytes sent for each path are counted ("GET /__stats" lists them).
//
//   paced_server ROOT PORT_FILE [--rate BYTES_PER_SECOND] [--cut PATH FRACTION]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Serves files over loopback with one detached thread per connection. main fills the settings
// below before it accepts anything, so the threads read them without a lock; only the byte counts
// and the cut flag change later, under a mutex and as an atomic. serve splits the incoming bytes
// into requests and hands each header block to answer, which picks the statistics, an error, a
// single body or a multipart body. A false result travels back up through these calls and makes
// serve close the connection.
std::string root;
unsigned long long rate = 0;
std::string cut_path;
double cut_fraction = 0;
std::atomic<bool> cut_done{false};
// Guards sent_bytes, which every connection thread adds to and answer_stats reads.
std::mutex stats_lock;
// Keyed by the decoded request path without its leading slash, the same form in which cut_path is
// compared.
std::map<std::string, unsigned long long> sent_bytes;

// send may take only part of the data, so the loop moves on by what was taken until nothing is
// left. MSG_NOSIGNAL turns a connection the client has closed into a false result here; without it
// SIGPIPE would end the whole server.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string decode(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An escape needs two more characters after the percent sign: "a%20b" becomes "a b", while a
    // "%2" at the very end is copied as it stands.
    if (path[i] == '%' && i + 2 < path.size()) {
      out += static_cast<char>(std::strtol(path.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

void answer_stats(int fd) {
  std::string body;
  {
    // The lock covers only the building of the text. Sending happens after it is released, so a
    // slow reader of the statistics holds up no transfer.
    std::lock_guard guard(stats_lock);
    for (const auto& [path, bytes] : sent_bytes) body += path + "\t" + std::to_string(bytes) + "\n";
  }
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  send_all(fd, head.data(), head.size());
  send_all(fd, body.data(), body.size());
}

// Paced body bytes of a file, counted for its path.
bool send_file_part(int fd, int in, const std::string& path, unsigned long long from, unsigned long long stop) {
  static thread_local char buffer[1 << 16];
  for (unsigned long long at = from; at < stop;) {
    // A part of 100000 bytes goes out as 65536 and then 34464.
    auto want = static_cast<std::size_t>(std::min<unsigned long long>(sizeof buffer, stop - at));
    ssize_t n = pread(in, buffer, want, static_cast<off_t>(at));
    if (n <= 0 || !send_all(fd, buffer, static_cast<std::size_t>(n))) return false;
    at += static_cast<unsigned long long>(n);
    // Taken after the send and released at the end of each round, so no connection waits on
    // another's network. A chunk counts only once send_all has handed over all of it; headers are
    // not counted.
    std::lock_guard guard(stats_lock);
    sent_bytes[path.substr(1)] += static_cast<unsigned long long>(n);
  }
  return true;
}

// A multipart/byteranges answer to "a-b,c-d,...".
bool answer_parts(int fd, int in, const std::string& path, unsigned long long size, const std::string& list) {
  const std::string boundary = "00000000000000000001";
  std::vector<std::pair<unsigned long long, unsigned long long>> parts;
  for (std::size_t at = 0; at < list.size();) {
    auto comma = list.find(',', at);
    auto item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? list.size() : comma + 1;
    auto dash = item.find('-');
    unsigned long long first = std::strtoull(item.c_str(), nullptr, 10);
    // The end is inclusive and clamped to the file: for 100 bytes, "90-200" becomes 90 to 99. A
    // range that starts past the end, such as "100-120", fails the next test and is left out.
    unsigned long long last = std::min(size - 1, std::strtoull(item.c_str() + dash + 1, nullptr, 10));
    if (first <= last && last < size) parts.emplace_back(first, last);
  }
  // All part headers are built before anything is sent, because Content-Length must already
  // include them, the bodies and the closing boundary.
  std::vector<std::string> heads;
  unsigned long long length = 0;
  for (auto [first, last] : parts) {
    heads.push_back("\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes " +
                    std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size) + "\r\n\r\n");
    // Both ends are inclusive, hence the one: 90 to 99 is 10 bytes.
    length += heads.back().size() + (last - first + 1);
  }
  std::string tail = "\r\n--" + boundary + "--\r\n";
  length += tail.size();
  std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=" + boundary +
                     "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  bool ok = send_all(fd, head.data(), head.size());
  for (std::size_t i = 0; ok && i < parts.size(); ++i)
    ok = send_all(fd, heads[i].data(), heads[i].size()) &&
         send_file_part(fd, in, path, parts[i].first, parts[i].second + 1);
  ok = ok && send_all(fd, tail.data(), tail.size());
  // This function takes over the descriptor from answer and closes it whether or not the sends
  // succeeded.
  close(in);
  return ok;
}

// Answers one request; false when the connection must close.
bool answer(int fd, const std::string& head) {
  auto first = head.find(' ');
  auto second = head.find(' ', first + 1);
  std::string path = decode(head.substr(first + 1, second - first - 1));
  if (path == "/__stats") {
    answer_stats(fd);
    return true;
  }
  // The path is appended directly to root, so one holding ".." anywhere ends the connection
  // without an answer.
  if (path.find("..") != std::string::npos) return false;
  std::string file = root + path;
  int in = open(file.c_str(), O_RDONLY);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A directory opens successfully but is no regular file, so its descriptor has to be released
    // before the 404.
    if (in >= 0) close(in);
    const char* missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return send_all(fd, missing, std::strlen(missing));
  }
  // An empty file gets 0 as its last offset, since size - 1 would wrap around to a huge unsigned
  // number.
  unsigned long long size = static_cast<unsigned long long>(info.st_size), from = 0, last = size ? size - 1 : 0;
  bool partial = false;
  // Several ranges get a multipart answer, as nginx gives them.
  if (auto at = head.find("\r\nRange: bytes=");
      at != std::string::npos && head.find(',', at) < head.find("\r\n", at + 2))
    return answer_parts(fd, in, path, size, head.substr(at + 15, head.find("\r\n", at + 2) - at - 15));
  // Runs at most once; the loop form only keeps the offset local. The 15 is the length of the
  // searched text, so parsing starts at the first digit. With 1000 bytes, "500-599" gives 500 to
  // 599, and "500-" leaves last at 999.
  for (auto at = head.find("\r\nRange: bytes="); at != std::string::npos; at = std::string::npos) {
    char* end = nullptr;
    from = std::strtoull(head.c_str() + at + 15, &end, 10);
    if (*end == '-' && end[1] >= '0' && end[1] <= '9') last = std::min(last, std::strtoull(end + 1, nullptr, 10));
    partial = true;
  }
  if (partial && from >= size) {
    close(in);
    const char* refused = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n";
    return send_all(fd, refused, std::strlen(refused));
  }
  // An empty file needs its own case: the inclusive formula would promise one byte.
  unsigned long long length = size ? last - from + 1 : 0;
  std::string answer_head = partial ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                                          "-" + std::to_string(last) + "/" + std::to_string(size) + "\r\n"
                                    : std::string("HTTP/1.1 200 OK\r\n");
  answer_head += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  if (!send_all(fd, answer_head.data(), answer_head.size())) return close(in), false;
  // The one cut of the run: the body of that file stops at the fraction of the whole file.
  unsigned long long stop = from + length;
  // With 1000 bytes and a fraction of 0.5 the body stops at 500, though the header has promised
  // the full length. A request starting at 500 or later does not cross that point and leaves the
  // cut unspent. The exchange lets just one of several simultaneous requests take it.
  if (path.substr(1) == cut_path && !cut_done) {
    auto at = static_cast<unsigned long long>(static_cast<double>(size) * cut_fraction);
    if (at > from && at < stop && !cut_done.exchange(true)) stop = at;
  }
  static thread_local char buffer[1 << 16];
  bool ok = true;
  for (unsigned long long at = from; at < stop;) {
    auto want = static_cast<std::size_t>(std::min<unsigned long long>(sizeof buffer, stop - at));
    ssize_t n = pread(in, buffer, want, static_cast<off_t>(at));
    if (n <= 0 || !send_all(fd, buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
    at += static_cast<unsigned long long>(n);
    std::lock_guard guard(stats_lock);
    sent_bytes[path.substr(1)] += static_cast<unsigned long long>(n);
  }
  close(in);
  // A cut body also returns false: the client still expects the remaining bytes, so the connection
  // has to close rather than carry another answer.
  return ok && stop == from + length;
}

void serve(int fd) {
  if (rate) {
    // Set before the first byte is read or sent, so the whole connection is paced; a rate of 0
    // leaves the socket as it is.
    unsigned long long pacing = rate;
    setsockopt(fd, SOL_SOCKET, SO_MAX_PACING_RATE, &pacing, sizeof pacing);
  }
  // Keeps what arrived beyond the current request, so a header split over several reads is joined
  // and requests sent back to back are answered in order.
  std::string pending;
  char buffer[8192];
  while (true) {
    auto end = pending.find("\r\n\r\n");
    if (end == std::string::npos) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Keeps the line end of the last header, which answer needs to find where a Range line stops,
    // while the erase below also drops the blank line.
    std::string head = pending.substr(0, end + 2);
    pending.erase(0, end + 4);
    if (!answer(fd, head)) break;
    // Clients that read a body to the end of the connection (HTTP/1.0, "Connection: close") get it closed.
    std::string lower = head;
    // Header names and values are matched here without regard to case; answer has already received
    // the head unchanged.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("\r\nconnection: close") != std::string::npos ||
        lower.substr(0, lower.find("\r\n")).ends_with("http/1.0"))
      break;
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: paced_server ROOT PORT_FILE [--rate BYTES_PER_SECOND] [--cut PATH FRACTION]\n");
    return 2;
  }
  root = argv[1];
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    // The bounds check makes sure the option's value exists before ++i consumes it.
    if (option == "--rate" && i + 1 < argc) rate = std::strtoull(argv[++i], nullptr, 10);
    if (option == "--cut" && i + 2 < argc) {
      cut_path = argv[++i];
      cut_fraction = std::atof(argv[++i]);
    }
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero, so the kernel picks a free one, and getsockname below reads it back.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0) {
    std::perror("paced_server");
    return 1;
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Written only once the socket is listening, so whoever reads the port from the file can connect
  // at once.
  if (FILE* out = std::fopen(argv[2], "w")) {
    std::fprintf(out, "%d\n", ntohs(address.sin_port));
    std::fclose(out);
  }
  while (true) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    // The thread owns the descriptor from here, and serve closes it. Detaching is enough because
    // this loop never ends, so the shared state outlives the threads.
    std::thread(serve, fd).detach();
  }
}
