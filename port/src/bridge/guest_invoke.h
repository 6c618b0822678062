// Calls a guest function pointer from host code: the typed arguments go into the context by the
// calling convention, the call follows the indirect-call path (table, then resolver) as a guest
// `bctrl` would, and the result comes back typed.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "orvix/registration/guest_abi.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/guest_thread.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/context.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"

namespace tarn::bridge {

// The link register of a call made by host code: there is no guest instruction to return to.
inline constexpr uint32_t kHostReturnAddress = 0;

// The indirect-call table's function for target, null when the table has none.
inline RecompiledFunction IndirectTableEntry(uint8_t* base, uint32_t target) {
  if (!orvix::ppc::InIndirectTable(target)) return nullptr;
  RecompiledFunction f;
  std::memcpy(&f, base + orvix::ppc::kIndirectTableBase + uint64_t(target - orvix::ppc::kCodeBase) * 2, sizeof(f));
  return f;
}

// The routines of the table are host routines, which read neither lr nor ctr: only the resolver's
// path, which logs lr, is given the link and count registers of a host call.
[[gnu::always_inline]] inline void CallTarget(PPCContext& ctx, uint8_t* base, uint32_t target) {
  if (const RecompiledFunction f = IndirectTableEntry(base, target)) [[likely]] return f(ctx, base);
  ctx.lr = kHostReturnAddress;
  ctx.ctr = target;
  ctx.pending_target = target;
  orvix::runtime::ResolveIndirectFunction(target)(ctx, base);
}

// The typed entry of target's slot while the slot still holds the adapter the entry stands for;
// null otherwise (no typed routine there, or the table of base is not the active table's).
inline const orvix::runtime::TypedEntry* TypedEntryAt(uint8_t* base, uint32_t target) {
  if (!orvix::ppc::InIndirectTable(target)) return nullptr;
  const orvix::runtime::TypedEntry* entries = orvix::runtime::ActiveTypedEntries();
  if (!entries) [[unlikely]] return nullptr;
  const orvix::runtime::TypedEntry& entry = entries[(target - orvix::ppc::kCodeBase) >> 2];
  if (!entry.signature || IndirectTableEntry(base, target) != entry.adapter) return nullptr;
  return &entry;
}

// What CallTarget runs for target, found once for a caller that calls it many times.
struct ResolvedTarget {
  uint32_t target = 0;
  RecompiledFunction function = nullptr;
  bool from_resolver = false;
  const orvix::runtime::TypedEntry* typed = nullptr;
};
inline ResolvedTarget ResolveTarget(uint8_t* base, uint32_t target) {
  if (const RecompiledFunction f = IndirectTableEntry(base, target)) {
    return {target, f, false, TypedEntryAt(base, target)};
  }
  return {target, orvix::runtime::ResolveIndirectFunction(target), true, nullptr};
}

// The typed routine that a call of signature R(Args...) in Form may run straight: the adapter at
// the callee reads exactly these types from the registers this form writes.
template <typename R, ArgumentForm Form, typename... Args>
[[gnu::always_inline]] inline auto StraightCallee(uint8_t* base, uint32_t target) -> R (*)(Args...) {
  const orvix::runtime::TypedEntry* entry = TypedEntryAt(base, target);
  if (!entry || entry->signature != SignatureTag<R, Form, Args...>()) return nullptr;
  return reinterpret_cast<R (*)(Args...)>(entry->host);
}
template <typename R, ArgumentForm Form, typename... Args>
[[gnu::always_inline]] inline auto StraightCallee(uint8_t*, const ResolvedTarget& callee) -> R (*)(Args...) {
  if (!callee.typed || callee.typed->signature != SignatureTag<R, Form, Args...>()) return nullptr;
  return reinterpret_cast<R (*)(Args...)>(callee.typed->host);
}
[[gnu::always_inline]] inline void CallTarget(PPCContext& ctx, uint8_t* base, const ResolvedTarget& callee) {
  if (callee.from_resolver) [[unlikely]] {
    ctx.lr = kHostReturnAddress;
    ctx.ctr = callee.target;
    ctx.pending_target = callee.target;
  }
  callee.function(ctx, base);
}

// The call itself, its stack arguments (if any) in a frame of their own on the thread's stack
// whose limit stack_limit is. The callee is a guest address or a ResolvedTarget.
template <typename R, ArgumentForm Form, typename Callee, typename... Args>
[[gnu::always_inline]] inline R GuestInvokeOnStack(PPCContext& ctx, uint8_t* base, uint32_t stack_limit,
                                                   const Callee& callee, Args... args) {
  static_assert((RegisterValue<RegisterType<Args>> && ...),
                "GuestInvoke passes integers, bool, enums, guest_ptr, float or double; pass guest addresses, "
                "never host pointers");
  static_assert(std::is_void_v<R> || RegisterValue<R>, "GuestInvoke returns nothing or one register value");
  static_assert(FloatArgumentsFitInRegisters<Form, RegisterType<Args>...>(),
                "more float arguments than f1 to f13 hold");
  constexpr auto kSlots = AssignArgumentSlots<Form, RegisterType<Args>...>();
  constexpr uint32_t kStackCount = StackArgumentCount<Form, RegisterType<Args>...>();
  // A typed routine of this very signature takes the values as they are. The result still lands
  // in r3 or f1, where a guest caller of the host code may read it after the call.
  if (const auto straight = StraightCallee<R, Form, RegisterType<Args>...>(base, callee)) [[likely]] {
    if constexpr (std::is_void_v<R>) {
      straight(RegisterType<Args>(args)...);
      return;
    } else {
      const R result = straight(RegisterType<Args>(args)...);
      WriteResult<R>(ctx, result);
      return result;
    }
  }
  const auto call = [&](uint8_t* stack) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      (WriteArgument<RegisterType<Args>, kSlots[I]>(ctx, stack, RegisterType<Args>(args)), ...);
    }(std::index_sequence_for<Args...>{});
    CallTarget(ctx, base, callee);
  };
  if constexpr (kStackCount == 0) {
    call(nullptr);
  } else {
    // The arguments' doublewords sit right above the frame's reserve, where the callee reads them.
    GuestStackFrame frame(ctx, base, stack_limit);
    const uint32_t stack = frame.Allocate(kStackCount * kParameterSlotSize);
    call(orvix::memory::Translate(base, stack));
  }
  return ReadResult<R>(ctx);
}

