// Fontconfig's choice of font for a character: the first font of its fallback order that has it.
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <memory>

#include "platform/on_demand.h"
#include "platform/system_fonts.h"

namespace platform {
namespace {

// Fontconfig, loaded with the first character no face of the program has rather than before the
// window's first frame. Without it no system font is found, as on a system without fonts.
struct Fontconfig {
  OnDemand library{"libfontconfig.so.1"};
  decltype(&FcInitLoadConfigAndFonts) load =
      library.function<decltype(FcInitLoadConfigAndFonts)>("FcInitLoadConfigAndFonts");
  decltype(&FcPatternCreate) pattern_create = library.function<decltype(FcPatternCreate)>("FcPatternCreate");
  decltype(&FcPatternDestroy) pattern_destroy = library.function<decltype(FcPatternDestroy)>("FcPatternDestroy");
  decltype(&FcPatternAddBool) add_bool = library.function<decltype(FcPatternAddBool)>("FcPatternAddBool");
  decltype(&FcPatternAddInteger) add_integer = library.function<decltype(FcPatternAddInteger)>("FcPatternAddInteger");
  decltype(&FcPatternGetBool) get_bool = library.function<decltype(FcPatternGetBool)>("FcPatternGetBool");
  decltype(&FcPatternGetInteger) get_integer = library.function<decltype(FcPatternGetInteger)>("FcPatternGetInteger");
  decltype(&FcPatternGetString) get_string = library.function<decltype(FcPatternGetString)>("FcPatternGetString");
  decltype(&FcPatternGetCharSet) get_chars = library.function<decltype(FcPatternGetCharSet)>("FcPatternGetCharSet");
  decltype(&FcCharSetHasChar) has_char = library.function<decltype(FcCharSetHasChar)>("FcCharSetHasChar");
  decltype(&FcConfigSubstitute) substitute = library.function<decltype(FcConfigSubstitute)>("FcConfigSubstitute");
  decltype(&FcDefaultSubstitute) default_substitute =
      library.function<decltype(FcDefaultSubstitute)>("FcDefaultSubstitute");
  decltype(&FcFontSort) sort = library.function<decltype(FcFontSort)>("FcFontSort");
  decltype(&FcFontSetDestroy) set_destroy = library.function<decltype(FcFontSetDestroy)>("FcFontSetDestroy");
  [[nodiscard]] bool usable() const {
    return load && pattern_create && pattern_destroy && add_bool && add_integer && get_bool && get_integer &&
           get_string && get_chars && has_char && substitute && default_substitute && sort && set_destroy;
  }
};

const Fontconfig& fc() {
  static const Fontconfig loaded;
  return loaded;
}

struct DestroyPattern {
  void operator()(FcPattern* pattern) const { fc().pattern_destroy(pattern); }
};
struct DestroyFontSet {
  void operator()(FcFontSet* set) const { fc().set_destroy(set); }
};
using Pattern = std::unique_ptr<FcPattern, DestroyPattern>;
using FontSet = std::unique_ptr<FcFontSet, DestroyFontSet>;

// Loaded once and kept for the process: reading the configuration and the font cache is the slow part.
FcConfig* configuration() {
  static FcConfig* config = fc().usable() ? fc().load() : nullptr;
  return config;
}

// Only outline formats the toolkit's rasteriser reads; bitmap fonts cannot be baked at any size. Colour
// fonts are left out too: most (Noto Color Emoji) hold only coloured bitmaps, which it cannot read at all.
bool usable(FcPattern* font, char32_t c) {
  FcCharSet* chars = nullptr;
  if (fc().get_chars(font, FC_CHARSET, 0, &chars) != FcResultMatch || !fc().has_char(chars, c)) return false;
  FcBool scalable = FcFalse;
  if (fc().get_bool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
  FcBool colour = FcFalse;
  if (fc().get_bool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) return false;
  FcChar8* format = nullptr;
  if (fc().get_string(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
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
    Pattern pattern{fc().pattern_create()};
    if (!config || !pattern) return std::nullopt;
    fc().add_bool(pattern.get(), FC_SCALABLE, FcTrue);
    fc().add_integer(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    fc().substitute(config, pattern.get(), FcMatchPattern);
    fc().default_substitute(pattern.get());
    FcResult result = FcResultNoMatch;
    fonts.reset(fc().sort(config, pattern.get(), FcTrue, nullptr, &result));
    if (!fonts) return std::nullopt;
  }
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* file = nullptr;
    int index = 0;
    if (!usable(font, c) || fc().get_string(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    // The upper bits name an instance of a variable font; the face itself is the lower ones.
    if (fc().get_integer(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    index &= 0xffff;
    return SystemFont{reinterpret_cast<const char*>(file), index};
  }
  return std::nullopt;
}

}  // namespace platform
