/*
 * Takes the guest's command ring and works through it on a thread of its own. Other threads
 * describe the ring, move its write pointer and queue closures; the worker alternates between
 * running those closures and executing the words between the read and write pointers, then writes
 * the new read pointer back to guest memory. Packets reach the registers through WriteRegister,
 * which stores the value and then acts on the few registers that have side effects, such as
 * scratch write-back and gamma ramp loading. Ring state is shared through atomics, the closure
 * queue through a mutex. Initialize starts the worker and Shutdown joins it; both ends of the
 * graphics context run on the worker itself.
 */
#include "orvix/graphics/command_processor.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "orvix/base/fatal_error.h"
#include "orvix/graphics/flags.h"
#include "orvix/graphics/graphics_system.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"
#include "orvix/thread/asymmetric_fence.h"

namespace orvix::graphics {
namespace {

// The worker yields this many times before it blocks on the write-pointer event ...
constexpr uint32_t kSpinsBeforeBlocking = 501;
// ... and then blocks at most this long per wait.
constexpr std::chrono::milliseconds kIdleWait{5};

// The worker translates shaders (deeply recursive for real programs): the small host-thread stack
// overflows on them.
constexpr uint32_t kCommandThreadStackSize = 16u << 20;

constexpr uint32_t kRingSizeLog2Bias = 3;  // the guest gives log2 of the ring's size in 8-byte units

// WriteRegister and ReadRegisterValue use this bound to choose between the register file and the
// map of extended registers, so the first extended index must be the first one the file cannot
// hold.
static_assert(CommandProcessor::kExtendedRegistersBase == RegisterFile::kRegisterCount);

}  // namespace

// Both events reset themselves: one Set lets one Wait through, and a Set that comes before the
// Wait is kept for it. Pause and the worker's idle wait rely on that.
CommandProcessor::CommandProcessor(GraphicsSystem* graphics_system, kernel::KernelState* kernel_state)
    : memory_(graphics_system->memory()),
      physical_(*memory_),
      kernel_state_(kernel_state),
      graphics_system_(graphics_system),
      register_file_(graphics_system->register_file()),
      write_ptr_index_event_(new kernel::XEvent(kernel::XEvent::ResetMode::kAuto, false)),
      resume_event_(new kernel::XEvent(kernel::XEvent::ResetMode::kAuto, false)) {
  // The registers WriteRegister does more for than store them.
  MarkRegistersWithHandler(reg::SCRATCH_REG0, reg::kScratchRegisterCount);
  // Each register with a case in WriteRegister has to be marked here as well. An unmarked one
  // would be stored by the block path without its handler running.
  MarkRegistersWithHandler(reg::COHER_STATUS_HOST::kRegisterIndex, 1);
  MarkRegistersWithHandler(reg::DC_LUT_RW_INDEX::kRegisterIndex, 1);
  MarkRegistersWithHandler(reg::DC_LUT_SEQ_COLOR, 1);
  MarkRegistersWithHandler(reg::DC_LUT_PWL_DATA, 1);
  MarkRegistersWithHandler(reg::DC_LUT_30_COLOR::kRegisterIndex, 1);
}

// Has no code of its own to stop the worker, whose closure holds `this`; Shutdown does that and
// has to come first.
CommandProcessor::~CommandProcessor() = default;

bool CommandProcessor::Initialize() {
  // Identity ramps: the 256-entry table spreads 0-255 over 10 bits; each PWL segment starts at its
  // share of 0-65535 (to 10 bits) and rises by 0x200, the last one flat.
  for (uint32_t i = 0; i < kGammaRamp256EntryCount; ++i) {
    // Multiplying before dividing keeps the ends exact: 0 gives 0, 128 gives 130944 / 255 = 513,
    // and 255 gives 1023.
    const uint32_t value = i * 1023 / 255;
    GammaRamp256Entry& entry = gamma_ramp_256_entry_table_[i];
    entry.color_10_red = value;
    entry.color_10_green = value;
    entry.color_10_blue = value;
  }
  for (uint32_t i = 0; i < kGammaRampPWLSegmentCount; ++i) {
    const uint32_t last = kGammaRampPWLSegmentCount - 1;
    for (GammaRampPWLEntry& entry : gamma_ramp_pwl_rgb_[i]) {
      // Clears the low six bits, the same ones WriteGammaRampSequential drops from values the
      // guest writes.
      entry.base = (i * 65535 / last) & ~0x3Fu;
      // The last base is 65535 & ~0x3F = 65472; a further 0x200 would go past 16 bits.
      entry.delta = i < last ? 0x200 : 0;
    }
  }

  // Set before the thread exists, because the worker's loop tests it first and would otherwise end
  // at once.
  worker_running_.store(true, std::memory_order_release);
  worker_thread_ = kernel::object_ref<kernel::XThread>(
      new kernel::XHostThread(kernel_state_, kCommandThreadStackSize, 0, [this] {
        WorkerThreadMain();
        return 0;
      }));
  worker_thread_->set_name("GPU Commands");
  if (kernel::StatusFailed(worker_thread_->Create())) {
    // A null worker_thread_ is how Shutdown and Pause know that there is nothing to wait for.
    worker_thread_.reset();
    return false;
  }
  return true;
}

void CommandProcessor::Shutdown() {
  // The flag goes down before the event is set, so a worker woken by the event finds it already
  // cleared. A batch that has begun is finished first.
  worker_running_.store(false, std::memory_order_release);
  write_ptr_index_event_->Set();
  if (!worker_thread_) return;
  // A paused worker is suspended inside its pause closure; it has to run to see the stop.
  if (paused_) Resume();
  // The worker uses this object's members until it ends, so the reference is dropped only after
  // the join.
  worker_thread_->Wait();
  worker_thread_.reset();
}

// Runs the closure in place only on the worker itself and only when nothing is queued; otherwise
// it goes to the back of the queue, so closures keep the order they were given in. Without a
// worker they stay queued until one starts.
void CommandProcessor::CallInThread(std::function<void()> closure) {
  {
    std::unique_lock lock(pending_functions_mutex_);
    if (!(pending_functions_.empty() && worker_thread_ && worker_thread_->IsInThread())) {
      pending_functions_.push_back(std::move(closure));
      // Unlocked before the event is set, so the woken worker does not run straight into the
      // mutex.
      lock.unlock();
      write_ptr_index_event_->Set();
      return;
    }
  }
  // Called without the mutex, so the closure may itself call CallInThread.
  closure();
}

bool CommandProcessor::HasPendingFunctions() {
  std::lock_guard lock(pending_functions_mutex_);
  return !pending_functions_.empty();
}

// Takes one closure at a time and runs it with the mutex released. Closures may therefore queue
// more, and those are run by this same loop before it returns. A pause also blocks in here.
void CommandProcessor::RunPendingFunctions() {
  for (;;) {
    std::function<void()> closure;
    {
      std::lock_guard lock(pending_functions_mutex_);
      if (pending_functions_.empty()) return;
      closure = std::move(pending_functions_.front());
      pending_functions_.pop_front();
    }
    closure();
  }
}

// Makes the ring empty at its start and leaves the write pointer alone. The stores can be relaxed
// when the same thread calls UpdateWritePointer afterwards: its release store publishes them to
// the worker.
void CommandProcessor::InitializeRingBuffer(uint32_t guest_address, uint32_t size_log2) {
  primary_buffer_ptr_.store(guest_address, std::memory_order_relaxed);
  // A size_log2 of 12 gives 1 << 15 = 32768 bytes, or 8192 words. The mask keeps the shift count
  // below 32, where the shift is defined.
  primary_buffer_size_.store(uint32_t(1) << ((size_log2 + kRingSizeLog2Bias) & 31), std::memory_order_relaxed);
  read_ptr_index_.store(0, std::memory_order_relaxed);
}

void CommandProcessor::EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_log2) {
  // The shift by 2 divides by four: a block_size_log2 of 6 gives 64 >> 2 = 16.
  read_ptr_update_freq_.store((uint32_t(1) << (block_size_log2 & 31)) >> 2, std::memory_order_relaxed);
  read_ptr_writeback_ptr_.store(guest_address, std::memory_order_relaxed);
}

