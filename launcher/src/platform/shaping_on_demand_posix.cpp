// HarfBuzz and FriBidi loaded when the first text that needs shaping is drawn, not before `main`: HarfBuzz
// brings FreeType, GLib and Graphite with it, and a window showing only Latin, Cyrillic, Greek or CJK text
// needs none of them. The entry points the launcher calls are defined here and forward to the libraries';
// the program is built with their headers only. Callers ask shaping_available() before the first call.
#include <fribidi.h>
#include <hb.h>

#include "platform/on_demand.h"
#include "platform/shaping.h"

namespace {

// Builds a member whose pointer type and looked-up symbol name both come from one token, so
// neither can drift from the library's header. The leading :: is needed because the member has the
// same name as the global function. For example, hb_shape becomes a member hb_shape of type
// decltype(&::hb_shape), filled by library.function with the string "hb_shape".
#define DH_FUNCTION(library, name) decltype(&::name) name = library.function<decltype(::name)>(#name)

// Members are initialised in the order they are declared, so `library` has to stay first: each
// pointer below it is looked up through it.
struct HarfBuzz {
  platform::OnDemand library{"libharfbuzz.so.0"};
  DH_FUNCTION(library, hb_blob_create);
  DH_FUNCTION(library, hb_blob_destroy);
  DH_FUNCTION(library, hb_face_create);
  DH_FUNCTION(library, hb_face_destroy);
  DH_FUNCTION(library, hb_face_get_upem);
  DH_FUNCTION(library, hb_font_create);
  DH_FUNCTION(library, hb_font_destroy);
  DH_FUNCTION(library, hb_font_set_scale);
  DH_FUNCTION(library, hb_font_get_nominal_glyph);
  DH_FUNCTION(library, hb_buffer_create);
  DH_FUNCTION(library, hb_buffer_destroy);
  DH_FUNCTION(library, hb_buffer_clear_contents);
  DH_FUNCTION(library, hb_buffer_add_utf32);
  DH_FUNCTION(library, hb_buffer_set_direction);
  DH_FUNCTION(library, hb_buffer_set_script);
  DH_FUNCTION(library, hb_buffer_guess_segment_properties);
  DH_FUNCTION(library, hb_buffer_get_glyph_infos);
  DH_FUNCTION(library, hb_buffer_get_glyph_positions);
  DH_FUNCTION(library, hb_shape);
  DH_FUNCTION(library, hb_unicode_funcs_get_default);
  DH_FUNCTION(library, hb_unicode_script);
  DH_FUNCTION(library, hb_unicode_general_category);
  // Tests each pointer declared above. A function added to the list must be added here too, or
  // shaping_available() could answer true while its forwarder still calls through null.
  [[nodiscard]] bool usable() const {
    return hb_blob_create && hb_blob_destroy && hb_face_create && hb_face_destroy && hb_face_get_upem &&
           hb_font_create && hb_font_destroy && hb_font_set_scale && hb_font_get_nominal_glyph && hb_buffer_create &&
           hb_buffer_destroy && hb_buffer_clear_contents && hb_buffer_add_utf32 && hb_buffer_set_direction &&
           hb_buffer_set_script && hb_buffer_guess_segment_properties && hb_buffer_get_glyph_infos &&
           hb_buffer_get_glyph_positions && hb_shape && hb_unicode_funcs_get_default && hb_unicode_script &&
           hb_unicode_general_category;
  }
};

// The bidirectional half, built on the same pattern: `library` first, then the pointers taken from
// it. A library that opens but lacks one of the three functions still counts as unusable.
struct FriBidi {
  platform::OnDemand library{"libfribidi.so.0"};
  DH_FUNCTION(library, fribidi_get_bidi_types);
  DH_FUNCTION(library, fribidi_get_bracket_types);
  DH_FUNCTION(library, fribidi_get_par_embedding_levels_ex);
  [[nodiscard]] bool usable() const {
    return fribidi_get_bidi_types && fribidi_get_bracket_types && fribidi_get_par_embedding_levels_ex;
  }
};

#undef DH_FUNCTION

// The local static is constructed on the first call, and C++ makes that happen once even when
// threads race. A namespace-scope object would load the library before `main` instead.
const HarfBuzz& hb() {
  static const HarfBuzz loaded;
  return loaded;
}

const FriBidi& fribidi() {
  static const FriBidi loaded;
  return loaded;
}

}  // namespace

namespace platform {

// The && stops at the first failure, so FriBidi is not even opened when HarfBuzz is incomplete.
// The static keeps the answer, and later calls repeat none of the pointer tests.
bool shaping_available() {
  static const bool available = hb().usable() && fribidi().usable();
  return available;
}

}  // namespace platform

