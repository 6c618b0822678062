// Semaphores: a count between 0 and a maximum; a wait takes one and blocks while it is 0.
#pragma once

#include <cstdint>

#include "orvix/kernel/xobject.h"

namespace orvix::kernel {

class XSemaphore final : public XObject {
 public:
  // initial must lie in 0..maximum, and maximum be at least 1.
  XSemaphore(int32_t initial, int32_t maximum);

  // Adds count (at least 1); false, with nothing changed, when the count would pass the maximum.
  // *previous gets the count before the call.
  bool Post(int32_t count, int32_t* previous);
  int32_t count() const;

 private:
  ~XSemaphore() override = default;
  bool IsSignaledLocked() const override { return count_ > 0; }
  void SatisfyLocked() override { --count_; }

  const int32_t maximum_;
  int32_t count_;
};

}  // namespace orvix::kernel