// The event takes the kernel's dispatcher lock: set only when the worker may be blocked on it. The
// worker raises its flag before it looks at the pointer a last time, the store here comes before
// the flag is looked at, each side's pair split by its half of an asymmetric fence: either the
// worker sees the pointer or the event is set. The worker, which blocks seldom, pays the heavy half.
void CommandProcessor::UpdateWritePointer(uint32_t value) {
  // Pairs with the worker's acquire load: a worker that sees this index also sees the packets and
  // ring settings this thread wrote before it.
  write_ptr_index_.store(value, std::memory_order_release);
  thread::LightFence();
  if (worker_blocking_.load(std::memory_order_relaxed)) write_ptr_index_event_->Set();
}

// An extended register that was never written reads 0, and looking it up does not create an entry.
uint32_t CommandProcessor::ReadRegisterValue(uint32_t index) const {
  if (index < kExtendedRegistersBase) return register_file_->Read(index);
  auto it = extended_registers_.find(index);
  return it == extended_registers_.end() ? 0 : it->second;
}

uint32_t CommandProcessor::GetReadbackResolveMode(bool fallback) const {
  const std::string mode = cvars::readback_resolve.get();
  if (mode == "fast") return 1;
  if (mode == "some") return 2;
  if (mode == "full") return 3;
  // `fallback` counts only while the setting has its default value; it then picks mode 1, the same
  // as "fast", instead of 0.
  if (!cvar::HasNonDefaultValue(cvars::readback_resolve.name())) return fallback ? 1 : 0;
  return 0;
}

