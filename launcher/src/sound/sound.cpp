#include "sound/sound.h"

#include <utility>

#include "platform/platform.h"
#include "text.h"

Sound Sound::create(const std::filesystem::path& dir) {
  Sound sound;
  sound.marker_ = dir / "sound_off";
  platform::quiet_audio_logs();
  sound.opening_ = std::async(std::launch::async, open_output);
  std::error_code error;
  sound.off_ = std::filesystem::exists(std::filesystem::symlink_status(sound.marker_, error));
  return sound;
}

void Sound::play(const Clip& clip) {
  if (!clip || off_) return;
  // A cue before the device is open is skipped rather than waited for.
  if (opening_.valid() && opening_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    stream_ = opening_.get();
  if (!stream_) return;
  // No clip ships with the launcher, so there is never anything to decode and mix.
}

void Sound::toggle() {
  bool was_off = std::exchange(off_, !off_);
  std::error_code ignored;
  if (was_off)
    std::filesystem::remove(marker_, ignored);
  else
    (void)write_file(marker_, "");
}

bool Throttle::ready(Clock::time_point now) {
  if (last_) {
    auto elapsed = now > *last_ ? now - *last_ : Clock::duration::zero();
    if (elapsed < interval_) return false;
  }
  last_ = now;
  return true;
}
