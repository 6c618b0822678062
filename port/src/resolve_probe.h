// The resolve, clear, view and map probes: each distinct call of the hooked Direct3D, codec, view,
// grid and tactical-map routines logged once, with its caller and values. Two experiments on the
// clear hook act on guest physical memory: a one-time dump of ranges to files, and a range kept zero.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_timing.h"
#include "orvix/memory/byte_order.h"
#include "orvix/ppc/context.h"

namespace tarn {

struct GuestMatrix {
  orvix::be<float> m[16];
};
static_assert(sizeof(GuestMatrix) == 64);

// The game's view record.
struct ViewRecord {
  uint8_t unknown_0[12];
  GuestMatrix matrix_12;  // +12
  uint8_t unknown_76[64];
  GuestMatrix matrix_140;  // +140
  uint8_t unknown_204[176];
  orvix::be<uint16_t> offset_top;  // +380, before the left
  orvix::be<uint16_t> offset_left;
  orvix::be<uint16_t> size_w;
  orvix::be<uint16_t> size_h;
  orvix::be<float> fraction_x;  // +388
  orvix::be<float> fraction_y;
  orvix::be<float> fraction_w;
  orvix::be<float> fraction_h;
  uint8_t unknown_404[184];
  orvix::be<float> aspect;  // +588
};
static_assert(offsetof(ViewRecord, matrix_12) == 12);
static_assert(offsetof(ViewRecord, matrix_140) == 140);
static_assert(offsetof(ViewRecord, offset_top) == 380 && offsetof(ViewRecord, offset_left) == 382);
static_assert(offsetof(ViewRecord, fraction_x) == 388);
static_assert(offsetof(ViewRecord, fraction_h) == 400);
static_assert(offsetof(ViewRecord, aspect) == 588);
static_assert(sizeof(ViewRecord) == 592);
// The view-matrices line needs this many bytes from matrix_12 readable.
inline constexpr uint32_t kViewMatricesSpan = 600;

// The tactical map's camera object: five matrices, valid when kind is 1.
struct MapCamera {
  uint8_t unknown_0[8];
  orvix::be<uint32_t> kind;  // +8
  GuestMatrix matrices[5];   // +12, +76, +140, +204, +268
};
static_assert(offsetof(MapCamera, kind) == 8);
static_assert(offsetof(MapCamera, matrices) == 12);
static_assert(sizeof(MapCamera) == 332);

struct MapPanelRect {
  orvix::be<float> x, z, w, h;
  orvix::be<uint32_t> flags;  // +16
  orvix::be<uint32_t> ptr;    // +20
};
static_assert(sizeof(MapPanelRect) == 24);

struct MapPanelMessageRecord {
  orvix::be<uint32_t> words[6];
};

// The grid pass and its grid record's shader constants.
struct GridPass {
  uint8_t unknown_0[4];
  orvix::be<uint32_t> grid;  // +4 GridRecord
};
struct GridConstant {
  orvix::be<float> v[4];
};
struct GridRecord {
  uint8_t unknown_0[2048];
  GridConstant constants_2048[3];  // +2048, +2064, +2080
  uint8_t unknown_2096[6032 - 2096];
  GridConstant constant_6032;  // +6032
};
static_assert(offsetof(GridRecord, constants_2048) == 2048);
static_assert(offsetof(GridRecord, constant_6032) == 6032);
// The grid's vertex-buffer object and the buffer resource it points to.
struct GridVertexBuffer {
  orvix::be<uint32_t> words[16];  // words[1]: the GridVertexResource
};
struct GridVertexResource {
  uint8_t unknown_0[8];
  orvix::be<uint32_t> bytes;  // +8
  uint8_t unknown_12[16];
  orvix::be<uint32_t> data;  // +28
};
static_assert(offsetof(GridVertexResource, bytes) == 8);
static_assert(offsetof(GridVertexResource, data) == 28);
static_assert(sizeof(GridVertexResource) == 32);
// The guest global that holds the grid's GridVertexBuffer.
inline constexpr uint32_t kGridVertexBufferGlobal = 0x828F12C4;

// Direct3D call records.
struct GpuRect {
  orvix::be<int32_t> x1, y1, x2, y2;
};
struct GpuPoint {
  orvix::be<int32_t> x, y;
};
struct GpuColour {
  orvix::be<float> r, g, b, a;
};
struct GpuViewport {
  orvix::be<int32_t> x, y;
  orvix::be<uint32_t> width, height;
  orvix::be<float> min_z, max_z;
};
static_assert(sizeof(GpuRect) == 16 && sizeof(GpuPoint) == 8 && sizeof(GpuColour) == 16);
static_assert(sizeof(GpuViewport) == 24);

inline constexpr size_t kResolveNoteLimit = 2000;
inline constexpr uint32_t kLoggedViewMatrices = 6;

// A range of guest physical memory as the experiment settings give it: hexadecimal "address:size".
struct PhysicalRange {
  uint32_t address = 0;
  uint32_t size = 0;
  bool operator==(const PhysicalRange&) const = default;
};
// A whole hexadecimal number (optional "0x") of at most 32 bits.
std::optional<uint32_t> ParseHex32(std::string_view text);
// "address:size"; without ":" the text is both address and size when whole_text_is_both is set.
std::optional<PhysicalRange> ParsePhysicalRange(std::string_view text, bool whole_text_is_both);
// The range within physical memory: the address taken modulo its size, the size cut at its end.
struct PhysicalSpan {
  uint32_t offset = 0;
  uint32_t size = 0;
  bool operator==(const PhysicalSpan&) const = default;
};
PhysicalSpan ClampToPhysical(PhysicalRange range);

// Writes the span of guest physical memory to file; pages that cannot be read are written as zeros
// so that file offsets stay physical offsets. False on a failed write.
bool WritePhysical(std::FILE* file, PhysicalSpan span);
// Zeroes the span's pages that the guest may write; the others are left alone.
void ZeroPhysical(PhysicalSpan span);

class ResolveProbe {
 public:
  // Dump files go to dump_folder (empty: the current directory).
  ResolveProbe(TimingClock& clock, std::filesystem::path dump_folder);

