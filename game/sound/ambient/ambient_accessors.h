// One-line services through which API group B reaches an ambient area's fields and the layer's
// heap.
#pragma once

#include <cstdint>

namespace tarn::sound {

uint32_t AmbientHeapAlloc(uint32_t size);
void AmbientHeapFree(uint32_t block);
uint32_t AmbientReturnZero();
// 0 for an index at or past the outline's count.
uint32_t AmbientAreaEdgeAt(uint32_t area, uint32_t i);
float AmbientAreaRadius(uint32_t area);
uint32_t AmbientAreaBlock128(uint32_t area);
uint32_t AmbientAreaBlock108(uint32_t area);
uint32_t AmbientAreaListenerPtr(uint32_t area);
void AmbientAreaHostVector(uint32_t area, uint32_t result);
uint32_t AmbientAreaFinished(uint32_t area);

}  // namespace tarn::sound
