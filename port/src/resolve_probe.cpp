/*
 * Logs how the game uses its Direct3D library, movie codec and map drawing, and can dump or zero
 * guest physical memory. The hook functions at the end receive guest registers, test a flag and
 * pass the raw values to one shared ResolveProbe. Its methods turn guest addresses into records,
 * check that they can be read, and format a line. Apart from the view matrices, which have their
 * own counter, these lines go through Note, which drops repeats under a lock. Dumping and zeroing
 * are both driven by the clear hook, whether or not call logging is on.
 */
#include "resolve_probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "probe_memory.h"
#include "probe_records.h"
#include "probe_text.h"

namespace {

// The same flag also turns on the lines for view rects, swaps, viewports, scissors, vertex
// constants, movie frames, view matrices and the grid.
ORVIX_FLAG(bool, tarn_debug_resolve, false, "TARN", "Log the game's distinct D3D Resolve and Clear calls with their callers (#1)",
           orvix::cvar::kLifecycleLive);
// The dump is started from the clear hook, so nothing is written until the game makes a clear call
// after the delay.
ORVIX_FLAG(std::string, tarn_dump_physical, "", "TARN",
           "Once, after --tarn_dump_after seconds, write these guest physical ranges to files: 'address:size,...' in "
           "hex, e.g. '1DB52000:E1000' (#1)",
           orvix::cvar::kLifecycleLive);
// The seconds count from the first clear call that reaches the probe, not from the start of the
// process.
tarn::LeadingIntFlag tarn_dump_after{"tarn_dump_after", 60, "TARN", "Seconds before --tarn_dump_physical runs",
                                     orvix::cvar::kLifecycleLive};
// The range is zeroed again at each clear call, so what the game writes there in between stays
// until the next one. A value without a colon serves as both address and size.
ORVIX_FLAG(std::string, tarn_debug_zero_physical, "", "TARN",
           "Experiment: keep this guest physical range zeroed, 'address:size' in hex (#1)", orvix::cvar::kLifecycleLive);
ORVIX_FLAG(bool, tarn_debug_map, false, "TARN", "Log the tactical map's camera matrices and panel rects (#3)",
           orvix::cvar::kLifecycleLive);

// Never destroyed: guest threads may still render while the process exits.
tarn::ResolveProbe* const g_probe = new tarn::ResolveProbe(tarn::SteadyTimingClock(), {});

using orvix::memory::kPageSize;
using orvix::memory::kPhysicalSize;
using tarn::probe::FieldOr0;
using tarn::probe::Readable;
using tarn::probe::ReadableField;
using tarn::probe::RecordAt;

constexpr uint64_t kNsPerSecond = 1'000'000'000;
// The grid's vertex data is walked only up to this size.
constexpr uint32_t kMaxGridVertexBytes = 0x40000;
// The walk steps by 8 bytes but decodes only the first word of each vertex, which holds two 16-bit
// coordinates.
constexpr uint32_t kGridVertexStride = 8;
constexpr uint32_t kGridVerticesShown = 8;
// Floats of the vertex-constant line.
constexpr uint32_t kVsConstantFloats = 8;
// 8 floats of 4 bytes make 32 bytes, that is two constants of four floats.
constexpr uint32_t kVsConstantBytes = kVsConstantFloats * 4;

// A null address means that no rect was passed and prints as "full". An address that cannot be
// read is printed with a question mark, so that a wrong pointer still shows in the log.
std::string RectText(uint32_t address) {
  if (address == 0) return "full";
  const tarn::GpuRect* rect = RecordAt<tarn::GpuRect>(address);
  if (!Readable(rect)) return fmt::format("{:08X}?", address);
  return fmt::format("({},{})-({},{})", rect->x1.get(), rect->y1.get(), rect->x2.get(), rect->y2.get());
}

// The size comes from the third word of the fetch constant, which stores each dimension minus one.
// For example 0x0059E4FF has 0x4FF in its low 13 bits and 0x2CF in the next 13, and prints as
// 1280x720.
std::string DestinationText(uint32_t texture) {
  if (texture == 0) return "none";
  const tarn::probe::GpuTextureObject* object = RecordAt<tarn::probe::GpuTextureObject>(texture);
  if (!object || !ReadableField(object->fetch)) return fmt::format("{:08X}?", texture);
  const auto fetch = tarn::probe::FetchConstant::Read(object->fetch);
  return fmt::format("{:08X} base {:08X} {}x{} fmt {}", texture, fetch.base_address(), fetch.size().width(),
                     fetch.size().height(), fetch.format());
}

// A null point needs no case of its own: address 0 lies below the probed range, so RecordAt gives
// null and the text is "-".
std::string PointText(uint32_t address) {
  const tarn::GpuPoint* point = RecordAt<tarn::GpuPoint>(address);
  if (!Readable(point)) return "-";
  return fmt::format("({},{})", point->x.get(), point->y.get());
}

std::string ColourText(uint32_t address) {
  const tarn::GpuColour* colour = RecordAt<tarn::GpuColour>(address);
  if (!Readable(colour)) return "-";
  return fmt::format("({:.3f} {:.3f} {:.3f} {:.3f})", colour->r.get(), colour->g.get(), colour->b.get(),
                     colour->a.get());
}

// " +offset:" and the floats, each as " {:.5g}".
template <size_t N>
void AppendFloats(std::string& out, size_t offset, const orvix::be<float> (&values)[N]) {
  fmt::format_to(std::back_inserter(out), " +{}:", offset);
  for (const auto& value : values) fmt::format_to(std::back_inserter(out), " {:.5g}", value.get());
}

}  // namespace

