#include "update/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/platform.h"
#include "text.h"
#include "update/net/governor.h"

namespace update {
namespace {

std::mutex timeouts_lock;
Timeouts current_timeouts;

// The response head may not grow past this; a server that sends more is broken or hostile.
constexpr std::size_t head_limit = 64 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  const Sink* sink = nullptr;
  const HeadCheck* check = nullptr;
  bool checked = false;
  std::optional<ContentRange> range;  // from the latest head
  Clock::duration stall{};
  Clock::time_point last_byte = Clock::now();
  bool connected = false;
  bool stalled = false;
  std::optional<std::string> sink_error;
  std::size_t head_bytes = 0;
  bool head_done = false;
  std::optional<std::string> head_error;
  CURL* curl = nullptr;
  Allowance* allowance = nullptr;  // its connection's share of the speed limit
};

// True when the header line starts with the name (given in lower case), in any letter case.
bool header_named(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != name[i]) return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  transfer.last_byte = Clock::now();
  // A blank line ends one head; redirects and 1xx answers bring further heads.
  transfer.head_bytes += n;
  if (transfer.head_bytes > head_limit) {
    transfer.head_error =
        "response header is too big: " + std::to_string(transfer.head_bytes) + " > " + std::to_string(head_limit);
    return 0;
  }
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    transfer.range.reset();  // a new head begins (after a redirect or an interim answer)
  } else if (header_named(line, "content-range:")) {
    transfer.range = parse_content_range(trim(line.substr(14)));
  }
  if (n <= 2 && (data[0] == '\r' || data[0] == '\n')) {
    transfer.head_done = true;
    transfer.head_bytes = 0;
  } else {
    transfer.head_done = false;
  }
  return n;
}

Status check_head(CURL* curl, Transfer& transfer) {
  transfer.checked = true;
  if (!transfer.check || !*transfer.check) return {};
  Answer answer;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.range = transfer.range;
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) answer.content_type = type;
  return (*transfer.check)(answer);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  transfer.last_byte = Clock::now();
  if (!transfer.checked) {
    if (auto status = check_head(transfer.curl, transfer); !status) {
      transfer.sink_error = std::move(status.error());
      return CURL_WRITEFUNC_ERROR;
    }
  }
  auto status = (*transfer.sink)(std::span<const unsigned char>(reinterpret_cast<unsigned char*>(data), n));
  if (!status) {
    transfer.sink_error = std::move(status.error());
    return CURL_WRITEFUNC_ERROR;
  }
  // The bytes are kept; then the transfer waits for its share of the speed limit, or for the end of a
  // pause. The wait is no silence of the server's.
  governor().take(*transfer.allowance, n);
  transfer.last_byte = Clock::now();
  return n;
}

// Called by libcurl at least once a second, also while nothing arrives: a transfer fails when no byte
// has come for the whole stall time, however long the body takes in all.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (governor().hold()) transfer.last_byte = Clock::now();
  if (!transfer.connected) return 0;  // the connect time-out governs until then
  if (Clock::now() - transfer.last_byte < transfer.stall) return 0;
  transfer.stalled = true;
  return 1;
}

