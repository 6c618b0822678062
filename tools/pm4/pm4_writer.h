// Writes PM4 command streams readably, one call per packet, for tests, fuzz seeds and benchmarks:
//   Pm4Writer w;
//   w.SetRegister(reg::VGT_DMA_BASE, 0x1000).DrawAuto(xenos::PrimitiveType::kTriangleList, 3).Swap(a, 1280, 720);
//   w.WriteTo(memory.TranslatePhysical(ring));
// Words are kept in host order and stored big-endian, as the guest writes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "orvix/graphics/pm4.h"
#include "orvix/graphics/xenos.h"

namespace orvix::graphics::pm4 {

class Pm4Writer {
 public:
  // Raw words, for streams a packet call cannot state (a short packet, a bad header).
  Pm4Writer& Word(uint32_t word);
  Pm4Writer& Words(std::span<const uint32_t> words);

  // Type 0: values to consecutive registers from base_index, or all to base_index.
  Pm4Writer& Type0(uint32_t base_index, std::span<const uint32_t> values);
  Pm4Writer& Type0(uint32_t base_index, std::initializer_list<uint32_t> values);
  Pm4Writer& Type0OneRegister(uint32_t index, std::initializer_list<uint32_t> values);
  Pm4Writer& SetRegister(uint32_t index, uint32_t value) { return Type0(index, {value}); }
  // Type 1: two registers (indices below 0x800).
  Pm4Writer& Type1(uint32_t index_0, uint32_t value_0, uint32_t index_1, uint32_t value_1);
  // Type 2: one filler word; a zero header word is a no-operation too.
  Pm4Writer& Type2();
  Pm4Writer& ZeroWord() { return Word(xenos::kPacketNop); }

  // Type 3: a command with its data words (at least one).
  Pm4Writer& Type3(uint32_t opcode, std::span<const uint32_t> data, bool predicate = false);
  Pm4Writer& Type3(uint32_t opcode, std::initializer_list<uint32_t> data, bool predicate = false);

  // Commands by what they do.
  Pm4Writer& SetConstant(xenos::ConstantType type, uint32_t offset, std::span<const uint32_t> values);
  Pm4Writer& SetConstant(xenos::ConstantType type, uint32_t offset, std::initializer_list<uint32_t> values) {
    return SetConstant(type, offset, std::span<const uint32_t>(values.begin(), values.size()));
  }
  Pm4Writer& SetConstant2(uint32_t register_index, std::initializer_list<uint32_t> values);
  Pm4Writer& LoadAluConstant(uint32_t source_address, xenos::ConstantType type, uint32_t offset,
                             uint32_t register_count);
  Pm4Writer& DrawAuto(xenos::PrimitiveType primitive_type, uint32_t index_count);
  Pm4Writer& DrawIndexed(xenos::PrimitiveType primitive_type, uint32_t index_count, xenos::IndexFormat format,
                         uint32_t index_address, uint32_t index_buffer_words, xenos::Endian endian);
  Pm4Writer& Swap(uint32_t frontbuffer_address, uint32_t width, uint32_t height, bool predicate = false);
  Pm4Writer& Interrupt(uint32_t cpu_mask);
  Pm4Writer& IndirectBuffer(uint32_t address, uint32_t size_dwords);
  Pm4Writer& MemWrite(uint32_t address, xenos::Endian endian, std::initializer_list<uint32_t> values);
  Pm4Writer& WaitRegMem(xenos::CompareFunction function, bool poll_memory, uint32_t poll, uint32_t reference,
                        uint32_t mask, uint32_t wait);
  Pm4Writer& CondWrite(xenos::CompareFunction function, bool poll_memory, uint32_t poll, uint32_t reference,
                       uint32_t mask, bool write_memory, uint32_t write_address, uint32_t data);
  Pm4Writer& EventWriteShd(uint32_t event_type, bool write_counter, uint32_t address, uint32_t value);
  Pm4Writer& SetBinMask(uint64_t mask);
  Pm4Writer& SetBinSelect(uint64_t select);

  const std::vector<uint32_t>& words() const { return words_; }
  uint32_t size_dwords() const { return uint32_t(words_.size()); }
  uint32_t size_bytes() const { return uint32_t(words_.size() * sizeof(uint32_t)); }
  // Stores the stream big-endian at dest (size_bytes() bytes).
  void WriteTo(uint8_t* dest) const;
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint32_t> words_;
};

// Header words, for streams that state packets word by word.
uint32_t Type0Header(uint32_t base_index, uint32_t count, bool one_register = false);
uint32_t Type3Header(uint32_t opcode, uint32_t count, bool predicate = false);

}  // namespace orvix::graphics::pm4
