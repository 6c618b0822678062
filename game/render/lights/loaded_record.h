// A loaded light record (one dynamic light of the world), the render set a type-4 light owns, and
// the three slot tables through which the renderer reaches a light and its matrix.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/short_array.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// LoadedRecord::type.
struct LightType {
  static constexpr uint8_t kSphere = 1;     // range only
  static constexpr uint8_t kCone = 2;       // range and cone
  static constexpr uint8_t kNoRange = 3;    // the lights with shadow cascades
  static constexpr uint8_t kRenderSet = 4;  // sphere light with a render set, linkable
};

// LoadedRecord::flags.
struct LightFlags {
  static constexpr uint16_t kLinkable = 0x0001;  // render objects may link it
  static constexpr uint16_t kFirstPairBelowUnit = 0x0002;
  static constexpr uint16_t kOptionBit = 0x0008;  // from the format-5 option word
  static constexpr uint16_t kEvaluateFirstPair = 0x0020;
  static constexpr uint16_t kLoaded = 0x0040;  // set by creation and after every load
  static constexpr uint16_t kLinkAcquired = 0x0100;
  static constexpr uint16_t kClearedWithLists = 0x0200;
  static constexpr uint16_t kOwnsLists = 0x0800;  // also: the stream record carries the extra value
  static constexpr uint16_t kBeyondThirdPair = 0x1000;  // projector light: blend active
  static constexpr uint16_t kBeyondFirstPair = 0x2000;
  static constexpr uint16_t kCascades = 0x4000;  // type 3 only
};

inline constexpr uint16_t kNoRecordSlot = 0xFFFF;
inline constexpr uint32_t kNoLightId = 0xFFFFFFFF;  // pending id, render set resource id
inline constexpr uint32_t kCascadeUpdateCount = 4;
inline constexpr uint32_t kRenderSetTextureCount = 16;

// Game-data constants of the light defaults.
inline constexpr float kLightUnitValue = 1.0f;
inline constexpr float kLightZeroValue = 0.0f;
inline constexpr float kRangeLowDefault = 1000.0f;  // first and second range pairs
inline constexpr float kRangeHighDefault = 1200.0f;
inline constexpr float kThirdLowDefault = 60.0f;
inline constexpr float kThirdHighDefault = 80.0f;
inline constexpr float kExtraValueDefault = 1.0f;
inline constexpr float kDefaultShadowDistance = 100.0f;

inline constexpr uint16_t kLoadCountDefault = 256;
inline constexpr uint16_t kOtherWordDefault = 0xAAAA;
inline constexpr uint8_t kStateDefault = 2;
inline constexpr uint8_t kStateCascadesNew = 1;  // set when kCascades becomes set

struct FloatPair {
  orvix::be<float> a;
  orvix::be<float> b;
};
static_assert(sizeof(FloatPair) == 8);

struct RangePair {
  orvix::be<float> low;
  orvix::be<float> high;
};
static_assert(sizeof(RangePair) == 8);

struct LightColour {
  orvix::be<float> r, g, b, a;
};
static_assert(sizeof(LightColour) == 16);

