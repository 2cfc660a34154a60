// One file on its way from the server: fetched in one or more pieces into a partial file that is named
// for the content it can only ever become, continued after a cut connection or a killed launcher, and
// moved into place only when the SHA-256 of the whole file is the listed one.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "result.h"
#include "update/list/file_list.h"
#include "update/net/http.h"
#include "update/net/offers.h"

namespace update {

// The partial file of a destination: its name carries the start of the listed hash (the tag), so bytes
// fetched for one content are never continued toward another.
[[nodiscard]] std::string partial_tag(const Entry& entry);
[[nodiscard]] std::filesystem::path partial_path(const std::filesystem::path& destination, const Entry& entry);
// Beside a partial file of a file split over several connections: which of its bytes are written.
[[nodiscard]] std::filesystem::path record_path(const std::filesystem::path& partial);
// Removes the partial files (and their records) left beside the destination for any content but the
// given one; with no entry, every one of them. Older launchers' "<file>.part" goes too, and so does a
// record whose partial file is gone.
void remove_partials(const std::filesystem::path& destination, const Entry* keep);
// The same for many files of one folder, listing it once: file names with the entry to keep (or none).
// A name for which `listed` is true is a file of a list, whatever it looks like, and stays.
void remove_partials_in(const std::filesystem::path& folder, const std::map<std::string, const Entry*>& files,
                        const std::function<bool(const std::filesystem::path&)>& listed);

struct Job;

// Unfinished pieces shorter than this stay with the connection that has them; longer ones are asked
// for half at a time, so a split can take the other half.
inline constexpr std::uint64_t split_threshold = 16ull << 20;

// What a file on its way shares with its run: the byte counter and whether the server has shown that
// it does not serve ranges (no more splitting then).
struct JobSettings {
  std::atomic<std::uint64_t>* counter = nullptr;
  std::atomic<bool>* ranges_refused = nullptr;
  // Flush the file's content to the disk before its rename, where the run cannot flush all at once.
  bool flush_each = false;
  // True for a file the list names: never taken for a partial file, whatever its name.
  std::function<bool(const std::filesystem::path&)> listed;
  // Where splitting starts (split_threshold for files); a small patch is worth splitting sooner.
  std::uint64_t split_from = split_threshold;
  // The verified file stays at its partial name instead of replacing the destination (a patch, which
  // is read once and removed).
  bool keep_partial = false;
};

// The partial file of the job, where a `keep_partial` job leaves its verified content.
[[nodiscard]] std::filesystem::path partial_of(const Job& job);

[[nodiscard]] std::shared_ptr<Job> make_job(std::string address, std::filesystem::path destination, Entry entry,
                                            JobSettings settings);

// Opens the partial file (continuing one left for this content) and lays out its pieces, so idle
// connections can take a share at once; `attempt` does it when it has not been done.
[[nodiscard]] Status prepare(Job& job);

// Points the job's next requests at another address of the same content (a mirror); its partial file
// is continued from there.
void retarget(Job& job, std::string address);

// One attempt of the connection that took the file: it continues a partial file left by an earlier
// attempt or run, fetches every piece no other connection works on, waits for those that do, verifies
// the whole file and moves it over the destination. On failure the counter holds only the bytes still
// in the partial file, and a later attempt continues from them.
[[nodiscard]] Status attempt(Job& job, Client& client);

// Ends a job that will not be attempted again. The partial file stays for the next run only when its
// bytes are worth continuing (the transfer broke off); a write failure or a wrong digest removes it.
// True when a partial file stays.
bool abandon(Job& job);

// True when the job failed on the local system (the partial file could not be made or written: "Is a
// directory", "File name too long", "Permission denied"), which waiting does not heal.
[[nodiscard]] bool failed_locally(Job& job);

// An idle connection takes over the second half of the job's longest unfinished piece, when enough is
// left to be worth a request of its own; false when there was nothing to take. The cut never falls
// inside the piece's request in flight, so the server sends no byte of the file twice.
bool help(Job& job, Client& client);
// The bytes an idle connection would take over from the job, when it may be split; else 0.
[[nodiscard]] std::uint64_t splittable(Job& job);
// The job as work idle connections of its run may help with (help and splittable).
[[nodiscard]] std::shared_ptr<Offer> offer_of(const std::shared_ptr<Job>& job);

}  // namespace update
