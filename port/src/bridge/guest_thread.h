// The guest thread that host code runs on: its register context and the base of guest memory.
#pragma once

#include <cstdint>

#include "orvix/ppc/context.h"
#include "orvix/runtime/thread_state.h"

namespace tarn::bridge {

struct GuestThread {
  PPCContext* ctx = nullptr;  // null on a host thread
  uint8_t* base = nullptr;
  uint32_t stack_limit = 0;  // the lowest address of its guest stack
};

// Inline: GuestInvoke looks it up on every call.
inline GuestThread CurrentGuestThread() {
  orvix::runtime::ThreadState* state = orvix::runtime::ThreadState::Get();
  if (!state) return {};
  return {state->context(), state->base(), state->stack_limit()};
}

// Logged once per target: host code tried to call guest code on a thread without a guest context.
void ReportGuestCallOnHostThread(uint32_t target);

}  // namespace tarn::bridge
