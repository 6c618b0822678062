// The first API group's positional layer: its block with the emitter and engine listener lists,
// the entries that make and select engine listeners, make and find emitters and stop their
// sounds, the item pair through which an effect chain reaches engine objects, and the instance
// queries by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bridge/guest_global.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundPositionalBlock {
  be<uint32_t> forwarders[3];  // filled at start-up; nothing reads them
  SoundObjectDescription description;  // of every positional object's engine object
  be<uint32_t> listener_queries[kSoundListenerQueryCount];  // copied into the core
  uint8_t item_second;  // first + 1, modulo 256
  uint8_t item_first;
  uint8_t unused78[2];
  be<uint32_t> item_description;  // an effect chain: its count byte, then its item array
  be<uint32_t> listener_callbacks[4];
  be<uint32_t> started;
  be<uint32_t> item_pair_configured;
  SoundPlatformArray voices;     // SoundEmitterVoice addresses
  SoundPlatformArray objects;    // SoundPositionalObject addresses
  SoundPlatformArray emitters;   // SoundEmitter addresses
  SoundPlatformArray listeners;  // SoundEngineListener addresses; the first is the primary one
};
static_assert(offsetof(SoundPositionalBlock, description) == 12 && offsetof(SoundPositionalBlock, listener_queries) == 60);
static_assert(offsetof(SoundPositionalBlock, item_second) == 76 && offsetof(SoundPositionalBlock, item_description) == 80);
static_assert(offsetof(SoundPositionalBlock, listener_callbacks) == 84 && offsetof(SoundPositionalBlock, started) == 100);
static_assert(offsetof(SoundPositionalBlock, item_pair_configured) == 104);
static_assert(offsetof(SoundPositionalBlock, voices) == 108 && offsetof(SoundPositionalBlock, objects) == 124);
static_assert(offsetof(SoundPositionalBlock, emitters) == 140 && offsetof(SoundPositionalBlock, listeners) == 156);
static_assert(sizeof(SoundPositionalBlock) == 172);

struct SoundEngineListener {
  be<float> position[3];
  be<float> velocity[3];
  be<float> front[3];  // the orientation rows, the identity at creation
  be<float> top[3];
  be<float> side[3];      // the right axis, top x front
  be<float> derived[9];  // rows top, right, front; for a later listener, primary x inverse(own)
};
static_assert(offsetof(SoundEngineListener, front) == 24 && offsetof(SoundEngineListener, top) == 36);
static_assert(offsetof(SoundEngineListener, derived) == 60 && sizeof(SoundEngineListener) == 96);

struct SoundEmitter {
  be<uint32_t> user;               // first argument of every callback; the source class word
  be<uint32_t> reference;          // the emitter this one was made under, 0 = none
  be<uint32_t> positional_object;  // its first word is the engine object's handle
  be<uint32_t> listener;           // the value word
  be<float> position[3];
  be<float> velocity[3];
  uint8_t computed[104];  // the compute callback's output block
  be<uint32_t> computed_words[3];
  uint8_t unknown156[4];
  be<uint32_t> cached20;
  uint8_t cached_record[104];
  be<uint32_t> cached24;
  be<uint32_t> state;
  be<uint32_t> use_count;  // its voices and the emitters made with this one as reference
};
inline constexpr uint32_t kSoundEmitterCached20 = 0x10;
inline constexpr uint32_t kSoundEmitterCached24 = 0x100;
inline constexpr uint32_t kSoundEmitterComputed = 0x1000;
static_assert(offsetof(SoundEmitter, position) == 16 && offsetof(SoundEmitter, computed) == 40);
static_assert(offsetof(SoundEmitter, computed_words) == 144 && offsetof(SoundEmitter, cached20) == 160);
static_assert(offsetof(SoundEmitter, cached24) == 268 && offsetof(SoundEmitter, use_count) == 276);
static_assert(sizeof(SoundEmitter) == 280);

