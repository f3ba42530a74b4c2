#pragma once

namespace shell::http {

// Makes a write to a socket whose peer has gone fail with EPIPE instead of
// ending the process. Called once at process start; the setting is
// process-wide. The server does not depend on it (its sends pass
// MSG_NOSIGNAL), but other code writing to pipes and sockets does.
void ignore_broken_pipe() noexcept;

}  // namespace shell::http
