// Effect sources laid out in guest memory with their sampled tracks, ranges and flags (and, through
// key_array_stream.h, the key-array streams the source loader reads).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/particle_data/key_array_stream.h"

namespace tarn::tools {

// A sampled track: keys of up to four values and a time.
struct TrackKeyDesc {
  std::array<float, 4> value{};
  float time = 0;
};
using TrackDesc = std::vector<TrackKeyDesc>;

struct EffectSourceDesc {
  TrackDesc colour_a, colour_b, size_a, size_b, intensity_a, intensity_b, alpha_a, alpha_b;
  TrackDesc velocity_a, velocity_b, acceleration_a, acceleration_b, axis, spin_a, spin_b;
  std::vector<std::array<float, 6>> rotation_ranges;  // {min, max} of the three angles
  std::array<float, 2> spin_centre_min{}, spin_centre_max{};
  float spin_angle_min = 0, spin_angle_max = 0, collide_chance = 0;
  float duration_min = 1, duration_max = 1, delay_min = 0, delay_max = 0;
  float flip_loop_time = 0;
  uint8_t flip_frames = 1;
  uint32_t orient_mode = 0;
  uint32_t flags = 0;
  uint32_t draw_flags = 0;
  int32_t slot_count = 0;
  int32_t child_count = 0;
  uint16_t ref_count = 0;
};

// The source in a zeroed heap block, its tracks and rotation ranges in heap blocks of their own;
// 0 when the heap has no room.
uint32_t WriteEffectSource(const EffectSourceDesc& desc);
// Frees what WriteEffectSource allocated.
void FreeEffectSource(uint32_t source);

}  // namespace tarn::tools
