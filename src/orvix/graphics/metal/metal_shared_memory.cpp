/*
 * Keeps a Metal buffer in step with guest physical memory. Initialize settles once whether the
 * buffer aliases that memory or is separate, and zero_copy_ carries the choice to the other
 * methods. UploadRanges merges page ranges into byte spans for UploadSpan, which marks them valid
 * and, for a separate buffer, copies them. ReadbackCompletedRange moves bytes the other way.
 */
#include "orvix/graphics/metal/metal_shared_memory.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_object_release.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

// Shared storage, default CPU cache mode.
constexpr MTL::ResourceOptions kBufferOptions = 0;
// Ranges of the first upload of the process that are logged.
constexpr size_t kFirstUploadLoggedRanges = 5;

// Shared by all instances; exchange lets one call in the process see true, so the details are
// logged once.
std::atomic<bool> first_upload{true};

}  // namespace

MetalSharedMemory::MetalSharedMemory(MetalCommandProcessor& command_processor, memory::Memory& memory)
    : SharedMemory(memory), command_processor_(command_processor) {}

MetalSharedMemory::~MetalSharedMemory() { Shutdown(); }

bool MetalSharedMemory::Initialize() {
  if (!InitializeCommon()) {
    ORVIX_LOG_ERROR(log::core(), "Metal shared memory: the runtime refused its invalidation callback");
    return false;
  }
  MTL::Device* device = command_processor_.GetMetalDevice();
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "Metal device is null in MetalSharedMemory::Initialize");
    return false;
  }
  uint8_t* guest = memory().physical_membase();
  if (!guest) {
    ORVIX_LOG_ERROR(log::core(), "Metal shared memory: Xbox RAM is null");
    return false;
  }

  // Aliasing needs the setting, unified memory and a page-aligned address. If one is lacking, or
  // Metal refuses, the separate buffer below is used.
  if (graphics::cvars::metal_shared_memory_zero_copy.get() && device->hasUnifiedMemory()) {
    if (reinterpret_cast<uintptr_t>(guest) % memory::page_size() != 0) {
      ORVIX_LOG_WARN(log::core(), "Metal shared memory: Xbox RAM not page-aligned for bytes-no-copy");
    } else {
      // The null deallocator leaves ownership of the guest memory where it was, so that memory
      // must outlive the buffer.
      buffer_ = device->newBuffer(guest, kBufferSize, kBufferOptions, nullptr);
      if (buffer_) {
        zero_copy_ = true;
        ORVIX_LOG_DEBUG(log::core(), "Metal shared memory: using bytes-no-copy buffer");
      } else {
        ORVIX_LOG_WARN(log::core(), "Metal shared memory: bytes-no-copy buffer creation failed");
      }
    }
  }
  if (!buffer_) buffer_ = device->newBuffer(kBufferSize, kBufferOptions);
  if (!buffer_) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create Metal shared memory buffer");
    return false;
  }
  if (zero_copy_) {
    ORVIX_LOG_DEBUG(log::core(), "Metal shared memory: skipping initial copy (zero-copy)");
    return true;
  }
  // Every page stays invalid: the copy only spares the GPU stale zeros. A new buffer is zeros, so
  // only what guest memory holds is copied (touching the rest would commit it all on the host).
  auto* contents = static_cast<uint8_t*>(buffer_->contents());
  for (const auto& [offset, length] : memory().PhysicalDataRuns()) {
    // Relies on runs in ascending order: after one that starts past the buffer, the rest are
    // skipped.
    if (offset >= kBufferSize) break;
    // Clips a run that crosses the end: one of 0x3000 bytes starting 0x1000 before it copies
    // 0x1000.
    std::memcpy(contents + offset, guest + offset, std::min<uint64_t>(length, kBufferSize - offset));
  }
  return true;
}

void MetalSharedMemory::Shutdown() {
  ReleaseAndClear(buffer_);
  // Initialize only ever sets this to true, so it must be reset here before a later start with a
  // separate buffer.
  zero_copy_ = false;
  ShutdownCommon();
}

