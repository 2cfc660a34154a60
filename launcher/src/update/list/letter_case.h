// Letter case as Windows' file systems see it: two names are one file when their UTF-16 units, each
// mapped through Unicode's simple upper-case mapping, are equal. The same on every system, so one list
// means the same files everywhere.
#pragma once
#include <string>
#include <string_view>

namespace update {

// The unit's simple upper-case mapping (itself when it has none); surrogates map to themselves.
[[nodiscard]] char16_t upper_case(char16_t unit);
// The path with every character of the Basic Multilingual Plane mapped by upper_case; characters beyond
// it (a pair of surrogates to Windows) and bytes that are no UTF-8 stay as they are. Two list paths
// name one file on Windows exactly when their folded forms are equal.
[[nodiscard]] std::string fold_case(std::string_view path);

}  // namespace update
