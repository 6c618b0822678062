// The bump step shared by the frame arena's writers: a block of n bytes after a cursor of the
// arena's page, ending at the advanced cursor, checked against the page and the arena's tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "game/render/lights/light_services.h"
#include "game/render/render_frame_arena.h"

namespace tarn::objects {

struct ArenaBlock {
  uint32_t start;  // tagged: the block's handle
  uint32_t end;    // the advanced cursor
};

// The block of n bytes (rounded up to 4 at its start) after cursor; none when it would leave the
// page (logged for who, debug break). A block of another tag than the arena's raises the debug
// break (logged) and is returned all the same.
// Inline, with the refusals out of line: every packet of a snapshot takes one, and the optional
// of a call left the block to be read back from memory.
void ArenaBlockPastPage(uint32_t cursor, uint32_t n, std::string_view who);
void ArenaBlockOfAnotherTag(const render::FrameArena& arena, uint32_t cursor, std::string_view who);
inline std::optional<ArenaBlock> ArenaBlockAt(const render::FrameArena& arena, uint32_t cursor, uint32_t n,
                                              std::string_view who) {
  if (!render::PageBumpFits(cursor, n)) {
    ArenaBlockPastPage(cursor, n, who);
    return std::nullopt;
  }
  const uint32_t end = render::PageBumpAdvanceB(cursor, n);
  const uint32_t start = (end & render::kArenaPageMask) | ((end & render::kArenaOffsetMask) - n);
  if ((start & render::kArenaGenerationMask) != arena.generation) ArenaBlockOfAnotherTag(arena, cursor, who);
  return ArenaBlock{start, end};
}

// The address of the page byte a tagged cursor names.
inline uint32_t ArenaBlockAddress(const render::FrameArena& arena, uint32_t cursor) {
  return arena.page + (cursor & render::kArenaOffsetMask);
}

// Copies size bytes from source to at, a block of the page that ArenaBlockAt gave: only the source
// is checked (readable, else logged as who's refusal and the block left as it was, as the library's
// copy leaves it), since the snapshot's other stores into its packets trust the page too. A range
// across the high view's seam is copied by the library in its two host pieces.
void ArenaCopyIn(uint32_t at, uint32_t source, uint32_t size, const char* who);

}  // namespace tarn::objects
