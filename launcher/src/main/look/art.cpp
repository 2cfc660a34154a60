/*
 * Decodes the embedded pictures on worker threads and hands the pixels to the caller's uploader to
 * become textures. One shared Decoding record holds a future for each result, so the consumer
 * waits just for the picture it needs next while the worker goes on with the rest. Flags in the
 * record make a repeated start do nothing more, and a picture that is not pending is decoded on
 * the spot. first_art supplies the first frame; load_art comes after it, fills the empty slots and
 * resets the record.
 */
#include "main/look/art.h"

#include <array>
#include <future>
#include <iterator>
#include <utility>

#include "main/look/assets.h"
#include "stb_image.h"

std::optional<Picture> decode(std::span<const unsigned char> bytes) {
  int width = 0, height = 0, channels = 0;
  // The codec takes the length as an int, so a longer span would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  // The final 4 asks for RGBA whatever the file holds; channels receives the file's own count,
  // which is not needed.
  unsigned char* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  if (!pixels) return std::nullopt;
  // Widening the width first keeps the product out of int arithmetic: 256 by 256 pixels give
  // 262144 bytes.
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

// The seven pictures in the order they are decoded: the first frame's before the others.
struct Source {
  assets::Bytes (*bytes)();
  // A pointer to member lets the loops fill the matching Art field by index.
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

// What the decoding threads hand over, each as soon as it is done; only the UI thread starts and takes.
struct Decoding {
  std::future<std::vector<Picture>> icons;
  std::future<std::optional<Picture>> stand_in;
  std::array<std::future<std::optional<Picture>>, art_count> pictures;
  bool icons_started = false;
  std::array<bool, art_count> started{};
  std::vector<std::future<void>> workers;  // last, so they are waited for before the others go
};

Decoding& decoding() {
  static Decoding pending;
  return pending;
}

// The decoded picture, or, when none is pending (taken already), decoded here.
std::optional<Picture> take(std::size_t index) {
  auto& pending = decoding().pictures[index];
  // get() blocks until the worker has set this picture and leaves the future invalid, so taking
  // the same index again decodes it on the calling thread.
  return pending.valid() ? pending.get() : decode_source(index);
}

// The background, unless a smaller copy stands in for it in the first frame.
bool first_frame_picture(std::size_t index) { return art_sources[index].slot == &Art::bg && !assets::bg_first(); }

bool any_picture(std::size_t) { return true; }

// Decodes on a thread of its own the icons, when asked, and the chosen pictures not started yet.
void start_decoding(bool with_icons, bool (*chosen)(std::size_t)) {
  auto& state = decoding();
  std::optional<std::promise<std::vector<Picture>>> icons;
  std::optional<std::promise<std::optional<Picture>>> stand_in;
  if (with_icons && !std::exchange(state.icons_started, true)) {
    state.icons = icons.emplace().get_future();
    if (assets::bg_first()) state.stand_in = stand_in.emplace().get_future();
  }
  std::vector<std::pair<std::size_t, std::promise<std::optional<Picture>>>> pictures;
  for (std::size_t i = 0; i < art_count; ++i) {
    if (state.started[i] || !chosen(i)) continue;
    state.started[i] = true;
    // The future is taken here because the promise moves into the worker below.
    state.pictures[i] = pictures.emplace_back(i, std::promise<std::optional<Picture>>()).second.get_future();
  }
  if (!icons && pictures.empty() && !stand_in) return;
  // The future from std::async is kept because its destructor waits for the thread: dropped here,
  // it would block this call until everything was decoded.
  state.workers.push_back(std::async(std::launch::async, [icons = std::move(icons), pictures = std::move(pictures),
                                                          stand_in = std::move(stand_in)]() mutable {
    if (icons) icons->set_value(decode_icons());
    if (stand_in) stand_in->set_value(decode(*assets::bg_first()));
    for (auto& [index, picture] : pictures) picture.set_value(decode_source(index));
  }));
}

}  // namespace

void start_first_decoding() { start_decoding(true, first_frame_picture); }

void start_art_decoding() { start_decoding(false, any_picture); }

FirstArt first_art(const Uploader& upload) {
  start_first_decoding();
  if (auto& pending = decoding().stand_in; pending.valid()) {
    FirstArt first;
    if (auto picture = pending.get()) first.shown.bg = upload(*picture);
    return first;
  }
  Art art;
  for (std::size_t i = 0; i < art_count; ++i)
    if (first_frame_picture(i))
      if (auto picture = take(i)) art.*art_sources[i].slot = upload(*picture);
  // This background is already the full picture, so it is kept too and load_art does not upload it
  // again.
  return {art, art};
}

Art load_art(const Uploader& upload, Art ready) {
  start_art_decoding();
  for (std::size_t i = 0; i < art_count; ++i) {
    auto slot = art_sources[i].slot;
    if (ready.*slot) continue;
    if (auto picture = take(i)) ready.*slot = upload(*picture);
  }
  // Dropping the old workers waits for threads still running. Icons not collected by now are lost,
  // and window_icons then decodes them itself.
  decoding() = {};  // a later start decodes anew
  return ready;
}

bool has_frame_picture() { return assets::frame().has_value(); }

std::vector<Picture> window_icons() {
  auto& pending = decoding().icons;
  return pending.valid() ? pending.get() : decode_icons();
}
