#include "automation/Object.h"

#include <string>

#include "automation/Dispatch.h"
#include "automation/Error.h"
#include "automation/Unicode.h"

namespace automation {

uint64_t CurrentThreadSerial() {
  static std::atomic<uint64_t> last{0};
  // Read on every call of every object: constant-initialised (no guard) and
  // in the initial-exec model (no look-up call; eight bytes of the static
  // TLS reserve when the library is loaded later).
  __attribute__((tls_model("initial-exec"))) thread_local uint64_t serial = 0;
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
