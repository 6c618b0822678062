// The emulated GPU's command processor: the "GPU Commands" thread reads the guest's primary command
// ring whenever the guest advances its write pointer, executes the PM4 packets in it, keeps the
// register side effects the GPU itself has (scratch write-back, coherency requests, gamma ramps)
// and hands draws, copies, swaps and shader loads to the back end's virtual operations.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "orvix/base/byte_stream.h"
#include "orvix/base/ring_buffer.h"
#include "orvix/graphics/physical_access.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/xenos.h"
#include "orvix/kernel/object_ref.h"
#include "orvix/kernel/xevent.h"
#include "orvix/kernel/xthread.h"

namespace orvix::kernel {
class KernelState;
}

namespace orvix::graphics {

class GraphicsSystem;
class Shader;

// The waits of the command worker give up the time slice between polls.
inline void MaybeYield() { std::this_thread::yield(); }
// A full barrier: guest stores made on other threads before a sleeping wait are seen after it.
inline void SyncMemory() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// An entry of the 256-entry gamma table: 10 bits per channel.
union GammaRamp256Entry {
  uint32_t value;
  BitField<0, 10> color_10_blue;
  BitField<10, 10> color_10_green;
  BitField<20, 10> color_10_red;
};
static_assert(sizeof(GammaRamp256Entry) == 4);

// One channel of one segment of the piecewise-linear gamma table.
union GammaRampPWLEntry {
  uint32_t value;
  BitField<0, 16> base;
  BitField<16, 16> delta;
};
static_assert(sizeof(GammaRampPWLEntry) == 4);

class CommandProcessor {
 public:
  // A draw's index buffer in guest memory.
  struct IndexBufferInfo {
    xenos::IndexFormat format;
    xenos::Endian endianness;
    uint32_t count;       // indices of the draw
    uint32_t guest_base;  // aligned down to the index size
    uint64_t length;      // bytes
  };

  enum class SwapPostEffect : uint32_t {
    kNone = 0,
    kFxaa = 1,
    kFxaaExtreme = 2,
  };

  // The write pointer before the guest has stored one.
  static constexpr uint32_t kWritePointerUnset = 0xBAADF00D;
  // Register indices from here on live outside the register file.
  static constexpr uint32_t kExtendedRegistersBase = 0x5003;
  // Indirect buffers call at most one further level (the hardware's IB1 and IB2).
  static constexpr uint32_t kMaxIndirectBufferDepth = 2;
  static constexpr uint32_t kGammaRamp256EntryCount = 256;
  static constexpr uint32_t kGammaRampPWLSegmentCount = 128;

  CommandProcessor(GraphicsSystem* graphics_system, kernel::KernelState* kernel_state);
  virtual ~CommandProcessor();
  CommandProcessor(const CommandProcessor&) = delete;
  CommandProcessor& operator=(const CommandProcessor&) = delete;

  // Fills the default gamma tables and starts the "GPU Commands" thread.
  virtual bool Initialize();
  // Stops the worker at its next loop test and returns once the thread has ended.
  virtual void Shutdown();
  virtual void ClearCaches() {}
  virtual void InvalidateGpuMemory() {}
  virtual void IssueSwap(uint32_t frontbuffer_address, uint32_t frontbuffer_width, uint32_t frontbuffer_height) = 0;
  virtual void InitializeShaderStorage(const std::filesystem::path& /*cache_root*/, uint32_t /*title_id*/,
                                       bool /*blocking*/) {}

  // Runs the closure on the command thread, after the closures posted before it and before the ring
  // is looked at again; at once when called on the command thread with nothing queued.
  void CallInThread(std::function<void()> closure);

  void InitializeRingBuffer(uint32_t guest_address, uint32_t size_log2);
  void EnableReadPointerWriteBack(uint32_t guest_address, uint32_t block_size_log2);
  // A guest store of CP_RB_WPTR: publishes the write pointer and wakes the worker.
  void UpdateWritePointer(uint32_t value);

