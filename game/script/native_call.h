// Native calls: the native-call node's fields, the 7-bit argument-signature code and the call of a
// native routine by that code. A code with n argument words (0 to 6) is 128 - 2^(n+1) + mask, the
// mask's most significant bit belonging to the first argument; a set bit is a float argument.
//
// A native of seven to ten words takes the wide code, 127, which no narrow shape uses: the node's
// header is then followed by one signature word, its integer words in bits 0 to 7 and its float
// words in bits 8 to 15, the integers first (at most eight, the r3 to r10 that carry them); the
// argument nodes follow that word. A wide word of six words or fewer, or of more, calls nothing.
//
// Register placement of a call: integer argument k goes into r(3 + k), floats in their order into
// f1, f2 and so on (widened to double), and r3 always receives the first argument word. Every
// other argument register (r3 to r10, f1 to f13: a float position's own general register, those
// past the arity) is cleared, so that what a native reads never depends on the call before. A
// native whose integers follow a float reads them by position (TARN_GUEST_FUNCTION_POSITIONAL);
// one whose floats all come after its integers reads the same registers in either form.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "bridge/guest_function.h"
#include "game/script/script_vm.h"
#include "orvix/ppc/conventions.h"

namespace tarn::script {

inline constexpr uint32_t kMaxNativeArgs = 6;
inline constexpr uint32_t kNativeCodeCount = 127;  // narrow codes 0 to 126
inline constexpr uint32_t kNoArgumentCode = 126;
inline constexpr uint32_t kWideCode = 127;
inline constexpr uint32_t kMaxWideNativeArgs = 10;
inline constexpr uint32_t kMaxWideIntegerArgs = 8;
inline constexpr uint32_t kBlock12Bytes = 12;
inline constexpr uint32_t kBlock64Bytes = 64;

enum class NativeResultKind : uint8_t {
  kBlock64 = 0,  // a 64-byte block through a hidden result address
  kInt = 1,
  kBool = 2,  // bit 0 of the result
  kByte = 3,  // low 8 bits
  kHalf = 4,  // low 16 bits
  kWord = 5,
  kFloat = 6,  // single precision, from f1
  kBlock12 = 7,
};

constexpr bool IsBlockResult(NativeResultKind kind) {
  return kind == NativeResultKind::kBlock64 || kind == NativeResultKind::kBlock12;
}

// The arity of each pair of codes (code / 2): both codes of a pair have the same arity.
inline constexpr uint8_t kNativeArityByPair[64] = {
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,  // 0 to 63
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,                                                  // 64 to 95
    4, 4, 4, 4, 4, 4, 4, 4,                                                                          // 96 to 111
    3, 3, 3, 3,                                                                                      // 112 to 119
    2, 2,                                                                                            // 120 to 123
    1,                                                                                               // 124, 125
    0,                                                                                               // 126, 127
};

// Codes past 127 have no arguments (and no call).
constexpr uint32_t NativeArity(uint32_t code) { return code < 128 ? kNativeArityByPair[code / 2] : 0; }

// The signature word of a wide code.
constexpr uint32_t WideSignatureWord(uint32_t integers, uint32_t floats) { return integers | floats << 8; }

// NativeSignatureCode, and with the wide code its signature word.
struct NativeSignature {
  uint32_t code = 0;
  uint32_t wide = 0;

