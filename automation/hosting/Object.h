// Object is the base of every automation object: the classes of both
// libraries and the data-access objects. It remembers the thread that created
// it (the apartment rule: every call from another thread is refused with
// kWrongThread and touches nothing) by the thread's serial number, which is
// never reused within the process, unlike a system thread id that a later
// thread may inherit. It names its ClassInfo, from which late
// binding, the type-library dump and the slot-order tests are derived.
//
// Objects are held by ObjectRef (std::shared_ptr<Object>); the last reference
// going destroys the object. Each shared library counts its own live objects
// (the counter is private to the library that defines the class, see
// LiveObjects) so that its DllCanUnloadNow can answer.
//
// Module-level data that must exist once per thread (the apartment model) is
// held in a PerThread<T>.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "automation/values/Error.h"
#include "automation/values/Variant.h"

namespace automation {

struct ClassInfo;  // automation/hosting/MemberTable.h

namespace internal {

// One counter per shared library: hidden visibility gives every library that
// includes this header its own copy, so objects are counted where their class
// lives.
__attribute__((visibility("hidden"))) inline std::atomic<int64_t> library_live_objects{0};

// The calling thread's serial, 0 until it first asks. Constant-initialised
// and in the initial-exec model, so reading it is a plain load.
extern constinit thread_local uint64_t thread_serial __attribute__((tls_model("initial-exec")));
uint64_t AssignThreadSerial();

}  // namespace internal

// The calling thread's serial number: 1 for the first thread that asks, then
// 2, 3, …; never reused within the process. Safe from any thread.
// Inline: every member of every object reads it.
inline uint64_t CurrentThreadSerial() {
  const uint64_t serial = internal::thread_serial;
  return serial != 0 ? serial : internal::AssignThreadSerial();
}

// Objects of this shared library (or executable) alive right now.
__attribute__((visibility("hidden"))) inline int64_t LiveObjects() {
  return internal::library_live_objects.load();
}

class Object : public std::enable_shared_from_this<Object> {
 public:
  // Inline and hidden so that the constructor counts in the library of the
  // derived class; the destructor uncounts through the remembered counter.
  __attribute__((visibility("hidden"))) Object()
      : owner_(CurrentThreadSerial()),
        owner_number_(CurrentThreadNumber()),
        live_counter_(&internal::library_live_objects) {
    live_counter_->fetch_add(1);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  virtual const ClassInfo& class_info() const = 0;

  // Raises Error(kWrongThread) when the calling thread is not the creating
  // thread (told apart by serial numbers, never reused); the description
  // names both threads by their system numbers.
  // Inline: every member of every object calls it.
  void CheckThread() const {
    if (CurrentThreadSerial() != owner_) RaiseWrongThread();
  }
  uint64_t owner_thread() const { return owner_; }

  // The calling thread's number as the operating system knows it (what
  // ps -L and debuggers show).
  static int64_t CurrentThreadNumber();

 private:
  [[noreturn]] void RaiseWrongThread() const;

  uint64_t owner_;
  int64_t owner_number_;
  std::atomic<int64_t>* live_counter_;
};

// Module-level data that exists once per thread: every thread sees its own T,
// value-initialised on its first get(). Declare one at namespace scope:
//   PerThread<std::u16string> connect_dsn;   …   connect_dsn.get() = dsn;
// Each thread's values are destroyed when that thread ends.
template <class T>
class PerThread {
 public:
  PerThread() = default;
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;

  T& get() {
    thread_local std::unordered_map<const PerThread*, T> values;
    return values[this];
  }
};

}  // namespace automation
