// The default audio output through the system's wave mapper (winmm).
#include <windows.h>
#include <mmsystem.h>

#include "sound/sound.h"

struct Sound::Device {
  HWAVEOUT output = nullptr;
};

// A unique_ptr skips its deleter when it holds null, so there is a device to close here.
void Sound::CloseDevice::operator()(Device* device) const {
  waveOutClose(device->output);
  delete device;
}

std::unique_ptr<Sound::Device, Sound::CloseDevice> Sound::open_output() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  // Two channels of 16 bits take 2 * 16 / 8 = 4 bytes; PCM needs this and the byte rate to agree
  // with the fields above.
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 44100 * 4;
  HWAVEOUT output = nullptr;
  if (waveOutOpen(&output, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return nullptr;
  return std::unique_ptr<Device, CloseDevice>(new Device{output});
}