bool MetalSharedMemory::UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>& upload_page_ranges) {
  const uint32_t page_shift = page_size_log2();
  if (first_upload.exchange(false)) {
    ORVIX_LOG_DEBUG(log::core(), "MetalSharedMemory::UploadRanges: page_size={}, {} ranges to upload",
                    uint64_t(1) << page_shift, upload_page_ranges.size());
    const size_t logged = std::min(upload_page_ranges.size(), kFirstUploadLoggedRanges);
    for (size_t i = 0; i < logged; ++i) {
      const auto [page, count] = upload_page_ranges[i];
      ORVIX_LOG_DEBUG(log::core(), "  Range[{}]: page={} count={} -> byte offset=0x{:08X} length={}", i, page, count,
                      uint64_t(page) << page_shift, uint64_t(count) << page_shift);
    }
  }
  if (!buffer_ || upload_page_ranges.empty()) return true;
  const uint8_t* guest = nullptr;
  if (!zero_copy_) {
    guest = memory().physical_membase();
    if (!guest) {
      ORVIX_LOG_ERROR(log::core(), "MetalSharedMemory::UploadRanges: Xbox RAM is null");
      return false;
    }
  }

  // The pairs are ascending but may overlap: merged into spans, each page is copied and marked once.
  uint64_t span_start = 0;
  // The span starts empty, so the first flush in the loop does nothing.
  uint64_t span_end = 0;
  for (const auto& [page, count] : upload_page_ranges) {
    // Widened to 64 bits, since a shifted page number can exceed 32. After the clamp to
    // kBufferSize the casts below lose nothing.
    const uint64_t start = uint64_t(page) << page_shift;
    if (start >= kBufferSize) continue;
    const uint64_t end = std::min((uint64_t(page) + count) << page_shift, uint64_t(kBufferSize));
    // Joins ranges that overlap or touch. With 4 KiB pages, {0,2}, {1,3}, {8,1} become [0,
    // 0x4000), flushed when page 8 arrives, and [0x8000, 0x9000), flushed after the loop.
    if (start <= span_end && span_end > span_start) {
      span_end = std::max(span_end, end);
      continue;
    }
    UploadSpan(uint32_t(span_start), uint32_t(span_end), guest);
    span_start = start;
    span_end = end;
  }
  UploadSpan(uint32_t(span_start), uint32_t(span_end), guest);
  ORVIX_LOG_DEBUG(log::core(), "MetalSharedMemory::UploadRanges: Copied {} ranges to Metal buffer",
                  upload_page_ranges.size());
  return true;
}

void MetalSharedMemory::UploadSpan(uint32_t start, uint32_t end, const uint8_t* guest) {
  if (start >= end) return;
  MakeRangeValid(start, end - start, false);
  // With zero copy guest is null, so the copy below must not be reached.
  if (zero_copy_) return;
  std::memcpy(static_cast<uint8_t*>(buffer_->contents()) + start, guest + start, end - start);
}

// Nothing here waits for the GPU; the caller must know that the writes are complete.
bool MetalSharedMemory::ReadbackCompletedRange(uint32_t offset, uint32_t length) {
  if (!buffer_) return false;
  const uint64_t buffer_length = std::min<uint64_t>(buffer_->length(), kBufferSize);
  // Subtracting avoids a 32-bit wrap: offset 0xFFFFFFF0 plus length 0x20 would add up to 0x10 and
  // seem to fit.
  if (length > buffer_length || offset > buffer_length - length) return false;
  // The GPU wrote guest memory itself.
  if (zero_copy_) return true;
  uint8_t* guest = memory().physical_membase();
  const auto* contents = static_cast<const uint8_t*>(buffer_->contents());
  if (!guest || !contents) return false;
  // Through the GPU's view: these are the GPU's stores, which must not count as guest writes.
  const uint32_t guest_offset = offset & (kBufferSize - 1);
  std::memcpy(guest + guest_offset, contents + offset, length);
  return true;
}

}  // namespace orvix::graphics::metal
