#include "update/mirrors/mirrors.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace update::mirrors {
namespace {

// Why a line is no base address to take; empty when it is one.
std::string refusal(std::string_view line) {
  std::string scheme;
  for (char c : line.substr(0, line.find(':')))
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if ((scheme != "http" && scheme != "https") || line.substr(scheme.size(), 3) != "://")
    return "not an http:// or https:// address";
  auto host = line.substr(scheme.size() + 3);
  if (host.empty() || host.front() == '/') return "names no host";
  for (unsigned char c : line)
    if (c <= 0x20 || c == 0x7F) return "holds a space or a control character";
  if (!valid_utf8(line)) return "is not UTF-8 text";
  return {};
}

// The address as a server sees it: scheme and host name the same place in any letter case.
std::string same_place(std::string_view address) {
  std::string out(address);
  auto host = out.find("://");
  auto end = host == std::string::npos ? out.size() : out.find('/', host + 3);
  if (end == std::string::npos) end = out.size();
  for (std::size_t i = 0; i < end; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  if (!out.ends_with('/')) out += '/';
  return out;
}

}  // namespace

Parsed parse(std::string_view text, std::string_view base) {
  Parsed out;
  std::set<std::string> taken{same_place(base)};
  int number = 0;
  std::size_t beyond = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty()) continue;
    std::string where = std::string(mirrors_name) + " line " + std::to_string(number) + ": ";
    if (auto why = refusal(line); !why.empty()) {
      out.skipped.push_back(where + why + ", skipped");
      continue;
    }
    std::string address(line);
    if (!address.ends_with('/')) address += '/';
    if (!taken.insert(same_place(address)).second) {
      out.skipped.push_back(where + cut(address) + " is already a source, skipped");
      continue;
    }
    // A long list would only spread the run over sources that each cost a failed request or two.
    if (out.bases.size() + 1 >= most_sources) {
      ++beyond;
      continue;
    }
    out.bases.push_back(std::move(address));
  }
  if (beyond > 0)
    out.skipped.push_back(std::string(mirrors_name) + ": " + std::to_string(beyond) + " more mirror" +
                          (beyond == 1 ? "" : "s") + " past the " + std::to_string(most_sources) +
                          " sources a run uses, skipped");
  return out;
}

Pool::Pool(std::string base, const std::vector<std::string>& mirrors) {
  // The configured address has just served the texts: it needs no probation.
  sources_.push_back({std::move(base)});
  sources_.front().proven = true;
  for (const auto& mirror : mirrors) sources_.push_back({mirror});
}

std::optional<std::size_t> Pool::take(const std::set<std::size_t>& tried, std::uint64_t bytes) {
  std::lock_guard guard(lock_);
  // A source that has served nothing yet gets no more connections at once than a run of four had, while
  // another source can take them: a broken one then costs a few requests before it is dropped, however
  // many connections the run's small files keep busy.
  auto full = [](const Source& source) { return !source.proven && source.active >= unproven_connections; };
  auto before = [&](const Source& a, const Source& b) {
    if (full(a) != full(b)) return !full(a);
    if (a.active != b.active) return a.active < b.active;
    return a.given < b.given;
  };
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    const auto& source = sources_[i];
    if (source.dropped || tried.contains(i)) continue;
    if (!best || before(source, sources_[*best])) best = i;
  }
  if (best) {
    ++sources_[*best].active;
    sources_[*best].given += bytes;
  }
  return best;
}

void Pool::give_back(std::size_t source, bool failed) {
  std::lock_guard guard(lock_);
  auto& it = sources_[source];
  --it.active;
  if (!failed) it.proven = true;
  if (!failed || it.dropped || ++it.failures < 2) return;
  auto healthy = std::count_if(sources_.begin(), sources_.end(), [](const Source& s) { return !s.dropped; });
  if (healthy > 1) it.dropped = true;
}

void Pool::release(std::size_t source) {
  std::lock_guard guard(lock_);
  --sources_[source].active;
}

bool Pool::healthy(std::size_t source) const {
  std::lock_guard guard(lock_);
  return !sources_[source].dropped;
}

}  // namespace update::mirrors
