#pragma once
// A static file server of another program (Python's), serving the test export on a given
// address and port, for pages of other origins and for programs that squat on a port.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

class OtherServer {
 public:
  OtherServer(const std::string& address, int port) {
    pid_ = fork();
    if (pid_ == 0) {
      std::string log = "/tmp/other-server-" + std::to_string(port) + ".log";
      freopen(log.c_str(), "w", stderr);
      execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", address.c_str(),
             "--directory", EXPORT_DIR, static_cast<char*>(nullptr));
      _exit(127);
    }
    wait_until_listening(address, port);
  }
  ~OtherServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  // Within 30 s, a bound only against a hang: Python can take seconds to start on a
  // loaded machine.
  static void wait_until_listening(const std::string& address, int port) {
    bool v6 = address.find(':') != std::string::npos;
    for (int i = 0; i < 600; ++i) {
      int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
      int rc;
      if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, address.c_str(), &a.sin6_addr);
        rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      }
      close(fd);
      if (rc == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the other server did not start on " << address << ":" << port;
  }
  pid_t pid_ = -1;
};

