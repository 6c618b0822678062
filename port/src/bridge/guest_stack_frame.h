// A frame on the guest stack for host code that hands a guest routine the address of a local.
// The frame moves r1 down as locals are taken and puts it back when it goes out of scope, so
// frames nest like the host scopes that hold them. Layout as the guest's own frames: the back
// chain at r1, the area a callee may write in its caller's frame above it, the locals above that.
#pragma once

#include <cstdint>

#include "bridge/guest_thread.h"
#include "orvix/ppc/context.h"

namespace tarn::bridge {

inline constexpr uint32_t kGuestLocalAlignment = 16;

// A local of type T (a guest record, or a be<> value) in a guest stack frame.
template <typename T>
class GuestLocal {
 public:
  GuestLocal(uint32_t address, T* host) : address_(address), host_(host) {}
  uint32_t address() const { return address_; }
  T* get() const { return host_; }
  T& operator*() const { return *host_; }
  T* operator->() const { return host_; }

 private:
  uint32_t address_;
  T* host_;
};

class GuestStackFrame {
 public:
  // On the calling guest thread; a host thread has no guest stack (CurrentGuestThread().ctx null).
  // A frame or a local that would reach below the thread's stack limit ends the program: it would
  // write into whatever lies below, the next thread's stack among them.
  GuestStackFrame();
  GuestStackFrame(PPCContext& ctx, uint8_t* base, uint32_t stack_limit);
  ~GuestStackFrame();
  GuestStackFrame(const GuestStackFrame&) = delete;
  GuestStackFrame& operator=(const GuestStackFrame&) = delete;

  // size bytes of zeroed guest stack, 16-byte aligned; returns their guest address.
  uint32_t Allocate(uint32_t size);

  template <typename T>
  GuestLocal<T> Local() {
    const uint32_t address = Allocate(sizeof(T));
    return GuestLocal<T>(address, reinterpret_cast<T*>(Host(address)));
  }

 private:
  uint8_t* Host(uint32_t address) const;

  // r1 moved down by size bytes, checked against the stack limit.
  uint32_t Below(uint32_t r1, uint64_t size) const;

  PPCContext& ctx_;
  uint8_t* base_;
  uint32_t stack_limit_;
  uint32_t caller_r1_;
};

}  // namespace tarn::bridge
