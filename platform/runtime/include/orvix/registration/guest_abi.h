// How typed host values travel in the register context by the console's calling convention: which
// register each argument of a signature occupies, and how a value is read from or written to it.
// Shared by the adapters of registered routines (guest to host) and by GuestInvoke (host to guest).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "orvix/memory/byte_order.h"
#include "orvix/ppc/context.h"
#include "orvix/runtime/thread_state.h"

namespace tarn::bridge {

// kPacked, the console's convention: integer arguments take r3 to r10 in order and floating-point
// arguments f1 to f13 in order, each kind counted on its own. kPositional, what some callers do:
// argument i owns the integer register r(3 + i), and a float argument is also copied there (the
// 64-bit image of its f register) besides taking the next f register.
// Integer arguments past r10 go on the stack, in the caller's parameter save area: one doubleword
// per argument after the 48-byte frame header, the first eight standing for r3 to r10, so the
// first stack argument is the doubleword at r1 + 0x70 (a 32-bit value in its low word, at +0x74).
// In kPacked form the integers past the eighth take those doublewords in order; in kPositional
// form argument i >= 8 owns doubleword i - 8, and a float there is copied into it as into a register.
enum class ArgumentForm { kPacked, kPositional };

inline constexpr unsigned kFirstArgumentGpr = 3;
inline constexpr unsigned kArgumentGprCount = 8;  // r3 to r10
inline constexpr unsigned kFirstArgumentFpr = 1;
inline constexpr unsigned kArgumentFprCount = 13;  // f1 to f13
inline constexpr unsigned kResultGpr = 3;
inline constexpr unsigned kResultFpr = 1;
inline constexpr unsigned kNoRegister = ~0u;
inline constexpr uint32_t kFrameHeaderSize = 48;
inline constexpr uint32_t kParameterSlotSize = 8;
inline constexpr uint32_t kStackArgumentOffset = kFrameHeaderSize + kArgumentGprCount * kParameterSlotSize;
static_assert(kStackArgumentOffset == orvix::runtime::kStackFrameReserve,
              "a frame reserves the header and the save area of the register arguments");

template <typename T>
struct IsGuestPtr : std::false_type {};
template <typename T>
struct IsGuestPtr<orvix::guest_ptr<T>> : std::true_type {};

// Values that one general register carries: integers, bool, enums and guest addresses. Host
// pointers are not among them: a guest routine receives guest addresses.
template <typename T>
concept GprValue = std::is_integral_v<T> || std::is_enum_v<T> || IsGuestPtr<T>::value;
template <typename T>
concept FprValue = std::is_same_v<T, float> || std::is_same_v<T, double>;
template <typename T>
concept RegisterValue = GprValue<T> || FprValue<T>;

// Where one argument lives: a register, or the doubleword `stack` of the stack arguments. A float
// in kPositional form has its f register and its position's register or doubleword.
struct ArgumentSlot {
  unsigned gpr = kNoRegister;
  unsigned fpr = kNoRegister;
  unsigned stack = kNoRegister;
  constexpr bool operator==(const ArgumentSlot&) const = default;
};

template <ArgumentForm Form, typename... Args>
constexpr std::array<ArgumentSlot, sizeof...(Args)> AssignArgumentSlots() {
  std::array<ArgumentSlot, sizeof...(Args)> slots{};
  constexpr bool kIsFloat[] = {FprValue<Args>..., false};
  unsigned next_integer = 0;
  unsigned next_fpr = kFirstArgumentFpr;
  for (size_t i = 0; i < sizeof...(Args); ++i) {
    if (kIsFloat[i]) slots[i].fpr = next_fpr++;
    unsigned position = kNoRegister;
    if constexpr (Form == ArgumentForm::kPositional) {
      position = unsigned(i);
    } else if (!kIsFloat[i]) {
      position = next_integer++;
    }
    if (position == kNoRegister) continue;
    if (position < kArgumentGprCount) {
      slots[i].gpr = kFirstArgumentGpr + position;
    } else {
      slots[i].stack = position - kArgumentGprCount;
    }
  }
  return slots;
}

// True when every float argument has an f register: past f13 they would be on the stack, which no
// routine of this program takes.
template <ArgumentForm Form, typename... Args>
constexpr bool FloatArgumentsFitInRegisters() {
  for (const ArgumentSlot& slot : AssignArgumentSlots<Form, Args...>()) {
    if (slot.fpr != kNoRegister && slot.fpr >= kFirstArgumentFpr + kArgumentFprCount) return false;
  }
  return true;
}

// The doublewords of stack arguments a signature takes.
template <ArgumentForm Form, typename... Args>
constexpr uint32_t StackArgumentCount() {
  uint32_t count = 0;
  for (const ArgumentSlot& slot : AssignArgumentSlots<Form, Args...>()) {
    if (slot.stack != kNoRegister) count = slot.stack + 1;
  }
  return count;
}

// A general register as a value of T: only the low bits of T's width count (callers leave what
// they like above a u8 or u16), bool is the low byte being non-zero.
template <GprValue T>
T FromGpr(const orvix::ppc::Register& r) {
  if constexpr (IsGuestPtr<T>::value) {
    return T(uint32_t(r.u64));
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(FromGpr<std::underlying_type_t<T>>(r));
  } else if constexpr (std::is_same_v<T, bool>) {
    return uint8_t(r.u64) != 0;
  } else {
    using Unsigned = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<Unsigned>(r.u64));
  }
}

