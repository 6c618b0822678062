// Forensic capture, for chasing rendering errors in a running game. QDXN_METAL_FORENSICS names a
// control folder; while it is set, the last draws are kept with their shaders and texture fetch
// constants, and at every frame boundary request files dropped into the folder are answered: one
// command buffer captured as a GPU trace with a per-draw JSON log, the draw history saved, resolve
// and render-target ownership logged for one frame, and test modes switched. Answers go to
// status files in the same folder. During a logged frame every transfer, resolve clear, transfer
// render pass and resolve is written as a line to two text logs, and every unscaled resolve's
// output bytes are saved to a file with a line in a per-frame CSV; the render-target cache appends
// to those. All of it is used on the GPU command-processing thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Metal/Metal.hpp"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/util/draw_resolve.h"

namespace orvix::graphics::metal::forensic {

inline constexpr const char* kControlFolderVariable = "QDXN_METAL_FORENSICS";
// Compact mode: a capture request saves the draw history instead of a GPU trace.
inline constexpr const char* kCompactVariable = "QDXN_METAL_COMPACT";
inline constexpr size_t kHistoryLimit = 4096;
inline constexpr uint64_t kCaptureDrawLineLimit = 30000;
inline constexpr uint32_t kCaptureLimit = 8;
// A running capture ends at the latest at the second boundary after its start.
inline constexpr uint32_t kCaptureBoundaries = 2;
inline constexpr uint64_t kCaptureFreeSpaceBytes = 0x80000000;
inline constexpr uint32_t kTextureFetchConstantCount = 32;
inline constexpr uint32_t kTextureFetchConstantWords = 6;
// memory_order_mode bits: wait for the GPU before reading back memory-export or resolved data.
inline constexpr uint32_t kMemoryOrderMemexport = 1;
inline constexpr uint32_t kMemoryOrderResolve = 2;

// One draw of the history.
struct Record {
  uint64_t frame;
  uint64_t vertex_shader_hash;
  uint64_t pixel_shader_hash;
  uint32_t depth_control;  // normalized
  uint32_t count;          // host vertex or index count
  uint32_t depth_info;     // RB_DEPTH_INFO
  uint32_t raster;         // PA_SU_SC_MODE_CNTL
  std::array<uint32_t, kTextureFetchConstantCount * kTextureFetchConstantWords> textures;
};

// QDXN_METAL_FORENSICS is set; read at the first draw (reset to read it again).
extern std::optional<bool> enabled;
extern std::deque<Record> history;  // oldest first, at most kHistoryLimit
extern bool active;                 // a capture is running
extern uint32_t remaining;          // boundaries the running capture may still see
extern uint32_t captures;           // started in this process
extern uint64_t draws;              // in the running capture
extern std::FILE* state;            // the running capture's per-draw JSON log
extern uint32_t memory_order_mode;  // 0 to 3

extern bool capture_resolves;
// The number of the last captured resolve; each snapshot takes the next.
extern uint32_t resolve_index;
// Bytes snapshotted so far in this capture.
extern uint64_t resolve_bytes;
extern std::string root;  // the control folder
extern uint64_t frame;    // boundaries seen while enabled; in file names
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

// A request file's content, at most kRequestFileLimit + 1 bytes (an oversized file reads as too
// long); none when it is missing, cannot be read or is no regular file (opening a pipe would wait
// for a writer).
inline constexpr size_t kRequestFileLimit = 64;
std::optional<std::string> ReadRequest(const std::string& path);

// A request file's whole content as a decimal number at most `maximum`, with blanks around it;
// anything else (no digits, a sign, other characters, out of range) is no value.
std::optional<uint32_t> ParseRequestValue(std::string_view text, uint32_t maximum);

// Once per frame, at the swap: answers the control folder's requests.
void Boundary(MTL::Device* device);
// For every encoded draw: appends to the history and, while capturing, marks the draw in the
// encoder and logs it.
void Draw(MTL::RenderCommandEncoder* encoder, const RegisterFile& regs, uint64_t vertex_shader_hash,
          uint64_t pixel_shader_hash, uint32_t depth_control, uint32_t count);
// Ends a running capture; nothing otherwise.
void Finish(const char* reason);
// The history as JSON lines, oldest first; nothing when the file cannot be opened.
void SaveHistory(const std::string& path);

}  // namespace orvix::graphics::metal::forensic
