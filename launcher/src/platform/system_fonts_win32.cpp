// The fonts Windows itself brings, in the system's font folder: a fixed order of the faces that cover
// the scripts players write (Segoe UI for European scripts, then the Chinese, Japanese and Korean UI
// fonts, then Segoe UI Emoji and Segoe UI Symbol, whose outlines are drawn in one colour, and the
// remaining script fonts). Each file's character coverage is read once, the first time a character is
// looked for in it, and only the coverage is kept.
#include <windows.h>

#include <map>

#include "platform/platform.h"
#include "platform/system_fonts.h"

namespace platform {
namespace {

struct Candidate {
  const wchar_t* regular;
  const wchar_t* bold;  // the same family's bold file, or null
};

constexpr Candidate candidates[] = {
    {L"segoeui.ttf", L"segoeuib.ttf"}, {L"msyh.ttc", L"msyhbd.ttc"},       {L"YuGothR.ttc", L"YuGothB.ttc"},
    {L"meiryo.ttc", L"meiryob.ttc"},   {L"malgun.ttf", L"malgunbd.ttf"},   {L"msjh.ttc", L"msjhbd.ttc"},
    {L"seguiemj.ttf", nullptr},        {L"seguisym.ttf", nullptr},         {L"nirmala.ttf", L"nirmalab.ttf"},
    {L"ebrima.ttf", L"ebrimabd.ttf"},  {L"leelawui.ttf", L"leelauib.ttf"}, {L"gadugi.ttf", L"gadugib.ttf"},
    {L"simsun.ttc", nullptr},          {L"msgothic.ttc", nullptr},         {L"gulim.ttc", nullptr},
    {L"arialuni.ttf", nullptr},        {L"l_10646.ttf", nullptr},          {L"tahoma.ttf", L"tahomabd.ttf"},
    {L"arial.ttf", L"arialbd.ttf"},
};

std::filesystem::path font_folder() {
  wchar_t buffer[MAX_PATH];
  UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"C:\\Windows\\Fonts";
  return std::filesystem::path(std::wstring(buffer, length)) / L"Fonts";
}

// The coverage of each file looked at so far; a file that is missing or unreadable covers nothing.
const Coverage& coverage_of(const SystemFont& font) {
  static std::map<std::string, Coverage> known;
  auto found = known.find(font.file);
  if (found != known.end()) return found->second;
  Coverage covered;
  if (auto bytes = system_font_data(font))
    if (auto read = font_coverage(*bytes, font.index)) covered = *read;
  return known.emplace(font.file, covered).first->second;
}

}  // namespace

std::optional<SystemFont> system_font_for(char32_t c, bool bold) {
  static const std::filesystem::path folder = font_folder();
  for (const Candidate& candidate : candidates) {
    for (const wchar_t* name : {bold ? candidate.bold : nullptr, candidate.regular}) {
      if (!name) continue;
      SystemFont font{display(folder / name), 0};
      if (coverage_of(font).test(c)) return font;
    }
  }
  return std::nullopt;
}

}  // namespace platform
