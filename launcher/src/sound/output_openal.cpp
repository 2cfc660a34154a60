// The default audio output through OpenAL Soft, loaded when the device is first opened (after the
// window's first frame) rather than before `main`, with the sound libraries it brings.
#include <AL/alc.h>
#include <dlfcn.h>

#include "sound/sound.h"

namespace {

struct OpenAl {
  OpenAl() {
    void* library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;  // no sound device, as on a machine without one
    // Never closed: the device is closed as the window goes, and the library with the process.
    open_device = reinterpret_cast<decltype(open_device)>(dlsym(library, "alcOpenDevice"));
    close_device = reinterpret_cast<decltype(close_device)>(dlsym(library, "alcCloseDevice"));
    create_context = reinterpret_cast<decltype(create_context)>(dlsym(library, "alcCreateContext"));
    destroy_context = reinterpret_cast<decltype(destroy_context)>(dlsym(library, "alcDestroyContext"));
    make_current = reinterpret_cast<decltype(make_current)>(dlsym(library, "alcMakeContextCurrent"));
  }
  [[nodiscard]] bool usable() const {
    return open_device && close_device && create_context && destroy_context && make_current;
  }
  ALCdevice* (*open_device)(const ALCchar*) = nullptr;
  ALCboolean (*close_device)(ALCdevice*) = nullptr;
  ALCcontext* (*create_context)(ALCdevice*, const ALCint*) = nullptr;
  void (*destroy_context)(ALCcontext*) = nullptr;
  ALCboolean (*make_current)(ALCcontext*) = nullptr;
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
