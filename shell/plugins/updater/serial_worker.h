#pragma once
// One worker thread that runs jobs in the order they were posted, so that long network
// and disk work never runs on the main thread. The worker owns its thread; destroying it
// lets the queued jobs finish, then joins.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace shell::updater {

class SerialWorker {
 public:
  explicit SerialWorker(std::string name);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::move_only_function<void()> job);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> jobs_;
  bool stopping_ = false;
  std::string name_;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace shell::updater
