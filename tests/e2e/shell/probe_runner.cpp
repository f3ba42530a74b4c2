/*
 * Starts a program as a child process with extra environment variables and arguments, optionally
 * handing it a script through a temporary file named in NERIO_E2E_SCRIPT. It captures the
 * program's standard output and error until the program has exited and the pipes are drained, or
 * until 90 seconds pass. The captured output is then searched by tag: line returns the first line
 * that begins with the tag and a space, lines_of returns every such line, and result parses the
 * RESULT line as JSON.
 */
#include "probe_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Only the first match counts: with out "A x\nRESULT {}\nRESULT 1" and tag "RESULT" the answer is
// "{}". A line holding just the tag, with no space after it, does not match.
std::optional<std::string> ProbeRun::line(const std::string& tag) const {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(tag + " ", 0) == 0) return l.substr(tag.size() + 1);
  return std::nullopt;
}

std::optional<nlohmann::json> ProbeRun::result() const {
  auto text = line("RESULT");
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded JSON value instead of throwing,
  // so a filled optional can still hold an unusable value.
  return nlohmann::json::parse(*text, nullptr, false);
}

std::vector<std::string> lines_of(const ProbeRun& run, const std::string& tag) {
  std::vector<std::string> found;
  std::istringstream in(run.out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(tag + " ", 0) == 0) found.push_back(l.substr(tag.size() + 1));
  return found;
}

ProbeRun run_probe(const std::map<std::string, std::string>& env, const std::vector<std::string>& args,
                   const std::string& script) {
  return run_probe_at(PROBE_PATH, env, args, script);
}

ProbeRun run_probe_at(const std::string& executable, const std::map<std::string, std::string>& env,
                      const std::vector<std::string>& args, const std::string& script) {
  std::string script_path;
  // An empty script means no file is written and NERIO_E2E_SCRIPT is not set in the child.
  if (!script.empty()) {
    char name[] = "/tmp/e2e-script.XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    std::ofstream(name) << script;
    script_path = name;
  }
  int out_pipe[2], err_pipe[2];
  // Both pipes are made before the fork so that the child inherits their write ends.
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!script_path.empty()) setenv("NERIO_E2E_SCRIPT", script_path.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    // Only reached when execv fails, so 127 marks an executable that could not be started.
    _exit(127);
  }
  // The parent closes its own write ends; otherwise read would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProbeRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int open_fds = 2;
  int status = 0;
  bool exited = false;
  // Web processes the probe started may hold the pipes open after it ends: stop reading
  // once the probe has exited and the pipes are drained.
  while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
    // The child is reaped as soon as it ends, which keeps its status and switches to the shorter
    // poll below.
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    // After exit, a 50 ms wait with nothing to read ends the loop even while other processes still
    // hold the pipes open.
    int ready = poll(fds, 2, exited ? 50 : 200);
    if (ready <= 0) {
      if (exited) break;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so that a closed pipe is read to end of file, which returns 0, and is
      // then counted out.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  // Reached on the 90 second timeout; killing and reaping the child gives status a real value.
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  // exit_status stays -1 when a signal ended the child, and signal stays 0 when it exited
  // normally.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  if (!script_path.empty()) unlink(script_path.c_str());
  return run;
}
