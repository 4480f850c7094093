/*
 * Keeps the host's hooks in one atomic pointer; each MayBlock reads it once, so its destructor
 * resumes through the same hooks that suspended the lock.
 */
#include "automation/hosting/MayBlock.h"

#include <atomic>

namespace automation {
namespace {

std::atomic<const HostLockHooks*> installed{nullptr};

}  // namespace

void InstallHostLockHooks(const HostLockHooks* hooks) {
  installed.store(hooks, std::memory_order_release);
}

MayBlock::MayBlock() : hooks_(installed.load(std::memory_order_acquire)) {
  if (hooks_ != nullptr) suspended_ = hooks_->suspend();
}

MayBlock::~MayBlock() {
  if (suspended_ != nullptr) hooks_->resume(suspended_);
}

}  // namespace automation
