// The shading-language texts of the EDRAM kernels: one common library per family and the switches
// of each variant in front of it.
#pragma once

#include <string>

#include "orvix/graphics/metal/metal_edram_kernels.h"

namespace orvix::graphics::metal {

// Each text's first line is "// <name>".
std::string ComposeEdramDumpMsl(const std::string& name, EdramDumpKind kind, xenos::MsaaSamples msaa);
std::string ComposeEdramLoadMsl();
std::string ComposeResolveMsl(const std::string& name, uint32_t dest_bytes_log2, uint32_t pixels_per_thread,
                              bool fast, bool scaled);
std::string ComposeHostDepthStoreMsl(const std::string& name, xenos::MsaaSamples msaa);

}  // namespace orvix::graphics::metal