namespace tarn {

std::optional<uint32_t> ParseHex32(std::string_view text) {
  text = probe::TrimBlanks(text);
  // The prefix is removed only when something follows it. A bare "0x" keeps its x, which is no
  // hexadecimal digit, and is refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = probe::HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | uint64_t(digit);
    // Testing after each digit keeps the value within 36 bits, so the shift cannot overflow
    // however long the text is. "100000000" is refused at its ninth digit, while "000000001"
    // passes as 1.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return uint32_t(value);
}

// With whole_text_is_both, a text without a colon gives one number for both fields: "1000" becomes
// address 0x1000 and size 0x1000. Dump passes false and KeepZero passes true.
std::optional<PhysicalRange> ParsePhysicalRange(std::string_view text, bool whole_text_is_both) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    if (!whole_text_is_both) return std::nullopt;
    const std::optional<uint32_t> value = ParseHex32(text);
    if (!value) return std::nullopt;
    return PhysicalRange{*value, *value};
  }
  const std::optional<uint32_t> address = ParseHex32(text.substr(0, colon));
  // Only the first colon separates. A second one stays in the size text and makes ParseHex32
  // refuse it.
  const std::optional<uint32_t> size = ParseHex32(text.substr(colon + 1));
  if (!address || !size) return std::nullopt;
  return PhysicalRange{*address, *size};
}

// The address is masked first, because the room left is counted from the resulting offset. A range
// that starts 0x1000 bytes before the end of physical memory with size 0x3000 is cut to 0x1000;
// the caller compares the sizes to notice this.
PhysicalSpan ClampToPhysical(PhysicalRange range) {
  const uint32_t offset = range.address & orvix::memory::kPhysicalMask;
  return PhysicalSpan{offset, std::min(range.size, kPhysicalSize - offset)};
}

