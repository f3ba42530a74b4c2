#pragma once
// The audio output's SDL2 functions, from the library opened when the alarm first needs
// an output device.

#include <SDL2/SDL.h>

#include <expected>
#include <string>

namespace nerio::audio {

struct SdlApi {
  decltype(&::SDL_GetError) get_error;
  decltype(&::SDL_free) free;
  decltype(&::SDL_SetHintWithPriority) set_hint_with_priority;
  decltype(&::SDL_InitSubSystem) init_sub_system;
  decltype(&::SDL_QuitSubSystem) quit_sub_system;
  decltype(&::SDL_TLSCleanup) tls_cleanup;
  decltype(&::SDL_GetDefaultAudioInfo) get_default_audio_info;
  decltype(&::SDL_GetNumAudioDevices) get_num_audio_devices;
  decltype(&::SDL_GetAudioDeviceName) get_audio_device_name;
  decltype(&::SDL_GetAudioDeviceSpec) get_audio_device_spec;
  decltype(&::SDL_OpenAudioDevice) open_audio_device;
  decltype(&::SDL_PauseAudioDevice) pause_audio_device;
  decltype(&::SDL_GetAudioDeviceStatus) get_audio_device_status;
  decltype(&::SDL_CloseAudioDevice) close_audio_device;
  decltype(&::SDL_NewAudioStream) new_audio_stream;
  decltype(&::SDL_AudioStreamPut) audio_stream_put;
  decltype(&::SDL_AudioStreamGet) audio_stream_get;
  decltype(&::SDL_AudioStreamAvailable) audio_stream_available;
  decltype(&::SDL_AudioStreamFlush) audio_stream_flush;
  decltype(&::SDL_FreeAudioStream) free_audio_stream;
};

// Loads SDL2 once; the same outcome for every later call.
std::expected<const SdlApi*, std::string> sdl_api();

}  // namespace nerio::audio
