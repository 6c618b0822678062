// Sound descriptors: the entries of a sound set (kind 19915) that a sound cue binding plays on a
// game object. A descriptor names a main sound and up to four extra sounds (44-byte sound records
// it owns), the parameters of an optional level-set request and, in its longer forms, a list of
// counted game objects. The serialized form is little-endian at the object directory's cursors;
// its format word selects which fields it carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/objects/creation/binding_groups.h"
#include "game/objects/sound_records.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

// The 44-byte sound record: sound value, sound id (+8), the pointer held for its target (+12) and
// four sound parameters (+16 to +28). One layout with the stream records' items.
using SoundRecord44 = StreamItem44;
static_assert(sizeof(SoundRecord44) == 44);

inline constexpr uint32_t kSoundDescriptorSize = 248;
inline constexpr uint32_t kSoundDescriptorNameField = 131;
inline constexpr uint32_t kSoundDescriptorNameMax = kSoundDescriptorNameField - 1;  // without the NUL
inline constexpr uint32_t kSoundDescriptorExtraMax = 4;
inline constexpr uint32_t kSoundDescriptorObjectMax = 8;
inline constexpr uint8_t kSoundDescriptorNoIndex = 0xFF;

// Format words: what the data carries after the extra count.
inline constexpr uint32_t kSoundFormatBare = 0xFFFFFFFF;  // nothing more
inline constexpr uint32_t kSoundFormatRequest = 0;        // the request and the extra sounds
inline constexpr uint32_t kSoundFormatValue = 1;          // ... and the descriptor word and value
inline constexpr uint32_t kSoundFormatObjects = 2;        // ... and the object list (2 and above)

// Constants of the game's data, by role.
inline constexpr float kSoundDescriptorZero = kSoundZeroConstant;
inline constexpr float kSoundParamDefault = 1.0f;
inline constexpr float kSoundDefaultValue = 1.0f;  // the sound value of a new record
inline constexpr char kSoundDescriptorDefaultName[8] = {'n', 'o', 'n', 'a', 'm', 'e', 0, 0};

struct SoundDescriptor {
  uint8_t index;  // in its sound set
  char name[kSoundDescriptorNameField];
  be<uint32_t> main_sound;  // SoundRecord44, owned
  uint8_t sound_a;          // the two sound arguments of the main and extra sounds
  uint8_t sound_b;
  uint8_t padding138[2];
  be<uint32_t> format;
  be<uint32_t> extra_count;  // at most kSoundDescriptorExtraMax
  be<uint32_t> request;      // counted SoundLevelSet, 0 = none
  uint8_t request_a;
  uint8_t request_b;
  uint8_t padding154[2];
  be<float> request_second;
  be<float> request_first;
  be<float> request_third;
  be<uint32_t> extra_sounds[kSoundDescriptorExtraMax];  // SoundRecord44, owned
  be<float> extra_delays[kSoundDescriptorExtraMax];
  be<float> value;
  be<uint32_t> word;
  uint8_t object_list;           // flag: an object list may follow
  uint8_t object_list_suppress;  // set: the list is not in the data
  uint8_t padding210[2];
  be<uint32_t> object_count;  // at most kSoundDescriptorObjectMax
  be<uint32_t> objects[kSoundDescriptorObjectMax];  // counted GameObject references
};
static_assert(offsetof(SoundDescriptor, name) == 1 && offsetof(SoundDescriptor, main_sound) == 132);
static_assert(offsetof(SoundDescriptor, sound_a) == 136 && offsetof(SoundDescriptor, sound_b) == 137);
static_assert(offsetof(SoundDescriptor, format) == 140 && offsetof(SoundDescriptor, extra_count) == 144);
static_assert(offsetof(SoundDescriptor, request) == 148 && offsetof(SoundDescriptor, request_a) == 152);
static_assert(offsetof(SoundDescriptor, request_b) == 153 && offsetof(SoundDescriptor, request_second) == 156);
static_assert(offsetof(SoundDescriptor, request_first) == 160 && offsetof(SoundDescriptor, request_third) == 164);
static_assert(offsetof(SoundDescriptor, extra_sounds) == 168 && offsetof(SoundDescriptor, extra_delays) == 184);
static_assert(offsetof(SoundDescriptor, value) == 200 && offsetof(SoundDescriptor, word) == 204);
static_assert(offsetof(SoundDescriptor, object_list) == 208 && offsetof(SoundDescriptor, object_list_suppress) == 209);
static_assert(offsetof(SoundDescriptor, object_count) == 212 && offsetof(SoundDescriptor, objects) == 216);
static_assert(sizeof(SoundDescriptor) == kSoundDescriptorSize);

// A new sound record with its defaults, under the heap lock.
uint32_t SoundRecord44Create();
// Reads the five values of a sound record (sound id, parameters 1, 2, 4, 3).
void SoundRecord44Read(uint32_t record, core::LoadStream& s);

