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

Allowance::~Allowance() {
  if (governor_ && left_ > 0) governor_->give_back(left_, booked_at_);
}

// Each transfer books a slab of bytes on the horizon and sleeps until the slab's turn comes, then
// receives the slab without asking again: the connections that are busy share the budget in turns.
void Governor::take(Allowance& allowance, std::uint64_t bytes) {
  hold();
  auto limit = this->limit();
  if (allowance.booked_at_ != limit) allowance.left_ = 0;  // booked at a limit no longer in force
  allowance.booked_at_ = limit;
  allowance.governor_ = this;
  if (limit == 0) return;
  if (allowance.left_ >= bytes) {
    allowance.left_ -= bytes;
    return;
  }
  std::uint64_t owed = bytes - allowance.left_;
  // Slabs start small and double, up to a sixteenth of a second: a small file books little more
  // than it receives, and the slabs the busy connections hold ahead stay a small part of any second.
  std::uint64_t largest = std::clamp<std::uint64_t>(limit / 16, 16u << 10, 4u << 20);
  std::uint64_t slab = std::max(owed, std::min(allowance.slab_, largest));
  allowance.slab_ = std::min(allowance.slab_ * 2, largest);
  allowance.left_ = slab - owed;
  std::unique_lock guard(lock_);
  auto now = Clock::now();
  horizon_ = std::max(horizon_, now - std::chrono::duration_cast<Clock::duration>(burst));
  auto turn = horizon_;
  horizon_ += std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(slab) / static_cast<double>(limit)));
  // The slab's bytes are received from its turn on; a turn less than a millisecond away is not slept for.
  if (turn - now >= std::chrono::milliseconds(1)) {
    auto booked = changes_;
    changed_.wait_until(guard, turn, [&] { return paused() || changes_ != booked; });
  }
  if (paused()) changed_.wait(guard, [&] { return !paused(); });
}

void Governor::give_back(std::uint64_t bytes, std::uint64_t booked_at) {
  std::lock_guard guard(lock_);
  if (booked_at == 0 || booked_at != limit()) return;
  horizon_ -= std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(booked_at)));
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
