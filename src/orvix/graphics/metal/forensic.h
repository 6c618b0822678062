// The forensic capture of resolves and transfers: while the command processor asks for it, every
// transfer, resolve clear, transfer render pass and resolve is written as a line to two text logs,
// and every unscaled resolve's output bytes are saved to a file with a line in a per-frame CSV.
// The command processor sets the state; the render-target cache appends to it. All of it is used
// on the GPU command-processing thread only.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

#include "Metal/Metal.hpp"
#include "orvix/graphics/util/draw_resolve.h"

namespace orvix::graphics::metal::forensic {

extern bool capture_resolves;
// The number of the last captured resolve; each snapshot takes the next.
extern uint32_t resolve_index;
// Bytes snapshotted so far in this capture.
extern uint64_t resolve_bytes;
extern std::string root;  // output folder
extern uint64_t frame;    // in file names
extern std::ofstream transfer_log;
extern std::ofstream ownership_log;
extern bool preserve_transfer_load;
extern uint32_t use_edram_sample_order;

// Snapshots stop once this many bytes were taken in one capture.
inline constexpr uint64_t kMaxResolveSnapshotBytes = 0x8000000;

// One record: the fields in decimal, separated by commas, ended by a newline.
template <class First, class... Rest>
void WriteRecord(std::ostream& stream, const First& first, const Rest&... rest) {
  stream << first;
  ((stream << ',' << rest), ...);
  stream << '\n';
}

// root + "/pass-" + frame: the per-frame CSV adds ".csv", each snapshot "-<n>.bin".
std::string PassPathBase();

// After an unscaled resolve's dispatch: appends the resolve's CSV line and, within the capture's
// byte budget, copies the resolved guest range out of the shared-memory buffer into a file once
// the command buffer completes. Nothing unless resolves are captured.
void SnapshotResolve(MTL::CommandBuffer* command_buffer, MTL::Buffer* shared_memory,
                     const draw_util::ResolveInfo& info);

}  // namespace orvix::graphics::metal::forensic
