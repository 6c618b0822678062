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
inline constexpr uint16_t kNoParamBlock = 0xFFFF;  // EventChannel::block_start
inline constexpr uint16_t kLastRun = 0xFFFF;       // a run word: no run behind this one
inline constexpr uint16_t kNoVector = 0xFFFF;
inline constexpr uint8_t kVectorParam = 4;      // a parameter with a VectorSlot
inline constexpr uint8_t kWordParam = 3;        // a parameter whose value is one 32-bit word
inline constexpr uint8_t kObjectActive = 0x01;  // the listFlags bit that active-only broadcasts test

// EventChannel::channel_flags bits.
struct ChannelFlags {
  static constexpr uint8_t kDeclared = 0x01;  // the link chain is valid
  static constexpr uint8_t kParams = 0x02;    // the parameter block exists
  static constexpr uint8_t kDeclaring = 0x04;
};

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

// ParamSlot::run_state: the pool's free map. The run word alone cannot tell a free slot from one
// in use whose value starts with 0xFFFF, nor the end of a run from the first slot of the run
// behind it.
enum class ParamRun : uint8_t {
  kInUse = 0,
  kHead = 1,      // first slot of a free run: its run word names the next run
  kInterior = 2,  // any other slot of a free run
};

struct ParamSlot {
  be<uint32_t> value[2];  // the first u16 is the run word while the slot is free
  uint8_t param_type;
  ParamRun run_state;
  uint8_t padding10[2];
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

inline uint32_t ChannelLinkAddress(uint32_t table, uint32_t k) {
  return table + uint32_t(offsetof(ChannelTable, links)) + k * uint32_t(sizeof(ChannelLink));
}

// The table and its parameter blocks.
// A new table from the game heap, initialised; 0 (logged) when the heap has no room.
uint32_t ChannelTableCreate();
void ChannelTableInit(uint32_t table);
// Allocates the parameter block of the declaration in progress (first fit over the free runs). A
// declaration that the free slots or vector records cannot hold gets no block (logged); one
// without parameters gets an empty block that holds no slot.
void ChannelParamsAlloc();
// Frees the channel's links and gives its parameter block back as the first free run; during a
// broadcast of the channel only marks that broadcast's level.
void ChannelRelease(uint32_t table, uint32_t channel);
void GcMarkChannelTable(uint32_t table);

// Subscriptions, broadcasts and dispatch.
// Subscribes the object's first present entry bound to the descriptor's class to the declared
// channel, to run state when it fires. A subscription that exists already changes nothing; one
// without an entry, to an undeclared channel or with no free link is refused (logged).
void ChannelSubscribe(uint32_t object, uint32_t descriptor, uint32_t channel, uint8_t state);
void ChannelUnsubscribe(uint32_t object, uint32_t descriptor, uint32_t channel, uint8_t state);
// Frees a link: off its channel's chain and its set's, back on the free list; broadcasts about
// to visit it go on with its successor. A free link (or 0) is left alone.
void ChannelLinkFree(uint32_t table, uint32_t link);
// Frees every link of the set's chain; the set's eventChain is empty afterwards.
void ChannelLinksDropSet(uint32_t set);
// Runs the subscribed state of every link of the channel (with active_only, of active objects
// only), newest subscription first.
void ChannelBroadcast(uint32_t table, uint32_t channel, uint8_t active_only);
// As ChannelBroadcast, for the links of the count objects in the word list at list only.
void ChannelSendTo(uint32_t table, uint32_t channel, uint32_t list, uint8_t count, uint8_t active_only);
// Runs the link's state on its subscriber's entry; a state change that a native asked for during
// the call (through the level's stateNow and cancelWait) is left in the entry.
void ChannelDispatch(uint32_t table, uint32_t link);
// 1 when the object's listFlags byte has a bit of mask.
uint8_t ObjectFlagTest(uint32_t object, uint8_t mask);

}  // namespace tarn::script
