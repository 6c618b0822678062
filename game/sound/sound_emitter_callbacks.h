// What the engine's emitter tables ask the front end: group B's class table (where an emitter lies,
// with the manager's listener word; how fast it moves, never; its byte and word parameters), the
// channel objects' motion table and sample points, and the ambient host's simple answers. All but
// the host's velocity hold the sound lock for their run; a null output is not written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// One marker of the engine's list: the address of its name and its value.
struct SoundMarker {
  orvix::be<uint32_t> name;
  orvix::be<uint32_t> value;
};
static_assert(offsetof(SoundMarker, value) == 4 && sizeof(SoundMarker) == 8);

// The motion table that a channel's engine object takes in place of its default one: position,
// velocity, the continue answer and an empty slot.
struct SoundObjectMotionCallbacks {
  orvix::be<uint32_t> slots[4];
};
static_assert(sizeof(SoundObjectMotionCallbacks) == 16);

// Group B's class table: slots 0 to 8 describe the class's emitters to the engine (the rest 0).
struct SoundClassBCallbacks {
  orvix::be<uint32_t> slots[11];
};
static_assert(sizeof(SoundClassBCallbacks) == 44);

// The key's position (SoundEmitterPositionQuery) and the manager's listener word, when both
// outputs are given.
void SoundClassBGetPosition(uint32_t key, uint32_t out, uint32_t listener_out);
// The zero vector.
void SoundClassBGetVelocity(uint32_t ignored, uint32_t out);
// Looks at nothing it can report: 0, and the call is recorded.
uint32_t SoundClassBProbeComponent(uint32_t object);
uint32_t SoundClassBByteQuery(uint32_t key, uint32_t index);
uint32_t SoundClassBWordQuery(uint32_t key, uint32_t index, uint32_t kind);
// The vector passed by value (x and y in the second word's high and low halves, z in the third's
// high half) into out.
void SoundClassBPassPosition(uint32_t ignored, uint64_t xy, uint64_t z, uint32_t ignored2, uint32_t out);

// The usable, placed object's position into out; out is left alone otherwise.
void SoundEmitterGetPosition(uint32_t object, uint32_t ignored, uint32_t out);
void SoundEmitterGetVelocity(uint32_t ignored, uint32_t ignored2, uint32_t out);  // the zero vector
// Eight entries of the key's point (SoundEmitterPositionQuery), numbered 0 to 7, after the count.
void SoundSourceSamplePoints(uint32_t key, uint32_t out);
// The usable, placed object's position, or the zero vector; also for the listener object.
void SoundHostGetEmitterPosition(uint32_t object, uint32_t out);
void SoundHostGetEmitterVelocity(uint32_t ignored, uint32_t out);  // the zero vector; no lock
// The unit value into each output given.
void SoundHostGetUnitParams(uint32_t ignored, uint32_t a, uint32_t b, uint32_t c);
// SoundEmitterWordParamQuery with kind 1 for a non-zero flag, else 0.
uint32_t SoundHostWordQuery(uint32_t key, uint32_t index, uint32_t flag);
// Rows 1 and 0 of the usable object's orthonormalised full matrix into first and second; else
// (1, 0, 0) and (0, 1, 0). Nothing when either output is null.
void SoundHostGetObjectAxes(uint32_t object, uint32_t first, uint32_t second);

// The channel objects' marker callback: count {name, value} pairs whose value is a game object;
// a name starting with marker name A or B (letters in either case) sets the object's sound
// component's marker flag A or B. At most kSoundMarkerLimit pairs are read (logged above it).
inline constexpr char kSoundMarkerNameA[] = "ObjectMark";  // compared on 10 characters
inline constexpr char kSoundMarkerNameB[] = "ObjectHit";   // compared on 9
inline constexpr uint32_t kSoundMarkerLimit = 1024;
inline constexpr uint32_t kSoundMarkerSkipped = 0xFFFFFFFF;
void SoundMarkersApply(uint32_t count, uint32_t markers);

}  // namespace tarn::sound
