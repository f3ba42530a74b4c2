/*
 * Binds the libmpg123 functions from the library named by NERIO_MPG123_SONAME into one static
 * Mpg123Api table, which is built on the first call. Every later call returns that same result.
 */
#include "desktop/src/sound/mpg123_api.h"

#include "shell/util/loaded_library.h"

// mpg123.h may rename its functions for large-file builds (mpg123_open_handle becomes
// mpg123_open_handle_64): look each one up under the name the header gives it.
#define NERIO_SYMBOL_NAME(function) NERIO_SYMBOL_TEXT(function)
// The two macro levels make the argument expand before it is stringized. A header that defines
// mpg123_open_handle as mpg123_open_handle_64 therefore yields the string "mpg123_open_handle_64",
// where a single # would keep the unexpanded name.
#define NERIO_SYMBOL_TEXT(function) #function

namespace nerio::audio {

std::expected<const Mpg123Api*, std::string> mpg123_api() {
  // A function-local static is built only once, and concurrent first callers wait for it to
  // finish, so the library is opened once per process.
  static const shell::util::FunctionTable<Mpg123Api> table(
      NERIO_MPG123_SONAME, [](shell::util::LoadedLibrary& library, Mpg123Api& api, std::string& failure) {
        // Each bind stores a symbol into its matching field and reports trouble through failure.
        library.bind(NERIO_SYMBOL_NAME(mpg123_init), api.init, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_new), api.new_handle, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_delete), api.delete_handle, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_param), api.param, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_format_none), api.format_none, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_rates), api.rates, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_format), api.format, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_replace_reader_handle), api.replace_reader_handle, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_open_handle), api.open_handle, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_read), api.read, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_getformat), api.getformat, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_close), api.close, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_strerror), api.strerror, failure);
        library.bind(NERIO_SYMBOL_NAME(mpg123_plain_strerror), api.plain_strerror, failure);
        // Needed by older libmpg123 releases, once and before any handle.
        if (failure.empty()) api.init();
      });
  // Later callers get the stored outcome, success or failure, without trying to load again.
  return table.get();
}

}  // namespace nerio::audio
