// The world record: one loaded level's state that the game frame, the per-frame jobs, the HUD and
// the object lists share, reached through the current-world pointer. The offsets that other areas
// read are asserted below; the unknown gaps are where the record is wider than its known fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/byte_array.h"
#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

// A list of object entries: one word (an object or record address) or, in the two-word lists,
// {object, copy of its type word}. Bit 0 of an entry's first word tags it dead. The first five
// fields are the growth vector that GrowVectorPush appends to.
struct WorldListRecord {
  orvix::be<uint32_t> data;          // 0 until the first append
  orvix::be<uint32_t> capacity;      // entries
  orvix::be<uint32_t> tagged_count;  // tagged entries below count
  orvix::be<uint32_t> count;         // entries in use, live or tagged
  orvix::be<float> growth;           // capacity multiplier when full
  orvix::be<uint32_t> sweep_read;    // next entry a budgeted sweep visits
  orvix::be<uint32_t> sweep_write;   // where the sweep compacts live entries to
  orvix::be<uint32_t> tagged_below_write;
};
static_assert(offsetof(WorldListRecord, count) == 12 && offsetof(WorldListRecord, growth) == 16);
static_assert(sizeof(WorldListRecord) == 32);

inline constexpr uint32_t kWorldListTag = 1;
// The growth factor of every empty world list: it must make a full list larger.
inline constexpr float kWorldListGrowthFactor = 2.0f;

// An empty list: no storage, no entries, the world list growth factor, the sweep words 0.
inline void WorldListMakeEmpty(WorldListRecord& list) {
  list = WorldListRecord{};
  list.growth = kWorldListGrowthFactor;
}

// An entry of a two-word list.
struct WorldListPair {
  orvix::be<uint32_t> object;
  orvix::be<uint32_t> type_word;
};
static_assert(sizeof(WorldListPair) == 8);

// A source-table entry: an object whose surroundings stay active, and its radius.
struct WorldSourceEntry {
  orvix::be<uint32_t> object;
  orvix::be<float> radius;
};
static_assert(sizeof(WorldSourceEntry) == 8);

// Viewer and activity-source records share this form.
struct ViewerRecord {
  orvix::be<float> position[3];
  orvix::be<float> axis[3];
  orvix::be<float> range;  // shared: the view band job stores it while the camera projection job reads it
  orvix::be<float> inverse_range_squared;
  orvix::be<float> movement;
  orvix::be<float> turn;
  orvix::be<float> field_value;
};
static_assert(sizeof(ViewerRecord) == 44);

struct ColourSlot {
  orvix::be<float> red, green, blue, alpha;
};
static_assert(sizeof(ColourSlot) == 16);

inline constexpr uint32_t kWorldColourSlotCount = 6;

// The world's colour record; both lighting-block pointers point at one.
struct WorldColourRecord {
  ColourSlot slots[kWorldColourSlotCount];
  orvix::be<float> vector[3];
  uint8_t fade;
  uint8_t padding109[3];
  orvix::be<float> fade_zero;
  orvix::be<float> fade_full;
  orvix::be<float> lighting_value;
  orvix::be<uint32_t> word;
};
static_assert(offsetof(WorldColourRecord, fade) == 108 && offsetof(WorldColourRecord, word) == 124);
static_assert(sizeof(WorldColourRecord) == 128);

inline constexpr uint32_t kWorldPairCount = 8;

struct WorldLightingBlock {
  orvix::be<uint32_t> ambient_colour;  // packed ARGB
  orvix::be<uint32_t> colour;          // WorldColourRecord, the current one
  orvix::be<uint32_t> mirror_colour;   // WorldColourRecord
  orvix::be<float> lighting_value;
  // The world's font table, in the form of render::TextStyleBlock: the default font id (~0 for
  // none), then {key, font id} pairs. Each id holds a counted reference of its font.
  orvix::be<uint32_t> texture_id;
  orvix::be<uint32_t> pairs[kWorldPairCount][2];
};
static_assert(sizeof(WorldLightingBlock) == 84);

// {u32 data, u32 capacity, u32 count}: the hide-request queue.
struct WordQueue {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(WordQueue) == 12);

