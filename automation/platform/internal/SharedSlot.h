// A process-wide slot holding a shared object that any thread may read while
// another replaces it (the current locale, the installed clock). Readers get
// their own reference, so a replaced object lives on until they drop it.
//
// Load() and Store() may be called from any thread.
#pragma once

#include <memory>
#include <mutex>

namespace automation::internal {

template <class T>
class SharedSlot {
 public:
  explicit SharedSlot(std::shared_ptr<T> value = nullptr) : value_(std::move(value)) {}

  std::shared_ptr<T> Load() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

  void Store(std::shared_ptr<T> value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      value_.swap(value);
    }
    // The previous object is released here, outside the lock.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace automation::internal
