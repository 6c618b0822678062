// Uniforms buffers and argument pages of the Metal command processor: the CPU writes each draw's
// constants and descriptor tables into memory that command buffers still in flight may read, so
// every buffer and page goes back to its pool only from the completion handler of the last command
// buffer that used it.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/profile.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

using Clock = std::chrono::steady_clock;

// Also the starting count of the semaphore, whose permits stand for entries in
// uniforms_available_.
constexpr size_t kInitialUniformsBuffers = 4;
constexpr auto kUniformsBusyLogInterval = std::chrono::seconds(10);

// Rounds up by division, so the alignment need not be a power of two, but it must not be 0. For
// 300 and 256, (300 + 255) / 256 is 2 and the result is 512.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// One ring page holds the uniforms of one draw, so ring_pages is the number of draws a buffer can
// serve. The storage is shared, so the CPU writes through contents(), and it is zeroed before
// first use. The caller owns the returned buffer; null means that the allocation failed.
MTL::Buffer* MetalCommandProcessor::CreateUniformsBuffer(uint64_t ring_pages, NS::String* label) {
  MTL::Buffer* buffer = device_->newBuffer(ring_pages * kUniformsSlotBytes, MTL::ResourceStorageModeShared);
  if (!buffer) return nullptr;
  buffer->setLabel(label);
  std::memset(buffer->contents(), 0, buffer->length());
  return buffer;
}

// Builds the starting pool all or nothing. If one of the buffers cannot be made, those already
// made are released and the whole set is tried again with fewer pages, until even one page per
// buffer fails.
bool MetalCommandProcessor::CreateUniformsPool() {
  uint64_t pages = uniforms_ring_pages_;
  for (;;) {
    std::vector<MTL::Buffer*> made;
    while (made.size() < kInitialUniformsBuffers) {
      MTL::Buffer* buffer = CreateUniformsBuffer(pages, MTLSTR("MslUniformsBuffer"));
      if (!buffer) break;
      made.push_back(buffer);
    }
    if (made.size() == kInitialUniformsBuffers) {
      {
        std::lock_guard lock(uniforms_mutex_);
        for (MTL::Buffer* old : uniforms_pool_) old->release();
        // The pool list keeps every buffer for ownership and counting, while the available list
        // holds the same pointers only for as long as nobody uses them.
        uniforms_pool_ = made;
        uniforms_available_ = made;
      }
      uniforms_semaphore_ = std::make_unique<std::counting_semaphore<>>(ptrdiff_t(kInitialUniformsBuffers));
      if (pages != uniforms_ring_pages_) {
        ORVIX_LOG_WARN(log::core(), "SPIRV-Cross: reduced uniforms ring from {} to {} pages after allocation pressure",
                       uniforms_ring_pages_, pages);
        // The smaller size has to be stored, because EnsureSpirvUniformBufferCapacity uses it to
        // tell when a buffer is full; with the old size, draws would run past the end of the
        // buffer.
        uniforms_ring_pages_ = pages;
      }
      uniforms_pool_ready_ = true;
      return true;
    }
    for (MTL::Buffer* buffer : made) buffer->release();
    if (pages == 1) break;
    // Halves down to a single page: 32 goes to 16, 8, 4, 2 and 1, and 3 goes straight to 1. It
    // never reaches 0, which would make an empty buffer.
    const uint64_t fewer = pages > 3 ? pages / 2 : 1;
    ORVIX_LOG_WARN(log::core(), "SPIRV-Cross: failed to allocate uniforms pool with {} ring pages, retrying with {}",
                   pages, fewer);
    pages = fewer;
  }
  ORVIX_LOG_ERROR(log::core(),
                  "Failed to create uniforms buffer pool for SPIRV-Cross path (ring pages={}, bytes per table={})",
                  uniforms_ring_pages_, kUniformsTableBytes);
  return false;
}