// A view slot record: the slot's view (render::ViewRecord, 0 while the slot is free) and the four
// lists of objects gathered for it, the first of {object, word} pairs, the others of objects.
inline constexpr uint32_t kViewSlotListCount = 4;
struct ViewSlotRecord {
  orvix::be<uint32_t> view;
  WorldListRecord lists[kViewSlotListCount];
  uint8_t unknown132[32];
};
static_assert(offsetof(ViewSlotRecord, lists) == 4 && offsetof(ViewSlotRecord, unknown132) == 132);
static_assert(sizeof(ViewSlotRecord) == 164);

inline constexpr uint32_t kWorldViewSlotCapacity = 8;   // view slot storage at creation
inline constexpr uint32_t kWorldHudPassCapacity = 64;
inline constexpr uint32_t kWorldHideQueueCapacity = 32;
inline constexpr uint32_t kWorldMarkedObjectCount = 4;
inline constexpr uint32_t kWorldSourceCount = 16;
inline constexpr uint32_t kWorldBandCount = 3;
inline constexpr uint32_t kWorldViewerCount = 32;
inline constexpr uint32_t kWorldKindListCount = 19;
inline constexpr uint32_t kWorldSectionCount = 64;
inline constexpr uint32_t kWorldCharacterSlotCount = 64;
inline constexpr uint32_t kWorldObjectSlotCount = 8;
inline constexpr uint32_t kWorldChainIdCount = 16;

