// The sound front end as game objects reach it: the sound lock, the sound manager's entries of the
// voices that objects have playing, an object's sound emitter and its sound record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/byte_array.h"
#include "game/core/short_array.h"
#include "game/core/vectors.h"
#include "orvix/console/critical_section.h"
#include "game/sound/sound_mix.h"
#include "game/sound/sound_requests.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundLayerCount = 5;
inline constexpr uint32_t kSoundLevelCount = 40;  // levels a level set holds, one per channel entry
inline constexpr uint32_t kSoundDefaultFloatCount = 4;
inline constexpr uint32_t kSoundNameSlotCount = 96;
inline constexpr uint32_t kSoundNameLength = 32;
inline constexpr uint8_t kSoundNameSlotUnloading = 3;

inline constexpr uint32_t kSoundBusCount = 5;
inline constexpr uint32_t kSoundChannelEntryCount = 40;
inline constexpr uint32_t kSoundCategoryCount = 20;
inline constexpr uint32_t kSoundVariantBagCount = 8;
inline constexpr uint32_t kSoundPackageGroupCount = 12;
inline constexpr uint32_t kSoundFolderLength = 128;
inline constexpr int32_t kSoundNoSourceClass = -1;

struct SoundBusRecord {
  be<uint32_t> bus_object;  // its first word is the bus's engine level
  be<float> level;
  uint8_t reserved8[128];
};
static_assert(offsetof(SoundBusRecord, level) == 4 && sizeof(SoundBusRecord) == 136);

struct SoundChannelEntry {
  be<uint32_t> engine_channel;  // SoundHandle every instance on the channel opens on
  uint8_t bus_index;            // below kSoundBusCount
  uint8_t padding5[3];
  SoundBusRecord bus;  // copy taken at start-up
  be<float> level;
  uint8_t reserved148[128];
  uint8_t no_source;
  uint8_t level_queue;
  uint8_t source_classes;
  uint8_t padding279;
};
static_assert(offsetof(SoundChannelEntry, bus) == 0x8 && offsetof(SoundChannelEntry, level) == 0x90);
static_assert(offsetof(SoundChannelEntry, no_source) == 0x114 && offsetof(SoundChannelEntry, source_classes) == 0x116);
static_assert(sizeof(SoundChannelEntry) == 280);

inline constexpr uint8_t kSoundCategoryPlayLimit = 1 << 0;
inline constexpr uint8_t kSoundCategoryOwnerLimit = 1 << 1;

struct SoundCategoryEntry {
  uint8_t play_limit;
  uint8_t owner_limit;
  char name[128];
  uint8_t play_count;  // channel and source records of the category playing now
  uint8_t flags;       // kSoundCategoryPlayLimit, kSoundCategoryOwnerLimit
};
static_assert(offsetof(SoundCategoryEntry, play_count) == 130 && sizeof(SoundCategoryEntry) == 132);

