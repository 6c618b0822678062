/*
 * Polls a control folder once per frame and turns the request files found there into captures,
 * logs and mode changes, while each draw feeds a bounded history. Boundary drives it: it advances
 * the frame number, closes the logs of the frame just ended, takes new requests and starts or ends
 * a GPU trace. Draw stamps its records with that frame number and, between the start of a trace
 * and Finish, also writes them to the trace's own log. SnapshotResolve acts only in a frame for
 * which Boundary turned resolve capture on. All state is in plain globals without locks, so calls
 * must not overlap.
 */
#include "orvix/graphics/metal/forensic.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/metal/probe_callbacks.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"

namespace orvix::graphics::metal::forensic {

bool capture_resolves = false;
uint32_t resolve_index = 0;
uint64_t resolve_bytes = 0;
std::string root;
// Stays 0 until the first Boundary with a control folder, so draws before it are recorded as frame
// 0.
uint64_t frame = 0;
std::ofstream transfer_log;
std::ofstream ownership_log;
bool preserve_transfer_load = false;
uint32_t use_edram_sample_order = 0;

std::string PassPathBase() { return root + "/pass-" + std::to_string(frame); }

void SnapshotResolve(MTL::CommandBuffer* command_buffer, MTL::Buffer* shared_memory,
                     const draw_util::ResolveInfo& info) {
  if (!capture_resolves) return;
  const std::string base = PassPathBase();
  // Taken before the checks below, so skipped and failed resolves use up a number too: if resolve
  // 2 is skipped, the files go from -1.bin to -3.bin and the CSV row of 2 says why.
  const uint32_t n = ++resolve_index;
  std::ofstream csv(base + ".csv", std::ios::app);
  const uint32_t start = info.copy_dest_extent_start;
  const uint32_t length = info.copy_dest_extent_length;
  // The row is left open here; whichever path is taken below ends it with the outcome: skipped,
  // allocation-failed or submitted.
  csv << n << ',' << start << ',' << length << ',' << info.copy_dest_base << ',' << info.copy_dest_info.value << ','
      << info.copy_dest_coordinate_info.value << ','
      << uint32_t(info.coordinate_info.width_div_8) * draw_util::kResolveAlignmentPixels << ','
      << info.height_div_8 * draw_util::kResolveAlignmentPixels;
  // The sum is made in 64 bits, since start + length could wrap in 32 bits and pass the bounds
  // check. A resolve over the 128 MiB budget is skipped without being charged, so a smaller one
  // after it can still fit.
  if (length == 0 || !command_buffer || !shared_memory || shared_memory->length() < uint64_t(start) + length ||
      resolve_bytes + length > kMaxResolveSnapshotBytes) {
    csv << ",skipped\n";
    return;
  }
  // Options of 0 mean shared storage, which the CPU can read once the GPU is done.
  MTL::Buffer* snapshot = command_buffer->device()->newBuffer(length, MTL::ResourceOptions(0));
  if (!snapshot) {
    csv << ",allocation-failed\n";
    return;
  }
  MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
  if (!blit) {
    snapshot->release();
    csv << ",allocation-failed\n";
    return;
  }
  // Charged only once both the buffer and the encoder exist, so failed attempts leave the budget
  // alone.
  resolve_bytes += length;
  // The copy is encoded into the caller's command buffer, behind the work already encoded there,
  // so it sees the resolve's output and not what later commands write to the same range.
  blit->copyFromBuffer(shared_memory, start, snapshot, 0, length);
  // Metal allows one open encoder per command buffer, so the blit must end before the caller
  // encodes anything more.
  blit->endEncoding();
  csv << ",submitted\n";
  // Metal takes completion handlers only before the commit, so the caller must not have committed
  // this buffer yet. The handler is given the snapshot buffer, which is therefore not released
  // here.
  command_buffer->addCompletedHandler(
      probe_callbacks::ResolveSnapshotHandler(snapshot, base + "-" + std::to_string(n) + ".bin", length));
}

}  // namespace orvix::graphics::metal::forensic

