// Sound cue records, loaded from the data archive through the resource registry and shared by
// reference count: the script sound cue (kind code 0x3690) starts a level-set request, the object
// sound cue (0x5A90) a sound on a game object with its own overrides, and the cue set (0x4E81)
// holds up to ten cues of any kind. The header and kind-specific pointers are the ones the counted
// link record's release and mark read (objects::LinkRecord).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/creation/link_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint16_t kSoundCueScriptKind = 0x3690;
inline constexpr uint16_t kSoundCueObjectKind = 0x5A90;
inline constexpr uint16_t kSoundCueSetKind = 0x4E81;

inline constexpr uint8_t kSoundCueKindScript = 4;
inline constexpr uint8_t kSoundCueKindObject = 5;
inline constexpr uint8_t kSoundCueKindObjectOld = 2;  // stored by older data; read as kind 5
inline constexpr uint32_t kSoundCueObjectVersion = 2;
inline constexpr uint32_t kSoundCueNoId = 0xFFFFFFFF;
inline constexpr uint32_t kSoundCueSetMemberCount = 10;
inline constexpr uint32_t kSoundCueOverrideCount = 7;
inline constexpr float kSoundCueZero = 0.0f;
inline constexpr float kSoundCueDefaultValue = 1.0f;  // a script cue's third request value

struct SoundCueRecord {
  be<uint16_t> count;
  uint8_t reserved2[2];
  be<uint32_t> attached_block;  // owned; 0 after loading
  uint8_t one_shot;             // only the first start has an effect
  uint8_t cue_kind;             // 3, 4 or 5
  uint8_t event;                // the game event the cue belongs to
  uint8_t reserved11;
  be<uint32_t> start_count;
};
static_assert(offsetof(SoundCueRecord, attached_block) == 4 && offsetof(SoundCueRecord, cue_kind) == 9);
static_assert(offsetof(SoundCueRecord, event) == 10 && offsetof(SoundCueRecord, start_count) == 12);
static_assert(sizeof(SoundCueRecord) == 16);

struct SoundCueScript {
  SoundCueRecord header;
  be<uint32_t> request;  // SoundLevelSet, one reference held
  uint8_t request_a;
  uint8_t request_b;
  uint8_t reserved22[2];
  be<float> values[3];  // the request's first, third and second float arguments
};
static_assert(offsetof(SoundCueScript, request) == 16 && offsetof(SoundCueScript, request_a) == 20);
static_assert(offsetof(SoundCueScript, values) == 24 && sizeof(SoundCueScript) == 36);
static_assert(offsetof(SoundCueScript, request) == offsetof(objects::LinkRecord, sound_side));

struct SoundCueObject {
  SoundCueRecord header;
  uint8_t override_mask;  // bit n: overrides[n] replaces the template's value n
  uint8_t reserved17[3];
  be<uint32_t> version;
  be<uint32_t> object;      // GameObject, one reference held
  be<uint32_t> parameters;  // sound parameter object (StreamRecord264) or 0, one reference held
  be<float> overrides[kSoundCueOverrideCount];
  uint8_t start_byte;
  uint8_t reserved61[3];
  be<float> start_value;
};
static_assert(offsetof(SoundCueObject, override_mask) == 16 && offsetof(SoundCueObject, version) == 20);
static_assert(offsetof(SoundCueObject, object) == offsetof(objects::LinkRecord, object));
static_assert(offsetof(SoundCueObject, parameters) == offsetof(objects::LinkRecord, parameters));
static_assert(offsetof(SoundCueObject, overrides) == 32 && offsetof(SoundCueObject, start_byte) == 60);
static_assert(offsetof(SoundCueObject, start_value) == 64 && sizeof(SoundCueObject) == 68);

struct SoundCueSet {
  be<uint16_t> count;
  uint8_t reserved2[2];
  be<uint32_t> attached_block;
  uint8_t member_count;  // at most kSoundCueSetMemberCount
  uint8_t reserved9[3];
  be<uint32_t> members[kSoundCueSetMemberCount];  // SoundCueRecord, 0 = empty
};
static_assert(offsetof(SoundCueSet, member_count) == 8 && offsetof(SoundCueSet, members) == 12);
static_assert(sizeof(SoundCueSet) == 52);

// Creation handlers: the record read from the entry's stored data, or 0 (logged) when the entry
// has no stored data or the heap no room. The second argument is not read.
uint32_t SoundCueScriptCreate(uint32_t entry, uint32_t unused);
uint32_t SoundCueObjectCreate(uint32_t entry, uint32_t unused);
uint32_t SoundCueSetCreate(uint32_t entry, uint32_t unused);

// The readers over the open entry's stored data.
void SoundCueScriptRead(uint32_t cue);
// A zeroed object sound cue with its defaults; 0 when the heap has no room.
uint32_t SoundCueObjectAlloc();
void SoundCueObjectRead(uint32_t cue);
// A stored member count above kSoundCueSetMemberCount is clipped to it, the other ids passed over
// (logged).
void SoundCueSetRead(uint32_t set);
// The deferred call of SoundCueSetRead: one reference for each member now present.
void SoundCueSetAddRefs(uint32_t set);

// Drops one reference of a set; the last releases all ten member slots, the attached block, the
// registry entry and the set.
void ChannelSetRelease(uint32_t set);
// Collector step of a set: once, its attached block relocated and its members relocated and
// marked.
void GcMarkChannelSet(uint32_t set);

// Registers the three handlers in the registry's load table.
void SoundCueHandlersRegister(uint32_t load_handlers);

}  // namespace tarn::sound
