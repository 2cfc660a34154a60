// The player's say over the download: one byte budget per second shared by every transfer of the
// process, and a pause that holds them all still. With no limit and nothing paused it costs two atomic
// reads per received chunk.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "result.h"

namespace update {

class Governor;

// A connection's share of the speed limit, booked ahead in slabs: the connection sleeps once a slab
// rather than once a received chunk (libcurl hands over 16 KiB at a time), so a limit costs few
// wakeups. Slabs grow while the limit holds the connection back, up to a quarter second of the limit
// and to what the connection receives in an eighth of a second at its own pace. The allowance outlives
// each request, so a connection fetching small files sleeps once for several of them. A booking not
// spent within a second of its turn is forgotten, so a connection that sat idle brings back no burst;
// what is left ahead when the connection ends goes back to the budget.
class Allowance {
 public:
  Allowance() = default;
  Allowance(const Allowance&) = delete;
  Allowance& operator=(const Allowance&) = delete;
  ~Allowance();

 private:
  friend class Governor;
  Governor* governor_ = nullptr;
  std::uint64_t left_ = 0;       // bytes booked and not yet received
  std::uint64_t booked_at_ = 0;  // the limit they were booked at; another limit forgets them
  std::uint64_t slab_ = 0;       // the size of the latest slab
  bool waited_ = false;          // whether its turn had to be waited for
  std::chrono::steady_clock::time_point turn_{};   // where the latest slab's time begins on the horizon
  std::chrono::steady_clock::time_point end_{};    // and where it ends
  std::chrono::steady_clock::time_point start_{};  // when its bytes could first come
};

class Governor {
 public:
  using Clock = std::chrono::steady_clock;

  // Bytes per second for all transfers together; 0 for no limit. Applies at once, mid-transfer too.
  void set_limit(std::uint64_t bytes_per_second);
  [[nodiscard]] std::uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }

  // Every transfer holds still at its next chunk (or within a second when none comes) until resumed:
  // its connection, the bytes in flight and its partial file are kept, so nothing is fetched twice.
  void pause();
  void resume();
  [[nodiscard]] bool paused() const { return paused_.load(std::memory_order_relaxed); }
  // How many pauses there have been: an attempt that spans a pause may have lost its connection
  // through no fault of its source.
  [[nodiscard]] std::uint64_t pauses() const { return pauses_.load(std::memory_order_relaxed); }

  // Waits while paused; true when it waited.
  bool hold();
  // Accounts for `bytes` just received by the connection holding `allowance` and waits while its share
  // of the budget is spent (or the run is paused), so the connections that are busy share the budget.
  void take(Allowance& allowance, std::uint64_t bytes);

  // Spare connections (those a run adds for small files) wait here before each file while the limit
  // holds a busy connection back: they would bring no byte more, only more connections sleeping in
  // turn. True when there is room for one: no connection sleeps for its turn, one found its turn free
  // (the busy ones leave part of the budget unused), the limit changed or `release_spares` was called;
  // false when `longest` passed first, so the caller looks again whether it still has work.
  bool wait_for_room(Clock::duration longest);
  // Every spare goes on: its run has no more for it, or ends.
  void release_spares();

 private:
  std::atomic<std::uint64_t> limit_{0};
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> pauses_{0};
  friend class Allowance;
  // Bytes booked that no transfer will receive: the budget gets their time back.
  void give_back(const Allowance& allowance);

  std::mutex lock_;
  std::condition_variable changed_;
  // The moment every byte taken so far is paid for at the limit; a quiet moment lets it fall behind
  // now by at most the burst, which later bytes may use at once.
  Clock::time_point horizon_ = Clock::now();
  std::uint64_t changes_ = 0;  // limit changes and resumes: a waiter's debt is forgiven
  std::vector<Allowance*> waiting_;  // the connections sleeping until their turn
  std::condition_variable spare_;
  int spares_ = 0;                // spare connections waiting for room
  int rooms_ = 0;                 // free turns and unused time found since, each for one of them
  std::uint64_t releases_ = 0;    // limit changes and releases: every spare goes on
};

// The process's one governor: the launcher runs one update at a time.
[[nodiscard]] Governor& governor();

// "speed_limit.txt": the limit in bytes per second as a decimal number. Missing, unreadable or damaged
// means no limit.
inline constexpr std::string_view speed_limit_name = "speed_limit.txt";
[[nodiscard]] std::uint64_t read_speed_limit(const std::filesystem::path& dir);
// Writes the limit (0 removes the file: no limit).
[[nodiscard]] Status write_speed_limit(const std::filesystem::path& dir, std::uint64_t bytes_per_second);
// A rate as operators write it: bytes per second with an optional K, M or G (2^10, 2^20, 2^30).
[[nodiscard]] std::optional<std::uint64_t> parse_rate(std::string_view text);

}  // namespace update