  // The distinct-line log: text is logged the first time key is seen, while fewer than
  // kResolveNoteLimit keys are known.
  void Note(const std::string& key, const std::string& text);

  void Resolve(uint32_t flags, uint32_t rect, uint32_t destination, uint32_t point, uint32_t colour, uint32_t from);
  void Clear(uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, uint32_t from);
  // The experiments of the clear hook, run on every clear.
  void DumpPhysicalOnce(std::string_view ranges, int32_t after_seconds);
  void KeepZero(std::string_view range);
  void ViewRect(uint32_t view, uint32_t from);
  void SwapFetch(uint32_t fetch);
  void SetViewport(uint32_t device, uint32_t viewport, uint32_t from);
  void SetScissor(uint32_t device, uint32_t rect, uint32_t from);
  void VsConstants(uint32_t stack_pointer, uint32_t first, uint32_t data, uint32_t count);
  void BinkDoFrame(uint32_t handle, uint32_t from);
  void ViewMatrices(uint32_t view);
  void GridConstants(uint32_t pass);
  void MapMatrices(uint32_t camera);
  void MapRect(uint32_t rect, uint32_t view);
  void MapPanelMessage(uint32_t stack_pointer, uint32_t message, uint32_t word);

 private:
  void Dump(std::string_view ranges);

  TimingClock& clock_;
  const std::filesystem::path dump_folder_;
  std::mutex mutex_;
  std::map<std::string, uint64_t> lines_;
  std::once_flag dump_clock_started_;
  uint64_t dump_clock_start_ns_ = 0;  // written once, under dump_clock_started_
  std::atomic<bool> dump_done_{false};
  std::atomic<bool> zero_range_reported_{false};
  std::atomic<uint32_t> view_matrices_logged_{0};
};

}  // namespace tarn

// Hooks of the Direct3D resolve, clear, viewport, scissor, constant and swap routines, the codec's
// decode-frame routine and the game's view, grid and tactical-map routines. tarn_debug_resolve
// gates their lines, tarn_debug_map those of the three map hooks.
void TarnResolveCall(orvix::ppc::Register& r4, orvix::ppc::Register& r5, orvix::ppc::Register& r6,
                     orvix::ppc::Register& r7, orvix::ppc::Register& r10, orvix::ppc::Register& r12);
void TarnClearCall(orvix::ppc::Register& r4, orvix::ppc::Register& r5, orvix::ppc::Register& r6,
                   orvix::ppc::Register& r7, orvix::ppc::Register& r12);
void TarnViewRect(orvix::ppc::Register& r3, orvix::ppc::Register& r12);
void TarnSwapFetch(orvix::ppc::Register& r4);
void TarnSetViewport(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r12);
void TarnSetScissor(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r12);
void TarnVsConstants(orvix::ppc::Register& r1, orvix::ppc::Register& r4, orvix::ppc::Register& r5,
                     orvix::ppc::Register& r6);
void TarnBinkDoFrame(orvix::ppc::Register& r3, orvix::ppc::Register& r12);
void TarnViewMatrices(orvix::ppc::Register& r3);
void TarnGridConstants(orvix::ppc::Register& r31);
void TarnMapMatrices(orvix::ppc::Register& r31);
void TarnMapRect(orvix::ppc::Register& r25, orvix::ppc::Register& r27);
void TarnMapPanelMessage(orvix::ppc::Register& r1, orvix::ppc::Register& r4, orvix::ppc::Register& r5);
