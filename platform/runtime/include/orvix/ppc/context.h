// The register context that every recompiled function works on. Field order is part of the ABI
// shared with the generated code: r3 first, then r0, r1, r2 and r4 onwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvix::ppc {

// One 8-byte general-register slot; 32-bit operations use the low half.
union Register {
  uint64_t u64;
  int64_t s64;
  uint32_t u32;
  int32_t s32;
  uint16_t u16;
  uint8_t u8;
};
static_assert(sizeof(Register) == 8);

// One 64-bit floating-point register.
union FPRegister {
  double f64;
  uint64_t u64;
};
static_assert(sizeof(FPRegister) == 8);

// A vector register, bytes reversed: guest byte j is host byte 15 - j, guest word e is lane 3 - e.
union alignas(16) VectorRegister {
  uint8_t u8[16];
  uint16_t u16[8];
  uint32_t u32[4];
  uint64_t u64[2];
  float f32[4];
};
static_assert(sizeof(VectorRegister) == 16);

// One condition-register field, each flag 0 or 1.
struct CRField {
  uint8_t lt;
  uint8_t gt;
  uint8_t eq;
  uint8_t so;
};
static_assert(sizeof(CRField) == 4);

}  // namespace orvix::ppc

struct PPCContext {
  orvix::ppc::Register r3;
  orvix::ppc::Register r0;
  orvix::ppc::Register r1;
  orvix::ppc::Register r2;
  orvix::ppc::Register r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17;
  orvix::ppc::Register r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
  uint64_t lr;
  uint64_t ctr;
  uint8_t xer_so;
  uint8_t xer_ov;
  uint8_t xer_ca;
  uint64_t reserve;
  uint32_t msr;
  orvix::ppc::CRField cr0, cr1, cr2, cr3, cr4, cr5, cr6, cr7;
  uint32_t fpcr_image;
  uint32_t pending_target;
  orvix::ppc::FPRegister f[32];
  orvix::ppc::VectorRegister v[128];

  // General register n by architectural number (the slots are not in number order).
  orvix::ppc::Register& gpr(unsigned n);
  orvix::ppc::CRField& cr(unsigned n);
};

namespace orvix::ppc {
inline constexpr Register PPCContext::*kGprSlots[32] = {
    &PPCContext::r0,  &PPCContext::r1,  &PPCContext::r2,  &PPCContext::r3,  &PPCContext::r4,  &PPCContext::r5,
    &PPCContext::r6,  &PPCContext::r7,  &PPCContext::r8,  &PPCContext::r9,  &PPCContext::r10, &PPCContext::r11,
    &PPCContext::r12, &PPCContext::r13, &PPCContext::r14, &PPCContext::r15, &PPCContext::r16, &PPCContext::r17,
    &PPCContext::r18, &PPCContext::r19, &PPCContext::r20, &PPCContext::r21, &PPCContext::r22, &PPCContext::r23,
    &PPCContext::r24, &PPCContext::r25, &PPCContext::r26, &PPCContext::r27, &PPCContext::r28, &PPCContext::r29,
    &PPCContext::r30, &PPCContext::r31};
inline constexpr CRField PPCContext::*kCrSlots[8] = {&PPCContext::cr0, &PPCContext::cr1, &PPCContext::cr2,
                                                     &PPCContext::cr3, &PPCContext::cr4, &PPCContext::cr5,
                                                     &PPCContext::cr6, &PPCContext::cr7};
}  // namespace orvix::ppc

inline orvix::ppc::Register& PPCContext::gpr(unsigned n) { return this->*orvix::ppc::kGprSlots[n]; }
inline orvix::ppc::CRField& PPCContext::cr(unsigned n) { return this->*orvix::ppc::kCrSlots[n]; }

static_assert(offsetof(PPCContext, r3) == 0);
static_assert(offsetof(PPCContext, r0) == 8);
static_assert(offsetof(PPCContext, r1) == 16);
static_assert(offsetof(PPCContext, r2) == 24);
static_assert(offsetof(PPCContext, r4) == 32);
static_assert(offsetof(PPCContext, r31) == 248);
static_assert(offsetof(PPCContext, lr) == 256);
static_assert(offsetof(PPCContext, ctr) == 264);
static_assert(offsetof(PPCContext, xer_so) == 272);
static_assert(offsetof(PPCContext, xer_ov) == 273);
static_assert(offsetof(PPCContext, xer_ca) == 274);
static_assert(offsetof(PPCContext, reserve) == 280);
static_assert(offsetof(PPCContext, msr) == 288);
static_assert(offsetof(PPCContext, cr0) == 292);
static_assert(offsetof(PPCContext, cr7) == 320);
static_assert(offsetof(PPCContext, fpcr_image) == 324);
static_assert(offsetof(PPCContext, pending_target) == 328);
static_assert(offsetof(PPCContext, f) == 336);
static_assert(offsetof(PPCContext, v) == 592);
static_assert(sizeof(PPCContext) == 2640);

// The signature of every recompiled function, save/restore routine, entry point and kernel import.
using RecompiledFunction = void (*)(PPCContext& ctx, uint8_t* base);