// Called once the connection is made or reused, just before the request goes out.
int on_connected(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connected = true;
  transfer.last_byte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

bool wants_tls(const char* address) {
  return address && (std::strncmp(address, "https:", 6) == 0 || std::strncmp(address, "HTTPS:", 6) == 0);
}

std::string system_text(CURL* curl, const char* fallback) {
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  if (os_error != 0) return "io: " + platform::socket_error_text(static_cast<int>(os_error));
  return fallback;
}

// Maps libcurl's failure kinds onto the launcher's wording.
std::string describe(CURL* curl, CURLcode code, const Transfer& transfer, const char* detail,
                     const std::string& address) {
  if (transfer.sink_error) return *transfer.sink_error;
  if (transfer.head_error) return *transfer.head_error;
  if (transfer.stalled) return transfer.head_done ? "timeout: receive body" : "timeout: receive head";
  std::string text = detail[0] ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_HTTP_RETURNED_ERROR: {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      return "http status: " + std::to_string(status);
    }
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0) return "timeout: connect";
      return transfer.head_done ? "timeout: receive body" : "timeout: receive head";
    }
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "invalid proxy url";
    case CURLE_COULDNT_CONNECT:
      return system_text(curl, "connection failed");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return system_text(curl, ("io: " + text).c_str());
    case CURLE_UNSUPPORTED_PROTOCOL: {
      char* redirect = nullptr;
      char* effective = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect);
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
      if (wants_tls(address.c_str()) && ((redirect && !wants_tls(redirect)) || (effective && !wants_tls(effective))))
        return "redirect from https to plain http refused";
      if (wants_tls(redirect) || wants_tls(effective) || wants_tls(address.c_str()))
        return "TLS required, but transport is unsecured";
      // Once connected, an unsupported protocol is the server's answer (an HTTP/0.9 reply, say).
      curl_off_t connected = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
      return (connected > 0 ? "protocol: " : "bad uri: ") + text;
    }
    case CURLE_URL_MALFORMAT: {
      // After a redirect answer the bad address is the server's Location, not ours.
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 300 && status < 400) return "redirect failed";
      return "bad uri: " + text;
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_GOT_NOTHING:
      return "protocol: " + text;
    default:
      return "other: " + text;
  }
}

}  // namespace

NetFailure net_failure(std::string_view message) {
  if (message.find("http status: ") != std::string_view::npos) return NetFailure::status;
  // The words describe() gives a request that never got its answer.
  for (std::string_view unreachable : {"host not found", "timeout: ", "connection failed", "io: ", "invalid proxy url"})
    if (message.find(unreachable) != std::string_view::npos) return NetFailure::unreachable;
  return NetFailure::other;
}

void CurlDeleter::operator()(void* handle) const { curl_easy_cleanup(static_cast<CURL*>(handle)); }

void set_timeouts(Timeouts timeouts) {
  std::lock_guard guard(timeouts_lock);
  current_timeouts = timeouts;
}

Timeouts timeouts() {
  std::lock_guard guard(timeouts_lock);
  return current_timeouts;
}

Client agent() {
  global_init();
  Client client{std::unique_ptr<void, CurlDeleter>(curl_easy_init())};
  CURL* curl = static_cast<CURL*>(client.curl.get());
  if (!curl) return client;
  auto limits = timeouts();
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // https only where the base address asks for it (see get_range), with the system's TLS and trust
  // store. Revocation is checked where the certificate names a service that answers; networks that
  // block those services do not lock players out.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Large reads: a paced transfer drains what its socket gathered while it slept in few calls.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 262144L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Duskharbor");
  // HTTP/2 where an https server offers it, where libcurl was built with it; plain http stays HTTP/1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  return client;
}

Status get(Client& client, const std::string& address, const Sink& sink) {
  return get_range(client, address, {}, {}, sink);
}

