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
// Starts decoding, on one thread beside the window's creation, the window's icons, then the pictures of
// the first frame (the background and the frame), then the others.
void start_art_decoding();
// The background and the frame uploaded, as soon as they are decoded: the first frame's pictures.
[[nodiscard]] Art first_art(const Uploader& upload);
// The seven textures: those already in `ready` kept, the others uploaded as they are decoded.
[[nodiscard]] Art load_art(const Uploader& upload, Art ready = {});
// The window's icon at every size the program carries (16, 24, 32, 48 and 256 pixels), smallest first, so
// the title bar, the taskbar and Alt-Tab each take a picture drawn for their size. A size that is left
// out of the build or does not decode is skipped; none at all leaves the window without an icon.
[[nodiscard]] std::vector<Picture> window_icons();
