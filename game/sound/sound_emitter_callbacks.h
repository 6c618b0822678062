// What the engine's emitter tables ask the front end: group B's class table (where an emitter lies,
// with the manager's listener word; how fast it moves, never; its byte and word parameters), the
// channel objects' motion table and sample points, and the ambient host's simple answers. All but
// the host's velocity hold the sound lock for their run; a null output is not written.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The key's position (SoundEmitterPositionQuery) and the manager's listener word, when both
// outputs are given.
void SoundClassBGetPosition(uint32_t key, uint32_t out, uint32_t listener_out);
// The zero vector.
void SoundClassBGetVelocity(uint32_t ignored, uint32_t out);
// Looks at nothing it can report: 0, and the call is recorded.
uint32_t SoundClassBProbeComponent(uint32_t object);
uint32_t SoundClassBByteQuery(uint32_t key, uint32_t index);
uint32_t SoundClassBWordQuery(uint32_t key, uint32_t index, uint32_t kind);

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

}  // namespace tarn::sound