  // The register file's word, or for indices from kExtendedRegistersBase on the extended value (0
  // when never written). Command thread only.
  uint32_t ReadRegisterValue(uint32_t index) const;

  // 1 "fast", 2 "some", 3 "full"; for any other value fallback while the user left the setting at
  // its default, else 0.
  uint32_t GetReadbackResolveMode(bool fallback) const;

  void SetDesiredSwapPostEffect(SwapPostEffect effect);
  SwapPostEffect swap_post_effect_desired() const { return swap_post_effect_desired_; }

  // Pause returns once the command thread has stopped; it stays stopped until Resume.
  void Pause();
  void Resume();
  bool Save(ByteStream* stream);
  bool Restore(ByteStream* stream);

  // Vertical blanks and swaps, as the guest reads them back through PM4_EVENT_WRITE_SHD.
  void IncrementCounter() { counter_.fetch_add(1, std::memory_order_relaxed); }
  uint32_t counter() const { return counter_.load(std::memory_order_relaxed); }

 protected:
  virtual bool SetupContext() = 0;
  virtual void ShutdownContext() = 0;
  // A back end that overrides WriteRegister marks the registers its override acts on (see
  // MarkRegistersWithHandler): the registers of packets are written through it only where marked.
  virtual void WriteRegister(uint32_t index, uint32_t value);
  // Blocks of registers go through WriteRegister only where it is marked (MarkRegistersWithHandler).
  void WriteRegistersFromMem(uint32_t start_index, const uint32_t* big_endian_values, uint32_t count) {
    const RegisterFile::BlockWrite block(*register_file_);
    WriteRegisterBlock(start_index, big_endian_values, count);
  }
  void WriteRegisterRangeFromRing(RingBuffer* ring, uint32_t start_index, uint32_t count) {
    if (count == 0) return;
    WriteRegisterBlockFromRing(ring, start_index, count);
  }
  virtual void OnGammaRamp256EntryTableValueWritten() {}
  virtual void OnGammaRampPWLValueWritten() {}
  virtual void MakeCoherent();
  virtual void PrepareForWait() {}
  virtual void ReturnFromWait() {}
  virtual void OnPrimaryBufferEnd() {}
  virtual bool ExecutePacketType3_EVENT_WRITE_ZPD(RingBuffer* ring, uint32_t packet, uint32_t count);
  // The memory word of an event write (a fence): written at once here. A back end whose GPU runs
  // the draws later writes it once the draws before it have run, since the guest reuses the memory
  // those draws read when the word arrives.
  virtual void WriteEventWord(uint32_t address_word, uint32_t value);
  // host_address: the big-endian microcode words. The result is the back end's; it stays owned by it.
  virtual Shader* LoadShader(xenos::ShaderType type, uint32_t guest_address, const uint32_t* host_address,
                             uint32_t dword_count) = 0;
  // index_buffer_info is null for auto-generated indices.
  virtual bool IssueDraw(xenos::PrimitiveType primitive_type, uint32_t index_count,
                         IndexBufferInfo* index_buffer_info, bool major_mode_explicit) = 0;
  virtual bool IssueCopy() = 0;

  // The registers from first_index on (within the register file) are written through WriteRegister
  // one by one, also inside blocks; the others of a block are stored as one copy.
  void MarkRegistersWithHandler(uint32_t first_index, uint32_t count);
  bool RegisterHasHandler(uint32_t index) const {
    return index >= kExtendedRegistersBase ||
           ((registers_with_handler_[index / kHandlerMapBits] >> (index % kHandlerMapBits)) & 1);
  }

  // One register of a packet: stored at once when nothing acts on its write (no handler, unlogged),
  // else through WriteRegister. Inline: a draw packet stores three, and the call cost more than the
  // store.
  [[gnu::always_inline]] void WritePacketRegister(uint32_t index, uint32_t value) {
    if (log_unknown_register_writes_ || RegisterHasHandler(index)) {
      WriteRegister(index, value);
    } else {
      register_file_->Write(index, value);
    }
  }

