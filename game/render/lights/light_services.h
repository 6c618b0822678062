// Small routines beside the light code that other subsystems use: the bump step of a page-tagged
// arena and the scripted base class's destructor. (A box grows by a point with math's
// AabbExtendPoint.)
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kArenaPageMask = 0xFFF00000;    // bits 20-31: the 1 MiB page
inline constexpr uint32_t kArenaOffsetMask = 0x000FFFFF;  // bits 0-19: the offset inside it

// The position after a block of size bytes (rounded up to 4) at position. A block that passes the
// page's end raises the debug break (logged) and gives a position outside the page, which the
// caller must not use.
uint32_t PageBumpAdvanceB(uint32_t position, uint32_t size);

// Restores the object's class table to ScriptedObjectBase's; with flags bit 0 also frees it (the
// runtime library's heap). Reached through the class table.
uint32_t ScriptedObjectBaseDtor(uint32_t object, uint32_t flags);
uint32_t ScriptedObjectBaseDtorAddress();

}  // namespace tarn::render
