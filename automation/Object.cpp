#include "automation/Object.h"

#include "automation/Dispatch.h"
#include "automation/Error.h"

namespace automation {

Object::~Object() { live_counter_->fetch_sub(1); }

void Object::CheckThread() const {
  if (std::this_thread::get_id() == owner_) return;
  throw Error(kWrongThread,
              u"The object was called from a thread other than the one that created it; "
              u"objects of this kind are used only on their creating thread",
              class_info().progid);
}

}  // namespace automation
