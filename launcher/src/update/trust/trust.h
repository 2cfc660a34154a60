// Signed server texts: with the operator's public keys built in, "version.txt", "notes.txt" and
// "manifest.txt" are taken only with a good minisign signature beside them ("<name>.minisig") that names
// the text, has not expired and, for the file list, is no older than the list last applied.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "update/list/text_cache.h"
#include "update/trust/minisign.h"

namespace update::trust {

// The keys this build trusts; empty when the server's texts are taken unsigned.
[[nodiscard]] const std::vector<PublicKey>& built_in_keys();
// Reads ';'-separated public key lines; a line that is not a key is a failure naming it.
[[nodiscard]] Result<std::vector<PublicKey>> parse_keys(std::string_view text);

// What a signature's trusted comment says: space- or tab-separated "key:value" fields.
struct Claims {
  std::string file;
  std::optional<std::uint64_t> sequence;
  std::optional<std::int64_t> expires;  // unix seconds
  bool expiry_unreadable = false;
};
[[nodiscard]] Claims read_claims(std::string_view trusted_comment);
// The trusted comment the operator's tool writes.
[[nodiscard]] std::string claims_text(std::string_view file, std::uint64_t sequence,
                                      std::optional<std::int64_t> expires);

// Checks `text`, fetched as `name`, against its signature file under `keys` at unix time `now`; the file
// list must also be at least `applied` in sequence. A refusal reads "<name>: <reason>".
[[nodiscard]] Result<Claims> check(std::string_view name, std::string_view text, std::string_view signature,
                                   std::span<const PublicKey> keys, std::int64_t now, std::uint64_t applied);

// The signature of the list last applied is kept beside the stored list, so an older list is refused
// after a restart too. 0 when there is none (or it does not verify under the keys).
[[nodiscard]] std::uint64_t applied_sequence(const std::filesystem::path& dir, std::span<const PublicKey> keys);

// [SECTION] Fetching
struct Problem {
  std::string message;
  bool refused = false;  // the text arrived but was not taken; otherwise it could not be fetched
};
enum class Asking { conditional, whole };
// One server text, with its signature when this build has keys; nothing kept yet.
struct SignedText {
  std::string name;
  FreshText text;
  std::optional<FreshText> signature;
  std::optional<std::uint64_t> sequence;  // the publication its signature names, if any
};
// Fetches `name` (and "<name>.minisig" when keys are built in, at the same time) and checks it. Asking
// conditionally uses and, through keep_signed, updates the kept server texts: a "not modified" text is
// checked again with its kept signature.
[[nodiscard]] std::expected<SignedText, Problem> fetch_signed(const std::filesystem::path& dir, std::string_view base,
                                                              std::string_view name, Asking asking);
void keep_signed(const std::filesystem::path& dir, const SignedText& fetched);
// The texts of one check, fetched at once: the three texts and "mirrors.txt", which a server need not
// publish. A refusal of any of them is the failure. In a build with keys, a build text or notes signed
// for another publication than the list that arrived is refused too: the texts shown belong to the
// list applied. Each result says what became of its text; nothing is kept yet.
struct CheckTexts {
  std::expected<SignedText, Problem> version, notes, list, mirrors;
};
[[nodiscard]] Result<CheckTexts> fetch_check_texts(const std::filesystem::path& dir, std::string_view base);
// Keeps the texts that arrived (for the next check's conditional requests).
void keep_check_texts(const std::filesystem::path& dir, const CheckTexts& texts);
// Records the list's signature as that of the list last applied; nothing when the build has no keys.
[[nodiscard]] Status record_applied(const std::filesystem::path& dir, const SignedText& list);
// Once the run has applied the check's list: its texts are kept and the list's signature becomes the
// floor an older list cannot undercut. Before that, a refused run leaves the folder as it was.
[[nodiscard]] Status accept_applied(const std::filesystem::path& dir, const CheckTexts& texts);

}  // namespace update::trust
