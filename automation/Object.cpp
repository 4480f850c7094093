/*
 * Lets an automation object refuse calls from a thread that did not create it, and lowers the live
 * count when an object is destroyed. CheckThread decides by std::thread id; the gettid number only
 * identifies the calling thread in its message.
 */
#include "automation/Object.h"

#include <unistd.h>

#include <string>

#include "automation/Dispatch.h"
#include "automation/Error.h"
#include "automation/Unicode.h"

namespace automation {

Object::~Object() { live_counter_->fetch_sub(1); }

int64_t Object::CurrentThreadNumber() {
  // Asked once per thread: objects are made often.
  thread_local const int64_t number = ::gettid();
  return number;
}

void Object::CheckThread() const {
  if (std::this_thread::get_id() == owner_) return;
  throw Error(
      kWrongThread,
      FromUtf8("The object was called from thread " + std::to_string(CurrentThreadNumber()) +
               ", but thread " + std::to_string(owner_number_) +
               " created it; objects of this kind are used only on the thread that "
               "created them"),
      class_info().progid);
}

}  // namespace automation
