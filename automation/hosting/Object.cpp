#include "automation/hosting/Object.h"

#include <unistd.h>

#include <string>

#include "automation/hosting/Dispatch.h"
#include "automation/values/Error.h"
#include "automation/values/Unicode.h"

namespace automation {

// Eight bytes of the static TLS reserve when the library is loaded later.
constinit thread_local uint64_t internal::thread_serial __attribute__((tls_model("initial-exec"))) =
    0;

uint64_t internal::AssignThreadSerial() {
  static std::atomic<uint64_t> last{0};
  thread_serial = ++last;
  return thread_serial;
}

Object::~Object() { live_counter_->fetch_sub(1); }

int64_t Object::CurrentThreadNumber() {
  // Asked once per thread, and as cheaply as the serial: every object reads it.
  __attribute__((tls_model("initial-exec"))) thread_local int64_t number = 0;
  if (number == 0) number = ::gettid();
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
