// The natives that turn a direction by the 3x3 block of a matrix, forwards (v·m) or backwards
// (m·v): a script's matrix, the current object's axis rows or the matrix of its bounds record.
// Each component is one rounded product and two multiply-adds in a fixed order, stored x, y, z in
// turn, each reading v again (so out may be v). Without a current object, or without the record a
// native reads, out becomes three zeros; an object without axis rows turns nothing (out = v). An
// address of 0 or outside guest memory writes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeVec3MulMatrix(uint32_t out, uint32_t m, uint32_t v);
void NativeVec3MulMatrixTransposed(uint32_t out, uint32_t m, uint32_t v);
void NativeCurrentObjectDirToWorld(uint32_t out, uint32_t v);
void NativeCurrentObjectDirToLocal(uint32_t out, uint32_t v);
void NativeCurrentObjectAuxDirToWorld(uint32_t out, uint32_t v);
void NativeCurrentObjectAuxDirToLocal(uint32_t out, uint32_t v);

}  // namespace tarn::natives