// Adds one buffer, up to kMaxUniformsBuffers. The lock is not held during the allocation, so
// completion handlers can return their buffers meanwhile. The new buffer is only made available;
// the caller still has to acquire it.
bool MetalCommandProcessor::GrowUniformsPool(const char* pressure) {
  if (!device_) return false;
  {
    std::lock_guard lock(uniforms_mutex_);
    if (uniforms_pool_.size() >= kMaxUniformsBuffers) return false;
  }
  MTL::Buffer* buffer = CreateUniformsBuffer(std::max<uint64_t>(uniforms_ring_pages_, 1), MTLSTR("MslUniformsBufferGrow"));
  if (!buffer) return false;
  size_t pool_size;
  {
    std::lock_guard lock(uniforms_mutex_);
    uniforms_pool_.push_back(buffer);
    uniforms_available_.push_back(buffer);
    pool_size = uniforms_pool_.size();
  }
  // Comes after the push, so that whoever gets this permit finds a buffer in the list.
  uniforms_semaphore_->release();
  ORVIX_LOG_INFO(log::core(), "SPIRV-Cross: grew uniforms pool to {} buffers {}", pool_size, pressure);
  return true;
}

// The caller must already hold a semaphore permit, which stands for one entry of the list. The
// buffer returned last is taken first.
MTL::Buffer* MetalCommandProcessor::PopAvailableUniformsBuffer() {
  std::lock_guard lock(uniforms_mutex_);
  if (uniforms_available_.empty()) return nullptr;
  MTL::Buffer* buffer = uniforms_available_.back();
  uniforms_available_.pop_back();
  return buffer;
}

// The list remembers every buffer the submission has used, since it may go through several;
// uniforms_buffer_ is only the one that draws write to now.
void MetalCommandProcessor::UseUniformsBuffer(MTL::Buffer* buffer) {
  uniforms_buffer_ = buffer;
  uniforms_buffers_in_submission_.push_back(buffer);
}

bool MetalCommandProcessor::TakeUniformsBufferWithoutWaiting() {
  if (!uniforms_semaphore_ || !uniforms_semaphore_->try_acquire()) return false;
  MTL::Buffer* buffer = PopAvailableUniformsBuffer();
  if (!buffer) {
    // The permit goes back when no buffer came with it; otherwise the count would stay one short
    // for good.
    uniforms_semaphore_->release();
    return false;
  }
  UseUniformsBuffer(buffer);
  return true;
}

// On true the caller holds a permit and must still pop a buffer. Waits inside the log interval are
// only counted, and the count is printed with the next message.
bool MetalCommandProcessor::WaitForRetiredUniformsBuffer() {
  const Clock::time_point now = Clock::now();
  if (!uniforms_busy_logged_ || now - *uniforms_busy_logged_ >= kUniformsBusyLogInterval) {
    size_t total, available;
    {
      std::lock_guard lock(uniforms_mutex_);
      total = uniforms_pool_.size();
      available = uniforms_available_.size();
    }
    ORVIX_LOG_INFO(log::core(),
                   "SPIRV-Cross: uniforms pool busy; waiting for an in-flight command buffer to retire (in-use={}, "
                   "total={}, available={}, ring pages={}, suppressed_wait_logs={})",
                   total - available, total, available, uniforms_ring_pages_, uniforms_busy_waits_unlogged_);
    uniforms_busy_logged_ = now;
    uniforms_busy_waits_unlogged_ = 0;
  } else {
    ++uniforms_busy_waits_unlogged_;
  }
  // A command buffer that never completes must not hang the command thread.
  const bool retired = uniforms_semaphore_->try_acquire_for(kGpuWaitLimit);
  // Recorded for waits that time out as well as for those that succeed.
  profile::Event("uniform_wait", std::chrono::duration<double, std::milli>(Clock::now() - now).count());
  if (retired) return true;
  ORVIX_LOG_WARN(log::core(), "SPIRV-Cross: no uniforms buffer retired within {} ms; the submission is skipped",
                 std::chrono::duration_cast<std::chrono::milliseconds>(kGpuWaitLimit).count());
  return false;
}

