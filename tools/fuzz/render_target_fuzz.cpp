// The render-target registers and resolve words are guest values: run arbitrary draws, resolve
// clears and cache clears through a render-target cache and check after each that the ownership
// ranges still cover EDRAM exactly once, that transfers and dump rectangles stay inside it, and
// that no slot points at a deleted target. The first byte chooses the path; then records of nine
// little-endian words: an operation word, then its register words.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include <orvix/log.h>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/render_target/cache.h"
#include "orvix/memory/memory.h"

namespace {

using namespace orvix;
using namespace orvix::graphics;

// Replays each input as a series of operations on one render-target cache that lives as long as
// the process. An input first empties the cache and picks a path; each record then goes through
// Draw, ResolveClear, Dump or a direct call on the cache. The targets are bare objects that enter
// a live set when constructed and leave it when destroyed, so a stale pointer is found by lookup,
// without dereferencing it. Lists returned by an operation are checked on the spot, while the
// ranges and slots kept in the cache are checked after every record.
constexpr uint32_t kRecordWords = 9;

class FuzzRenderTargetCache : public RenderTargetCache {
 public:
  using RenderTargetCache::RenderTargetCache;
  // Shutdown has to run here and not be left to the base destructor: a target deleted later would
  // erase itself from live after that set is already destroyed.
  ~FuzzRenderTargetCache() override { ShutdownCommon(); }

  // Targets left from the previous input go before the path changes, so their teardown still sees,
  // through GetPath, the path they were created under.
  void Start(RenderPath start_path) {
    DestroyAllRenderTargets(false);
    path = start_path;
  }
  RenderPath GetPath() const override { return path; }
  // Compares addresses only, so a deleted target may be passed. Null is never in the set, so
  // callers that allow null must test for it first.
  bool IsLive(const RenderTarget* render_target) const { return live.count(render_target) != 0; }

  RenderPath path = RenderPath::kHostRenderTargets;
  std::unordered_set<const RenderTarget*> live;

 protected:
  class FuzzRenderTarget : public RenderTarget {
   public:
    FuzzRenderTarget(RenderTargetKey key, std::unordered_set<const RenderTarget*>& live)
        : RenderTarget(key), live_(live) {
      live_.insert(this);
    }
    ~FuzzRenderTarget() override { live_.erase(this); }

   private:
    std::unordered_set<const RenderTarget*>& live_;
  };

