#include "main/look/art.h"

#include <array>
#include <future>
#include <iterator>

#include "main/look/assets.h"
#include "stb_image.h"

std::optional<Picture> decode(std::span<const unsigned char> bytes) {
  int width = 0, height = 0, channels = 0;
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  unsigned char* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!pixels) return std::nullopt;
  Picture picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  std::vector<unsigned char>(pixels, pixels + static_cast<std::size_t>(width) * height * 4)};
  stbi_image_free(pixels);
  return picture;
}

std::optional<Texture> tex(const Uploader& upload, std::string_view,
                           std::optional<std::span<const unsigned char>> bytes) {
  if (!bytes) return std::nullopt;
  auto picture = decode(*bytes);
  if (!picture) return std::nullopt;
  return upload(*picture);
}

namespace {

// The seven pictures in the order they are decoded: the first frame's two before the others.
struct Source {
  assets::Bytes (*bytes)();
  std::optional<Texture> Art::*slot;
};
constexpr Source art_sources[] = {{assets::bg, &Art::bg},          {assets::frame, &Art::frame},
                                  {assets::logo, &Art::logo},      {assets::panel, &Art::panel},
                                  {assets::button, &Art::button},  {assets::bar, &Art::bar},
                                  {assets::divider, &Art::divider}};
constexpr std::size_t art_count = std::size(art_sources);

std::optional<Picture> decode_source(std::size_t index) {
  auto bytes = art_sources[index].bytes();
  return bytes ? decode(*bytes) : std::nullopt;
}

std::vector<Picture> decode_icons() {
  std::vector<Picture> icons;
  for (auto bytes : {assets::icon16(), assets::icon24(), assets::icon32(), assets::icon48(), assets::icon()})
    if (auto picture = bytes ? decode(*bytes) : std::nullopt) icons.push_back(std::move(*picture));
  return icons;
}

// What the decoding thread hands over, each as soon as it is done; only the UI thread starts and takes.
struct Decoding {
  std::future<std::vector<Picture>> icons;
  std::array<std::future<std::optional<Picture>>, art_count> pictures;
  std::future<void> worker;  // last, so it is waited for before the others go
};

Decoding& decoding() {
  static Decoding pending;
  return pending;
}

// The decoded picture, or, when none is pending (taken already), decoded here.
std::optional<Picture> take(std::size_t index) {
  auto& pending = decoding().pictures[index];
  return pending.valid() ? pending.get() : decode_source(index);
}

}  // namespace

void start_art_decoding() {
  auto& state = decoding();
  if (state.worker.valid()) return;
  std::promise<std::vector<Picture>> icons;
  std::array<std::promise<std::optional<Picture>>, art_count> pictures;
  state.icons = icons.get_future();
  for (std::size_t i = 0; i < art_count; ++i) state.pictures[i] = pictures[i].get_future();
  // One thread: on a machine of two cores more would slow the window's own creation as much as they gain.
  state.worker = std::async(std::launch::async, [icons = std::move(icons), pictures = std::move(pictures)]() mutable {
    icons.set_value(decode_icons());
    for (std::size_t i = 0; i < art_count; ++i) pictures[i].set_value(decode_source(i));
  });
}

Art first_art(const Uploader& upload) {
  start_art_decoding();
  Art art;
  for (std::size_t i = 0; i < art_count; ++i) {
    auto slot = art_sources[i].slot;
    if (slot != &Art::bg && slot != &Art::frame) continue;
    if (auto picture = take(i)) art.*slot = upload(*picture);
  }
  return art;
}

Art load_art(const Uploader& upload, Art ready) {
  start_art_decoding();
  for (std::size_t i = 0; i < art_count; ++i) {
    auto slot = art_sources[i].slot;
    if (ready.*slot) continue;
    if (auto picture = take(i)) ready.*slot = upload(*picture);
  }
  decoding() = {};  // a later start decodes anew
  return ready;
}

std::vector<Picture> window_icons() {
  auto& pending = decoding().icons;
  return pending.valid() ? pending.get() : decode_icons();
}
