#include "automation/Object.h"

#include <string>

#include "automation/Dispatch.h"
#include "automation/Error.h"
#include "automation/Unicode.h"

namespace automation {

uint64_t CurrentThreadSerial() {
  static std::atomic<uint64_t> last{0};
  thread_local uint64_t serial = 0;  // constant-initialised: no guard on each call
  if (serial == 0) serial = ++last;
  return serial;
}

Object::~Object() { live_counter_->fetch_sub(1); }

void Object::CheckThread() const {
  const uint64_t caller = CurrentThreadSerial();
  if (caller == owner_) return;
  const auto number = [](uint64_t serial) { return FromUtf8(std::to_string(serial)); };
  throw Error(kWrongThread,
              u"The object was created on thread " + number(owner_) +
                  u" and cannot be called from thread " + number(caller) +
                  u"; objects of this kind are used only on their creating thread",
              class_info().progid);
}

}  // namespace automation