// Writes the span page by page, since one page may be readable and the next not. False means that
// a write came up short, and the file then holds only the part before it.
bool WritePhysical(std::FILE* file, PhysicalSpan span) {
  static const uint8_t kZeroPage[kPageSize] = {};
  const orvix::memory::Memory* memory = orvix::memory::Memory::active();
  const uint64_t end = uint64_t(span.offset) + span.size;
  for (uint64_t p = span.offset; p < end;) {
    // The first chunk ends at the next page boundary, later ones are whole pages and the last may
    // be shorter. Rounding with the mask relies on kPageSize being a power of two.
    const uint64_t chunk_end = std::min(end, (p & ~uint64_t(kPageSize - 1)) + kPageSize);
    const size_t n = size_t(chunk_end - p);
    const uint8_t* host = memory ? memory->TranslatePhysical(uint32_t(p)) : nullptr;
    // An unreadable page is written as zeros instead of being skipped, so that a position in the
    // file still equals the distance from the start of the span.
    const void* data = host && HostReadable(host, n) ? host : kZeroPage;
    if (std::fwrite(data, 1, n, file) != n) return false;
    p = chunk_end;
  }
  return true;
}

// Clears what it can: pages that are not writable are passed over without a message, and the rest
// of the span is still zeroed.
void ZeroPhysical(PhysicalSpan span) {
  orvix::memory::Memory* memory = orvix::memory::Memory::active();
  if (!memory) return;
  const uint64_t end = uint64_t(span.offset) + span.size;
  for (uint64_t p = span.offset; p < end;) {
    const uint64_t chunk_end = std::min(end, (p & ~uint64_t(kPageSize - 1)) + kPageSize);
    const uint32_t n = uint32_t(chunk_end - p);
    // The access test takes a guest virtual address, so the physical offset is moved into the
    // first physical view for it. The memset below translates the plain offset.
    if (memory->IsAccessible(orvix::memory::kFirstPhysicalView + uint32_t(p), n, orvix::memory::kProtectWrite)) {
      std::memset(memory->TranslatePhysical(uint32_t(p)), 0, n);
    }
    p = chunk_end;
  }
}

ResolveProbe::ResolveProbe(TimingClock& clock, std::filesystem::path dump_folder)
    : clock_(clock), dump_folder_(std::move(dump_folder)) {}

// Logs text the first time its key is seen. Callers choose the key: whatever they leave out of it
// does not produce a new line when it changes. The lock covers both the map and the log call, as
// hooks may run on several guest threads.
void ResolveProbe::Note(const std::string& key, const std::string& text) {
  std::lock_guard lock(mutex_);
  // At the limit the method returns for known keys too, so the map stops growing and its counts
  // stand still. From then on no new line appears for the rest of the process.
  if (lines_.size() >= kResolveNoteLimit) return;
  if (lines_[key]++ == 0) ORVIX_LOG_INFO(orvix::log::core(), "{}", text);
}

// The clear colour is in the text but not in the key. Calls that differ only in colour give one
// line, with the colour of the first.
void ResolveProbe::Resolve(uint32_t flags, uint32_t rect, uint32_t destination, uint32_t point, uint32_t colour,
                           uint32_t from) {
  const std::string rect_text = RectText(rect);
  const std::string destination_text = DestinationText(destination);
  const std::string point_text = PointText(point);
  Note(fmt::format("R {:08X} {:X} {} {} {}", from, flags, rect_text, destination_text, point_text),
       fmt::format("TARN resolve from {:08X}: flags {:08X} rect {} dest {} at {} clear {}", from, flags, rect_text,
                   destination_text, point_text, ColourText(colour)));
}

// Only the first rect is read, whatever the count. With a count of 0 the pointer is not looked at.
// Here colour is a plain word and part of the key, unlike the colour address that Resolve
// receives.
void ResolveProbe::Clear(uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, uint32_t from) {
  const std::string rect_text = count == 0 ? "full" : RectText(rects);
  Note(fmt::format("C {:08X} {} {} {:X} {:X}", from, count, rect_text, flags, colour),
       fmt::format("TARN clear from {:08X}: count {} first rect {} flags {:X} colour {:08X}", from, count, rect_text,
                   flags, colour));
}