// Keeps two copies: the desired effect, compared here to ignore repeats, and the actual one, which
// changes in a closure on the worker and so never in the middle of a batch.
void CommandProcessor::SetDesiredSwapPostEffect(SwapPostEffect effect) {
  if (effect == swap_post_effect_desired_) return;
  swap_post_effect_desired_ = effect;
  CallInThread([this, effect] { swap_post_effect_actual_ = effect; });
}

// Returns once the worker has stopped between batches, so a batch under way is finished first.
// Call it from another thread: on the worker the closure could run in place and block before the
// caller got any further.
void CommandProcessor::Pause() {
  if (paused_ || !worker_thread_) return;
  paused_ = true;
  // Shared because std::function needs a closure that can be copied, and a promise cannot be.
  auto reached = std::make_shared<std::promise<void>>();
  std::future<void> fence = reached->get_future();
  // The worker waits on an event rather than suspending itself, so that a Resume arriving before
  // the worker has stopped is not lost.
  CallInThread([this, reached] {
    reached->set_value();
    resume_event_->Wait();
  });
  fence.wait();
}

void CommandProcessor::Resume() {
  // Without this test a stray Resume would leave the event set, and the next Pause would let the
  // worker straight through.
  if (!paused_) return;
  paused_ = false;
  resume_event_->Set();
}

// Writes six words in the order Restore reads them, stopping at the first failure. The loads are
// separate, so a matching set needs a worker that is not moving the pointers, as after Pause.
bool CommandProcessor::Save(ByteStream* stream) {
  return stream->Write(primary_buffer_ptr_.load()) && stream->Write(primary_buffer_size_.load()) &&
         stream->Write(read_ptr_index_.load()) && stream->Write(read_ptr_update_freq_.load()) &&
         stream->Write(read_ptr_writeback_ptr_.load()) && stream->Write(write_ptr_index_.load());
}