  constexpr bool is_wide() const { return code == kWideCode; }
  constexpr uint32_t wide_integers() const { return wide & 0xFF; }
  constexpr uint32_t wide_floats() const { return (wide >> 8) & 0xFF; }
  constexpr bool valid() const {
    if (!is_wide()) return code < kNativeCodeCount;
    const uint32_t words = wide_integers() + wide_floats();
    return (wide >> 16) == 0 && wide_integers() <= kMaxWideIntegerArgs && words > kMaxNativeArgs &&
           words <= kMaxWideNativeArgs;
  }
  constexpr uint32_t arity() const {
    if (!is_wide()) return NativeArity(code);
    return valid() ? wide_integers() + wide_floats() : 0;
  }
  // The float mask: bit (arity - 1 - k) belongs to argument k.
  constexpr uint32_t float_mask() const {
    return is_wide() ? (1u << wide_floats()) - 1 : code - (128 - (2u << arity()));
  }
  constexpr bool is_float(uint32_t k) const { return (float_mask() >> (arity() - 1 - k)) & 1; }
  // The signature of the same arguments behind a leading integer, the hidden result address; not
  // valid when there is no such signature.
  constexpr NativeSignature with_result_address() const {
    if (!is_wide()) return {code - (2u << arity())};
    return {kWideCode, valid() ? wide + 1 : ~0u};
  }
};

// The operand and flags of a native-call node, decoded.
struct NativeCallFields {
  static constexpr uint32_t kNativeRefMask = 0x1FFF;
  static constexpr uint32_t kCodeHighShift = 13;  // operand bits 15 to 13: code bits 6 to 4
  static constexpr uint32_t kCodeLowMask = 0x0F;  // flags bits 3 to 0: code bits 3 to 0
  static constexpr uint32_t kResultKindShift = 4;
  static constexpr uint32_t kResultKindMask = 7;
  static constexpr uint8_t kPushResult = 0x80;

  uint16_t operand = 0;
  uint8_t flags = 0;

  uint32_t native_ref() const { return operand & kNativeRefMask; }
  uint32_t code() const { return (uint32_t(operand) >> kCodeHighShift) * 16 + (flags & kCodeLowMask); }
  // The node's signature; with the wide code, wide is the word that follows the header.
  NativeSignature signature(uint32_t wide = 0) const { return {code(), code() == kWideCode ? wide : 0u}; }
  NativeResultKind result_kind() const { return NativeResultKind((flags >> kResultKindShift) & kResultKindMask); }
  bool push_result() const { return (flags & kPushResult) != 0; }

  static NativeCallFields Make(uint32_t native_ref, uint32_t code, NativeResultKind kind, bool push) {
    return {uint16_t(((code >> 4) << kCodeHighShift) | (native_ref & kNativeRefMask)),
            uint8_t((push ? kPushResult : 0) | (uint32_t(kind) << kResultKindShift) | (code & kCodeLowMask))};
  }
};

// Calls the routine at guest address routine with the argument words args (as many as the code's
// arity, first argument first) placed by code, through the indirect-call path of the calling guest
// thread. The result is r3's low word, or for float_result f1 narrowed to single precision and
// returned as its bit pattern. A code past 126 calls nothing and gives 0.
uint32_t NativeCallBySignature(uint32_t code, const uint32_t* args, uint32_t routine, bool float_result);
// The same for any signature, wide ones included; one that is not valid calls nothing and gives 0.
uint32_t NativeCallBySignature(NativeSignature signature, const uint32_t* args, uint32_t routine, bool float_result);

// The host call of a native: its typed routine called with the argument words as the routine's
// adapter would read them from the registers a node of the routine's own code loads, and the result
// word as the node would take it from r3 or f1. A node whose native is the guest address of a known
// routine, with that routine's code and result form, calls it so, sparing the register context and
// the indirect-call path (the function table is sealed before scripts run, so that address reaches
// this routine's adapter); any other node goes the register way.
//
// Only routines whose integer parameters all precede their floats have one: they read the same
// registers in the packed and in the positional form, so that the host call needs neither.
using NativeHostRoutine = uint32_t (*)(PPCContext& ctx, const be<uint32_t>* words);
struct NativeHostCall {
  uint32_t (*routine)() = nullptr;  // the guest address of the routine, fixed at link time
  NativeHostRoutine call = nullptr;
  uint8_t code = 0;           // the NativeSignatureCode of its parameters
  bool float_result = false;  // the node takes its result from f1
};

namespace native_internal {

template <typename T>
T ArgumentOfWord(uint32_t word) {
  if constexpr (bridge::FprValue<T>) {
    orvix::ppc::FPRegister f{};
    f.f64 = double(std::bit_cast<float>(word));
    return bridge::FromFpr<T>(f);
  } else {
    orvix::ppc::Register r{};
    r.u64 = word;
    return bridge::FromGpr<T>(r);
  }
}

template <typename F>
struct HostCallOf;
template <typename R, typename... A>
struct HostCallOf<R (*)(A...)> {
  static constexpr bool kFloatArgs = (bridge::FprValue<A> || ...);
  static constexpr bool kFloatResult = bridge::FprValue<R>;
  // No integer after a float, at most kMaxNativeArgs words, all register values.
  static constexpr bool Callable() {
    if constexpr (sizeof...(A) > kMaxNativeArgs || !(bridge::RegisterValue<A> && ...) ||
                  !(std::is_void_v<R> || bridge::RegisterValue<R>)) {
      return false;
    } else {
      constexpr bool kIsFloat[] = {bridge::FprValue<A>..., false};
      for (size_t i = 1; i < sizeof...(A); ++i) {
        if (kIsFloat[i - 1] && !kIsFloat[i]) return false;
      }
      return true;
    }
  }
  static constexpr uint8_t Code() {
    uint32_t mask = 0;
    ((mask = (mask << 1) | (bridge::FprValue<A> ? 1u : 0u)), ...);
    return uint8_t(128 - (2u << sizeof...(A)) + mask);
  }

