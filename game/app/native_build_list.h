// The build list of the ScriptVm's native table: the 1,779 ids of its 81 blocks (all in 10 to
// 2,799), each with the routine it carries and the call shape (signature code and result kind)
// that a native-call node of that routine uses. The ids served by the run-time library's shared
// trivial routines, the groups of ids that share one routine and the three named natives are as
// the table's design fixes them; every other listed id carries the native that the port's binding
// (native_build_rows.inc, docs/native-table.md) gives it. The natives built after the listed ids ran
// out have ids of the port's own block. BuildNameTable fills the table from this list and from
// nothing else.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "game/script/native_call.h"

namespace tarn::app {

struct NativeIdBlock {
  uint16_t first;
  uint16_t last;  // inclusive
};

// Ids first, first + step, ... up to last that share one trivial routine.
struct NativeIdRun {
  uint16_t first;
  uint16_t last;
  uint16_t step;
};

// How a script calls a routine: the NativeSignatureCode of its argument words (integers and
// floats in their order) and the kind of its result, both taken from the routine's C++ type.
struct NativeCallShape {
  uint8_t code = script::kNoArgumentCode;
  script::NativeResultKind kind = script::NativeResultKind::kInt;
  uint16_t wide = 0;  // with the wide code (more than six words): its signature word

  constexpr script::NativeSignature signature() const { return {code, wide}; }
};

// One record of the build list; the routine's guest address is NativeRoutineAt(id).
struct NativeBuildRecord {
  uint16_t id;
  std::string_view routine_name;
  NativeCallShape shape;
};

inline constexpr uint32_t kBuildListIdCount = 1779;
inline constexpr uint32_t kBuildListBlockCount = 81;
inline constexpr uint32_t kTrivialNativeIdCount = 213;
// Named natives of the list.
inline constexpr uint16_t kNativeRequestHandOverId = 860;
inline constexpr uint16_t kNativeConsoleLanguageId = 1370;
inline constexpr uint16_t kNativeSystemMessageThreadStartId = 2701;

// The port's own block: natives built after the listed ids ran out take its ids, in the order they
// were added. The game's list leaves these slots empty, so no script of its data names them.
inline constexpr NativeIdBlock kPortIdBlock{2612, 2650};
inline constexpr uint32_t kPortNativeCount = 37;

std::span<const NativeIdBlock> NativeIdBlocks();
bool NativeIdListed(uint32_t id);
// Whether a native of the port's block holds id.
bool NativeIdOfPort(uint32_t id);

// Every record, by rising id: one per listed id and one per port id in use.
std::span<const NativeBuildRecord> NativeBuildList();
// The record of a listed id; nullptr for any other id.
const NativeBuildRecord* NativeBuildRecordOf(uint32_t id);
// The record of a routine by its name; for a routine at several ids (a shared trivial routine, a
// group), the one of its lowest id. nullptr when no listed id carries it.
const NativeBuildRecord* FindNativeByName(std::string_view routine_name);

// The guest address of the routine that id carries (fixed at link time); 0 for an id the list
// does not carry. Defined apart from the rest (native_build_routines.cpp): a program that calls it
// links every native.
uint32_t NativeRoutineAt(uint32_t id);

// The host call of every routine that a listed id carries and that has one (MakeNativeHostCall).
// Defined apart, with NativeRoutineAt's reasons (native_host_calls.cpp).
std::span<const script::NativeHostCall> NativeHostCalls();

}  // namespace tarn::app
