// Twelve of the per-frame jobs: each fetches its globals, computes the clamped frame step and
// hands the work to its subsystem (through frame_job_hooks.h where that is not built yet). Every
// job takes a word it does not use and returns 0; the job table names its thread and order.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

// Values of the game's data: the interface steps at most by its cap; the animation step starts at
// 1/60 s.
inline constexpr float kInterfaceStepCap = 0.05f;
inline constexpr float kAnimationStepInitial = 1.0f / 60.0f;

// The quad-tree update's arguments.
inline constexpr uint32_t kQuadTreeUpdateArgs[3] = {8, 12, 28};

// The animation step of the character passes; the animation tick stores each frame's.
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_animation_step;
// OverlayFadeJob skips the frame in which it finds this set, and clears it.
extern bridge::PlacedGuestGlobal<uint8_t> g_overlay_fade_skip;

uint32_t FrameStartJob(uint32_t);
uint32_t WorldObjectsJob(uint32_t);
uint32_t PhysicsSceneJobA(uint32_t);
uint32_t PhysicsStepJob(uint32_t);
uint32_t SoundEmitterJob(uint32_t);
uint32_t OverlayFadeJob(uint32_t);
uint32_t TextureSlotFlushJob(uint32_t);
uint32_t InterfaceStepJob(uint32_t);
uint32_t WorldCharacterJob(uint32_t);
uint32_t AnimationTickC(uint32_t);
uint32_t AnimationPlaybackJob(uint32_t);
uint32_t DrivenObjectJobB(uint32_t);

}  // namespace tarn::app
