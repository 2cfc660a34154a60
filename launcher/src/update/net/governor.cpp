#include "update/net/governor.h"

#include <algorithm>
#include <charconv>

#include "platform/file.h"
#include "text.h"

namespace update {
namespace {

// The budget a quiet moment may save up: 150 ms worth, so no second ever sees much more
// than the limit.
constexpr std::chrono::milliseconds burst{150};

}  // namespace

void Governor::set_limit(std::uint64_t bytes_per_second) {
  {
    std::lock_guard guard(lock_);
    limit_.store(bytes_per_second, std::memory_order_relaxed);
    horizon_ = Clock::now();
    ++changes_;
  }
  changed_.notify_all();
}

void Governor::pause() {
  {
    std::lock_guard guard(lock_);
    if (!paused_.load(std::memory_order_relaxed)) pauses_.fetch_add(1, std::memory_order_relaxed);
    paused_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
}

void Governor::resume() {
  {
    std::lock_guard guard(lock_);
    paused_.store(false, std::memory_order_relaxed);
    horizon_ = Clock::now();
    ++changes_;
  }
  changed_.notify_all();
}

bool Governor::hold() {
  if (!paused()) return false;
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return !paused(); });
  return true;
}

// Each caller books its bytes on the horizon and sleeps once, until they are paid for: the connections
// that are busy share the budget without waking one another.
void Governor::take(std::uint64_t bytes) {
  hold();
  auto limit = this->limit();
  if (limit == 0) return;
  std::unique_lock guard(lock_);
  auto now = Clock::now();
  horizon_ = std::max(horizon_, now - std::chrono::duration_cast<Clock::duration>(burst));
  horizon_ += std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(limit)));
  // A chunk is small (16 KiB from libcurl): sleeping for each would cost more than the bytes. The
  // booking is exact; a connection sleeps once its debt reaches a tenth of a second, and meanwhile its
  // socket fills, so it then reads in large steps instead of waking for every small arrival.
  auto due = horizon_;
  if (due - now < std::chrono::milliseconds(100)) return;
  auto booked = changes_;
  changed_.wait_until(guard, due, [&] { return paused() || changes_ != booked; });
  if (paused()) changed_.wait(guard, [&] { return !paused(); });
}

Governor& governor() {
  static Governor one;
  return one;
}

std::uint64_t read_speed_limit(const std::filesystem::path& dir) {
  auto text = read_file(dir / std::string(speed_limit_name), 64);
  if (!text) return 0;
  auto value = trim(*text);
  std::uint64_t out = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
  if (error != std::errc() || end != value.data() + value.size() || value.empty()) return 0;
  return out;
}

Status write_speed_limit(const std::filesystem::path& dir, std::uint64_t bytes_per_second) {
  auto path = dir / std::string(speed_limit_name);
  if (bytes_per_second == 0) {
    platform::remove_name(path);
    return {};
  }
  return replace_file(path, std::to_string(bytes_per_second) + "\n");
}

std::optional<std::uint64_t> parse_rate(std::string_view text) {
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (unit == "K" || unit == "k")
    shift = 10;
  else if (unit == "M" || unit == "m")
    shift = 20;
  else if (unit == "G" || unit == "g")
    shift = 30;
  else if (!unit.empty())
    return std::nullopt;
  if (number > (UINT64_MAX >> shift)) return std::nullopt;
  return number << shift;
}

}  // namespace update
