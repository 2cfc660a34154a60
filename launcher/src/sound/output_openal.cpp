// The default audio output through OpenAL Soft, loaded when the device is first opened (after the
// window's first frame) rather than before `main`, with the sound libraries it brings.
#include <AL/alc.h>

#include "platform/on_demand.h"
#include "sound/sound.h"

namespace {

// Without the library the launcher has no sound device, as on a machine without one.
struct OpenAl {
  platform::OnDemand library{"libopenal.so.1"};
  decltype(&alcOpenDevice) open_device = library.function<decltype(alcOpenDevice)>("alcOpenDevice");
  decltype(&alcCloseDevice) close_device = library.function<decltype(alcCloseDevice)>("alcCloseDevice");
  decltype(&alcCreateContext) create_context = library.function<decltype(alcCreateContext)>("alcCreateContext");
  decltype(&alcDestroyContext) destroy_context = library.function<decltype(alcDestroyContext)>("alcDestroyContext");
  decltype(&alcMakeContextCurrent) make_current =
      library.function<decltype(alcMakeContextCurrent)>("alcMakeContextCurrent");
  [[nodiscard]] bool usable() const {
    return open_device && close_device && create_context && destroy_context && make_current;
  }
};

const OpenAl& openal() {
  static const OpenAl loaded;
  return loaded;
}

}  // namespace

struct Sound::Device {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;  // the handle playback would start through
};

void Sound::CloseDevice::operator()(Device* device) const {
  const OpenAl& al = openal();
  if (device->context) {
    al.make_current(nullptr);
    al.destroy_context(device->context);
  }
  al.close_device(device->device);
  delete device;
}

std::unique_ptr<Sound::Device, Sound::CloseDevice> Sound::open_output() {
  const OpenAl& al = openal();
  if (!al.usable()) return nullptr;
  ALCdevice* device = al.open_device(nullptr);
  if (!device) return nullptr;
  ALCcontext* context = al.create_context(device, nullptr);
  if (!context) {
    al.close_device(device);
    return nullptr;
  }
  al.make_current(context);
  return std::unique_ptr<Device, CloseDevice>(new Device{device, context});
}