  template <auto F>
  static uint32_t Call(PPCContext& ctx, const be<uint32_t>* words) {
    // As the register way: float words widened and results narrowed as scalar code does.
    if constexpr (kFloatArgs) orvix::ppc::EnterScalarFpMode(ctx);
    return [&]<size_t... I>(std::index_sequence<I...>) -> uint32_t {
      if constexpr (std::is_void_v<R>) {
        // r3 as the routine leaves it: as the register way loads it (the first argument word, or
        // cleared) unless the routine's own guest calls change it.
        ctx.r3.u64 = 0;
        if constexpr (sizeof...(A) > 0) ctx.r3.u64 = uint32_t(words[0]);
        F(ArgumentOfWord<A>(uint32_t(words[I]))...);
        return uint32_t(ctx.r3.u64);
      } else if constexpr (kFloatResult) {
        const double result = double(F(ArgumentOfWord<A>(uint32_t(words[I]))...));
        orvix::ppc::EnterScalarFpMode(ctx);
        return std::bit_cast<uint32_t>(float(result));
      } else {
        orvix::ppc::Register r3{};
        bridge::ToGpr<R>(r3, F(ArgumentOfWord<A>(uint32_t(words[I]))...));
        return uint32_t(r3.u64);
      }
    }(std::index_sequence_for<A...>{});
  }
};
template <typename R, typename... A>
struct HostCallOf<R (*)(A...) noexcept> : HostCallOf<R (*)(A...)> {};

}  // namespace native_internal

// The host call of routine F, whose guest address routine returns; one with a null call when F has
// none.
template <auto F>
constexpr NativeHostCall MakeNativeHostCall(uint32_t (*routine)()) {
  using Of = native_internal::HostCallOf<decltype(F)>;
  if constexpr (Of::Callable()) {
    return {routine, &Of::template Call<F>, Of::Code(), Of::kFloatResult};
  } else {
    return {routine, nullptr, 0, false};
  }
}

// Host calls besides the build list's (app::NativeHostCalls): added (copied) at static
// initialisation, before the first native-call node runs; one added later is not seen.
void BindNativeHostCalls(std::span<const NativeHostCall> calls);
struct NativeHostCallBinder {
  explicit NativeHostCallBinder(std::span<const NativeHostCall> calls) { BindNativeHostCalls(calls); }
};

// VmOpCallNative in a run whose handler table is whole (vm_internal::InDirectRun of vm), which it
// does not ask again: the run's dispatch reaches it through g_vm_dispatch.
uint32_t VmOpCallNativeInRun(uint32_t vm, uint32_t node);

// What a run whose table is whole calls for a node of the slot whose own handler is handler (its
// entry of g_vm_dispatch): the native-call node's form for the run, any other handler itself.
inline VmHandler RunHandlerOf(VmHandler handler) {
  return handler == &VmOpCallNative ? &VmOpCallNativeInRun : handler;
}

// Native-call nodes refused so far, in this process, because their id lies past the table or holds
// no routine (the first refusal is logged).
uint32_t RefusedNativeCallCount();
// The native-call nodes whose routine was called, since the process started (the frame summary
// shows them); any thread.
uint64_t NativeCallsMade();
// The distinct ids whose routine a native-call node called, since the process started (the frame
// summary shows them), and whether it called id's; any thread.
uint64_t NativeIdsCalled();
bool NativeIdCalled(uint32_t id);

}  // namespace tarn::script
