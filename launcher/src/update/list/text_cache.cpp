#include "update/list/text_cache.h"

#include <span>

#include "platform/platform.h"
#include "text.h"
#include "update/net/download.h"
#include "update/sha256.h"

namespace update {
namespace {

// First line of every kept file; a file without it is not ours (or from a format to come) and is ignored.
constexpr std::string_view kept_magic = "duskharbor kept text 1";

std::string digest_of(std::string_view text) {
  Sha256 digest;
  digest.add(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  auto sum = digest.finish();
  return hex(sum);
}

bool single_line(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

// The head: the magic line, then "key value" lines, then an empty line; the text follows unchanged.
// The text's SHA-256 is kept too, so a file cut short or damaged on disk is never taken for the answer.
std::string encode(const KeptText& kept) {
  std::string out(kept_magic);
  out += "\naddress " + kept.address;
  out += "\netag " + kept.validators.etag;
  out += "\nlast-modified " + kept.validators.last_modified;
  out += "\nsha256 " + digest_of(kept.text);
  out += "\n\n";
  out += kept.text;
  return out;
}

std::optional<KeptText> decode(std::string_view bytes) {
  auto end = bytes.find("\n\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view head = bytes.substr(0, end + 1);
  KeptText kept;
  kept.text = std::string(bytes.substr(end + 2));
  std::optional<std::string> sum;
  bool magic = false, address = false;
  while (!head.empty()) {
    auto newline = head.find('\n');
    std::string_view line = head.substr(0, newline);
    head.remove_prefix(newline + 1);
    auto take = [&](std::string_view key) -> std::optional<std::string> {
      if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') return std::nullopt;
      return std::string(line.substr(key.size() + 1));
    };
    if (line == kept_magic) {
      magic = true;
    } else if (auto value = take("address")) {
      kept.address = std::move(*value);
      address = true;
    } else if (auto value = take("etag")) {
      kept.validators.etag = std::move(*value);
    } else if (auto value = take("last-modified")) {
      kept.validators.last_modified = std::move(*value);
    } else if (auto value = take("sha256")) {
      sum = std::move(*value);
    }
  }
  if (!magic || !address || !sum || kept.validators.empty()) return std::nullopt;
  if (kept.text.size() > text_limit || !valid_utf8(kept.text) || digest_of(kept.text) != *sum) return std::nullopt;
  return kept;
}

}  // namespace

std::filesystem::path kept_path(const std::filesystem::path& dir, std::string_view name) {
  std::string_view stem = name;
  if (stem.ends_with(".txt")) stem.remove_suffix(4);
  std::string file = ".";
  file += stem;
  file += ".server";
  return dir / platform::from_utf8(file);
}

std::optional<KeptText> read_kept(const std::filesystem::path& dir, std::string_view name) {
  auto bytes = read_file(kept_path(dir, name));
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

Status write_kept(const std::filesystem::path& dir, std::string_view name, const KeptText& kept) {
  if (!single_line(kept.address) || !single_line(kept.validators.etag) || !single_line(kept.validators.last_modified))
    return failure(platform::display(kept_path(dir, name)) + ": a value spans lines");
  return replace_file(kept_path(dir, name), encode(kept));
}

Result<FreshText> fetch_unkept_text(const std::filesystem::path& dir, std::string_view base, std::string_view name) {
  std::string address = std::string(base) + std::string(name);
  auto kept = read_kept(dir, name);
  // Validators belong to the server that gave them: another address is asked unconditionally.
  if (kept && kept->address != address) kept.reset();
  auto answer = fetch_text_if(base, name, kept ? kept->validators : Validators{});
  if (!answer) return failure(std::move(answer.error()));
  FreshText out;
  if (answer->not_modified && kept) {
    // A "not modified" may bring newer validators (it need not repeat both); those it brings are kept.
    Validators updated = kept->validators;
    if (!answer->validators.etag.empty()) updated.etag = answer->validators.etag;
    if (!answer->validators.last_modified.empty()) updated.last_modified = answer->validators.last_modified;
    out.text = kept->text;
    out.status = 304;
    if (updated != kept->validators) {
      kept->validators = std::move(updated);
      out.keep = std::move(*kept);
    }
    return out;
  }
  KeptText fresh{address, answer->validators, std::move(answer->text)};
  out.text = fresh.text;
  if (fresh.validators.empty()) {
    // Nothing to ask with next time: an old answer's validators must not be sent again either.
    out.forget = true;
  } else if (!kept || *kept != fresh) {
    out.keep = std::move(fresh);
  }
  return out;
}

void keep_text(const std::filesystem::path& dir, std::string_view name, const FreshText& fresh) {
  if (fresh.forget) {
    std::error_code ignored;
    std::filesystem::remove(kept_path(dir, name), ignored);
  } else if (fresh.keep) {
    (void)write_kept(dir, name, *fresh.keep);
  }
}

Result<std::string> fetch_kept_text(const std::filesystem::path& dir, std::string_view base, std::string_view name) {
  auto fresh = fetch_unkept_text(dir, base, name);
  if (!fresh) return failure(std::move(fresh.error()));
  keep_text(dir, name, *fresh);
  return std::move(fresh->text);
}

}  // namespace update
