// The counted sound-side records that the game loads by kind: level sets (kind 19896), which script
// requests install in the sound manager's layers, and the two sound-binding stream records (kinds
// 20179 and 19915) that a sound emitter holds. Each starts with a 16-bit reference count, 0 at
// creation; its release routine ends it when the last holder lets go. Load data is little-endian
// at the object directory's byte cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/core/short_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kSoundLevelSetKind = 19896;
inline constexpr uint16_t kStreamRecord264Kind = 20179;
inline constexpr uint16_t kStreamRecord168Kind = 19915;

inline constexpr uint32_t kSoundOwnedBlockSize = 208;  // the block a record may own at +4 / +8
inline constexpr uint32_t kSoundFirstValueCount = 5;
inline constexpr uint8_t kSoundExclusiveLayer = 4;
inline constexpr uint32_t kSoundMasterCategory = 18;  // its level also ramps the master level

struct SoundLevelSet {
  be<uint16_t> count;
  uint8_t padding2[2];
  be<uint32_t> block;  // a kSoundOwnedBlockSize heap block, or 0
  uint8_t active;
  uint8_t suspended;  // set by an exclusive layer-4 request; its clearing stamps the next resume
  uint8_t padding10[2];
  be<float> first_values[kSoundFirstValueCount];
  be<float> levels[40];  // level i of sound category i
  uint8_t first_count;
  uint8_t level_count;
  uint8_t padding194[6];
  be<double> start_time;
  be<double> pause_time;
  be<double> time216;
  be<float> hold_time;
  be<float> release_fade;
  uint8_t release_mode;
  uint8_t layer;  // 0 to 4
  uint8_t exclusive;
  uint8_t format;  // 1 at creation
  uint8_t padding236[4];
};
static_assert(offsetof(SoundLevelSet, block) == 4 && offsetof(SoundLevelSet, active) == 8);
static_assert(offsetof(SoundLevelSet, suspended) == 9 && offsetof(SoundLevelSet, first_values) == 12);
static_assert(offsetof(SoundLevelSet, levels) == 32 && offsetof(SoundLevelSet, first_count) == 192);
static_assert(offsetof(SoundLevelSet, level_count) == 193 && offsetof(SoundLevelSet, start_time) == 200);
static_assert(offsetof(SoundLevelSet, pause_time) == 208 && offsetof(SoundLevelSet, time216) == 216);
static_assert(offsetof(SoundLevelSet, hold_time) == 224 && offsetof(SoundLevelSet, release_fade) == 228);
static_assert(offsetof(SoundLevelSet, release_mode) == 232 && offsetof(SoundLevelSet, layer) == 233);
static_assert(offsetof(SoundLevelSet, exclusive) == 234 && offsetof(SoundLevelSet, format) == 235);
static_assert(sizeof(SoundLevelSet) == 240);

// The 44-byte item records a StreamRecord264 owns; the loader fills their five read values.
struct StreamItem44 {
  be<float> value0;
  be<uint32_t> word4;
  be<uint32_t> word8;  // 0xFFFFFFFF at creation
  be<uint32_t> word12;
  be<float> f16;
  be<float> f20;
  be<float> f24;
  be<float> f28;
  uint8_t tail[12];
};
static_assert(offsetof(StreamItem44, word8) == 8 && offsetof(StreamItem44, f28) == 28);
static_assert(sizeof(StreamItem44) == 44);

inline constexpr uint32_t kStreamItemSlots = 4;
inline constexpr uint32_t kStreamItemGroupSize = 20;  // five 4-byte values per item in the load data
inline constexpr uint32_t kStreamFlagHasTail = 0x1;   // +132 and +18 are in the load data
inline constexpr uint32_t kStreamFlagKeep48 = 0x2;    // clear: +48 is forced to 1
inline constexpr uint32_t kStreamRecord264InitialFlags = 3;
inline constexpr uint32_t kStreamNameLength264 = 128;

struct StreamRecord264 {
  be<uint16_t> count;
  uint8_t padding2[2];
  be<uint32_t> flags;
  be<uint32_t> block;  // a kSoundOwnedBlockSize heap block, or 0
  uint8_t started;     // set while the sound front end plays the binding
  uint8_t registered;  // 1 once read: the release removes the registry entry only then
  uint8_t bytes14[4];
  uint8_t byte18;
  uint8_t padding19;
  be<float> f20;
  be<float> f24;
  be<uint32_t> item_count;  // item groups in the load data
  be<uint32_t> items[kStreamItemSlots];  // StreamItem44
  uint8_t byte48;
  uint8_t padding49[3];
  be<uint32_t> extra_item;  // StreamItem44
  uint8_t byte56;
  uint8_t padding57[3];
  be<uint32_t> word60;
  be<float> floats64[12];
  be<float> f112;
  be<float> f116;
  be<float> f120;
  be<float> f124;
  be<uint32_t> word128;
  be<float> f132;
  char name[kStreamNameLength264];
};
static_assert(offsetof(StreamRecord264, flags) == 4 && offsetof(StreamRecord264, block) == 8);
static_assert(offsetof(StreamRecord264, started) == 12 && offsetof(StreamRecord264, registered) == 13);
static_assert(offsetof(StreamRecord264, bytes14) == 14 && offsetof(StreamRecord264, byte18) == 18);
static_assert(offsetof(StreamRecord264, f20) == 20 && offsetof(StreamRecord264, item_count) == 28);
static_assert(offsetof(StreamRecord264, items) == 32 && offsetof(StreamRecord264, byte48) == 48);
static_assert(offsetof(StreamRecord264, extra_item) == 52 && offsetof(StreamRecord264, byte56) == 56);
static_assert(offsetof(StreamRecord264, word60) == 60 && offsetof(StreamRecord264, floats64) == 64);
static_assert(offsetof(StreamRecord264, f112) == 112 && offsetof(StreamRecord264, word128) == 128);
static_assert(offsetof(StreamRecord264, f132) == 132 && offsetof(StreamRecord264, name) == 136);
static_assert(sizeof(StreamRecord264) == 264);

