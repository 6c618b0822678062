// Swap, copy and resolved-memory tracking: the swap commits the frame's work and hands the front
// buffer to the presenter; a copy encodes a resolve and commits it at once or leaves it in the
// open command buffer, remembering the guest memory it wrote.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_shared_memory.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/profile.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/ui/metal/metal_presenter.h"

namespace orvix::graphics::metal {

namespace {

// One past the last 32-bit address. It is held in 64 bits so that a range can end at exactly 4 GiB
// without wrapping to 0.
constexpr uint64_t kAddressSpaceEnd = uint64_t(1) << 32;
constexpr const char* kCpuVisibilityTestVariable = "QDXN_METAL_CPU_VISIBILITY_TEST";

// Register ranges whose writes make the draw path upload constants again.
constexpr uint32_t kVertexFloatConstantsEnd = reg::kAluConstantsBase + 0x400;
// The pixel bank follows the vertex bank directly. Each is 0x400 registers, which is 256 constants
// of four words.
constexpr uint32_t kPixelFloatConstantsEnd = reg::kAluConstantsBase + 0x800;
// 32 groups of six registers; WriteRegister divides by the same six to find the group.
constexpr uint32_t kFetchConstantsEnd = reg::kFetchConstantsBase + 32 * 6;
constexpr uint32_t kBoolLoopConstantsEnd = reg::kBoolConstantsBase + 8 + 32;

// The static_assert in IssueSwap holds the tables to these sizes: 256 words of four bytes, and 128
// segments of three words.
constexpr size_t kGammaRamp256Bytes = 1024;
constexpr size_t kGammaRampPwlBytes = 1536;
// The front buffer's format when the texture cache does not say.
constexpr xenos::TextureFormat kDefaultSwapFormat = xenos::TextureFormat::k_8_8_8_8;

// Rate-limited lines: the first eight misses and every 120th after; every 120th wait.
constexpr uint64_t kMissesAlwaysLogged = 8;
constexpr uint64_t kLogEvery = 120;

// Adds in 64 bits and clamps: base FFFFF000 with length 2000 (hex) ends at 100000000, not at
// 100001000.
uint64_t RangeEnd(uint64_t base, uint64_t length) { return std::min(base + length, kAddressSpaceEnd); }

// Only the variable's presence counts, so an empty value turns the test on too.
bool CpuVisibilityTestRequested() { return std::getenv(kCpuVisibilityTestVariable) != nullptr; }

// The guest's two 2:10:10:10 front-buffer formats.
bool Is2101010(xenos::TextureFormat format) {
  return format == xenos::TextureFormat::k_2_10_10_10 || format == xenos::TextureFormat::k_2_10_10_10_AS_16_16_16_16;
}

}  // namespace

// Closes the frame first and presents second, so a missing presenter or render target cache still
// leaves the work committed and the per-frame state reset. The size passed in is only a fallback:
// when the texture cache supplies a front buffer, that texture's own size replaces it.
void MetalCommandProcessor::IssueSwap(uint32_t frontbuffer_ptr, uint32_t frontbuffer_width,
                                      uint32_t frontbuffer_height) {
  profile::Swap(frontbuffer_width, frontbuffer_height);
  ProcessCompletedSubmissions();
  // From here on ForceIssueSwap does nothing.
  swap_issued_ = true;
  // Ends the encoder and commits what is open, so the frame's draws are on the queue before the
  // front buffer texture is requested below.
  EndCommandBuffer();
  forensic::Boundary(device_);
  if (primitive_processor_ && frame_open_) {
    primitive_processor_->EndFrame();
    // With this cleared, the next EnsureCommandBuffer that opens a command buffer calls BeginFrame
    // on the caches again.
    frame_open_ = false;
  }
  // Resolved ranges are remembered within one frame only.
  ClearResolvedMemory();
  if (shared_memory_ && graphics::cvars::clear_memory_page_state.get()) {
    shared_memory_->SetSystemPageBlocksValidWithGpuDataWritten();
  }

  auto* presenter = dynamic_cast<ui::metal::MetalPresenter*>(graphics_system()->presenter());
  if (!presenter || !render_target_cache_) return;
  uint32_t width = frontbuffer_width ? frontbuffer_width : default_width_;
  uint32_t height = frontbuffer_height ? frontbuffer_height : default_height_;

  MTL::Texture* texture = nullptr;
  bool is_2_10_10_10 = false;
  if (texture_cache_) {
    uint32_t texture_width = 0, texture_height = 0;
    xenos::TextureFormat format = kDefaultSwapFormat;
    texture = texture_cache_->RequestSwapTexture(texture_width, texture_height, format);
    if (texture) {
      width = texture_width;
      height = texture_height;
      is_2_10_10_10 = Is2101010(format);
    }
    // The two tables go up together, so a write to either one sends both. The flags are set only
    // on success, so a failed upload is tried again at the next swap.
    if (!gamma_ramp_256_uploaded_ || !gamma_ramp_pwl_uploaded_) {
      // The presenter takes the tables as contiguous words.
      std::array<uint32_t, kGammaRamp256EntryCount> table;
      for (uint32_t i = 0; i < kGammaRamp256EntryCount; ++i) table[i] = gamma_ramp_256_entry(i).value;
      std::array<uint32_t, kGammaRampPWLSegmentCount * 3> pwl;
      // Flattens segment and component into one index: word 7 is component 1 of segment 2.
      for (uint32_t i = 0; i < pwl.size(); ++i) pwl[i] = gamma_ramp_pwl(i / 3, i % 3).value;
      static_assert(sizeof(table) == kGammaRamp256Bytes && sizeof(pwl) == kGammaRampPwlBytes);
      if (presenter->UpdateGammaRamp(table.data(), sizeof(table), pwl.data(), sizeof(pwl))) {
        gamma_ramp_256_uploaded_ = gamma_ramp_pwl_uploaded_ = true;
      } else {
        ORVIX_LOG_WARN(log::core(), "Metal IssueSwap: gamma ramp upload failed");
      }
    }
  }

  if (texture) {
    presenter->RefreshGuestOutput(
        width, height, width, height,
        [texture, presenter, width, height, is_2_10_10_10](ui::Presenter::GuestOutputRefreshContext& context) {
          auto& metal_context = static_cast<ui::metal::MetalGuestOutputRefreshContext&>(context);
          metal_context.is_8bpc_out_ref() = !is_2_10_10_10;
          uint64_t signal_value = 0;
          // The texture's view reads the channels through the front buffer's fetch swizzle, and
          // a resolve's red-blue swap is already in its memory: nothing is exchanged here.
          const bool copied =
              presenter->CopyTextureToGuestOutput(texture, metal_context.guest_output_texture(), width, height,
                                                  false, is_2_10_10_10, &signal_value);
          // The value stays 0 unless the copy supplies one, and a 0 is not handed on.
          if (copied && signal_value) metal_context.set_event_value(signal_value);
          return copied;
        });
    return;
  }
  static std::atomic<uint64_t> misses{0};
  // fetch_add returns the count before this miss, so adding one numbers the first miss 1. Misses 1
  // to 8 are logged, then 120, 240 and so on.
  const uint64_t miss = misses.fetch_add(1, std::memory_order_relaxed) + 1;
  if (miss <= kMissesAlwaysLogged || miss % kLogEvery == 0) {
    ORVIX_LOG_WARN(log::core(), "Metal presentation: missing swap texture #{} ptr={:08X} {}x{}; retaining previous frame",
                   miss, frontbuffer_ptr, frontbuffer_width, frontbuffer_height);
  }
  // A caller that gave a full size keeps the previous picture. If either dimension is zero, the
  // presenter gets a refresh of zero size whose callback reports that nothing was drawn.
  if (frontbuffer_width && frontbuffer_height) return;
  presenter->RefreshGuestOutput(0, 0, 0, 0, [](ui::Presenter::GuestOutputRefreshContext&) { return false; });
}

// Passes no front buffer address; the default size keeps the previous picture if there is no swap
// texture.
void MetalCommandProcessor::ForceIssueSwap() {
  if (!swap_issued_) IssueSwap(0, default_width_, default_height_);
}

// Returns false only when no command buffer can be had or the resolve itself fails. A missing
// render target cache or a resolve that wrote nothing counts as handled.
bool MetalCommandProcessor::IssueCopy() {
  // Metal allows one open encoder per command buffer, so the render encoder must end before the
  // resolve encodes its own.
  EndRenderEncoder();
  MTL::CommandBuffer* command_buffer = EnsureCommandBuffer();
  if (!command_buffer) {
    ORVIX_LOG_ERROR(log::core(), "MetalCommandProcessor::IssueCopy: failed to get command buffer");
    return false;
  }
  if (!render_target_cache_) {
    ORVIX_LOG_WARN(log::core(), "MetalCommandProcessor::IssueCopy - No render target cache");
    return true;
  }
  uint32_t written_base = 0, written_length = 0;
  if (!render_target_cache_->Resolve(*memory(), written_base, written_length, command_buffer)) {
    ORVIX_LOG_ERROR(log::core(), "MetalCommandProcessor::IssueCopy - Resolve failed");
    return false;
  }
  // Without written guest memory there is nothing to track and no reason to commit early.
  if (!written_length) return true;
  // Marked before the choice of commit below, so the range is known as resolved even while the
  // commands are still waiting in the open command buffer.
  MarkResolvedMemory(written_base, written_length);
  // Either switch makes the copy block until the GPU has finished and the bytes are read back,
  // whether or not anything was drawn.
  const bool wait_for_readback =
      (forensic::memory_order_mode & forensic::kMemoryOrderResolve) || CpuVisibilityTestRequested();
  if (!draws_in_submission_ && !wait_for_readback) {
    // Nothing drawn yet reads it: the resolve rides along with the next commit.
    resolve_submit_deferred_ = true;
    return true;
  }
  if (!wait_for_readback) {
    // Draws are already in this command buffer, so it is committed now together with the resolve.
    EndCommandBuffer();
    return true;
  }
  WaitForResolveReadback(written_base, written_length);
  return true;
}

// Expects an open command buffer that holds the resolve. The extra reference is needed because
// EndCommandBuffer releases the member's own and clears it, while the status is still read
// afterwards.
void MetalCommandProcessor::WaitForResolveReadback(uint32_t base, uint32_t length) {
  MTL::CommandBuffer* command_buffer = command_buffer_->retain();
  // Shared with the handler: if the wait times out, the handler may run after this method has
  // returned and still needs a live promise.
  auto completed = std::make_shared<std::promise<void>>();
  std::future<void> completion = completed->get_future();
  // Metal takes completion handlers only before the commit, so this has to come before
  // EndCommandBuffer.
  AddCountedCompletionHandler(command_buffer, [completed](MTL::CommandBuffer*) { completed->set_value(); });
  const auto start = std::chrono::steady_clock::now();
  EndCommandBuffer();
  const bool finished = completion.wait_for(kGpuWaitLimit) == std::future_status::ready;
  const double waited_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // A completion handler also runs for a command buffer that ended in an error, so the status is
  // checked besides the wait.
  const bool done = finished && command_buffer->status() == MTL::CommandBufferStatusCompleted;
  auto* metal_shared_memory = dynamic_cast<MetalSharedMemory*>(shared_memory_.get());
  const bool read_back = done && metal_shared_memory && metal_shared_memory->ReadbackCompletedRange(base, length);
  command_buffer->release();
  if (!read_back) ORVIX_LOG_ERROR(log::core(), "MetalVisibility resolve completion/readback failed");
  profile::Event("resolve_completion_wait", waited_ms);
  static std::atomic<uint64_t> waits{0};
  const uint64_t count = waits.fetch_add(1, std::memory_order_relaxed) + 1;
  // A failed readback is logged each time; successful waits are logged at counts 1, 121, 241 and
  // so on.
  if (!read_back || count % kLogEvery == 1) {
    ORVIX_LOG_WARN(log::core(), "MetalVisibility resolve completed={} address={:08X} length={} count={}", done, base,
                   length, count);
  }
}

// Keeps the list in address order with near neighbours merged. With 1000 to 2000 (hex) held,
// marking base 2000 with length 1000 finds the two touching, drops the old entry and stores base
// 1000 with length 2000.
void MetalCommandProcessor::MarkResolvedMemory(uint32_t base, uint32_t length) {
  if (!length) return;
  uint64_t start = base;
  uint64_t end = RangeEnd(base, length);
  // Ranges at most one byte apart from the new one are absorbed into it.
  std::erase_if(resolved_ranges_, [&](const ResolvedRange& range) {
    const uint64_t range_start = range.base;
    const uint64_t range_end = RangeEnd(range.base, range.length);
    if (range_start > end + 1 || start > range_end + 1) return false;
    start = std::min(start, range_start);
    end = std::max(end, range_end);
    return true;
  });
  // A merge that covers the whole address space is 2^32 bytes long, which a 32-bit length cannot
  // hold, so it is stored as UINT32_MAX.
  const uint64_t merged_length = std::min(kAddressSpaceEnd - start, end - start);
  if (!merged_length) return;
  const ResolvedRange merged{uint32_t(start), uint32_t(std::min<uint64_t>(merged_length, UINT32_MAX))};
  const auto place = std::lower_bound(resolved_ranges_.begin(), resolved_ranges_.end(), merged.base,
                                      [](const ResolvedRange& range, uint32_t b) { return range.base < b; });
  resolved_ranges_.insert(place, merged);
  CoalesceResolvedRanges();
}

// Bounds the list by joining the two neighbours with the smallest gap until it fits. No marked
// range is lost, but the bytes in a closed gap then count as resolved too. The limit must be at
// least 1, because each merge needs two entries.
void MetalCommandProcessor::CoalesceResolvedRanges() {
  if (resolved_ranges_.size() <= kMaxResolvedRanges) return;
  std::sort(resolved_ranges_.begin(), resolved_ranges_.end(),
            [](const ResolvedRange& a, const ResolvedRange& b) { return a.base < b.base; });
  while (resolved_ranges_.size() > kMaxResolvedRanges) {
    size_t closest = 0;
    uint64_t closest_gap = UINT64_MAX;
    for (size_t i = 0; i + 1 < resolved_ranges_.size(); ++i) {
      const uint64_t end = RangeEnd(resolved_ranges_[i].base, resolved_ranges_[i].length);
      const uint64_t next = resolved_ranges_[i + 1].base;
      // Overlapping or touching neighbours give 0: a range ending at 2000 (hex) before one
      // starting at 2400 has a gap of 400.
      const uint64_t gap = next > end ? next - end : 0;
      if (gap < closest_gap) {
        closest = i;
        closest_gap = gap;
        // No gap can be smaller than 0, so the search stops here.
        if (!gap) break;
      }
    }
    ResolvedRange& low = resolved_ranges_[closest];
    const ResolvedRange& high = resolved_ranges_[closest + 1];
    // The larger end is taken because the upper range may lie wholly inside the lower one.
    const uint64_t end = std::max(RangeEnd(low.base, low.length), RangeEnd(high.base, high.length));
    const uint64_t length = std::min(end - low.base, kAddressSpaceEnd - low.base);
    low.length = uint32_t(std::clamp<uint64_t>(length, 1, UINT32_MAX));
    // The erase moves the later entries and ends the use of both references, so the new length
    // must be stored first.
    resolved_ranges_.erase(resolved_ranges_.begin() + ptrdiff_t(closest) + 1);
  }
}

// Both ranges are half-open, so touching is not overlap: 1000 to 2000 (hex) does not match a query
// from 2000. The sums are 64-bit, so a range that reaches the top of the address space does not
// wrap.
bool MetalCommandProcessor::IsResolvedMemory(uint32_t base, uint32_t length) const {
  const uint64_t end = uint64_t(base) + length;
  return std::any_of(resolved_ranges_.begin(), resolved_ranges_.end(), [&](const ResolvedRange& range) {
    return uint64_t(range.base) + range.length > base && end > range.base;
  });
}

void MetalCommandProcessor::ClearResolvedMemory() { resolved_ranges_.clear(); }

// These are the ranges WriteRegister tests; a change to one must be made in the other.
void MetalCommandProcessor::MarkTrackedConstantRegisters() {
  MarkRegistersWithHandler(reg::kAluConstantsBase, kPixelFloatConstantsEnd - reg::kAluConstantsBase);
  MarkRegistersWithHandler(reg::kBoolConstantsBase, kBoolLoopConstantsEnd - reg::kBoolConstantsBase);
  MarkRegistersWithHandler(reg::kFetchConstantsBase, kFetchConstantsEnd - reg::kFetchConstantsBase);
}

// The base class stores the value first; what follows only records what the draw path has to
// upload or bind again.
void MetalCommandProcessor::WriteRegister(uint32_t index, uint32_t value) {
  CommandProcessor::WriteRegister(index, value);
  if (index >= reg::kAluConstantsBase && index < kPixelFloatConstantsEnd) {
    // The mask gives the place within a bank, provided the base is a multiple of 0x400. Offset
    // 0x12A is 298, and 298 / 4 is constant 74, found in map word 1 at bit 10.
    const uint32_t constant = (index & 0x3FF) / 4;
    const bool vertex = index < kVertexFloatConstantsEnd;
    const std::array<uint64_t, 4>& map = vertex ? float_constant_map_vs_ : float_constant_map_ps_;
    // A write to a constant whose bit is clear sets no flag, so code that changes the map cannot
    // rely on the flag for constants it newly adds.
    if (map[constant / 64] & (uint64_t(1) << (constant % 64))) {
      (vertex ? float_constants_dirty_vs_ : float_constants_dirty_ps_) = true;
    }
  } else if (index >= reg::kBoolConstantsBase && index < kBoolLoopConstantsEnd) {
    bool_loop_constants_dirty_ = true;
  } else if (index >= reg::kFetchConstantsBase && index < kFetchConstantsEnd) {
    fetch_constants_dirty_ = true;
    // One bit per group of six registers: a low byte of 0x0D is 13, and 13 / 6 marks group 2. The
    // last register, 191, gives bit 31. This needs a base whose low byte is zero.
    if (texture_cache_) texture_cache_->MarkTextureBindingsOutOfSync(uint32_t(1) << ((index & 0xFF) / 6));
  }
}

void MetalCommandProcessor::OnGammaRamp256EntryTableValueWritten() { gamma_ramp_256_uploaded_ = false; }

void MetalCommandProcessor::OnGammaRampPWLValueWritten() { gamma_ramp_pwl_uploaded_ = false; }

// Writes the value with a GPU blit instead of the CPU, so it lands after the work already encoded
// in the command buffer. False means that no write was queued.
bool MetalCommandProcessor::QueueShaderDoneWrite(uint32_t address, uint32_t value) {
  if (!shared_memory_ || !shared_memory_buffer_) return false;
  // Only the zero-copy alias of guest memory makes the blit's bytes the guest's.
  if (!memory() || shared_memory_buffer_->contents() != memory()->physical_membase() ||
      shared_memory_buffer_->length() < uint64_t(address) + sizeof(value)) {
    // Also taken when the four bytes would run past the buffer's end. The sum is 64-bit, so
    // FFFFFFFE plus 4 stays above any 32-bit length instead of wrapping to 2.
    return false;
  }
  // Comes before the slice is acquired, because the slice's release is scheduled on this command
  // buffer when it is submitted.
  if (!EnsureCommandBuffer()) return false;
  MTL::Buffer* slice = nullptr;
  uint64_t offset = 0;
  if (!AcquireSpirvArgumentBufferSlice(sizeof(value), sizeof(value), &slice, &offset)) return false;
  // A blit encoder cannot be opened while the render encoder is still encoding.
  EndRenderEncoder();
  MTL::BlitCommandEncoder* blit = command_buffer_->blitCommandEncoder();
  if (!blit) return false;
  std::memcpy(static_cast<uint8_t*>(slice->contents()) + offset, &value, sizeof(value));
  blit->copyFromBuffer(slice, offset, shared_memory_buffer_, address, sizeof(value));
  blit->endEncoding();
  // The word reaches guest memory only when the GPU runs this command buffer, so it is committed
  // at once rather than left for later work.
  EndCommandBuffer();
  return true;
}

// A null pointer or another kind of command processor fails the cast and gives false.
bool QueueMetalShaderDoneWrite(CommandProcessor* command_processor, uint32_t address, uint32_t value) {
  auto* metal = dynamic_cast<MetalCommandProcessor*>(command_processor);
  return metal && metal->QueueShaderDoneWrite(address, value);
}

void MetalCommandProcessor::RestoreEdramSnapshot(const void* snapshot) {
  if (!snapshot) {
    ORVIX_LOG_WARN(log::core(), "MetalCommandProcessor::RestoreEdramSnapshot called with null snapshot");
    return;
  }
  if (!render_target_cache_) {
    ORVIX_LOG_WARN(log::core(),
                   "MetalCommandProcessor::RestoreEdramSnapshot called before render target cache initialization");
    return;
  }
  // Done before the restore, so the old ranges are gone even if the restore throws.
  ClearResolvedMemory();
  // Nothing may throw across the command processor's interface.
  try {
    render_target_cache_->RestoreEdramSnapshot(snapshot);
  } catch (const std::exception& error) {
    ORVIX_LOG_ERROR(log::core(), "MetalCommandProcessor::RestoreEdramSnapshot failed: {}", error.what());
  }
}

// Both hold state derived from guest memory, so each that exists is told of the written range.
void MetalCommandProcessor::TracePlaybackWroteMemory(uint32_t base, uint32_t length) {
  if (shared_memory_) shared_memory_->MemoryInvalidationCallback(base, length, true);
  if (primitive_processor_) primitive_processor_->MemoryInvalidationCallback(base, length, true);
}

}  // namespace orvix::graphics::metal
