/*
 * Builds command packets with Pm4Writer, runs their bytes through PacketDisassembler and compares
 * the resulting PacketInfo with expected names, lengths, categories and actions. Most tests go
 * through Disassemble, which keeps the return value beside the info, because a packet that fails
 * can still carry a length, a type and even register writes. RegisterWrites then reduces the
 * actions to index and value pairs that a table row can spell out. Cut streams and bare headers
 * are passed to the disassembler directly.
 */
#include "orvix/graphics/packet_disassembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvix/graphics/pm4.h"
#include "tools/pm4/pm4_writer.h"

namespace orvix::graphics {
namespace {

using namespace xenos;
using pm4::Pm4Writer;
using pm4::Type3Header;

// The defaulted comparison is what lets EXPECT_EQ compare whole vectors of writes, order included.
struct Write {
  uint32_t index;
  uint32_t value;
  bool operator==(const Write&) const = default;
};

// Keeps the order of the actions and passes over other types, so the tests of bin settings look at
// info.actions themselves.
std::vector<Write> RegisterWrites(const PacketInfo& info) {
  std::vector<Write> writes;
  for (const PacketAction& action : info.actions) {
    if (action.type == PacketAction::Type::kRegisterWrite) {
      writes.push_back({action.register_write.index, action.register_write.value});
    }
  }
  return writes;
}

struct Disassembly {
  bool ok;
  PacketInfo info;
};

// The byte copy is freed on return while the info lives on, so the info must not point into the
// packet's bytes.
Disassembly Disassemble(const Pm4Writer& stream) {
  const std::vector<uint8_t> bytes = stream.bytes();
  Disassembly result;
  result.ok = PacketDisassembler::DisasmPacket(bytes.data(), bytes.size(), &result.info);
  return result;
}

TEST(PacketDisassemblerTest, RegisterPackets) {
  struct Case {
    const char* what;
    Pm4Writer stream;
    const char* name;
    // Length in dwords with the header counted: three values give 4, and a type 2 packet, a header
    // alone, gives 1.
    uint32_t count;
    std::vector<Write> writes;
  };
  const Case cases[] = {
      {"type 0, one value", Pm4Writer().Type0(0x2000, {5}), "PM4_TYPE0", 2, {{0x2000, 5}}},
      {"type 0, consecutive", Pm4Writer().Type0(0x4000, {1, 2, 3}), "PM4_TYPE0", 4,
       {{0x4000, 1}, {0x4001, 2}, {0x4002, 3}}},
      {"type 0, one register", Pm4Writer().Type0OneRegister(0x0578, {1, 2}), "PM4_TYPE0", 3,
       {{0x0578, 1}, {0x0578, 2}}},
      {"type 1", Pm4Writer().Type1(0x7FF, 0xA, 0x001, 0xB), "PM4_TYPE1", 3, {{0x7FF, 0xA}, {0x001, 0xB}}},
      {"type 2", Pm4Writer().Type2(), "PM4_TYPE2", 1, {}},
  };
  for (const Case& c : cases) {
    const Disassembly d = Disassemble(c.stream);
    EXPECT_TRUE(d.ok) << c.what;
    // Stops the test on null, since the next checks dereference type_info.
    ASSERT_NE(d.info.type_info, nullptr) << c.what;
    EXPECT_STREQ(d.info.type_info->name, c.name) << c.what;
    EXPECT_EQ(d.info.type_info->category, PacketCategory::kGeneric) << c.what;
    EXPECT_EQ(d.info.count, c.count) << c.what;
    EXPECT_EQ(RegisterWrites(d.info), c.writes) << c.what;
    EXPECT_FALSE(d.info.predicated) << c.what;
  }
}

TEST(PacketDisassemblerTest, ConstantPackets) {
  struct Case {
    const char* what;
    Pm4Writer stream;
    // False does not imply an empty list of writes: the type 5 row expects both a failure and two
    // writes.
    bool ok;
    // The index is the constant type's register base plus the packet's offset: fetch offset 6
    // gives 0x4800 + 6 = 0x4806, and register offset 0x100 gives 0x2000 + 0x100 = 0x2100. A load
    // from memory carries an address instead of values, so its writes have real indices but the
    // placeholder kUnreadValue.
    std::vector<Write> writes;
  };
  const Case cases[] = {
      {"fetch constants at offset 6", Pm4Writer().SetConstant(ConstantType::kFetch, 6, {7, 8}), true,
       {{0x4806, 7}, {0x4807, 8}}},
      {"loop constants", Pm4Writer().SetConstant(ConstantType::kLoop, 1, {9}), true, {{0x4909, 9}}},
      {"context registers", Pm4Writer().SetConstant(ConstantType::kRegisters, 0x100, {1}), true, {{0x2100, 1}}},
      {"type 5: the bare offset, and false", Pm4Writer().Type3(PM4_SET_CONSTANT, {(5u << 16) | 0x10, 1, 2}),
       false, {{0x10, 1}, {0x11, 2}}},
      {"from memory: placeholders", Pm4Writer().LoadAluConstant(0x1000, ConstantType::kAlu, 4, 2), true,
       {{0x4004, PacketDisassembler::kUnreadValue}, {0x4005, PacketDisassembler::kUnreadValue}}},
      {"from memory, type 6: nothing", Pm4Writer().Type3(PM4_LOAD_ALU_CONSTANT, {0x1000, 6u << 16, 2}), true, {}},
      {"from memory, too short for its fields", Pm4Writer().Type3(PM4_LOAD_ALU_CONSTANT, {0x1000, 0}), false, {}},
      {"constant2", Pm4Writer().SetConstant2(0x2180, {1, 2}), true, {{0x2180, 1}, {0x2181, 2}}},
      {"shader constants", Pm4Writer().Type3(PM4_SET_SHADER_CONSTANTS, {0x4000, 3}), true, {{0x4000, 3}}},
  };
  for (const Case& c : cases) {
    const Disassembly d = Disassemble(c.stream);
    EXPECT_EQ(d.ok, c.ok) << c.what;
    EXPECT_EQ(RegisterWrites(d.info), c.writes) << c.what;
    // Holds for the failing rows too: the length must be right whether or not the payload could be
    // decoded.
    EXPECT_EQ(d.info.count, c.stream.size_dwords()) << c.what;
  }
}

TEST(PacketDisassemblerTest, NamesEveryOpcodeTheCommandProcessorExecutes) {
  struct Case {
    uint32_t opcode;
    const char* name;
    PacketCategory category;
  };
  const Case cases[] = {
      {0x10, "PM4_NOP", PacketCategory::kGeneric},
      {0x21, "PM4_REG_RMW", PacketCategory::kGeneric},
      {0x22, "PM4_DRAW_INDX", PacketCategory::kDraw},
      {0x23, "PM4_VIZ_QUERY", PacketCategory::kGeneric},
      {0x26, "PM4_WAIT_FOR_IDLE", PacketCategory::kGeneric},
      {0x27, "PM4_IM_LOAD", PacketCategory::kGeneric},
      {0x2B, "PM4_IM_LOAD_IMMEDIATE", PacketCategory::kGeneric},
      {0x2D, "PM4_SET_CONSTANT", PacketCategory::kGeneric},
      {0x2F, "PM4_LOAD_ALU_CONSTANT", PacketCategory::kGeneric},
      {0x36, "PM4_DRAW_INDX_2", PacketCategory::kDraw},
      {0x37, "PM4_INDIRECT_BUFFER", PacketCategory::kGeneric},
      {0x3B, "PM4_INVALIDATE_STATE", PacketCategory::kGeneric},
      {0x3C, "PM4_WAIT_REG_MEM", PacketCategory::kGeneric},
      {0x3D, "PM4_MEM_WRITE", PacketCategory::kGeneric},
      {0x3E, "PM4_REG_TO_MEM", PacketCategory::kGeneric},
      {0x3F, "PM4_INDIRECT_BUFFER", PacketCategory::kGeneric},
      {0x45, "PM4_COND_WRITE", PacketCategory::kGeneric},
      {0x46, "PM4_EVENT_WRITE", PacketCategory::kGeneric},
      {0x48, "PM4_ME_INIT", PacketCategory::kGeneric},
      {0x50, "PM4_TYPE3_0x50", PacketCategory::kGeneric},
      {0x51, "PM4_TYPE3_0x51", PacketCategory::kGeneric},
      {0x54, "PM4_INTERRUPT", PacketCategory::kGeneric},
      {0x55, "PM4_SET_CONSTANT2", PacketCategory::kGeneric},
      {0x56, "PM4_SET_SHADER_CONSTANTS", PacketCategory::kGeneric},
      {0x58, "PM4_EVENT_WRITE_SHD", PacketCategory::kGeneric},
      {0x5A, "PM4_EVENT_WRITE_EXT", PacketCategory::kGeneric},
      {0x5B, "PM4_EVENT_WRITE_ZPD", PacketCategory::kGeneric},
      {0x5E, "PM4_CONTEXT_UPDATE", PacketCategory::kGeneric},
      {0x60, "PM4_SET_BIN_MASK_LO", PacketCategory::kGeneric},
      {0x61, "PM4_SET_BIN_MASK_HI", PacketCategory::kGeneric},
      {0x62, "PM4_SET_BIN_SELECT_LO", PacketCategory::kGeneric},
      {0x63, "PM4_SET_BIN_SELECT_HI", PacketCategory::kGeneric},
      {0x64, "PM4_VN_SWAP", PacketCategory::kSwap},
  };
  // One flag for each value of the 7-bit opcode; the table sets those it lists, and the second
  // loop tests all the rest. An opcode that gains a name therefore needs a row above, or that loop
  // fails.
  std::vector<bool> named(128);
  for (const Case& c : cases) {
    named[c.opcode] = true;
    // Six zero words are enough payload for every listed opcode, including those that need several
    // fields; PM4_LOAD_ALU_CONSTANT, for one, fails with only two.
    const Disassembly d = Disassemble(Pm4Writer().Type3(c.opcode, {0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(d.ok) << c.name;
    EXPECT_STREQ(d.info.type_info->name, c.name);
    EXPECT_EQ(d.info.type_info->category, c.category) << c.name;
    EXPECT_STREQ(GetPm4OpcodeName(c.opcode), c.name);
  }
  for (uint32_t opcode = 0; opcode < 128; ++opcode) {
    if (named[opcode]) continue;
    // An unknown opcode fails but still gets a type_info and a length, here the header plus one
    // payload word, so a reader of the stream can step over it.
    const Disassembly d = Disassemble(Pm4Writer().Type3(opcode, {0}));
    EXPECT_FALSE(d.ok) << std::hex << opcode;
    EXPECT_STREQ(d.info.type_info->name, "PM4_TYPE3_UNKNOWN") << std::hex << opcode;
    EXPECT_EQ(d.info.count, 2u);
    EXPECT_EQ(GetPm4OpcodeName(opcode), nullptr) << std::hex << opcode;
  }
}

TEST(PacketDisassemblerTest, BinSettingsPredicationAndCategories) {
  Disassembly mask = Disassemble(Pm4Writer().Type3(PM4_SET_BIN_MASK_LO, {0x00FF00FF}, true));
  // Indexing actions[0] below is valid only if there is exactly one action, hence the ASSERT.
  ASSERT_EQ(mask.info.actions.size(), 1u);
  EXPECT_EQ(mask.info.actions[0].type, PacketAction::Type::kSetBinMask);
  EXPECT_EQ(mask.info.actions[0].set_bin.value, 0x00FF00FFu);
  EXPECT_TRUE(mask.info.predicated);
  Disassembly select = Disassemble(Pm4Writer().Type3(PM4_SET_BIN_SELECT_LO, {3}));
  ASSERT_EQ(select.info.actions.size(), 1u);
  EXPECT_EQ(select.info.actions[0].type, PacketAction::Type::kSetBinSelect);
  EXPECT_EQ(select.info.actions[0].set_bin.value, 3u);
  // The high half of the mask is recognised as a packet but yields no action, unlike the low half.
  EXPECT_TRUE(Disassemble(Pm4Writer().Type3(PM4_SET_BIN_MASK_HI, {3})).info.actions.empty());

  // Only bits 8-14 form the opcode: 0xA2 is a draw.
  const uint8_t draw_with_bit_7[] = {0xC0, 0x00, 0xA2, 0x00};
  // 0xA2 & 0x7F is 0x22, the opcode of PM4_DRAW_INDX. The bytes are in big-endian order, so the
  // leading 0xC0 holds the packet type in its top two bits.
  EXPECT_EQ(PacketDisassembler::GetPacketCategory(draw_with_bit_7, 4), PacketCategory::kDraw);
  const std::vector<uint8_t> swap = Pm4Writer().Swap(0, 1, 1).bytes();
  EXPECT_EQ(PacketDisassembler::GetPacketCategory(swap.data(), swap.size()), PacketCategory::kSwap);
  // Here 0x22 is a register index that merely equals the draw opcode's number; a type 0 packet has
  // no opcode and stays generic.
  const std::vector<uint8_t> type0 = Pm4Writer().Type0(0x22, {0}).bytes();
  EXPECT_EQ(PacketDisassembler::GetPacketCategory(type0.data(), type0.size()), PacketCategory::kGeneric);
  // Three bytes cannot hold a header dword, so the answer falls back to generic, even though the
  // opcode byte is among them.
  EXPECT_EQ(PacketDisassembler::GetPacketCategory(draw_with_bit_7, 3), PacketCategory::kGeneric);
}

TEST(PacketDisassemblerTest, PacketsLongerThanTheStreamFailWithoutReadingPastIt) {
  // Each stream is cut one word short of its packet; the copy on the heap lets ASan catch a read past it.
  const Pm4Writer cases[] = {
      Pm4Writer().Type0(0x2000, {1, 2, 3}),
      Pm4Writer().Type1(1, 2, 3, 4),
      Pm4Writer().SetConstant(ConstantType::kAlu, 0, {1, 2, 3}),
      Pm4Writer().SetConstant2(0x2000, {1, 2}),
  };
  for (const Pm4Writer& stream : cases) {
    std::vector<uint8_t> bytes = stream.bytes();
    // Four bytes are one dword: the first stream keeps its header and two of its three values.
    bytes.resize(bytes.size() - 4);
    PacketInfo info;
    EXPECT_FALSE(PacketDisassembler::DisasmPacket(bytes.data(), bytes.size(), &info));
    EXPECT_EQ(info.count, stream.size_dwords()) << "the header still gives the length";
    // Nothing partial is reported: the values that did fit before the cut give no writes either.
    EXPECT_TRUE(info.actions.empty());
  }
  PacketInfo info;
  EXPECT_FALSE(PacketDisassembler::DisasmPacket(nullptr, 0, &info));
  // With no header to read there is no type at all, unlike an unknown opcode, so type_info has to
  // be checked before its name is used.
  EXPECT_EQ(info.type_info, nullptr);
}

}  // namespace
}  // namespace orvix::graphics
