// Small steps that the resource, mesh, scene and world code call: the pop of the six render states
// that the resource code saves, the growth of compact arrays of 24-byte elements, and two collector
// steps for single reference fields.
#pragma once

#include <array>
#include <cstdint>

namespace tarn::render {

// The states RenderStatesPopSix restores, in its order.
inline constexpr std::array<uint32_t, 6> kPoppedSixStates = {60, 72, 92, 108, 112, 324};

// Sets each of the six states back to the most recent value on its save stack in the device record,
// in kPoppedSixStates order. A stack that holds no value is refused by the device layer's pop
// (logged) and its state is left as it is; the others are popped all the same. Nothing without a
// device record.
void RenderStatesPopSix();

// Makes room for n 24-byte elements in the ShortArray by the shared growth rule; false when the
// heap cannot supply it (the array then stays as it was).
bool ShortArrayEnsure192(uint32_t array, uint16_t n);

// Relocates the field and visits the record it holds once; a record visited the first time has its
// view matrix pointer (ViewFrustum::centre_matrix) relocated, also when it points into the middle
// of a block, but not marked. Values below 8192 are numbers and left alone.
void GcRelocateMarkRef(uint32_t field);
// Relocates the field and marks the parts object it holds (GcMarkPartsObject).
void GcRelocateMarkPartsRef(uint32_t field);

}  // namespace tarn::render
