// Fontconfig's choice of font for a character: the first font of its fallback order that has it.
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <memory>

#include "platform/system_fonts.h"

namespace platform {
namespace {

template <auto destroy>
struct Destroy {
  void operator()(auto* object) const { destroy(object); }
};
using Pattern = std::unique_ptr<FcPattern, Destroy<FcPatternDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Destroy<FcFontSetDestroy>>;

// Loaded once and kept for the process: reading the configuration and the font cache is the slow part.
FcConfig* configuration() {
  static FcConfig* config = FcInitLoadConfigAndFonts();
  return config;
}

// Only outline formats the toolkit's rasteriser reads; bitmap fonts cannot be baked at any size. Colour
// fonts are left out too: most (Noto Color Emoji) hold only coloured bitmaps, which it cannot read at all.
bool usable(FcPattern* font, char32_t c) {
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, c)) return false;
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
  FcBool colour = FcFalse;
  if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) return false;
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  auto text = reinterpret_cast<const char*>(format);
  return std::strcmp(text, "TrueType") == 0 || std::strcmp(text, "CFF") == 0;
}

}  // namespace

std::optional<SystemFont> system_font_for(char32_t c, bool bold) {
  // The system's fonts in fontconfig's order of preference for plain text of that weight, sorted once:
  // a character then takes the first font that has it, as fontconfig's own fallback does.
  static FontSet sorted[2];
  FontSet& fonts = sorted[bold ? 1 : 0];
  if (!fonts) {
    FcConfig* config = configuration();
    Pattern pattern{FcPatternCreate()};
    if (!config || !pattern) return std::nullopt;
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    fonts.reset(FcFontSort(config, pattern.get(), FcTrue, nullptr, &result));
    if (!fonts) return std::nullopt;
  }
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    if (!usable(font, c) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    // The upper bits name an instance of a variable font; the face itself is the lower ones.
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    index &= 0xffff;
    return SystemFont{reinterpret_cast<const char*>(file), index};
  }
  return std::nullopt;
}

}  // namespace platform
