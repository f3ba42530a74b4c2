#pragma once
// The MP3 decoder's functions, from libmpg123 opened when the alarm clip is first decoded.

#include <mpg123.h>

#include <expected>
#include <string>

namespace nerio::audio {

struct Mpg123Api {
  decltype(&::mpg123_init) init;
  decltype(&::mpg123_new) new_handle;
  decltype(&::mpg123_delete) delete_handle;
  decltype(&::mpg123_param) param;
  decltype(&::mpg123_format_none) format_none;
  decltype(&::mpg123_rates) rates;
  decltype(&::mpg123_format) format;
  decltype(&::mpg123_replace_reader_handle) replace_reader_handle;
  decltype(&::mpg123_open_handle) open_handle;
  decltype(&::mpg123_read) read;
  decltype(&::mpg123_getformat) getformat;
  decltype(&::mpg123_close) close;
  decltype(&::mpg123_strerror) strerror;
  decltype(&::mpg123_plain_strerror) plain_strerror;
};

// Loads libmpg123 and runs its global set-up once; the same outcome for every later call.
std::expected<const Mpg123Api*, std::string> mpg123_api();

}  // namespace nerio::audio
