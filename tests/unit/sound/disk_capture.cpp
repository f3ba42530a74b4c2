#include "tests/unit/sound/disk_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nerio::testing {

void use_audio_driver(const char* name) { ::setenv("SDL_AUDIODRIVER", name, 1); }

DiskCapture::DiskCapture() {
  std::signal(SIGPIPE, SIG_IGN);  // a writer must never be killed by a reader's close
  std::string pattern = (std::filesystem::temp_directory_path() / "nerio-sound-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  fifo_ = dir_ / "output.raw";
  if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  use_audio_driver("disk");
  ::setenv("SDL_DISKAUDIOFILE", fifo_.c_str(), 1);
  reader_ = std::thread([this] { read_loop(); });
}

DiskCapture::~DiskCapture() {
  if (!finished_) finish();
}

void DiskCapture::read_loop() {
  std::vector<char> buffer(64 * 1024);
  while (!done_) {
    const int fd = ::open(fifo_.c_str(), O_RDONLY);  // waits for a writer
    if (fd < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A pipe of one page holds what the driver wrote but we did not read yet: what has been
    // heard stays within a few milliseconds of what the driver has played.
    (void)::fcntl(fd, F_SETPIPE_SZ, 4096);
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      segments_.emplace_back(Clock::now(), std::vector<char>{});
      index = segments_.size() - 1;
    }
    for (;;) {
      const std::size_t allowed = readable(buffer.size());
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 50) == 0) {
        if (abandoned_) break;
        continue;
      }
      const ssize_t n = ::read(fd, buffer.data(), allowed);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      {
        std::lock_guard lock(mutex_);
        auto& bytes = segments_[index].second;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
        bytes_heard_ += static_cast<std::size_t>(n);
      }
      heard_.notify_all();
    }
    ::close(fd);
  }
  exited_ = true;
}

bool DiskCapture::wait_until(const std::function<bool(const Segment&)>& heard, std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  for (;;) {
    Segment latest;
    {
      std::lock_guard lock(mutex_);
      if (!segments_.empty()) {
        const auto& [opened, bytes] = segments_.back();
        latest.opened = opened;
        latest.samples.resize(bytes.size() / sizeof(float));
        if (!latest.samples.empty())
          std::memcpy(latest.samples.data(), bytes.data(), latest.samples.size() * sizeof(float));
      }
    }
    if (heard(latest)) return true;
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::size_t DiskCapture::readable(std::size_t most) {
  std::unique_lock lock(mutex_);
  const auto held_since = Clock::now();
  while (hold_bytes_ && bytes_heard_ >= *hold_bytes_) {
    if (Clock::now() - held_since > HOLD_LIMIT) {
      hold_bytes_.reset();
      break;
    }
    heard_.wait_for(lock, std::chrono::milliseconds(10));
  }
  return hold_bytes_ ? std::min(most, *hold_bytes_ - bytes_heard_) : most;
}

void DiskCapture::hold_at(std::size_t frames) {
  {
    std::lock_guard lock(mutex_);
    hold_bytes_ = frames * sizeof(float) * OUTPUT_CHANNELS;
  }
  heard_.notify_all();
}

void DiskCapture::release() {
  {
    std::lock_guard lock(mutex_);
    hold_bytes_.reset();
  }
  heard_.notify_all();
}

std::size_t DiskCapture::frames_heard() {
  std::lock_guard lock(mutex_);
  return bytes_heard_ / (sizeof(float) * OUTPUT_CHANNELS);
}

bool DiskCapture::wait_for_frames(std::size_t frames, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return heard_.wait_for(lock, limit, [&] { return bytes_heard_ / (sizeof(float) * OUTPUT_CHANNELS) >= frames; });
}

std::vector<Segment> DiskCapture::finish() {
  finished_ = true;
  done_ = true;
  release();
  // Wake the reader from its wait for a writer: a non-blocking open for writing succeeds
  // only while it waits, and closing at once gives it an empty segment and the end.
  // A writer that is still open (a test that failed before its worker ended) is left
  // behind after a while rather than waited for.
  const auto give_up = Clock::now() + std::chrono::seconds(3);
  while (!exited_) {
    if (Clock::now() > give_up) abandoned_ = true;
    const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reader_.join();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);

  std::vector<Segment> result;
  for (auto& [opened, bytes] : segments_) {
    if (bytes.size() < sizeof(float)) continue;
    Segment segment{opened, std::vector<float>(bytes.size() / sizeof(float))};
    std::memcpy(segment.samples.data(), bytes.data(), segment.samples.size() * sizeof(float));
    result.push_back(std::move(segment));
  }
  return result;
}

}  // namespace nerio::testing
