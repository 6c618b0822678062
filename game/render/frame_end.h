// The end of every presented frame: a requested full clear, the screen fade overlay and its
// advance, the frame-time filter that decides whether the swap waits for the vertical blank, the
// resolve of the screen target into the front buffer, the swap between the two register splits,
// and a gamma value set while the frame was drawn.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kFrameTimeHistoryCount = 5;

// The last frame times as the filter limited them, newest first.
struct FrameTimeHistory {
  orvix::be<float> times[kFrameTimeHistoryCount];
};

// Constants of the program image that the frame end reads.
inline constexpr float kFrameTimeFallback = 1.0f / 30.0f;  // stands in for a frame time above 1 s
inline constexpr float kFadeLevelRest = 0.0f;
inline constexpr float kFadeAlphaScale = 255.0f;
inline constexpr float kFadeQuadWidth = 1280.0f;
inline constexpr float kFadeQuadHeight = 720.0f;
inline constexpr float kOverlayRectLeft = -1.0f;
inline constexpr float kOverlayRectTop = 1.0f;
inline constexpr float kOverlayRectRight = 1.0f;
inline constexpr float kOverlayRectBottom = -1.0f;
inline constexpr float kFrameTimeKeep = 0.9f;
inline constexpr float kFrameTimeTake = 0.1f;
inline constexpr float kFrameTimeUpperLimit = 0.1f;
inline constexpr float kFrameTimeUpperValue = 0.1f;
inline constexpr float kFrameTimeLowerLimit = 1.0f / 120.0f;
inline constexpr float kFrameTimeLowerValue = 1.0f / 120.0f;
inline constexpr float kSyncSmoothLimit = 1.0f / 50.0f;
inline constexpr float kSyncPeakLimit = 1.0f / 40.0f;

// The register split while a frame is drawn, and the swap's own (the default split).
inline constexpr uint32_t kDrawVertexRegisters = 32;
inline constexpr uint32_t kDrawPixelRegisters = 96;

// FrameEndResetWord: 0 after every frame end.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_frame_end_reset_word;
extern bridge::PlacedGuestGlobal<FrameTimeHistory> g_frame_time_history;
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_smoothed_frame_time;
// Non-zero: the next full frame end applies the device record's gamma value.
extern bridge::PlacedGuestGlobal<uint8_t> g_gamma_apply_pending;
// WorldControllerPointer: the world controller, whose draw target the fade's textured quad shows.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kWorldControllerPointer{0x828F17A0};
// The world controller's draw target: a texture record, or 0.
struct WorldControllerDrawTarget {
  uint8_t unknown0[336];
  orvix::be<uint32_t> draw_target;
};

// Ends the frame on the record behind DeviceRecordPointer (record, word and the float are not
// read); present_only (low byte) keeps only the frame-time filter and the swap. Without a device
// record or its graphics device only the clock's clamp, the filter and the port's pacing mark run.
void FrameEndPresent(uint32_t record, uint32_t word, uint32_t present_only, float parameter);

// The frame time the filter and the fade take: the clock's, or kFrameTimeFallback for one above
// 1 s or not a number.
float FrameEndFrameTime();
// Takes this frame's time into the history and the smoothed value: the smoothed value, the peak
// of the history, and whether the swap is to wait for the vertical blank.
struct FrameTimes {
  float smoothed, peak;
  bool sync;
};
FrameTimes FrameTimeFilter();
// The fade's 8-bit alpha from an alpha fraction: a x kFadeAlphaScale truncated, saturated as a
// 64-bit conversion (not a number gives 0), low 8 bits.
uint8_t FadeAlphaByte(float fraction);

}  // namespace tarn::render
