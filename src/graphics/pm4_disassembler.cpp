/*
 * Decodes one big-endian PM4 packet into a PacketInfo without executing it: its name and category,
 * its length in words, and the register or bin writes it would cause. DisasmPacket picks a decoder
 * from the type field of the header, and that decoder sets the name and the count before it checks
 * the size, so a false result can still leave both filled in. Type-3 packets are named through a
 * table indexed by opcode, built at compile time from a list of records. The code keeps no state
 * between calls.
 */
#include <array>

#include "orvix/graphics/packet_disassembler.h"
#include "orvix/graphics/pm4.h"
#include "orvix/memory/byte_order.h"

namespace orvix::graphics {
namespace {

using namespace xenos;

constexpr uint32_t kOpcodeCount = 128;

// Keeping the opcode beside its info lets the records stand in any order, since the table built
// from them is indexed by opcode.
struct Type3Record {
  uint32_t opcode;
  PacketTypeInfo info;
};

constexpr Type3Record kType3Records[] = {
    {PM4_NOP, {PacketCategory::kGeneric, "PM4_NOP"}},
    {PM4_REG_RMW, {PacketCategory::kGeneric, "PM4_REG_RMW"}},
    {PM4_DRAW_INDX, {PacketCategory::kDraw, "PM4_DRAW_INDX"}},
    {PM4_VIZ_QUERY, {PacketCategory::kGeneric, "PM4_VIZ_QUERY"}},
    {PM4_WAIT_FOR_IDLE, {PacketCategory::kGeneric, "PM4_WAIT_FOR_IDLE"}},
    {PM4_IM_LOAD, {PacketCategory::kGeneric, "PM4_IM_LOAD"}},
    {PM4_IM_LOAD_IMMEDIATE, {PacketCategory::kGeneric, "PM4_IM_LOAD_IMMEDIATE"}},
    {PM4_SET_CONSTANT, {PacketCategory::kGeneric, "PM4_SET_CONSTANT"}},
    {PM4_LOAD_ALU_CONSTANT, {PacketCategory::kGeneric, "PM4_LOAD_ALU_CONSTANT"}},
    {PM4_DRAW_INDX_2, {PacketCategory::kDraw, "PM4_DRAW_INDX_2"}},
    {PM4_INDIRECT_BUFFER_PFD, {PacketCategory::kGeneric, "PM4_INDIRECT_BUFFER"}},
    {PM4_INVALIDATE_STATE, {PacketCategory::kGeneric, "PM4_INVALIDATE_STATE"}},
    {PM4_WAIT_REG_MEM, {PacketCategory::kGeneric, "PM4_WAIT_REG_MEM"}},
    {PM4_MEM_WRITE, {PacketCategory::kGeneric, "PM4_MEM_WRITE"}},
    {PM4_REG_TO_MEM, {PacketCategory::kGeneric, "PM4_REG_TO_MEM"}},
    {PM4_INDIRECT_BUFFER, {PacketCategory::kGeneric, "PM4_INDIRECT_BUFFER"}},
    {PM4_COND_WRITE, {PacketCategory::kGeneric, "PM4_COND_WRITE"}},
    {PM4_EVENT_WRITE, {PacketCategory::kGeneric, "PM4_EVENT_WRITE"}},
    {PM4_ME_INIT, {PacketCategory::kGeneric, "PM4_ME_INIT"}},
    {PM4_TYPE3_0x50, {PacketCategory::kGeneric, "PM4_TYPE3_0x50"}},
    {PM4_TYPE3_0x51, {PacketCategory::kGeneric, "PM4_TYPE3_0x51"}},
    {PM4_INTERRUPT, {PacketCategory::kGeneric, "PM4_INTERRUPT"}},
    {PM4_SET_CONSTANT2, {PacketCategory::kGeneric, "PM4_SET_CONSTANT2"}},
    {PM4_SET_SHADER_CONSTANTS, {PacketCategory::kGeneric, "PM4_SET_SHADER_CONSTANTS"}},
    {PM4_EVENT_WRITE_SHD, {PacketCategory::kGeneric, "PM4_EVENT_WRITE_SHD"}},
    {PM4_EVENT_WRITE_EXT, {PacketCategory::kGeneric, "PM4_EVENT_WRITE_EXT"}},
    {PM4_EVENT_WRITE_ZPD, {PacketCategory::kGeneric, "PM4_EVENT_WRITE_ZPD"}},
    {PM4_CONTEXT_UPDATE, {PacketCategory::kGeneric, "PM4_CONTEXT_UPDATE"}},
    {PM4_SET_BIN_MASK_LO, {PacketCategory::kGeneric, "PM4_SET_BIN_MASK_LO"}},
    {PM4_SET_BIN_MASK_HI, {PacketCategory::kGeneric, "PM4_SET_BIN_MASK_HI"}},
    {PM4_SET_BIN_SELECT_LO, {PacketCategory::kGeneric, "PM4_SET_BIN_SELECT_LO"}},
    {PM4_SET_BIN_SELECT_HI, {PacketCategory::kGeneric, "PM4_SET_BIN_SELECT_HI"}},
    {PM4_VN_SWAP, {PacketCategory::kSwap, "PM4_VN_SWAP"}},
};

// By opcode; a null name marks an opcode without a record.
constexpr std::array<PacketTypeInfo, kOpcodeCount> kType3Infos = [] {
  // Value-initialization leaves each name null, which is what the lookups test for. As this runs
  // at compile time, a record with an opcode of 128 or more stops the build instead of writing
  // past the array.
  std::array<PacketTypeInfo, kOpcodeCount> infos{};
  for (const Type3Record& record : kType3Records) infos[record.opcode] = record.info;
  return infos;
}();

constexpr PacketTypeInfo kType0Info{PacketCategory::kGeneric, "PM4_TYPE0"};
constexpr PacketTypeInfo kType1Info{PacketCategory::kGeneric, "PM4_TYPE1"};
constexpr PacketTypeInfo kType2Info{PacketCategory::kGeneric, "PM4_TYPE2"};
// Set before the opcode is looked up, so type_info points to a valid entry even when the decoder
// goes on to return false.
constexpr PacketTypeInfo kType3UnknownInfo{PacketCategory::kGeneric, "PM4_TYPE3_UNKNOWN"};

constexpr size_t kWordSize = sizeof(uint32_t);

// Data word k of the packet (the header is word 0).
uint32_t DataWord(const uint8_t* packet, uint32_t k) { return load_be<uint32_t>(packet + size_t(k) * kWordSize); }

// The count includes the header and must be set before this is called. A count of 3 takes 12
// bytes: a size of 12 fits, 11 does not.
bool Fits(const PacketInfo& info, size_t size) { return size_t(info.count) * kWordSize <= size; }

}  // namespace

namespace xenos {

// Null is the answer both for an opcode out of range and for one without a record, so callers must
// be ready for it.
const char* GetPm4OpcodeName(uint32_t opcode) { return opcode < kOpcodeCount ? kType3Infos[opcode].name : nullptr; }

}  // namespace xenos

PacketAction PacketAction::MakeRegisterWrite(uint32_t index, uint32_t value) {
  PacketAction action{};
  action.type = Type::kRegisterWrite;
  action.register_write = {index, value};
  return action;
}

PacketAction PacketAction::MakeSetBinMask(uint64_t value) {
  PacketAction action{};
  action.type = Type::kSetBinMask;
  // Mask and select actions keep their value in the same set_bin member; only the type tells them
  // apart.
  action.set_bin = {value};
  return action;
}

PacketAction PacketAction::MakeSetBinSelect(uint64_t value) {
  PacketAction action{};
  action.type = Type::kSetBinSelect;
  action.set_bin = {value};
  return action;
}

// Looks at the header alone, so the rest of the packet need not be present. The draw and swap
// opcodes are listed here as well as in kType3Records; a category changed in one place must be
// changed in the other.
PacketCategory PacketDisassembler::GetPacketCategory(const uint8_t* packet, size_t size) {
  if (size < kWordSize) return PacketCategory::kGeneric;
  const uint32_t header = load_be<uint32_t>(packet);
  if (PacketHeader{header}.type != PacketType::kType3) return PacketCategory::kGeneric;
  switch (uint32_t(PacketType3Header{header}.opcode)) {
    case PM4_DRAW_INDX:
    case PM4_DRAW_INDX_2:
      return PacketCategory::kDraw;
    case PM4_VN_SWAP:
      return PacketCategory::kSwap;
    default:
      return PacketCategory::kGeneric;
  }
}

// The decoders append to info->actions and set predicated only to true, so an info used again
// keeps what the earlier packet left in it.
bool PacketDisassembler::DisasmPacket(const uint8_t* packet, size_t size, PacketInfo* info) {
  if (size < kWordSize) return false;
  const uint32_t header = load_be<uint32_t>(packet);
  switch (PacketHeader{header}.type) {
    case PacketType::kType0:
      return DisasmPacketType0(packet, size, header, info);
    case PacketType::kType1:
      return DisasmPacketType1(packet, size, header, info);
    case PacketType::kType2:
      return DisasmPacketType2(packet, size, header, info);
    case PacketType::kType3:
      return DisasmPacketType3(packet, size, header, info);
  }
  return false;
}

bool PacketDisassembler::DisasmPacketType0(const uint8_t* packet, size_t size, uint32_t header, PacketInfo* info) {
  const PacketType0Header type0{header};
  info->type_info = &kType0Info;
  info->count = type0.count() + 1;
  if (!Fits(*info, size)) return false;
  for (uint32_t i = 0; i < type0.count(); ++i) {
    // With a base of 0x2000 and four values, words 1 to 4 go to registers 0x2000 to 0x2003, or all
    // to 0x2000 in turn when one_register is set.
    const uint32_t index = type0.one_register ? type0.base_index : type0.base_index + i;
    info->actions.push_back(PacketAction::MakeRegisterWrite(index, DataWord(packet, i + 1)));
  }
  return true;
}

bool PacketDisassembler::DisasmPacketType1(const uint8_t* packet, size_t size, uint32_t header, PacketInfo* info) {
  const PacketType1Header type1{header};
  info->type_info = &kType1Info;
  info->count = 3;
  if (!Fits(*info, size)) return false;
  info->actions.push_back(PacketAction::MakeRegisterWrite(type1.register_index_0, DataWord(packet, 1)));
  info->actions.push_back(PacketAction::MakeRegisterWrite(type1.register_index_1, DataWord(packet, 2)));
  return true;
}

// Nothing follows the header, and DisasmPacket has already checked that the header itself fits.
bool PacketDisassembler::DisasmPacketType2(const uint8_t*, size_t, uint32_t, PacketInfo* info) {
  info->type_info = &kType2Info;
  info->count = 1;
  return true;
}

bool PacketDisassembler::DisasmPacketType3(const uint8_t* packet, size_t size, uint32_t header, PacketInfo* info) {
  const PacketType3Header type3{header};
  const uint32_t data_words = type3.count();  // n + 1
  const uint32_t n = type3.count_minus_1;
  info->type_info = &kType3UnknownInfo;
  info->count = data_words + 1;
  if (type3.predicate) info->predicated = true;

  const uint32_t opcode = type3.opcode;
  // For an opcode without a record the count is already set, so the caller can still step over the
  // packet.
  if (!kType3Infos[opcode].name) return false;
  info->type_info = &kType3Infos[opcode];
  if (!Fits(*info, size)) return false;

  switch (opcode) {
    case PM4_SET_CONSTANT: {
      const SetConstantWord word{DataWord(packet, 1)};
      // Starting from zero keeps the indices defined when the type is unknown: the writes are then
      // still recorded, but the result is false.
      uint32_t base = 0;
      const bool known_type = GetConstantTypeBase(word.type, &base);
      base += word.offset;
      // The first data word names the registers, which leaves n values: four data words give n =
      // 3, read from words 2 to 4.
      for (uint32_t i = 0; i < n; ++i) {
        info->actions.push_back(PacketAction::MakeRegisterWrite(base + i, DataWord(packet, 2 + i)));
      }
      return known_type;
    }
    case PM4_LOAD_ALU_CONSTANT: {
      // Word 3 is read below, and the fit check covers only the packet's own count, which may be
      // smaller.
      if (data_words < 3) return false;
      const SetConstantWord word{DataWord(packet, 2)};
      uint32_t base;
      if (!GetConstantTypeBase(word.type, &base)) return true;
      const uint32_t register_count = LoadAluConstantCountWord{DataWord(packet, 3)}.register_count;
      for (uint32_t i = 0; i < register_count; ++i) {
        // The values lie in guest memory, which is not read here, so each register is listed with
        // a placeholder value.
        info->actions.push_back(PacketAction::MakeRegisterWrite(base + word.offset + i, kUnreadValue));
      }
      return true;
    }
    case PM4_SET_CONSTANT2:
    case PM4_SET_SHADER_CONSTANTS: {
      const uint32_t base = SetConstant2Word{DataWord(packet, 1)}.register_index;
      for (uint32_t i = 0; i < n; ++i) {
        info->actions.push_back(PacketAction::MakeRegisterWrite(base + i, DataWord(packet, 2 + i)));
      }
      return true;
    }
    case PM4_SET_BIN_MASK_LO:
      info->actions.push_back(PacketAction::MakeSetBinMask(DataWord(packet, 1)));
      return true;
    case PM4_SET_BIN_SELECT_LO:
      info->actions.push_back(PacketAction::MakeSetBinSelect(DataWord(packet, 1)));
      return true;
    default:
      // A known opcode without decoded actions still counts as a success.
      return true;
  }
}

}  // namespace orvix::graphics