namespace orvix::graphics::metal::forensic {

std::optional<bool> enabled;
std::deque<Record> history;
bool active = false;
uint32_t remaining = 0;
uint32_t captures = 0;
uint64_t draws = 0;
// Null also during a capture whose log could not be opened; the trace then runs without per-draw
// lines.
std::FILE* state = nullptr;
uint32_t memory_order_mode = 0;

namespace {

// Request files are a number or a label: anything longer is not a request.
constexpr size_t kSignpostBytes = 192;
constexpr auto kIgnoredRequestLogInterval = std::chrono::seconds(1);
// The label becomes part of file names, so only these fixed words are accepted from a request.
constexpr const char* kTraceLabels[] = {"near", "far", "flash", "check"};
constexpr const char* kDefaultLabel = "check";

std::string InRoot(std::string_view name) { return root + "/" + std::string(name); }

// Replaces the file by default; pass std::ios::app to add to it. A file that cannot be opened is
// passed over silently.
void WriteText(const std::string& path, std::string_view text, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream file(path, std::ios::binary | std::ios::out | mode);
  file << text;
}

void WriteStatus(std::string_view text) { WriteText(InRoot("status.txt"), text); }

// A request that stays in place is seen at every frame: its line is written at most once a second.
void LogIgnoredRequest(std::string_view name, uint32_t maximum) {
  static std::unordered_map<std::string, std::chrono::steady_clock::time_point> last_logged;
  const auto now = std::chrono::steady_clock::now();
  auto [it, inserted] = last_logged.try_emplace(std::string(name), now);
  if (!inserted && now - it->second < kIgnoredRequestLogInterval) return;
  // The time moves only when a line is written. A bad file seen at 0, 0.5 and 1.0 s is logged at 0
  // and 1.0 s; each request name has its own clock.
  it->second = now;
  ORVIX_LOG_WARN(log::core(), "MetalForensics ignored {}: not a number from 0 to {}", name, maximum);
}

// The request's value, deleting the file; none (and the file left) when it is missing or bad.
std::optional<uint32_t> TakeValueRequest(std::string_view name, uint32_t maximum) {
  const std::string path = InRoot(name);
  const std::optional<std::string> text = ReadRequest(path);
  if (!text) return std::nullopt;
  const std::optional<uint32_t> value =
      text->size() > kRequestFileLimit ? std::nullopt : ParseRequestValue(*text, maximum);
  if (!value) {
    LogIgnoredRequest(name, maximum);
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::remove(path, error);
  return value;
}

bool TakeFlagRequest(std::string_view name) {
  std::error_code error;
  // True only when a file was actually removed, so the content does not matter and a file that
  // cannot be deleted does not count as a request.
  return std::filesystem::remove(InRoot(name), error);
}

// Written as a quoted, zero-padded string, because many JSON readers hold numbers as doubles and
// would round a 64-bit hash.
std::string ShaderHash(uint64_t hash) { return fmt::format("{:016X}", hash); }

// Writes one inner array per fetch constant, 32 arrays of 6 words. Word 2 of constant 1 is
// textures[1 * 6 + 2], element 8.
void AppendTextures(std::string& line, const Record& record) {
  line += "[";
  for (uint32_t i = 0; i < kTextureFetchConstantCount; ++i) {
    line += i ? ",[" : "[";
    for (uint32_t w = 0; w < kTextureFetchConstantWords; ++w) {
      if (w) line += ",";
      line += std::to_string(record.textures[i * kTextureFetchConstantWords + w]);
    }
    line += "]";
  }
  line += "]";
}

std::string HistoryLine(const Record& record) {
  std::string line = fmt::format(R"({{"frame":{},"vs":"{}","ps":"{}","depth":{},"depth_info":{},"raster":{},"count":{},"textures":)",
                                 record.frame, ShaderHash(record.vertex_shader_hash),
                                 ShaderHash(record.pixel_shader_hash), record.depth_control, record.depth_info,
                                 record.raster, record.count);
  AppendTextures(line, record);
  line += "}\n";
  return line;
}

// Differs from HistoryLine in carrying the draw's number within the capture and leaving out
// depth_info and raster.
std::string CaptureDrawLine(const Record& record, uint64_t draw) {
  std::string line = fmt::format(R"({{"frame":{},"draw":{},"vs":"{}","ps":"{}","depth":{},"count":{},"textures":)",
                                 record.frame, draw, ShaderHash(record.vertex_shader_hash),
                                 ShaderHash(record.pixel_shader_hash), record.depth_control, record.count);
  AppendTextures(line, record);
  line += "}\n";
  return line;
}

// The text of a JSON string, quotes and control characters escaped.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The match is exact: "far" is kept, while "Far", "far " and an empty line all become "check".
std::string Label(std::string_view first_line) {
  for (const char* label : kTraceLabels) {
    if (first_line == label) return label;
  }
  return kDefaultLabel;
}

// The first line of capture.request (without its line end), deleting the file; none when there
// is no request.
std::optional<std::string> TakeCaptureRequest() {
  const std::string path = InRoot("capture.request");
  std::optional<std::string> text = ReadRequest(path);
  if (!text) return std::nullopt;
  std::error_code error;
  // Deleted before the request is judged, so one refused for the limit or for disk space is not
  // answered again at each boundary.
  std::filesystem::remove(path, error);
  // Without a line end, find gives npos and substr keeps the whole text. "far\r\n" is cut to
  // "far\r" and then to "far"; an empty file gives an empty line, which is still a request.
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void OpenResolveLogs(uint64_t f) {
  // An open stream must be closed before it is opened again, or open fails. Closing one that is
  // not open sets its fail bit, which a successful open clears.
  transfer_log.close();
  ownership_log.close();
  transfer_log.open(InRoot("transfers-" + std::to_string(f) + ".csv"), std::ios::trunc);
  transfer_log << "resolve_count,event,target,source,host_depth,start,end,x,y,width,height,load,preserve\n";
  ownership_log.open(InRoot("ownership-" + std::to_string(f) + ".csv"), std::ios::trunc);
  ownership_log << "resolve,event,base,pitch,offset,width,rows,key,format,samples,address,clears\n";
  resolve_bytes = 0;
  resolve_index = 0;
}

void ServeOrderRequest(uint64_t f) {
  // The maximum of 3 is both mode bits together, 1 | 2. The mode then holds until another request
  // changes it.
  const std::optional<uint32_t> mode = TakeValueRequest("order.request", 3);
  if (!mode) return;
  memory_order_mode = *mode;
  WriteText(InRoot("order-mode.txt"), fmt::format("{}\n", *mode));
  WriteText(InRoot("order-events.csv"), fmt::format("{},{}\n", f, *mode), std::ios::app);
  WriteStatus(fmt::format("MODE: {} (0 baseline / 1 memexport / 2 resolve / 3 both).\n", *mode));
  ORVIX_LOG_WARN(log::core(), "MetalOrder mode={} frame={}", *mode, f);
}

bool EnoughFreeSpace() {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(root, error);
  // space() reports -1, the largest unsigned value, for a figure it cannot determine; without the
  // explicit test that would pass as plenty of room.
  return !error && space.available != static_cast<std::uintmax_t>(-1) && space.available >= kCaptureFreeSpaceBytes;
}

void StartTraceCapture(MTL::Device* device, const std::string& label, uint64_t f) {
  if (!EnoughFreeSpace()) {
    WriteStatus("ERROR: need 2 GB of free disk space.\n");
    return;
  }
  MTL::CaptureManager* manager = MTL::CaptureManager::sharedCaptureManager();
  if (!manager->supportsDestination(MTL::CaptureDestinationGPUTraceDocument)) {
    WriteStatus("ERROR: Metal GPU trace capture unavailable.\n");
    return;
  }
  // Counted after the disk and support checks, which therefore cost nothing, but before
  // startCapture, so a start that fails still uses one of the session's captures.
  const uint32_t n = ++captures;
  const std::string base = fmt::format("{}/{}-{}-frame-{}", root, label, n, f);
  // Saved before the capture begins, so it holds the draws that led up to it.
  SaveHistory(base + "-history.jsonl");
  const std::string trace = base + ".gputrace";
  MTL::CaptureDescriptor* descriptor = MTL::CaptureDescriptor::alloc()->init();
  descriptor->setCaptureObject(device);
  descriptor->setDestination(MTL::CaptureDestinationGPUTraceDocument);
  descriptor->setOutputURL(NS::URL::fileURLWithPath(NS::String::string(trace.c_str(), NS::UTF8StringEncoding)));
  NS::Error* error = nullptr;
  const bool started = manager->startCapture(descriptor, &error);
  descriptor->release();
  if (!started) {
    const char* description = error && error->localizedDescription() ? error->localizedDescription()->utf8String()
                                                                       : "unknown";
    WriteStatus(fmt::format("ERROR: {}\n", description));
    ORVIX_LOG_ERROR(log::core(), "MetalForensics capture failed: {}", description);
    return;
  }
  active = true;
  // Must be set together with active, as Boundary counts it down to end the capture.
  remaining = kCaptureBoundaries;
  draws = 0;
  state = std::fopen((base + ".jsonl").c_str(), "w");
  WriteStatus(fmt::format("CAPTURING: {} (one command buffer; wait for COMPLETE).\n", label));
  ORVIX_LOG_WARN(log::core(), "MetalForensics started label={} frame={} path={}", label, f, trace);
}

void ServeCaptureRequest(MTL::Device* device, uint64_t f) {
  const std::optional<std::string> first_line = TakeCaptureRequest();
  if (!first_line) return;
  const std::string label = Label(*first_line);
  if (captures >= kCaptureLimit) {
    WriteStatus("LIMIT: 8 captures per session.\n");
    return;
  }
  // Compact mode finishes within this call: active stays false, so Draw adds no signposts and
  // Finish has nothing to do. It shares the capture counter and limit with GPU traces.
  if (std::getenv(kCompactVariable)) {
    const uint32_t n = ++captures;
    const std::string base = fmt::format("{}/{}-{}-frame-{}", root, label, n, f);
    SaveHistory(base + "-history.jsonl");
    WriteText(base + "-order-mode.txt", fmt::format("{}\n", memory_order_mode));
    WriteStatus(fmt::format("COMPLETE: {}; compact draw history saved.\n", label));
    ORVIX_LOG_WARN(log::core(), "MetalForensics compact label={} frame={} path={}", label, f, base);
    return;
  }
  StartTraceCapture(device, label, f);
}

}  // namespace

std::optional<std::string> ReadRequest(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text(kRequestFileLimit + 1, '\0');
  file.read(text.data(), std::streamsize(text.size()));
  // Reading a file shorter than the buffer sets the fail and end bits, which is the normal case
  // here; only bad() means a real read error, and gcount gives the length read.
  if (file.bad()) return std::nullopt;
  text.resize(size_t(file.gcount()));
  return text;
}

std::optional<uint32_t> ParseRequestValue(std::string_view text, uint32_t maximum) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  // For " 3\r\n" both the first and the last non-blank are at index 1, so the length is 1 - 1 + 1
  // and "3" is left.
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check turns down "3x", where from_chars stops early without an error. "-1" and "+1"
  // fail as an unsigned value, and 4294967296 is reported as out of range.
  if (error != std::errc() || end != text.data() + text.size() || value > maximum) return std::nullopt;
  return value;
}

// The order matters: the ended frame's logs are closed before new requests can reopen them, and a
// running capture is counted down before a new one may start.
void Boundary(MTL::Device* device) {
  const char* folder = std::getenv(kControlFolderVariable);
  if (!device || !folder) return;
  root = folder;
  const uint64_t f = ++frame;
  if (capture_resolves) {
    transfer_log.close();
    ownership_log.close();
    // The frame that ended is f - 1, the number PassPathBase used during it, so this history sits
    // beside that frame's CSV and snapshots.
    SaveHistory(InRoot("pass-" + std::to_string(f - 1) + "-history.jsonl"));
  }
  // Taken anew at each boundary, so one request file covers one frame: found at boundary 10, it
  // logs frame 10 and is closed at boundary 11.
  capture_resolves = TakeFlagRequest("ownership.request");
  if (const std::optional<uint32_t> value = TakeValueRequest("transfer-load.request", 1)) {
    preserve_transfer_load = *value != 0;
    WriteText(InRoot("transfer-load.status"), fmt::format("{},{}\n", f, *value));
  }
  if (const std::optional<uint32_t> value = TakeValueRequest("sample-order.request", 1)) {
    use_edram_sample_order = *value;
    WriteText(InRoot("sample-order.status"), fmt::format("{},{}\n", f, *value));
  }
  if (capture_resolves) OpenResolveLogs(f);
  ServeOrderRequest(f);
  if (active) {
    // A capture started at boundary 10 has 2 left; boundary 11 leaves 1 and boundary 12 leaves 0
    // and finishes it. It ends sooner if Metal is no longer capturing.
    if (remaining) --remaining;
    if (!MTL::CaptureManager::sharedCaptureManager()->isCapturing() || !remaining) Finish("watchdog or frame boundary");
  }
  // Tested again because Finish may just have cleared active. While a capture runs, a new
  // capture.request stays in the folder until it ends.
  if (!active) ServeCaptureRequest(device, f);
}

void Draw(MTL::RenderCommandEncoder* encoder, const RegisterFile& regs, uint64_t vertex_shader_hash,
          uint64_t pixel_shader_hash, uint32_t depth_control, uint32_t count) {
  // Cached so that the environment is not searched for every draw.
  if (!enabled) enabled = std::getenv(kControlFolderVariable) != nullptr;
  if (!*enabled || !encoder) return;
  // The values follow Record's field order; the last ones are all uint32_t, so swapping two would
  // compile without complaint.
  Record record{frame,
                vertex_shader_hash,
                pixel_shader_hash,
                depth_control,
                count,
                regs.Read(reg::RB_DEPTH_INFO::kRegisterIndex),
                regs.Read(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex),
                {}};
  // Copies all 32 * 6 = 192 words now, since the registers may hold other values by the time the
  // history is saved.
  for (uint32_t i = 0; i < record.textures.size(); ++i) record.textures[i] = regs.Read(reg::kFetchConstantsBase + i);
  if (active) {
    const uint64_t d = ++draws;
    char signpost[kSignpostBytes];
    // The draw number is the one in the capture's JSON log, so a signpost in the trace can be
    // matched to its line.
    std::snprintf(signpost, sizeof(signpost), "QDXN frame=%llu draw=%llu VS=%016llX PS=%016llX Z=%08X count=%u",
                  static_cast<unsigned long long>(frame), static_cast<unsigned long long>(d),
                  static_cast<unsigned long long>(vertex_shader_hash),
                  static_cast<unsigned long long>(pixel_shader_hash), depth_control, count);
    encoder->insertDebugSignpost(NS::String::string(signpost, NS::UTF8StringEncoding));
    // Past the line limit, draws are still counted and marked in the trace, only no longer logged.
    if (d <= kCaptureDrawLineLimit && state) std::fputs(CaptureDrawLine(record, d).c_str(), state);
  }
  // Dropping the oldest before adding keeps the deque from ever exceeding the limit.
  if (history.size() >= kHistoryLimit) history.pop_front();
  history.push_back(record);
}

void Finish(const char* reason) {
  if (!active) return;
  MTL::CaptureManager* manager = MTL::CaptureManager::sharedCaptureManager();
  // The capture may already have stopped by itself, which is one of the cases in which Boundary
  // calls this.
  if (manager->isCapturing()) manager->stopCapture();
  active = false;
  const std::string why = reason ? reason : "";
  if (state) {
    // The closing line carries the full draw count, which exceeds the number of lines above it
    // when the line limit was reached.
    std::fputs(fmt::format(R"({{"event":"complete","reason":{},"draws":{}}})"
                           "\n",
                           JsonString(why), draws)
                   .c_str(),
               state);
    std::fclose(state);
    state = nullptr;
  }
  WriteStatus(fmt::format("COMPLETE: {}; GPU trace and draw state saved.\n", why));
  ORVIX_LOG_WARN(log::core(), "MetalForensics complete reason={} draws={}", why, draws);
}

void SaveHistory(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return;
  // The history is not cleared, so two saves close together share many of their draws.
  for (const Record& record : history) std::fputs(HistoryLine(record).c_str(), file);
  std::fclose(file);
}

}  // namespace orvix::graphics::metal::forensic
