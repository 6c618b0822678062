// What the ambient areas reach outside the layer: the game's host callback table, the two
// playback operation tables through which every area voice is made and driven, and the calls
// into both. A callback or an operation word of 0 is skipped: out vectors keep what they held and
// a word result is 0.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/sound/ambient/ambient_area.h"

namespace tarn::sound {

extern bridge::PlacedGuestGlobal<AmbientHostCallbackTable> g_ambient_host_callbacks;
// Table 0 for plain areas, table 1 for positioned ones.
extern bridge::PlacedGuestGlobal<AmbientPlaybackOps> g_ambient_playback_ops[2];

enum AmbientHostCallback : uint32_t {
  kAmbientHostFrame = 0,      // (owner, out vector A, out vector B)
  kAmbientHostPosition = 1,   // (owner, out Vec3)
  kAmbientHostVector = 2,     // (owner, out Vec3): area +44
  kAmbientHostValues = 3,     // (owner, three out floats, each 0 or a cached value of the area)
  kAmbientHostCall16 = 4,     // reached through the engine core's callbacks
  kAmbientHostCall20 = 5,     // reached through AmbientHostCallEntry20
  kAmbientHostCall28 = 7,
  kAmbientHostWord68 = 6,     // (owner) -> area +68
  kAmbientHostWord412 = 8,    // (owner) -> area +412
  kAmbientHostPoint = 9,      // kept by the API for the client's point query
  kAmbientHostPlace = 10,     // (block + 8, area +412)
};

void AmbientHostCallbacksSet(uint32_t table);
void AmbientHostWordSet(uint32_t word);
uint32_t AmbientHostCallEntry20(uint32_t word_address, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                uint32_t f);
// The callback of the slot with the owner word read at word_address and the other words as given.
uint32_t AmbientHostCallOwnerSlot(uint32_t slot, uint32_t word_address, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  uint32_t e, uint32_t f);
// Each non-zero out gets the area's cached value; values not yet valid are asked for in one call.
void AmbientHostValuesGet(uint32_t area, uint32_t out_a, uint32_t out_b, uint32_t out_c);
void AmbientHostCallVectors(uint32_t callback, uint32_t owner, uint32_t out_a, uint32_t out_b);
uint32_t AmbientHostCallWord(uint32_t callback, uint32_t owner);
void AmbientHostCallPlace(uint32_t block_words, uint32_t word);

// Writes the engine's routines into the plain areas' table, where it has none yet.
void AmbientPlaybackOpsStaticInit();
// An area's level (the engine's decibels, 0 the sound's own) held between the mix floor and the top
// of the engine's level table; not a number is the floor.
float AmbientLevelToEngine(float level);
uint32_t AmbientPlaybackOpsFor(uint32_t positional);

// The engine's key operations in the order the layer hands its words (the key, its owner, the
// fade curve word, the time): the ambient table's pause, resume and release, and the sound
// sources' key calls.
void AmbientEngineVoicePause(uint32_t block, uint32_t context, uint32_t flags, float time);
void AmbientEngineVoiceResume(uint32_t block, uint32_t context, uint32_t flags, float time);
void AmbientEngineVoiceRelease(uint32_t block, uint32_t context, uint32_t flags, float time);

// A voice that fades in over fade seconds (mode its fade mode), Z at once.
uint32_t AmbientOpCreate(uint32_t area, uint32_t block, uint32_t object_word, uint32_t mode = 0,
                         float fade = kAmbientZero);
// Ends the voice of the handle over fade seconds along the curve of mode; a fade of Z ends it at once.
void AmbientOpFadeOut(uint32_t area, uint32_t handle, uint32_t mode, float fade);
uint32_t AmbientOpPlaying(uint32_t area, uint32_t block);
void AmbientOpPause(uint32_t area, uint32_t block, uint32_t flags, float time);
void AmbientOpResume(uint32_t area, uint32_t block, uint32_t flags, float time);
void AmbientOpRelease(uint32_t area, uint32_t block, uint32_t flags, float time);
// Level changes ramp over time; mode is the playback's ramp word.
void AmbientOpSetLevel(uint32_t area, uint32_t block, float level, float time = 0.0f, uint32_t mode = 0);

}  // namespace tarn::sound
