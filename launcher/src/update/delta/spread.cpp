/*
 * Shares the byte ranges of one file between connections: the spans are cut into a queue of parts,
 * which the owner drains through fetch and other connections through help. Both paths use take and
 * fetch_part, so the queue, byte count, parts under way and first failure are handled under one
 * lock while the transfers run outside it.
 */
#include "update/delta/spread.h"

#include <algorithm>

namespace update::delta {
namespace {

// Parts small enough that four connections share a patch evenly, large enough that their round trips
// stay few: a part is one request (or a few, past the spans one request may carry).
constexpr std::uint64_t parts_wanted = 16;
constexpr std::uint64_t smallest_part = 256ull << 10;
constexpr std::uint64_t largest_part = 32ull << 20;

}  // namespace

std::deque<std::vector<Span>> cut_into_parts(const std::vector<Span>& spans, std::uint64_t part_bytes) {
  std::deque<std::vector<Span>> parts;
  // Starting as if a part were full makes the first byte open one, so empty input gives no parts.
  // With part_bytes 100, spans 0-150 and 200-230 become {0-100} and {100-150, 200-230}. part_bytes
  // must be above zero, or nothing would advance.
  std::uint64_t in_part = part_bytes;
  for (auto span : spans) {
    while (span.to > span.from) {
      if (in_part >= part_bytes) {
        parts.emplace_back();
        in_part = 0;
      }
      auto take = std::min(span.to - span.from, part_bytes - in_part);
      parts.back().push_back({span.from, span.from + take});
      in_part += take;
      span.from += take;
    }
  }
  return parts;
}

Spread::Spread(std::string address, const std::vector<Span>& spans, RangeSettings settings, Writer write)
    : address_(std::move(address)), settings_(settings), write_(std::move(write)) {
  std::uint64_t total = 0;
  for (const auto& span : spans) total += span.to - span.from;
  // 64 MiB gives 16 parts of 4 MiB; 1 MiB gives 4 of 256 KiB; 1 GiB gives 32 of 32 MiB.
  parts_ = cut_into_parts(spans, std::clamp(total / parts_wanted, smallest_part, largest_part));
  left_ = total;
}

std::optional<std::vector<Span>> Spread::take() {
  std::lock_guard guard(lock_);
  if (closed_ || parts_.empty()) return std::nullopt;
  auto part = std::move(parts_.front());
  parts_.pop_front();
  // Removal and the active count change under the same lock, so the owner cannot see an empty
  // queue with nothing active while a part is still to be fetched.
  for (const auto& span : part) left_ -= span.to - span.from;
  ++active_;
  return part;
}

void Spread::fetch_part(Client& client, const std::vector<Span>& part) {
  RangeSettings settings;
  {
    std::lock_guard guard(lock_);
    settings = settings_;
    // The length learned from an earlier part is demanded of later ones.
    if (total_) settings.total = total_;
  }
  auto got = fetch_spans(client, address_, part, settings, write_);
  {
    std::lock_guard guard(lock_);
    --active_;
    if (got && !total_) total_ = *got;
    if (!got && !failure_) {
      failure_ = got.error();
      closed_ = true;
    }
  }
  changed_.notify_all();
}

Result<std::uint64_t> Spread::fetch(Client& client) {
  while (auto part = take()) fetch_part(client, *part);
  std::unique_lock guard(lock_);
  closed_ = true;
  // Helpers may still be calling the writer, which can refer to the caller's state.
  changed_.wait(guard, [&] { return active_ == 0; });
  if (failure_) return failure(*failure_);
  return total_.value_or(settings_.total.value_or(0));
}

std::uint64_t Spread::left() {
  std::lock_guard guard(lock_);
  return closed_ ? 0 : left_;
}

bool Spread::help(Client& client) {
  auto part = take();
  if (!part) return false;
  fetch_part(client, *part);
  return true;
}

Result<std::uint64_t> fetch_spread(Client& client, Offers* offers, const std::string& address,
                                   const std::vector<Span>& spans, const RangeSettings& settings, const Writer& write) {
  auto spread = std::make_shared<Spread>(address, spans, settings, write);
  // The callbacks share ownership: a helper arriving after the owner's end finds a closed Spread,
  // not a destroyed one.
  auto offer = std::make_shared<Offer>(
      Offer{[spread] { return spread->left(); }, [spread](Client& helper) { return spread->help(helper); }});
  if (offers) offers->add(offer);
  auto result = spread->fetch(client);
  if (offers) offers->remove(offer);
  return result;
}

}  // namespace update::delta
