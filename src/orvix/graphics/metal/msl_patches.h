// Textual patches of the MSL that SPIRV-Cross produced, applied after every conversion and every
// load from the source cache. Each patch is a plain search through the text, linear in its length:
// translated shaders reach tens of thousands of lines.
#pragma once

#include <orvix/cvar.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix::graphics::cvars {

extern cvar::Flag<bool> metal_spirvcross_strip_nocontract_optnone;

}  // namespace orvix::graphics::cvars

namespace orvix::graphics::metal {

// The interlock probe's replay copies of its material's pixel shader; the live copy has no
// depth-bias scaling and no trace block.
inline constexpr uint64_t kInterlockReplayProbeShaderHash = 0x60C01CBA9E6FF511;
inline constexpr uint64_t kInterlockLiveReplayProbeShaderHash = 0x60C01CBA9E6FF512;

// Replaces every occurrence of from, scanning left to right; the scan resumes behind the inserted
// text, so replacements never overlap and are never rescanned. Returns their number; an empty
// from does nothing.
size_t ReplaceAllInPlace(std::string& text, std::string_view from, std::string_view to);

// The probe copies' patches: derivative and stencil-reference switches, and for the replay copy the
// depth-bias scaling (required: false, with an error, when its expression is missing) and the trace
// block. Other hashes are left alone and succeed.
bool ApplyInterlockProbePatches(uint64_t ucode_data_hash, std::string& text);

// Drops [[clang::optnone]] from SPIRV-Cross's six no-contraction wrappers (spvFAdd, spvFSub,
// spvFMul and the matrix products). The wrappers and their calls stay, so the operations are still
// computed unfused. Returns the number of signatures changed.
size_t StripNoContractionOptnoneWrappers(std::string& text);

}  // namespace orvix::graphics::metal
