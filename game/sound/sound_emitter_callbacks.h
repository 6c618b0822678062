// What engine group B's class table asks the front end about its emitters: where one lies (with
// the manager's listener word), how fast it moves (never), its byte and word parameters. Each holds the sound lock for its run; a null output is not
// written.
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

}  // namespace tarn::sound