bool CommandProcessor::Restore(ByteStream* stream) {
  uint32_t words[6];
  for (uint32_t& word : words) {
    // Everything is read before anything is stored, so a stream that ends early leaves the ring
    // state as it was.
    if (!stream->Read(&word)) return false;
  }
  primary_buffer_ptr_.store(words[0]);
  primary_buffer_size_.store(words[1]);
  read_ptr_index_.store(words[2]);
  read_ptr_update_freq_.store(words[3]);
  read_ptr_writeback_ptr_.store(words[4]);
  // Stored last, so a worker that picks up this index finds the other five values in place. No
  // event is set; a blocked worker notices when its timed wait runs out.
  write_ptr_index_.store(words[5]);
  return true;
}

void CommandProcessor::WorkerThreadMain() {
  if (!SetupContext()) FatalError("Unable to setup command processor internal state");

  while (worker_running()) {
    RunPendingFunctions();

    // This snapshot bounds the batch. If the guest moves the pointer while the batch runs, the
    // next round picks that up.
    uint32_t write_index = write_ptr_index_.load(std::memory_order_acquire);
    // There is no work while the guest has yet to give a pointer, or when the ring is read up to
    // it.
    const auto nothing_new = [this](uint32_t index) {
      return index == kWritePointerUnset || index == read_ptr_index_.load(std::memory_order_relaxed);
    };
    if (nothing_new(write_index)) {
      PrepareForWait();
      for (uint32_t i = 0;; ++i) {
        if (i >= kSpinsBeforeBlocking) {
          worker_blocking_.store(true, std::memory_order_relaxed);
          thread::HeavyFence();
          // Closures and the stop flag need no second look here: CallInThread and Shutdown set the
          // event without asking whether the worker is blocked, and a set made before the wait
          // ends it at once.
          if (nothing_new(write_ptr_index_.load(std::memory_order_acquire))) write_ptr_index_event_->Wait(kIdleWait);
          worker_blocking_.store(false, std::memory_order_relaxed);
        }
        MaybeYield();
        write_index = write_ptr_index_.load(std::memory_order_acquire);
        if (!worker_running() || HasPendingFunctions() || !nothing_new(write_index)) break;
      }
      ReturnFromWait();
      // Starting the round again runs the queued closures before the new packets and loads the
      // write pointer afresh.
      if (!worker_running() || HasPendingFunctions()) continue;
    }

    ExecutePrimaryBuffer(read_ptr_index_.load(std::memory_order_relaxed), write_index);
    // Moved only after the batch has run, since the guest may reuse the words behind the read
    // pointer. It moves after a failed batch too, so a bad packet is not tried again.
    read_ptr_index_.store(write_index, std::memory_order_relaxed);
    WriteReadPointerBack(write_index);
  }

  ShutdownContext();
}

void CommandProcessor::WriteReadPointerBack(uint32_t read_index) {
  const uint32_t address = read_ptr_writeback_ptr_.load(std::memory_order_relaxed);
  // Address 0 means that write-back is not enabled.
  if (address == 0) return;
  // Guest memory is big-endian: index 0x123 has to lie there as 00 00 01 23.
  physical_.WriteWord(address & memory::kPhysicalMask, byte_swap(read_index), "read pointer");
}

void CommandProcessor::ExecutePrimaryBuffer(uint32_t read_index, uint32_t write_index) {
  const uint32_t address = primary_buffer_ptr_.load(std::memory_order_relaxed) & memory::kPhysicalMask;
  const uint32_t size = primary_buffer_size_.load(std::memory_order_relaxed);
  if (size < sizeof(uint32_t)) {
    ORVIX_LOG_ERROR(log::gpu(), "Primary ring of {} bytes holds no packet; batch dropped", size);
  } else if (const uint8_t* base = physical_.Readable(address, size, "primary ring")) {
    RingBuffer ring(base, size);
    // The pointers count 32-bit words and the ring counts bytes: indices 16 and 24 become offsets
    // 64 and 96, a batch of eight words.
    ring.set_read_offset(uint64_t(read_index) * 4);
    ring.set_write_offset(uint64_t(write_index) * 4);
    if (!ExecutePackets(&ring)) ORVIX_LOG_ERROR(log::gpu(), "**** PRIMARY RINGBUFFER: Failed to execute packet.");
  }
  // Reached whether the batch ran, failed or was dropped, so the hook sees the end of each one.
  OnPrimaryBufferEnd();
}