void ResolveProbe::DumpPhysicalOnce(std::string_view ranges, int32_t after_seconds) {
  const uint64_t now = clock_.NowNs();
  // The clock starts on the first call even when no ranges are set. Ranges entered later than
  // after_seconds are therefore dumped at the next call, without a further wait.
  std::call_once(dump_clock_started_, [&] { dump_clock_start_ns_ = now; });
  if (ranges.empty() || dump_done_.load(std::memory_order_acquire)) return;
  // The difference is compared as signed, because a thread may have read its time just before
  // another thread stored the start. Such a difference is slightly negative and counts as too
  // early, where an unsigned one would be huge.
  if (int64_t(now - dump_clock_start_ns_) < int64_t(after_seconds) * int64_t(kNsPerSecond)) return;
  // Several threads can pass the tests above, and the exchange lets just one of them dump. The
  // flag is set before the work, so a dump that fails is not tried again.
  if (dump_done_.exchange(true)) return;
  Dump(ranges);
}

void ResolveProbe::Dump(std::string_view ranges) {
  for (;;) {
    const size_t comma = ranges.find(',');
    // Without a comma the position is npos, and substr then takes the whole rest as the last
    // piece.
    const std::string_view piece = ranges.substr(0, comma);
    // A piece without a colon is skipped silently, which covers the empty piece after a trailing
    // comma. One with a colon that does not parse gets a warning, and the loop goes on with the
    // next.
    if (piece.find(':') != std::string_view::npos) {
      if (const std::optional<PhysicalRange> range = ParsePhysicalRange(piece, false)) {
        const PhysicalSpan span = ClampToPhysical(*range);
        if (span.size != range->size) {
          ORVIX_LOG_WARN(orvix::log::core(),
                         "TARN dump physical: {:08X}+{:X} reaches past the end of physical memory; writing {:X} bytes",
                         range->address, range->size, span.size);
        }
        // The name carries the address as it was typed, not the masked offset. Two pieces with the
        // same address share a name, and the later one replaces the file.
        const std::string name = fmt::format("tarn-phys-{:08X}.bin", range->address);
        const std::string path = (dump_folder_ / name).string();
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
          const bool written = WritePhysical(file, span);
          // fclose is called first so that the file is closed even after a failed write. Its
          // result counts as well, since buffered bytes may reach the disk only then.
          if (std::fclose(file) == 0 && written) {
            ORVIX_LOG_INFO(orvix::log::core(), "TARN dumped physical {:08X}+{:X} to {}", range->address, span.size,
                           path);
          } else {
            ORVIX_LOG_WARN(orvix::log::core(), "TARN dump physical: writing {} failed", path);
          }
        }
      } else {
        ORVIX_LOG_WARN(orvix::log::core(), "TARN dump physical: '{}' is not a hexadecimal address:size", piece);
      }
    }
    if (comma == std::string_view::npos) return;
    ranges.remove_prefix(comma + 1);
  }
}

void ResolveProbe::KeepZero(std::string_view range) {
  const std::optional<PhysicalRange> parsed = ParsePhysicalRange(range, true);
  if (!parsed) {
    // This runs at every clear call, so the warning is given once per process and later bad values
    // are ignored quietly.
    if (!zero_range_reported_.exchange(true)) {
      ORVIX_LOG_WARN(orvix::log::core(), "TARN zero physical: '{}' is not a hexadecimal address:size", range);
    }
    return;
  }
  ZeroPhysical(ClampToPhysical(*parsed));
}

