// The window's pictures: decoding embedded PNGs and uploading them as textures.
#pragma once
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/picture.h"
#include "shell/shell.h"

// The seven window textures, each possibly absent; released with the window.
struct Art {
  std::optional<Texture> bg;
  std::optional<Texture> logo;
  std::optional<Texture> button;
  std::optional<Texture> bar;
  std::optional<Texture> panel;
  std::optional<Texture> divider;
  std::optional<Texture> frame;
};

// Any picture the codec recognises, as straight 8-bit RGBA; absent on any error.
[[nodiscard]] std::optional<Picture> decode(std::span<const unsigned char> bytes);
// No bytes, or bytes that do not decode, give no texture.
[[nodiscard]] std::optional<Texture> tex(const Uploader& upload, std::string_view name,
                                         std::optional<std::span<const unsigned char>> bytes);
// Starts decoding, on a thread beside the window's creation, the window's icons and the first frame's
// picture (the background).
void start_first_decoding();
// Starts decoding, on a thread, the pictures not decoded yet: what the first frame can do without is
// left until after it, so it does not take the processor from the window's creation.
void start_art_decoding();
// What the first frame shows, and what the finished screen keeps of it.
struct FirstArt {
  Art shown;
  Art kept;
};
// The first frame's picture, uploaded as soon as it is decoded: the background, or the smaller copy of it
// that the build carries to stand in for it until the full picture is decoded after the first frame.
[[nodiscard]] FirstArt first_art(const Uploader& upload);
// The seven textures: those already in `ready` kept, the others uploaded as they are decoded.
[[nodiscard]] Art load_art(const Uploader& upload, Art ready = {});
// The window's icon at every size the program carries (16, 24, 32, 48 and 256 pixels), smallest first, so
// the title bar, the taskbar and Alt-Tab each take a picture drawn for their size. A size that is left
// out of the build or does not decode is skipped; none at all leaves the window without an icon.
[[nodiscard]] std::vector<Picture> window_icons();
// Whether the build carries the window's frame picture (the background then shows in its opening).
[[nodiscard]] bool has_frame_picture();
