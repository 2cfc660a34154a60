// Signatures in minisign's format: Ed25519 key files, detached ".minisig" signatures with a signed
// ("trusted") comment, made over the BLAKE2b-512 digest of the text (the default) or the text itself (legacy).
#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace update::trust {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId id{};
  std::array<unsigned char, 32> key{};
};

struct SecretKey {
  KeyId id{};
  std::array<unsigned char, 64> key{};  // libsodium's form: seed then public key
};

enum class Hashing { prehashed, legacy };

struct Signature {
  Hashing hashing = Hashing::prehashed;
  KeyId id{};
  std::array<unsigned char, 64> text_signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> comment_signature{};  // over text_signature followed by the trusted comment
};

// The key ID as minisign prints it (16 upper-case hex digits).
[[nodiscard]] std::string key_id_text(const KeyId& id);

// A public key from the base64 line of a .pub file, or from the whole file.
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view text);
// The two lines of a .pub file.
[[nodiscard]] std::string public_key_file(const PublicKey& key);
// The base64 line alone, as a build is configured with it.
[[nodiscard]] std::string public_key_line(const PublicKey& key);

// A secret key file as minisign writes it; an encrypted one is opened with the password.
[[nodiscard]] bool secret_key_encrypted(std::string_view text);
[[nodiscard]] Result<SecretKey> parse_secret_key(std::string_view text, std::string_view password = {});
// An unencrypted secret key file (as `minisign -G -W` writes one).
[[nodiscard]] std::string secret_key_file(const SecretKey& key);
struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};
[[nodiscard]] KeyPair new_key_pair();
// The public half of a secret key.
[[nodiscard]] PublicKey public_half(const SecretKey& key);

[[nodiscard]] Result<Signature> parse_signature(std::string_view text);
[[nodiscard]] std::string signature_file(const Signature& signature);
// A prehashed signature of the text carrying the trusted comment (one line).
[[nodiscard]] Signature sign(const SecretKey& key, std::string_view text, std::string_view trusted_comment);

enum class Verdict { good, unknown_key, bad_text_signature, bad_comment_signature };
// Checks the signature with whichever of the keys carries its key ID.
[[nodiscard]] Verdict verify(const Signature& signature, std::span<const PublicKey> keys, std::string_view text);

// Checks only the signature of the trusted comment: what a kept signature still proves once its text is gone.
[[nodiscard]] bool comment_good(const Signature& signature, std::span<const PublicKey> keys);

}  // namespace update::trust