void ResolveProbe::ViewRect(uint32_t view, uint32_t from) {
  const ViewRecord* record = RecordAt<ViewRecord>(view);
  // The span runs from offset_top to 4 bytes past the start of fraction_h, so that a single test
  // covers the block of fields.
  constexpr size_t kRectBytes = offsetof(ViewRecord, fraction_h) + 4 - offsetof(ViewRecord, offset_top);
  if (!record || !HostReadable(&record->offset_top, kRectBytes)) return;
  const std::string text = fmt::format(
      "TARN viewrect from {:08X}: view {:08X} offset ({},{}) size {}x{} fractions x {} y {} w {} h {}", from, view,
      record->offset_top.get(), record->offset_left.get(), record->size_w.get(), record->size_h.get(),
      record->fraction_x.get(), record->fraction_y.get(), record->fraction_w.get(), record->fraction_h.get());
  // The whole line is its own key, so a change in any printed value gives a new line and an exact
  // repeat gives none.
  Note(text, text);
}

void ResolveProbe::SwapFetch(uint32_t fetch_address) {
  const probe::GuestFetchConstant* words = RecordAt<probe::GuestFetchConstant>(fetch_address);
  if (!Readable(words)) return;
  const auto fetch = probe::FetchConstant::Read(*words);
  const auto& d = fetch.dword;
  const std::string text = fmt::format(
      "TARN swap front buffer base {:08X} {}x{} fmt {} fetch [{:08X} {:08X} {:08X} {:08X} {:08X} {:08X}]",
      fetch.base_address(), fetch.size().width(), fetch.size().height(), fetch.format(), d[0], d[1], d[2], d[3], d[4],
      d[5]);
  Note(text, text);
}

// Needs both the viewport and the device's alternative size; the 8 bytes tested are alt_width and
// alt_height, which lie next to each other. The surface and the flag are optional and fall back to
// 0.
void ResolveProbe::SetViewport(uint32_t device, uint32_t viewport, uint32_t from) {
  const GpuViewport* vp = RecordAt<GpuViewport>(viewport);
  const probe::GpuDevice* d3d = RecordAt<probe::GpuDevice>(device);
  if (!Readable(vp) || !d3d || !HostReadable(&d3d->alt_width, 8)) return;
  const uint32_t surface = FieldOr0(d3d, &probe::GpuDevice::render_surface);
  // Sizes are stored minus one, so a raw 0 decodes as 1x1. A line with surface 00000000 and 1x1
  // means that no surface was set.
  const probe::SurfaceSize size{
      surface ? FieldOr0(RecordAt<probe::GpuSurfaceObject>(surface), &probe::GpuSurfaceObject::size) : 0};
  const std::string text =
      fmt::format("TARN viewport from {:08X}: ({},{}) {}x{} z {}..{} | surface {:08X} {}x{} alt {}x{} flag {:02X}",
                  from, vp->x.get(), vp->y.get(), vp->width.get(), vp->height.get(), vp->min_z.get(), vp->max_z.get(),
                  surface, size.width(), size.height(), d3d->alt_width.get(), d3d->alt_height.get(),
                  FieldOr0(d3d, &probe::GpuDevice::flag));
  Note(text, text);
}

void ResolveProbe::SetScissor(uint32_t device, uint32_t rect_address, uint32_t from) {
  const GpuRect* rect = RecordAt<GpuRect>(rect_address);
  const probe::GpuDevice* d3d = RecordAt<probe::GpuDevice>(device);
  if (!Readable(rect) || !d3d || !ReadableField(d3d->scissor_test)) return;
  const std::string text = fmt::format("TARN scissor from {:08X}: ({},{})-({},{}) test {}", from, rect->x1.get(),
                                       rect->y1.get(), rect->x2.get(), rect->y2.get(), d3d->scissor_test.get());
  Note(text, text);
}

void ResolveProbe::VsConstants(uint32_t stack_pointer, uint32_t first, uint32_t data, uint32_t count) {
  // All 32 bytes must be readable even when count is 1 and only four floats are printed. Shorter
  // data at the end of readable memory is therefore not logged.
  if (!Readable(data, kVsConstantBytes) || !Readable(stack_pointer, 4)) return;
  std::array<uint32_t, 1> caller{};
  probe::ReturnAddresses(stack_pointer, caller);
  std::string text = fmt::format("TARN vsconst from {:08X}: c{} x{}:", caller[0], first, count);
  // The product is taken in 64 bits, since a count of 0x40000000 times 4 would wrap to 0. A count
  // of 1 prints 4 floats and a count of 3 is cut from 12 to 8.
  const uint64_t floats = std::min<uint64_t>(uint64_t(count) * 4, kVsConstantFloats);
  for (uint64_t i = 0; i < floats; ++i) {
    fmt::format_to(std::back_inserter(text), " {:.5g}", probe::Load<float>(data + uint32_t(4 * i)));
  }
  Note(text, text);
}

