#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "game/script/script_vm.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<be<uint32_t>> g_channel_table{"script.channel_table"};

namespace {

using core::GuestRef;

uint32_t LinkAddress(uint32_t table, uint32_t k) {
  return table + uint32_t(offsetof(ChannelTable, links)) + k * uint32_t(sizeof(ChannelLink));
}

// Links are named by 16-bit indexes in guest memory: one outside the pool ends a walk.
bool ValidLink(uint16_t k) { return k < kChannelLinkCount; }

}  // namespace

void ChannelLinkFree(uint32_t table, uint32_t link) {
  if (link == 0) return;
  ChannelTable& t = GuestRef<ChannelTable>(table);
  ChannelLink& l = GuestRef<ChannelLink>(link);
  if (l.object == 0) return;
  const uint16_t k = uint16_t((link - LinkAddress(table, 0)) / sizeof(ChannelLink));
  for (int32_t d = 0; d <= t.broadcast_depth && d < int32_t(kChannelLevelCount); ++d) {
    if (t.level_cursor[d] == k) t.level_cursor[d] = uint16_t(l.channel_next);
  }
  if (l.channel_prev == kChainFirst) {
    if (l.channel < kChannelCount) t.channels[l.channel].link_head = uint16_t(l.channel_next);
  } else if (ValidLink(l.channel_prev)) {
    t.links[l.channel_prev].channel_next = uint16_t(l.channel_next);
  }
  if (ValidLink(l.channel_next)) t.links[l.channel_next].channel_prev = uint16_t(l.channel_prev);
  // A link whose object has no set any more is off every chain a walk can reach: it still goes
  // back to the pool, which would otherwise lose it for good.
  if (const uint32_t set = objects::GameObjectComponentSet(l.object); set != 0) {
    if (l.set_prev == kChainFirst) {
      GuestRef<ComponentSet>(set).event_chain = uint16_t(l.set_next);
    } else if (ValidLink(l.set_prev)) {
      t.links[l.set_prev].set_next = uint16_t(l.set_next);
    }
    if (ValidLink(l.set_next)) t.links[l.set_next].set_prev = uint16_t(l.set_prev);
  }
  l.channel = kNoChannel;
  l.object = 0;
  l.channel_next = uint16_t(t.link_free_head);
  t.link_free_head = k;
}

void ChannelLinksDropSet(uint32_t set) {
  ComponentSet& s = GuestRef<ComponentSet>(set);
  const uint32_t table = *g_channel_table;
  if (s.event_chain == kNoChannelLink) return;
  if (table != 0) {
    const ChannelTable& t = GuestRef<ChannelTable>(table);
    uint16_t h = s.event_chain;
    // A chain longer than the pool goes round: the walk ends there.
    for (uint32_t steps = 0; ValidLink(h) && steps < kChannelLinkCount; ++steps) {
      const uint16_t next = t.links[h].set_next;
      ChannelLinkFree(table, LinkAddress(table, h));
      h = next;
    }
    if (h != kChainEnd) {
      ORVIX_LOG_ERROR(ScriptLog(), "the channel links of set {:#x} end in link {:#x}, not at the chain's end", set, h);
    }
  }
  s.event_chain = kNoChannelLink;
}

}  // namespace tarn::script
