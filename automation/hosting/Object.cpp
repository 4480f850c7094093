#include "automation/hosting/Object.h"

#include <unistd.h>

#include <string>

#include "automation/hosting/Dispatch.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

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

int64_t Object::CurrentThreadNumber() {
  // Asked once per thread: objects are made often.
  thread_local const int64_t number = ::gettid();
  return number;
}

void Object::RaiseWrongThread() const {
  throw Error(
      kWrongThread,
      FromUtf8("The object was called from thread " + std::to_string(CurrentThreadNumber()) +
               ", but thread " + std::to_string(owner_number_) +
               " created it; objects of this kind are used only on the thread that "
               "created them"),
      class_info().progid);
}

}  // namespace automation
