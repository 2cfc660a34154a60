/*
 * Turns a list of byte spans of one remote file into HTTP range requests and hands the arriving
 * bytes, with their file offsets, to a caller's writer. Spans go out in batches; an answer is read
 * either as one plain range or as a multipart body split up chunk by chunk, and a record of what
 * arrived decides whether the batch succeeded. The file length learned from one batch must hold
 * for the next. A flag shared through the settings switches from many ranges per request to one,
 * and a prefix on error messages marks answers that are of no use.
 */
#include "update/delta/ranges.h"

#include <algorithm>

#include "text.h"

namespace update::delta {
namespace {

// A request head line must stay well below the 8 KiB common servers accept.
constexpr std::size_t spans_per_request = 150;

// The prefix is what `is_unusable` tests for, so errors built here can be told apart from those
// `get_range` reports for a broken transfer.
Status bad(const std::string& what) { return failure(std::string(unusable) + what); }

// Only `a` is folded, and only its ASCII letters, so `lower` must already be in lower case.
bool same_letters(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

// Which bytes of the asked spans have arrived.
struct Coverage {
  std::vector<Span> got;
  // Chunks mostly arrive in sequence, so extending the last span keeps the list short.
  void add(std::uint64_t from, std::uint64_t to) {
    if (!got.empty() && got.back().to == from)
      got.back().to = to;
    else
      got.push_back({from, to});
  }
  // Merging first matters because a span may have arrived in several pieces. With [0,100),
  // [100,200) and [300,400) received, the merged list is [0,200), [300,400): [50,150) is covered,
  // while [150,350) is not, since the last merged span starting at or before 150 ends at 200.
  [[nodiscard]] bool covers(const std::vector<Span>& spans) {
    std::sort(got.begin(), got.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> merged;
    for (const auto& s : got)
      if (!merged.empty() && s.from <= merged.back().to)
        merged.back().to = std::max(merged.back().to, s.to);
      else
        merged.push_back(s);
    for (const auto& span : spans) {
      auto it = std::upper_bound(merged.begin(), merged.end(), span.from,
                                 [](std::uint64_t v, const Span& s) { return v < s.from; });
      if (it == merged.begin() || std::prev(it)->to < span.to) return false;
    }
    return true;
  }
};

Result<std::uint64_t> fetch_batch(Client& client, const std::string& address, const std::vector<Span>& spans,
                                  const RangeSettings& settings, bool several, const Writer& write) {
  Range range;
  if (several) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the chained temporaries.
    for (const auto& span : spans) {
      if (!range.list.empty()) range.list += ',';
      range.list += std::to_string(span.from);
      range.list += '-';
      // Spans exclude their end but HTTP ranges include it: {0,100} becomes "0-99". A span must
      // therefore hold at least one byte.
      range.list += std::to_string(span.to - 1);
    }
  } else {
    range = {spans.front().from, spans.front().to};
  }
  std::optional<Multipart> multipart;
  std::optional<std::uint64_t> single_at;
  std::uint64_t single_end = 0;
  std::optional<std::uint64_t> total = settings.total;
  Coverage coverage;
  Writer noted = [&](std::uint64_t offset, std::span<const unsigned char> bytes) -> Status {
    coverage.add(offset, offset + bytes.size());
    return write(offset, bytes);
  };

  // Decides how `sink` reads the body: a range in the answer's own head means one plain part, even
  // if several were asked for, otherwise a multipart type is needed. A 200 to a request for
  // several ranges also sets the shared flag, which makes `fetch_spans` repeat the batch one span
  // at a time.
  auto check = [&](const Answer& answer) -> Status {
    if (answer.status != 206) {
      if (several && answer.status == 200 && settings.single) settings.single->store(true);
      return bad("the server answered a range request with status " + std::to_string(answer.status));
    }
    if (answer.range) {
      if (total && answer.range->total != *total) return bad("the server's length differs");
      total = answer.range->total;
      single_at = answer.range->first;
      single_end = answer.range->last + 1;
      return {};
    }
    auto boundary = byteranges_boundary(answer.content_type);
    if (!several || !boundary) return bad("a partial answer without its range");
    multipart.emplace(*boundary, total, noted);
    return {};
  };
  auto sink = [&](std::span<const unsigned char> chunk) -> Status {
    if (multipart) return multipart->add(chunk);
    if (!single_at) return bad("a partial answer without its range");
    // Bytes past the announced range are dropped rather than written beyond its end.
    auto n = std::min<std::uint64_t>(chunk.size(), single_end - *single_at);
    if (auto written = noted(*single_at, chunk.first(static_cast<std::size_t>(n))); !written) return written;
    *single_at += n;
    return {};
  };
  auto status = get_range(client, address, range, check, sink);
  if (!status) {
    // A server that does not know the resource, or refuses what was asked, will not change its mind.
    if (status.error().starts_with("http status:")) return failure(std::string(unusable) + status.error());
    return failure(status.error());
  }
  if (multipart) {
    if (auto ended = multipart->end(); !ended) return failure(ended.error());
    total = multipart->total();
  }
  // A well-formed 206 may still carry less than was asked, so success rests on the bytes received,
  // not on the status.
  if (!coverage.covers(spans)) {
    // One part where several were asked for: the server takes no more than one range per request.
    if (several && !multipart && settings.single) settings.single->store(true);
    return failure(std::string(unusable) + "the answer lacks ranges that were asked for");
  }
  return total.value_or(0);
}

}  // namespace

bool is_unusable(const std::string& message) { return message.starts_with(unusable); }

// 320 spans go out as requests of 150, 150 and 20. `first` moves on only after a success, so a
// batch repeated singly starts again at its first span, and `write` may then receive the same
// offsets twice. The repeat cannot loop, because `several` is false once the flag is set. With no
// flag in the settings, the failure is returned at once.
Result<std::uint64_t> fetch_spans(Client& client, const std::string& address, const std::vector<Span>& spans,
                                  const RangeSettings& settings, const Writer& write) {
  RangeSettings now = settings;
  for (std::size_t first = 0; first < spans.size();) {
    bool several = spans.size() - first > 1 && !(settings.single && settings.single->load());
    std::size_t count = several ? std::min(spans_per_request, spans.size() - first) : 1;
    std::vector<Span> batch(spans.begin() + static_cast<std::ptrdiff_t>(first),
                            spans.begin() + static_cast<std::ptrdiff_t>(first + count));
    auto total = fetch_batch(client, address, batch, now, several, write);
    // A server that mishandled several ranges gets them one at a time from here on.
    if (!total && several && settings.single && settings.single->load()) continue;
    if (!total) return total;
    // Later batches are checked against this length, so a file that changes size between requests
    // is refused.
    now.total = *total;
    first += count;
  }
  return now.total.value_or(0);
}

// For `multipart/byteranges; boundary="abc"` the result is `abc`. Type and parameter name match in
// any case, but the value keeps its own, since the body is searched for it exactly.
std::optional<std::string> byteranges_boundary(std::string_view type) {
  auto semicolon = type.find(';');
  if (!same_letters(trim(type.substr(0, semicolon)), "multipart/byteranges") || semicolon == std::string_view::npos)
    return std::nullopt;
  for (auto rest = type.substr(semicolon + 1); !rest.empty();) {
    auto next = rest.find(';');
    auto parameter = trim(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    auto equals = parameter.find('=');
    if (equals == std::string_view::npos || !same_letters(trim(parameter.substr(0, equals)), "boundary")) continue;
    auto value = trim(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty() || value.size() > 200) return std::nullopt;
    // A line break inside the boundary would let a part's head be read out of order.
    for (unsigned char c : value)
      if (c < 0x20 || c == 0x7F) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

// Delimiters in the body are the boundary with two dashes in front, so these are stored with it.
// Without a known total, the first part sets it and later parts must agree.
Multipart::Multipart(std::string boundary, std::optional<std::uint64_t> total, Writer write)
    : boundary_("--" + std::move(boundary)), total_(total), write_(std::move(write)) {}

// Chunks may split the body anywhere, so the state lives in members: `left_` above zero means
// inside a part's data, otherwise bytes gather in `head_` until a head is complete.
Status Multipart::add(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    if (left_ > 0) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
      if (auto written = write_(at_, bytes.first(n)); !written) return written;
      at_ += n;
      left_ -= n;
      bytes = bytes.subspan(n);
      continue;
    }
    if (closed_) return {};  // the epilogue is ignored
    // A part's head: the delimiter line, header lines, an empty line.
    auto before = head_.size();
    head_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string_view head = head_;
    auto delimiter = head.find(boundary_);
    // The delimiter followed by two more dashes closes the body. If those dashes have not arrived
    // yet, no empty line follows either, so the code below waits for more.
    if (delimiter != std::string_view::npos && head.substr(delimiter + boundary_.size()).starts_with("--")) {
      closed_ = true;
      return {};
    }
    // Searching from behind the delimiter keeps an empty line in a preamble from passing as the
    // end of the head.
    auto end = head.find("\r\n\r\n", delimiter == std::string_view::npos ? 0 : delimiter + boundary_.size());
    if (delimiter == std::string_view::npos || end == std::string_view::npos) {
      // The limit applies only while the head is incomplete; a large chunk holding a whole head
      // plus data passes.
      if (head_.size() > 16384) return bad("a multipart answer with an overlong part head");
      return {};
    }
    std::optional<ContentRange> range;
    for (auto lines = head.substr(delimiter, end - delimiter); !lines.empty();) {
      auto next = lines.find("\r\n");
      auto line = lines.substr(0, next);
      lines = next == std::string_view::npos ? std::string_view{} : lines.substr(next + 2);
      if (line.size() > 14 && same_letters(line.substr(0, 14), "content-range:"))
        range = parse_content_range(trim(line.substr(14)));
    }
    if (!range) return bad("a multipart part without a valid range");
    if (total_ && range->total != *total_) return bad("the server's length differs");
    total_ = range->total;
    at_ = range->first;
    left_ = range->last - range->first + 1;
    // The bytes after the head belong to the part.
    std::size_t used = end + 4 - before;
    head_.clear();
    bytes = bytes.subspan(used);
  }
  return {};
}

// To be called once the whole body has gone through `add`. Complete parts are not enough: without
// the closing delimiter, further parts may have been cut off.
Status Multipart::end() const {
  if (left_ > 0 || !closed_) return bad("a multipart answer that ends early");
  return {};
}

}  // namespace update::delta
