/*
 * Builds the plain-text report as a string, without sending or storing it. check_steps describes
 * the requests of one check, a line per text, and its result comes back later as the steps of
 * ReportFacts, which details_report sets among the other facts. Both pass the addresses they print
 * through without_password.
 */
#include "main/core/report.h"

#include "main/look/paint.h"
#include "update/net/http.h"

std::string without_password(std::string_view address) {
  auto scheme = address.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // The search for "@" stops at the path, query or fragment, so an "@" further on is not mistaken
  // for the end of a user part.
  auto end = address.find_first_of("/?#", start);
  std::string_view authority = address.substr(start, end == std::string_view::npos ? end : end - start);
  // The last "@" ends the user part, so a password that itself contains one is removed whole.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start + colon)) + std::string(address.substr(start + at));
}

namespace {

std::string step(std::string_view base, std::string_view name,
                 const std::expected<update::trust::SignedText, update::trust::Problem>& fetched) {
  std::string line = "  " + std::string(name) + "  " + without_password(update::url_for(base, name)) + "  ";
  if (!fetched) return line + (fetched.error().refused ? "refused: " : "failed: ") + fetched.error().message;
  line += "status " + std::to_string(fetched->text.status) + (fetched->text.status == 304 ? " (not modified), " : ", ") +
          group(fetched->text.text.size()) + " bytes";
  if (fetched->signature) line += ", signature " + group(fetched->signature->text.size()) + " bytes";
  return line;
}

}  // namespace

std::string check_steps(std::string_view base, const Result<update::trust::CheckTexts>& texts) {
  // A failure of the whole result leaves no single texts to describe, so one line stands for all
  // four.
  if (!texts) return "  the server's texts were refused: " + texts.error() + "\n";
  return step(base, "version.txt", texts->version) + "\n" + step(base, "notes.txt", texts->notes) + "\n" +
         step(base, "manifest.txt", texts->list) + "\n" + step(base, "mirrors.txt", texts->mirrors) + "\n";
}

std::string details_report(const ReportFacts& facts) {
  std::string out = "Duskharbor details for the server's staff\n";
  out += "Launcher: " + std::string(launcher_version) +
         (facts.signed_lists ? " (takes only signed lists)" : " (takes unsigned lists)") + "\n";
  out += "Game build: " + (facts.game_build.empty() ? std::string("unknown") : facts.game_build) + "\n";
  out += "System: " + facts.system + "\n";
  out += "Install folder: " + facts.install_folder + "\n";
  out += "Server: " + without_password(facts.server) + "\n";
  out += "Free space: " + facts.free_space + "\n";
  out += "Status: " + facts.status + "\n";
  // The steps bring their own indent and final newline, and the placeholder does the same, so the
  // next line starts cleanly either way.
  out += "Last check:\n" + (facts.steps.empty() ? std::string("  not finished yet\n") : facts.steps);
  out += "Update run: " + group(facts.files_done) + " of " + group(facts.files_total) + " files, " +
         group(facts.bytes_done) + " of " + group(facts.bytes_total) + " bytes\n";
  return out;
}
