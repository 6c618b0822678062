// Calls a guest function pointer from host code: the typed arguments go into the context by the
// calling convention, the call follows the indirect-call path (table, then resolver) as a guest
// `bctrl` would, and the result comes back typed.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "orvix/registration/guest_abi.h"
#include "bridge/guest_thread.h"
#include "orvix/ppc/context.h"
#include "orvix/ppc/conventions.h"

namespace tarn::bridge {

// The link register of a call made by host code: there is no guest instruction to return to.
inline constexpr uint32_t kHostReturnAddress = 0;

// Always inline: a handful of register stores around the call, which the caller's own code folds
// into its constants and registers; out of line it costs a frame of its own on every call.
template <typename R = void, ArgumentForm Form = ArgumentForm::kPacked, typename... Args>
[[gnu::always_inline]] inline R GuestInvoke(PPCContext& ctx, uint8_t* base, uint32_t target, Args... args) {
  static_assert((RegisterValue<RegisterType<Args>> && ...),
                "GuestInvoke passes integers, bool, enums, guest_ptr, float or double; pass guest addresses, "
                "never host pointers");
  static_assert(std::is_void_v<R> || RegisterValue<R>, "GuestInvoke returns nothing or one register value");
  static_assert(ArgumentsFitInRegisters<Form, RegisterType<Args>...>(),
                "more arguments than r3 to r10 and f1 to f13 hold");
  constexpr auto kSlots = AssignArgumentSlots<Form, RegisterType<Args>...>();
  [&]<size_t... I>(std::index_sequence<I...>) {
    (WriteArgument<RegisterType<Args>, kSlots[I]>(ctx, RegisterType<Args>(args)), ...);
  }(std::index_sequence_for<Args...>{});
  ctx.lr = kHostReturnAddress;
  ctx.ctr = target;
  orvix::ppc::CallIndirect(ctx, base, target);
  return ReadResult<R>(ctx);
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
  return GuestInvoke<R, Form>(*thread.ctx, thread.base, target, args...);
}

}  // namespace tarn::bridge
