// The ranges of one served file fetched over every connection of the run, as a large file is: the
// ranges are cut into parts of about equal bytes, and the connection that owns them and every idle
// connection that offers help take the next part until none is left.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "update/delta/ranges.h"
#include "update/net/offers.h"

namespace update::delta {

class Spread {
 public:
  // The writer may be called from several connections at once, each with bytes of its own.
  Spread(std::string address, const std::vector<Span>& spans, RangeSettings settings, Writer write);

  // The owner's connection fetches parts until none is left, then waits for the helpers. The total
  // length the server gave, or the first failure of any connection (no part is taken after one).
  [[nodiscard]] Result<std::uint64_t> fetch(Client& client);
  // The bytes of the parts nobody has taken yet.
  [[nodiscard]] std::uint64_t left();
  // An idle connection fetches the next part; false when there is none.
  bool help(Client& client);

 private:
  [[nodiscard]] std::optional<std::vector<Span>> take();
  void fetch_part(Client& client, const std::vector<Span>& part);

  std::string address_;
  RangeSettings settings_;
  Writer write_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::vector<Span>> parts_;
  std::uint64_t left_ = 0;
  int active_ = 0;
  bool closed_ = false;  // after a failure or the owner's end: no part is taken any more
  std::optional<std::string> failure_;
  std::optional<std::uint64_t> total_;
};

// Cuts ascending spans into parts of about `part_bytes` each (a longer span is cut too).
[[nodiscard]] std::deque<std::vector<Span>> cut_into_parts(const std::vector<Span>& spans, std::uint64_t part_bytes);

// Fetches the spans over the owner's connection and every idle one of the run's (through `offers`; the
// owner's alone without).
[[nodiscard]] Result<std::uint64_t> fetch_spread(Client& client, Offers* offers, const std::string& address,
                                                 const std::vector<Span>& spans, const RangeSettings& settings,
                                                 const Writer& write);

}  // namespace update::delta
