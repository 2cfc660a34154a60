// The server's texts ("version.txt", "notes.txt", "manifest.txt") as last answered, kept in the install
// folder with the answer's validators, so that a check can ask the server whether a text has changed
// and take "not modified" as the same text again instead of receiving it whole every time.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"
#include "update/net/http.h"

namespace update {

// One kept answer: the address it came from, its validators and its text.
struct KeptText {
  std::string address;
  Validators validators;
  std::string text;
  bool operator==(const KeptText&) const = default;
};

// Where the answer for a text is kept: ".manifest.server" for "manifest.txt", beside ".manifest.local".
[[nodiscard]] std::filesystem::path kept_path(const std::filesystem::path& dir, std::string_view name);
// The kept answer; absent when it is missing, unreadable, damaged or carries no validators.
[[nodiscard]] std::optional<KeptText> read_kept(const std::filesystem::path& dir, std::string_view name);
// Replaces the kept answer whole (a fresh temporary file, then a rename); never writes through a link.
[[nodiscard]] Status write_kept(const std::filesystem::path& dir, std::string_view name, const KeptText& kept);

// The text of `name` below `base`: asked with the validators of the kept answer from the same address,
// the kept text when the server says it has not changed, else the new text, kept for next time when the
// server sent validators. Keeping is best effort: a folder that cannot be written changes nothing but
// the next request. Failures are those of fetch_text.
[[nodiscard]] Result<std::string> fetch_kept_text(const std::filesystem::path& dir, std::string_view base,
                                                  std::string_view name);

// fetch_kept_text in two steps, for a caller that checks the text before anything is kept: the answer
// with what keeping it changes, then the keeping.
struct FreshText {
  std::string text;
  std::optional<KeptText> keep;  // the answer to keep; absent when the kept one stays as it is
  bool forget = false;           // the kept answer goes (the server sent no validators)
  int status = 200;              // the server's answer: 200, or 304 when it said the kept text stands
};
[[nodiscard]] Result<FreshText> fetch_unkept_text(const std::filesystem::path& dir, std::string_view base,
                                                  std::string_view name);
void keep_text(const std::filesystem::path& dir, std::string_view name, const FreshText& fresh);

}  // namespace update
