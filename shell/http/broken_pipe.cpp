#include "shell/http/broken_pipe.h"

#include <csignal>

namespace shell::http {

void ignore_broken_pipe() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  // Fails only for an invalid signal number, which SIGPIPE is not.
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace shell::http
