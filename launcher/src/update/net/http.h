// The engine's network side: HTTP access, downloads with verification and the parallel transfers.
// Plain-HTTP access to the update server on libcurl: clients, text fetches and file addresses.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "result.h"
#include "update/net/governor.h"

namespace update {

// Time limits of every client. The product's values are fixed; tests shorten them.
struct Timeouts {
  std::chrono::seconds connect{15};
  // A body fails when no byte has arrived for this long; a slow but steady body is never cut off.
  std::chrono::seconds stall{60};
};
void set_timeouts(Timeouts timeouts);
[[nodiscard]] Timeouts timeouts();

inline constexpr std::uint64_t text_limit = 64ull * 1024 * 1024;
// The build text, the notes, the mirrors and every signature are small; only the file list may grow to
// text_limit.
inline constexpr std::uint64_t small_text_limit = 4ull * 1024 * 1024;

struct CurlDeleter {
  void operator()(void* handle) const;
};

// One configured HTTP client; used by one thread at a time, reusing its connection and its share of
// the speed limit between requests.
struct Client {
  std::unique_ptr<void, CurlDeleter> curl;
  std::unique_ptr<Allowance> allowance = std::make_unique<Allowance>();
};

[[nodiscard]] Client agent();

// Receives each chunk of a body as it arrives; a message stops the transfer with that message.
using Sink = std::function<Status(std::span<const unsigned char>)>;

// A sink returns this message to end a transfer once it has every byte it wants; the transfer then
// counts as a success (and its connection is not reused).
inline constexpr std::string_view enough = "enough";

// GETs the address and streams the body to the sink. Returns the client's message on failure,
// worded for the main screen ("http status: 404", "timeout: connect", ...).
[[nodiscard]] Status get(Client& client, const std::string& address, const Sink& sink);

// A part of a body: bytes first to last, inclusive, of a body of total bytes.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
  bool operator==(const ContentRange&) const = default;
};
// The final answer's head, as the body begins.
struct Answer {
  long status = 0;
  std::optional<ContentRange> range;  // a 206's Content-Range, when it is well-formed
  std::string content_type;           // as sent; a multipart answer names its boundary here
};
// Looks at the answer before any byte of its body reaches the sink; a message ends the transfer with it.
using HeadCheck = std::function<Status(const Answer&)>;

// GETs bytes from `from` on (to the end, or up to `to`, exclusive) with a range request; a server is
// free to ignore it and send the whole body, so the check decides what the answer is worth.
struct Range {
  std::uint64_t from = 0;
  std::optional<std::uint64_t> to;
  // Several ranges in one request ("0-99,200-299"), sent as given instead of `from` and `to`.
  std::string list = {};
};
[[nodiscard]] Status get_range(Client& client, const std::string& address, const Range& range, const HeadCheck& check,
                               const Sink& sink);
// Reads a Content-Range value ("bytes 100-199/1000"); absent when it is not of that form.
[[nodiscard]] std::optional<ContentRange> parse_content_range(std::string_view value);

// What a failure message of get or fetch_text reports, from its own wording: the server could not be
// reached (no connection, name not found, time-out), it answered with an error status, or neither.
enum class NetFailure { other, unreachable, status };
[[nodiscard]] NetFailure net_failure(std::string_view message);

[[nodiscard]] Result<std::string> fetch_text(std::string_view base, std::string_view name);
[[nodiscard]] std::string url_for(std::string_view base, std::string_view path);

// [SECTION] Conditional text fetches
// What an answer said about its text (its ETag and Last-Modified headers), so that a later request can
// ask whether the text has changed since.
struct Validators {
  std::string etag;
  std::string last_modified;
  [[nodiscard]] bool empty() const { return etag.empty() && last_modified.empty(); }
  bool operator==(const Validators&) const = default;
};

struct TextAnswer {
  // The server answered 304: the text is the one the sent validators came with, and `text` is empty.
  bool not_modified = false;
  std::string text;
  Validators validators;  // of this answer; empty when the server sent none (or unusable ones)
};

// fetch_text, asking with If-None-Match / If-Modified-Since from the known validators; with none known
// it sends exactly the request fetch_text sends. Failures are worded as fetch_text words them.
[[nodiscard]] Result<TextAnswer> fetch_text_if(std::string_view base, std::string_view name, const Validators& known);

}  // namespace update
