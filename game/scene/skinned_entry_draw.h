// The scene draw of a skinned scene entry (its mesh set has a bone table): as the rigid entry draw,
// node by node, with each node's blend set from the entry's weight record bound before the node is
// drawn or queued, and the skinned-draw flag raised around every opaque part draw.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::scene {

// skinnedDrawFlag: 1 while an opaque part of a skinned entry is drawn.
extern bridge::PlacedGuestGlobal<uint8_t> g_skinned_draw_flag;


// Draws or queues the entry; mode is not read. Rewrites the entry's kNoTransform flag on every
// call that passes the key filter. Blend-set entries that name a node past the mesh set's, and
// follower counts that run past the entries, give no node a blend set there.
void SceneEntryDrawSkinned(uint32_t renderer, uint32_t entry, uint32_t mode);

}  // namespace tarn::scene
