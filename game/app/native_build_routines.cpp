// The guest addresses of the build list's routines. Apart from the list's ids, names and shapes
// (native_build_list.cpp), so that tools that name natives, such as the script assembler, link
// without the natives themselves.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/native_build_list.h"
#include "orvix/console/title_routines.h"

namespace orvix::console {
TARN_GUEST_FUNCTION(GuestEmptyFunction);
TARN_GUEST_FUNCTION(GuestReturnZero);
TARN_GUEST_FUNCTION(GuestReturnOne);
TARN_GUEST_FUNCTION(GuestReturnMinusOne);
TARN_GUEST_FUNCTION(GuestReturnFloatConst);
}  // namespace orvix::console

namespace tarn::app {
namespace {

// The address is a function, not a number, because a guest address is fixed only at link time. The
// table can thus stay constexpr, and each address is asked for when the id table is built.
struct NamedRoutine {
  std::string_view name;
  uint32_t (*address)();
};

// Each row of the included list becomes one entry here. The id is dropped, since ids come from
// NativeBuildList; the routine's own spelling becomes the key and must match the record's
// routine_name letter for letter.
#define TARN_NATIVE(id, routine) NamedRoutine{#routine, [] { return TARN_GUEST_ADDRESS(routine); }},

constexpr NamedRoutine kRoutines[] = {
    {"GuestEmptyFunction", [] { return TARN_GUEST_ADDRESS(GuestEmptyFunction); }},
    {"GuestReturnZero", [] { return TARN_GUEST_ADDRESS(GuestReturnZero); }},
    {"GuestReturnOne", [] { return TARN_GUEST_ADDRESS(GuestReturnOne); }},
    {"GuestReturnMinusOne", [] { return TARN_GUEST_ADDRESS(GuestReturnMinusOne); }},
    {"GuestReturnFloatConst", [] { return TARN_GUEST_ADDRESS(GuestReturnFloatConst); }},
    {"NativeRequestHandOver", [] { return TARN_GUEST_ADDRESS(NativeRequestHandOver); }},
    {"GetConsoleLanguageCached", [] { return TARN_GUEST_ADDRESS(GetConsoleLanguageCached); }},
    {"SystemMessageThreadStart", [] { return TARN_GUEST_ADDRESS(SystemMessageThreadStart); }},
#include "game/app/native_build_rows.inc"
};

#undef TARN_NATIVE

// By id, resolved once through the routines' names.
std::array<uint32_t, script::kNativeCount> MakeRoutinesById() {
  // The constexpr table is copied so that it can be sorted for the binary search below. A routine
  // with several rows leaves equal names side by side, and any of them gives the same address.
  std::vector<NamedRoutine> by_name(std::begin(kRoutines), std::end(kRoutines));
  std::sort(by_name.begin(), by_name.end(),
            [](const NamedRoutine& a, const NamedRoutine& b) { return a.name < b.name; });
  // Zero-filled, so an id without a record, or whose name finds no entry, answers 0.
  std::array<uint32_t, script::kNativeCount> routines{};
  for (const NativeBuildRecord& record : NativeBuildList()) {
    const auto it = std::lower_bound(by_name.begin(), by_name.end(), record.routine_name,
                                     [](const NamedRoutine& r, std::string_view n) { return r.name < n; });
    // The search stops at the first name not below the wanted one, which may be a different name
    // or the end, so equality is checked before the address is taken.
    if (it != by_name.end() && it->name == record.routine_name) routines[record.id] = it->address();
  }
  return routines;
}

}  // namespace

uint32_t NativeRoutineAt(uint32_t id) {
  // Built on the first call and kept; later calls are a plain array read.
  static const std::array<uint32_t, script::kNativeCount> routines = MakeRoutinesById();
  return id < routines.size() ? routines[id] : 0;
}

}  // namespace tarn::app