void ResolveProbe::BinkDoFrame(uint32_t handle, uint32_t from) {
  const probe::BinkHandle* bink = RecordAt<probe::BinkHandle>(handle);
  if (!Readable(bink)) return;
  // The frame number is left out of the key; otherwise a playing movie would add a line per frame.
  // The line shows the frame at the first call for this caller, handle and size.
  Note(fmt::format("{:08X} {:08X} {}x{}", from, handle, bink->width.get(), bink->height.get()),
       fmt::format("TARN binkdoframe from {:08X}: bink {:08X} {}x{} frame {}/{}", from, handle, bink->width.get(),
                   bink->height.get(), bink->frame.get(), bink->frame_count.get()));
}

void ResolveProbe::ViewMatrices(uint32_t view) {
  const ViewRecord* record = RecordAt<ViewRecord>(view);
  if (!record || !HostReadable(&record->matrix_12, kViewMatricesSpan)) return;
  uint32_t logged = view_matrices_logged_.load(std::memory_order_relaxed);
  // Claims one of a fixed number of log slots. When another thread changes the counter first, the
  // exchange reloads logged and the limit is tested again, so the limit holds across threads. An
  // unreadable record has returned before this and uses no slot.
  do {
    if (logged >= kLoggedViewMatrices) return;
  } while (!view_matrices_logged_.compare_exchange_weak(logged, logged + 1, std::memory_order_relaxed));
  std::string text = fmt::format("TARN viewfx view {:08X} aspect {:.4g}", view, record->aspect.get());
  const std::pair<size_t, const GuestMatrix*> matrices[] = {{offsetof(ViewRecord, matrix_12), &record->matrix_12},
                                                            {offsetof(ViewRecord, matrix_140), &record->matrix_140}};
  for (const auto& [offset, matrix] : matrices) {
    fmt::format_to(std::back_inserter(text), " +{}:", offset);
    for (const auto& value : matrix->m) fmt::format_to(std::back_inserter(text), " {:.4g}", value.get());
  }
  ORVIX_LOG_INFO(orvix::log::core(), "{}", text);
}

