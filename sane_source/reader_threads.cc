// SPDX-License-Identifier: MIT
#include "sane_source/reader_threads.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace korval::sane_source {

namespace {

// How often a reader's state is looked at while waiting for it: a reader
// settles within a few of these (a tiny frame's reader ends at once, a
// bigger one fills its pipe, a device's waits for it).
constexpr auto kLook = std::chrono::milliseconds(1);

std::vector<pid_t> Threads() {
  std::vector<pid_t> found;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return found;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') found.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
  }
  closedir(tasks);
  return found;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string NameOf(pid_t tid) { return FirstLine("/proc/self/task/" + std::to_string(tid) + "/comm"); }

}  // namespace

ThreadState StateOfThread(pid_t tid) {
  const std::string folder = "/proc/self/task/" + std::to_string(tid);
  const std::string stat = FirstLine(folder + "/stat");
  if (stat.empty()) return ThreadState::kEnded;
  // "TID (NAME) STATE ...": the name may hold anything but its last ')'.
  const std::size_t close = stat.rfind(')');
  const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
  if (state == 'Z' || state == 'X') return ThreadState::kEnded;
  if (state != 'S') return ThreadState::kBusy;
  // The system call it sleeps in: its number first. Where the kernel does
  // not tell, a sleeping thread counts as asleep in one.
  const std::string syscall_line = FirstLine(folder + "/syscall");
  if (syscall_line.empty()) return ThreadState::kAsleep;
  std::istringstream call(syscall_line);
  long number = -1;
  call >> number;
  return call && number >= 0 && number != SYS_futex ? ThreadState::kAsleep : ThreadState::kBusy;
}

void ReaderThreads::BeforeStart() {
  char name[16] = {};
  prctl(PR_GET_NAME, name);
  std::lock_guard<std::mutex> hold(mutex_);
  own_name_ = name;
  before_.clear();
  for (pid_t tid : Threads()) {
    if (NameOf(tid) == kReaderName) before_.push_back(tid);
  }
  prctl(PR_SET_NAME, kReaderName);
}

void ReaderThreads::AfterStart() {
  std::lock_guard<std::mutex> hold(mutex_);
  prctl(PR_SET_NAME, own_name_.c_str());
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  for (pid_t tid : Threads()) {
    if (tid == self || std::find(before_.begin(), before_.end(), tid) != before_.end() || NameOf(tid) != kReaderName) {
      continue;
    }
    if (std::find(readers_.begin(), readers_.end(), tid) == readers_.end()) readers_.push_back(tid);
  }
}

bool ReaderThreads::Settle(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool settled = true;
    {
      // Not held while waiting: a reader that a sane_start on another
      // thread adds meanwhile is waited for too.
      std::lock_guard<std::mutex> hold(mutex_);
      for (auto at = readers_.begin(); at != readers_.end();) {
        const ThreadState state = StateOfThread(*at);
        if (state == ThreadState::kEnded) {
          at = readers_.erase(at);
          continue;
        }
        settled = settled && state == ThreadState::kAsleep;
        ++at;
      }
    }
    if (settled) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLook);
  }
}

}  // namespace korval::sane_source
