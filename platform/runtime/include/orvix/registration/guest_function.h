// Registration of hand-written game routines that guest memory reaches through a function pointer
// (class tables, callbacks, thread entries, job and registry handlers, natives). One macro names
// the typed C++ function and, where the console's address is known, that address; it defines the
// routine's RecompiledFunction adapter and the adapter's typed side (tarn_typed_<symbol>, through
// which GuestInvoke of the routine's own signature calls it straight), and the build's generator
// (tools/gen_registration) reads the macro from the source to put them into the program's
// registration unit.
//
//   TARN_GUEST_FUNCTION(HeapNew, 82123C10);  // at its console address: __imp__sub_82123C10 and
//                                            // the weak alias sub_82123C10
//   TARN_GUEST_FUNCTION(HeapWalkVisit);      // no known address: a slot past the end of code
//   TARN_GUEST_ADDRESS(HeapWalkVisit)        // its guest address, for storing into guest memory,
//                                            // anywhere in the program
//
// The registration macros stand at namespace scope in a .cpp file, in the namespace of the
// function, after its declaration, and never under #if: the generator reads the text. The name is
// unqualified, not overloaded, and unique in the program.
#pragma once

#include <cstdint>
#include <type_traits>

#include "orvix/registration/guest_abi.h"
#include "orvix/ppc/context.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/image_info.h"

namespace tarn::bridge {

// Host routines without a console address take slots of this range, which the indirect-call
// table covers but no console function uses; past it, the resolver serves them.
inline constexpr uint32_t kSyntheticCodeBase = orvix::ppc::kCodeBase + orvix::ppc::kCodeSize;
inline constexpr uint32_t kSyntheticSlotCount = orvix::runtime::kSyntheticCodeRange / 4;
// The image's import thunks, one per kernel or system export the title calls.
inline constexpr uint32_t kImportThunkFirst = 0x825B5C04;
inline constexpr uint32_t kImportThunkLast = 0x825B6604;
inline constexpr uint32_t kImportThunkStride = 16;
// The console runtime library's entry point, registered under its own name `xstart`.
inline constexpr uint32_t kEntryPointAddress = 0x82402660;

constexpr bool IsImportThunkAddress(uint32_t address) {
  return address >= kImportThunkFirst && address <= kImportThunkLast &&
         (address - kImportThunkFirst) % kImportThunkStride == 0;
}

// A console function's first instruction: inside the code, on an instruction, and neither an
// import thunk nor the entry point (they have their own macros).
constexpr bool IsFunctionAddress(uint32_t address) {
  return address >= orvix::ppc::kCodeBase && address - orvix::ppc::kCodeBase < orvix::ppc::kCodeSize &&
         address % 4 == 0 && !(address >= kImportThunkFirst && address < kImportThunkLast + kImportThunkStride) &&
         address != kEntryPointAddress;
}

template <typename F>
struct FunctionSignature;
template <typename R, typename... Args>
struct FunctionSignature<R (*)(Args...)> {
  using Result = R;
  template <ArgumentForm Form>
  static constexpr auto kSlots = AssignArgumentSlots<Form, Args...>();

  template <auto F, ArgumentForm Form>
  static void Call(PPCContext& ctx, uint8_t* base) {
    static_assert((RegisterValue<Args> && ...),
                  "a guest routine takes integers, bool, enums, guest_ptr, float or double; pass guest "
                  "addresses, never host pointers or records by value");
    static_assert(std::is_void_v<R> || RegisterValue<R>, "a guest routine returns nothing or one register value");
    static_assert(FloatArgumentsFitInRegisters<Form, Args...>(),
                  "more float arguments than f1 to f13 hold: the rest would be on the guest stack");
    constexpr uint32_t kStackCount = StackArgumentCount<Form, Args...>();
    [[maybe_unused]] const uint8_t* const stack = kStackCount != 0 ? StackArgumentsOf(ctx, base, kStackCount) : nullptr;
    [&]<size_t... I>(std::index_sequence<I...>) {
      if constexpr (std::is_void_v<R>) {
        F(ReadArgument<Args, kSlots<Form>[I]>(ctx, stack)...);
      } else {
        WriteResult<R>(ctx, F(ReadArgument<Args, kSlots<Form>[I]>(ctx, stack)...));
      }
    }(std::index_sequence_for<Args...>{});
  }
};
template <typename R, typename... Args>
struct FunctionSignature<R (*)(Args...) noexcept> : FunctionSignature<R (*)(Args...)> {};

// The RecompiledFunction of a typed routine: arguments from the context, the call, the result back.
template <auto F, ArgumentForm Form>
inline void GuestAdapter(PPCContext& ctx, uint8_t* base) {
  FunctionSignature<decltype(F)>::template Call<F, Form>(ctx, base);
}

template <typename F>
struct PlainFunction;
template <typename R, typename... Args>
struct PlainFunction<R (*)(Args...)> {
  using type = R (*)(Args...);
  template <ArgumentForm Form>
  static constexpr const void* kTagIn = SignatureTag<R, Form, Args...>();
};
template <typename R, typename... Args>
struct PlainFunction<R (*)(Args...) noexcept> : PlainFunction<R (*)(Args...)> {};

// The typed function's pointer, as an object whose address a TypedRoutine holds.
template <auto F>
inline constexpr typename PlainFunction<decltype(F)>::type kTypedHost = F;

// The typed side of GuestAdapter<F, Form>, written by the registration unit beside the adapter.
template <auto F, ArgumentForm Form>
constexpr TypedRoutine TypedRoutineOf(RecompiledFunction adapter) {
  return {adapter, PlainFunction<decltype(F)>::template kTagIn<Form>, &kTypedHost<F>};
}

}  // namespace tarn::bridge

