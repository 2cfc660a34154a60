// Screenshot mode: the window photographs itself a little after two seconds and closes.
#pragma once
#include <filesystem>

#include "shell/picture.h"

// Premultiplied to straight alpha, pixel by pixel (opaque and fully transparent pixels unchanged).
[[nodiscard]] Picture straight_alpha(const Picture& premultiplied);
// PNG or BMP by the extension in any letter case; false for other extensions and on any error.
bool save_picture(const std::filesystem::path& path, const Picture& picture);