extern "C" {

// Like the forwarders after it, this calls the member pointer inside the struct, not itself,
// although both have the same name. None of them tests for null, so shaping_available() must have
// returned true first. Signatures have to match the included headers, since callers compile
// against those declarations.
hb_blob_t* hb_blob_create(const char* data, unsigned int length, hb_memory_mode_t mode, void* user_data,
                          hb_destroy_func_t destroy) {
  return hb().hb_blob_create(data, length, mode, user_data, destroy);
}
void hb_blob_destroy(hb_blob_t* blob) { hb().hb_blob_destroy(blob); }
hb_face_t* hb_face_create(hb_blob_t* blob, unsigned int index) { return hb().hb_face_create(blob, index); }
void hb_face_destroy(hb_face_t* face) { hb().hb_face_destroy(face); }
unsigned int hb_face_get_upem(const hb_face_t* face) { return hb().hb_face_get_upem(face); }
hb_font_t* hb_font_create(hb_face_t* face) { return hb().hb_font_create(face); }
void hb_font_destroy(hb_font_t* font) { hb().hb_font_destroy(font); }
void hb_font_set_scale(hb_font_t* font, int x_scale, int y_scale) { hb().hb_font_set_scale(font, x_scale, y_scale); }
hb_bool_t hb_font_get_nominal_glyph(hb_font_t* font, hb_codepoint_t unicode, hb_codepoint_t* glyph) {
  return hb().hb_font_get_nominal_glyph(font, unicode, glyph);
}
hb_buffer_t* hb_buffer_create() { return hb().hb_buffer_create(); }
void hb_buffer_destroy(hb_buffer_t* buffer) { hb().hb_buffer_destroy(buffer); }
void hb_buffer_clear_contents(hb_buffer_t* buffer) { hb().hb_buffer_clear_contents(buffer); }
void hb_buffer_add_utf32(hb_buffer_t* buffer, const uint32_t* text, int text_length, unsigned int item_offset,
                         int item_length) {
  hb().hb_buffer_add_utf32(buffer, text, text_length, item_offset, item_length);
}
void hb_buffer_set_direction(hb_buffer_t* buffer, hb_direction_t direction) {
  hb().hb_buffer_set_direction(buffer, direction);
}
void hb_buffer_set_script(hb_buffer_t* buffer, hb_script_t script) { hb().hb_buffer_set_script(buffer, script); }
void hb_buffer_guess_segment_properties(hb_buffer_t* buffer) { hb().hb_buffer_guess_segment_properties(buffer); }
// The array returned here, like the positions below, belongs to the buffer: callers do not free
// it, and must not keep it once the buffer is changed or destroyed.
hb_glyph_info_t* hb_buffer_get_glyph_infos(hb_buffer_t* buffer, unsigned int* length) {
  return hb().hb_buffer_get_glyph_infos(buffer, length);
}
hb_glyph_position_t* hb_buffer_get_glyph_positions(hb_buffer_t* buffer, unsigned int* length) {
  return hb().hb_buffer_get_glyph_positions(buffer, length);
}
void hb_shape(hb_font_t* font, hb_buffer_t* buffer, const hb_feature_t* features, unsigned int num_features) {
  hb().hb_shape(font, buffer, features, num_features);
}
hb_unicode_funcs_t* hb_unicode_funcs_get_default() { return hb().hb_unicode_funcs_get_default(); }
hb_script_t hb_unicode_script(hb_unicode_funcs_t* ufuncs, hb_codepoint_t unicode) {
  return hb().hb_unicode_script(ufuncs, unicode);
}
hb_unicode_general_category_t hb_unicode_general_category(hb_unicode_funcs_t* ufuncs, hb_codepoint_t unicode) {
  return hb().hb_unicode_general_category(ufuncs, unicode);
}

// The three FriBidi calls build on each other: the types written here are input for the bracket
// types, and both arrays then go into the embedding levels, with the same `len` throughout.
void fribidi_get_bidi_types(const FriBidiChar* str, const FriBidiStrIndex len, FriBidiCharType* btypes) {
  fribidi().fribidi_get_bidi_types(str, len, btypes);
}
void fribidi_get_bracket_types(const FriBidiChar* str, const FriBidiStrIndex len, const FriBidiCharType* types,
                               FriBidiBracketType* btypes) {
  fribidi().fribidi_get_bracket_types(str, len, types, btypes);
}
// `pbase_dir` is read and written: it brings in the requested paragraph direction and takes back
// the resolved one. The result is the highest level plus one, or zero on failure, and is passed on
// unchecked.
FriBidiLevel fribidi_get_par_embedding_levels_ex(const FriBidiCharType* bidi_types,
                                                 const FriBidiBracketType* bracket_types, const FriBidiStrIndex len,
                                                 FriBidiParType* pbase_dir, FriBidiLevel* embedding_levels) {
  return fribidi().fribidi_get_par_embedding_levels_ex(bidi_types, bracket_types, len, pbase_dir, embedding_levels);
}

}  // extern "C"