void CommandProcessor::ExecuteIndirectBuffer(uint32_t guest_address, uint32_t word_count) {
  if (word_count == 0) return;
  // Guest memory can hold a buffer that calls itself; without a limit that would use up the
  // worker's stack.
  if (indirect_buffer_depth_ >= kMaxIndirectBufferDepth) {
    ORVIX_LOG_ERROR(log::gpu(), "Indirect buffer at {:08X} called from an indirect buffer {} levels deep; skipped",
                    guest_address, indirect_buffer_depth_);
    return;
  }
  // Widened first: 0x40000000 words are 0x100000000 bytes, which 32 bits would turn into 0.
  const uint64_t size = uint64_t(word_count) * 4;
  const uint8_t* base = physical_.Readable(guest_address & memory::kPhysicalMask, size, "indirect buffer");
  if (!base) return;
  RingBuffer ring(base, size);
  ++indirect_buffer_depth_;
  if (!ExecutePackets(&ring)) ORVIX_LOG_ERROR(log::gpu(), "**** INDIRECT RINGBUFFER: Failed to execute packet.");
  --indirect_buffer_depth_;
}

void CommandProcessor::WriteRegister(uint32_t index, uint32_t value) {
  if (index >= kExtendedRegistersBase) {
    // `second` is true only when the index is new, so the warning appears once per index and not
    // on each write.
    if (extended_registers_.insert_or_assign(index, value).second) {
      ORVIX_LOG_WARN(log::gpu(),
                     "CommandProcessor::WriteRegister index out of bounds: {} (stored as extended register)", index);
    }
    return;
  }
  // Stored before any handler runs, because the handlers read their masks and indices back from
  // the register file.
  register_file_->Write(index, value);
  if (log_unknown_register_writes_ && !RegisterFile::GetRegisterInfo(index)) {
    ORVIX_LOG_DEBUG(log::gpu(), "GPU: Write to unknown register ({:04X} = {:08X})", index, value);
  }

  if (index >= reg::SCRATCH_REG0 && index < reg::SCRATCH_REG0 + reg::kScratchRegisterCount) {
    const uint32_t scratch = index - reg::SCRATCH_REG0;
    // Bit n of the mask lets scratch register n be copied to guest memory, at n words past the
    // base: register 3 needs bit 0x8 and goes to base + 12.
    if (register_file_->Read(reg::SCRATCH_UMSK) & (1u << scratch)) {
      const uint32_t address = (register_file_->Read(reg::SCRATCH_ADDR) + 4 * scratch) & memory::kPhysicalMask;
      physical_.WriteWord(address, byte_swap(value), "scratch register");
    }
    return;
  }
  switch (index) {
    case reg::COHER_STATUS_HOST::kRegisterIndex: {
      reg::COHER_STATUS_HOST status{value};
      // Marks the request as pending in the stored value; MakeCoherent looks for this bit and
      // clears it.
      status.status = true;
      register_file_->Write(index, status.value);
      break;
    }
    case reg::DC_LUT_RW_INDEX::kRegisterIndex:
      // Choosing an entry starts it again at red, even if the one before was only partly written.
      gamma_ramp_rw_component_ = 0;
      break;
    case reg::DC_LUT_SEQ_COLOR:
    case reg::DC_LUT_PWL_DATA:
      WriteGammaRampSequential(index, value);
      break;
    case reg::DC_LUT_30_COLOR::kRegisterIndex: {
      const auto mask = register_file_->Get<reg::DC_LUT_WRITE_EN_MASK>();
      const reg::DC_LUT_30_COLOR color{value};
      // With no channel enabled the entry stays as it is and no change is reported, but the index
      // still moves on.
      const bool written = mask.write_en_mask != 0;
      if (written) {
        GammaRamp256Entry& entry =
            gamma_ramp_256_entry_table_[register_file_->Get<reg::DC_LUT_RW_INDEX>().rw_index];
        if (mask.write_en_blue) entry.color_10_blue = color.color_10_blue.value();
        if (mask.write_en_green) entry.color_10_green = color.color_10_green.value();
        if (mask.write_en_red) entry.color_10_red = color.color_10_red.value();
      }
      gamma_ramp_rw_component_ = 0;
      AdvanceGammaRampIndex(false);
      if (written) OnGammaRamp256EntryTableValueWritten();
      break;
    }
    default:
      break;
  }
}

