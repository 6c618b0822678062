// The script natives on one node of the current object's effect tree, named by a path: a script
// array whose bytes pick a child slot at each level from the root. A path that leads nowhere (no
// tree, a bad handle, an empty slot, a binding without instance) changes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The root binding of the object's effect tree, or 0 when it has none.
uint32_t EffectTreeRoot(uint32_t object);
// The binding that count path bytes at elements lead to from the object's root, syncing each child
// binding on the way with its source; 0 when the path leads nowhere.
uint32_t EffectPathResolve(uint32_t object, uint32_t elements, uint32_t count);
// Writes the object's world matrix into the guest Matrix44 at out: its transform record when it
// carries one, else the identity at its position. false (nothing written) for an object without a
// transform record.
bool CurrentObjectWorldMatrix(uint32_t object, uint32_t out);
// The update natives' shared start: counts the update and records the object it was for.
void EffectUpdateNote(uint32_t object);
// The game time as the effect updates take it.
float EffectGameTime();
// The guest matrix the update natives build the world matrix in.
uint32_t EffectWorldMatrixScratch();

uint32_t NativeIsEffectNodeIdle(uint32_t path);
void NativeUpdateEffectNode(uint32_t path);
void NativeSetEffectNodeVectors(uint32_t path, uint32_t a, uint32_t b);
void NativeSetEffectNodeEmitCount(uint32_t path, uint32_t low, uint32_t high);
void NativeSetEffectNodeEmitValueA(uint32_t path, float v);
void NativeSetEffectNodeEmitValueB(uint32_t path, float v);
void NativeSetEffectNodeShapeMode0(uint32_t path, uint32_t a, uint32_t b);
void NativeSetEffectNodeShapeMode1(uint32_t path, uint32_t a, uint32_t b);
void NativeSetEffectNodeShapeMode2(uint32_t path, float a, float b);
void NativeSetEffectNodeShapeMode3(uint32_t path, float a, float b);
void NativeSetEffectNodeOrigin(uint32_t path, uint32_t v);
void NativeSetEffectNodeOriginAndAxis(uint32_t path, uint32_t a, uint32_t b);
void NativeClearEffectNodeSlots(uint32_t path);
void NativeSetEffectNodeEnabled(uint32_t path, uint32_t on);
void NativeSetEffectNodeColours(uint32_t path, uint32_t colour_a, uint32_t colour_b, float intensity_a,
                                float intensity_b);

}  // namespace tarn::natives
