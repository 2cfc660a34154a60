// Fetching chosen byte ranges of one served file: several per request where the server answers that
// correctly (a multipart answer), one per request where it does not.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result.h"
#include "update/delta/match.h"
#include "update/net/http.h"

namespace update::delta {

// Receives bytes of the file at their offset.
using Writer = std::function<Status(std::uint64_t offset, std::span<const unsigned char> bytes)>;

// A failure a differential download cannot get past by trying again (the server has no index, ignores
// ranges, answers with something else), as opposed to a broken connection. Its messages begin so.
inline constexpr std::string_view unusable = "unusable: ";
[[nodiscard]] bool is_unusable(const std::string& message);

struct RangeSettings {
  std::optional<std::uint64_t> total;   // the file's length, when known: every answer must say the same
  std::atomic<bool>* single = nullptr;  // set once a server mishandles several ranges; then one at a time
};

// Fetches every span (ascending, not overlapping) and hands each byte to the writer. The total length
// the server gave is returned.
[[nodiscard]] Result<std::uint64_t> fetch_spans(Client& client, const std::string& address,
                                                const std::vector<Span>& spans, const RangeSettings& settings,
                                                const Writer& write);

// [SECTION] Multipart answers, exposed for the tests
// Reads a multipart/byteranges body as it arrives and hands each part's bytes to the writer.
class Multipart {
 public:
  Multipart(std::string boundary, std::optional<std::uint64_t> total, Writer write);
  [[nodiscard]] Status add(std::span<const unsigned char> bytes);
  // After the last byte: whether the closing delimiter came.
  [[nodiscard]] Status end() const;
  [[nodiscard]] std::uint64_t total() const { return total_.value_or(0); }

 private:
  std::string boundary_;
  std::optional<std::uint64_t> total_;
  Writer write_;
  std::string head_;
  std::uint64_t at_ = 0, left_ = 0;
  bool closed_ = false;
};
// The boundary of a multipart/byteranges content type; absent for any other type.
[[nodiscard]] std::optional<std::string> byteranges_boundary(std::string_view content_type);

}  // namespace update::delta
