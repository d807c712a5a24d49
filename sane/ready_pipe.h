// SPDX-License-Identifier: MIT
// The descriptor sane_get_select_fd hands out: a pipe that is readable
// while sane_read has something to give without waiting (rows written
// beyond those read, the end of the page, or a stopped scan), so a front
// end can wait for it with select or poll. A watching thread keeps exactly
// one byte in the pipe while that holds and none otherwise; the front end
// never reads the pipe itself.
//
// Watch, Consumed and Stop come from the front end's thread.
#ifndef KORVAL_SANE_READY_PIPE_H_
#define KORVAL_SANE_READY_PIPE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sim/session.h"

namespace korval::sane {

class ReadyPipe {
 public:
  ReadyPipe();
  // Stops watching and closes the pipe.
  ~ReadyPipe();
  ReadyPipe(const ReadyPipe&) = delete;
  ReadyPipe& operator=(const ReadyPipe&) = delete;

  // False when the pipe could not be made.
  bool ok() const { return pipe_[0] >= 0; }
  int fd() const { return pipe_[0]; }

  // Watches page `page` (`height` rows) of `session`, none of its rows read
  // yet. `session` outlives the watch (Stop or the next Watch).
  void Watch(const sim::Session* session, std::uint32_t page, std::uint32_t height, bool progressive);
  // `rows` rows of the page are read; `all` when the page has nothing more
  // to give (read to its end, or stopped).
  void Consumed(std::uint32_t rows, bool all);
  // Stops watching; the pipe is left unreadable.
  void Stop();

 private:
  void Run();
  // Puts the one byte in or takes it out. Under mutex_.
  void SetReadable(bool readable);

  int pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  const sim::Session* session_ = nullptr;
  std::uint32_t page_ = 0;
  std::uint32_t height_ = 0;
  bool progressive_ = true;
  std::uint32_t consumed_ = 0;
  bool all_ = false;
  bool readable_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korval::sane

#endif  // KORVAL_SANE_READY_PIPE_H_