inline constexpr uint32_t kStreamNameLength168 = 130;

struct StreamRecord168 {
  be<uint16_t> count;
  uint8_t padding2[2];
  be<uint32_t> block;  // heap block owned by the record, or 0
  be<float> floats[4];  // +8, +12, +16, +20
  uint8_t byte24;
  uint8_t padding25[3];
  uint8_t byte28;
  uint8_t item_groups;  // item groups in the load data
  char name[kStreamNameLength168];
  core::ShortArray items;  // SoundDescriptor pointers
};
static_assert(offsetof(StreamRecord168, block) == 4 && offsetof(StreamRecord168, floats) == 8);
static_assert(offsetof(StreamRecord168, byte24) == 24 && offsetof(StreamRecord168, byte28) == 28);
static_assert(offsetof(StreamRecord168, item_groups) == 29 && offsetof(StreamRecord168, name) == 30);
static_assert(offsetof(StreamRecord168, items) == 160 && sizeof(StreamRecord168) == 168);

// Constants of the game's data, by role.
inline constexpr float kStreamDefault1 = 1.0f;
inline constexpr float kStreamDefault2 = 1.0f;
inline constexpr float kStreamDefault3 = 10.0f;
inline constexpr float kStreamDefault4 = 1.0f;
inline constexpr float kSoundZeroConstant = 0.0f;  // a level above it is left to the lower layers
inline constexpr double kSoundResetTime = -1.0;
inline constexpr float kSoundDefaultRequestValue = 1.0f;  // request time of a mode out of range
inline constexpr char kSoundNameFormat[] = "snd%u";

// Loaders of the resource registry (element of the id being loaded, user word not read): the new
// record with count 0, or 0 when the id has no load data.
uint32_t SoundLevelSetLoad(uint32_t element, uint32_t user);
uint32_t StreamRecord264Load(uint32_t element, uint32_t user);
uint32_t StreamRecord168Load(uint32_t element, uint32_t user);

uint32_t StreamRecord264Create();
uint32_t StreamRecord168Create();
// Fill a created record from the load stream. At most four item groups are taken into the four
// item slots; further groups are passed over (logged). The 168-byte record is a sound set: each
// descriptor goes at its index, the gap below it filled with default descriptors; one that does
// not read ends the list (logged). Its id is not used.
void SoundLevelSetRead(uint32_t set, core::LoadStream& s);
uint32_t StreamRecord264Read(uint32_t record, core::LoadStream& s);
uint32_t StreamRecord168Read(uint32_t record, uint32_t id, core::LoadStream& s);

// Releases: the count drops (wrapping at 0); at the last reference the record's blocks, items,
// name slot and registry entry go and it is freed.
void RefCounted16ReleaseB(uint32_t set);
void RefCounted16ReleaseD(uint32_t record);
void RefCounted16ReleaseE(uint32_t record);

// Collector marks: the record once, then its pointers relocated and its items marked.
void GcMarkObjectKind19915(uint32_t record);
void GcMarkObjectKind20179(uint32_t record);

// Level-set requests over the sound manager's layer stack. SoundScriptRequest installs set in its
// layer and, when the layer is at or above the top one, applies its levels; SoundScriptRequestBB
// withdraws it and hands the levels back to the highest remaining lower layer.
void SoundScriptRequest(uint32_t set, float fade_time, float hold_time, float release_fade, uint32_t fade_mode,
                        uint8_t release_mode);
void SoundScriptRequestBB(uint32_t set);
// Resumes a set: a suspended one takes the game time as its start; an exclusive layer-4 set
// reissues; a set at or above the current top layer applies its levels and becomes the top.
void SoundScriptRequestC(uint32_t set, uint32_t mode, float time);
// Applies set's levels with mode and time (out of range: mode 0, the default request value) and
// makes its layer the top layer.
void SoundLevelSetReapply(uint32_t set, uint8_t mode, float time);

// Collector slot steps of small two-level records. A slot below 0x2000 holds a plain number.
// GcRelocateSoundRecord: the slot, then its target once with its pointer at +4.
void GcRelocateSoundRecord(uint32_t slot);
// GcRelocateMarkSlotC: the slot, then its target once: its slot at +4 (whose target has a
// pointer at +12) and its pointer at +8, which is relocated only.
void GcRelocateMarkSlotC(uint32_t slot);

}  // namespace tarn::objects