// One colour channel per write, red, green, blue, then on to the next entry.
void CommandProcessor::WriteGammaRampSequential(uint32_t index, uint32_t value) {
  const bool pwl = index == reg::DC_LUT_PWL_DATA;
  const uint32_t component = gamma_ramp_rw_component_;
  const auto mask = register_file_->Get<reg::DC_LUT_WRITE_EN_MASK>();
  // The mask runs the other way from the components: red (0) is bit 2, green (1) bit 1 and blue
  // (2) bit 0.
  const bool enabled = (mask.write_en_mask >> (2 - component)) & 1;
  const auto rw_index = register_file_->Get<reg::DC_LUT_RW_INDEX>();
  if (enabled && pwl) {
    gamma_ramp_pwl_rgb_[rw_index.pwl_rw_index][component].value = value & 0xFFC0FFC0;
  } else if (enabled) {
    GammaRamp256Entry& entry = gamma_ramp_256_entry_table_[rw_index.rw_index];
    const uint32_t channel = (value >> 6) & 0x3FF;  // the top 10 of 16 bits
    if (component == 0) entry.color_10_red = channel;
    if (component == 1) entry.color_10_green = channel;
    if (component == 2) entry.color_10_blue = channel;
  }
  // Counts disabled channels too, so the guest's following writes still land on the right channel
  // and entry.
  if (++gamma_ramp_rw_component_ == 3) {
    gamma_ramp_rw_component_ = 0;
    AdvanceGammaRampIndex(pwl);
  }
  if (!enabled) return;
  if (pwl) {
    OnGammaRampPWLValueWritten();
  } else {
    OnGammaRamp256EntryTableValueWritten();
  }
}

void CommandProcessor::AdvanceGammaRampIndex(bool pwl) {
  auto rw_index = register_file_->Get<reg::DC_LUT_RW_INDEX>();
  if (pwl) {
    rw_index.pwl_rw_index = rw_index.pwl_rw_index + 1;
  } else {
    rw_index.rw_index = rw_index.rw_index + 1;
  }
  // Goes through WriteRegister so that the handler for this register also sets the component back
  // to red.
  WriteRegister(reg::DC_LUT_RW_INDEX::kRegisterIndex, rw_index.value);
}

void CommandProcessor::MarkRegistersWithHandler(uint32_t first_index, uint32_t count) {
  // Added in 64 bits so that a large count cannot wrap, then cut at the end of the register file,
  // which the bitmap covers.
  const uint32_t end_index = uint32_t(std::min<uint64_t>(uint64_t(first_index) + count, kExtendedRegistersBase));
  for (uint32_t index = first_index; index < end_index; ++index) {
    registers_with_handler_[index / kHandlerMapBits] |= uint64_t(1) << (index % kHandlerMapBits);
  }
}

