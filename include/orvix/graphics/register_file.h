// The emulated GPU's registers: one flat array of 32-bit words indexed by register number. The
// command thread stores the registers of packets; guest threads store and load single words through
// the register window at the same time.
// - A single word is read and written whole (relaxed: the words are independent).
// - A packet's block is stored inside a BlockWrite, which holds a sequence word odd while it lasts:
//   one publication a block, its words stored by a vector byte swap. A thread other than the
//   command thread reads through Snapshot, which retries while a block is open or when one was
//   stored while it read, so it never sees part of a block. The command thread's own reads (the
//   draw's state gathering) come after its stores and read the words directly.
#pragma once

#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>

#include "orvix/base/byte_swap_copy.h"
#include "orvix/memory/byte_order.h"

// Under ThreadSanitizer a block's words are stored one atomic word at a time: a vector
// store is a plain store to the checker, which would report it against a snapshot's reads although
// the sequence throws away what they read.
#if defined(__SANITIZE_THREAD__)
#define ORVIX_REGISTER_BLOCKS_BY_WORD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVIX_REGISTER_BLOCKS_BY_WORD 1
#endif
#endif

namespace orvix::graphics {

struct RegisterInfo {
  enum class Type : uint32_t {
    kDword = 0,
    kFloat = 1,
  };
  Type type;
  const char* name;  // upper case, as the hardware names it
};

class RegisterFile {
 public:
  static constexpr uint32_t kRegisterCount = 0x5003;

  RegisterFile();

  // The named register's record, or null for an unnamed index or one of kRegisterCount and above.
  static const RegisterInfo* GetRegisterInfo(uint32_t index);

  // Stores of one block, seen by Snapshot all at once. Blocks are stored by one thread at a time
  // and do not nest.
  class BlockWrite {
   public:
    explicit BlockWrite(RegisterFile& file)
        : file_(file), sequence_(file.sequence_.load(std::memory_order_relaxed) + 1) {
      file_.OpenBlock(sequence_);
    }
    ~BlockWrite() { file_.CloseBlock(sequence_ + 1); }
    BlockWrite(const BlockWrite&) = delete;
    BlockWrite& operator=(const BlockWrite&) = delete;

   private:
    RegisterFile& file_;
    const uint32_t sequence_;
  };

  // Blocks stored one after another, each published on its own as by a BlockWrite, with no other
  // block stored between them but before a Resume: the sequence is kept here between them rather
  // than loaded again for each, so that one block's publication does not wait on the one before it.
  class BlockRun {
   public:
    explicit BlockRun(RegisterFile& file) : file_(file), sequence_(file.sequence_.load(std::memory_order_relaxed)) {}
    BlockRun(const BlockRun&) = delete;
    BlockRun& operator=(const BlockRun&) = delete;

    // StoreBigEndian's words as one block.
    [[gnu::always_inline]] void Store(uint32_t first_index, const uint32_t* big_endian_values, uint32_t count) {
      file_.OpenBlock(sequence_ + 1);
      file_.StoreBigEndian(first_index, big_endian_values, count);
      sequence_ += 2;
      file_.CloseBlock(sequence_);
    }

    // The sequence as it stands, after blocks stored other than by this run.
    void Resume() { sequence_ = file_.sequence_.load(std::memory_order_relaxed); }

   private:
    RegisterFile& file_;
    uint32_t sequence_;  // even: between blocks
  };

  // index < kRegisterCount.
  uint32_t Read(uint32_t index) const { return Word(index).load(std::memory_order_relaxed); }
  float ReadFloat(uint32_t index) const { return std::bit_cast<float>(Read(index)); }
  void Write(uint32_t index, uint32_t value) { Word(index).store(value, std::memory_order_relaxed); }
  // count words from first_index on, as they stood between blocks; first_index + count <=
  // kRegisterCount. For threads other than the one storing blocks, which it would wait on forever.
  void Snapshot(uint32_t first_index, uint32_t count, uint32_t* out) const;
  // count big-endian words (of any alignment) into the registers from first_index on, inside an
  // open BlockWrite; first_index + count <= kRegisterCount.
  [[gnu::always_inline]] void StoreBigEndian(uint32_t first_index, const uint32_t* big_endian_values,
                                             uint32_t count) {
#if defined(ORVIX_REGISTER_BLOCKS_BY_WORD)
    // Release: each word after the odd value, for a snapshot that reads it.
    for (uint32_t i = 0; i < count; ++i) {
      Word(first_index + i).store(load_be<uint32_t>(big_endian_values + i), std::memory_order_release);
    }
#else
    CopyAndSwap32Inline(values_ + first_index, big_endian_values, count);
#endif
  }
  // StoreBigEndian as a block of its own.
  [[gnu::always_inline]] void WriteBigEndian(uint32_t first_index, const uint32_t* big_endian_values,
                                             uint32_t count) {
    const BlockWrite block(*this);
    StoreBigEndian(first_index, big_endian_values, count);
  }

  // A register word with named fields (a union with kRegisterIndex).
  template <typename Register>
  Register Get() const {
    Register r;
    r.value = Read(Register::kRegisterIndex);
    return r;
  }

 private:
  [[gnu::always_inline]] void OpenBlock(uint32_t odd_sequence) {
    assert(odd_sequence & 1);
    sequence_.store(odd_sequence, std::memory_order_relaxed);
#if !defined(ORVIX_REGISTER_BLOCKS_BY_WORD)
    std::atomic_thread_fence(std::memory_order_release);  // the odd value before the words
#endif
  }
  [[gnu::always_inline]] void CloseBlock(uint32_t even_sequence) {
    sequence_.store(even_sequence, std::memory_order_release);
  }

  std::atomic_ref<uint32_t> Word(uint32_t index) const {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(values_[index]));
  }

  // Odd while a block is being stored.
  std::atomic<uint32_t> sequence_{0};
  alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t values_[kRegisterCount];
};

}  // namespace orvix::graphics
