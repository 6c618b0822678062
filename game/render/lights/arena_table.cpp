/*
 * Turns the arena's light index, a list of handles, into a table of plain addresses that readers
 * can walk without decoding handles. The publisher checks that the table fits, moves the arena's
 * cursor, writes the count and the entries, and stores the table's handle last, so the handle is
 * never set to a table still to be filled. The reader starts from that handle, compares its
 * generation bits with the arena's current ones, and bounds the count by what is left of the page.
 */
#include "game/render/lights/arena_table.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/lights/light_services.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/debug_break.h"
#include "orvix/log.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<be<uint32_t>> g_published_table_handle{"render.published_table_handle"};

namespace {

// The offset mask covers the low bits of a handle, so one more than its largest offset is the page
// size.
constexpr uint32_t kPageBytes = kArenaOffsetMask + 1;
constexpr uint32_t kEntryBytes = sizeof(uint32_t);

// Compares only the generation bits of the handle. A mismatch is reported here, and the caller
// decides whether to go on.
bool TagMatches(const RenderFrameArena& arena, uint32_t handle, const char* what) {
  if ((handle & kArenaGenerationMask) == arena.generation) return true;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "ArenaPublishPointerTable: {} {:#010x} is not of the page tag {:#010x}",
                          what, handle, uint32_t(arena.generation));
  orvix::console::GuestDebugBreak();
  return false;
}

// The address handle names in the page; 0 for none.
uint32_t EntryAddress(const RenderFrameArena& arena, uint32_t handle) {
  if (handle == kNoArenaHandle) return 0;
  TagMatches(arena, handle, "handle");
  return arena.page + (handle & kArenaOffsetMask);
}

}  // namespace

void ArenaTableStaticInit() { *g_published_table_handle = kNoArenaHandle; }
TARN_GUEST_FUNCTION(ArenaTableStaticInit);

void ArenaPublishPointerTable() {
  const uint32_t arena_address = *g_render_frame_arena;
  if (arena_address == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ArenaPublishPointerTable: no arena");
    return;
  }
  RenderFrameArena& arena = GuestRef<RenderFrameArena>(arena_address);
  const FrameArenaList& handles_list = arena.light_index;
  // An index without storage counts as capacity 0, so a table with a count of 0 is still published
  // for it.
  const uint32_t capacity = handles_list.data != 0 ? uint32_t(handles_list.capacity) : 0;
  uint32_t n = handles_list.count;
  if (n > capacity) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "ArenaPublishPointerTable: {} handles in a table of {}: only those are published", n,
                            capacity);
    orvix::console::GuestDebugBreak();
    n = capacity;
  }
  const uint32_t bump = arena.cursor;
  // Counted in 64 bits: a capacity near 2^30 handles must not wrap to a small table.
  const uint64_t size = (uint64_t(n) + 1) * kEntryBytes;
  // The size test comes first, so the cast to 32 bits loses nothing. A failure returns before the
  // cursor or the published handle changes.
  if (size >= kPageBytes || !PageBumpFits(bump, uint32_t(size))) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "ArenaPublishPointerTable: a table of {} entries does not fit at {:#010x}", n, bump);
    orvix::console::GuestDebugBreak();
    return;
  }
  const uint32_t h = PageBumpAdvanceB(bump, uint32_t(size));
  arena.cursor = h;
  // The advanced handle marks the table's end, so its start is the size further back. With 3
  // entries the size is 16: an end offset of 0x110 gives a table at 0x100 and entries from 0x104.
  const uint32_t t = (h & kArenaPageMask) | ((h & kArenaOffsetMask) - uint32_t(size));
  TagMatches(arena, t, "the bump handle");
  const uint32_t table = arena.page + (t & kArenaOffsetMask);
  GuestRef<PublishedTableHead>(table).count = n;
  const uint32_t handles = handles_list.data;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = GuestRef<be<uint32_t>>(handles + i * kEntryBytes);
    // Empty handles are written as 0, not dropped, so entry i stays light i of the index.
    GuestRef<be<uint32_t>>(table + kEntryBytes + i * kEntryBytes) = EntryAddress(arena, e);
  }
  *g_published_table_handle = t;
}

PublishedTable PublishedLightTable() {
  const uint32_t arena_address = *g_render_frame_arena;
  const uint32_t h = *g_published_table_handle;
  if (arena_address == 0 || h == kNoArenaHandle) return {};
  const RenderFrameArena& arena = GuestRef<RenderFrameArena>(arena_address);
  if ((h & kArenaGenerationMask) != arena.generation) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "LightsToViewSpace: the published table {:#010x} is not of the page tag {:#010x}", h,
                            uint32_t(arena.generation));
    orvix::console::GuestDebugBreak();
    return {};
  }
  const uint32_t offset = h & kArenaOffsetMask;
  // The head must fit whole in the page; this also keeps the subtraction for the room below from
  // wrapping.
  if (offset > kPageBytes - kEntryBytes) return {};
  const uint32_t table = arena.page + offset;
  // Whole entries that fit after the head: at 12 bytes before the page's end, (12 - 4) / 4 = 2.
  const uint32_t room = (kPageBytes - offset - kEntryBytes) / kEntryBytes;
  const uint32_t count = GuestRef<PublishedTableHead>(table).count;
  if (count > room) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(),
                            "LightsToViewSpace: the published table counts {} entries, its page holds {}", count, room);
  }
  return {table + kEntryBytes, std::min(count, room)};
}

}  // namespace tarn::render
