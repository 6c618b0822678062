// The natives on the current object's render object: its flag word and three of its bytes, the
// parts of its mesh set (counts, searches by id, elements, bounds), per-part levels and queued part
// commands, private copies of the mesh set or of one part element, the world's value-pair list and
// the scene's request list. An object without a render object or mesh set answers 0 (255 for the
// searches) and changes nothing; so do part and element indexes past what the object holds.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The pose record's unit list is kept at this many entries or fewer by the queueing natives.
inline constexpr uint8_t kQueuedPartCommandsMost = 127;

uint32_t NativeTestRenderFlags(uint32_t mask);
void NativeSetRenderFlags(uint32_t set, uint32_t clear);
void NativeSetRenderByte26(uint8_t value);
void NativeSetRenderByte93(uint8_t value);
uint32_t NativeIsRenderLevelHigh();
uint8_t NativeGetMeshSetCount();
uint8_t NativeGetPartElementCount(uint8_t part);
uint32_t NativeGetPartElement(uint32_t part, uint32_t index);
uint8_t NativeFindMeshPart(uint32_t id);
uint8_t NativeFindMeshPartAny(uint32_t id);
uint8_t NativeFindPartElementById(uint8_t part, uint32_t id);
void NativeGetPartBounds(uint32_t part, uint32_t first, uint32_t second);
void NativeSetPartLevel(uint32_t part, float level);
void NativeQueuePartCommand(uint8_t part, uint8_t value);
void NativeQueuePartValue(uint8_t code, uint8_t byte, float value);
void NativeClearPartCommands();
void NativeMakeMeshSetPrivate();
void NativeMakePartElementPrivate(uint8_t part, uint8_t element);
void NativeRegisterObjectValue(float value);
void NativeUnregisterObjectValue();
// A request that finds the list full is dropped: the list stays as it is.
void NativePostSceneRequest(uint32_t a, uint32_t b, uint32_t c);

}  // namespace tarn::natives
