// Serves one fixed reply to every request over the loopback HTTP layer, so
// that a load test measures the layer alone: accepting, parsing, handing the
// request to the answering thread and back, writing.
//
//   http_layer_server PORT [BODY_BYTES [CONNECTION_THREADS]]   (2048, the server's default)
//
// Prints "ready" once it listens and serves until SIGINT or SIGTERM.

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/http/heap_settings.h"
#include "shell/http/server.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s PORT [BODY_BYTES [CONNECTION_THREADS]]\n", argv[0]);
    return 2;
  }
  shell::http::apply_serving_heap_settings();
  const int port = std::atoi(argv[1]);
  const long size = argc >= 3 ? std::atol(argv[2]) : 2048;
  shell::http::ServerOptions options{.port = static_cast<std::uint16_t>(port)};
  if (argc == 4) options.connection_threads = static_cast<std::size_t>(std::atol(argv[3]));
  if (port <= 0 || port > 65535 || size < 0) {
    std::fprintf(stderr, "%s: need a port and a body size\n", argv[0]);
    return 2;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto server = shell::http::Server::start(options);
  if (!server) {
    std::fprintf(stderr, "%s: cannot listen on port %d: %s\n", argv[0], port, server.error().message().c_str());
    return 1;
  }
  const auto body = std::make_shared<const std::string>(static_cast<std::size_t>(size), 'x');
  std::thread runner([&] {
    (*server)->run([&](const shell::http::Request&) {
      return shell::http::Response{
          .status = 200,
          .headers = {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-cache"}},
          .body = body};
    });
  });
  std::printf("ready: port %d, %ld-byte replies\n", port, size);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop_signals, &signal);
  (*server)->stop();
  runner.join();
  return 0;
}