Status get_range(Client& client, const std::string& address, const Range& range, const HeadCheck& check,
                 const Sink& sink) {
  CURL* curl = static_cast<CURL*>(client.curl.get());
  if (!curl) return failure("other: the HTTP client could not be created");
  // No request starts while the player has paused the download.
  governor().hold();
  Transfer transfer;
  transfer.sink = &sink;
  transfer.check = &check;
  transfer.curl = curl;
  transfer.allowance = client.allowance.get();
  transfer.stall = timeouts().stall;
  char detail[CURL_ERROR_SIZE] = {};
  std::string bytes = range.list;
  if (bytes.empty() && (range.from > 0 || range.to)) {
    bytes = std::to_string(range.from) + "-";
    if (range.to) bytes += std::to_string(*range.to - 1);
  }
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // Redirects keep to the address's own scheme: never from https down to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, wants_tls(address.c_str()) ? "https" : "http");
  curl_easy_setopt(curl, CURLOPT_RANGE, bytes.empty() ? nullptr : bytes.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
  if (code == CURLE_OK) {
    // An empty body never reached the sink: its head is checked now.
    if (!transfer.checked)
      if (auto status = check_head(curl, transfer); !status) return status;
    return {};
  }
  if (transfer.sink_error && *transfer.sink_error == enough) return {};
  return failure(describe(curl, code, transfer, detail, address));
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  auto number = [&](char end) -> std::optional<std::uint64_t> {
    std::uint64_t out = 0;
    auto [next, error] = std::from_chars(value.data(), value.data() + value.size(), out);
    if (error != std::errc() || next == value.data()) return std::nullopt;
    value.remove_prefix(static_cast<std::size_t>(next - value.data()));
    if (end) {
      if (value.empty() || value.front() != end) return std::nullopt;
      value.remove_prefix(1);
    }
    return out;
  };
  auto first = number('-');
  auto last = first ? number('/') : std::nullopt;
  auto total = last ? number(0) : std::nullopt;
  if (!total || !value.empty() || *first > *last || *last >= *total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

// The unconditional fetch: no validators known.
Result<std::string> fetch_text(std::string_view base, std::string_view name) {
  auto answer = fetch_text_if(base, name, {});
  if (!answer) return failure(std::move(answer.error()));
  return std::move(answer->text);
}

std::string url_for(std::string_view base, std::string_view path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(base);
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// [SECTION] Conditional text fetches
namespace {

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    if (auto* longer = curl_slist_append(list, line.c_str())) list = longer;
  }
};

// A validator is sent back verbatim in a later request head, so only a short single-line value is kept.
bool usable_validator(std::string_view value) {
  if (value.empty() || value.size() > 1024) return false;
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// The named header of the final answer (after redirects), or empty.
std::string answer_header(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value) return "";
  std::string value = header->value;
  return usable_validator(value) ? value : "";
}

}  // namespace

Result<TextAnswer> fetch_text_if(std::string_view base, std::string_view name, const Validators& known) {
  Client client = agent();
  CURL* curl = static_cast<CURL*>(client.curl.get());
  HeaderList headers;
  if (usable_validator(known.etag)) headers.add("If-None-Match: " + known.etag);
  if (usable_validator(known.last_modified)) headers.add("If-Modified-Since: " + known.last_modified);
  bool conditional = headers.list != nullptr;
  if (curl && conditional) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

  TextAnswer answer;
  std::string address = std::string(base) + std::string(name);
  bool small = name == "version.txt" || name == "notes.txt" || name == "mirrors.txt" || name.ends_with(".minisig");
  std::uint64_t limit = small ? small_text_limit : text_limit;
  auto status = get(client, address, [&](std::span<const unsigned char> chunk) -> Status {
    if (answer.text.size() + chunk.size() > limit)
      return failure("the response body is larger than request limit: " + std::to_string(limit));
    // A list near its bound is tens of MiB: room for the announced length at once, not doubling
    // copies of it.
    if (curl_off_t length = -1; answer.text.empty() &&
                                curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
                                length > 0 && static_cast<std::uint64_t>(length) <= limit)
      answer.text.reserve(static_cast<std::size_t>(length));
    answer.text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
  if (curl) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  if (!status) return failure(std::string(name) + ": " + status.error());

  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  answer.validators = {answer_header(curl, "ETag"), answer_header(curl, "Last-Modified")};
  // A 304 to a request that asked nothing conditional is the server's mistake; it is taken as the
  // (empty) text it is, as an unconditional fetch takes it.
  if (code == 304 && conditional) {
    answer.not_modified = true;
    answer.text.clear();
    return answer;
  }
  if (!valid_utf8(answer.text)) return failure(std::string(name) + ": other: the response body is not valid UTF-8");
  return answer;
}

}  // namespace update
