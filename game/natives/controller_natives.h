// The natives on the current body's character controller and on single fields of its actor and
// shape records. The body holds its controller record (+48); creation, release, moves, resizes
// and step offsets go through the controller services and the command list, the other fields are
// read and written in the record at once. Without a body or a controller the natives do nothing:
// the word and test results are 0, the vector getters leave their output alone.
#pragma once

#include <cstdint>

#include "game/natives/float_function_natives.h"  // kHalf, the image's one-half constant

namespace tarn::natives {

// A controller of kind (its low byte; 1 is made as 2) at the object's position, of size (a Vec3
// address), with the step offset and the kit's creation value, stored as the body's controller.
// A controller the body already has is released first (command 1) so that none is left without
// an owner. Without a body, or when every record is live, nothing is made (logged).
void NativeControllerCreate(uint32_t size, uint32_t unused2, uint32_t unused3, uint32_t kind, float step_offset,
                            float value);
// Command 1 for the body's controller; the body keeps none.
void NativeControllerRelease();
// Both stored positions := P; command 2 with P raised by the record's height (+12).
void NativeControllerSetPosition(uint32_t p);
// Box half sizes from V.x (twice) and V.z, then command 3.
void NativeControllerSetBoxSize(uint32_t v);
// The controller services' resize: 1 when the controller has the size now, else 0.
uint32_t NativeControllerSetSize(uint32_t v);
// Command 4.
void NativeControllerSetStepOffset(float value);
void NativeControllerSetScalar128(float value);
void NativeControllerSetScalar32(float value);
// Moves an owner with type bit 0x01 by the opposite of the reference point's change, then stores
// the point.
void NativeControllerSetReferencePoint(uint32_t v);
void NativeControllerGetReferencePoint(uint32_t out);
void NativeControllerGetPosition(uint32_t out);
void NativeControllerGetPositionCopy(uint32_t out);
void NativeControllerGetVector80(uint32_t out);
// The mode target := V, then the move mode (bits 26 and 27 of +36) := 1, 2 or 3.
void NativeControllerSetModeTarget1(uint32_t v);
void NativeControllerSetModeTarget2(uint32_t v);
void NativeControllerSetModeTarget3(uint32_t v);
uint32_t NativeControllerGetStateWord();
void NativeControllerSetMaskWord(uint32_t word);
// 1 when the standing capsule of a capsule controller would overlap the scene, else 0.
uint32_t NativeControllerOverlaps();
// Byte +35 of shape record i.
void NativeBodyShapeSetByte(uint32_t i, uint32_t value);
// Float +8 of actor record i; kZero without it.
float NativeBodyActorGetScalar(uint32_t i);
void NativeBodyActorSetScalar(uint32_t i, float value);

}  // namespace tarn::natives
