// The render-to-texture probe: the game's video passes that draw a scene node into an engine
// texture, their render-target bindings and resolves, and the HUD's binding of the result. It only
// reads guest memory.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "frame_timing.h"
#include "orvix/memory/byte_order.h"
#include "orvix/ppc/context.h"

namespace tarn {

// The scene node that a video pass draws.
struct RttSceneNode {
  uint8_t unknown_0[12];
  orvix::be<uint32_t> video;  // +12 the video record
};
static_assert(offsetof(RttSceneNode, video) == 12);

// The engine texture that a video pass renders into.
struct RttEngineTexture {
  uint8_t unknown_0[4];
  orvix::be<uint32_t> d3d_texture;  // +4 its Direct3D texture object (0 = none)
  uint8_t unknown_8[4];
  orvix::be<uint16_t> width;   // +12
  orvix::be<uint16_t> height;  // +14
  uint8_t unknown_16[17];
  uint8_t cube;  // +33
  uint8_t unknown_34[6];
  orvix::be<uint32_t> render_target;  // +40 its RttRenderTarget
  uint8_t unknown_44[8];
};
static_assert(offsetof(RttEngineTexture, d3d_texture) == 4);
static_assert(offsetof(RttEngineTexture, width) == 12);
static_assert(offsetof(RttEngineTexture, height) == 14);
static_assert(offsetof(RttEngineTexture, cube) == 33);
static_assert(offsetof(RttEngineTexture, render_target) == 40);
static_assert(sizeof(RttEngineTexture) == 52);

struct RttRenderTarget {
  orvix::be<uint32_t> colour;  // +0 RttSurface
  orvix::be<uint32_t> depth;   // +4 RttSurface
  uint8_t mode;                // +8
  uint8_t unknown_9[163];
  orvix::be<uint16_t> viewport_x;       // +172
  orvix::be<uint16_t> viewport_y;       // +174
  orvix::be<uint16_t> viewport_width;   // +176
  orvix::be<uint16_t> viewport_height;  // +178
};
static_assert(offsetof(RttRenderTarget, mode) == 8);
static_assert(offsetof(RttRenderTarget, viewport_x) == 172);
static_assert(offsetof(RttRenderTarget, viewport_height) == 178);
static_assert(sizeof(RttRenderTarget) == 180);

struct RttSurface {
  uint8_t unknown_0[4];
  orvix::be<uint32_t> d3d_surface;  // +4 its Direct3D surface object
};
static_assert(offsetof(RttSurface, d3d_surface) == 4);

inline constexpr uint64_t kRttSummaryIntervalNs = 2'000'000'000;
inline constexpr size_t kRttWatchedTextures = 16;
inline constexpr uint32_t kRttDetailedPasses = 3;
inline constexpr uint32_t kRttLoggedHudBindings = 2;

// The fetch constant of a Direct3D texture object as one line of text.
std::string DescribeFetchConstant(uint32_t texture);

class RttProbe {
 public:
  explicit RttProbe(TimingClock& clock);

  void Enter();
  void Begin(uint32_t node, uint32_t engine_texture);
  void End(uint32_t engine_texture);
  void SetRenderTarget(uint32_t surface, uint32_t descriptor);
  void Resolve(uint32_t flags, uint32_t destination);
  void ResolveRect();
  void SetTexture(uint32_t sampler, uint32_t texture);

 private:
  struct TextureStats {
    // Restart after each summary line.
    uint64_t passes = 0, bindings = 0, resolves = 0, rect_resolves = 0, ends = 0, hud_bindings = 0;
    uint32_t resolve_flags = 0;
    uint32_t sampler_mask = 0;
    // Never restart.
    uint32_t detailed_passes = 0;
    uint32_t logged_hud_bindings = 0;
  };

  void LogPass(uint32_t node, uint32_t engine_texture, uint32_t pass);
  bool Watched(uint32_t texture) const;
  void Watch(uint32_t texture);

  TimingClock& clock_;
  std::mutex mutex_;
  std::map<uint32_t, TextureStats> textures_;  // by engine texture
  std::map<uint32_t, uint32_t> owners_;        // Direct3D texture object -> engine texture
  // Written under the mutex, scanned without it by SetTexture.
  std::array<std::atomic<uint32_t>, kRttWatchedTextures> watched_{};
  std::atomic<uint32_t> watched_count_{0};
  std::atomic<uint32_t> current_{0};  // the engine texture of the pass in progress
  bool current_detailed_ = false;
  uint64_t entered_ = 0;
  uint64_t skipped_ = 0;
  uint64_t last_summary_ns_;
};

}  // namespace tarn

// Hooks of the video pass, its render-target binding and resolve, and the texture binder; with
// tarn_debug_rtt off they return at once.
void TarnRttEnter(orvix::ppc::Register& r3);
void TarnRttBegin(orvix::ppc::Register& r29, orvix::ppc::Register& r31);
void TarnRttEnd(orvix::ppc::Register& r31);
void TarnRttSetRenderTarget(orvix::ppc::Register& r3, orvix::ppc::Register& r5, orvix::ppc::Register& r31);
void TarnRttResolve(orvix::ppc::Register& r4, orvix::ppc::Register& r6);
void TarnRttResolveRect(orvix::ppc::Register& r3);
void TarnRttSetTexture(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r5);
