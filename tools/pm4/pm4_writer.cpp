/*
 * Builds a PM4 command stream as a growing list of host-order 32-bit words. The packet methods
 * come down to a header word and whatever data follows it, appended through Word and Words, and
 * return the writer so that calls chain. Commands either hand a complete data list to Type3 or,
 * where a leading word precedes the caller's values, append header and data themselves. Byte order
 * changes only in WriteTo, so until then the words can be inspected as plain values.
 */
#include "tools/pm4/pm4_writer.h"

#include "orvix/base/byte_swap_copy.h"
#include "orvix/graphics/registers.h"

namespace orvix::graphics::pm4 {

using namespace xenos;

// count is the number of data words and must be at least 1, because the field stores one less:
// three values give 2.
uint32_t Type0Header(uint32_t base_index, uint32_t count, bool one_register) {
  PacketType0Header header{0};
  header.base_index = base_index;
  header.one_register = one_register;
  header.count_minus_1 = count - 1;
  return header.value;  // type bits 0
}

uint32_t Type3Header(uint32_t opcode, uint32_t count, bool predicate) {
  PacketType3Header header{0};
  header.predicate = predicate;
  header.opcode = opcode;
  header.count_minus_1 = count - 1;
  // The type is set through the general header view, so the finished type 3 value is rewrapped
  // there first; opcode, count and predicate carry over.
  PacketHeader typed{header.value};
  typed.type = PacketType::kType3;
  return typed.value;
}

Pm4Writer& Pm4Writer::Word(uint32_t word) {
  words_.push_back(word);
  return *this;
}

Pm4Writer& Pm4Writer::Words(std::span<const uint32_t> words) {
  words_.insert(words_.end(), words.begin(), words.end());
  return *this;
}

Pm4Writer& Pm4Writer::Type0(uint32_t base_index, std::span<const uint32_t> values) {
  return Word(Type0Header(base_index, uint32_t(values.size()))).Words(values);
}

Pm4Writer& Pm4Writer::Type0(uint32_t base_index, std::initializer_list<uint32_t> values) {
  return Type0(base_index, std::span<const uint32_t>(values.begin(), values.size()));
}

// The count still covers all the values although only one register is named; the flag tells the
// reader not to advance the index.
Pm4Writer& Pm4Writer::Type0OneRegister(uint32_t index, std::initializer_list<uint32_t> values) {
  return Word(Type0Header(index, uint32_t(values.size()), true))
      .Words(std::span<const uint32_t>(values.begin(), values.size()));
}

Pm4Writer& Pm4Writer::Type1(uint32_t index_0, uint32_t value_0, uint32_t index_1, uint32_t value_1) {
  PacketType1Header header{0};
  header.register_index_0 = index_0;
  header.register_index_1 = index_1;
  PacketHeader typed{header.value};
  typed.type = PacketType::kType1;
  return Word(typed.value).Word(value_0).Word(value_1);
}

Pm4Writer& Pm4Writer::Type2() {
  PacketHeader header{0};
  header.type = PacketType::kType2;
  return Word(header.value);
}

Pm4Writer& Pm4Writer::Type3(uint32_t opcode, std::span<const uint32_t> data, bool predicate) {
  return Word(Type3Header(opcode, uint32_t(data.size()), predicate)).Words(data);
}

Pm4Writer& Pm4Writer::Type3(uint32_t opcode, std::initializer_list<uint32_t> data, bool predicate) {
  return Type3(opcode, std::span<const uint32_t>(data.begin(), data.size()), predicate);
}

// The info word is itself data, hence the + 1: four values make a count of 5, stored as 4 in the
// header. Without it a reader would take the last value for the next packet's header.
Pm4Writer& Pm4Writer::SetConstant(ConstantType type, uint32_t offset, std::span<const uint32_t> values) {
  SetConstantWord info{0};
  info.offset = offset;
  info.type = uint32_t(type);
  Word(Type3Header(PM4_SET_CONSTANT, uint32_t(values.size()) + 1)).Word(info.value);
  return Words(values);
}

Pm4Writer& Pm4Writer::SetConstant2(uint32_t register_index, std::initializer_list<uint32_t> values) {
  Word(Type3Header(PM4_SET_CONSTANT2, uint32_t(values.size()) + 1)).Word(register_index);
  return Words(std::span<const uint32_t>(values.begin(), values.size()));
}

// Uses the same offset and type word as SetConstant, but carries an address and a count in place
// of the values, so the packet has three data words however many registers it loads.
Pm4Writer& Pm4Writer::LoadAluConstant(uint32_t source_address, ConstantType type, uint32_t offset,
                                      uint32_t register_count) {
  SetConstantWord info{0};
  info.offset = offset;
  info.type = uint32_t(type);
  return Type3(PM4_LOAD_ALU_CONSTANT, {source_address, info.value, register_count});
}

Pm4Writer& Pm4Writer::DrawAuto(PrimitiveType primitive_type, uint32_t index_count) {
  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = primitive_type;
  draw.source_select = SourceSelect::kAutoIndex;
  draw.num_indices = index_count;
  return Type3(PM4_DRAW_INDX_2, {draw.value});
}

// index_count says how many indices are drawn, while the buffer's length and byte order go into
// the separate size word. Address and size follow the initiator in that order; DrawAuto sends the
// initiator alone.
Pm4Writer& Pm4Writer::DrawIndexed(PrimitiveType primitive_type, uint32_t index_count, IndexFormat format,
                                  uint32_t index_address, uint32_t index_buffer_words, Endian endian) {
  reg::VGT_DRAW_INITIATOR draw{0};
  draw.prim_type = primitive_type;
  draw.source_select = SourceSelect::kDMA;
  draw.index_size = format;
  draw.num_indices = index_count;
  reg::VGT_DMA_SIZE size{0};
  size.num_words = index_buffer_words;
  size.swap_mode = endian;
  return Type3(PM4_DRAW_INDX_2, {draw.value, index_address, size.value});
}

Pm4Writer& Pm4Writer::Swap(uint32_t frontbuffer_address, uint32_t width, uint32_t height, bool predicate) {
  return Type3(PM4_VN_SWAP, {0, frontbuffer_address, width, height}, predicate);
}

Pm4Writer& Pm4Writer::Interrupt(uint32_t cpu_mask) { return Type3(PM4_INTERRUPT, {cpu_mask}); }

Pm4Writer& Pm4Writer::IndirectBuffer(uint32_t address, uint32_t size_dwords) {
  return Type3(PM4_INDIRECT_BUFFER, {address, size_dwords});
}

Pm4Writer& Pm4Writer::MemWrite(uint32_t address, Endian endian, std::initializer_list<uint32_t> values) {
  // The byte order shares this word with the address, so setting it replaces whatever the address
  // held in those bits.
  MemoryAddressWord word{address};
  word.endian = endian;
  Word(Type3Header(PM4_MEM_WRITE, uint32_t(values.size()) + 1)).Word(word.value);
  return Words(std::span<const uint32_t>(values.begin(), values.size()));
}

Pm4Writer& Pm4Writer::WaitRegMem(CompareFunction function, bool poll_memory, uint32_t poll, uint32_t reference,
                                 uint32_t mask, uint32_t wait) {
  WaitRegMemInfo info{0};
  info.function = function;
  info.poll_memory = poll_memory;
  return Type3(PM4_WAIT_REG_MEM, {info.value, poll, reference, mask, wait});
}

// The first four data words are laid out as in WaitRegMem; the write's address and value then take
// the place of the wait word.
Pm4Writer& Pm4Writer::CondWrite(CompareFunction function, bool poll_memory, uint32_t poll, uint32_t reference,
                                uint32_t mask, bool write_memory, uint32_t write_address, uint32_t data) {
  CondWriteInfo info{0};
  info.function = function;
  info.poll_memory = poll_memory;
  info.write_memory = write_memory;
  return Type3(PM4_COND_WRITE, {info.value, poll, reference, mask, write_address, data});
}

Pm4Writer& Pm4Writer::EventWriteShd(uint32_t event_type, bool write_counter, uint32_t address, uint32_t value) {
  EventInitiatorWord initiator{0};
  initiator.event_type = event_type;
  initiator.write_counter = write_counter;
  return Type3(PM4_EVENT_WRITE_SHD, {initiator.value, address, value});
}

// The high half goes first: 0x0000000100000002 becomes the words 1 and 2.
Pm4Writer& Pm4Writer::SetBinMask(uint64_t mask) { return Type3(PM4_TYPE3_0x50, {uint32_t(mask >> 32), uint32_t(mask)}); }

Pm4Writer& Pm4Writer::SetBinSelect(uint64_t select) {
  return Type3(PM4_TYPE3_0x51, {uint32_t(select >> 32), uint32_t(select)});
}

void Pm4Writer::WriteTo(uint8_t* dest) const { CopyAndSwap32(dest, words_.data(), words_.size()); }

std::vector<uint8_t> Pm4Writer::bytes() const {
  // The buffer gets its full size before the copy, since WriteTo fills existing storage and cannot
  // grow it: two words need 8 bytes.
  std::vector<uint8_t> out(size_bytes());
  WriteTo(out.data());
  return out;
}

}  // namespace orvix::graphics::pm4
