#include "data/sqlite/WriterQueue.h"

#include <pthread.h>

#include <algorithm>
#include <map>

namespace data::internal::sqlite {

namespace {

struct Lines {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<WriterQueue>> of;
};

// Never destroyed: handles may leave a line during exit.
Lines*& CurrentLines() {
  static Lines* lines = [] {
    // A child inherits lines whose writers are threads it does not have, and
    // maybe a lock one of them held: it starts afresh, the old ones leaked.
    pthread_atfork(nullptr, nullptr, [] { CurrentLines() = new Lines; });
    return new Lines;
  }();
  return lines;
}

}  // namespace

std::shared_ptr<WriterQueue> WriterQueue::Of(std::pair<dev_t, ino_t> file) {
  Lines* lines = CurrentLines();
  std::lock_guard lock(lines->mutex);
  std::shared_ptr<WriterQueue>& queue = lines->of[file];
  if (!queue) queue = std::make_shared<WriterQueue>();
  return queue;
}

bool WriterQueue::Wait(const void* writer, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  line_.push_back(writer);
  if (turn_.wait_until(lock, deadline, [&] { return line_.front() == writer; })) return true;
  line_.erase(std::find(line_.begin(), line_.end(), writer));
  return false;
}

void WriterQueue::Leave(const void* writer) {
  {
    std::lock_guard lock(mutex_);
    if (line_.empty() || line_.front() != writer) return;
    line_.pop_front();
  }
  turn_.notify_all();
}

}  // namespace data::internal::sqlite