// Always inline: a handful of register stores around the call, which the caller's own code folds
// into its constants and registers; out of line it costs a frame of its own on every call. Stack
// arguments need the thread's stack limit: those calls go through the form below.
template <typename R = void, ArgumentForm Form = ArgumentForm::kPacked, typename... Args>
[[gnu::always_inline]] inline R GuestInvoke(PPCContext& ctx, uint8_t* base, uint32_t target, Args... args) {
  static_assert(StackArgumentCount<Form, RegisterType<Args>...>() == 0,
                "arguments on the guest stack: call GuestInvoke(target, ...) on the guest thread");
  return GuestInvokeOnStack<R, Form>(ctx, base, 0, target, args...);
}

template <typename R = void, ArgumentForm Form = ArgumentForm::kPacked, typename... Args>
[[gnu::always_inline]] inline R GuestInvoke(PPCContext& ctx, uint8_t* base, const ResolvedTarget& callee,
                                            Args... args) {
  static_assert(StackArgumentCount<Form, RegisterType<Args>...>() == 0,
                "arguments on the guest stack: call GuestInvoke(target, ...) on the guest thread");
  return GuestInvokeOnStack<R, Form>(ctx, base, 0, callee, args...);
}

// On the calling guest thread's context. A host thread has none: the call is logged and skipped,
// and the result is 0.
template <typename R = void, ArgumentForm Form = ArgumentForm::kPacked, typename... Args>
[[gnu::always_inline]] inline R GuestInvoke(uint32_t target, Args... args) {
  const GuestThread thread = CurrentGuestThread();
  if (!thread.ctx) [[unlikely]] {
    ReportGuestCallOnHostThread(target);
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R{};
    }
  }
  return GuestInvokeOnStack<R, Form>(*thread.ctx, thread.base, thread.stack_limit, target, args...);
}

}  // namespace tarn::bridge
