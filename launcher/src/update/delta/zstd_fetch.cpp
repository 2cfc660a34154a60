#include "update/delta/zstd_fetch.h"

#include <algorithm>
#include <charconv>

#include "platform/platform.h"
#include "text.h"
#include "update/delta/zstd_patch.h"
#include "update/net/download.h"
#include "update/net/transfer.h"

namespace update::delta {
namespace {

// A patch larger than this share of its file is not worth applying: the whole file comes over the
// same connections, and applying a patch costs about a third of the file's fetch at 10 MiB/s per
// connection (measured on rebuilt archives of 120 and 300 MB).
constexpr double worth_patching = 0.6;
// The list of patches to one content is a few lines; anything longer is not one.
constexpr std::size_t listing_limit = 64 * 1024;
// A patch is split over the run's connections from this size on (a whole file only from 16 MiB).
constexpr std::uint64_t patch_split_from = 1ull << 20;

struct Listed {
  std::uint64_t size = 0;
  std::string hash;
};

// The line of the listing for the old content: "<old hash> <patch size> <patch SHA-256>".
std::optional<Listed> find_patch(std::string_view listing, std::string_view old_hash) {
  while (!listing.empty()) {
    auto end = listing.find('\n');
    auto line = trim(listing.substr(0, end));
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.starts_with(old_hash) || line.size() < old_hash.size() + 1 || line[old_hash.size()] != ' ') continue;
    line.remove_prefix(old_hash.size() + 1);
    auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    Listed out;
    auto parsed = std::from_chars(line.data(), line.data() + space, out.size);
    out.hash = std::string(trim(line.substr(space + 1)));
    if (parsed.ec != std::errc() || parsed.ptr != line.data() + space || !digest_text(out.hash)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// One patch made at publish time, step by step.
struct ZstdAttempt {
  Context& context;
  Client& client;
  mirrors::Pool& sources;
  const std::string& path;
  const Entry& entry;
  const std::filesystem::path& destination;
  Shared& shared;
  RetryDelays delays;
  std::string old_hash;
  Listed patch;
  std::shared_ptr<Job> job;
  bool from_mirror = false;  // the last attempt asked a mirror

  // The content the destination holds: as the stored list vouches for it, or as hashed when a stopped
  // run left it unvouched.
  bool know_old_content() {
    auto known = context.stored.find(path);
    if (known != context.stored.end() && digest_text(known->second.hash)) {
      old_hash = known->second.hash;
    } else {
      auto sum = sha256_file(destination);
      if (!sum) return false;
      old_hash = *sum;
    }
    return old_hash != entry.hash;
  }

  // The server's list of patches to the listed content names one from the old content.
  bool find_listed_patch() {
    std::string listing;
    auto got = get(client, url_for(sources.base(0), patches_path(entry.hash)),
                   [&](std::span<const unsigned char> bytes) -> Status {
                     if (listing.size() + bytes.size() > listing_limit) return failure("too long");
                     listing.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                     return Status{};
                   });
    if (!got) return false;
    auto found = find_patch(listing, old_hash);
    if (!found) return false;
    patch = *found;
    return true;
  }

  // The patch itself, fetched as a whole file is: over the run's connections and sources, continued
  // after a broken connection, checked against its SHA-256. Bytes it spares leave the total.
  Status fetch_patch() {
    job = make_job(
        url_for(sources.base(0), patch_path(old_hash, entry.hash)), destination, {patch.hash, patch.size},
        {&shared.bytes_done, nullptr, false, context.listed, std::max(patch_split_from, patch.size / 4), true});
    shared.bytes_total.fetch_sub(entry.size - patch.size);
    (void)prepare(*job);
    auto offer = offer_of(job);
    if (context.offers) context.offers->add(offer);
    auto result = mirrors::over_sources(
        sources, delays, patch.size,
        [&](const std::string& base) {
          from_mirror = base != sources.base(0);
          retarget(*job, url_for(base, patch_path(old_hash, entry.hash)));
          return attempt(*job, client);
        },
        [&](const Status& status) { return judge(status); });
    if (context.offers) context.offers->remove(offer);
    if (!result) give_up();
    return result;
  }

  // A source that broke off is left for another, and so is a mirror without the patch (it may lag
  // behind); the base address's answer that there is no usable patch stands.
  mirrors::Verdict judge(const Status& status) {
    if (status || failed_locally(*job)) return mirrors::Verdict::done;
    if (broke_off(status.error()) || from_mirror) return mirrors::Verdict::source_failed;
    return mirrors::Verdict::done;
  }
  static bool broke_off(const std::string& message) {
    return !message.starts_with("http status:") && message != "hash mismatch" && !message.starts_with("size mismatch");
  }

  // The patch is not used: its bytes and the total are as before it was tried.
  void give_up() {
    if (job) {
      (void)abandon(*job);
      auto part = partial_of(*job);
      platform::remove_name(record_path(part));
      platform::remove_name(part);
    }
    shared.bytes_total.fetch_add(entry.size - patch.size);
  }

  // The new content, from the patch and the old file, into the partial file; placed once its SHA-256
  // is the listed one.
  Status apply() {
    auto patch_file = partial_of(*job);
    auto part = partial_path(destination, entry);
    // An empty record: bytes of a killed application are never taken for held ones.
    if (auto recorded = write_file(record_path(part), ""); !recorded) return recorded;
    auto applied = apply_into(patch_file, part);
    platform::remove_name(patch_file);
    if (!applied) {
      platform::remove_name(part);
      platform::remove_name(record_path(part));
      return applied;
    }
    platform::remove_name(record_path(part));
    return platform::place_file(part, destination);
  }

  Status apply_into(const std::filesystem::path& patch_file, const std::filesystem::path& part) {
    auto sum = apply_patch_file(patch_file, destination, part, entry.size);
    if (!sum) return failure(sum.error());
    if (*sum != entry.hash) return failure("hash mismatch");
    return {};
  }

  Tried run() {
    if (!know_old_content() || !find_listed_patch()) return {};
    if (static_cast<double>(patch.size) > worth_patching * static_cast<double>(entry.size))
      return {{}, Next::whole_file};
    if (auto fetched = fetch_patch(); !fetched) {
      if (broke_off(fetched.error()) && !failed_locally(*job)) return {{Outcome::failed, fetched.error(), false}};
      return {};
    }
    if (auto applied = apply(); !applied) {
      // Its bytes leave the count; the block index (or the whole file) is tried next.
      shared.bytes_done.fetch_sub(patch.size);
      shared.bytes_total.fetch_add(entry.size - patch.size);
      return {};
    }
    return {{Outcome::placed, {}, false}};
  }
};

}  // namespace

Tried fetch_zstd_patch(Context& context, Client& client, mirrors::Pool& sources, const std::string& path,
                       const Entry& entry, const std::filesystem::path& destination, Shared& shared,
                       RetryDelays delays) {
  ZstdAttempt attempt{context, client, sources, path, entry, destination, shared, delays, {}, {}, {}, false};
  return attempt.run();
}

}  // namespace update::delta