bool MetalCommandProcessor::EnsureSpirvUniformBuffer() {
  if (uniforms_buffer_) return true;
  if (!device_) {
    ORVIX_LOG_ERROR(log::core(), "EnsureSpirvUniformBuffer: Metal device is null");
    return false;
  }
  if (uniforms_ring_pages_ == 0) {
    ORVIX_LOG_WARN(log::core(), "SPIRV-Cross: draw ring count was zero, forcing to 1");
    uniforms_ring_pages_ = 1;
  }
  if (!uniforms_pool_ready_ && !CreateUniformsPool()) return false;
  if (!uniforms_semaphore_) {
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: uniforms pool semaphore is not initialized");
    return false;
  }
  // Tried from cheapest to dearest: a free permit, then a new buffer with its permit, then a
  // bounded wait. Each route that succeeds takes exactly one permit. With all four starting
  // buffers in flight and room to grow, the first try fails, a fifth buffer is added and the
  // second try takes its permit.
  if (!uniforms_semaphore_->try_acquire() &&
      !(GrowUniformsPool("under load") && uniforms_semaphore_->try_acquire()) && !WaitForRetiredUniformsBuffer()) {
    return false;
  }
  MTL::Buffer* buffer = PopAvailableUniformsBuffer();
  if (!buffer) {
    ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: uniforms semaphore signaled but no reusable buffer is available");
    return false;
  }
  UseUniformsBuffer(buffer);
  return true;
}

// To be called before a draw writes its uniforms. It may end the command buffer and begin another,
// so encoder state set before the call may be gone afterwards.
bool MetalCommandProcessor::EnsureSpirvUniformBufferCapacity() {
  if (uniforms_ring_pages_ == 0) uniforms_ring_pages_ = 1;
  if (!uniforms_buffer_) return EnsureSpirvUniformBuffer();
  const uint64_t draws = draws_in_submission_;
  // With 32 pages, draws 1 to 31 stay in the buffer, and counts of 32 and 64 ask for the next one.
  // Zero is excluded because it is a multiple of everything, although the buffer is still unused.
  if (draws == 0 || draws % uniforms_ring_pages_ != 0) return true;
  // Every slot of the current buffer holds a draw of this submission.
  uniforms_buffer_ = nullptr;
  // Dropping the pointer loses nothing: the full buffer stays in uniforms_buffers_in_submission_
  // and returns to the pool with the others.
  if (TakeUniformsBufferWithoutWaiting()) return true;
  if (GrowUniformsPool("at ring-wrap pressure") && TakeUniformsBufferWithoutWaiting()) return true;
  static std::atomic<bool> rollover_logged{false};
  if (!rollover_logged.exchange(true)) {
    ORVIX_LOG_INFO(log::core(), "SPIRV-Cross: uniforms ring exhausted; rotating Metal command buffer");
  }
  profile::Event("uniform_rollover", 0);
  EndCommandBuffer();
  BeginCommandBuffer();
  // Neither call above hands back a result, so success is read from the members that a new command
  // buffer needs.
  if (command_buffer_ && render_encoder_ && uniforms_buffer_) return true;
  ORVIX_LOG_ERROR(log::core(), "SPIRV-Cross: failed to restart command buffer after uniforms ring rollover");
  return false;
}

// Must run before the command buffer is committed, as Metal takes completion handlers only until
// then. The exchange empties the submission's list, so each buffer is handed back once.
void MetalCommandProcessor::ScheduleSpirvUniformBufferRelease(MTL::CommandBuffer* cb) {
  if (!cb) return;
  std::vector<MTL::Buffer*> buffers = std::exchange(uniforms_buffers_in_submission_, {});
  if (buffers.empty() && uniforms_buffer_) buffers.push_back(uniforms_buffer_);
  uniforms_buffer_ = nullptr;
  if (buffers.empty()) return;
  AddCountedCompletionHandler(cb, [this, buffers = std::move(buffers)](MTL::CommandBuffer*) {
    // Counts only the buffers really put back, so that permits and list entries stay equal in
    // number.
    ptrdiff_t returned = 0;
    {
      std::lock_guard lock(uniforms_mutex_);
      for (MTL::Buffer* buffer : buffers) {
        if (!buffer) continue;
        uniforms_available_.push_back(buffer);
        ++returned;
      }
    }
    // After unlocking: a waiter that the semaphore lets through finds the buffer in the list.
    uniforms_semaphore_->release(returned);
  });
}

