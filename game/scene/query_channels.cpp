/*
 * Empties channel lists, returns their GPU queries to a pool and ages the reappearance counts.
 * Owners and queries are parallel arrays, so index i in one belongs to index i in the other. The
 * frame update only replaces unwanted owners with null and keeps the slot; a later reset skips
 * such an owner but still gives back its query. Lengths are clamped to the capacity before a list
 * is walked.
 */
#include "game/scene/query_channels.h"

#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/render/ptr_list_sorts.h"
#include "game/scene/query_channel_pool.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<ChannelFrameWords> g_channel_frame_words{"scene.channel_frame_words"};

using namespace query_detail;

void QueryChannelReset(uint32_t renderer, uint32_t c) {
  if (c >= kQueryChannelCount) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "QueryChannelReset: channel {} of {}", c, kQueryChannelCount);
    return;
  }
  SceneRenderer& r = GuestRef<SceneRenderer>(renderer);
  // The drop at the end takes the pair's guest address, so it is worked out here beside the
  // reference.
  const uint32_t pair_at = renderer + uint32_t(offsetof(SceneRenderer, channel_lists)) +
                           c * uint32_t(sizeof(render::ChannelLists));
  const render::ChannelLists& pair = r.channel_lists[c];
  // Lists that a failed push left unequal are emptied whole all the same.
  const uint32_t owners = std::min<uint32_t>(pair.owners.count, pair.owners.capacity);
  const uint32_t queries = std::min<uint32_t>(pair.queries.count, pair.queries.capacity);
  if (owners == 0 && queries == 0) return;
  PoolSelection pool(r, c);
  for (uint32_t i = 0; i < owners; ++i) {
    const uint32_t owner = Word(pair.owners, i);
    if (owner == 0) continue;
    const uint32_t e = GuestRef<objects::GameObject>(owner).render;
    if (e == 0) continue;
    render::RenderObject& entry = GuestRef<render::RenderObject>(e);
    // The untracked channel has no hidden bit to clear, yet its entries still get the visible
    // mark.
    if (c != kUntrackedChannel) SetHidden(entry, c, false);
    entry.visible_mark = kVisibleMark;
  }
  bridge::GuestStackFrame frame;
  auto scratch = frame.Local<QueryScratch>();
  for (uint32_t i = 0; i < queries; ++i) {
    const uint32_t query = Word(pair.queries, i);
    if (query == kNoQuery) continue;
    scratch->query = query;
    pool.GiveBack(scratch.address());
  }
  // The longer length is passed: 3 owners and 5 queries drop 5.
  render::ParallelArraysDropFront(pair_at, std::max(owners, queries));
}

void ChannelTableFrameUpdate(uint32_t /*renderer_argument*/) {
  SceneRenderer* r = GlobalRenderer();
  if (r == nullptr) return;
  for (const render::ChannelLists& pair : r->channel_lists) {
    const uint32_t n = std::min<uint32_t>(pair.owners.count, pair.owners.capacity);
    for (uint32_t i = 0; i < n; ++i) {
      be<uint32_t>& owner = GuestRef<be<uint32_t>>(pair.owners.data + 4 * i);
      // Nulled in place, since removing the slot would shift later owners against their queries.
      if (owner != 0u && (GuestRef<objects::GameObject>(owner).flags8 & kOwnerNotListed) != 0) owner = 0;
    }
  }
  for (uint32_t c = 0; c < kUntrackedChannel; ++c) {
    be<uint32_t>& w = g_channel_frame_words->words[c];
    // Integer division lets the count die out: 32 becomes 28, then 24, then 21, and 1 becomes 0.
    // The cap applies after the decay, so 40 gives 35 and is stored as 32.
    w = ((uint32_t(r->query_channel_mask) >> c) & 1) != 0 ? std::min(kReappearanceKeptEighths * w / 8, kReappearanceCap)
                                                          : 0u;
  }
}

void ChannelTableResetAll(uint32_t /*argument*/) {
  const uint32_t renderer = *render::g_renderer;
  // QueryChannelReset does not test the renderer for null, so it is done here.
  if (renderer == 0) return;
  for (uint32_t c = 0; c < kQueryChannelCount; ++c) QueryChannelReset(renderer, c);
}

}  // namespace tarn::scene
