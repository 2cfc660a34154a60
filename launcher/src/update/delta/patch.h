// The launcher's side of differential updates: a listed file whose earlier content is on disk is
// rebuilt from a patch the server made from that content, or from the blocks the old file already
// holds and the ranges it lacks, or copied from another path of the install folder that holds the same
// content. The SHA-256 of the whole file decides, as
// for every download; whatever goes wrong falls back to the whole-file download.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "main/shared.h"
#include "result.h"
#include "update/list/file_list.h"
#include "update/mirrors/mirrors.h"
#include "update/net/http.h"
#include "update/net/offers.h"
#include "update/update_run.h"

namespace update::delta {

// What the files of one run share.
struct Context {
  Context(std::filesystem::path dir, const FileList& list) : dir(std::move(dir)), stored(list) {}
  std::filesystem::path dir;
  const FileList& stored;
  // The server has shown it publishes no indexes (none is asked for again), or that it mishandles
  // several ranges in one request.
  std::atomic<bool> no_index{false};
  std::atomic<bool> single{false};
  // Idle connections of the run, which take a share of a patch's ranges.
  Offers* offers = nullptr;
  // True for a file the list names: never taken for a partial file, whatever its name.
  std::function<bool(const std::filesystem::path&)> listed;
  std::mutex deferred_lock;
  std::set<std::string> deferred;  // paths whose check for already current content waits for `fetch`
  // The stored list by content: hash -> the list paths it vouches for. Made when first needed, so a run
  // with nothing to fetch never pays for it.
  std::once_flag vouched_once;
  std::multimap<std::string, std::string> vouched;
};

// True when the file at the list path is left unhashed until `fetch`: the stored list vouches for
// another content there, and the file is one a block index may describe. `fetch` checks it itself
// before any whole download, so a server without indexes sees the run it always saw.
[[nodiscard]] bool defer_check(Context& context, const std::string& path, const Entry& entry);

enum class Outcome {
  placed,    // the destination holds the listed content
  fallback,  // nothing gained (or nothing to try): the file is fetched whole, as always
  failed,    // the connection failed on every attempt; the message says why
};
struct Patched {
  Outcome outcome = Outcome::fallback;
  std::string message;
  bool kept = false;  // a partial file stays for the next run to continue
};

// Tries, in order, a copy of the same content from another vouched-for path and a differential
// download from the earlier content at the destination (list path `path` below a source's address); each
// attempt after a broken connection continues the previous one, from another source or after the run's
// delays.
[[nodiscard]] Patched fetch(Context& context, Client& client, mirrors::Pool& sources, const std::string& path,
                            const Entry& entry, const std::filesystem::path& destination, Shared& shared,
                            RetryDelays delays);

// The bytes [from, at) the partial file holds, as its record (or, without one, its length) says.
[[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> held(const std::filesystem::path& partial,
                                                                        std::uint64_t size);

}  // namespace update::delta
