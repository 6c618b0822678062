// Small routines beside the light code that other subsystems use: the bump step of a page-tagged
// arena and the scripted base class's destructor. (A box grows by a point with math's
// AabbExtendPoint.)
#pragma once

#include <cstdint>

#include "game/render/render_frame_arena.h"

namespace tarn::render {

// Bits 20-31 of a page position: the 1 MiB page (kArenaOffsetMask: the offset inside it).
inline constexpr uint32_t kArenaPageMask = 0xFFF00000;

// The position after a block of size bytes (rounded up to 4) at position. A block that passes the
// page's end raises the debug break (logged) and gives a position outside the page, which the
// caller must not use.
uint32_t PageBumpAdvanceB(uint32_t position, uint32_t size);
// Whether a block of size bytes at position ends inside its page (PageBumpAdvanceB's test).
bool PageBumpFits(uint32_t position, uint32_t size);

// Restores the object's class table to ScriptedObjectBase's; with flags bit 0 also frees it (the
// runtime library's heap). Reached through the class table.
uint32_t ScriptedObjectBaseDtor(uint32_t object, uint32_t flags);
uint32_t ScriptedObjectBaseDtorAddress();

}  // namespace tarn::render
