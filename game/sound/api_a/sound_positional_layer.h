// The positional layer of the first API group: its start-up and shutdown, positional objects,
// voices started from emitters, the per-frame update with the refresh of emitters and engine
// listeners, the placement of attached emitters, the voice and object entries, listener removal
// and the small queries that the layer's tables hand to the core. Every list walk re-reads its
// bounds after each call and stops at them; records passed in are checked against their list.
#pragma once

#include <cstdint>

namespace tarn::sound {

inline constexpr uint32_t kSoundNoRecord = 0xFFFFFFFF;
inline constexpr uint32_t kSoundListenerStopReport = 8;

// 1 = started; 0 = already started, or the core has its listener node already.
uint32_t SoundPositionalInit();
void SoundPositionalShutdown();
void SoundPositionalReset();
// A record over a new engine object with a copy of the game's 24-byte callback table, or -1.
uint32_t SoundPositionalObjectCreate(uint32_t callbacks, uint32_t creation_word);
void SoundPositionalUpdate();
// 1 = removed and freed; 0 = refused or not listed.
uint32_t SoundListenerDestroy(uint32_t listener);

void SoundPositionalStopAll(float seconds, uint32_t curve);
void SoundPositionalPauseAll(float seconds, uint32_t curve);
void SoundPositionalResumeAll(float seconds, uint32_t curve);
void SoundEmitterGetComputed(uint32_t emitter, uint32_t block_slot, uint32_t word0, uint32_t word1, uint32_t word2);

// The refresh steps and placement routines; the caller holds mutex A.
void SoundRefreshFreeEmitters();
void SoundRefreshListeners();
void SoundRefreshAttachedEmitters();
void SoundRefreshEmitter(uint32_t emitter);
void SoundRelativePosition(uint32_t source, uint32_t listener, uint32_t destination);
void SoundRelativeVelocity(uint32_t source_emitter, uint32_t listener, uint32_t destination);
float SoundVec3Distance(uint32_t a, uint32_t b);

void SoundSetListenerCallbacks(uint32_t callbacks);
void SoundEnginePositionQuery(uint32_t emitter, uint32_t destination);
void SoundEngineVelocityQuery(uint32_t emitter, uint32_t destination);
uint32_t SoundEmitterCallbackQuery(uint32_t emitter, uint32_t argument);
uint32_t SoundEmitterCachedQuery(uint32_t emitter, uint32_t a, uint32_t b);
uint32_t SoundEmitterCachedRecordQuery(uint32_t emitter, uint32_t destination);
void SoundEmitterForward36(uint32_t emitter, uint32_t argument);
void SoundEmitterForward40(uint32_t emitter, uint32_t argument);
void SoundPrimaryListenerPosition(uint32_t unused, uint32_t destination);
void SoundPrimaryListenerVelocity(uint32_t unused, uint32_t destination);
void SoundPrimaryListenerFront(uint32_t unused, uint32_t destination);
uint32_t SoundReturnOne();

}  // namespace tarn::sound