// Follows pointers from the pass to the grid's constants, then from a global to the vertex buffer,
// its resource and its vertices. Each stage logs its line before the next begins, so a broken link
// loses only the later lines.
void ResolveProbe::GridConstants(uint32_t pass) {
  const uint32_t grid_address = FieldOr0(RecordAt<GridPass>(pass), &GridPass::grid);
  const GridRecord* grid = RecordAt<GridRecord>(grid_address);
  if (!grid || !ReadableField(grid->constants_2048) || !ReadableField(grid->constant_6032)) return;
  std::string text = "TARN grid constants";
  for (size_t row = 0; row < std::size(grid->constants_2048); ++row) {
    AppendFloats(text, offsetof(GridRecord, constants_2048) + row * sizeof(GridConstant), grid->constants_2048[row].v);
  }
  AppendFloats(text, offsetof(GridRecord, constant_6032), grid->constant_6032.v);
  Note(text, text);

  const uint32_t buffer_address = probe::LoadWordOr0(kGridVertexBufferGlobal);
  const GridVertexBuffer* buffer = buffer_address ? RecordAt<GridVertexBuffer>(buffer_address) : nullptr;
  if (!Readable(buffer)) return;
  std::string words = fmt::format("TARN grid vb object {:08X}:", buffer_address);
  for (const auto& word : buffer->words) fmt::format_to(std::back_inserter(words), " {:08X}", word.get());
  Note(words, words);

  // The second word of the buffer object is taken as the guest address of the resource that gives
  // the data's address and length.
  const GridVertexResource* resource = RecordAt<GridVertexResource>(buffer->words[1]);
  if (!Readable(resource)) return;
  const uint32_t data = resource->data;
  const uint32_t bytes = resource->bytes;
  // The length comes from guest memory, so it is bounded before the walk: 0x40000 bytes are at
  // most 32768 vertices.
  if (bytes < 1 || bytes > kMaxGridVertexBytes || !Readable(data, bytes)) return;
  // The starting values lie outside the 16-bit range of -32768 to 32767, so the first vertex
  // replaces all four.
  int32_t min_x = 99999, max_x = -99999, min_y = 99999, max_y = -99999;
  std::string first;
  // A partial vertex at the end is left out: 20 bytes give vertices at 0 and 8.
  for (uint32_t v = 0; v + kGridVertexStride <= bytes; v += kGridVertexStride) {
    const uint32_t word = probe::Load<uint32_t>(data + v);
    // x is the high half of the word and y the low half, both signed. 0xFFF60014 gives x -10 and y
    // 20.
    const int32_t x = int16_t(word >> 16);
    const int32_t y = int16_t(word & 0xFFFF);
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
    if (v / kGridVertexStride < kGridVerticesShown) fmt::format_to(std::back_inserter(first), " ({},{})", x, y);
  }
  const std::string summary = fmt::format("TARN grid vb data {:08X} bytes {} x {}..{} y {}..{} first{}", data, bytes,
                                          min_x, max_x, min_y, max_y, first);
  Note(summary, summary);
}

void ResolveProbe::MapMatrices(uint32_t camera_address) {
  const MapCamera* camera = RecordAt<MapCamera>(camera_address);
  // The bytes from kind to the end of the record are tested before kind is read. Only cameras of
  // kind 1 are logged.
  if (!camera || !HostReadable(&camera->kind, sizeof(MapCamera) - offsetof(MapCamera, kind)) || camera->kind != 1) {
    return;
  }
  std::string text = fmt::format("TARN map matrices {:08X}", camera_address);
  for (size_t i = 0; i < std::size(camera->matrices); ++i) {
    fmt::format_to(std::back_inserter(text), " |");
    AppendFloats(text, offsetof(MapCamera, matrices) + i * sizeof(GuestMatrix), camera->matrices[i].m);
  }
  Note(text, text);
}

// The view is used only for its aspect, yet without it the rect is not logged either.
void ResolveProbe::MapRect(uint32_t rect_address, uint32_t view_address) {
  const MapPanelRect* rect = RecordAt<MapPanelRect>(rect_address);
  const ViewRecord* view = RecordAt<ViewRecord>(view_address);
  if (!Readable(rect) || !view || !ReadableField(view->aspect)) return;
  const std::string text = fmt::format(
      "TARN map rect {:08X}: x {:.5g} z {:.5g} w {:.5g} h {:.5g} flags {:08X} ptr {:08X} aspect {:.5g}", rect_address,
      rect->x.get(), rect->z.get(), rect->w.get(), rect->h.get(), rect->flags.get(), rect->ptr.get(),
      view->aspect.get());
  Note(text, text);
}

void ResolveProbe::MapPanelMessage(uint32_t stack_pointer, uint32_t message_address, uint32_t word) {
  const MapPanelMessageRecord* message = RecordAt<MapPanelMessageRecord>(message_address);
  if (!Readable(message)) return;
  std::array<uint32_t, 4> callers{};
  probe::ReturnAddresses(stack_pointer, callers);
  std::string words;
  for (const auto& w : message->words) fmt::format_to(std::back_inserter(words), " {:08X}", w.get());
  // The four return addresses are part of the key, so the same message arriving by another call
  // path is logged again. Frames that could not be followed show as 00000000.
  const std::string text =
      fmt::format("TARN map panel message {:08X} r5 {:X}:{} <- {:08X} {:08X} {:08X} {:08X}", message_address, word,
                  words, callers[0], callers[1], callers[2], callers[3]);
  Note(text, text);
}

}  // namespace tarn

