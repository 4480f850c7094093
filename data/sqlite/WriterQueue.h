// Writers to one SQLite file within this process wait their turn in the order
// they came. SQLite's busy handler only polls, so under contention a writer
// that came first may lose to later ones again and again until its timeout
// runs out; a line per file gives the write lock to one handle at a time, and
// only one writer per process then contends with other processes.
//
// A handle joins the line before its first writing statement (or BEGIN
// IMMEDIATE) and leaves when it has no transaction open. Safe from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace data::internal::sqlite {

class WriterQueue {
 public:
  // The line of the file; the same object for as long as the process lives
  // (a child after fork starts with empty lines).
  static std::shared_ptr<WriterQueue> Of(std::pair<dev_t, ino_t> file);

  // Waits until `writer` is first in line; false, out of the line, when the
  // deadline passed first.
  bool Wait(const void* writer, std::chrono::steady_clock::time_point deadline);
  // `writer` must be first in line.
  void Leave(const void* writer);

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::deque<const void*> line_;  // the first holds the turn
};

}  // namespace data::internal::sqlite