struct LoadedRecord {
  uint8_t type;                // LightType
  uint8_t state;
  orvix::be<uint16_t> flags;   // LightFlags
  orvix::be<uint16_t> slot;    // kNoRecordSlot for none
  orvix::be<uint16_t> packed_level;  // UFloat16 shadow distance, 0 for not set
  LightColour colour;          // red, green, blue already times the intensity
  orvix::be<uint32_t> matrix;  // Matrix44, not owned
  orvix::be<float> intensity;
  FloatPair linear_falloff;
  FloatPair cone_falloff;
  FloatPair quadratic_falloff;
  orvix::be<float> near_range;
  orvix::be<float> far_range;
  orvix::be<float> inner_angle;
  orvix::be<float> outer_angle;
  RangePair first_pair;
  RangePair second_pair;
  RangePair third_pair;
  orvix::be<uint32_t> pending_id;        // kNoLightId for none
  orvix::be<uint32_t> render_set_id;     // kNoLightId for none
  uint8_t render_set_pending;
  uint8_t unused105[3];
  orvix::be<uint32_t> render_set;        // RenderSet, owned, or 0
  orvix::be<uint32_t> colour_word;       // as loaded: A R G B from bit 31 down
  orvix::be<uint32_t> link_object;       // GameObject, one reference, or 0
  orvix::be<uint16_t> load_count;
  orvix::be<uint16_t> packed_intensity;  // UFloat16
  orvix::be<uint16_t> other_word;
  orvix::be<uint16_t> loaded_packed_level;  // UFloat16
  orvix::be<float> extra_value;
  uint8_t cascade_update[kCascadeUpdateCount];
  core::ShortArray first_list;   // u32 pointers into other objects, owned data
  core::ShortArray second_list;
  LightColour current_colour;    // colour times the intensity factor, alpha unscaled
  orvix::be<float> intensity_factor;
  orvix::be<uint32_t> cleared_word;
  orvix::be<uint32_t> intensity_curve;  // curve resource, one reference, or 0
  orvix::be<float> outer_radius;
  orvix::be<float> first_pair_factor;
  orvix::be<float> third_pair_factor;  // also the projector light's blend weight
};
static_assert(offsetof(LoadedRecord, flags) == 2 && offsetof(LoadedRecord, slot) == 4);
static_assert(offsetof(LoadedRecord, packed_level) == 6 && offsetof(LoadedRecord, colour) == 8);
static_assert(offsetof(LoadedRecord, matrix) == 24 && offsetof(LoadedRecord, intensity) == 28);
static_assert(offsetof(LoadedRecord, linear_falloff) == 32 && offsetof(LoadedRecord, cone_falloff) == 40);
static_assert(offsetof(LoadedRecord, quadratic_falloff) == 48 && offsetof(LoadedRecord, near_range) == 56);
static_assert(offsetof(LoadedRecord, far_range) == 60 && offsetof(LoadedRecord, inner_angle) == 64);
static_assert(offsetof(LoadedRecord, outer_angle) == 68 && offsetof(LoadedRecord, first_pair) == 72);
static_assert(offsetof(LoadedRecord, second_pair) == 80 && offsetof(LoadedRecord, third_pair) == 88);
static_assert(offsetof(LoadedRecord, pending_id) == 96 && offsetof(LoadedRecord, render_set_id) == 100);
static_assert(offsetof(LoadedRecord, render_set_pending) == 104 && offsetof(LoadedRecord, render_set) == 108);
static_assert(offsetof(LoadedRecord, colour_word) == 112 && offsetof(LoadedRecord, link_object) == 116);
static_assert(offsetof(LoadedRecord, load_count) == 120 && offsetof(LoadedRecord, packed_intensity) == 122);
static_assert(offsetof(LoadedRecord, other_word) == 124 && offsetof(LoadedRecord, loaded_packed_level) == 126);
static_assert(offsetof(LoadedRecord, extra_value) == 128 && offsetof(LoadedRecord, cascade_update) == 132);
static_assert(offsetof(LoadedRecord, first_list) == 136 && offsetof(LoadedRecord, second_list) == 144);
static_assert(offsetof(LoadedRecord, current_colour) == 152 && offsetof(LoadedRecord, intensity_factor) == 168);
static_assert(offsetof(LoadedRecord, cleared_word) == 172 && offsetof(LoadedRecord, intensity_curve) == 176);
static_assert(offsetof(LoadedRecord, outer_radius) == 180 && offsetof(LoadedRecord, first_pair_factor) == 184);
static_assert(offsetof(LoadedRecord, third_pair_factor) == 188 && sizeof(LoadedRecord) == 192);

inline constexpr uint32_t kRenderSetParameter2Default = 128;

