// What recompiled code and the host code around it share: guest loads and stores, the routing of
// device-register accesses, indirect calls, the interrupt-enable bit, load-reserve and
// store-conditional, and the switching of the host floating-point mode.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "orvix/chrono/clock.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/context.h"
#include "orvix/ppc/fp_control.h"
#include "orvix/ppc/tables.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/mmio_handler.h"
#include "orvix/thread/global_critical_region.h"

namespace orvix::ppc {

// The title's image, as the generated code has it built in.
inline constexpr uint32_t kImageBase = 0x82000000;
inline constexpr uint32_t kImageSize = 0x950000;
inline constexpr uint32_t kCodeBase = 0x820C0000;
inline constexpr uint32_t kCodeSize = 0x506ECC;
inline constexpr uint32_t kIndirectTableBase = kImageBase + kImageSize;
inline constexpr uint32_t kIndirectTableLastOffset = kCodeSize + runtime::kSyntheticCodeRange - 1;

inline uint8_t* GuestPtr(uint8_t* base, uint32_t a) { return memory::Translate(base, a); }

// Plain loads and stores: big-endian in memory, host order in registers.
template <typename T>
inline T Load(uint8_t* base, uint32_t a) {
  return load_be<T>(GuestPtr(base, a));
}
template <typename T>
inline void Store(uint8_t* base, uint32_t a, T v) {
  store_be<T>(GuestPtr(base, a), v);
}
// The guest's byte-reversed forms are host-order accesses.
template <typename T>
inline T LoadReversed(uint8_t* base, uint32_t a) {
  T v;
  std::memcpy(&v, GuestPtr(base, a), sizeof(T));
  return v;
}
template <typename T>
inline void StoreReversed(uint8_t* base, uint32_t a, T v) {
  std::memcpy(GuestPtr(base, a), &v, sizeof(T));
}
// Single precision widens to the double of the f register and narrows on the way back.
inline double LoadSingle(uint8_t* base, uint32_t a) { return double(Load<float>(base, a)); }
inline void StoreSingle(uint8_t* base, uint32_t a, double v) { Store<float>(base, a, float(v)); }

// Vector loads and stores move the aligned 16 bytes and reverse them.
inline void LoadVector(uint8_t* base, uint32_t a, VectorRegister& v) {
  const uint8_t* p = GuestPtr(base, a & ~0xFu);
  for (int i = 0; i < 16; ++i) v.u8[i] = p[15 - i];
}
inline void StoreVector(uint8_t* base, uint32_t a, const VectorRegister& v) {
  uint8_t* p = GuestPtr(base, a & ~0xFu);
  for (int i = 0; i < 16; ++i) p[15 - i] = v.u8[i];
}

// mftb: the guest time base.
inline uint64_t ReadTimeBase() { return chrono::Clock::QueryGuestTickCount(); }

// Device registers. Unclaimed addresses read 0 and drop stores, so that a stray access is logged
// instead of faulting.
void ReportUnclaimedMmio(uint32_t address, bool store);

inline uint32_t MmioLoad(uint32_t address) {
  uint32_t value = 0;
  if (!runtime::MMIOHandler::global_handler()->CheckLoad(address, &value)) ReportUnclaimedMmio(address, false);
  return value;
}
inline void MmioStore(uint32_t address, uint32_t value) {
  if (!runtime::MMIOHandler::global_handler()->CheckStore(address, value)) ReportUnclaimedMmio(address, true);
}
// A store whose address is only known at run time: as a signed number, below the window is memory
// (every address from 0x80000000 up is negative).
inline bool ReachesMmio(uint32_t address) {
  return int32_t(address) >= int32_t(runtime::MMIOHandler::kWindowStart);
}
inline void StoreU32Computed(uint8_t* base, uint32_t address, uint32_t value) {
  if (ReachesMmio(address)) return MmioStore(address, value);
  Store<uint32_t>(base, address, value);
}
inline void StoreReversedU32Computed(uint8_t* base, uint32_t address, uint32_t value) {
  if (ReachesMmio(address)) return MmioStore(address, byte_swap(value));
  StoreReversed<uint32_t>(base, address, value);
}

// Whether target is an instruction address that the indirect-call table covers. One compare: the
// offset rotated by two keeps an aligned offset's quarter and lifts a misaligned one's low bits to
// the top, past every quarter the table reaches.
constexpr bool InIndirectTable(uint32_t target) {
  static_assert(kCodeBase % 4 == 0 && (kIndirectTableLastOffset >> 2) < (1u << 30));
  return std::rotr(target - kCodeBase, 2) <= (kIndirectTableLastOffset >> 2);
}

// Indirect call through the table, the resolver behind it. The caller has set lr and ctr.
inline void CallIndirect(PPCContext& ctx, uint8_t* base, uint32_t target) {
  const uint32_t offset = target - kCodeBase;
  if (InIndirectTable(target)) {
    RecompiledFunction f;
    std::memcpy(&f, base + kIndirectTableBase + uint64_t(offset) * 2, sizeof(f));
    if (f) return f(ctx, base);
  }
  ctx.pending_target = target;
  runtime::ResolveIndirectFunction(target)(ctx, base);
}

// Interrupt enable: how deep the guest threads have disabled interrupts, changed only under the
// global critical region.
inline constexpr uint32_t kMsrExternalInterruptEnable = 0x8000;
inline constexpr uint32_t kMsrImageBits = 0x8020;

inline uint32_t& GlobalLockCount() {
  static uint32_t ppc_global_lock_count_ = 0;
  return ppc_global_lock_count_;
}
// Disables taken by this thread and not yet restored.
inline thread_local uint32_t msr_disable_depth = 0;

void ReportUnbalancedMsrRestore(uint32_t value);

inline uint64_t ReadMsr() {
  std::recursive_mutex& m = thread::global_critical_region::mutex();
  m.lock();
  const uint32_t count = GlobalLockCount();
  m.unlock();
  return count == 0 ? kMsrExternalInterruptEnable : 0;
}
// mtmsrd from r13: disable interrupts; the region stays held until the restore.
inline void WriteMsrDisable(PPCContext& ctx, uint64_t r13) {
  ctx.msr = uint32_t(r13) & kMsrImageBits;
  thread::global_critical_region::mutex().lock();
  ++GlobalLockCount();
  ++msr_disable_depth;
}
// mtmsrd from any other register: restore a value read earlier.
inline void WriteMsrRestore(PPCContext& ctx, uint64_t value) {
  if (msr_disable_depth == 0) return ReportUnbalancedMsrRestore(uint32_t(value));
  ctx.msr = uint32_t(value) & kMsrImageBits;
  --msr_disable_depth;
  --GlobalLockCount();
  thread::global_critical_region::mutex().unlock();
}

// Load-reserve keeps the raw guest-order word; store-conditional swaps it for the new value.
template <typename T>
inline T LoadReserve(PPCContext& ctx, uint8_t* base, uint32_t a) {
  T raw;
  __atomic_load(reinterpret_cast<T*>(GuestPtr(base, a)), &raw, __ATOMIC_SEQ_CST);
  ctx.reserve = raw;
  return byte_swap(raw);
}
template <typename T>
inline void StoreConditional(PPCContext& ctx, uint8_t* base, uint32_t a, T value) {
  T expected = T(ctx.reserve);
  const bool stored = __atomic_compare_exchange_n(reinterpret_cast<T*>(GuestPtr(base, a)), &expected,
                                                  byte_swap(value), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  if (!stored) ctx.reserve = expected;
  ctx.cr0.lt = 0;
  ctx.cr0.gt = 0;
  ctx.cr0.eq = stored ? 1 : 0;
  ctx.cr0.so = ctx.xer_so;
}

// Host floating-point mode: scalar code keeps denormals, vector code flushes them. The register is
// written only when the kind of code changes.
inline void EnterScalarFpMode(PPCContext& ctx) {
  if (ctx.fpcr_image & platform::FPSCRPlatform::kFlushDenormals) {
    ctx.fpcr_image &= ~platform::FPSCRPlatform::kFlushDenormals;
    WriteHostFpControl(ctx.fpcr_image);
  }
}
inline void EnterVectorFpMode(PPCContext& ctx) {
  constexpr uint32_t kFlush = platform::FPSCRPlatform::kFlushDenormals;
  if ((ctx.fpcr_image & kFlush) != kFlush) {
    ctx.fpcr_image |= kFlush;
    WriteHostFpControl(ctx.fpcr_image);
  }
}
// mffs: only the rounding mode is represented.
inline uint64_t ReadFpscr(PPCContext& ctx) {
  ctx.fpcr_image = ReadHostFpControl();
  const uint32_t host_rounding =
      (ctx.fpcr_image & platform::FPSCRPlatform::kRoundingMask) >> platform::FPSCRPlatform::kRoundingShift;
  return FPSCRRegister::HostToGuest[host_rounding];
}
// mtfsf: sets the rounding mode from the value's low two bits.
inline void WriteFpscr(PPCContext& ctx, uint64_t value) {
  ctx.fpcr_image = (ctx.fpcr_image & ~platform::FPSCRPlatform::kRoundingMask) |
                   platform::FPSCRPlatform::GuestToHost[value & 3];
  WriteHostFpControl(ctx.fpcr_image);
}

}  // namespace orvix::ppc
