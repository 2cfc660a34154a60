// The sound layer: the default audio output, the on/off switch kept in "sound_off", effect cues.
#pragma once
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>

// Encoded audio held for the whole run; the launcher ships none, so every cue passes an absent clip.
using Clip = std::optional<std::span<const unsigned char>>;

class Sound {
 public:
  // Reads the marker and opens the default output device (silently nothing without one) on a thread of
  // its own: the audio system's start-up is no reason to keep the window waiting.
  static Sound create(const std::filesystem::path& dir);
  void play(const Clip& clip);
  [[nodiscard]] bool muted() const { return off_; }
  // Flips the switch and keeps the marker file in step; file errors change this run only.
  void toggle();

 private:
  // The default output device, opened by the system's audio library (OpenAL, or winmm on Windows).
  struct Device;
  struct CloseDevice {
    void operator()(Device* device) const;
  };
  using Output = std::unique_ptr<Device, CloseDevice>;
  static Output open_output();
  Output stream_;
  std::future<Output> opening_;  // until the device is taken into stream_; waited for when the Sound goes
  std::filesystem::path marker_;
  bool off_ = false;
};

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Throttle(Clock::duration interval) : interval_(interval) {}
  // True when the interval has passed since the last true answer (or there was none).
  bool ready(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
  Clock::duration interval_;
};