// Registers a typed routine, at its console address when the eight upper-case hex digits of its
// `sub_` name are given. The _POSITIONAL form reads the arguments in ArgumentForm::kPositional.
#define TARN_GUEST_FUNCTION(...) \
  TARN_BRIDGE_SELECT(__VA_ARGS__, TARN_BRIDGE_AT_ADDRESS, TARN_BRIDGE_SYNTHETIC)(kPacked, __VA_ARGS__)
#define TARN_GUEST_FUNCTION_POSITIONAL(...) \
  TARN_BRIDGE_SELECT(__VA_ARGS__, TARN_BRIDGE_AT_ADDRESS, TARN_BRIDGE_SYNTHETIC)(kPositional, __VA_ARGS__)

// Registers the routine that the console runtime library's entry point performs, as `xstart`.
#define TARN_GUEST_ENTRY(function)                                                                  \
  TARN_BRIDGE_SEEN_BY_GENERATOR(xstart);                                                            \
  extern "C" void xstart(PPCContext& ctx, uint8_t* base) {                                          \
    ::tarn::bridge::GuestAdapter<&function, ::tarn::bridge::ArgumentForm::kPacked>(ctx, base);      \
  }                                                                                                 \
  extern "C" {                                                                                      \
  extern const uint32_t tarn_guest_address_##function;                                              \
  const uint32_t tarn_guest_address_##function = ::tarn::bridge::kEntryPointAddress;                \
  }                                                                                                 \
  static_assert(true)

// Registers the runtime's kernel or system export `__imp__<export_name>` at its import thunk, so
// that a guest function pointer to the thunk reaches it.
#define TARN_GUEST_IMPORT(export_name, digits)                                                      \
  TARN_BRIDGE_SEEN_BY_GENERATOR(__imp__##export_name);                                              \
  extern "C" void __imp__##export_name(PPCContext& ctx, uint8_t* base);                             \
  static_assert(::tarn::bridge::IsImportThunkAddress(0x##digits),                                   \
                "TARN_GUEST_IMPORT: " #digits " is not an import thunk of the image")

// The guest address of a registered routine, from any file and any namespace. The address is the
// variable tarn_guest_address_<function> (C linkage: defined by the macro for a known address, by
// the generated unit for a synthetic one), declared here under its symbol name so that no header
// and no namespace has to declare it.
#define TARN_GUEST_ADDRESS(function)                                                              \
  ([]() -> uint32_t {                                                                             \
    extern const uint32_t tarn_guest_address_of_##function __asm__("tarn_guest_address_" #function); \
    return tarn_guest_address_of_##function;                                                      \
  }())

#define TARN_BRIDGE_SELECT(_1, _2, chosen, ...) chosen

// Only the generated unit defines tarn_registered_<symbol>, for the registrations it read: one
// written where the generator does not look (a header, a source of another program) fails the
// link instead of ending in an unresolved call at run time.
#define TARN_BRIDGE_SEEN_BY_GENERATOR(symbol)                                                       \
  extern "C" const char tarn_registered_##symbol;                                                   \
  [[gnu::used]] static const char* const tarn_registration_of_##symbol = &tarn_registered_##symbol

#define TARN_BRIDGE_AT_ADDRESS(form, function, digits)                                              \
  static_assert(::tarn::bridge::IsFunctionAddress(0x##digits),                                      \
                "TARN_GUEST_FUNCTION: sub_" #digits " is not a function address inside the code");  \
  TARN_BRIDGE_SEEN_BY_GENERATOR(sub_##digits);                                                      \
  extern "C" void __imp__sub_##digits(PPCContext& ctx, uint8_t* base) {                             \
    ::tarn::bridge::GuestAdapter<&function, ::tarn::bridge::ArgumentForm::form>(ctx, base);         \
  }                                                                                                 \
  extern "C" void sub_##digits(PPCContext& ctx, uint8_t* base)                                      \
      __attribute__((weak, alias("__imp__sub_" #digits)));                                          \
  extern "C" {                                                                                      \
  extern const uint32_t tarn_guest_address_##function;                                              \
  const uint32_t tarn_guest_address_##function = 0x##digits;                                        \
  extern const ::TypedRoutine tarn_typed_sub_##digits;                                              \
  constinit const ::TypedRoutine tarn_typed_sub_##digits =                                          \
      ::tarn::bridge::TypedRoutineOf<&function, ::tarn::bridge::ArgumentForm::form>(&__imp__sub_##digits); \
  }                                                                                                 \
  static_assert(true)

// The generated registration unit defines the address of a routine it placed in the synthetic range.
#define TARN_BRIDGE_SYNTHETIC(form, function)                                                       \
  TARN_BRIDGE_SEEN_BY_GENERATOR(tarn_guest_##function);                                             \
  extern "C" void tarn_guest_##function(PPCContext& ctx, uint8_t* base) {                           \
    ::tarn::bridge::GuestAdapter<&function, ::tarn::bridge::ArgumentForm::form>(ctx, base);         \
  }                                                                                                 \
  extern "C" {                                                                                      \
  extern const ::TypedRoutine tarn_typed_tarn_guest_##function;                                     \
  constinit const ::TypedRoutine tarn_typed_tarn_guest_##function =                                 \
      ::tarn::bridge::TypedRoutineOf<&function, ::tarn::bridge::ArgumentForm::form>(&tarn_guest_##function); \
  }                                                                                                 \
  extern "C" const uint32_t tarn_guest_address_##function
