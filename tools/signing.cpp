/*
 * Creates signing key pairs and signs the texts of a served folder. sign_folder reads the key,
 * picks one sequence number above those in the signatures already there, and puts that number in
 * the claims of each text it signs. The signature files themselves are thus the memory from one
 * publication to the next.
 */
#include "signing.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "text.h"
#include "update/trust/minisign.h"
#include "update/trust/trust.h"

namespace {

// last_sequence and sign_folder both walk these names. served_resource in publish.cpp holds the
// same four; a name added here alone would be listed as an install file, along with its signature.
constexpr const char* signed_texts[] = {"manifest.txt", "version.txt", "notes.txt", "mirrors.txt"};

std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The sequence of the signatures already in the folder, 0 when there are none.
std::uint64_t last_sequence(const std::filesystem::path& root) {
  std::uint64_t last = 0;
  for (const char* name : signed_texts) {
    auto text = read_file(root / (std::string(name) + ".minisig"));
    if (!text) continue;
    auto signature = update::trust::parse_signature(*text);
    if (!signature) continue;
    // The highest number counts, since signatures can differ: one whose text was since removed
    // keeps its old sequence. A missing or unparsable signature, or one without a sequence, adds
    // nothing.
    last = std::max(last, update::trust::read_claims(signature->trusted_comment).sequence.value_or(0));
  }
  return last;
}

}  // namespace

Result<std::string> write_key_pair(const std::string& prefix) {
  std::filesystem::path secret = prefix + ".key", open = prefix + ".pub";
  std::error_code error;
  // Both names are checked before either is written, so an existing key is not lost to a reused
  // prefix.
  for (const auto& path : {secret, open})
    if (std::filesystem::exists(path, error)) return failure(path.string() + ": already exists; not replaced");
  auto pair = update::trust::new_key_pair();
  if (auto written = write_file(secret, update::trust::secret_key_file(pair.secret_key)); !written)
    return failure(written.error());
  std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
  if (auto written = write_file(open, update::trust::public_key_file(pair.public_key)); !written)
    return failure(written.error());
  return update::trust::public_key_line(pair.public_key);
}

Result<std::uint64_t> sign_folder(const std::filesystem::path& root, const std::filesystem::path& key_file,
                                  std::optional<std::int64_t> expires) {
  auto key_text = read_file(key_file);
  if (!key_text) return failure(key_text.error());
  std::string password;
  if (update::trust::secret_key_encrypted(*key_text)) {
    // The prompt goes to stderr, apart from the tool's normal output.
    std::fprintf(stderr, "Password for %s: ", key_file.string().c_str());
    std::getline(std::cin, password);
  }
  auto key = update::trust::parse_secret_key(*key_text, password);
  if (!key) return failure(key_file.string() + ": " + key.error());
  // One past the last publication, and never behind the clock, so a folder whose signatures were lost
  // still publishes a list no launcher takes for an older one.
  std::uint64_t sequence = std::max(last_sequence(root) + 1, now_seconds());
  // With the clock at 1000 and a last sequence of 400, the number is 1000; a second run within
  // that second gets 1001.
  for (const char* name : signed_texts) {
    auto text = read_file(root / name);
    if (!text) {
      std::error_code error;
      // An absent text is optional and skipped, but one that exists and cannot be read stops the
      // signing.
      if (!std::filesystem::exists(root / name, error)) continue;
      return failure(text.error());
    }
    auto signature = update::trust::sign(*key, *text, update::trust::claims_text(name, sequence, expires));
    if (auto written = replace_file(root / (std::string(name) + ".minisig"), update::trust::signature_file(signature));
        !written)
      return failure(written.error());
  }
  return sequence;
}