struct WorldRecord {
  orvix::be<uint16_t> ref_count;
  uint8_t padding2[2];
  core::ByteArray view_slots;       // ViewSlotRecords
  core::ByteArray free_view_slots;  // indexes of freed slots
  uint8_t view_slots_changed;       // the HUD rebuilds its pass list while set
  uint8_t hud_suspended;
  uint8_t padding22[2];
  core::ShortArray hud_passes;      // HudPassList
  orvix::be<uint32_t> marked_objects[kWorldMarkedObjectCount];
  orvix::be<int32_t> marked_count;
  uint8_t entered;                  // 1 while the world is current
  uint8_t padding53[3];
  orvix::be<int32_t> source_count;
  WorldSourceEntry sources[kWorldSourceCount];
  orvix::be<int32_t> second_source_count;
  WorldSourceEntry second_sources[kWorldSourceCount];
  orvix::be<uint32_t> word320;
  uint8_t update_request;   // non-zero: the frame-start job runs the world update
  uint8_t update_argument;  // the reset level of that update
  uint8_t registration_mode;        // 1: the per-kind lists follow the registration list
  uint8_t lists_ready;
  uint8_t first_pause;
  uint8_t step_hold;                // stepHold
  uint8_t present_only;
  uint8_t padding331;
  orvix::be<uint32_t> word332;      // the object the loader acquired for the id in word336
  orvix::be<uint32_t> word336;      // the header's linked id, ~0 for none
  orvix::be<uint32_t> hide_mode;
  orvix::be<uint32_t> hide_type_mask;
  WordQueue hide_requests;
  orvix::be<uint32_t> render_record_a;
  orvix::be<uint32_t> render_record_b;
  orvix::be<uint32_t> deferred_activation_capacity;  // entries deferred_activations has room for
  orvix::be<uint32_t> word372;      // 0xFF000000 at creation
  orvix::be<uint16_t> flag_half;    // the flag word of the world natives
  uint8_t padding378[2];
  orvix::be<uint32_t> word380;      // the selected view of the world natives
  orvix::be<uint32_t> source_pair_list;  // WorldListRecord the per-kind lists are built from
  WorldListRecord registration_list;     // two-word
  WorldListRecord placed_list;           // two-word
  orvix::be<uint32_t> map_tree;          // MapTree block, 0 without one
  WorldListRecord area_list;             // one-word
  uint8_t link_work;  // bit 0: link elements changed; bit 1: a record needing world work changed
  uint8_t byte489;
  uint8_t padding490[2];
  ViewerRecord source_records[kWorldSourceCount];
  WorldListRecord activity_bands[kWorldBandCount];
  orvix::be<float> activity_floats[2];   // written by the game frame update
  WorldListRecord active_list;           // two-word
  WorldListRecord dormant_list;
  ViewerRecord viewers[kWorldViewerCount];
  WorldListRecord view_bands[kWorldBandCount];
  orvix::be<float> band_scales[2];
  WorldListRecord shown_list;            // two-word
  WorldListRecord hidden_list;
  WorldListRecord kind_lists[kWorldKindListCount];  // WorldObjectLists
  WorldListRecord script_list;           // {object, f32} pairs
  orvix::be<uint32_t> object_slots[kWorldObjectSlotCount];
  core::ShortArray short_array;
  orvix::be<uint32_t> data_word;         // ~0 until the loader sets it
  WorldLightingBlock lighting;
  orvix::be<uint32_t> section_count;
  orvix::be<uint32_t> sections[kWorldSectionCount];
  orvix::be<uint32_t> chain_id_count;  // the ids below acquired one after another by a deferred chain
  orvix::be<uint32_t> chain_ids[kWorldChainIdCount];
  orvix::be<uint32_t> character_slots[kWorldCharacterSlotCount];  // characters::ObjectSet
  uint8_t slot_mask_excluded;       // WorldSlotMaskCompute skips the world while set
  uint8_t padding4293[3];
  orvix::be<uint32_t> owned_buffer;
  uint8_t buffer_owned;
  uint8_t byte4301;
  uint8_t padding4302[2];
  // Bit k for view slot k. Shared: the present job sets it while the view band job reads it.
  orvix::be<uint32_t> active_view_mask;
  orvix::be<float> saved_view[2][3];
  uint8_t cell_refresh;
  uint8_t padding4333[3];
  orvix::be<uint32_t> batch_mesh;  // the world's scene::MeshGroupList, 0 until its first rebuild
  uint8_t byte4340;
  uint8_t padding4341[3];
  orvix::be<uint32_t> deferred_activations;
  orvix::be<uint32_t> deferred_activation_count;
};
static_assert(offsetof(WorldRecord, view_slots) == 4 && offsetof(WorldRecord, view_slots.count) == 9);
static_assert(offsetof(WorldRecord, free_view_slots) == 12);
static_assert(offsetof(WorldRecord, view_slots_changed) == 20);
static_assert(offsetof(WorldRecord, hud_passes) == 24);
static_assert(offsetof(WorldRecord, source_count) == 56 && offsetof(WorldRecord, sources) == 60);
static_assert(offsetof(WorldRecord, second_source_count) == 188);
static_assert(offsetof(WorldRecord, update_request) == 0x144 && offsetof(WorldRecord, update_argument) == 0x145);
static_assert(offsetof(WorldRecord, registration_mode) == 326 && offsetof(WorldRecord, step_hold) == 329);
static_assert(offsetof(WorldRecord, flag_half) == 0x178 && offsetof(WorldRecord, word380) == 0x17C);
static_assert(offsetof(WorldRecord, source_pair_list) == 0x180);
static_assert(offsetof(WorldRecord, registration_list) == 0x184 && offsetof(WorldRecord, placed_list) == 0x1A4);
static_assert(offsetof(WorldRecord, area_list) == 456);
static_assert(offsetof(WorldRecord, activity_bands) == 0x4AC && offsetof(WorldRecord, active_list) == 0x514);
static_assert(offsetof(WorldRecord, shown_list) == 0xB3C && offsetof(WorldRecord, kind_lists) == 0xB7C);
static_assert(offsetof(WorldRecord, script_list) == 3548 && offsetof(WorldRecord, object_slots) == 3580);
static_assert(offsetof(WorldRecord, lighting) + offsetof(WorldLightingBlock, colour) == 0xE2C);
static_assert(offsetof(WorldRecord, section_count) == 3708 && offsetof(WorldRecord, chain_id_count) == 3968);
static_assert(offsetof(WorldRecord, character_slots) == 4036 && offsetof(WorldRecord, slot_mask_excluded) == 4292);
static_assert(offsetof(WorldRecord, word332) == 332 && offsetof(WorldRecord, data_word) == 3620);
static_assert(sizeof(WorldRecord) == 4352);

// The current world; 0 while none is.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kCurrentWorld{0x828F179C};

}  // namespace tarn::app
