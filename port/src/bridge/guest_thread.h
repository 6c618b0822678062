// The guest thread that host code runs on: its register context and the base of guest memory.
#pragma once

#include <cstdint>

#include "orvix/ppc/context.h"

namespace tarn::bridge {

struct GuestThread {
  PPCContext* ctx = nullptr;  // null on a host thread
  uint8_t* base = nullptr;
  uint32_t stack_limit = 0;  // the lowest address of its guest stack
};

GuestThread CurrentGuestThread();

// Logged once per target: host code tried to call guest code on a thread without a guest context.
void ReportGuestCallOnHostThread(uint32_t target);

}  // namespace tarn::bridge
