/*
 * Turns premultiplied pictures into straight alpha and writes pictures to disk as PNG or BMP. The
 * encoder hands its bytes to a callback that passes them to the open file.
 */
#include "main/look/screenshot.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"
#include "stb_image_write.h"

Picture straight_alpha(const Picture& premultiplied) {
  Picture out = premultiplied;
  for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    unsigned char a = out.rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      // A channel of 64 at alpha 128 becomes 127.5, and the added half rounds it to 128. The clamp
      // catches channels larger than their alpha.
      float value = static_cast<float>(out.rgba[i + c]) * (255.0f / static_cast<float>(a)) + 0.5f;
      out.rgba[i + c] = static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
    }
  }
  return out;
}

namespace {

void write_to(void* file, void* data, int size) {
  std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(file));
}

}  // namespace

bool save_picture(const std::filesystem::path& path, const Picture& picture) {
  std::string extension = platform::display(path.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".png" && extension != ".bmp") return false;
  // Checked before opening, since the encoder reads four bytes per pixel and "wb" would already
  // have emptied an existing file.
  if (picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4) return false;
  std::FILE* file = platform::open_file(path, "wb");
  if (!file) return false;
  int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  int ok = extension == ".png" ? stbi_write_png_to_func(write_to, file, w, h, 4, picture.rgba.data(), w * 4)
                               : stbi_write_bmp_to_func(write_to, file, w, h, 4, picture.rgba.data());
  // Closed even when encoding failed; buffered bytes may only reach the disk here, so a failed
  // close counts as a failed save.
  bool closed = std::fclose(file) == 0;
  return ok != 0 && closed;
}
