/*
 * Binds the SDL2 audio, hint, error and thread-local cleanup functions from the library named by
 * NERIO_SDL2_SONAME into one static SdlApi table. The table is built on the first call, and every
 * later call returns that stored result. Unlike the MP3 loader, the symbols are looked up by plain
 * string names and no global set-up call runs here.
 */
#include "desktop/src/sound/sdl_api.h"

#include "shell/util/loaded_library.h"

namespace nerio::audio {

std::expected<const SdlApi*, std::string> sdl_api() {
  // A function-local static is initialised once, and concurrent first callers block until it
  // exists.
  static const shell::util::FunctionTable<SdlApi> table(
      NERIO_SDL2_SONAME, [](shell::util::LoadedLibrary& library, SdlApi& api, std::string& failure) {
        // Each bind writes one symbol into its SdlApi field and reports trouble through the shared
        // failure string.
        library.bind("SDL_GetError", api.get_error, failure);
        library.bind("SDL_free", api.free, failure);
        library.bind("SDL_SetHintWithPriority", api.set_hint_with_priority, failure);
        library.bind("SDL_InitSubSystem", api.init_sub_system, failure);
        library.bind("SDL_QuitSubSystem", api.quit_sub_system, failure);
        library.bind("SDL_TLSCleanup", api.tls_cleanup, failure);
        library.bind("SDL_GetDefaultAudioInfo", api.get_default_audio_info, failure);
        library.bind("SDL_GetNumAudioDevices", api.get_num_audio_devices, failure);
        library.bind("SDL_GetAudioDeviceName", api.get_audio_device_name, failure);
        library.bind("SDL_GetAudioDeviceSpec", api.get_audio_device_spec, failure);
        library.bind("SDL_OpenAudioDevice", api.open_audio_device, failure);
        library.bind("SDL_PauseAudioDevice", api.pause_audio_device, failure);
        library.bind("SDL_GetAudioDeviceStatus", api.get_audio_device_status, failure);
        library.bind("SDL_CloseAudioDevice", api.close_audio_device, failure);
        library.bind("SDL_NewAudioStream", api.new_audio_stream, failure);
        library.bind("SDL_AudioStreamPut", api.audio_stream_put, failure);
        library.bind("SDL_AudioStreamGet", api.audio_stream_get, failure);
        library.bind("SDL_AudioStreamAvailable", api.audio_stream_available, failure);
        library.bind("SDL_AudioStreamFlush", api.audio_stream_flush, failure);
        library.bind("SDL_FreeAudioStream", api.free_audio_stream, failure);
      });
  // A failed load is not retried; every caller sees the same error.
  return table.get();
}

}  // namespace nerio::audio
