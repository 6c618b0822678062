// The build list of the ScriptVm's native table: which of the 2,800 ids carry a native routine
// (1,779 ids in 81 blocks, all in 10 to 2,799), and the ids served by the run-time library's shared
// trivial routines, which this list binds itself. BuildNameTable refuses any other binding; a listed
// id whose native is not part of the program yet stays 0.
#pragma once

#include <cstdint>
#include <span>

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

inline constexpr uint32_t kBuildListIdCount = 1779;
inline constexpr uint32_t kBuildListBlockCount = 81;
inline constexpr uint32_t kTrivialNativeIdCount = 213;
// Named natives of the list.
inline constexpr uint16_t kNativeRequestHandOverId = 860;
inline constexpr uint16_t kNativeConsoleLanguageId = 1370;
inline constexpr uint16_t kNativeSystemMessageThreadStartId = 2701;

std::span<const NativeIdBlock> NativeIdBlocks();
bool NativeIdListed(uint32_t id);

}  // namespace tarn::app
