// The operator's signing: key pairs in minisign's key-file format, and a detached minisign signature for
// each of the server's texts in a folder, numbered one past the last publication.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"

// Writes PREFIX.key (an unencrypted secret key) and PREFIX.pub; refuses to replace either. Returns the
// public key's base64 line, the value a launcher build trusts.
[[nodiscard]] Result<std::string> write_key_pair(const std::string& prefix);

// Signs "manifest.txt", "version.txt" and "notes.txt" of the folder, those present, each into
// "<name>.minisig", with the next sequence number and, when given, an expiry (unix seconds). The key
// is a minisign secret key file; an encrypted one asks for its password on standard input.
[[nodiscard]] Result<std::uint64_t> sign_folder(const std::filesystem::path& root,
                                                const std::filesystem::path& key_file,
                                                std::optional<std::int64_t> expires);
