#pragma once
// The program as the operating system started it: its executable file and its arguments,
// and starting it again in place of this process.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace shell::plugins {

struct ProgramImage {
  std::string executable;         // the executable file's path, links resolved
  std::vector<std::string> args;  // the whole argument vector, the name it was started under first
};

// This process's image, read from the system; an error text when it cannot be read.
std::expected<ProgramImage, std::string> current_program_image();

// Whether the executable file can be started now.
std::expected<void, std::string> check_startable(const ProgramImage& image);

// The processes this process started that have not been reaped, ended ones included.
std::vector<int> child_processes();

// Asks every child process to end (SIGTERM), reaps those that do within `grace`, then kills
// and reaps the rest: none is left behind, not even as a zombie.
void end_child_processes(std::chrono::milliseconds grace);

// Replaces this process with a fresh start of the executable file as it is on disk now,
// with the same arguments and environment. Every descriptor but the standard three closes,
// so listening sockets are free for the new start. Returns only when that fails.
std::string replace_process(const ProgramImage& image);

}  // namespace shell::plugins
