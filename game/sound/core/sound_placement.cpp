/*
 * Derives a play block's level and pan from where its sound lies relative to a listener.
 * SoundPlacementApply asks the first listener in the core list for its state and passes the needed
 * vectors to SoundPlacementCompute, which does pure arithmetic in double precision. The block's
 * level and pan are then overwritten; with no listener the block stays as it was.
 */
#include "game/sound/core/sound_placement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_instances.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_param_quads.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// -96 dB in 16.16.
constexpr int32_t kLevelFloor = -0x600000;
constexpr uint32_t kFlagPan = 0x1;
constexpr float kPanCentre = 64.0f;
constexpr uint32_t kListenerStateBytes = 48;

struct Vec {
  double x, y, z;
};
Vec Of(const float v[3]) { return {v[0], v[1], v[2]}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool Finite(Vec v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

SoundPlacement SoundPlacementCompute(const float source[3], const float position[3], const float front[3],
                                     const float top[3]) {
  // Full level and centre pan, the answer for input that is not finite.
  SoundPlacement p{0, uint8_t(kPanCentre)};
  const Vec offset = Sub(Of(source), Of(position));
  const double distance = std::sqrt(Dot(offset, offset));
  if (!Finite(offset) || !std::isfinite(distance)) return p;
  if (distance > kSoundPlacementReference) {
    // Twice the reference distance gives about -6.02 dB, or -394566 in 16.16. The floor is applied
    // before the cast to keep it in range.
    const double db = -20.0 * std::log10(distance / kSoundPlacementReference);
    p.level = int32_t(std::max(db * 65536.0, double(kLevelFloor)));
  }
  // Top (0, 1, 0) and front (0, 0, 1) give right (1, 0, 0), so a source straight along +x gets pan
  // 128.
  const Vec right = Cross(Of(top), Of(front));
  const double right_length = std::sqrt(Dot(right, right));
  // Parallel top and front leave no right direction; the level is kept and the pan stays centred.
  if (!Finite(right) || !(right_length > 0) || !(distance > 0)) return p;
  // Rounding can push the quotient just past 1; the clamp keeps the pan within 0 to 128.
  const double side = std::clamp(Dot(offset, right) / (right_length * distance), -1.0, 1.0);
  if (std::isfinite(side)) p.pan = uint8_t(std::lround(kPanCentre + kPanCentre * side));
  return p;
}

void SoundPlacementApply(uint32_t block) {
  const uint32_t node = g_sound_core_listener_list->first;
  if (node == 0) return;
  bridge::GuestStackFrame frame;
  const uint32_t state = frame.Allocate(kListenerStateBytes);
  SoundCoreListenerQuery(GuestRef<SoundCoreListNode>(node).payload, state);
  const auto& s = GuestRef<be<float>[12]>(state);
  float f[4][3];
  // Twelve floats become four triples: element 7 lands in f[2][1].
  for (uint32_t i = 0; i < 12; ++i) f[i / 3][i % 3] = s[i];
  SoundPlayParams& b = GuestRef<SoundPlayParams>(block);
  const auto& position = GuestRef<be<float>[3]>(block + uint32_t(offsetof(SoundPlayParams, position)));
  const float at[3] = {position[0], position[1], position[2]};
  const SoundPlacement placed = SoundPlacementCompute(at, f[0], f[2], f[3]);
  b.level = placed.level;
  b.pan = placed.pan;
  b.flags = b.flags | kFlagPan;
}

}  // namespace tarn::sound