// Runs of registers without a handler are stored at once; every other register goes through
// WriteRegister in its place in the block, so a handler sees the registers before it written and
// the ones after it not yet.
void CommandProcessor::WriteRegisterBlockInRuns(uint32_t start_index, const uint32_t* big_endian_values,
                                                uint32_t count) {
  uint32_t done = 0;
  // Writes of unnamed registers are logged one at a time, so the block then goes word by word.
  if (start_index < kExtendedRegistersBase && !log_unknown_register_writes_) {
    // A block of 10 words that starts 4 below the end of the file has 4 handled here; the loop at
    // the end gives the other 6 to WriteRegister as extended registers.
    const uint32_t file_end = uint32_t(std::min<uint64_t>(uint64_t(start_index) + count, kExtendedRegistersBase));
    for (uint32_t index = start_index; index < file_end;) {
      // With a handler on the fourth of 8 registers, this stores three, sends the fourth through
      // WriteRegister and stores the last four.
      const uint32_t plain_end = NextRegisterWithHandler(index, file_end);
      register_file_->StoreBigEndian(index, big_endian_values + (index - start_index), plain_end - index);
      index = plain_end;
      if (index < file_end) {
        WriteRegister(index, load_be<uint32_t>(big_endian_values + (index - start_index)));
        ++index;
      }
    }
    done = file_end - start_index;
  }
  for (uint32_t i = done; i < count; ++i) WriteRegister(start_index + i, load_be<uint32_t>(big_endian_values + i));
}

// This and the wrappers after it turn an index counted from the start of one register group into a
// register number by adding the group's base.
void CommandProcessor::WriteALURangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count) {
  WriteRegisterRangeFromRing(ring, reg::kAluConstantsBase + index, count);
}
void CommandProcessor::WriteFetchRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count) {
  WriteRegisterRangeFromRing(ring, reg::kFetchConstantsBase + index, count);
}
void CommandProcessor::WriteBoolRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count) {
  WriteRegisterRangeFromRing(ring, reg::kBoolConstantsBase + index, count);
}
void CommandProcessor::WriteLoopRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count) {
  WriteRegisterRangeFromRing(ring, reg::kLoopConstantsBase + index, count);
}
void CommandProcessor::WriteREGISTERSRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count) {
  WriteRegisterRangeFromRing(ring, reg::kContextRegistersBase + index, count);
}
void CommandProcessor::WriteALURangeFromMem(uint32_t index, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(reg::kAluConstantsBase + index, values, count);
}
void CommandProcessor::WriteFetchRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(reg::kFetchConstantsBase + index, values, count);
}
void CommandProcessor::WriteBoolRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(reg::kBoolConstantsBase + index, values, count);
}
void CommandProcessor::WriteLoopRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(reg::kLoopConstantsBase + index, values, count);
}
void CommandProcessor::WriteREGISTERSRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count) {
  WriteRegistersFromMem(reg::kContextRegistersBase + index, values, count);
}

// Acts only on a request that WriteRegister marked as pending. The base, size and action are just
// traced; clearing the status is what lets a guest polling it go on.
void CommandProcessor::MakeCoherent() {
  auto status = register_file_->Get<reg::COHER_STATUS_HOST>();
  if (!status.status) return;
  const uint32_t base = register_file_->Read(reg::COHER_BASE_HOST);
  const uint32_t size = register_file_->Read(reg::COHER_SIZE_HOST);
  const char* action = "N/A";
  if (status.vc_action_ena && status.tc_action_ena) {
    action = "VC | TC";
  } else if (status.tc_action_ena) {
    action = "TC";
  } else if (status.vc_action_ena) {
    action = "VC";
  }
  ORVIX_LOG_TRACE(log::gpu(), "Make {:08X} -> {:08X} ({}b) coherent, action = {}", base, base + size, size, action);
  // Written to the file directly: WriteRegister would set the pending bit again.
  register_file_->Write(reg::COHER_STATUS_HOST::kRegisterIndex, 0);
}

}  // namespace orvix::graphics
