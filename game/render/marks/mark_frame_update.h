// The per-frame update of the surface marks: ages every live mark of the listed batches, removes
// the dead ones, writes the visible ones into one of three rotating vertex buffers batch after
// batch, adapts the decay rate to the load and moves on to the next buffer.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint32_t kMarkBufferVertexLimit = 8000;  // vertices written + needed must stay below
inline constexpr uint32_t kMarkNoOverwriteLock = 0x1000;
inline constexpr uint8_t kMarkBufferNoOverwrite = 0x01;   // GpuBufferRecord::flags: lock without overwrite

// The game data's ageing constants.
inline constexpr float kMarkBaseAgeingRate = 1.0f;   // A0: life is in seconds
inline constexpr float kMarkHiddenAgeing = 5.0f;     // H: per visibility step below 255
inline constexpr float kMarkOpacityScale = 1.0f / 65025.0f;  // S: the owner's opacity, 255 × 255 full
inline constexpr float kMarkAlphaScale = 256.0f;     // Q: a fade value of 256 keeps the base alpha
// The decay rate: r × R + ((live × L)² + ((written + refused²) × V)²) × G, at most M.
inline constexpr float kMarkDecayRetention = 0.9f;   // R
inline constexpr float kMarkDecayLiveFactor = 1.0f / 2000.0f;  // L
inline constexpr float kMarkDecayVertexFactor = 1.0f / 8000.0f;  // V
inline constexpr float kMarkDecayGain = 0.05f;       // G
inline constexpr float kMarkDecayMaximum = 4.0f;     // M

// Works on the global manager (the argument is not read); nothing while it is disabled. A lock
// the library refuses ends the frame with nothing aged and the buffer index unchanged.
void MarkFrameUpdate(uint32_t manager, float elapsed);

// The walk's vector steps: SSE2's, or with the byte shuffles and blends of AVX2 processors.
// MarkFrameUpdate runs the widest the processor allows; both write the same bytes.
enum class MarkWalkKernel { kSse2, kAvx2 };
bool CanRun(MarkWalkKernel kernel);
// MarkFrameUpdate with a kernel CanRun allows.
void MarkFrameUpdateWith(MarkWalkKernel kernel, uint32_t manager, float elapsed);

}  // namespace tarn::render
