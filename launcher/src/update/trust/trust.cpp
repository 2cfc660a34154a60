/*
 * Fetches the server's texts, decides from their detached signatures whether to take them, and
 * remembers how new the last applied list was. fetch_check_texts runs fetch_signed for four texts
 * at once; each call fetches a text and its signature, and check verifies the pair before its
 * claims are used. Nothing is written on that path. Only accept_applied, meant for after a
 * successful run, stores the texts and then the list's signature, which applied_sequence reads
 * back on the next check as the lowest acceptable sequence. With no keys built in, texts pass
 * through without signatures and no floor is recorded.
 */
#include "update/trust/trust.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/platform.h"
#include "text.h"
#include "update/disk/room.h"
#include "update/net/http.h"

namespace update::trust {

// Without extern, a namespace-scope const would be private to this file and need its value here.
extern const std::string_view trusted_keys_text;

namespace {

// Beside ".manifest.local": the signature of the list last applied.
constexpr std::string_view applied_name = ".manifest.local.minisig";
// check and fetch_signed compare names with this one to decide whether the sequence rules apply.
constexpr std::string_view list_name = "manifest.txt";

// Accepts the text only if all of it is decimal digits that fit 64 bits: "12x" stops early, "-1"
// does not parse and an overflow reports an error, so each gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t out = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return out;
}

// The day is in UTC, not the player's time zone: 1700000000 gives "2023-11-14".
std::string day_of(std::int64_t seconds) {
  auto day = std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
  std::chrono::year_month_day date(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// A build text or notes beside a list of another publication (a cache that kept an older one, say)
// would describe files the list does not hold.
Status same_publication(const std::expected<SignedText, Problem>& text, const SignedText& list) {
  // With no text or no list number there is nothing to compare; a failed fetch is dealt with by
  // fetch_check_texts.
  if (!text || !list.sequence) return {};
  if (!text->sequence)
    return failure(text->name + ": signature carries no sequence number, so it cannot be matched to the file list");
  if (*text->sequence == *list.sequence) return {};
  return failure(text->name + ": signed for publication " + std::to_string(*text->sequence) +
                 ", not for the file list's " + std::to_string(*list.sequence));
}

// Reads the wall clock, so expiry is judged by whatever time the player's machine is set to.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Parsed once, on the first call; the static's initialisation is thread-safe, which matters
// because fetch_check_texts reaches it from several threads.
const std::vector<PublicKey>& built_in_keys() {
  // A build whose setting does not read as keys trusts nothing it could be fooled by: it refuses every
  // signature rather than falling back to unsigned texts.
  static const std::vector<PublicKey> keys = [] {
    auto parsed = parse_keys(trusted_keys_text);
    if (parsed) return *parsed;
    // The list must not be empty here, since fetch_signed takes an empty one to mean an unsigned
    // build.
    return std::vector<PublicKey>{PublicKey{}};
  }();
  return keys;
}

Result<std::vector<PublicKey>> parse_keys(std::string_view text) {
  std::vector<PublicKey> out;
  while (!text.empty()) {
    auto end = text.find(';');
    auto line = trim(text.substr(0, end));
    // Blank pieces are skipped, so "A;;B;" yields two keys, and an empty setting yields none
    // without being a failure.
    if (!line.empty()) {
      auto key = parse_public_key(line);
      if (!key) return failure(std::string(line) + ": " + key.error());
      out.push_back(*key);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Unknown keys and fields without a colon are ignored, and a repeated "file" or "sequence" takes
// the last value, even if that one is unreadable. An unreadable expiry is flagged rather than
// dropped, so check can tell it from a signature that has none.
Claims read_claims(std::string_view comment) {
  Claims out;
  while (!comment.empty()) {
    auto end = comment.find_first_of(" \t");
    auto field = comment.substr(0, end);
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end + 1);
    auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    auto key = field.substr(0, colon), value = field.substr(colon + 1);
    if (key == "file") {
      out.file = std::string(value);
    } else if (key == "sequence") {
      out.sequence = number(value);
    } else if (key == "expires") {
      auto seconds = number(value);
      if (seconds && *seconds <= static_cast<std::uint64_t>(INT64_MAX))
        out.expires = static_cast<std::int64_t>(*seconds);
      else
        out.expiry_unreadable = true;
    }
  }
  return out;
}

// Must stay readable by read_claims, which splits at spaces and tabs: a file name holding either
// would come back cut short.
std::string claims_text(std::string_view file, std::uint64_t sequence, std::optional<std::int64_t> expires) {
  std::string out = "file:" + std::string(file) + " sequence:" + std::to_string(sequence);
  if (expires) out += " expires:" + std::to_string(*expires);
  return out;
}

Result<Claims> check(std::string_view name, std::string_view text, std::string_view signature_text,
                     std::span<const PublicKey> keys, std::int64_t now, std::uint64_t applied) {
  std::string subject(name);
  auto refuse = [&](const std::string& reason) { return failure(subject + ": " + reason); };
  auto signature = parse_signature(signature_text);
  if (!signature) return refuse("signature is damaged (" + signature.error() + ")");
  switch (verify(*signature, keys, text)) {
    case Verdict::good:
      break;
    case Verdict::unknown_key:
      return refuse("signed with a key this launcher does not trust (" + key_id_text(signature->id) + ")");
    case Verdict::bad_text_signature:
      return refuse("signature does not match the text");
    case Verdict::bad_comment_signature:
      return refuse("the signature's trusted comment has been altered");
  }
  // The claims are read only now, because the comment proves nothing until verify has covered it.
  auto claims = read_claims(signature->trusted_comment);
  // Ties the signature to the requested name, so a good signature for "notes.txt" cannot pass for
  // "manifest.txt".
  if (claims.file != name)
    return refuse(claims.file.empty() ? std::string("signature names no file")
                                      : "signature is for \"" + cut(claims.file) + "\", not this text");
  bool list = name == list_name;
  if (claims.expiry_unreadable) return refuse("signature's expiry is not a time");
  // The expiry second itself already counts as expired; a signature without the field does not
  // lapse.
  if (claims.expires && now >= *claims.expires)
    return refuse(std::string(list ? "signed list" : "signed text") + " expired on " + day_of(*claims.expires));
  if (list) {
    if (!claims.sequence) return refuse("signature carries no sequence number");
    // An equal sequence passes, so the applied list can be checked again: with 7 applied, 7 is
    // taken and 6 refused.
    if (*claims.sequence < applied)
      return refuse("signed list is older than the one already applied (" + std::to_string(*claims.sequence) + " < " +
                    std::to_string(applied) + ")");
  }
  return claims;
}

// The signed text is not needed here, so only the comment's signature is checked. Expiry is
// ignored: an expired signature still sets the floor.
std::uint64_t applied_sequence(const std::filesystem::path& dir, std::span<const PublicKey> keys) {
  auto text = read_file(dir / std::string(applied_name));
  if (!text || text->size() > 64 * 1024) return 0;
  auto signature = parse_signature(*text);
  if (!signature || !comment_good(*signature, keys)) return 0;
  return read_claims(signature->trusted_comment).sequence.value_or(0);
}

std::expected<SignedText, Problem> fetch_signed(const std::filesystem::path& dir, std::string_view base,
                                                std::string_view name, Asking asking) {
  // Gives both ways of asking the same result type, so the code below need not tell them apart.
  auto fetch = [&](std::string_view what) -> Result<FreshText> {
    if (asking == Asking::conditional) return fetch_unkept_text(dir, base, what);
    auto text = fetch_text(base, what);
    if (!text) return failure(std::move(text.error()));
    return FreshText{std::move(*text), std::nullopt, false};
  };
  const auto& keys = built_in_keys();
  SignedText out{std::string(name), {}, std::nullopt, std::nullopt};
  if (keys.empty()) {
    auto text = fetch(name);
    if (!text) return std::unexpected(Problem{std::move(text.error()), false});
    out.text = std::move(*text);
    return out;
  }
  std::string signature_name = std::string(name) + ".minisig";
  Result<FreshText> text, signature;
  {
    // The inner block joins this thread before either result is read; each thread writes only its
    // own variable.
    std::jthread signature_fetch([&] { signature = fetch(signature_name); });
    text = fetch(name);
  }
  // A text that did not arrive is reported as unfetched, whatever became of its signature; a text
  // without its signature counts as refused.
  if (!text) return std::unexpected(Problem{std::move(text.error()), false});
  if (!signature)
    return std::unexpected(Problem{std::string(name) + ": signature missing (" + signature.error() + ")", true});
  std::uint64_t applied = name == list_name ? applied_sequence(dir, keys) : 0;
  auto claims = check(name, text->text, signature->text, keys, now_seconds(), applied);
  if (!claims) return std::unexpected(Problem{std::move(claims.error()), true});
  // Moved only after check, which reads both texts through views.
  out.text = std::move(*text);
  out.signature = std::move(*signature);
  out.sequence = claims->sequence;
  return out;
}

void keep_signed(const std::filesystem::path& dir, const SignedText& fetched) {
  keep_text(dir, fetched.name, fetched.text);
  if (fetched.signature) keep_text(dir, fetched.name + ".minisig", *fetched.signature);
}

Result<CheckTexts> fetch_check_texts(const std::filesystem::path& dir, std::string_view base) {
  CheckTexts out;
  {
    // A server that accepts connections but never answers costs one time-out, not three.
    std::jthread version([&] { out.version = fetch_signed(dir, base, "version.txt", Asking::conditional); });
    std::jthread notes([&] { out.notes = fetch_signed(dir, base, "notes.txt", Asking::conditional); });
    std::jthread mirrors([&] { out.mirrors = fetch_signed(dir, base, "mirrors.txt", Asking::conditional); });
    out.list = fetch_signed(dir, base, list_name, Asking::conditional);
  }
  // Only refusals fail the whole check. A text that could not be fetched stays an error in its own
  // member, so an absent "mirrors.txt" does no harm.
  for (const auto* fetched : {&out.version, &out.notes, &out.list, &out.mirrors})
    if (!fetched->has_value() && fetched->error().refused) return failure(fetched->error().message);
  if (!out.list || built_in_keys().empty()) return out;
  // The mirrors are left out, so they may be signed under another sequence than the list.
  for (const auto* fetched : {&out.version, &out.notes})
    if (auto same = same_publication(*fetched, *out.list); !same) return failure(same.error());
  return out;
}

void keep_check_texts(const std::filesystem::path& dir, const CheckTexts& texts) {
  // A text that failed to arrive is skipped, which leaves its earlier kept copy in place.
  for (const auto* fetched : {&texts.version, &texts.notes, &texts.list, &texts.mirrors})
    if (fetched->has_value()) keep_signed(dir, **fetched);
}

Status record_applied(const std::filesystem::path& dir, const SignedText& list) {
  if (!list.signature) return {};
  // The first run into a new install folder makes it, as the update run would on its first write.
  if (auto made = make_folder(dir); !made) return made;
  return replace_file(dir / std::string(applied_name), list.signature->text);
}

// The floor is written last and only its status is returned; without a list the other texts are
// still kept and the floor stays as it was.
Status accept_applied(const std::filesystem::path& dir, const CheckTexts& texts) {
  keep_check_texts(dir, texts);
  if (!texts.list) return {};
  return record_applied(dir, *texts.list);
}

}  // namespace update::trust