// The front end's state, one game-heap record; every field is read and written under g_sound_lock.
struct SoundManager {
  uint8_t bus_count;
  uint8_t channel_count;  // at most kSoundChannelEntryCount; levels a level set applies
  uint8_t host_registered;
  uint8_t group_b_present;
  be<uint32_t> host_bus_object;  // the host table's bus object (SoundHostRegister); freed with the manager
  uint8_t extra_present;  // the extra block's four values stand for the listener's
  uint8_t padding9[3];
  be<uint32_t> extra_block;  // SoundOverrideRecord, four floats
  uint8_t base_packages_referenced;
  uint8_t category_count;  // at most kSoundCategoryCount
  uint8_t padding18[2];
  be<uint32_t> default_set;  // the default state record, never counted
  uint8_t top_layer;
  uint8_t padding25[3];
  be<uint32_t> layers[kSoundLayerCount];  // state slots: SoundLevelSet or 0
  core::ShortArray delayed_params;
  core::ShortArray channel_records;
  core::ShortArray voices;
  core::ShortArray object_emitters;
  be<uint32_t> reserved80;
  be<uint32_t> name_counter;
  uint8_t reserved88[512];
  orvix::be<float> movie_level;  // the level movies start playing at (0: full; see MoviePlay)
  uint8_t effects_registered;
  uint8_t padding605[3];
  SoundMixSettings mix;
  uint8_t reserved15388[112696];
  be<uint32_t> group_b_class;
  be<uint32_t> group_b_class_ready;
  uint8_t reserved128096[160];
  core::PairVector16 key_values;
  core::ShortArray typed_values;
  core::ByteArray bags[kSoundVariantBagCount];
  uint8_t started;
  uint8_t padding128333[3];
  be<uint32_t> listener_word;
  uint8_t reserved128340[128];
  char folder[kSoundFolderLength];
  core::ShortArray physics_sources;
  core::ShortArray shape_sources;
  be<uint32_t> effect_types[2];  // the engine's handles of the two filter effects' types
  be<uint32_t> effect_chain;
  uint8_t effect_a_item;
  uint8_t effect_b_item;
  uint8_t effect_chain_created;
  uint8_t master_chain_applied;
  be<float> state_change_time;
  be<int32_t> requested_state;
  be<int32_t> current_state;
  uint8_t group_states[kSoundPackageGroupCount + 1];  // group g (1..12) at g
  uint8_t enabled;
  uint8_t all_paused;
  uint8_t listener_flag;
  be<uint32_t> mix_targets[2];  // source classes A and B: SoundPositionalObject addresses, or none
  be<int32_t> source_class_arg_a;
  be<uint32_t> source_class_arg_b;
  be<uint32_t> reserved128672;
  char names[kSoundNameSlotCount][kSoundNameLength];
  uint8_t name_uses[kSoundNameSlotCount];
  uint8_t name_states[kSoundNameSlotCount];
  orvix::be<uint32_t> pending_load;  // the package request in flight, 0 while none
  uint8_t pending_slot;
  uint8_t padding131945[3];
  be<float> master_level;
  be<float> master_target;
  be<float> master_rate;
  be<float> master_step_time;
  be<uint32_t> world_node;  // the loader word
  be<uint32_t> world_name;  // the package name number
  SoundBusRecord buses[kSoundBusCount];
  SoundChannelEntry channel_entries[kSoundChannelEntryCount];
  SoundCategoryEntry categories[kSoundCategoryCount];
  uint8_t script_mute;
  uint8_t system_mute;
  uint8_t padding146494[2];
};
static_assert(offsetof(SoundManager, channel_count) == 1 && offsetof(SoundManager, extra_present) == 8);
static_assert(offsetof(SoundManager, extra_block) == 12 && offsetof(SoundManager, category_count) == 0x11);
static_assert(offsetof(SoundManager, default_set) == 20 && offsetof(SoundManager, layers) == 28);
static_assert(offsetof(SoundManager, delayed_params) == 0x30 && offsetof(SoundManager, object_emitters) == 0x48);
static_assert(offsetof(SoundManager, name_counter) == 0x54 && offsetof(SoundManager, reserved15388) == 15388);
static_assert(offsetof(SoundManager, group_b_class) == 0x1F454 && offsetof(SoundManager, key_values) == 0x1F4FC);
static_assert(offsetof(SoundManager, typed_values) == 0x1F504 && offsetof(SoundManager, bags) == 0x1F50C);
static_assert(offsetof(SoundManager, started) == 0x1F54C && offsetof(SoundManager, listener_word) == 0x1F550);
static_assert(offsetof(SoundManager, folder) == 0x1F5D4 && offsetof(SoundManager, physics_sources) == 0x1F654);
static_assert(offsetof(SoundManager, effect_types) == 0x1F664 && offsetof(SoundManager, effect_chain) == 0x1F66C);
static_assert(offsetof(SoundManager, effect_chain_created) == 0x1F672 && offsetof(SoundManager, state_change_time) == 0x1F674);
static_assert(offsetof(SoundManager, current_state) == 0x1F67C && offsetof(SoundManager, group_states) == 0x1F680);
static_assert(offsetof(SoundManager, enabled) == 0x1F68D && offsetof(SoundManager, listener_flag) == 0x1F68F);
static_assert(offsetof(SoundManager, mix_targets) == 0x1F690 && offsetof(SoundManager, source_class_arg_b) == 0x1F69C);
static_assert(offsetof(SoundManager, names) == 0x1F6A4 && offsetof(SoundManager, name_uses) == 0x202A4);
static_assert(offsetof(SoundManager, name_states) == 0x20304 && offsetof(SoundManager, pending_load) == 0x20364);
static_assert(offsetof(SoundManager, pending_slot) == 0x20368 && offsetof(SoundManager, master_level) == 0x2036C);
static_assert(offsetof(SoundManager, master_step_time) == 0x20378 && offsetof(SoundManager, world_node) == 0x2037C);
static_assert(offsetof(SoundManager, world_name) == 0x20380 && offsetof(SoundManager, buses) == 0x20384);
static_assert(offsetof(SoundManager, channel_entries) == 0x2062C && offsetof(SoundManager, categories) == 0x231EC);
static_assert(offsetof(SoundManager, script_mute) == 0x23C3C && offsetof(SoundManager, system_mute) == 0x23C3D);
static_assert(sizeof(SoundManager) == 146496);

