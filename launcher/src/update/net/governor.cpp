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
// How long booked bytes stay good after their turn.
constexpr std::chrono::seconds booking_lasts{1};

}  // namespace

void Governor::set_limit(std::uint64_t bytes_per_second) {
  {
    std::lock_guard guard(lock_);
    limit_.store(bytes_per_second, std::memory_order_relaxed);
    // A new limit starts as after a quiet moment: what is already in flight may come at once.
    horizon_ = Clock::now() - burst;
    ++changes_;
    ++releases_;
  }
  changed_.notify_all();
  spare_.notify_all();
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

bool Governor::wait_for_room(Clock::duration longest) {
  std::unique_lock guard(lock_);
  if (limit() == 0 || waiting_.empty()) return true;
  auto released = releases_;
  ++spares_;
  bool room = spare_.wait_for(guard, longest, [&] { return rooms_ > 0 || releases_ != released; });
  --spares_;
  if (room && rooms_ > 0) --rooms_;
  return room;
}

void Governor::release_spares() {
  {
    std::lock_guard guard(lock_);
    ++releases_;
    rooms_ = 0;
  }
  spare_.notify_all();
}

Allowance::~Allowance() {
  if (governor_ && left_ > 0) governor_->give_back(*this);
}

namespace {

using Clock = Governor::Clock;

Clock::duration at_limit(std::uint64_t bytes, std::uint64_t limit) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(limit)));
}

// The next slab: twice the last when the connection had to wait for its turn (the limit holds it back,
// and each wakeup from an idle wait costs the processor more than the bytes it lets in), the same
// otherwise; never more than the connection receives in an eighth of a second at its own pace, nor
// more than a quarter second of the limit. A connection the limit does not hold back, or that the
// server feeds slowly, books little ahead, so it never holds back the others' turns.
std::uint64_t next_slab(std::uint64_t last, bool waited, Clock::duration spent, std::uint64_t limit) {
  constexpr std::uint64_t smallest = 16u << 10;
  std::uint64_t largest = std::clamp<std::uint64_t>(limit / 4, smallest, 16u << 20);
  if (last == 0) return smallest;
  double seconds = std::max(std::chrono::duration<double>(spent).count(), 1e-3);
  auto paced = static_cast<std::uint64_t>(static_cast<double>(last) / seconds / 8);
  return std::clamp<std::uint64_t>(std::min(paced, waited ? last * 2 : last), smallest, largest);
}

}  // namespace

// Each connection books a slab of bytes on the horizon and sleeps until the slab's turn comes, then
// receives the slab without asking again: the connections that are busy share the budget in turns.
void Governor::take(Allowance& allowance, std::uint64_t bytes) {
  allowance.governor_ = this;
  for (;;) {
    hold();
    auto limit = this->limit();
    if (allowance.booked_at_ != limit) {  // booked at a limit no longer in force
      allowance.left_ = 0;
      allowance.slab_ = 0;
    }
    allowance.booked_at_ = limit;
    if (limit == 0) return;
    auto now = Clock::now();
    if (now - allowance.start_ > booking_lasts) allowance.left_ = 0;
    if (allowance.left_ >= bytes) {
      allowance.left_ -= bytes;
      return;
    }
    std::uint64_t owed = bytes - allowance.left_;
    // A connection that received its last slab only after that slab's time had passed left the rest of
    // the time unused: nobody else could book it.
    bool late = allowance.slab_ > 0 && now > allowance.end_;
    allowance.slab_ = std::max(owed, next_slab(allowance.slab_, allowance.waited_, now - allowance.start_, limit));
    allowance.left_ = allowance.slab_ - owed;
    std::unique_lock guard(lock_);
    horizon_ = std::max(horizon_, now - burst);
    allowance.turn_ = horizon_;
    horizon_ += at_limit(allowance.slab_, limit);
    allowance.end_ = horizon_;
    allowance.start_ = std::max(allowance.turn_, now);
    // The slab's bytes are received from its turn on; a turn less than a millisecond away is not slept
    // for. The turn may come sooner while waiting: a connection booked before ends and gives its time back.
    allowance.waited_ = allowance.turn_ - now >= std::chrono::milliseconds(1);
    // A free turn, or time left unused: the budget has room for one more connection.
    if ((!allowance.waited_ || late) && spares_ > rooms_) {
      ++rooms_;
      spare_.notify_one();
    }
    if (!allowance.waited_) return;
    auto booked = changes_;
    waiting_.push_back(&allowance);
    while (!paused() && changes_ == booked && Clock::now() < allowance.turn_)
      changed_.wait_until(guard, allowance.turn_);
    std::erase(waiting_, &allowance);
    allowance.start_ = std::max(allowance.turn_, Clock::now());
    if (!paused() && changes_ == booked) return;
    // A pause, a resume or another limit voids the booking: the bytes are booked again on the new
    // horizon, so the connections waiting do not all come at once.
    allowance.left_ = 0;
  }
}

// The unused part of a booking that is still ahead goes back: every booking after it comes that much
// sooner, so no time is booked twice. What is already past is lost, as a quiet moment's time is.
void Governor::give_back(const Allowance& allowance) {
  {
    std::lock_guard guard(lock_);
    if (allowance.booked_at_ == 0 || allowance.booked_at_ != limit()) return;
    auto unused_from = std::max(Clock::now(), allowance.end_ - at_limit(allowance.left_, allowance.booked_at_));
    if (unused_from >= allowance.end_) return;
    auto hole = allowance.end_ - unused_from;
    for (Allowance* later : waiting_) {
      if (later->turn_ < allowance.end_) continue;
      later->turn_ -= hole;
      later->end_ -= hole;
    }
    horizon_ -= hole;
  }
  changed_.notify_all();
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
