// Events: a manual-reset event stays signalled and releases every waiter until it is reset; an
// auto-reset event releases one waiter and resets itself.
#pragma once

#include "orvix/kernel/xobject.h"

namespace orvix::kernel {

class XEvent final : public XObject {
 public:
  enum class ResetMode { kManual, kAuto };

  XEvent(ResetMode mode, bool initially_set);

  // Each returns the state before the call.
  bool Set();
  bool Reset();
  // Releases the threads waiting now (all, or one for an auto-reset event), then leaves the event
  // reset.
  bool Pulse();
  bool is_set() const;
  ResetMode reset_mode() const { return mode_; }

 private:
  ~XEvent() override = default;
  bool IsSignaledLocked() const override { return signaled_; }
  void SatisfyLocked() override;

  const ResetMode mode_;
  bool signaled_;
};

}  // namespace orvix::kernel
