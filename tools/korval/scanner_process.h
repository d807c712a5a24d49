// SPDX-License-Identifier: MIT
// One scanner's process, as the supervisor of `korval serve --config` sees
// it: started as this program with the scanner's arguments, in a process
// group of its own (a Ctrl-C on the terminal reaches the supervisor, which
// stops the scanners in order) with the default signal dispositions and
// an empty signal mask, with the scanner end of the private line
// (supervisor_channel.h) on descriptor 3 and, once the scanner has
// served, its listening socket on descriptor 4.
#ifndef KORVAL_TOOLS_KORVAL_SCANNER_PROCESS_H_
#define KORVAL_TOOLS_KORVAL_SCANNER_PROCESS_H_

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tools/korval/supervisor_channel.h"

namespace korval::tool {

class ScannerProcess {
 public:
  ScannerProcess() = default;
  ~ScannerProcess();  // closes the line; the process is reaped by then
  ScannerProcess(const ScannerProcess&) = delete;
  ScannerProcess& operator=(const ScannerProcess&) = delete;

  // Starts `program` with `arguments` (argv[1..]) and, unless it is -1, a
  // copy of the listening socket `listen_fd`; false with `*error`.
  bool Start(const std::string& program, const std::vector<std::string>& arguments, int listen_fd,
             std::string* error);
  pid_t pid() const { return pid_; }
  // Whether the "ready" report has come (it is read without waiting long),
  // with the listening socket it passed in `*listen_fd` (-1: none).
  bool TakeReady(ReadyReport* report, int* listen_fd);
  // One question and its answer, one at a time; false when the process
  // does not answer within `timeout_ms`.
  bool Ask(const std::string& kind, const std::string& payload, int timeout_ms, std::string* answer);
  void Signal(int number) const;
  // The process has ended: true with its wait status, reaped.
  bool Ended(int* wait_status);

 private:
  std::atomic<pid_t> pid_{-1};  // -1 once reaped
  int line_ = -1;
  std::mutex ask_mutex_;
};

// "exited with status 3", "killed by signal 9 (Killed)".
std::string DescribeEnd(int wait_status);

}  // namespace korval::tool

#endif  // KORVAL_TOOLS_KORVAL_SCANNER_PROCESS_H_
