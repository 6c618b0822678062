// Decodes one PM4 packet of a guest command stream into a description (its name, category, length,
// predication, and the register writes and bin settings it performs) without executing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvix::graphics {

enum class PacketCategory : uint32_t {
  kGeneric = 0,
  kDraw = 1,
  kSwap = 2,
};

struct PacketTypeInfo {
  PacketCategory category;
  const char* name;
};

struct PacketAction {
  enum class Type : uint32_t {
    kRegisterWrite = 0,
    kSetBinMask = 1,
    kSetBinSelect = 2,
  };
  struct RegisterWrite {
    uint32_t index;
    uint32_t value;
  };
  struct SetBin {
    uint64_t value;
  };

  static PacketAction MakeRegisterWrite(uint32_t index, uint32_t value);
  static PacketAction MakeSetBinMask(uint64_t value);
  static PacketAction MakeSetBinSelect(uint64_t value);

  Type type;
  union {
    RegisterWrite register_write;
    SetBin set_bin;
  };
};

struct PacketInfo {
  const PacketTypeInfo* type_info = nullptr;
  bool predicated = false;
  uint32_t count = 0;  // 32-bit words of the packet, its header included
  std::vector<PacketAction> actions;
};

class PacketDisassembler {
 public:
  // The value a register write of PM4_LOAD_ALU_CONSTANT reports: its data lies in memory, unread.
  static constexpr uint32_t kUnreadValue = 0xDEADBEEF;

  // packet points at the header, size bytes of stream from there (big-endian words).
  // kGeneric when the header does not fit.
  static PacketCategory GetPacketCategory(const uint8_t* packet, size_t size);
  // Sets the type record and count, sets predicated when the packet is, and appends its actions;
  // clears nothing. False for an opcode without a name, a packet that does not fit in size, or one
  // too short for its fields (the type record and count are set all the same when the header fits).
  static bool DisasmPacket(const uint8_t* packet, size_t size, PacketInfo* info);

 private:
  static bool DisasmPacketType0(const uint8_t* packet, size_t size, uint32_t header, PacketInfo* info);
  static bool DisasmPacketType1(const uint8_t* packet, size_t size, uint32_t header, PacketInfo* info);
  static bool DisasmPacketType2(const uint8_t* packet, size_t size, uint32_t header, PacketInfo* info);
  static bool DisasmPacketType3(const uint8_t* packet, size_t size, uint32_t header, PacketInfo* info);
};

}  // namespace orvix::graphics
