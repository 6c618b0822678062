// The light table as the character update publishes it in the shared arena (RenderFrameArena) for
// threads that work away from the main update: {u32 n, n u32 light addresses} in the arena's page,
// named by an arena handle in g_published_table_handle.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The arena handle of the last published table; kNoArenaHandle before the first.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_published_table_handle;

struct PublishedTableHead {
  orvix::be<uint32_t> count;  // the entries (u32 guest addresses, 0 for none) follow
};
static_assert(sizeof(PublishedTableHead) == 4);

// Sets the published handle to none (an initializer of the game image).
void ArenaTableStaticInit();

// Publishes the arena's light index (its handle table) as a table of addresses in the arena's page,
// bumping the arena's cursor past it, and stores its handle. At most the index's capacity of
// entries is written (a larger count is logged and cut there); a table that does not fit in the
// rest of the page is not written and the published handle is left as it was (logged). Handles of
// another page tag are logged and translated all the same.
void ArenaPublishPointerTable();

// The published table for a reader: its entries' address and count, the count bounded by the page.
// A handle of another page tag, or no arena, gives no table (logged for the tag).
struct PublishedTable {
  uint32_t entries = 0;
  uint32_t count = 0;
};
PublishedTable PublishedLightTable();

}  // namespace tarn::render
