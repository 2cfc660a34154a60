// The default audio output through OpenAL Soft.
#include <AL/alc.h>

#include "sound/sound.h"

struct Sound::Device {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;  // the handle playback would start through
};

void Sound::CloseDevice::operator()(Device* device) const {
  if (device->context) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(device->context);
  }
  alcCloseDevice(device->device);
  delete device;
}

std::unique_ptr<Sound::Device, Sound::CloseDevice> Sound::open_output() {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return nullptr;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    return nullptr;
  }
  alcMakeContextCurrent(context);
  return std::unique_ptr<Device, CloseDevice>(new Device{device, context});
}
