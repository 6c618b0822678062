// The natives that read and write the current object's extension record (ObjectRecord216, at +28
// of its script record). Without a record the readers give 0, the vector readers write three
// zeros, and the writers change nothing; an output or input address outside guest memory is not
// used.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Flag byte (+1) bits.
struct ExtFlagBits {
  static constexpr uint8_t kPointA = 0x04;
  static constexpr uint8_t kPointB = 0x08;
  static constexpr uint8_t kCode = 0x10;
};
inline constexpr uint32_t kExtCounterCount = 5;
inline constexpr uint32_t kExtAngleCount = 4;
inline constexpr uint32_t kExtListBytes = 27;  // +97 to +123: the link word follows

uint32_t NativeExtIsActive();
uint32_t NativeExtTestFlags(uint8_t mask);
// Clear first, then set: a bit in both ends up set.
void NativeExtSetFlags(uint8_t set, uint8_t clear);
void NativeExtSetRequestByte(uint8_t value);
uint32_t NativeExtGetStateByte();
void NativeExtGetPointA(uint32_t out);
void NativeExtGetPointB(uint32_t out);
uint32_t NativeExtGetCounter(uint8_t index);
uint32_t NativeExtCounterSet(uint8_t index);
uint32_t NativeExtGetCode();
// The cosine of the angle into cosine index (0 to 3); the active bit is not consulted.
void NativeExtSetAngle(uint8_t index, float angle);
void NativeExtSetScalar1(float value);
void NativeExtSetScalar2(float value);
void NativeExtSetScalar3(float value);
void NativeExtGetVector1(uint32_t out);
void NativeExtGetVector2(uint32_t out);
void NativeExtGetVector3(uint32_t out);
void NativeExtSetVector3(uint32_t in);
uint32_t NativeExtGetCountByte();
// A byte of the list; 0 for an index past it.
uint32_t NativeExtGetListByte(uint8_t index);
uint32_t NativeExtGetLinkWord();

}  // namespace tarn::natives
