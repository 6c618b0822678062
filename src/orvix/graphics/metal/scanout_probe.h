// Where the front buffer lives in guest memory, as the swap texture's memory probe last recorded
// it, for the scanout probe that a resolve into that memory runs.
#pragma once

#include <array>
#include <cstdint>

namespace orvix::graphics::metal::scanout_probe {

inline constexpr uint32_t kSampleCount = 9;

struct Layout {
  uint32_t base = 0;  // guest physical
  std::array<uint32_t, kSampleCount> samples{};  // guest physical addresses of the sampled texels
  bool valid = false;  // stays set once set
};

// Written and read on the GPU command-processing thread only.
extern Layout layout;

}  // namespace orvix::graphics::metal::scanout_probe