// A new descriptor with its defaults and five new sound records.
uint32_t SoundDescriptorCreate();
// Fills a created descriptor from s. A name longer than kSoundDescriptorNameMax, an extra count
// above kSoundDescriptorExtraMax or an object count above kSoundDescriptorObjectMax refuses the
// descriptor: false, the stream ended (logged); what was read stays, so the destroy is sound.
bool SoundDescriptorRead(uint32_t descriptor, core::LoadStream& s);
// Frees the records, releases the request and the listed objects, frees the descriptor.
void SoundDescriptorDestroy(uint32_t descriptor);
// Collector routine: the descriptor once, its records, request and listed objects.
void SoundDescriptorMark(uint32_t descriptor);

// Sound cue and sound request bindings: the payloads that follow the 16-byte binding header.
inline constexpr uint32_t kSoundCueStopChannel = 0x1;  // the stop ends the channel the apply opened
inline constexpr uint32_t kSoundNoChannel = 0xFFFFFFFF;

struct SoundCueBinding {
  BindingHeader header;
  uint8_t descriptor_index;
  uint8_t padding17[3];
  be<float> delay;
  be<uint32_t> flags;
  be<uint32_t> sound_set;  // StreamRecord168, 0 = found through the holder or the target
};
static_assert(offsetof(SoundCueBinding, descriptor_index) == 16 && offsetof(SoundCueBinding, delay) == 20);
static_assert(offsetof(SoundCueBinding, flags) == 24 && offsetof(SoundCueBinding, sound_set) == 28);
static_assert(sizeof(SoundCueBinding) == 32);

struct SoundRequestBinding {
  BindingHeader header;
  uint8_t a;
  uint8_t b;
  uint8_t padding18[2];
  be<float> first;
  be<float> third;
  be<float> second;
  be<uint32_t> word32;
  be<uint32_t> sound_object;  // SoundLevelSet, 0 = none
};
static_assert(offsetof(SoundRequestBinding, first) == 20 && offsetof(SoundRequestBinding, third) == 24);
static_assert(offsetof(SoundRequestBinding, second) == 28 && offsetof(SoundRequestBinding, sound_object) == 36);
static_assert(sizeof(SoundRequestBinding) == 40);

// The sound-set reference binding: header flag byte 1 when the data carries the set's id.
struct SoundSetBinding {
  BindingHeader header;
  be<uint32_t> sound_set;  // StreamRecord168, counted
};
static_assert(offsetof(SoundSetBinding, sound_set) == 16 && sizeof(SoundSetBinding) == 20);

// The fields of the record an object passes when it applies its bindings.
struct SoundBindingHolder {
  uint8_t bytes0[36];
  be<uint32_t> binding;  // a sound-set reference binding (type byte 2, set at +16) may supply the set
  uint8_t bytes40[12];
  be<uint32_t> target;  // GameObject
};
static_assert(offsetof(SoundBindingHolder, binding) == 36 && offsetof(SoundBindingHolder, target) == 52);

inline constexpr uint8_t kBindingTypeSoundSetRef = 2;  // the holder's binding of this type is a SoundSetBinding

// The binding types' routines of the three payloads. Loads read at the object directory's cursors
// and bind ids with a counted reference. The marks take no lock: the collector runs with every
// other thread kept off the heap, and the sound lock's holders may wait for the heap.
void SoundCueBindingInit(uint32_t binding);
void SoundCueBindingMark(uint32_t binding);
// Index, delay, flags, then the set's id (none keeps the set as it was).
void SoundCueBindingLoad(uint32_t binding);
void SoundCueBindingLoadAlt(uint32_t binding);
void SoundRequestBindingInit(uint32_t binding);
void SoundRequestBindingMark(uint32_t binding);
void SoundRequestBindingLoad(uint32_t binding);
// The request's fields at payload (binding + 16): bytes, second, first, third, word, then the
// sound object's id.
void SoundRequestPayloadRead(uint32_t payload);
void SoundSetBindingInit(uint32_t binding);
void SoundSetBindingRelease(uint32_t binding);
void SoundSetBindingMark(uint32_t binding);
// Header flag 0: no id, four bytes passed over; else the set's id (none: no set).
void SoundSetBindingLoad(uint32_t binding);

// Plays the cue's descriptor on the holder's target, the sound lock held throughout; the slot
// receives the channel handle, kSoundNoChannel when none was opened. A target without
// ObjectTypeBits::kSoundRecord leaves the slot as it was; one that also has kExtension may supply
// the set through its sound emitter's record_a.
void SoundCueBindingApply(uint32_t binding, uint32_t handle_slot, uint32_t holder);
void SoundCueBindingApplyAlt(uint32_t binding, uint32_t handle_slot, uint32_t holder);
// Stops the slot's channel when the cue asks for it; the slot keeps its value.
void SoundCueBindingStop(uint32_t binding, uint32_t handle_slot);
// Forwards the stored request to its sound object under the sound lock.
void SoundRequestBindingApply(uint32_t binding);

}  // namespace tarn::objects
