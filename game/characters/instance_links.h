// Instance tracking: while the world controller's tracking byte is set, every game object made from
// another one (its source) has an InstanceLink in the controller's link table, and every source
// that carries variant data a SourceRecord in its source table. Each frame the walks bring marked
// instances back in line with their sources, a source always before its instances.
//
// The tables are the controller's alias and keyed tables (WorldController::alias_table and
// keyed_table, tracking is keyed_tables_present, tables ready is tables_byte); the records below
// are the same memory as ControllerAliasEntry and ControllerKeyedEntry, seen by the instance walks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/world_controller.h"
#include "game/objects/game_object.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// Room of each table. The appender does not check it, so the walks never read past it either.
inline constexpr uint32_t kInstanceTableCapacity = app::kControllerTableCapacity;

// The refresh mark of a game object (GameObject::flags8): the instance or source needs a refresh.
inline constexpr uint8_t kRefreshMark = objects::ObjectFlagBits::kLinkStepPending;
// Type bit of the objects whose composite data (child objects and link records) the walks rebuild.
inline constexpr uint32_t kCompositeTypeBit = objects::ObjectTypeBits::kChildTable;

// Settings for the instance's engine object, applied once per refresh; the buffers only once.
struct EngineSettingsFlags {
  static constexpr uint32_t kListBit11 = 0x00000800;
  static constexpr uint32_t kListBit12 = 0x00001000;
  static constexpr uint32_t kDrawByte = 0x04000000;  // the draw byte goes to the engine object
};
struct EngineSettings {
  orvix::be<uint32_t> flags;     // EngineSettingsFlags
  orvix::be<uint16_t> selection;
  uint8_t buffer_count;          // one per mesh part; keeps its value after the hand-over
  uint8_t byte7;
  uint8_t draw_byte;
  uint8_t bytes9[3];
  orvix::be<uint32_t> buffers;   // game-heap array of buffer_count GpuBufferRecord pointers (or 0), or 0
};
static_assert(offsetof(EngineSettings, selection) == 4 && offsetof(EngineSettings, buffer_count) == 6);
static_assert(offsetof(EngineSettings, draw_byte) == 8 && offsetof(EngineSettings, buffers) == 12);
static_assert(sizeof(EngineSettings) == objects::kAppSubEntryBytes);

// One per object made from a source; only appended.
inline constexpr uint8_t kLinkOwnsBlock = 2;  // a block kind from which the link owns its block
struct InstanceLink {
  uint8_t variant_index;  // the variant of the source's mesh and reference lists the instance shows
  uint8_t block_kind;     // kLinkOwnsBlock or more: block is freed at the next refresh
  uint8_t bytes2[2];
  orvix::be<uint32_t> instance;  // GameObject; the link holds one reference
  orvix::be<uint32_t> source;    // GameObject, or 0
  orvix::be<uint32_t> block;
  EngineSettings engine_settings;
};
static_assert(offsetof(InstanceLink, block_kind) == 1 && offsetof(InstanceLink, instance) == 4);
static_assert(offsetof(InstanceLink, source) == 8 && offsetof(InstanceLink, block) == 12);
static_assert(offsetof(InstanceLink, engine_settings) == 16 && sizeof(InstanceLink) == 32);
static_assert(sizeof(InstanceLink) == sizeof(app::ControllerAliasEntry));
static_assert(offsetof(InstanceLink, block_kind) == offsetof(app::ControllerAliasEntry, sub_entry_count));
static_assert(offsetof(InstanceLink, instance) == offsetof(app::ControllerAliasEntry, alias_key));
static_assert(offsetof(InstanceLink, source) == offsetof(app::ControllerAliasEntry, target_key));
static_assert(offsetof(InstanceLink, block) == offsetof(app::ControllerAliasEntry, sub_entries));
static_assert(offsetof(InstanceLink, engine_settings) == offsetof(app::ControllerAliasEntry, first_sub_entry));

// One per source object with variant data; found by FindKeyedEntry16.
struct SourceVariantBits {
  static constexpr uint8_t kCountMask = 0x7F;
  static constexpr uint8_t kReferences = 0x80;  // the variants carry references
};
struct SourceRecord {
  orvix::be<uint32_t> source;          // GameObject, the search key
  orvix::be<uint32_t> reference_list;  // u32 references, one per variant from variant 1
  orvix::be<uint32_t> mesh_list;       // MeshSet pointers, one per variant from variant 1
  uint8_t current_variant;             // the variant the source itself shows
  uint8_t variant_byte;                // SourceVariantBits
  uint8_t bytes14[2];
};
static_assert(offsetof(SourceRecord, reference_list) == 4 && offsetof(SourceRecord, mesh_list) == 8);
static_assert(offsetof(SourceRecord, current_variant) == 12 && offsetof(SourceRecord, variant_byte) == 13);
static_assert(sizeof(SourceRecord) == 16 && sizeof(SourceRecord) == sizeof(app::ControllerKeyedEntry));
static_assert(offsetof(SourceRecord, source) == offsetof(app::ControllerKeyedEntry, key));
static_assert(offsetof(SourceRecord, mesh_list) == offsetof(app::ControllerKeyedEntry, mesh_sets));
static_assert(offsetof(SourceRecord, variant_byte) == offsetof(app::ControllerKeyedEntry, count));

// The links of the current world controller that a walk may read: 0 without a controller or a
// table, never more than kInstanceTableCapacity. Read afresh each time: a walk may append.
uint32_t InstanceLinkCount();
uint32_t InstanceLinkAt(uint32_t index);
// The first link (lowest index) whose instance is object, or 0.
uint32_t InstanceLinkFind(uint32_t object);

// Refreshes the instance of one link from its source, the source first.
void InstanceRefreshWalk(uint32_t link);
// When object carries the refresh mark: InstanceRefreshWalk on its first link, if any.
void InstanceRefreshObject(uint32_t object);
// Rebuilds the composite data of the instance of one link from its source, the source first. world
// is the world object, or 0 when new children are not to be registered with it.
void InstanceCompositeWalk(uint32_t link, uint32_t world);
void InstanceCompositeObject(uint32_t object, uint32_t world);

// The four instance phases of the world's frame step (refresh of the sets' objects, refresh of the
// links, mark all, composite), run only while the tracking byte is set. timing is the frame's
// TimeStampTable or 0.
void InstancePhasesRun(uint32_t world, uint32_t timing);

// Brings instance back in line with its source (link's source); record is the SourceRecord of the
// source or its nearest ancestor, or 0.
void InstanceRefreshFromSource(uint32_t instance, uint32_t link, uint32_t record);

// Applies settings (an EngineSettings) to engine_object; hands its buffers over and frees them.
void InstanceEngineSettingsApply(uint32_t engine_object, uint32_t settings);

}  // namespace tarn::characters