// An element of the listener's lists; the game-object layer numbers them from the record's next id.
struct SoundListenerElement {
  be<uint32_t> object;  // GameObject
  be<uint32_t> id;
  be<uint32_t> flags;  // candidates: kSoundListenerExcluded
};
static_assert(offsetof(SoundListenerElement, flags) == 8 && sizeof(SoundListenerElement) == 12);

inline constexpr uint32_t kSoundListenerExcluded = 1u << 0;

struct SoundListenerRecord {
  be<float> source_level;     // the level last given to the source classes
  be<uint32_t> source_mask;   // bit 0: class A keeps its level, bit 1: class B
  be<uint32_t> primary_id;    // the engine listeners
  be<uint32_t> secondary_id;
  be<uint32_t> next_id;
  core::ShortArray candidates;  // SoundListenerElement
  core::ShortArray objects;     // SoundListenerElement; element 0's object is the listener
  be<float> default_block[4];   // the parameter block of a source without one
  uint8_t default_valid;
  uint8_t padding53[3];
};
static_assert(offsetof(SoundListenerRecord, candidates) == 20 && offsetof(SoundListenerRecord, objects) == 28);
static_assert(offsetof(SoundListenerRecord, default_block) == 36 && offsetof(SoundListenerRecord, default_valid) == 52);
static_assert(sizeof(SoundListenerRecord) == 56);

extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_sound_lock;  // recursive
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_manager;  // SoundManager, 0 when none
// SoundListenerRecord, 0 when none; guarded by the sound lock. The emitter job steps nothing while
// it is 0.
extern bridge::PlacedGuestGlobal<be<uint32_t>> g_sound_listener_record;

// The engine start-up's: a new SoundManager in g_sound_manager (source classes and global states
// at -1, its extra block and default state record made; none when the heap has no room, logged),
// the sound loader thread started, and the loaders of the sound-side records (kinds 19896, 19915,
// 20179), the configuration (0x4D2E), the sound events (0x4E90) and the cues in the resource
// registry's table. The thread's passes do nothing until the late start-up has run.
void SoundManagerCreate();

// Static initialiser of the sound lock.
void SoundLockStaticInit();

class SoundLockScope {
 public:
  SoundLockScope() { orvix::console::RtlEnterCriticalSection(g_sound_lock.address()); }
  ~SoundLockScope() { orvix::console::RtlLeaveCriticalSection(g_sound_lock.address()); }
  SoundLockScope(const SoundLockScope&) = delete;
  SoundLockScope& operator=(const SoundLockScope&) = delete;
};

// The fade time with which an object's sounds stop when it leaves play: at once.
inline constexpr float kSoundStopFadeTime = 0.0f;

// Releases the first object emitter entry of object, while group B's host interface is registered:
// its emitter stops at once, the entry is freed and leaves the list, and the parameter object's
// emitter-started byte is cleared. Nothing for object 0 or an object without an entry. The first
// argument is not read; the manager global is.
void SoundRecordFree(uint32_t manager, uint32_t params, uint32_t object);
// Stops everything owner plays: its instances (and those of its linked object's variant slots) on
// every channel in use and their sources in both classes, with a fade along mode for a time above
// the zero constant, else at once; its records leave the three lists and its voices are dropped.
// Under the sound lock, while the manager in the global is enabled and started; the first and
// third words are not read.
void SoundUpdateAll(uint32_t manager, uint32_t owner, uint32_t unused, uint32_t mode, float fade_time);

}  // namespace tarn::sound
