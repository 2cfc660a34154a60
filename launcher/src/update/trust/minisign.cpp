/*
 * Reads, writes, makes and checks keys and signatures in minisign's text formats, with libsodium
 * doing the cryptography. Parsers cut the text into lines, decode the base64 to an exact size and
 * copy fixed byte ranges into the key and signature types; the writers lay out the same ranges in
 * reverse. Signing and verifying share the helpers that build the signed bytes, so a change to one
 * of those changes both sides at once. A signature carries two Ed25519 signatures: one for the
 * text, one for the trusted comment.
 */
#include "update/trust/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace update::trust {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// minisign's own bounds on a comment line.
constexpr std::size_t comment_limit = 8192;

// False only when libsodium could not start (no source of randomness); nothing then verifies.
bool ready() {
  // sodium_init returns 1 when the library was already started, so only a negative result counts
  // as failure. The static runs it once and keeps the answer.
  static const bool started = sodium_init() >= 0;
  return started;
}

std::string base64(std::span<const unsigned char> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length from libsodium counts a closing NUL, which must not end up in the string:
  // 42 bytes give 57, cut here to 56 characters.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Exactly `size` bytes, or nothing.
std::optional<std::vector<unsigned char>> unbase64(std::string_view text, std::size_t size) {
  (void)ready();
  std::vector<unsigned char> out(size + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  // Because `end` is passed, libsodium reports where decoding stopped instead of failing on
  // trailing characters. Comparing it with the end of the text is what rejects a line with
  // something after its base64.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size)
    return std::nullopt;
  out.resize(size);
  return out;
}

// The lines of a small text file, each without its line end (LF or CRLF).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    // Without a further line feed `end` is npos, and substr takes all that is left. A closing line
    // feed adds no empty line: "a\r\nb\n" gives "a" and "b". The views point into the caller's
    // text, which must outlive them.
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The base64 line of a key file: the line after the untrusted comment, or the text itself.
std::string_view key_line(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() >= 2 && lines[0].starts_with(untrusted_prefix)) return lines[1];
  return lines.empty() ? std::string_view{} : lines[0];
}

// An unkeyed BLAKE2b hash of 64 bytes, the size of the array callers must provide. It stands in
// for the text in prehashed signatures, so signer and verifier have to use the same length.
void prehash(std::string_view text, unsigned char digest[crypto_generichash_BYTES_MAX]) {
  crypto_generichash(digest, crypto_generichash_BYTES_MAX, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
}

bool ed25519_good(std::span<const unsigned char, 64> signature, std::span<const unsigned char> message,
                  const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

// The bytes the second signature covers: the 64 of the text signature, then the comment without
// its prefix. Including the text signature ties the comment to it, so a comment moved to another
// signature no longer verifies.
std::vector<unsigned char> signed_comment(const Signature& signature) {
  std::vector<unsigned char> out(signature.text_signature.begin(), signature.text_signature.end());
  out.insert(out.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  return out;
}

// Secret key file layout: algorithm, KDF, checksum kind, KDF salt and limits, then the (maybe
// encrypted) key ID, secret key and checksum.
constexpr std::size_t salt_at = 6, ops_at = 38, mem_at = 46, secret_at = 54, secret_size = 8 + 64 + 32;
// The secret part is 8 bytes of key ID, 64 of key and 32 of checksum, 104 in all; after the 54
// bytes before it the decoded file is 158 bytes.
constexpr std::size_t secret_file_size = secret_at + secret_size;

std::uint64_t little_endian(const unsigned char* bytes) {
  std::uint64_t out = 0;
  // Starts at the highest byte, so 01 02 followed by six zeros becomes 0x0201, or 513.
  for (int i = 7; i >= 0; --i) out = out << 8 | bytes[i];
  return out;
}

// Hashes the two algorithm bytes, the key ID and the key, in that order. Parsing and writing both
// call this, so the order is part of the file format.
std::array<unsigned char, 32> checksum(const unsigned char* algorithm, const SecretKey& key) {
  std::array<unsigned char, 32> out{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, out.size());
  crypto_generichash_update(&state, algorithm, 2);
  crypto_generichash_update(&state, key.id.data(), key.id.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // The ID is printed from its last byte to its first, as a little-endian number: bytes 01 02 03
  // 04 05 06 07 08 read "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += digits[*it >> 4];
    out += digits[*it & 15];
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  // Two algorithm bytes, 8 of key ID and 32 of key make 42.
  auto bytes = unbase64(key_line(text), 42);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return failure("not a minisign public key");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::string public_key_line(const PublicKey& key) {
  std::vector<unsigned char> bytes{'E', 'd'};
  bytes.insert(bytes.end(), key.id.begin(), key.id.end());
  bytes.insert(bytes.end(), key.key.begin(), key.key.end());
  return base64(bytes);
}

std::string public_key_file(const PublicKey& key) {
  return std::string(untrusted_prefix) + "minisign public key " + key_id_text(key.id) + "\n" + public_key_line(key) +
         "\n";
}

// Looks only at the KDF mark. False also covers text that does not decode to a secret key's size,
// so it does not mean that the key will parse.
bool secret_key_encrypted(std::string_view text) {
  auto bytes = unbase64(key_line(text), secret_file_size);
  return bytes && (*bytes)[2] == 'S' && (*bytes)[3] == 'c';
}

Result<SecretKey> parse_secret_key(std::string_view text, std::string_view password) {
  auto bytes = unbase64(key_line(text), secret_file_size);
  if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd' || (*bytes)[4] != 'B' || (*bytes)[5] != '2')
    return failure("not a minisign secret key");
  // Points into `bytes`, so the decryption below works in place and the wipe further down clears
  // the decrypted key as well.
  unsigned char* secret = bytes->data() + secret_at;
  bool encrypted = (*bytes)[2] == 'S' && (*bytes)[3] == 'c';
  if (encrypted) {
    std::array<unsigned char, secret_size> stream{};
    // The salt and both cost limits come from the file itself; they must be the ones used when the
    // key was encrypted, or another stream results.
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(), password.size(),
                                           bytes->data() + salt_at, little_endian(bytes->data() + ops_at),
                                           static_cast<std::size_t>(little_endian(bytes->data() + mem_at))) != 0)
      return failure("the key's password could not be applied (out of memory?)");
    // XOR succeeds with a wrong password too and merely yields other bytes; the checksum
    // comparison is what tells the difference.
    for (std::size_t i = 0; i < secret_size; ++i) secret[i] ^= stream[i];
    sodium_memzero(stream.data(), stream.size());
  } else if ((*bytes)[2] != 0 || (*bytes)[3] != 0) {
    return failure("the secret key is encrypted in a way this tool does not know");
  }
  SecretKey key;
  std::copy_n(secret, 8, key.id.begin());
  std::copy_n(secret + 8, 64, key.key.begin());
  auto expected = checksum(bytes->data(), key);
  bool zero = std::all_of(secret + 72, secret + 104, [](unsigned char c) { return c == 0; });
  // minisign leaves the checksum of an unencrypted key empty.
  bool good = std::equal(expected.begin(), expected.end(), secret + 72) || (!encrypted && zero);
  // Has to come after the last use of `secret`, since the checksum compared above lies in this
  // buffer.
  sodium_memzero(bytes->data(), bytes->size());
  if (!good) return failure(encrypted ? "wrong password for this secret key" : "the secret key is damaged");
  return key;
}

std::string secret_key_file(const SecretKey& key) {
  // The zero fill matters: the KDF mark, salt and limits stay zero, which parse_secret_key takes
  // as an unencrypted key.
  std::vector<unsigned char> bytes(secret_file_size, 0);
  bytes[0] = 'E';
  bytes[1] = 'd';
  bytes[4] = 'B';
  bytes[5] = '2';
  std::copy(key.id.begin(), key.id.end(), bytes.begin() + secret_at);
  std::copy(key.key.begin(), key.key.end(), bytes.begin() + secret_at + 8);
  // The algorithm bytes must be in place by now, as the checksum covers them. Unlike an empty
  // checksum, this one lets parsing notice damage.
  auto sum = checksum(bytes.data(), key);
  std::copy(sum.begin(), sum.end(), bytes.begin() + secret_at + 72);
  auto out = std::string(untrusted_prefix) + "minisign secret key (unencrypted)\n" + base64(bytes) + "\n";
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

KeyPair new_key_pair() {
  (void)ready();
  KeyPair pair;
  randombytes_buf(pair.secret_key.id.data(), pair.secret_key.id.size());
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  // Both halves carry the same random ID, by which verify later finds the public key for a
  // signature.
  pair.public_key.id = pair.secret_key.id;
  return pair;
}

PublicKey public_half(const SecretKey& key) {
  PublicKey out;
  out.id = key.id;
  // An Ed25519 secret key in libsodium's form contains its public key, so this extracts it.
  crypto_sign_ed25519_sk_to_pk(out.key.data(), key.key.data());
  return out;
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  // The line count is tested first because the later conditions index into the lines. Lines after
  // the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix) ||
      lines[0].size() > comment_limit || lines[2].size() > comment_limit)
    return failure("not a minisign signature");
  // Two algorithm bytes, 8 of key ID and the 64 of the text signature make 74; the fourth line
  // holds the 64 of the comment signature alone.
  auto head = unbase64(lines[1], 74);
  auto tail = unbase64(lines[3], 64);
  if (!head || !tail || (*head)[0] != 'E' || ((*head)[1] != 'D' && (*head)[1] != 'd'))
    return failure("not a minisign signature");
  Signature out;
  out.hashing = (*head)[1] == 'D' ? Hashing::prehashed : Hashing::legacy;
  std::copy_n(head->begin() + 2, 8, out.id.begin());
  std::copy_n(head->begin() + 10, 64, out.text_signature.begin());
  out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  std::copy_n(tail->begin(), 64, out.comment_signature.begin());
  return out;
}

// The first comment is a fixed text, so one read by parse_signature is not carried over. The
// trusted comment must contain no line break, or the four-line form that parsing expects is lost.
std::string signature_file(const Signature& signature) {
  std::vector<unsigned char> head{
      'E', signature.hashing == Hashing::prehashed ? static_cast<unsigned char>('D') : static_cast<unsigned char>('d')};
  head.insert(head.end(), signature.id.begin(), signature.id.end());
  head.insert(head.end(), signature.text_signature.begin(), signature.text_signature.end());
  return std::string(untrusted_prefix) + "signature from minisign secret key\n" + base64(head) + "\n" +
         std::string(trusted_prefix) + signature.trusted_comment + "\n" + base64(signature.comment_signature) + "\n";
}

Signature sign(const SecretKey& key, std::string_view text, std::string_view trusted_comment) {
  (void)ready();
  Signature out;
  out.id = key.id;
  out.trusted_comment = std::string(trusted_comment);
  unsigned char digest[crypto_generichash_BYTES_MAX];
  prehash(text, digest);
  // What gets signed is the digest, as in verify's prehashed branch. `hashing` is not assigned
  // here, so its default has to be prehashed for the result to verify.
  crypto_sign_detached(out.text_signature.data(), nullptr, digest, sizeof digest, key.key.data());
  // Needs the text signature and the trusted comment already filled in, since both are part of the
  // signed bytes.
  auto comment = signed_comment(out);
  crypto_sign_detached(out.comment_signature.data(), nullptr, comment.data(), comment.size(), key.key.data());
  return out;
}

Verdict verify(const Signature& signature, std::span<const PublicKey> keys, std::string_view text) {
  if (!ready()) return Verdict::bad_text_signature;
  // The ID merely selects a key and proves nothing. The first match is the one tried, so a second
  // key with the same ID is never reached.
  auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == signature.id; });
  if (key == keys.end()) return Verdict::unknown_key;
  bool text_good;
  if (signature.hashing == Hashing::prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    prehash(text, digest);
    text_good = ed25519_good(signature.text_signature, {digest, sizeof digest}, *key);
  } else {
    text_good = ed25519_good(signature.text_signature,
                             {reinterpret_cast<const unsigned char*>(text.data()), text.size()}, *key);
  }
  if (!text_good) return Verdict::bad_text_signature;
  // Reached only with a good text signature, so bad_comment_signature also tells that the text
  // itself matched.
  if (!ed25519_good(signature.comment_signature, signed_comment(signature), *key))
    return Verdict::bad_comment_signature;
  return Verdict::good;
}

// Checks the trusted comment without needing the text. True says that the key signed this comment
// together with this text signature, not that some text matches it; that takes verify.
bool comment_good(const Signature& signature, std::span<const PublicKey> keys) {
  if (!ready()) return false;
  auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == signature.id; });
  return key != keys.end() && ed25519_good(signature.comment_signature, signed_comment(signature), *key);
}

}  // namespace update::trust
