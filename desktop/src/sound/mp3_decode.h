#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "desktop/src/sound/audio_source.h"

namespace nerio::audio {

// Decodes a whole MP3 held in memory to float samples at its own rate and channel count.
// Gapless: the encoder delay and padding named in the stream's header frame are trimmed.
// Fails when the bytes hold no decodable audio or change format midway.
std::expected<Pcm, std::string> decode_mp3_pcm(std::span<const std::uint8_t> bytes);

}  // namespace nerio::audio
