// The bump step shared by the frame arena's writers: a block of n bytes after a cursor of the
// arena's page, ending at the advanced cursor, checked against the page and the arena's tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/render/render_frame_arena.h"

namespace tarn::objects {

struct ArenaBlock {
  uint32_t start;  // tagged: the block's handle
  uint32_t end;    // the advanced cursor
};

// The block of n bytes (rounded up to 4 at its start) after cursor; none when it would leave the
// page (logged for who, debug break). A block of another tag than the arena's raises the debug
// break (logged) and is returned all the same.
std::optional<ArenaBlock> ArenaBlockAt(const render::FrameArena& arena, uint32_t cursor, uint32_t n,
                                       std::string_view who);

// The address of the page byte a tagged cursor names.
inline uint32_t ArenaBlockAddress(const render::FrameArena& arena, uint32_t cursor) {
  return arena.page + (cursor & render::kArenaOffsetMask);
}

}  // namespace tarn::objects
