#pragma once
// Sealed in-memory copies of the large assets that the lookup's cache holds,
// so that the loopback server sends them with sendfile rather than copying
// them from memory into each socket.

#include <memory>
#include <string>

#include "shell/http/sealed_file.h"

namespace nerio {

// Bodies smaller than this are sent from memory: their copy costs little
// next to the extra system call and the descriptor that each sealed copy
// holds (a handful of the web client's files are this large).
inline constexpr std::size_t sealed_file_threshold = 128 * 1024;

// The sealed copy of these bytes, made on first use and kept while the
// bytes live; null for small bodies or when no copy can be made.
// Thread-safe.
std::shared_ptr<const shell::http::SealedFile> sealed_copy(const std::shared_ptr<const std::string>& bytes);

}  // namespace nerio