void TarnResolveCall(orvix::ppc::Register& r4, orvix::ppc::Register& r5, orvix::ppc::Register& r6,
                     orvix::ppc::Register& r7, orvix::ppc::Register& r10, orvix::ppc::Register& r12) {
  if (tarn_debug_resolve.get()) g_probe->Resolve(r4.u32, r5.u32, r6.u32, r7.u32, r10.u32, r12.u32);
}

void TarnClearCall(orvix::ppc::Register& r4, orvix::ppc::Register& r5, orvix::ppc::Register& r6,
                   orvix::ppc::Register& r7, orvix::ppc::Register& r12) {
  // Called without a flag test, because the first call starts the dump's clock. It stands before
  // KeepZero so that a dump made in this call shows memory as it was before this call's zeroing.
  g_probe->DumpPhysicalOnce(tarn_dump_physical.get(), tarn_dump_after.get());
  if (const std::string zero = tarn_debug_zero_physical.get(); !zero.empty()) g_probe->KeepZero(zero);
  if (tarn_debug_resolve.get()) g_probe->Clear(r4.u32, r5.u32, r6.u32, r7.u32, r12.u32);
}

void TarnViewRect(orvix::ppc::Register& r3, orvix::ppc::Register& r12) {
  if (tarn_debug_resolve.get()) g_probe->ViewRect(r3.u32, r12.u32);
}

void TarnSwapFetch(orvix::ppc::Register& r4) {
  if (tarn_debug_resolve.get()) g_probe->SwapFetch(r4.u32);
}

void TarnSetViewport(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r12) {
  if (tarn_debug_resolve.get()) g_probe->SetViewport(r3.u32, r4.u32, r12.u32);
}

void TarnSetScissor(orvix::ppc::Register& r3, orvix::ppc::Register& r4, orvix::ppc::Register& r12) {
  if (tarn_debug_resolve.get()) g_probe->SetScissor(r3.u32, r4.u32, r12.u32);
}

void TarnVsConstants(orvix::ppc::Register& r1, orvix::ppc::Register& r4, orvix::ppc::Register& r5,
                     orvix::ppc::Register& r6) {
  // This hook has no r12 to name the caller, so it passes the stack pointer in r1 and the probe
  // looks the return address up.
  if (tarn_debug_resolve.get()) g_probe->VsConstants(r1.u32, r4.u32, r5.u32, r6.u32);
}

void TarnBinkDoFrame(orvix::ppc::Register& r3, orvix::ppc::Register& r12) {
  if (tarn_debug_resolve.get()) g_probe->BinkDoFrame(r3.u32, r12.u32);
}

void TarnViewMatrices(orvix::ppc::Register& r3) {
  if (tarn_debug_resolve.get()) g_probe->ViewMatrices(r3.u32);
}

void TarnGridConstants(orvix::ppc::Register& r31) {
  if (tarn_debug_resolve.get()) g_probe->GridConstants(r31.u32);
}

void TarnMapMatrices(orvix::ppc::Register& r31) {
  if (tarn_debug_map.get()) g_probe->MapMatrices(r31.u32);
}

void TarnMapRect(orvix::ppc::Register& r25, orvix::ppc::Register& r27) {
  if (tarn_debug_map.get()) g_probe->MapRect(r25.u32, r27.u32);
}

void TarnMapPanelMessage(orvix::ppc::Register& r1, orvix::ppc::Register& r4, orvix::ppc::Register& r5) {
  if (tarn_debug_map.get()) g_probe->MapPanelMessage(r1.u32, r4.u32, r5.u32);
}
