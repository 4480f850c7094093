// Object is the base of every automation object: the classes of both
// libraries and the data-access objects. It remembers the thread that created
// it (the apartment rule: every call from another thread is refused with a
// clear error and touches nothing) and names its ClassInfo, from which late
// binding, the type-library dump and the slot-order tests are derived.
//
// Objects are held by ObjectRef (std::shared_ptr<Object>); the last reference
// going destroys the object. Each library counts its live objects so that
// DllCanUnloadNow can answer.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "automation/Variant.h"

namespace automation {

struct ClassInfo;  // automation/Dispatch.h

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  virtual const ClassInfo& class_info() const = 0;

  // The value the object stands for when it is converted to a typed value or
  // compared (a field's Value, for example); nullopt when it has none, and
  // then such a conversion is a type mismatch.
  virtual std::optional<Variant> DefaultValue() { return std::nullopt; }

  // Raises Error when the calling thread is not the creating thread.
  void CheckThread() const;
  std::thread::id owner_thread() const { return owner_; }

 private:
  std::thread::id owner_;
};

}  // namespace automation
