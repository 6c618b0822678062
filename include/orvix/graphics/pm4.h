// PM4 command packets of the console GPU: headers, type-3 opcodes and the payload words that the
// command processor and the packet disassembler decode. Packets are big-endian 32-bit words in guest
// memory; these unions hold words already in host order.
#pragma once

#include <cstdint>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/xenos.h"

namespace orvix::graphics::xenos {

enum class PacketType : uint32_t {
  kType0 = 0,  // writes of consecutive registers (or one register)
  kType1 = 1,  // writes of two registers
  kType2 = 2,  // filler
  kType3 = 3,  // a command
};

// Type-3 opcodes: every opcode the command processor executes.
enum Pm4Opcode : uint32_t {
  PM4_NOP = 0x10,
  PM4_REG_RMW = 0x21,
  PM4_DRAW_INDX = 0x22,
  PM4_VIZ_QUERY = 0x23,
  PM4_WAIT_FOR_IDLE = 0x26,
  PM4_IM_LOAD = 0x27,
  PM4_IM_LOAD_IMMEDIATE = 0x2B,
  PM4_SET_CONSTANT = 0x2D,
  PM4_LOAD_ALU_CONSTANT = 0x2F,
  PM4_DRAW_INDX_2 = 0x36,
  PM4_INDIRECT_BUFFER_PFD = 0x37,  // the same packet as PM4_INDIRECT_BUFFER
  PM4_INVALIDATE_STATE = 0x3B,
  PM4_WAIT_REG_MEM = 0x3C,
  PM4_MEM_WRITE = 0x3D,
  PM4_REG_TO_MEM = 0x3E,
  PM4_INDIRECT_BUFFER = 0x3F,
  PM4_COND_WRITE = 0x45,
  PM4_EVENT_WRITE = 0x46,
  PM4_ME_INIT = 0x48,
  PM4_TYPE3_0x50 = 0x50,  // sets the whole 64-bit bin mask
  PM4_TYPE3_0x51 = 0x51,  // sets the whole 64-bit bin select
  PM4_INTERRUPT = 0x54,
  PM4_SET_CONSTANT2 = 0x55,
  PM4_SET_SHADER_CONSTANTS = 0x56,
  PM4_EVENT_WRITE_SHD = 0x58,
  PM4_EVENT_WRITE_EXT = 0x5A,
  PM4_EVENT_WRITE_ZPD = 0x5B,
  PM4_CONTEXT_UPDATE = 0x5E,
  PM4_SET_BIN_MASK_LO = 0x60,
  PM4_SET_BIN_MASK_HI = 0x61,
  PM4_SET_BIN_SELECT_LO = 0x62,
  PM4_SET_BIN_SELECT_HI = 0x63,
  PM4_VN_SWAP = 0x64,
};

// The opcode's name, or null for an opcode the command processor does not execute.
const char* GetPm4OpcodeName(uint32_t opcode);

// A header word of 0 is a one-word no-operation.
inline constexpr uint32_t kPacketNop = 0;
// What freshly allocated memory holds in debug heaps: a sign that the ring was read too far.
inline constexpr uint32_t kPacketUninitialized = 0xCDCDCDCD;

union PacketHeader {
  uint32_t value;
  BitField<30, 2, PacketType> type;
};

union PacketType0Header {
  uint32_t value;
  BitField<0, 15> base_index;
  BitField<15, 1, bool> one_register;  // every value goes to the base register
  BitField<16, 14> count_minus_1;
  uint32_t count() const { return count_minus_1 + 1; }
};

union PacketType1Header {
  uint32_t value;
  BitField<0, 11> register_index_0;
  BitField<11, 11> register_index_1;
};

union PacketType3Header {
  uint32_t value;
  BitField<0, 1, bool> predicate;  // executed only when the bin select meets the bin mask
  BitField<8, 7> opcode;
  BitField<16, 14> count_minus_1;
  uint32_t count() const { return count_minus_1 + 1; }
};

static_assert(sizeof(PacketHeader) == 4 && sizeof(PacketType0Header) == 4 && sizeof(PacketType1Header) == 4 &&
              sizeof(PacketType3Header) == 4);

// A guest memory address in a packet: the low two bits are the endian mode of the data there.
union MemoryAddressWord {
  static constexpr uint32_t kAddressMask = 0x1FFFFFFC;
  uint32_t value;
  BitField<0, 2, Endian> endian;
  uint32_t address() const { return value & kAddressMask; }  // guest physical
};

// Where the constant packets write: a register range by type, and an offset into it.
enum class ConstantType : uint32_t {
  kAlu = 0,
  kFetch = 1,
  kBool = 2,
  kLoop = 3,
  kRegisters = 4,
};
inline constexpr uint32_t kConstantTypeCount = 5;

// The first register of a constant type's range; false for a type of kConstantTypeCount and above.
constexpr bool GetConstantTypeBase(uint32_t type, uint32_t* base) {
  constexpr uint32_t kBases[kConstantTypeCount] = {reg::kAluConstantsBase, reg::kFetchConstantsBase,
                                                   reg::kBoolConstantsBase, reg::kLoopConstantsBase,
                                                   reg::kContextRegistersBase};
  if (type >= kConstantTypeCount) return false;
  *base = kBases[type];
  return true;
}

union SetConstantWord {
  uint32_t value;
  BitField<0, 11> offset;
  BitField<16, 8> type;  // a ConstantType when below kConstantTypeCount
};

union SetConstant2Word {
  uint32_t value;
  BitField<0, 16> register_index;
};

union LoadAluConstantSourceWord {
  static constexpr uint32_t kAddressMask = 0x1FFFFFFF;
  uint32_t value;
  uint32_t address() const { return value & kAddressMask; }  // guest physical, big-endian words
};

union LoadAluConstantCountWord {
  uint32_t value;
  BitField<0, 12> register_count;
};

union RegRmwInfo {
  uint32_t value;
  BitField<0, 13> register_index;
  BitField<30, 1, bool> or_mask_from_register;
  BitField<31, 1, bool> and_mask_from_register;
};

// A mask word of PM4_REG_RMW read as a register index.
union RegRmwMaskWord {
  uint32_t value;
  BitField<0, 13> register_index;
};

union ImLoadAddressWord {
  uint32_t value;
  BitField<0, 2> shader_type;  // 0 vertex, 1 pixel
  uint32_t guest_address() const { return value & ~3u; }
  uint32_t physical_address() const { return value & MemoryAddressWord::kAddressMask; }
};

union ImLoadSizeWord {
  uint32_t value;
  BitField<0, 16> size_dwords;
};

union IndirectBufferAddressWord {
  static constexpr uint32_t kAddressMask = 0x1FFFFFFF;
  uint32_t value;
  uint32_t address() const { return value & kAddressMask; }
};

union IndirectBufferSizeWord {
  uint32_t value;
  BitField<0, 20> size_dwords;
};

union WaitRegMemInfo {
  uint32_t value;
  BitField<0, 3, CompareFunction> function;
  BitField<4, 1, bool> poll_memory;  // else a register
};

// The wait word of PM4_WAIT_REG_MEM: from kWaitSleepThreshold on, each poll sleeps wait >> 8 ms,
// at most a frame: the word is the guest's, and a larger one would stall the queue (and its
// shutdown) for hours between two polls.
inline constexpr uint32_t kWaitSleepThreshold = 0x100;
inline constexpr uint32_t kWaitSleepShift = 8;
inline constexpr uint32_t kWaitSleepMaxMilliseconds = 16;

union CondWriteInfo {
  uint32_t value;
  BitField<0, 3, CompareFunction> function;
  BitField<4, 1, bool> poll_memory;   // else a register
  BitField<8, 1, bool> write_memory;  // else a register
};

union EventInitiatorWord {
  uint32_t value;
  BitField<0, 6> event_type;
  BitField<31, 1, bool> write_counter;  // PM4_EVENT_WRITE_SHD stores the swap counter, not the value
};

union VizQueryWord {
  uint32_t value;
  BitField<0, 6> id;
  BitField<8, 1, bool> end;
};

// The CPUs that PM4_INTERRUPT interrupts, one bit each.
inline constexpr uint32_t kInterruptCpuCount = 6;

}  // namespace orvix::graphics::xenos