// A value of T into a general register, extended to 64 bits as the guest's own code leaves it:
// signed values sign-extended, the others zero-extended, bool as 0 or 1.
template <GprValue T>
void ToGpr(orvix::ppc::Register& r, T value) {
  if constexpr (IsGuestPtr<T>::value) {
    r.u64 = value.address();
  } else if constexpr (std::is_enum_v<T>) {
    ToGpr<std::underlying_type_t<T>>(r, static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_same_v<T, bool>) {
    r.u64 = value ? 1 : 0;
  } else if constexpr (std::is_signed_v<T>) {
    r.u64 = uint64_t(int64_t(value));
  } else {
    r.u64 = uint64_t(value);
  }
}

// An f register holds a single-precision value widened to double, so narrowing it is exact.
template <FprValue T>
T FromFpr(const orvix::ppc::FPRegister& f) {
  return T(f.f64);
}
template <FprValue T>
void ToFpr(orvix::ppc::FPRegister& f, T value) {
  f.f64 = double(value);
}

// The host address of the first of count stack arguments of the call in ctx, once all of them are
// readable guest memory; otherwise the program ends, logged.
const uint8_t* StackArgumentsOf(const PPCContext& ctx, uint8_t* base, uint32_t count);

// stack_arguments: the host address of the first stack argument's doubleword, whose bounds the
// caller checked; unused by signatures without stack arguments.
template <typename T, ArgumentSlot Slot>
T ReadArgument(PPCContext& ctx, const uint8_t* stack_arguments) {
  if constexpr (FprValue<T>) {
    return FromFpr<T>(ctx.f[Slot.fpr]);
  } else if constexpr (Slot.stack != kNoRegister) {
    orvix::ppc::Register r{};
    r.u64 = orvix::load_be<uint64_t>(stack_arguments + Slot.stack * kParameterSlotSize);
    return FromGpr<T>(r);
  } else {
    return FromGpr<T>(ctx.gpr(Slot.gpr));
  }
}

template <typename T, ArgumentSlot Slot>
void WriteArgument(PPCContext& ctx, uint8_t* stack_arguments, T value) {
  orvix::ppc::Register image{};
  if constexpr (FprValue<T>) {
    ToFpr<T>(ctx.f[Slot.fpr], value);
    image.u64 = std::bit_cast<uint64_t>(ctx.f[Slot.fpr].f64);
    if constexpr (Slot.gpr != kNoRegister) ctx.gpr(Slot.gpr) = image;
  } else if constexpr (Slot.gpr != kNoRegister) {
    ToGpr<T>(ctx.gpr(Slot.gpr), value);
  } else {
    ToGpr<T>(image, value);
  }
  if constexpr (Slot.stack != kNoRegister) {
    orvix::store_be<uint64_t>(stack_arguments + Slot.stack * kParameterSlotSize, image.u64);
  }
}

// Results: integers in r3, floating point in f1.
template <typename R>
R ReadResult(const PPCContext& ctx) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (FprValue<R>) {
    return FromFpr<R>(ctx.f[kResultFpr]);
  } else {
    return FromGpr<R>(ctx.r3);
  }
}

template <typename R>
void WriteResult(PPCContext& ctx, R value) {
  if constexpr (FprValue<R>) {
    ToFpr<R>(ctx.f[kResultFpr], value);
  } else {
    ToGpr<R>(ctx.r3, value);
  }
}

// The tag of a typed routine's signature as its adapter reads it: the result and argument types,
// and the form where it places the arguments differently from the packed form (an all-integer
// signature reads the same registers in both). A host call whose own tag is the same one may call
// the typed routine straight: the adapter would hand it the very values the caller wrote.
template <typename R, ArgumentForm Form, typename... Args>
inline constexpr char kSignatureTagOf = 0;
template <typename R, ArgumentForm Form, typename... Args>
constexpr const void* SignatureTag() {
  constexpr bool kSameAsPacked =
      AssignArgumentSlots<Form, Args...>() == AssignArgumentSlots<ArgumentForm::kPacked, Args...>();
  return &kSignatureTagOf<R, kSameAsPacked ? ArgumentForm::kPacked : Form, Args...>;
}

// Host types that a caller may pass where the guest takes a register value: a big-endian field
// of a record passes its value.
template <typename T>
struct RegisterTypeOf {
  using type = T;
};
template <typename T>
struct RegisterTypeOf<orvix::be<T>> {
  using type = T;
};
template <typename T>
using RegisterType = typename RegisterTypeOf<std::remove_cvref_t<T>>::type;

}  // namespace tarn::bridge
