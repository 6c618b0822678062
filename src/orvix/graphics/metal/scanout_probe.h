// Where the front buffer lives in guest memory, as the swap texture's memory probe last recorded
// it, for the scanout probe that a resolve into that memory runs; and the probe that samples a
// colour render target before such a resolve dumps it into EDRAM.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "Metal/Metal.hpp"

namespace orvix::graphics::metal::scanout_probe {

inline constexpr uint32_t kSampleCount = 9;
// Set to any value, it lets the arm file switch the probes on.
inline constexpr const char* kEnableVariable = "QDXN_METAL_SCANOUT_MEMORY_PROBE";
inline constexpr const char* kArmFileName = "qdxn-resolve-probe.arm";

struct Layout {
  uint32_t base = 0;  // guest physical
  std::array<uint32_t, kSampleCount> samples{};  // guest physical addresses of the sampled texels
  bool valid = false;  // stays set once set
};

// Written and read on the GPU command-processing thread only.
extern Layout layout;
// True while a resolve into the front buffer dumps its render targets.
extern bool final_resolve;

// The arm file, in the system's temporary folder.
std::filesystem::path ArmFilePath();
// With the enable variable set, arms once the arm file exists and stays armed for the process.
bool Armed();
// Samples a 3 x 3 grid of a single-sampled 8-bit or 10-bit colour target into a readback buffer
// that a completion handler inspects; other targets are skipped (logged one call in 120).
void BeforeDump(MTL::CommandBuffer* command_buffer, MTL::Texture* texture, uint32_t base_tiles, uint32_t pitch_tiles);

}  // namespace orvix::graphics::metal::scanout_probe