// The render set of a type-4 light.
struct RenderSet {
  orvix::be<uint32_t> word0;
  orvix::be<uint32_t> parameter1;
  orvix::be<uint32_t> parameter2;
  orvix::be<uint32_t> texture_mask;  // parameter 3; bit k: textures[k] is set (cube texture sets)
  orvix::be<float> parameters4to7[4];
  orvix::be<float> parameters8to10[3];
  orvix::be<uint32_t> textures[kRenderSetTextureCount];  // GPU resource references, or 0
  orvix::be<float> average[4];   // of the last cube texture's level 0
  uint8_t other124[240];
  orvix::be<uint32_t> extra_texture;  // as textures
  uint8_t other368[16];
  orvix::be<uint32_t> first_resource;  // buffer-set resource, one reference, or 0
  orvix::be<uint32_t> texture_slot;    // of the same kind, filled by a registry acquisition
};
static_assert(offsetof(RenderSet, parameter2) == 8 && offsetof(RenderSet, texture_mask) == 12);
static_assert(offsetof(RenderSet, parameters4to7) == 16 && offsetof(RenderSet, parameters8to10) == 32);
static_assert(offsetof(RenderSet, textures) == 44 && offsetof(RenderSet, average) == 108);
static_assert(offsetof(RenderSet, extra_texture) == 364 && offsetof(RenderSet, first_resource) == 384);
static_assert(offsetof(RenderSet, texture_slot) == 388 && sizeof(RenderSet) == 392);

// The slot tables (ShortArrays): the light of each slot (u32, 0 for a released slot, a weak
// entry), each slot's Matrix44, and the released slots (u16, most recent last).
inline constexpr uint16_t kRecordSlotCapacity = 64;
inline constexpr uint16_t kRecordFreeListCapacity = 16;
extern bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_table;     // RecordSlotTable
extern bridge::PlacedGuestGlobal<core::ShortArray> g_record_matrix_table;   // RecordMatrixTable
extern bridge::PlacedGuestGlobal<core::ShortArray> g_record_slot_free_list;  // RecordSlotFreeList

// A new light with its defaults and flag word kLoaded; 0, logged, when the heap has no room.
uint32_t LoadedRecordCreate();
// Stores the new flag word with its side effects: losing kOwnsLists frees both pointer lists (and
// drops kClearedWithLists), kCascades stays only on type-3 lights and, newly set, sets the state
// byte to kStateCascadesNew; set together with a newly set kOwnsLists it packs the default shadow
// distance into both packed levels.
void LoadedRecordSetFlags(uint32_t record, uint16_t flags);
// Gives back the slot, the pointer lists, the curve, the render set and the link object, then the
// record.
void LoadedRecordFree(uint32_t record);
// A light that holds a slot gives it back: the table's entry is cleared, the slot goes to the
// free list and the light holds none. A slot outside the table is only dropped from the light
// (logged), so that the free list never hands it out.
void LoadedRecordReleaseSlot(uint32_t record);
void GcMarkLoadedRecord(uint32_t record);
// The render set of the top of the light's chain of type-4 links; 0 for a broken link and for no
// light. A chain
// longer than kChainRootSteps (a loop) gives 0, logged.
inline constexpr uint32_t kChainRootSteps = 256;
uint32_t ResolveChainRoot(uint32_t record);
// Frees both pointer lists' data and empties them.
void LoadedRecordFreeLists(uint32_t record);

// A new render set with its defaults; 0, logged, when the heap has no room.
uint32_t RenderSetCreate();
void RenderSetRelease(uint32_t set);
void GcMarkRenderSet(uint32_t set);

// Engine start-up and shutdown of the three tables; freeing twice is harmless.
void SlotTablesInit();
void SlotTablesFree();
// The collector's relocation of the tables: data pointers and the weak light entries.
void GcRelocateSlotTables();
// Appends the u16 at index (a guest address) to the free list, growing it by the ShortArray rule;
// false, logged, when the list is full or the heap cannot supply the room.
bool SlotFreeListPush(uint32_t index);

// Back to its state at load when its game object leaves the world.
void LoadedRecordReset(uint32_t record);

}  // namespace tarn::render
