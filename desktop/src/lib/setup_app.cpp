#include "desktop/src/lib/setup_app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "desktop/src/lib/loopback.h"
#include "desktop/src/lib/serve_assets.h"

namespace nerio {
namespace {

// Whether something accepts connections on 127.0.0.1:<port>.
bool someone_listens(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The server thread: the loopback server, and when it could not serve because another
// program holds the port, one line that says so. The window then shows that program's
// pages, which get none of this program's commands; nothing else would tell the user why.
void serve_or_report(const shell::AppHandle& app, std::uint16_t port) {
  serve_assets(app.asset_lookup(), port, &loopback_hold());
  if (!loopback_hold().holds() && someone_listens(port)) {
    std::fprintf(stderr, "port %u on 127.0.0.1 is held by another program: the window shows its pages, "
                         "and they cannot use this program's features\n", static_cast<unsigned>(port));
    std::fflush(stderr);
  }
}

}  // namespace

std::expected<void, std::string> setup_app(const shell::AppHandle& app, std::uint16_t port) {
  // The server thread is detached: nothing joins or stops it. It keeps its copy of the
  // handle, and with it the asset lookup, until it ends. The window does not wait for it.
  try {
    std::thread([app, port] { serve_or_report(app, port); }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::fflush(stderr);
    std::abort();
  }
  std::string address = "http://localhost:" + std::to_string(port) + "/start";
  auto window = shell::WindowBuilder(app, "main", address)
                    .title("Nerio")
                    .inner_size(1400.0, 900.0)
                    .min_inner_size(1024.0, 700.0)
                    .build();
  if (!window) return std::unexpected(window.error());
  return {};
}

}  // namespace nerio