// An emitter's callbacks: the game's at +4 to +24 (position, velocity, compute, then the queries'),
// the parameter query's at +28, the forwarders' at +32 to +40 (0 until set).
struct SoundPositionalObject {
  be<int32_t> handle;  // the engine object's
  be<uint32_t> position;
  be<uint32_t> velocity;
  be<uint32_t> compute;
  be<uint32_t> slot16;
  be<uint32_t> slot20;
  be<uint32_t> slot24;
  be<uint32_t> slot28;
  be<uint32_t> slot32;
  be<uint32_t> slot36;
  be<uint32_t> slot40;
  be<uint32_t> item_pair_applied;  // 1 once the item pair is applied to its engine object
};
static_assert(offsetof(SoundPositionalObject, slot16) == 16 && offsetof(SoundPositionalObject, slot40) == 40);
static_assert(offsetof(SoundPositionalObject, item_pair_applied) == 44 && sizeof(SoundPositionalObject) == 48);
// The address of an object's handle word, which the engine's handle-address entries read.
inline uint32_t SoundPositionalHandleAddress(uint32_t object) {
  return object + uint32_t(offsetof(SoundPositionalObject, handle));
}
inline constexpr uint32_t kSoundObjectCallbackBytes = 24;  // +4 to +27, the game's table

// One engine instance started from an emitter.
struct SoundEmitterVoice {
  be<int32_t> id;  // the instance's; never -1 while listed
  be<uint32_t> parent;  // the voice this one was started under, 0 = none
  be<uint32_t> emitter;
  be<uint32_t> children;  // voices whose parent is this one
};
static_assert(offsetof(SoundEmitterVoice, emitter) == 8 && sizeof(SoundEmitterVoice) == 16);

inline constexpr bridge::GuestGlobal<SoundPositionalBlock> g_sound_positional{0x8264E4CC};
// The core listener that positioning needs, -1 until it is made.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_default_listener{0x825D0B34};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_selected_listener{0x825D0B38};
inline constexpr bridge::GuestGlobal<be<float>> g_sound_positional_scalar{0x825D0B3C};

inline constexpr uint32_t kSoundNoListener = 0xFFFFFFFF;
// What the by-id voice query answers for an instance without a voice or an unknown id.
inline constexpr float kSoundNoVoiceValue = -1.0f;

// Appends the word at element_address to a SoundPlatformArray, growing its block by half (at
// least by one); false, the array as it was, when the heap has no room.
bool SoundListenerListPush(uint32_t list, uint32_t element_address);

// A new listener (identity orientation) appended to the listener list, the default core
// listener made first when there is none; kSoundNoListener when either cannot be had.
uint32_t SoundListenerCreate();
void SoundListenerSelect(uint32_t listener);
void SoundItemPairClear();
void SoundItemPairConfigure(uint32_t description, uint32_t first);
// Rebuilds the record's engine object's items from the configured chain and switches both items
// off; the record's applied flag tells whether that worked.
void SoundItemPairApply(uint32_t record);
void SoundItemPairSetFlag(uint32_t record, uint32_t on);
void SoundItemPairSetParams(uint32_t record, uint32_t key, uint32_t values, uint32_t word);

// Without a lock: SoundSourceCreate holds mutex A around them. 0 when the heap has no room.
uint32_t SoundSourceEntryCreate(uint32_t user, uint32_t positional_object, uint32_t listener, uint32_t reference);
uint32_t SoundSourceEntryFind(uint32_t user, uint32_t positional_object, uint32_t listener);
// Slot 28 of the positional object fills four floats; for the selected listener's emitters each
// that is not the unset marker is scaled by the positional scalar. 0 without emitter or slot.
uint32_t SoundEmitterParamQuery(uint32_t emitter, uint32_t destination);
void SoundEmitterParamInstall(uint32_t positional_object, uint32_t callback);
// Gives a source class's engine object its marker callback; a class of 0 or -1 (none made) or
// one that cannot be read changes nothing.
void SoundSourceClassSetMarkerCallback(uint32_t source_class, uint32_t callback);
// Stops, with a fade of seconds along the value word's curve, the sounds of every listed emitter
// of that user word and positional object.
void SoundSourceClassStopKey(uint32_t user, uint32_t positional_object, uint32_t unused, uint32_t value,
                             float seconds);

// By instance id; -1 and a suspended engine answer at once, without mutex A.
uint32_t SoundInstanceExists(int32_t id);
// The ids SoundInstanceExists finds, sorted, for a caller that asks of many ids under mutex A
// (which it holds): one walk of the instance list in place of one a question.
class SoundListedInstanceIds {
 public:
  SoundListedInstanceIds();
  bool Exists(int32_t id) const;

 private:
  std::vector<int32_t> ids_;
};
float SoundVoiceTimeGet(int32_t id);

}  // namespace tarn::sound
