// MayBlock marks the part of a member's work that waits after all. A host
// calls the members its tables mark InMemory (MemberInfo::may_block false)
// while keeping a lock of its own, Python's interpreter lock for one, since
// giving it up would cost more than the call. A member so marked that finds
// it must wait (a server-side table's first read runs its query) holds a
// MayBlock for the wait: the host's hooks give the lock up for the
// MayBlock's life and take it back after, whether the work returns or
// throws. Without hooks, or in a call the host made without its lock, a
// MayBlock does nothing.
//
// A host installs its hooks once; a MayBlock belongs to the thread that
// made it.
#pragma once

namespace automation {

struct HostLockHooks {
  // Gives up the calling thread's host lock if the host holds it for the
  // member being called; returns what `resume` needs to take it back, or
  // nullptr when nothing was given up.
  void* (*suspend)();
  void (*resume)(void* suspended);
};

// `hooks` must outlive every member call (a static of the host's).
void InstallHostLockHooks(const HostLockHooks* hooks);

class MayBlock {
 public:
  MayBlock();
  ~MayBlock();
  MayBlock(const MayBlock&) = delete;
  MayBlock& operator=(const MayBlock&) = delete;

 private:
  const HostLockHooks* hooks_;
  void* suspended_ = nullptr;
};

}  // namespace automation
