/*
 * Joins the mixer to the device and hands out sinks that feed it. open_default_output makes the
 * mixer, opens a device whose render callback holds the mixer by shared_ptr, and then takes the
 * mixer's format from the device. Each Sink owns a SinkQueue attached to that mixer and sends
 * appends, stops and emptiness checks through it. Because sinks share the mixer, a sink can
 * outlive its Output; after close the mixer refuses new sinks and ignores appends.
 */
#include "desktop/src/sound/audio_output.h"

#include <utility>

#include "desktop/src/sound/audio_device.h"
#include "desktop/src/sound/mixer.h"

namespace nerio::audio {

Sink::Sink(std::shared_ptr<Mixer> mixer, std::shared_ptr<SinkQueue> queue)
    : mixer_(std::move(mixer)), queue_(std::move(queue)) {}

Sink::Sink(Sink&& other) noexcept
    : mixer_(std::move(other.mixer_)), queue_(std::move(other.queue_)) {}

// Drops our own queue first, so it is detached from its mixer before the other sink's queue takes
// its place.
Sink& Sink::operator=(Sink&& other) noexcept {
  if (this != &other) {
    drop();
    mixer_ = std::move(other.mixer_);
    queue_ = std::move(other.queue_);
  }
  return *this;
}

Sink::~Sink() { drop(); }

// Resets both pointers, so a dropped or moved-from sink counts as empty and refuses appends.
void Sink::drop() {
  if (queue_) mixer_->detach(queue_);
  queue_.reset();
  mixer_.reset();
}

std::expected<void, std::string> Sink::append(SourcePtr source) {
  if (!queue_) return std::unexpected(std::string("audio: the sink was dropped"));
  // Converts to the mixer's format, so render can add samples without checking their format.
  auto converted = convert(std::move(source), mixer_->format());
  if (!converted) return std::unexpected(converted.error());
  mixer_->append(*queue_, std::move(*converted));
  return {};
}

bool Sink::empty() const { return !queue_ || mixer_->empty(*queue_); }

void Sink::stop() {
  if (queue_) mixer_->stop(*queue_);
}

Output::Output(std::shared_ptr<Mixer> mixer, std::unique_ptr<Device> device)
    : mixer_(std::move(mixer)), device_(std::move(device)) {}

Output::Output(Output&&) noexcept = default;

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    close();
    mixer_ = std::move(other.mixer_);
    device_ = std::move(other.device_);
  }
  return *this;
}

Output::~Output() { close(); }

Format Output::format() const { return mixer_ ? mixer_->format() : Format{}; }

std::expected<Sink, std::string> Output::create_sink() {
  if (!device_) return std::unexpected(std::string("audio: the output is closed"));
  // A lost device fails here, before a queue is attached to a mixer whose stream no longer plays.
  if (device_->lost()) return std::unexpected(std::string("audio: the output device is gone"));
  auto queue = std::make_shared<SinkQueue>();
  if (!mixer_->attach(queue)) return std::unexpected(std::string("audio: the output is closed"));
  return Sink(mixer_, std::move(queue));
}

// The device goes first: its destruction closes the stream, so render cannot run while the mixer
// closes.
void Output::close() {
  device_.reset();  // no render call runs after this
  if (mixer_) mixer_->close();
}

std::expected<Output, std::string> open_default_output() {
  auto mixer = std::make_shared<Mixer>();
  auto device = open_default_device([mixer](std::span<float> out) { mixer->render(out); });
  if (!device) return std::unexpected(device.error());
  mixer->set_format((*device)->format());
  return Output(std::move(mixer), std::move(*device));
}

}  // namespace nerio::audio
