// What the player reads when a check or an update fails: what happened and what to do next, each in a
// whole sentence, with the technical detail in parentheses.
#pragma once
#include <string>
#include <string_view>

#include "main/lang/said.h"

enum class FailureKind { Unreachable, ServerError, Refused, DiskFull, WriteRefused, Other };

// The kind of a failure from its message: the disk's kinds first (a file the run could not write),
// then the network's, then everything else.
[[nodiscard]] FailureKind failure_kind(std::string_view message);

// The file list could not be fetched. With a previous install the player can still play it.
[[nodiscard]] Said list_failure(std::string_view message, bool can_play);
// A text the server sent was refused (its signature).
[[nodiscard]] Said refusal(std::string_view message);
// The update run, or recording what it applied, failed.
[[nodiscard]] Said run_failure(std::string_view message);
// The detail of a failure inside a sentence's parentheses. The engine's own words for a full disk are
// said in the player's language; every other detail (the system's text, an HTTP status) as it comes.
[[nodiscard]] Said failure_detail(std::string_view message);