// Cuts slices one after another from the submission's newest page and starts another page when the
// slice does not fit; what is left of older pages is not tried again. On failure a valid pair of
// outputs holds null and 0.
bool MetalCommandProcessor::AcquireSpirvArgumentBufferSlice(uint32_t size, uint32_t alignment,
                                                            MTL::Buffer** out_buffer, uint64_t* out_offset) {
  if (!out_buffer || !out_offset) return false;
  *out_buffer = nullptr;
  *out_offset = 0;
  if (!device_ || size == 0 || !command_buffer_) return false;
  const uint64_t align = std::max<uint32_t>(alignment, 1);
  if (!argument_pages_in_submission_.empty()) {
    SpirvArgumentBufferPage& page = *argument_pages_in_submission_.back();
    // With 300 bytes used, an alignment of 256 and a size of 200, the slice starts at 512 and used
    // becomes 712.
    const uint64_t offset = AlignUp(page.used, align);
    // The offset is compared first, because rounding up can take it past the end, and the unsigned
    // subtraction would then wrap to a huge value.
    if (offset <= page.size && size <= page.size - offset) {
      page.used = offset + size;
      *out_buffer = page.buffer;
      *out_offset = offset;
      return true;
    }
  }
  // A request larger than the usual page gets a page of its own size.
  const uint64_t page_size = std::max(AlignUp(size, align), kArgumentPageBytes);
  std::shared_ptr<SpirvArgumentBufferPage> page;
  {
    std::lock_guard lock(argument_mutex_);
    auto fits = std::find_if(argument_pages_free_.begin(), argument_pages_free_.end(),
                             [&](const auto& free_page) { return free_page->size >= page_size; });
    if (fits != argument_pages_free_.end()) {
      page = std::move(*fits);
      argument_pages_free_.erase(fits);
    }
  }
  if (!page) {
    MTL::Buffer* buffer = device_->newBuffer(page_size, MTL::ResourceStorageModeShared);
    if (!buffer) return false;
    page = std::make_shared<SpirvArgumentBufferPage>(buffer, page_size);
  }
  // A new page starts with this slice at offset 0, which suits any alignment and is already in the
  // output.
  page->used = size;
  argument_pages_in_submission_.push_back(page);
  *out_buffer = page->buffer;
  return true;
}

void MetalCommandProcessor::ScheduleSpirvArgumentBufferRelease(MTL::CommandBuffer* cb) {
  if (!cb || argument_pages_in_submission_.empty()) return;
  std::vector<std::shared_ptr<SpirvArgumentBufferPage>> pages = std::exchange(argument_pages_in_submission_, {});
  bool new_entry;
  {
    std::lock_guard lock(argument_mutex_);
    auto& entry = argument_pages_in_flight_[cb];
    // A second call for the same command buffer adds its pages to the entry, and the handler
    // registered by the first call returns them all.
    new_entry = entry.empty();
    entry.insert(entry.end(), pages.begin(), pages.end());
  }
  if (!new_entry) return;
  AddCountedCompletionHandler(cb, [this, cb](MTL::CommandBuffer*) {
    {
      std::lock_guard lock(argument_mutex_);
      auto entry = argument_pages_in_flight_.find(cb);
      if (entry != argument_pages_in_flight_.end()) {
        // Reset only here, after the GPU has finished with the page; an earlier reset would let
        // new tables overwrite ones still being read.
        for (const auto& page : entry->second) page->used = 0;
        argument_pages_free_.insert(argument_pages_free_.end(), entry->second.begin(), entry->second.end());
        // The pointer serves only as a key, so the entry must go: a later command buffer at the
        // same address would otherwise find it and register no handler.
        argument_pages_in_flight_.erase(entry);
      }
    }
  });
}

}  // namespace orvix::graphics::metal
