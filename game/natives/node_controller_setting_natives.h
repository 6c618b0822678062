// The natives that steer the controllers in the current object's controller table (see
// node_controller_natives.h for the kinds): targets, node lists of a chain pair's chains,
// parameters, option and mode bits, the inactive bit, and two state bits of the look-at.
//
// Other names, per kind: chain (two-bone IK) options are the bend-from-pose bit (a), the end flags'
// high nibble (b) and the aim mode (c); a chain pair's params are its end offsets, its flags the
// lock bits, its value the fade duration, its levels the offset fade's time left, target and
// value; the matrix controller's matrix is the attach offset (set: use offset), its value the
// carried bone (set: align); the target controller's weight is the blend ramp (rate: time left,
// goal: target, current: blend), its pairs the two stages' limits and modes, its states the two
// stage results; the triple's value and scale are the twist axis and kept fraction.
//
// Without a table, with a slot at or past the slot count, an empty slot or a controller of another
// kind, an object or matrix that cannot be read, the natives change nothing and answer 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeSetChainTargetMatrix(uint32_t slot, uint32_t matrix);
void NativeSetChainTargetObject(uint32_t slot, uint32_t object, uint32_t node, uint32_t by_index);
void NativeSetChainOptions(uint32_t slot, uint32_t a, uint32_t b, uint32_t c);
void NativeSetFirstChainNodes(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t by_index);
void NativeSetSecondChainNodes(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t by_index);
void NativeSetChainPairParams(uint32_t slot, uint32_t a, uint32_t b, float first, float second);
void NativeSetChainPairValue(uint32_t slot, float value);
void NativeSetChainPairLevels(uint32_t slot, float value);
void NativeSetMatrixControllerObject(uint32_t slot, uint32_t object);
void NativeSetMatrixControllerMatrix(uint32_t slot, uint32_t matrix);
void NativeClearMatrixControllerMatrix(uint32_t slot);
void NativeSetMatrixControllerValue(uint32_t slot, uint32_t value);
void NativeClearMatrixControllerValue(uint32_t slot);
void NativeSetTargetObject(uint32_t slot, uint32_t k, uint32_t object, uint32_t node, uint32_t by_index);
void NativeSetTargetOffset(uint32_t slot, uint32_t vector, uint32_t k, uint32_t drop);
void NativeSetTargetWeight(uint32_t slot, float goal, float rate);
void NativeSetTargetPairA(uint32_t slot, uint32_t mode, float lower, float upper);
void NativeSetTargetPairB(uint32_t slot, uint32_t mode, float lower, float upper);
uint32_t NativeGetTargetStateA(uint32_t slot);
uint32_t NativeGetTargetStateB(uint32_t slot);
void NativeSetTripleParams(uint32_t slot, uint32_t value, float scale);
void NativeSetControllerInactive(uint32_t slot, uint32_t flag);
// Operation 5 of the slot's controller, whatever its kind: every kind's weight ramp (SetWeight),
// toward target over duration.
void NativeInvokeController(uint32_t slot, float target, float duration);
// The table's control word (the set's parent object): 0 or a readable object.
void NativeSetControllerTableWord(uint32_t word);

}  // namespace tarn::natives
