#include "update/net/governor.h"

#include <algorithm>
#include <charconv>

#include "platform/file.h"
#include "text.h"

namespace update {
namespace {

// The budget a quiet moment may save up: a quarter of a second's worth, so no second ever sees much more
// than the limit, and at least one chunk of a transfer.
double burst(std::uint64_t limit) { return std::max(static_cast<double>(limit) / 4.0, 65536.0); }

}  // namespace

void Governor::set_limit(std::uint64_t bytes_per_second) {
  {
    std::lock_guard guard(lock_);
    limit_.store(bytes_per_second, std::memory_order_relaxed);
    tokens_ = 0;
    refilled_ = Clock::now();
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
    tokens_ = 0;
    refilled_ = Clock::now();
  }
  changed_.notify_all();
}

void Governor::refill(Clock::time_point now) {
  auto limit = limit_.load(std::memory_order_relaxed);
  double seconds = std::chrono::duration<double>(now - refilled_).count();
  refilled_ = now;
  tokens_ = std::min(tokens_ + seconds * static_cast<double>(limit), burst(limit));
}

bool Governor::hold() {
  if (!paused()) return false;
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return !paused(); });
  return true;
}

void Governor::take(std::uint64_t bytes) {
  hold();
  if (limit() == 0) return;
  std::unique_lock guard(lock_);
  refill(Clock::now());
  tokens_ -= static_cast<double>(bytes);
  while (true) {
    if (paused()) {
      changed_.wait(guard, [&] { return !paused(); });
      continue;
    }
    auto limit = limit_.load(std::memory_order_relaxed);
    if (tokens_ >= 0 || limit == 0) return;
    // Woken early when the limit changes or the run is paused.
    auto wait = std::chrono::duration<double>(-tokens_ / static_cast<double>(limit));
    changed_.wait_for(guard, std::chrono::duration_cast<Clock::duration>(wait));
    refill(Clock::now());
  }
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
