#pragma once
// A test host run by Python (an HTTPS host, a stalling host): started with its arguments,
// waited for until it prints "READY", ended when the object goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class HostProcess {
 public:
  // `what` names the host in the message printed when it does not start.
  HostProcess(const std::string& what, std::vector<std::string> args) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ready[1], 1);
      close(ready[0]);
      std::vector<char*> argv{const_cast<char*>("python3")};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv("/usr/bin/python3", argv.data());
      _exit(127);
    }
    close(ready[1]);
    // The host's output stays open for as long as it runs, so it never writes into a
    // closed pipe.
    output_ = ready[0];
    std::string line;
    char c;
    while (line.size() < 16 && read(output_, &c, 1) == 1 && c != '\n') line += c;
    if (line != "READY") {
      std::fprintf(stderr, "the %s did not start\n", what.c_str());
      std::abort();
    }
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// The test host's certificate and key, given by in-update-namespace.
inline std::pair<std::string, std::string> update_host_credentials() {
  const char* cert = std::getenv("UPDATE_HOST_CERT");
  const char* key = std::getenv("UPDATE_HOST_KEY");
  if (!cert || !key) {
    std::fprintf(stderr, "run this test through in-update-namespace\n");
    std::abort();
  }
  return {cert, key};
}