  bool IsGammaFormatHostStorageSeparate() const override { return true; }
  uint32_t GetMaxRenderTargetWidth() const override { return 8192; }
  uint32_t GetMaxRenderTargetHeight() const override { return 8192; }
  // Every key with format 15 fails, so that failed creations are exercised too.
  RenderTarget* CreateRenderTarget(RenderTargetKey key) override {
    if (key.resource_format == 15) return nullptr;
    return new FuzzRenderTarget(key, live);
  }
  bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const override {
    return format == xenos::DepthRenderTargetFormat::kD24FS8;
  }
};

struct State {
  State() {
    memory = std::make_unique<memory::Memory>();
    if (!memory->Initialize()) __builtin_trap();
    // The cache is built from registers and the initialized memory, so both must exist before it
    // and outlive it.
    cache = std::make_unique<FuzzRenderTargetCache>(registers, *memory, 1, 1);
    const uint32_t words[3] = {};
    vertex_shader = std::make_unique<Shader>(xenos::ShaderType::kVertex, 1, words, 3, std::endian::native);
  }
  std::unique_ptr<memory::Memory> memory;
  RegisterFile registers;
  std::unique_ptr<FuzzRenderTargetCache> cache;
  std::unique_ptr<Shader> vertex_shader;
};

// Walks the ranges in map order; each must be non-empty and start where the last one ended. Ranges
// 0 to 10 and 10 to kTileCount pass, while a second range starting at 12 leaves a gap and one
// starting at 8 overlaps, and both trap. An empty map traps too, since the expected start is still
// 0 at the end.
void CheckOwnership(const FuzzRenderTargetCache& cache) {
  uint32_t expected_start = 0;
  for (const auto& [start, range] : cache.ownership_ranges()) {
    if (start != expected_start || range.end_tile <= start) __builtin_trap();
    expected_start = range.end_tile;
  }
  if (expected_start != edram::kTileCount) __builtin_trap();
}

// Tiles are half-open, so first_tile equal to end_tile is an empty transfer and traps. The source
// is required, so null fails as not live; host_depth_source may be null.
void CheckTransfers(const FuzzRenderTargetCache& cache, const std::vector<RenderTargetCache::Transfer>& transfers) {
  for (const RenderTargetCache::Transfer& transfer : transfers) {
    if (transfer.first_tile >= transfer.end_tile || transfer.end_tile > edram::kTileCount) __builtin_trap();
    if (!cache.IsLive(transfer.source)) __builtin_trap();
    if (transfer.host_depth_source && !cache.IsLive(transfer.host_depth_source)) __builtin_trap();
  }
}

// Runs after operations of every kind, not just draws, so clearing the cache must not leave a
// deleted target in a slot or in its transfers. Null slots are accepted.
void CheckSlots(const FuzzRenderTargetCache& cache) {
  for (uint32_t i = 0; i < RenderTargetCache::kSlotCount; ++i) {
    const RenderTargetCache::RenderTarget* used = cache.last_update_used_render_targets()[i];
    const RenderTargetCache::RenderTarget* accumulated = cache.last_update_accumulated_render_targets()[i];
    if ((used && !cache.IsLive(used)) || (accumulated && !cache.IsLive(accumulated))) __builtin_trap();
    CheckTransfers(cache, cache.last_update_transfers()[i]);
  }
}

// Writes the surface, depth, color, viewport and scissor registers from the record before calling
// Update. Bit 8 of the operation word is the first argument; it lies outside the three bits that
// choose the operation, so 0x100 and 0x000 are both draws but differ in that flag.
void Draw(State& state, const uint32_t* words) {
  RegisterFile& regs = state.registers;
  regs.Write(reg::RB_SURFACE_INFO::kRegisterIndex, words[1]);
  regs.Write(reg::RB_DEPTH_INFO::kRegisterIndex, words[2]);
  for (uint32_t i = 0; i < 4; ++i) regs.Write(reg::RB_COLOR_INFO::kRegisterIndices[i], words[3 + i]);
  // A clipped draw reaching the viewport's bottom, within the scissor.
  regs.Write(reg::PA_CL_VTE_CNTL::kRegisterIndex, 0xC);
  regs.Write(reg::PA_CL_VPORT_YSCALE, 0);
  // The register holds the bits of a float. With the scale at 0 the offset alone sets the
  // position: a high half of 720 is stored as 0x44340000, which is 720.0.
  regs.Write(reg::PA_CL_VPORT_YOFFSET, std::bit_cast<uint32_t>(float(words[8] >> 16)));
  regs.Write(reg::PA_SC_SCREEN_SCISSOR_BR::kRegisterIndex, 0x20002000);
  regs.Write(reg::PA_SC_WINDOW_SCISSOR_BR::kRegisterIndex, 0x20002000);
  reg::RB_DEPTHCONTROL depth_control;
  depth_control.value = words[7] & 3;
  state.cache->Update((words[0] & 0x100) != 0, depth_control, words[8] & 0xFFFF, *state.vertex_shader);
}

void ResolveClear(State& state, const uint32_t* words) {
  draw_util::ResolveInfo info{};
  info.rb_copy_control.value = words[1];
  info.depth_edram_info.value = words[2];
  info.color_edram_info.value = words[3];
  info.depth_original_base = words[4] & edram::kTileMask;
  info.color_original_base = words[5] & edram::kTileMask;
  info.coordinate_info.value = words[6];
  info.height_div_8 = words[7] & 0x7FF;
  RenderTargetCache::Transfer::Rectangle rectangle;
  RenderTargetCache::RenderTarget* depth = nullptr;
  RenderTargetCache::RenderTarget* color = nullptr;
  std::vector<RenderTargetCache::Transfer> depth_transfers, color_transfers;
  if (state.cache->PrepareHostRenderTargetsResolveClear(info, rectangle, depth, depth_transfers, color,
                                                        color_transfers)) {
    // Success must come with at least one target to clear; either one alone may be null.
    if (!depth && !color) __builtin_trap();
    CheckTransfers(*state.cache, depth_transfers);
    CheckTransfers(*state.cache, color_transfers);
  }
}

void Dump(State& state, const uint32_t* words) {
  std::vector<RenderTargetCache::ResolveCopyDumpRectangle> rectangles;
  std::vector<RenderTargetCache::ResolveCopyDispatch> dispatches;
  const uint32_t pitch = words[3] & 0x3FF;
  const uint32_t row_length = words[2] & 0x3FF;
  const uint32_t rows = words[4] & 0x7FF;
  state.cache->GetResolveCopyDispatchesToDump(words[1] & edram::kTileMask, row_length, rows, pitch, rectangles,
                                              dispatches);
  for (const RenderTargetCache::ResolveCopyDumpRectangle& rectangle : rectangles) {
    // Rectangles may touch the limits but not pass them: with 16 rows, first_row 12 and 4 rows end
    // at 16 and pass, while 5 rows end at 17 and trap. The requested row length is masked
    // separately from the pitch and can exceed it, yet last_row_end may not.
    if (!state.cache->IsLive(rectangle.render_target) || rectangle.first_row + rectangle.rows > rows ||
        rectangle.last_row_end > pitch) {
      __builtin_trap();
    }
  }
  for (const RenderTargetCache::ResolveCopyDispatch& dispatch : dispatches) {
    if (dispatch.rectangle_index >= rectangles.size()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static State* state = [] {
    if (spdlog::logger* logger = orvix::GetLoggerRaw(orvix::log::gpu())) logger->set_level(spdlog::level::off);
    return new State();
  }();
  if (!size) return 0;
  state->cache->Start((data[0] & 1) ? RenderTargetCache::RenderPath::kPixelShaderInterlock
                                    : RenderTargetCache::RenderPath::kHostRenderTargets);
  ++data;
  --size;
  // A record is 36 bytes, and a shorter tail is ignored: 80 bytes are one path byte, two records
  // and 7 unused bytes. The path byte leaves the records unaligned, hence the memcpy.
  for (; size >= kRecordWords * 4; data += kRecordWords * 4, size -= kRecordWords * 4) {
    uint32_t words[kRecordWords];
    std::memcpy(words, data, sizeof(words));
    switch (words[0] & 7) {
      // Draws take three of the eight operation values, so they come up more often than any other
      // operation.
      case 0:
      case 1:
      case 2:
        Draw(*state, words);
        break;
      case 3:
        // Resolve clears are prepared only on the host render target path; on the other path the
        // record changes nothing, but the checks below still run.
        if (state->cache->GetPath() == RenderTargetCache::RenderPath::kHostRenderTargets) ResolveClear(*state, words);
        break;
      case 4:
        Dump(*state, words);
        break;
      case 5:
        state->cache->ClearCache();
        break;
      case 6:
        state->cache->BeginFrame();
        break;
      default:
        state->cache->PixelShaderInterlockFullEdramBarrierPlaced();
        break;
    }
    CheckOwnership(*state->cache);
    CheckSlots(*state->cache);
  }
  return 0;
}
