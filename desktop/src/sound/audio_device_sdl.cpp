// The audio output seam over SDL2.
//
// Each open device holds one reference to SDL's audio subsystem, so the driver starts
// afresh when a new output opens after the last one closed: that is how a change of the
// system's default device reaches a reopened output. SDL's open, close and subsystem
// calls are not meant to race, and two alarm workers can overlap briefly, so they are
// serialised on one mutex owned by this file.

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/src/sound/audio_device.h"
#include "desktop/src/sound/sdl_api.h"

namespace nerio::audio {
namespace {

std::mutex& sdl_mutex() {
  static std::mutex mutex;
  return mutex;
}

// SDL keeps per-thread state (its error text) for threads it did not create and frees it
// only when asked; the alarm worker is such a thread, and a new one starts at every arming.
struct ThreadStateCleanup {
  const SdlApi& sdl;
  ~ThreadStateCleanup() { sdl.tls_cleanup(); }
};

std::string sdl_error(const SdlApi& sdl, const char* what) { return std::string("audio: ") + what + ": " + sdl.get_error(); }

// Used when the driver cannot say what a device's default format is: the device may then
// change rate and channel count to whatever it prefers.
constexpr int FALLBACK_RATE = 48000;
constexpr int FALLBACK_CHANNELS = 2;
constexpr Uint16 BUFFER_FRAMES = 1024;

// Runs on SDL's audio thread, inside C code: nothing may escape it.
void SDLCALL render_callback(void* userdata, Uint8* stream, int length) {
  const std::span out(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float));
  try {
    (*static_cast<RenderFn*>(userdata))(out);
  } catch (...) {
    std::fill(out.begin(), out.end(), 0.0f);
  }
}

class SdlDevice final : public Device {
 public:
  SdlDevice(const SdlApi& sdl, SDL_AudioDeviceID id, Format format, std::unique_ptr<RenderFn> render)
      : sdl_(sdl), id_(id), format_(format), render_(std::move(render)) {}

  ~SdlDevice() override {
    std::lock_guard lock(sdl_mutex());
    sdl_.close_audio_device(id_);  // waits for a running callback
    sdl_.quit_sub_system(SDL_INIT_AUDIO);
  }

  Format format() const override { return format_; }

  bool lost() const override {
    std::lock_guard lock(sdl_mutex());
    return sdl_.get_audio_device_status(id_) == SDL_AUDIO_STOPPED;
  }

 private:
  const SdlApi& sdl_;
  SDL_AudioDeviceID id_;
  Format format_;
  std::unique_ptr<RenderFn> render_;  // the callback's userdata: a stable address
};

// Opens one device (nullptr: the default) in its default format, or the fallback format
// when that is unknown. SDL converts our float samples to the device's sample format.
std::expected<std::unique_ptr<Device>, std::string> open_one(
    const SdlApi& sdl, const char* name, const std::optional<SDL_AudioSpec>& preferred, std::unique_ptr<RenderFn>& render) {
  SDL_AudioSpec wanted{};
  wanted.freq = preferred ? preferred->freq : FALLBACK_RATE;
  wanted.channels = preferred ? preferred->channels : FALLBACK_CHANNELS;
  wanted.format = AUDIO_F32SYS;
  wanted.samples = BUFFER_FRAMES;
  wanted.callback = render_callback;
  wanted.userdata = render.get();
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID id = sdl.open_audio_device(
      name, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0) return std::unexpected(sdl_error(sdl, "opening the output device"));
  const Format format{obtained.freq, obtained.channels};
  sdl.pause_audio_device(id, 0);
  return std::make_unique<SdlDevice>(sdl, id, format, std::move(render));
}

std::optional<SDL_AudioSpec> usable(const SDL_AudioSpec& spec) {
  if (spec.freq > 0 && spec.channels > 0) return spec;
  return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<Device>, std::string> open_default_device(RenderFn render) {
  auto loaded = sdl_api();
  if (!loaded) return std::unexpected("audio: starting the audio driver: " + loaded.error());
  const SdlApi& sdl = **loaded;
  thread_local ThreadStateCleanup cleanup_at_thread_exit{sdl};
  (void)cleanup_at_thread_exit;
  std::lock_guard lock(sdl_mutex());
  // Without this SDL takes over SIGINT and SIGTERM for as long as audio is initialised.
  sdl.set_hint_with_priority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  if (sdl.init_sub_system(SDL_INIT_AUDIO) != 0) return std::unexpected(sdl_error(sdl, "starting the audio driver"));

  auto callback = std::make_unique<RenderFn>(std::move(render));

  char* default_name = nullptr;
  SDL_AudioSpec default_spec{};
  std::optional<std::string> known_default;
  std::optional<SDL_AudioSpec> default_format;
  if (sdl.get_default_audio_info(&default_name, &default_spec, 0) == 0) {
    if (default_name) known_default = default_name;
    default_format = usable(default_spec);
  }
  sdl.free(default_name);

  auto device = open_one(sdl, nullptr, default_format, callback);
  if (device) return device;
  const std::string failure = device.error();

  // The default did not open: the first other device that does, in SDL's order.
  std::vector<std::pair<int, std::string>> others;
  for (int i = 0, count = sdl.get_num_audio_devices(0); i < count; ++i) {
    const char* name = sdl.get_audio_device_name(i, 0);
    if (name && !(known_default && *known_default == name)) others.emplace_back(i, name);
  }
  for (const auto& [index, name] : others) {
    SDL_AudioSpec spec{};
    std::optional<SDL_AudioSpec> format;
    if (sdl.get_audio_device_spec(index, 0, &spec) == 0) format = usable(spec);
    device = open_one(sdl, name.c_str(), format, callback);
    if (device) return device;
  }

  sdl.quit_sub_system(SDL_INIT_AUDIO);
  return std::unexpected(failure);
}

}  // namespace nerio::audio