  // Register ranges by role: the index is relative to the range's base.
  void WriteALURangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count);
  void WriteFetchRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count);
  void WriteBoolRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count);
  void WriteLoopRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count);
  void WriteREGISTERSRangeFromRing(RingBuffer* ring, uint32_t index, uint32_t count);
  void WriteALURangeFromMem(uint32_t index, const uint32_t* values, uint32_t count);
  void WriteFetchRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count);
  void WriteBoolRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count);
  void WriteLoopRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count);
  void WriteREGISTERSRangeFromMem(uint32_t index, const uint32_t* values, uint32_t count);

  // Executes the packets from read_index to write_index (in words) of the primary ring.
  void ExecutePrimaryBuffer(uint32_t read_index, uint32_t write_index);
  // Executes a buffer of packets once, from start to end (guest physical address).
  void ExecuteIndirectBuffer(uint32_t guest_address, uint32_t word_count);

  // The packets from the ring's read offset to its write offset; false when one failed (the rest
  // is not executed).
  bool ExecutePackets(RingBuffer* ring);
  // The packet whose header was read last, the ring at its first data word; leaves the offset after
  // it. False ends the buffer.
  bool ExecutePacket(RingBuffer* ring, uint32_t packet);
  bool ExecutePacketType0(RingBuffer* ring, uint32_t packet);
  bool ExecutePacketType1(RingBuffer* ring, uint32_t packet);
  bool ExecutePacketType2(RingBuffer* ring, uint32_t packet);
  bool ExecutePacketType3(RingBuffer* ring, uint32_t packet);

  // Type-3 handlers: ring holds exactly the packet's count data words.
  bool ExecutePacketType3_NOP(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_REG_RMW(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_VIZ_QUERY(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_WAIT_FOR_IDLE(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_IM_LOAD(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_IM_LOAD_IMMEDIATE(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_SET_CONSTANT(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_LOAD_ALU_CONSTANT(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_INDIRECT_BUFFER(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_INVALIDATE_STATE(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_WAIT_REG_MEM(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_MEM_WRITE(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_REG_TO_MEM(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_COND_WRITE(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_EVENT_WRITE(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_ME_INIT(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_TYPE3_0x50(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_TYPE3_0x51(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_INTERRUPT(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_SET_CONSTANT2(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_SET_SHADER_CONSTANTS(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_EVENT_WRITE_SHD(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_EVENT_WRITE_EXT(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_CONTEXT_UPDATE(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_SET_BIN_MASK_LO(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_SET_BIN_MASK_HI(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_SET_BIN_SELECT_LO(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_SET_BIN_SELECT_HI(RingBuffer* ring, uint32_t packet, uint32_t count);
  bool ExecutePacketType3_VN_SWAP(RingBuffer* ring, uint32_t packet, uint32_t count);
  // The two draw opcodes; count is the words left in the packet.
  bool ExecutePacketType3Draw(RingBuffer* ring, uint32_t packet, const char* opcode_name, uint32_t count);
  // The draw of a packet's count words from the initiator on; words holds the first of them, up
  // to three (host order).
  bool ExecuteDraw(const uint32_t* words, uint32_t count, const char* opcode_name);
  [[gnu::cold]] void LogShortDraw(const char* opcode_name, const char* missing) const;
  [[gnu::cold]] void LogImmediateIndices(const char* opcode_name) const;
  [[gnu::cold]] void LogDrawFailure(const char* opcode_name, uint32_t initiator, bool major_mode_explicit) const;

  memory::Memory* memory() const { return memory_; }
  kernel::KernelState* kernel_state() const { return kernel_state_; }
  GraphicsSystem* graphics_system() const { return graphics_system_; }
  RegisterFile* register_file() const { return register_file_; }
  bool worker_running() const { return worker_running_.load(std::memory_order_acquire); }
  uint64_t bin_mask() const { return bin_mask_; }
  void MirrorBins(uint64_t bins, uint32_t low_index, uint32_t high_index);
  uint64_t bin_select() const { return bin_select_; }
  Shader* active_vertex_shader() const { return active_vertex_shader_; }
  Shader* active_pixel_shader() const { return active_pixel_shader_; }
  const std::vector<uint32_t>& me_bin() const { return me_bin_; }
  SwapPostEffect swap_post_effect_actual() const { return swap_post_effect_actual_.load(std::memory_order_relaxed); }
  GammaRamp256Entry gamma_ramp_256_entry(uint32_t entry) const { return gamma_ramp_256_entry_table_[entry]; }
  // channel: 0 red, 1 green, 2 blue.
  GammaRampPWLEntry gamma_ramp_pwl(uint32_t segment, uint32_t channel) const {
    return gamma_ramp_pwl_rgb_[segment][channel];
  }

 private:
  void WorkerThreadMain();
  bool HasPendingFunctions();
  void RunPendingFunctions();
  void WriteReadPointerBack(uint32_t read_index);
  // The first index from first_index on and below end_index (at most kExtendedRegistersBase) that
  // has a handler; end_index when none has.
  uint32_t NextRegisterWithHandler(uint32_t first_index, uint32_t end_index) const {
    if (first_index >= end_index) return end_index;
    uint32_t word = first_index / kHandlerMapBits;
    uint64_t bits = registers_with_handler_[word] & (~uint64_t(0) << (first_index % kHandlerMapBits));
    while (bits == 0) {
      if (++word * kHandlerMapBits >= end_index) return end_index;
      bits = registers_with_handler_[word];
    }
    return std::min(word * kHandlerMapBits + uint32_t(std::countr_zero(bits)), end_index);
  }
  struct CommonPackets {
    size_t bytes;      // of the packets executed
    bool draw_failed;  // the draw after them ends the buffer
  };
  // The packets from packets on, of which available bytes lie before the ring's end and the
  // batch's, while each is a whole block of registers without handlers (type-0, or an unpredicated
  // PM4_SET_CONSTANT of at least one register), each stored as one block, or a whole unpredicated
  // PM4_DRAW_INDX_2; the bytes up to the first other packet, or to a draw that ends the buffer. What
  // ExecutePacket does with such packets while writes are unlogged (the caller's test), without its
  // calls: most of a frame's packets are these.
  CommonPackets ExecuteCommonPackets(const uint8_t* packets, size_t available);
  // What WriteRegistersFromMem does, inside the caller's BlockWrite: inline for a block of registers
  // without handlers, the common case of a packet, else in runs between the registers that have one.
  void WriteRegisterBlock(uint32_t start_index, const uint32_t* big_endian_values, uint32_t count) {
    const uint64_t end_index = uint64_t(start_index) + count;
    if (!log_unknown_register_writes_ && end_index <= kExtendedRegistersBase &&
        NextRegisterWithHandler(start_index, uint32_t(end_index)) == end_index) {
      register_file_->StoreBigEndian(start_index, big_endian_values, count);
    } else {
      WriteRegisterBlockInRuns(start_index, big_endian_values, count);
    }
  }
  void WriteRegisterBlockInRuns(uint32_t start_index, const uint32_t* big_endian_values, uint32_t count);
  // The count words at the ring's read offset as one block, both pieces when it wraps; consumed.
  void WriteRegisterBlockFromRing(RingBuffer* ring, uint32_t start_index, uint32_t count) {
    const RegisterFile::BlockWrite block(*register_file_);
    ReadRegisterBlock(ring, start_index, count, [this](uint32_t start, const uint32_t* values, uint32_t n) {
      WriteRegisterBlock(start, values, n);
    });
  }
  // Passes the count words at the ring's read offset to write(start index, words, word count), once
  // per piece on either side of the ring's end, and consumes them.
  template <typename Write>
  static void ReadRegisterBlock(RingBuffer* ring, uint32_t start_index, uint32_t count, Write&& write) {
    const RingBuffer::ReadRange range = ring->BeginRead(size_t(count) * sizeof(uint32_t));
    const uint32_t first_count = uint32_t(range.first_length / sizeof(uint32_t));
    write(start_index, reinterpret_cast<const uint32_t*>(range.first), first_count);
    if (range.second) {
      write(start_index + first_count, reinterpret_cast<const uint32_t*>(range.second),
            uint32_t(range.second_length / sizeof(uint32_t)));
    }
    ring->EndRead(range);
  }
  void WriteGammaRampSequential(uint32_t index, uint32_t value);
  void AdvanceGammaRampIndex(bool pwl);
  // The word at a packet's memory address word, converted by its endian mode. False (logged) when
  // the word is not accessible: the read gives 0, the write is dropped.
  bool ReadMemoryWord(uint32_t address_word, uint32_t& value, const char* what) const;
  bool WriteMemoryWord(uint32_t address_word, uint32_t value, const char* what) const;
  // True when the packet holds at least needed data words; else logged as malformed.
  bool PacketHasWords(uint32_t packet, uint32_t count, uint32_t needed) const;

  memory::Memory* const memory_;
  const PhysicalAccess physical_;
  kernel::KernelState* const kernel_state_;
  GraphicsSystem* const graphics_system_;
  RegisterFile* const register_file_;

  std::atomic<bool> worker_running_{true};
  kernel::object_ref<kernel::XThread> worker_thread_;
  std::mutex pending_functions_mutex_;
  std::deque<std::function<void()>> pending_functions_;
  std::vector<uint32_t> me_bin_;
  std::atomic<uint32_t> counter_{0};

  // Set up from the runtime's threads, read by the worker.
  std::atomic<uint32_t> primary_buffer_ptr_{0};
  std::atomic<uint32_t> primary_buffer_size_{0};
  std::atomic<uint32_t> read_ptr_index_{0};
  std::atomic<uint32_t> read_ptr_update_freq_{0};
  std::atomic<uint32_t> read_ptr_writeback_ptr_{0};
  kernel::object_ref<kernel::XEvent> write_ptr_index_event_;
  // Set while the worker may block on write_ptr_index_event_: a write pointer stored then sets it.
  std::atomic<bool> worker_blocking_{false};
  std::atomic<uint32_t> write_ptr_index_{0};

  std::unordered_map<uint32_t, uint32_t> extended_registers_;
  // Whether writes of unnamed registers are logged (at debug level): set as each buffer of packets
  // starts.
  bool log_unknown_register_writes_ = false;
  static constexpr uint32_t kHandlerMapBits = 64;
  // One bit per register of the file: set when its write needs WriteRegister.
  std::array<uint64_t, (kExtendedRegistersBase + kHandlerMapBits - 1) / kHandlerMapBits> registers_with_handler_{};
  uint64_t bin_select_ = 0xFFFFFFFF;
  uint64_t bin_mask_ = 0xFFFFFFFF;
  uint32_t indirect_buffer_depth_ = 0;
  Shader* active_vertex_shader_ = nullptr;
  Shader* active_pixel_shader_ = nullptr;
  bool paused_ = false;
  kernel::object_ref<kernel::XEvent> resume_event_;  // ends a pause
  SwapPostEffect swap_post_effect_desired_ = SwapPostEffect::kNone;
  // Set on the command thread, read wherever the back end presents.
  std::atomic<SwapPostEffect> swap_post_effect_actual_{SwapPostEffect::kNone};
  GammaRamp256Entry gamma_ramp_256_entry_table_[kGammaRamp256EntryCount] = {};
  GammaRampPWLEntry gamma_ramp_pwl_rgb_[kGammaRampPWLSegmentCount][3] = {};
  uint32_t gamma_ramp_rw_component_ = 0;
  std::vector<uint8_t> shader_code_scratch_;  // immediate microcode that wraps around the ring
};

}  // namespace orvix::graphics
