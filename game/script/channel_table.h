// The event channel table: numbered channels, the pool of subscription links (each link on two
// doubly linked chains: its channel's and its subscriber set's), the broadcast and dispatch
// levels, and the pools of parameter slots and vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::script {

using orvix::be;

inline constexpr uint32_t kChannelCount = 1000;
inline constexpr uint32_t kChannelLinkCount = 10000;
inline constexpr uint32_t kChannelLevelCount = 16;
inline constexpr uint32_t kParamSlotCount = 2000;
inline constexpr uint32_t kVectorSlotCount = 1000;
inline constexpr uint32_t kStagedTypeCount = 16;
inline constexpr uint16_t kChainEnd = 0xFFFF;
inline constexpr uint16_t kChainFirst = 0xFFEE;  // in a prev field: the link is its chain's first
inline constexpr uint16_t kNoChannel = 0xFFFF;

struct EventChannel {
  be<uint16_t> link_head;    // first subscribed link, kChainEnd
  be<uint16_t> block_start;  // first parameter slot, 0xFFFF
  uint8_t block_count;
  uint8_t channel_flags;  // bit 0 declared, bit 1 parameter block, bit 2 declaring natives
};
static_assert(sizeof(EventChannel) == 6);

struct ChannelLink {
  be<uint32_t> object;        // the subscribed game object, 0 = free
  be<uint16_t> channel_next;  // on the free list: the next free link
  be<uint16_t> channel_prev;  // kChainFirst for the chain's first
  uint8_t entry;              // ComponentEntry of the subscriber
  uint8_t state;              // state run when the channel fires
  be<uint16_t> set_next;
  be<uint16_t> set_prev;  // kChainFirst for the chain's first
  be<uint16_t> channel;   // kNoChannel once freed
};
static_assert(offsetof(ChannelLink, entry) == 8);
static_assert(offsetof(ChannelLink, channel) == 14);
static_assert(sizeof(ChannelLink) == 16);

struct ParamSlot {
  be<uint32_t> value[2];  // the first u16 is the run word while the slot is free
  uint8_t param_type;
  uint8_t padding9[3];
};
static_assert(sizeof(ParamSlot) == 12);

struct VectorSlot {
  be<uint32_t> value[3];  // while free, the first u16 links the next free record
};
static_assert(sizeof(VectorSlot) == 12);

struct ChannelTable {
  EventChannel channels[kChannelCount];
  ChannelLink links[kChannelLinkCount];
  be<uint16_t> link_free_head;
  uint8_t state_before[kChannelLevelCount];
  uint8_t state_now[kChannelLevelCount];
  uint8_t cancel_wait[kChannelLevelCount];
  int8_t dispatch_depth;   // -1 = none
  int8_t broadcast_depth;  // -1 = none
  be<uint32_t> broadcast_channel[kChannelLevelCount];
  uint8_t release_pending[kChannelLevelCount];
  be<uint16_t> level_cursor[kChannelLevelCount];
  be<uint32_t> level_set[kChannelLevelCount];
  uint8_t level_entry[kChannelLevelCount];
  ParamSlot param_slots[kParamSlotCount];
  VectorSlot vectors[kVectorSlotCount];
  be<uint16_t> free_run_head;
  be<uint16_t> vector_free_head;
  uint8_t staged_types[kStagedTypeCount];
  uint8_t declaration_open;
  uint8_t padding202265[3];
  be<uint32_t> declaring_channel;
  uint8_t staged_count;
  uint8_t padding202273[3];
};
static_assert(offsetof(ChannelTable, links) == 6000);
static_assert(offsetof(ChannelTable, link_free_head) == 166000);
static_assert(offsetof(ChannelTable, dispatch_depth) == 166050);
static_assert(offsetof(ChannelTable, broadcast_channel) == 166052);
static_assert(offsetof(ChannelTable, level_set) == 166164);
static_assert(offsetof(ChannelTable, param_slots) == 166244);
static_assert(offsetof(ChannelTable, free_run_head) == 202244);
static_assert(offsetof(ChannelTable, declaring_channel) == 202268);
static_assert(sizeof(ChannelTable) == 202276);

extern bridge::PlacedGuestGlobal<be<uint32_t>> g_channel_table;  // ChannelTable

// Frees a link: off its channel's chain and its set's, back on the free list; broadcasts about
// to visit it go on with its successor. A free link (or 0) is left alone.
void ChannelLinkFree(uint32_t table, uint32_t link);
// Frees every link of the set's chain; the set's eventChain is empty afterwards.
void ChannelLinksDropSet(uint32_t set);

}  // namespace tarn::script
