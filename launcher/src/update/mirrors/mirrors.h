// Mirrors: the other base addresses an operator lists in "mirrors.txt", and the sources (the configured
// base address and those mirrors) one update run spreads its file and index requests over, dropping one
// that keeps failing. The server's texts never come from a mirror; the SHA-256 of each file decides.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "update/net/governor.h"
#include "update/update_run.h"

namespace update::mirrors {

inline constexpr std::string_view mirrors_name = "mirrors.txt";
// The sources of one run at most, the configured base address included.
inline constexpr std::size_t most_sources = 16;

struct Parsed {
  std::vector<std::string> bases;    // each ending in "/", in the order listed
  std::vector<std::string> skipped;  // one line each: "mirrors.txt line N: why it was left out"
};
// One base address a line; blank lines and the spaces around an address are ignored. A line that is no
// http:// or https:// address in UTF-8, or names an address already taken (the configured one included;
// scheme and host in any letter case), is skipped with its reason; mirrors past `most_sources` are
// skipped with one line saying how many.
[[nodiscard]] Parsed parse(std::string_view text, std::string_view base);

// The sources of one run and their health. Source 0 is the configured base address.
class Pool {
 public:
  Pool(std::string base, const std::vector<std::string>& mirrors);
  [[nodiscard]] std::size_t size() const { return sources_.size(); }
  [[nodiscard]] const std::string& base(std::size_t source) const { return sources_[source].base; }
  // A healthy source outside `tried` for a connection about to ask it for `bytes`: the one fewest
  // connections use now, then the one given the fewest bytes; a source that has served nothing yet
  // only while it has fewer than four connections or no other source is left. None when every healthy
  // one was tried.
  [[nodiscard]] std::optional<std::size_t> take(const std::set<std::size_t>& tried, std::uint64_t bytes);
  // The connection is done with the source. A source that failed twice is dropped for the rest of the
  // run, unless it is the last healthy one: with nothing else to ask, it is asked again after a pause.
  void give_back(std::size_t source, bool failed);
  // The connection is done with the source without a verdict on it (a pause cut its attempt short).
  void release(std::size_t source);
  [[nodiscard]] bool healthy(std::size_t source) const;

 private:
  struct Source {
    std::string base;
    int active = 0;
    int failures = 0;
    bool dropped = false;
    bool proven = false;  // has served a file in this run
    std::uint64_t given = 0;
  };
  static constexpr int unproven_connections = 4;
  mutable std::mutex lock_;
  std::vector<Source> sources_;
};

// What an attempt's result means for its source.
enum class Verdict {
  done,           // the result stands (success, or a failure no other source would heal)
  source_failed,  // the source failed: another one is tried
};

// The attempts at one file (of `bytes`) over the pool: each healthy source in turn, the least busy
// first, until one succeeds; when every one has failed it, a pause and another round, twice (the run's
// delays), as a run with the base address alone always did. Returns the last attempt's result.
template <class Attempt, class Judge>
auto over_sources(Pool& pool, RetryDelays delays, std::uint64_t bytes, Attempt&& attempt, Judge&& judge)
    -> decltype(attempt(std::string())) {
  using Outcome = decltype(attempt(std::string()));
  std::optional<Outcome> last;
  for (auto pause : {std::chrono::milliseconds(0), delays.first, delays.second}) {
    // The pauses are for the network: they come only after every source has failed the file.
    if (last) std::this_thread::sleep_for(pause);
    std::set<std::size_t> tried;
    while (auto source = pool.take(tried, bytes)) {
      auto pauses = governor().pauses();
      last.emplace(attempt(pool.base(*source)));
      bool failed = judge(*last) == Verdict::source_failed;
      // A connection lost during a long pause is no fault of its source: the same source goes on.
      if (failed && governor().pauses() != pauses) {
        pool.release(*source);
        continue;
      }
      pool.give_back(*source, failed);
      if (!failed) return std::move(*last);
      tried.insert(*source);
    }
    if (!last) break;
  }
  return std::move(*last);
}

}  // namespace update::mirrors
