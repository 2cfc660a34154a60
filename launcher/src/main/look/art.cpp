#include "main/look/art.h"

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

Art load_art(const Uploader& upload) {
  Art art;
  art.bg = tex(upload, "bg", assets::bg());
  art.logo = tex(upload, "logo", assets::logo());
  art.button = tex(upload, "button", assets::button());
  art.bar = tex(upload, "bar", assets::bar());
  art.panel = tex(upload, "panel", assets::panel());
  art.divider = tex(upload, "divider", assets::divider());
  art.frame = tex(upload, "frame", assets::frame());
  return art;
}

std::vector<Picture> window_icons() {
  std::vector<Picture> icons;
  for (auto bytes : {assets::icon16(), assets::icon24(), assets::icon32(), assets::icon48(), assets::icon()})
    if (auto picture = bytes ? decode(*bytes) : std::nullopt) icons.push_back(std::move(*picture));
  return icons;
}
