#include "desktop/src/sound/audio_thread.h"

#include <exception>
#include <thread>
#include <utility>

#include "desktop/src/sound/alarm_clip.h"
#include "desktop/src/sound/audio_output.h"

namespace nerio {
namespace {

using Clock = std::chrono::steady_clock;

// The keep-alive sink's endless silence keeps the stream busy between clips.
constexpr int SILENCE_CHANNELS = 2;
constexpr int SILENCE_RATE = 44'100;

class Worker {
 public:
  Worker(std::shared_ptr<const std::atomic<bool>> stop_flag, std::shared_ptr<const std::atomic<bool>> play_flag,
         WorkerSettings settings)
      : stop_flag_(std::move(stop_flag)), play_flag_(std::move(play_flag)), settings_(std::move(settings)) {
    if (!settings_.clip) settings_.clip = [] { return ALARM_MP3(); };
    if (!settings_.sleep) settings_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!settings_.now) settings_.now = [] { return Clock::now(); };
  }

  void run() {
    while (!stopped()) {
      if (!open_period()) settings_.sleep(settings_.retry_delay);
    }
  }

 private:
  // One open period. An exception (out of memory) ends the period like a failed opening,
  // so the worker keeps trying instead of ending the process.
  bool open_period() {
    try {
      return open_and_poll();
    } catch (const std::exception&) {
      return false;
    }
  }

  // Opens the default output with its two sinks and polls it until it is time to close.
  // False when the output or a sink could not be made. Leaving closes in the order the
  // locals end: the alarm sink, the keep-alive sink, then the output.
  bool open_and_poll() {
    auto output = audio::open_default_output();
    if (!output) return false;
    auto keep_alive = output->create_sink();
    if (!keep_alive) return false;
    (void)keep_alive->append(audio::silence(SILENCE_CHANNELS, SILENCE_RATE));
    auto alarm = output->create_sink();
    if (!alarm) return false;
    poll(*output, *alarm, settings_.now());
    return true;
  }

  // The relaxed loads match the commands' relaxed stores: the flags carry nothing else.
  bool stopped() const { return stop_flag_->load(std::memory_order_relaxed); }
  bool playing() const { return play_flag_->load(std::memory_order_relaxed); }

  // Returns to close the output: on a stop request, when the reopen period is over, or
  // when a fresh alarm sink cannot be created.
  void poll(audio::Output& output, audio::Sink& alarm, Clock::time_point opened) {
    for (;;) {
      if (stopped()) return;
      if (settings_.now() - opened >= settings_.reopen_period) return;
      if (playing()) {
        if (alarm.empty()) {
          // Decoded anew for every repetition; a clip that does not decode is tried again.
          if (auto clip = audio::decode_mp3(settings_.clip())) (void)alarm.append(std::move(*clip));
        }
      } else if (!alarm.empty()) {
        alarm.stop();
        auto fresh = output.create_sink();
        if (!fresh) return;
        alarm = std::move(*fresh);  // drops the stopped sink
      }
      settings_.sleep(settings_.poll_interval);
    }
  }

  std::shared_ptr<const std::atomic<bool>> stop_flag_;
  std::shared_ptr<const std::atomic<bool>> play_flag_;
  WorkerSettings settings_;
};

}  // namespace

void audio_thread(std::shared_ptr<const std::atomic<bool>> stop_flag,
                  std::shared_ptr<const std::atomic<bool>> play_flag, WorkerSettings settings) {
  Worker(std::move(stop_flag), std::move(play_flag), std::move(settings)).run();
}

}  // namespace nerio
