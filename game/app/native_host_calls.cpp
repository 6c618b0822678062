// The host calls of the build list's routines, apart from the list itself for the reasons of
// native_build_routines.cpp: a program that reaches them links every native.
#include <span>

#include "bridge/guest_function.h"
#include "game/app/native_build_list.h"
#include "game/app/native_declarations.h"
#include "orvix/console/title_routines.h"

namespace tarn::app {
namespace {

#define TARN_HOST_CALL(scope, routine) \
  script::MakeNativeHostCall<&scope::routine>([] { return TARN_GUEST_ADDRESS(routine); })
#define TARN_NATIVE(id, routine) TARN_HOST_CALL(natives, routine),

// One per row; a routine at several ids is here as often, which the node's look-up folds.
constexpr script::NativeHostCall kHostCalls[] = {
    TARN_HOST_CALL(orvix::console, GuestEmptyFunction),
    TARN_HOST_CALL(orvix::console, GuestReturnZero),
    TARN_HOST_CALL(orvix::console, GuestReturnOne),
    TARN_HOST_CALL(orvix::console, GuestReturnMinusOne),
    TARN_HOST_CALL(orvix::console, GuestReturnFloatConst),
    TARN_HOST_CALL(natives, NativeRequestHandOver),
    TARN_HOST_CALL(core, GetConsoleLanguageCached),
    TARN_HOST_CALL(natives, SystemMessageThreadStart),
#include "game/app/native_build_rows.inc"
};

#undef TARN_NATIVE
#undef TARN_HOST_CALL

}  // namespace

std::span<const script::NativeHostCall> NativeHostCalls() { return kHostCalls; }

}  // namespace tarn::app
