// Mutants: a lock that one thread owns at a time, recursively. A wait on a free mutant takes it;
// its owner's waits on it pass at once and count; the owner gives each one back with a release,
// and the last release frees the mutant and ends the oldest waits it now satisfies.
//
// Taking a free mutant in a wait on it alone, and the last release of one that no wait is queued
// on, are one compare-and-swap of its state word each, without the dispatcher lock: a frame of the
// job system makes a hundred of them. Every other change is made under the lock, with the word
// guarded so that no lock-free change slips between what a wait under the lock sees and takes.
#pragma once

#include <atomic>
#include <cstdint>

#include "orvix/kernel/xobject.h"

namespace orvix::kernel {

class XMutant final : public XObject {
 public:
  // When initially_owned, the calling thread owns it once.
  explicit XMutant(bool initially_owned);

  // Gives back one ownership of the calling thread; false, with nothing changed, when the calling
  // thread does not own the mutant.
  bool ReleaseOwnership();

 private:
  // The state word: the owner's id shifted left by one (0: free), and this bit while guarded.
  static constexpr uint64_t kGuarded = 1;

  ~XMutant() override = default;
  WaiterId Owner() const { return state_.load(std::memory_order_acquire) >> 1; }
  bool IsSignaledLocked() const override { return Owner() == 0; }
  bool IsSignaledForLocked(WaiterId waiter) const override {
    const WaiterId owner = Owner();
    return owner == 0 || owner == waiter;
  }
  void SatisfyForLocked(WaiterId waiter) override;
  bool TryWaitUnlocked(WaiterId waiter) override;
  void GuardLocked() override { state_.fetch_or(kGuarded, std::memory_order_acq_rel); }
  void UnguardLocked() override { state_.fetch_and(~kGuarded, std::memory_order_acq_rel); }

  // Unguarded, the word changes only from 0 to a taker's id and from the owner's back to 0;
  // guarded, only under the dispatcher lock.
  std::atomic<uint64_t> state_{0};
  // The owner's count of its waits, touched by the owner, or under the lock while the owner waits.
  uint32_t count_ = 0;
};

}  // namespace orvix::kernel
