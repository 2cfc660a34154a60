#include "main/look/art.h"

#include <future>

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

// The seven pictures in the order they are uploaded.
constexpr assets::Bytes (*art_sources[])() = {assets::bg,    assets::logo,    assets::button, assets::bar,
                                              assets::panel, assets::divider, assets::frame};

using Pictures = std::vector<std::optional<Picture>>;

// The pictures being decoded ahead of the window; only the UI thread starts and takes them.
std::future<Pictures>& decoding() {
  static std::future<Pictures> pending;
  return pending;
}

}  // namespace

void start_art_decoding() {
  if (decoding().valid()) return;
  // One thread: on a machine of two cores more would slow the window's own creation as much as they gain.
  decoding() = std::async(std::launch::async, [] {
    Pictures pictures;
    for (auto source : art_sources) {
      auto bytes = source();
      pictures.push_back(bytes ? decode(*bytes) : std::nullopt);
    }
    return pictures;
  });
}

Art load_art(const Uploader& upload) {
  start_art_decoding();
  std::vector<std::optional<Texture>> textures;
  for (auto& picture : decoding().get()) textures.push_back(picture ? upload(*picture) : std::nullopt);
  return {std::move(textures[0]), std::move(textures[1]), std::move(textures[2]), std::move(textures[3]),
          std::move(textures[4]), std::move(textures[5]), std::move(textures[6])};
}

std::vector<Picture> window_icons() {
  std::vector<Picture> icons;
  for (auto bytes : {assets::icon16(), assets::icon24(), assets::icon32(), assets::icon48(), assets::icon()})
    if (auto picture = bytes ? decode(*bytes) : std::nullopt) icons.push_back(std::move(*picture));
  return icons;
}
