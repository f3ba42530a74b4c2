#pragma once

// ALARM_MP3: the alarm clip, linked into the executable byte for byte from alarm.mp3 beside
// this file (made by tools/make-alarm-clip). The web client serves the same bytes as
// /sounds/moneysound.mp3.
//
//   std::span<const std::uint8_t> nerio::ALARM_MP3();

#include "nerio_alarm_mp3.h"
