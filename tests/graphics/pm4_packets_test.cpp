// Every packet type and type-3 opcode with its effect, through the guest's command ring.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/pm4.h"
#include "orvix/graphics/registers.h"
#include "tests/graphics/gpu_test_fixture.h"

namespace orvix::graphics::test {
namespace {

using namespace xenos;
using orvix::test::LogCapture;
using pm4::Pm4Writer;
using pm4::Type0Header;
using pm4::Type3Header;
using Draw = RecordingCommandProcessor::Draw;

// The fixture for every test here. A test builds a stream with Pm4Writer and hands it to Submit,
// then reads back the registers, guest memory, captured log or the processor's record. The results
// are read right after Submit, so the tests depend on it returning once the command thread has
// consumed the batch. Registers keep their values from one Submit to the next within a test, which
// is why many loops write a new value or clear the old one each round.
class Pm4PacketTest : public GpuTest {
 protected:
  // The bytes of guest physical memory at address.
  std::vector<uint8_t> Bytes(uint32_t address, size_t count) {
    // The bytes are copied in memory order without any swap, so the result shows the endianness of
    // a store directly and is not changed by later packets.
    const uint8_t* p = Physical(address);
    return std::vector<uint8_t>(p, p + count);
  }
  // Keeps the order in which the interrupts were raised and drops those of other sources, so a
  // test can count the command stream's own interrupts exactly.
  std::vector<Interrupt> CommandStreamInterrupts() {
    std::vector<Interrupt> result;
    for (const Interrupt& interrupt : interrupts()) {
      if (interrupt.source == GraphicsSystem::kInterruptSourceCommandStream) result.push_back(interrupt);
    }
    return result;
  }
  // The endian mode travels in the low bits of the address word. The address must have those bits
  // clear, because OR cannot replace bits that are already set.
  static uint32_t Address(uint32_t address, Endian endian) { return address | uint32_t(endian); }
};

TEST_F(Pm4PacketTest, RegisterPacketsAndFiller) {
  // The write to 0x2020 comes last to check that the reader is still in step: if a packet or
  // filler word before it were counted one word too long or too short, its header would be read as
  // data or its value as a header.
  Submit(Pm4Writer()
             .Type0(0x2000, {1, 2, 3})
             .ZeroWord()
             .Type2()
             .Type0OneRegister(0x2010, {4, 5})
             .Type1(0x7FF, 6, 0x001, 7)
             .ZeroWord()
             .Type0(0x2020, {8}));
  EXPECT_EQ(registers().Read(0x2000), 1u);
  EXPECT_EQ(registers().Read(0x2001), 2u);
  EXPECT_EQ(registers().Read(0x2002), 3u);
  EXPECT_EQ(registers().Read(0x2010), 5u) << "every value to the one register";
  // The next register stays 0, which tells the one-register form from an ordinary type 0 block,
  // where 5 would have landed here.
  EXPECT_EQ(registers().Read(0x2011), 0u);
  EXPECT_EQ(registers().Read(0x07FF), 6u);
  EXPECT_EQ(registers().Read(0x0001), 7u);
  // A zero word is one word of nothing, not a write of register 0 taking the next header as its value.
  EXPECT_EQ(registers().Read(0x2020), 8u);
  EXPECT_EQ(registers().Read(0x0000), 0u);
}

// Register blocks go one way when whole before the ring's end and of registers without handlers,
// another when not: both write every value, in order, with the handlers' effects.
TEST_F(Pm4PacketTest, RegisterBlocksWithHandlersOrPastTheFileWriteEveryValue) {
  // A handler in the middle of a block: the scratch register mirrored to memory.
  std::memset(Physical(kDataAddress), 0, 8);
  // The mask and the address must be set before the block, since the mirroring happens as the
  // scratch register is written. The block starts one register below SCRATCH_REG0, so the register
  // with the handler is neither its first nor its last.
  Submit(Pm4Writer()
             .SetRegister(reg::SCRATCH_UMSK, 1)
             .SetRegister(reg::SCRATCH_ADDR, kDataAddress)
             .Type0(reg::SCRATCH_REG0 - 1, {0x11, 0xAABBCCDD, 0x33}));
  EXPECT_EQ(registers().Read(reg::SCRATCH_REG0 - 1), 0x11u);
  EXPECT_EQ(registers().Read(reg::SCRATCH_REG0), 0xAABBCCDDu);
  EXPECT_EQ(registers().Read(reg::SCRATCH_REG0 + 1), 0x33u);
  EXPECT_EQ(LoadBe(kDataAddress), 0xAABBCCDDu) << "the handler of the block's middle register ran";

  // The block's last register past the register file: stored as an extended register.
  LogCapture log;
  // Three values from 0x5001 reach 0x5003, which is 20483 in decimal, the index in the log line
  // below. The two registers before it must still be stored normally.
  Submit(Pm4Writer().Type0(0x5001, {7, 8, 9}));
  EXPECT_EQ(registers().Read(0x5001), 7u);
  EXPECT_EQ(registers().Read(0x5002), 8u);
  EXPECT_TRUE(Logged(log, "index out of bounds: 20483"));
}

TEST_F(Pm4PacketTest, RegisterBlocksAcrossOrUpToTheRingsEndWriteEveryValue) {
  // The header and two values before the end, two after.
  PublishAndWait(kRingWords - 3);
  // The packet is five words long. Starting at kRingWords - 3, the header, 1 and 2 fill the ring's
  // last three words, while 3 and 4 go to words 0 and 1. The new write index is therefore
  // kRingWords - 3 + 5 = kRingWords + 2, a running count that is not reduced to the ring's size
  // here.
  Place(Pm4Writer().Type0(0x2000, {1, 2, 3, 4}));
  PublishAndWait(kRingWords + 2);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(registers().Read(0x2000 + i), i + 1) << "register " << i;

  // A block that ends at the ring's last word, then a packet from its first.
  PublishAndWait(2 * kRingWords - 3);
  // The header, 5 and 6 take exactly the last three words, and the two words of the second packet
  // start the ring again. This is the boundary where a block touches the end without crossing it.
  Place(Pm4Writer().Type0(0x2008, {5, 6}).SetRegister(0x2010, 9));
  PublishAndWait(2 * kRingWords + 2);
  EXPECT_EQ(registers().Read(0x2008), 5u);
  EXPECT_EQ(registers().Read(0x2009), 6u);
  EXPECT_EQ(registers().Read(0x2010), 9u);
}

TEST_F(Pm4PacketTest, PacketsLongerThanTheBatchEndIt) {
  struct Case {
    const char* what;
    Pm4Writer short_packet;
    const char* line;
  };
  // Each header claims more words than follow it, and the log gives both sizes in bytes. For type
  // 0, two words present are 8 bytes and four claimed are 0x10; for the constants, two present are
  // 8 bytes and five claimed are 0x14.
  const Case cases[] = {
      {"type 0", Pm4Writer().Word(Type0Header(0x2100, 4)).Words(std::array<uint32_t, 2>{1, 2}),
       "ExecutePacketType0 overflow (read count 00000008, packet count 00000010)"},
      {"type 1", Pm4Writer().Word(0x40000000).Word(1), "ExecutePacketType1 overflow (read count 00000004"},
      {"type 3", Pm4Writer().Word(Type3Header(PM4_NOP, 2)).Word(1),
       "ExecutePacketType3 overflow (read count 00000004, packet count 00000008)"},
      {"constants", Pm4Writer().Word(Type3Header(PM4_SET_CONSTANT, 5)).Words(std::array<uint32_t, 2>{0x100, 1}),
       "ExecutePacketType3 overflow (read count 00000008, packet count 00000014)"},
      {"draw", Pm4Writer().Word(Type3Header(PM4_DRAW_INDX_2, 3)).Word(0x4000),
       "ExecutePacketType3 overflow (read count 00000004, packet count 0000000C)"},
  };
  uint32_t round = 0;
  for (const Case& c : cases) {
    LogCapture log;
    // The short packet has to end the batch, because any word after it would count towards its
    // missing ones. The round number changes each time, so a value left by the previous case
    // cannot satisfy the check.
    Submit(Pm4Writer().SetRegister(0x2000, ++round).Words(c.short_packet.words()));
    EXPECT_EQ(registers().Read(0x2000), round) << c.what << ": the packets before it ran";
    // The type 0 case aims at this register and has two of its four values in the batch, yet
    // neither is stored: the length is checked before the first write.
    EXPECT_EQ(registers().Read(0x2100), 0u) << c.what;
    EXPECT_TRUE(Logged(log, c.line)) << c.what;
    EXPECT_TRUE(Logged(log, "**** PRIMARY RINGBUFFER: Failed to execute packet.")) << c.what;
  }
  // A failed batch must not leave the reader in the middle of its words, or this header would be
  // misread.
  Submit(Pm4Writer().SetRegister(0x2001, 1));
  EXPECT_EQ(registers().Read(0x2001), 1u) << "the next batch runs";
}

TEST_F(Pm4PacketTest, UnknownOpcodeIsSkippedAndEndsTheBatch) {
  LogCapture log;
  Submit(Pm4Writer().Type3(0x7F, {0}).SetRegister(0x2000, 1));
  EXPECT_TRUE(Logged(log, "Unimplemented GPU OPCODE: 0x7F\t\tCOUNT: 1"));
  // An opcode without a handler counts as a failure, so the write behind it is not reached. A
  // known opcode with too few words is treated differently: MalformedPacketsAreSkippedWhole shows
  // the batch going on after it.
  EXPECT_EQ(registers().Read(0x2000), 0u);
}

TEST_F(Pm4PacketTest, UninitializedHeaderIsReported) {
  LogCapture log;
  // The top two bits of CDCDCDCD are both set, so the word still decodes as a type 3 header. The
  // count in it is far larger than the one word that follows, hence the overflow message in
  // addition to the warning.
  Submit(Pm4Writer().Word(kPacketUninitialized).Word(0));
  EXPECT_TRUE(Logged(log, "GPU packet is CDCDCDCD - probably read uninitialized memory!"));
  EXPECT_TRUE(Logged(log, "ExecutePacketType3 overflow"));
}

TEST_F(Pm4PacketTest, EveryNamedOpcodeIsExecuted) {
  // Data chosen so that no packet waits: a wait's function 7 is "always".
  for (uint32_t opcode = 0; opcode < 128; ++opcode) {
    // A log and a batch for each opcode keep the results apart: an opcode that ends its batch
    // cannot hide the next one, and a message cannot be credited to the wrong opcode.
    LogCapture log;
    Submit(Pm4Writer().Type3(opcode, {7, 0, 0, 0, 0, 0}));
    const bool unimplemented = Logged(log, fmt::format("Unimplemented GPU OPCODE: 0x{:02X}", opcode));
    // The comparison works both ways. A named opcode without a handler breaks it, and so does a
    // handler whose opcode has no name, so the name table and the dispatch must be changed
    // together.
    EXPECT_EQ(unimplemented, GetPm4OpcodeName(opcode) == nullptr) << std::hex << opcode;
  }
}

TEST_F(Pm4PacketTest, MalformedPacketsAreSkippedWhole) {
  LogCapture log;
  // The second packet carries a well-formed register write inside its surplus words. If the reader
  // advanced by the words the handler used rather than by the header's count, 9 would end up in
  // register 0x2001.
  Submit(Pm4Writer()
             .Type3(PM4_REG_RMW, {0x2000})                             // needs three words
             .Type3(PM4_INVALIDATE_STATE, {0, Type0Header(0x2001, 1), 9})  // words past its one are not packets
             .Type3(PM4_VN_SWAP, {0, 1})                               // needs four
             .Type3(PM4_IM_LOAD_IMMEDIATE, {0, 5, 0xAAAA})             // code runs past the packet
             .SetRegister(0x2002, 3));
  EXPECT_TRUE(Logged(log, "PM4_REG_RMW: packet of 1 words, needs 3; skipped"));
  EXPECT_TRUE(Logged(log, "PM4_VN_SWAP: packet of 2 words, needs 4; skipped"));
  // The need of 7 is the type word and the size word plus the 5 words of code the packet
  // announces, of which it holds one.
  EXPECT_TRUE(Logged(log, "PM4_IM_LOAD_IMMEDIATE: packet of 3 words, needs 7; skipped"));
  EXPECT_EQ(registers().Read(0x2001), 0u);
  EXPECT_EQ(registers().Read(0x2002), 3u);
  EXPECT_TRUE(processor().record().swaps.empty());
  EXPECT_TRUE(processor().record().shader_loads.empty());
}

TEST_F(Pm4PacketTest, MemoryPastTheEndOfGuestPhysicalMemoryIsNotTouched) {
  // The end of physical memory is not even committed here: a touch would fault.
  constexpr uint32_t kNearEnd = 0x1FFFFFF0;
  LogCapture log;
  // The lengths in the log lines are in bytes: 0x20 for eight words or for the sample count
  // record, 0xC for the extent write, which has 4 bytes left at 0x1FFFFFFC. Each packet is skipped
  // on its own, so the register write at the end is still reached.
  Submit(Pm4Writer()
             .MemWrite(kNearEnd, Endian::kNone, {1, 2, 3, 4, 5})
             .Type3(PM4_IM_LOAD, {kNearEnd, 8})
             .IndirectBuffer(kNearEnd, 8)
             .LoadAluConstant(kNearEnd, ConstantType::kAlu, 0, 8)
             .SetRegister(reg::RB_SAMPLE_COUNT_ADDR, kNearEnd)
             .Type3(PM4_EVENT_WRITE_ZPD, {0})
             .Type3(PM4_EVENT_WRITE_EXT, {0, 0x1FFFFFFC})
             .SetRegister(0x2000, 1));
  EXPECT_TRUE(Logged(log, "PM4_MEM_WRITE at 1FFFFFF0+14 runs past guest physical memory; skipped"));
  EXPECT_TRUE(Logged(log, "PM4_IM_LOAD microcode at 1FFFFFF0+20 runs past"));
  EXPECT_TRUE(Logged(log, "indirect buffer at 1FFFFFF0+20 runs past"));
  EXPECT_TRUE(Logged(log, "PM4_LOAD_ALU_CONSTANT source at 1FFFFFF0+20 runs past"));
  EXPECT_TRUE(Logged(log, "sample count record at 1FFFFFF0+20 runs past"));
  EXPECT_TRUE(Logged(log, "PM4_EVENT_WRITE_EXT at 1FFFFFFC+C runs past"));
  EXPECT_EQ(registers().Read(0x2000), 1u);
}

// Inside physical memory, but uncommitted or read-only: reads give 0, writes are dropped and the
// packet is skipped: touching them would end the process.
TEST_F(Pm4PacketTest, PacketsNamingInaccessibleMemoryAreSkipped) {
  constexpr uint32_t kUncommitted = 0x01800000;
  constexpr uint32_t kReadOnly = 0x00300000;
  // The pattern has to be in place before the page becomes read-only. It covers the whole page, so
  // a stray store anywhere in it shows up in the comparison after the loop.
  std::memset(Physical(kReadOnly), 0x5A, memory::kPageSize);
  ASSERT_TRUE(memory_->Protect(memory::kFirstPhysicalView + kReadOnly, memory::kPageSize, memory::kProtectRead));
  // This marks the target of the conditional write whose poll address cannot be read. Its function
  // is kAlways, so the comparison would let 5 through; the marker survives only if the packet is
  // dropped because of the poll.
  StoreBe(kDataAddress, 0xAAAAAAAA);
  struct Case {
    const char* what;
    Pm4Writer packets;
    const char* line;
  };
  // The memory-polling wait asks for 1, which a read giving 0 would not match. The batch can
  // finish only because that packet is skipped rather than polled with a substitute value.
  const Case cases[] = {
      {"memory write, uncommitted", Pm4Writer().MemWrite(kUncommitted, Endian::kNone, {1, 2}),
       "PM4_MEM_WRITE at 01800000+8 is not writable guest memory; skipped"},
      {"memory write, read-only", Pm4Writer().MemWrite(kReadOnly, Endian::kNone, {1, 2}),
       "PM4_MEM_WRITE at 00300000+8 is not writable"},
      {"register to memory", Pm4Writer().Type3(PM4_REG_TO_MEM, {0x2000, kReadOnly}),
       "PM4_REG_TO_MEM at 00300000+4 is not writable"},
      {"conditional write's poll",
       Pm4Writer().CondWrite(CompareFunction::kAlways, true, kUncommitted, 0, 0, true, kDataAddress, 5),
       "PM4_COND_WRITE poll at 01800000+4 is not readable"},
      {"conditional write's store",
       Pm4Writer().CondWrite(CompareFunction::kAlways, false, 0x2000, 0, 0, true, kReadOnly, 5),
       "PM4_COND_WRITE at 00300000+4 is not writable"},
      {"memory-polling wait", Pm4Writer().WaitRegMem(CompareFunction::kEqual, true, kUncommitted, 1, ~0u, 0),
       "PM4_WAIT_REG_MEM poll at 01800000+4 is not readable"},
      {"shader event write", Pm4Writer().EventWriteShd(0, false, kReadOnly, 7),
       "PM4_EVENT_WRITE_SHD at 00300000+4 is not writable"},
      {"extent event write", Pm4Writer().Type3(PM4_EVENT_WRITE_EXT, {0, kUncommitted}),
       "PM4_EVENT_WRITE_EXT at 01800000+C is not writable"},
      {"occlusion-query record",
       Pm4Writer().SetRegister(reg::RB_SAMPLE_COUNT_ADDR, kReadOnly).Type3(PM4_EVENT_WRITE_ZPD, {0}),
       "sample count record at 00300000+20 is not writable"},
      {"microcode load", Pm4Writer().Type3(PM4_IM_LOAD, {kUncommitted, 8}),
       "PM4_IM_LOAD microcode at 01800000+20 is not readable"},
      {"ALU constant load", Pm4Writer().LoadAluConstant(kUncommitted, ConstantType::kAlu, 0, 8),
       "PM4_LOAD_ALU_CONSTANT source at 01800000+20 is not readable"},
      {"indirect buffer", Pm4Writer().IndirectBuffer(kUncommitted, 8), "indirect buffer at 01800000+20 is not readable"},
      {"scratch write-back",
       Pm4Writer().SetRegister(reg::SCRATCH_UMSK, 1).SetRegister(reg::SCRATCH_ADDR, kReadOnly).SetRegister(
           reg::SCRATCH_REG0, 3),
       "scratch register at 00300000+4 is not writable"},
  };
  uint32_t round = 0;
  for (const Case& c : cases) {
    LogCapture log;
    // The write behind the packets under test shows that the batch goes on after each skip. A new
    // round number in every case keeps an earlier success from passing for this one.
    Submit(Pm4Writer().Words(c.packets.words()).SetRegister(0x2001, ++round));
    EXPECT_EQ(registers().Read(0x2001), round) << c.what << ": the packets after it ran";
    EXPECT_TRUE(Logged(log, c.line)) << c.what;
  }
  EXPECT_EQ(Bytes(kReadOnly, memory::kPageSize), std::vector<uint8_t>(memory::kPageSize, 0x5A));
  EXPECT_EQ(LoadBe(kDataAddress), 0xAAAAAAAAu) << "a poll that cannot be read writes nothing";
  EXPECT_TRUE(processor().record().shader_loads.empty());
  EXPECT_EQ(registers().Read(reg::kAluConstantsBase), 0u);

  // Read-only memory is still read.
  const uint32_t microcode[2] = {0x12345678, 0x9ABCDEF0};
  // Write access is restored just long enough to store the microcode, then taken away again before
  // the load, so the load really reads from a read-only page.
  ASSERT_TRUE(memory_->Protect(memory::kFirstPhysicalView + kReadOnly, memory::kPageSize, memory::kProtectReadWrite));
  for (uint32_t i = 0; i < 2; ++i) StoreBe(kReadOnly + 4 * i, microcode[i]);
  ASSERT_TRUE(memory_->Protect(memory::kFirstPhysicalView + kReadOnly, memory::kPageSize, memory::kProtectRead));
  Submit(Pm4Writer().Type3(PM4_IM_LOAD, {kReadOnly, 2}));
  // Exactly one load is recorded for the whole test: the earlier one from uncommitted memory left
  // no record. The size is asserted because the next line indexes the vector.
  ASSERT_EQ(processor().record().shader_loads.size(), 1u);
  EXPECT_EQ(processor().record().shader_loads[0].words, std::vector<uint32_t>(microcode, microcode + 2));
}

// The ring and the read-pointer write-back are guest addresses too.
TEST_F(Pm4PacketTest, AnInaccessibleRingOrReadPointerIsSkipped) {
  constexpr uint32_t kUncommitted = 0x01800000;
  LogCapture log;
  // With the write-back aimed at uncommitted memory, the read pointer in guest memory cannot show
  // progress. The test therefore stores the write pointer itself and waits for the processor's own
  // batch count.
  graphics_->EnableReadPointerWriteBack(kUncommitted, 6);
  Place(Pm4Writer().SetRegister(0x2000, 1));
  // The register packet is two words, a header and a value, so a write pointer of 2 publishes
  // exactly that packet.
  StoreRegisterWindow(reg::CP_RB_WPTR, 2);
  ASSERT_TRUE(processor().WaitForBatches(1));
  SyncWithCommandThread();
  EXPECT_EQ(registers().Read(0x2000), 1u);
  EXPECT_TRUE(Logged(log, "read pointer at 01800000+4 is not writable"));

  graphics_->InitializeRingBuffer(kUncommitted, kRingSizeLog2);
  StoreRegisterWindow(reg::CP_RB_WPTR, 4);
  ASSERT_TRUE(processor().WaitForBatches(2));
  SyncWithCommandThread();
  // The size is 0x8000 bytes, or 8192 words, although four were published: the whole ring is
  // checked for access, not only the words of the batch.
  EXPECT_TRUE(Logged(log, "primary ring at 01800000+8000 is not readable"));
}

TEST_F(Pm4PacketTest, RegisterReadModifyWrite) {
  struct Case {
    const char* what;
    // The low 13 bits of info name the target register. Bit 31 makes and_word a register index
    // instead of a mask, and bit 30 does the same for or_word. The AND comes first: 0xF0F0F0F0 &
    // 0xFF00FF00 is 0xF000F000, and OR with 0xF gives 0xF000F00F. The index 0x2004 loses bit 13
    // and becomes 4.
    uint32_t info, and_word, or_word, expected;
  };
  // BIOS_0_SCRATCH (4) holds 0xF0F0F0F0, BIOS_1_SCRATCH the mask 0x0000FFFF, BIOS_2_SCRATCH the bit 1.
  // The register index has 13 bits.
  const Case cases[] = {
      {"masks in the packet", 0x0004, 0xFF00FF00, 0x0000000F, 0xF000F00F},
      {"and-mask from a register", 0x80000000 | 0x0004, 0x0005, 0x0, 0x0000F0F0},
      {"or-mask from a register", 0x40000000 | 0x0004, 0xFFFFFFFF, 0x0006, 0xF0F0F0F1},
      {"index above 13 bits", 0x2004, 0xFF00FF00, 0x0000000F, 0xF000F00F},
  };
  for (const Case& c : cases) {
    // All three registers are loaded again in every round, because register 4 is also the target
    // and holds the previous case's result.
    Submit(Pm4Writer()
               .Type0(0x0004, {0xF0F0F0F0, 0x0000FFFF, 0x00000001})
               .Type3(PM4_REG_RMW, {c.info, c.and_word, c.or_word}));
    EXPECT_EQ(registers().Read(0x0004), c.expected) << c.what;
  }
}

TEST_F(Pm4PacketTest, VisibilityQueriesReportVisible) {
  LogCapture log;
  Submit(Pm4Writer().Type3(PM4_VIZ_QUERY, {0x05}));
  EXPECT_EQ(registers().Read(reg::VGT_EVENT_INITIATOR), 7u);
  EXPECT_TRUE(Logged(log, "Begin viz query ID 05"));
  // Bit 8 ends a query and the low bits carry its ID. Two queries are ended so that both status
  // registers are exercised.
  Submit(Pm4Writer().Type3(PM4_VIZ_QUERY, {0x100 | 0x05}).Type3(PM4_VIZ_QUERY, {0x100 | 0x21}));
  EXPECT_EQ(registers().Read(reg::VGT_EVENT_INITIATOR), 8u);
  EXPECT_TRUE(Logged(log, "End viz query ID 21"));
  // Each status register holds 32 queries. ID 5 is bit 5 of the first; ID 0x21 is 33, which is bit
  // 1 of the second. The bits are set although nothing was drawn in between.
  EXPECT_EQ(registers().Read(reg::PA_SC_VIZ_QUERY_STATUS_0), 1u << 5);
  EXPECT_EQ(registers().Read(reg::PA_SC_VIZ_QUERY_STATUS_1), 1u << 1);
}

TEST_F(Pm4PacketTest, WaitForIdleAndContextUpdateAreLogged) {
  LogCapture log;
  Submit(Pm4Writer().Type3(PM4_WAIT_FOR_IDLE, {0xABCD}).Type3(PM4_CONTEXT_UPDATE, {0x1234}).Type3(PM4_NOP, {1, 2}));
  EXPECT_TRUE(Logged(log, "GPU wait for idle = 0000ABCD"));
  EXPECT_TRUE(Logged(log, "GPU context update = 00001234"));
}

TEST_F(Pm4PacketTest, ShaderLoadsFromMemoryAndFromThePacket) {
  const uint32_t code[] = {0x11111111, 0x22222222, 0x33333333};
  Pm4Writer().Words(code).WriteTo(Physical(kDataAddress));
  // The low bits of the address word select the shader type, 0 for vertex and 1 for pixel, and are
  // removed from the recorded address. Of the size word 0xFFFF0003 the lower half counts, giving 3
  // words.
  Submit(Pm4Writer()
             .Type3(PM4_IM_LOAD, {kDataAddress | 0, 0xFFFF0003})  // the size's upper half is not used
             .Type3(PM4_IM_LOAD, {kDataAddress | 1, 2}));
  auto record = processor().record();
  ASSERT_EQ(record.shader_loads.size(), 2u);
  EXPECT_EQ(record.shader_loads[0].type, ShaderType::kVertex);
  EXPECT_EQ(record.shader_loads[0].guest_address, kDataAddress);
  EXPECT_EQ(record.shader_loads[0].words, (std::vector<uint32_t>{0x11111111, 0x22222222, 0x33333333}));
  EXPECT_EQ(record.shader_loads[1].type, ShaderType::kPixel);
  EXPECT_EQ(record.shader_loads[1].guest_address, kDataAddress);
  EXPECT_EQ(record.shader_loads[1].words.size(), 2u);
  EXPECT_EQ(processor().active_vertex_shader(), record.shader_loads[0].shader);
  EXPECT_EQ(processor().active_pixel_shader(), record.shader_loads[1].shader);

  // The header, the type and the size come before the code, so it starts three words into the
  // packet. The index must be taken before Submit, which moves write_index_ on.
  const uint32_t code_index = write_index_ + 3;
  Submit(Pm4Writer().Type3(PM4_IM_LOAD_IMMEDIATE, {0, 2, 0xAAAA0000, 0xBBBB0000}));
  // The record was taken as a copy, so it has to be fetched again to include the third load.
  record = processor().record();
  ASSERT_EQ(record.shader_loads.size(), 3u);
  EXPECT_EQ(record.shader_loads[2].type, ShaderType::kVertex);
  EXPECT_EQ(record.shader_loads[2].words, (std::vector<uint32_t>{0xAAAA0000, 0xBBBB0000}));
  // Code inside a packet has no address word, so the record holds the low 32 bits of the host
  // pointer to it. The sum is valid here because the packet does not wrap around the ring.
  EXPECT_EQ(record.shader_loads[2].guest_address,
            uint32_t(reinterpret_cast<uintptr_t>(memory_->physical_membase() + kRingAddress + code_index * 4)))
      << "the code is read in place, in the GPU's view of the ring";
  EXPECT_EQ(processor().active_vertex_shader(), record.shader_loads[2].shader);
}

TEST_F(Pm4PacketTest, ImmediateShaderCodeMayWrapAroundTheRing) {
  PublishAndWait(kRingWords - 3);  // the header and two words before the end, the code after it
  // The code starts at kRingWords - 3 + 3, which is word 0 of the ring. Its position has to be
  // wrapped: three words past the header's own address would lie beyond the ring.
  Place(Pm4Writer().Type3(PM4_IM_LOAD_IMMEDIATE, {1, 2, 0xCCCC0000, 0xDDDD0000}));
  PublishAndWait(kRingWords + 2);
  const auto record = processor().record();
  ASSERT_EQ(record.shader_loads.size(), 1u);
  EXPECT_EQ(record.shader_loads[0].type, ShaderType::kPixel);
  EXPECT_EQ(record.shader_loads[0].words, (std::vector<uint32_t>{0xCCCC0000, 0xDDDD0000}));
}

TEST_F(Pm4PacketTest, ShaderLoadsOfNeitherTypeFail) {
  LogCapture log;
  // A bad shader type fails the packet and ends the batch, unlike microcode at an inaccessible
  // address, which is skipped while the batch goes on. The register write behind each packet makes
  // the difference visible.
  Submit(Pm4Writer().Type3(PM4_IM_LOAD, {kDataAddress | 2, 1}).SetRegister(0x2000, 1));
  EXPECT_TRUE(Logged(log, "PM4_IM_LOAD: shader type 2 is neither vertex nor pixel"));
  Submit(Pm4Writer().Type3(PM4_IM_LOAD_IMMEDIATE, {3, 1, 0}).SetRegister(0x2000, 1));
  EXPECT_TRUE(Logged(log, "PM4_IM_LOAD_IMMEDIATE: shader type 3 is neither vertex nor pixel"));
  EXPECT_TRUE(processor().record().shader_loads.empty());
  EXPECT_EQ(registers().Read(0x2000), 0u) << "both ended their batch";
}

TEST_F(Pm4PacketTest, ConstantsFromTheRingAndFromMemory) {
  struct Case {
    const char* what;
    Pm4Writer stream;
    uint32_t first_register;
  };
  // With SetConstant the offset is added to a base for the type: 0x4000 for ALU, 0x4800 for fetch,
  // 0x4900 for bool, 0x4908 for loop and 0x2000 for registers, so loop offset 2 is 0x490A. The
  // last two packets carry the register index itself and add no base.
  const Case cases[] = {
      {"ALU", Pm4Writer().SetConstant(ConstantType::kAlu, 4, {0xA1, 0xA2}), 0x4004},
      {"fetch, offset 6", Pm4Writer().SetConstant(ConstantType::kFetch, 6, {0xA1, 0xA2}), 0x4806},
      {"bool", Pm4Writer().SetConstant(ConstantType::kBool, 1, {0xA1, 0xA2}), 0x4901},
      {"loop", Pm4Writer().SetConstant(ConstantType::kLoop, 2, {0xA1, 0xA2}), 0x490A},
      {"registers", Pm4Writer().SetConstant(ConstantType::kRegisters, 0x100, {0xA1, 0xA2}), 0x2100},
      {"constant2", Pm4Writer().SetConstant2(0x2200, {0xA1, 0xA2}), 0x2200},
      {"shader constants", Pm4Writer().Type3(PM4_SET_SHADER_CONSTANTS, {0x4100, 0xA1, 0xA2}), 0x4100},
  };
  for (const Case& c : cases) {
    Submit(c.stream);
    EXPECT_EQ(registers().Read(c.first_register), 0xA1u) << c.what;
    EXPECT_EQ(registers().Read(c.first_register + 1), 0xA2u) << c.what;
  }

  // An unknown type writes nothing; the packet after it runs.
  Submit(Pm4Writer().Type3(PM4_SET_CONSTANT, {(7u << 16) | 0x30, 0xEE}).SetRegister(0x2001, 1));
  // The type sits above bit 15 and the offset 0x30 below it. Had the unknown type been given a
  // base of 0, the value would be in this register.
  EXPECT_EQ(registers().Read(0x30), 0u);
  EXPECT_EQ(registers().Read(0x2001), 1u);

  const uint32_t values[] = {0x3F800000, 0x40000000, 0x40400000};
  Pm4Writer().Words(values).WriteTo(Physical(kDataAddress));
  Submit(Pm4Writer().LoadAluConstant(kDataAddress, ConstantType::kAlu, 8, 3));
  EXPECT_EQ(registers().ReadFloat(0x4008), 1.0f);
  EXPECT_EQ(registers().ReadFloat(0x400A), 3.0f);
  // The size 3 counts single words: 0x4008 to 0x400A are written, and the fourth word of that
  // group stays untouched.
  EXPECT_EQ(registers().Read(0x400B), 0u);
}

TEST_F(Pm4PacketTest, DrawsDecodeTheInitiatorAndIndexBuffer) {
  reg::VGT_DRAW_INITIATOR explicit_mode{0};
  explicit_mode.prim_type = PrimitiveType::kTriangleList;
  explicit_mode.source_select = SourceSelect::kAutoIndex;
  explicit_mode.major_mode = MajorMode::kExplicit;
  explicit_mode.num_indices = 3;

  struct Case {
    const char* what;
    Pm4Writer stream;
    PrimitiveType type;
    uint32_t count;
    // The count comes from the draw initiator, the length from the DMA size word. In the 32-bit
    // case the draw uses 2 indices while the buffer holds 5, so the length is 5 * 4 = 20 bytes.
    // The base is rounded down to the index size: 0x00300003 becomes 0x00300002 for 16-bit
    // indices, 0x00300007 becomes 0x00300004 for 32-bit ones.
    std::optional<CommandProcessor::IndexBufferInfo> index_buffer;
    // True when the initiator asks for the explicit mode, and also for a patch primitive whose
    // initiator does not.
    bool major_mode_explicit;
    // Word 0 is the header, so the initiator is normally word 1. PM4_DRAW_INDX puts a visibility
    // token in front of it, which moves it to word 2.
    uint32_t initiator_word = 1;  // in the stream
  };
  const Case cases[] = {
      {"auto indices", Pm4Writer().DrawAuto(PrimitiveType::kTriangleStrip, 4), PrimitiveType::kTriangleStrip, 4,
       std::nullopt, false},
      {"16-bit indices", Pm4Writer().DrawIndexed(PrimitiveType::kTriangleList, 6, IndexFormat::kInt16, 0x00300003, 6,
                                                 Endian::k8in16),
       PrimitiveType::kTriangleList, 6,
       CommandProcessor::IndexBufferInfo{IndexFormat::kInt16, Endian::k8in16, 6, 0x00300002, 12}, false},
      {"32-bit indices", Pm4Writer().DrawIndexed(PrimitiveType::kLineList, 2, IndexFormat::kInt32, 0x00300007, 5,
                                                 Endian::k8in32),
       PrimitiveType::kLineList, 2,
       CommandProcessor::IndexBufferInfo{IndexFormat::kInt32, Endian::k8in32, 2, 0x00300004, 20}, false},
      {"explicit major mode", Pm4Writer().Type3(PM4_DRAW_INDX_2, {explicit_mode.value}), PrimitiveType::kTriangleList,
       3, std::nullopt, true},
      {"patch primitive", Pm4Writer().DrawAuto(PrimitiveType::kTrianglePatch, 3), PrimitiveType::kTrianglePatch, 3,
       std::nullopt, true},
      {"visibility token first", Pm4Writer().Type3(PM4_DRAW_INDX, {0xDEAD, explicit_mode.value}),
       PrimitiveType::kTriangleList, 3, std::nullopt, true, 2},
  };
  for (const Case& c : cases) {
    Submit(c.stream);
    EXPECT_EQ(registers().Read(reg::VGT_DRAW_INITIATOR::kRegisterIndex), c.stream.words()[c.initiator_word])
        << c.what;
    const auto record = processor().record();
    // The record grows over the loop, so the last draw belongs to this case. The assertion guards
    // back(), which must not be called on an empty vector.
    ASSERT_FALSE(record.draws.empty()) << c.what;
    const Draw& draw = record.draws.back();
    EXPECT_EQ(draw.primitive_type, c.type) << c.what;
    EXPECT_EQ(draw.index_count, c.count) << c.what;
    EXPECT_EQ(draw.major_mode_explicit, c.major_mode_explicit) << c.what;
    ASSERT_EQ(draw.index_buffer.has_value(), c.index_buffer.has_value()) << c.what;
    if (c.index_buffer) {
      EXPECT_EQ(draw.index_buffer->format, c.index_buffer->format) << c.what;
      EXPECT_EQ(draw.index_buffer->endianness, c.index_buffer->endianness) << c.what;
      EXPECT_EQ(draw.index_buffer->count, c.index_buffer->count) << c.what;
      EXPECT_EQ(draw.index_buffer->guest_base, c.index_buffer->guest_base) << c.what;
      EXPECT_EQ(draw.index_buffer->length, c.index_buffer->length) << c.what;
      // The registers keep the words exactly as they were sent, low address bits included. The
      // rounding is applied to the draw's own description, not to the register.
      EXPECT_EQ(registers().Read(reg::VGT_DMA_BASE), c.stream.words()[2]) << c.what;
      EXPECT_EQ(registers().Read(reg::VGT_DMA_SIZE::kRegisterIndex), c.stream.words()[3]) << c.what;
    }
  }
}

TEST_F(Pm4PacketTest, DrawsThatDrawNothing) {
  reg::VGT_DRAW_INITIATOR immediate{0};
  immediate.source_select = SourceSelect::kImmediate;
  reg::VGT_DRAW_INITIATOR select_3{0};
  // The select occupies bits 6 and 7, and 3 is the remaining value beside the DMA, immediate and
  // auto-index sources used in these tests, so it is written as raw bits.
  select_3.value = 3u << 6;
  LogCapture log;
  Submit(Pm4Writer()
             .Type3(PM4_DRAW_INDX_2, {immediate.value, 1, 2})
             .Type3(PM4_DRAW_INDX_2, {select_3.value, 1})
             .SetRegister(0x2000, 1));
  EXPECT_TRUE(Logged(log,
                     "PM4_DRAW_INDX_2: Using immediate vertex indices, which are not supported yet. Report the game "
                     "to Vantri developers!"));
  EXPECT_EQ(log.lines().size(), 1u) << "source select 3 is dropped silently";
  EXPECT_EQ(registers().Read(0x2000), 1u);

  // A visibility query that kills pixels after hierarchical Z draws nothing; either bit alone draws.
  struct Case {
    uint32_t viz_query;
    bool drawn;
  };
  // Bit 0 and bit 7 must both be set to suppress the draw. 0x81 has both, while 0x01 and 0x80 have
  // one each and draw as usual.
  for (const Case& c : {Case{0x81, false}, Case{0x01, true}, Case{0x80, true}}) {
    const size_t before = processor().record().draws.size();
    Submit(Pm4Writer().SetRegister(reg::PA_SC_VIZ_QUERY::kRegisterIndex, c.viz_query).DrawAuto(
        PrimitiveType::kPointList, 1));
    EXPECT_EQ(processor().record().draws.size(), before + (c.drawn ? 1 : 0)) << std::hex << c.viz_query;
  }
  // The two are the draws for 0x01 and 0x80. The immediate and select-3 packets at the start of
  // the test therefore recorded none.
  EXPECT_EQ(processor().record().draws.size(), 2u);
}

TEST_F(Pm4PacketTest, DrawPacketsTooShortForTheirWordsEndTheBatch) {
  reg::VGT_DRAW_INITIATOR dma{0};
  dma.source_select = SourceSelect::kDMA;
  struct Case {
    Pm4Writer stream;
    const char* line;
  };
  // The words are read in order, and each case stops one word before the next is needed. The first
  // packet holds just the visibility token, the second lacks the base and size that a DMA source
  // requires, and the third lacks the size.
  const Case cases[] = {
      {Pm4Writer().Type3(PM4_DRAW_INDX, {0}), "PM4_DRAW_INDX: Packet too small, can't read VGT_DRAW_INITIATOR"},
      {Pm4Writer().Type3(PM4_DRAW_INDX_2, {dma.value}), "PM4_DRAW_INDX_2: Packet too small, can't read VGT_DMA_BASE"},
      {Pm4Writer().Type3(PM4_DRAW_INDX_2, {dma.value, 0x1000}),
       "PM4_DRAW_INDX_2: Packet too small, can't read VGT_DMA_SIZE"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // More words follow the short packet in the batch, so this differs from running out of batch:
    // the draw must respect its own count and not take the next packet's header as its missing
    // word.
    Submit(Pm4Writer().Words(c.stream.words()).SetRegister(0x2000, 1));
    EXPECT_TRUE(Logged(log, c.line));
    EXPECT_TRUE(Logged(log, "**** PRIMARY RINGBUFFER: Failed to execute packet."));
  }
  EXPECT_EQ(registers().Read(0x2000), 0u);
  EXPECT_TRUE(processor().record().draws.empty());
}

TEST_F(Pm4PacketTest, DrawsTheBackEndFailsAreLoggedAndTheBatchGoesOn) {
  processor().set_draw_result(false);
  LogCapture log;
  // The three registers get different values, 1, 2 and 4, so a field printed from the wrong
  // register would show in the message below.
  Submit(Pm4Writer()
             .SetRegister(reg::VGT_OUTPUT_PATH_CNTL::kRegisterIndex, 1)
             .SetRegister(reg::VGT_HOS_CNTL::kRegisterIndex, 2)
             .SetRegister(reg::RB_MODECONTROL::kRegisterIndex, 4)
             .DrawAuto(PrimitiveType::kTriangleList, 3)
             .SetRegister(0x2000, 1));
  // The result is restored only after Submit, so the draw in the batch has already seen the
  // failure.
  processor().set_draw_result(true);
  EXPECT_TRUE(Logged(log,
                     "PM4_DRAW_INDX_2(3, 4, 2): Failed in backend (major_mode=0, explicit_major=false, "
                     "path_select=1, tess_mode=2, edram_mode=4)"));
  EXPECT_EQ(registers().Read(0x2000), 1u);
}

TEST_F(Pm4PacketTest, IndirectBuffers) {
  constexpr uint32_t kBuffer = kDataAddress;
  const Pm4Writer buffer = Pm4Writer().SetRegister(0x2000, 0xB1).SetRegister(0x2001, 0xB2);
  buffer.WriteTo(Physical(kBuffer));
  for (uint32_t opcode : {PM4_INDIRECT_BUFFER, PM4_INDIRECT_BUFFER_PFD}) {
    // The first round leaves 0xB1 here. Without clearing it, the second opcode would pass this
    // check even if its buffer did not run.
    registers().Write(0x2000, 0);
    Submit(Pm4Writer().Type3(opcode, {kBuffer, buffer.size_dwords()}).SetRegister(0x2002, opcode));
    EXPECT_EQ(registers().Read(0x2000), 0xB1u) << opcode;
    EXPECT_EQ(registers().Read(0x2001), 0xB2u) << opcode;
    EXPECT_EQ(registers().Read(0x2002), opcode);
  }

  // A buffer of size 0 runs nothing and succeeds.
  registers().Write(0x2000, 0);
  Submit(Pm4Writer().IndirectBuffer(kBuffer, 0).SetRegister(0x2003, 1));
  EXPECT_EQ(registers().Read(0x2000), 0u);
  EXPECT_EQ(registers().Read(0x2003), 1u);
}

TEST_F(Pm4PacketTest, AFailingPacketEndsOnlyItsIndirectBuffer) {
  constexpr uint32_t kBuffer = kDataAddress;
  // The unknown opcode stands between two writes to the same register, so the value left there
  // tells how far the buffer ran: 1 means it stopped at the failing packet.
  const Pm4Writer buffer = Pm4Writer().SetRegister(0x2000, 1).Type3(0x7F, {0}).SetRegister(0x2000, 2);
  buffer.WriteTo(Physical(kBuffer));
  LogCapture log;
  // The failure stays inside the buffer. The packet that called it still succeeds, so the primary
  // stream continues with the next register and logs no failure of its own.
  Submit(Pm4Writer().IndirectBuffer(kBuffer, buffer.size_dwords()).SetRegister(0x2001, 3));
  EXPECT_TRUE(Logged(log, "**** INDIRECT RINGBUFFER: Failed to execute packet."));
  EXPECT_FALSE(Logged(log, "PRIMARY RINGBUFFER"));
  EXPECT_EQ(registers().Read(0x2000), 1u);
  EXPECT_EQ(registers().Read(0x2001), 3u);
}

TEST_F(Pm4PacketTest, IndirectBuffersNestTwoLevelsDeep) {
  constexpr uint32_t kFirst = kDataAddress, kSecond = kDataAddress + 0x100, kThird = kDataAddress + 0x200;
  // The buffers are built from the innermost outwards, because each call needs the size of the
  // buffer it names. The first runs at depth one and the second at depth two, so the call to the
  // third is refused and register 0x2003 stays 0.
  const Pm4Writer third = Pm4Writer().SetRegister(0x2003, 3);
  const Pm4Writer second = Pm4Writer().SetRegister(0x2002, 2).IndirectBuffer(kThird, third.size_dwords());
  const Pm4Writer first = Pm4Writer().SetRegister(0x2001, 1).IndirectBuffer(kSecond, second.size_dwords());
  third.WriteTo(Physical(kThird));
  second.WriteTo(Physical(kSecond));
  first.WriteTo(Physical(kFirst));
  // And one that calls itself.
  const Pm4Writer loop = Pm4Writer().IndirectBuffer(kDataAddress + 0x300, 3);
  // An indirect buffer packet is three words, a header, an address and a size, so this buffer is
  // exactly its own call. The depth limit is what ends it: it runs at levels one and two, and the
  // next call is skipped.
  loop.WriteTo(Physical(kDataAddress + 0x300));
  LogCapture log;
  Submit(Pm4Writer().IndirectBuffer(kFirst, first.size_dwords()).IndirectBuffer(kDataAddress + 0x300, 3));
  EXPECT_EQ(registers().Read(0x2001), 1u);
  EXPECT_EQ(registers().Read(0x2002), 2u);
  EXPECT_EQ(registers().Read(0x2003), 0u);
  EXPECT_TRUE(Logged(log, "called from an indirect buffer 2 levels deep; skipped"));
}

TEST_F(Pm4PacketTest, WaitsEndWhenTheValueMatches) {
  constexpr uint32_t kFlag = kDataAddress;
  StoreBe(kFlag, 0);
  // Memory that the guest writes while the command thread waits; a long wait sleeps between polls.
  std::thread guest([&] {
    // The store has to come from another thread, because Submit cannot return before the wait is
    // satisfied. The delay gives the command thread time to find the flag at 0 first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The word is stored atomically, so a poll cannot see half of it, and swapped because the wait
    // reads it as big-endian. It matches after masking: 0x1234 & 0xFF is 0x34.
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Physical(kFlag))).store(byte_swap(0x1234u));
  });
  Submit(Pm4Writer()
             .WaitRegMem(CompareFunction::kEqual, true, Address(kFlag, Endian::k8in32), 0x34, 0xFF, 0x100)
             .SetRegister(0x2000, 1));
  guest.join();
  EXPECT_EQ(registers().Read(0x2000), 1u);

  // Registers, in and past the register file, and a short wait that only yields.
  Submit(Pm4Writer()
             .SetRegister(0x2100, 5)
             .SetRegister(0x6000, 6)
             .WaitRegMem(CompareFunction::kEqual, false, 0x2100, 5, 0xFFFFFFFF, 0x10)
             .WaitRegMem(CompareFunction::kGreater, false, 0x6000, 5, 0xFFFFFFFF, 0x10)
             .SetRegister(0x2001, 1));
  // This write is reached only when both waits have ended. Their conditions already hold when they
  // start: 5 equals 5, and the extended register's 6 is greater than 5.
  EXPECT_EQ(registers().Read(0x2001), 1u);
}

// The guest's wait word asks for hours between polls; the queue still sees the store soon after.
TEST_F(Pm4PacketTest, AHugeWaitWordStillPollsEveryFrame) {
  constexpr uint32_t kFlag = kDataAddress;
  StoreBe(kFlag, 0);
  std::thread guest([&] {
    // The delay makes it likely that the first poll sees 0, so that the length of the sleep after
    // it decides when the store is noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Physical(kFlag))).store(byte_swap(1u));
  });
  Submit(Pm4Writer()
             .WaitRegMem(CompareFunction::kEqual, true, Address(kFlag, Endian::k8in32), 1, ~0u, 0xFFFFFF00)
             .SetRegister(0x2000, 1));
  guest.join();
  EXPECT_EQ(registers().Read(0x2000), 1u);
}

// The stream asks for a minute between polls: a stop must not wait for that sleep to end.
TEST_F(Pm4PacketTest, AStopEndsALongWaitSleepAtOnce) {
  constexpr uint32_t kMinuteWait = 60000u << kWaitSleepShift;
  ASSERT_TRUE(cvars::vsync.get());
  // Nothing writes 5 to register 0x2100, so the wait cannot end by itself. The shift puts 60000
  // milliseconds into the part of the wait word that gives the sleep.
  const Pm4Writer wait = Pm4Writer().WaitRegMem(CompareFunction::kEqual, false, 0x2100, 5, 0xFFFFFFFF, kMinuteWait);
  Place(wait);
  // Submit would block on a batch that does not finish, so the packet is placed and published by
  // hand. Place leaves write_index_ where it was, which is why the packet's size is added here.
  StoreRegisterWindow(reg::CP_RB_WPTR, write_index_ + wait.size_dwords());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the sleep of its first poll
  std::atomic<bool> stopped{false};
  // The shutdown runs on its own thread so that this one can time it. The flag is atomic because
  // both threads use it.
  std::thread stop([&] {
    graphics_->Shutdown();
    stopped = true;
  });
  // 500 steps of 10 ms allow 5 seconds, far less than the minute the stream asked for, and the
  // loop ends as soon as the flag is set.
  for (int i = 0; i < 500 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(stopped) << "the stop still waits for the stream's sleep after 5 s";
  stop.join();
}

TEST_F(Pm4PacketTest, MemoryWritesFollowTheEndianMode) {
  struct Case {
    Endian endian;
    std::array<uint8_t, 4> bytes;  // of 0x11223344 in memory
  };
  // kNone stores the host's little-endian order. k8in16 swaps the bytes within each half, k8in32
  // reverses all four, and k16in32 exchanges the halves: 0x11223344 becomes 0x33441122, whose
  // bytes in memory are 22 11 44 33.
  const Case cases[] = {
      {Endian::kNone, {0x44, 0x33, 0x22, 0x11}},
      {Endian::k8in16, {0x33, 0x44, 0x11, 0x22}},
      {Endian::k8in32, {0x11, 0x22, 0x33, 0x44}},
      {Endian::k16in32, {0x22, 0x11, 0x44, 0x33}},
  };
  for (const Case& c : cases) {
    std::memset(Physical(kDataAddress), 0, 12);
    // Two equal values show that the address advances by one word per value and that the mode
    // applies to each of them. The third word, cleared above, shows that the write stops there.
    Submit(Pm4Writer().MemWrite(kDataAddress, c.endian, {0x11223344, 0x11223344}));
    const std::vector<uint8_t> bytes = Bytes(kDataAddress, 12);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
              std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()))
        << int(c.endian);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
              std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(LoadBe(kDataAddress + 8), 0u);

    // The register-to-memory and event packets store the same way.
    std::memset(Physical(kDataAddress), 0, 4);
    Submit(Pm4Writer().SetRegister(0x2000, 0x11223344).Type3(PM4_REG_TO_MEM, {0x2000, Address(kDataAddress, c.endian)}));
    EXPECT_EQ(Bytes(kDataAddress, 4), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())) << int(c.endian);
  }
  // One word (the address alone) writes nothing.
  StoreBe(kDataAddress, 0x55555555);
  Submit(Pm4Writer().Type3(PM4_MEM_WRITE, {kDataAddress}));
  EXPECT_EQ(LoadBe(kDataAddress), 0x55555555u);
}

TEST_F(Pm4PacketTest, ConditionalWrites) {
  constexpr uint32_t kValue = kDataAddress, kTarget = kDataAddress + 0x100;
  StoreBe(kValue, 0x105);  // compared as (value & 0xFF) = 5
  struct Case {
    CompareFunction function;
    uint32_t reference;
    bool writes;
  };
  // The polled value is the left operand: kLess with 6 asks whether 5 < 6 and writes, while kLess
  // with 5 does not. Equal operands are included for the ordered functions because that is where
  // strict and inclusive comparisons differ.
  const Case cases[] = {
      {CompareFunction::kNever, 5, false},       {CompareFunction::kLess, 6, true},
      {CompareFunction::kLess, 5, false},        {CompareFunction::kLessEqual, 5, true},
      {CompareFunction::kEqual, 5, true},        {CompareFunction::kEqual, 4, false},
      {CompareFunction::kNotEqual, 5, false},    {CompareFunction::kGreaterEqual, 5, true},
      {CompareFunction::kGreater, 4, true},      {CompareFunction::kGreater, 5, false},
      {CompareFunction::kAlways, 0xFFFF, true},
  };
  for (const Case& c : cases) {
    StoreBe(kTarget, 0);
    registers().Write(0x2000, 0);
    // Both packets make the same comparison and differ in the flag before the target, which
    // selects memory or a register. Both targets are cleared each round, so a skipped write reads
    // as 0.
    Submit(Pm4Writer()
               .CondWrite(c.function, true, Address(kValue, Endian::k8in32), c.reference, 0xFF, true,
                          Address(kTarget, Endian::k8in32), 0xDA7A)
               .CondWrite(c.function, true, Address(kValue, Endian::k8in32), c.reference, 0xFF, false, 0x2000, 0xDA7A));
    EXPECT_EQ(LoadBe(kTarget), c.writes ? 0xDA7Au : 0u) << int(c.function) << " " << c.reference;
    EXPECT_EQ(registers().Read(0x2000), c.writes ? 0xDA7Au : 0u) << int(c.function) << " " << c.reference;
  }
  // A register as the polled value, past the register file too.
  Submit(Pm4Writer()
             .SetRegister(0x6000, 9)
             .CondWrite(CompareFunction::kEqual, false, 0x6000, 9, 0xFF, false, 0x2001, 1));
  EXPECT_EQ(registers().Read(0x2001), 1u);
}

TEST_F(Pm4PacketTest, EventWrites) {
  // The initiator keeps the low six bits of the event word: 0x12345 ends in 0x45, and 0x45 & 0x3F
  // is 0x05.
  Submit(Pm4Writer().Type3(PM4_EVENT_WRITE, {0x12345, 0xFFFF, 0xFFFF}).SetRegister(0x2000, 1));
  EXPECT_EQ(registers().Read(reg::VGT_EVENT_INITIATOR), 0x05u);
  EXPECT_EQ(registers().Read(0x2000), 1u) << "the extra words were skipped";

  Submit(Pm4Writer().EventWriteShd(0x14, false, Address(kDataAddress, Endian::k8in32), 0xBEEF));
  EXPECT_EQ(registers().Read(reg::VGT_EVENT_INITIATOR), 0x14u);
  EXPECT_EQ(LoadBe(kDataAddress), 0xBEEFu);
  // With the flag set, the packet stores the processor's counter instead of its data word. The
  // counter may move while the batch runs, so the stored value is checked against readings taken
  // before and after it rather than for equality.
  const uint32_t before = processor().counter();
  Submit(Pm4Writer().EventWriteShd(0x14, true, Address(kDataAddress, Endian::k8in32), 0xBEEF));
  const uint32_t counted = LoadBe(kDataAddress);
  EXPECT_GE(counted, before);
  EXPECT_LE(counted, processor().counter());

  // Six big-endian halves whatever the address's mode.
  Submit(Pm4Writer().Type3(PM4_EVENT_WRITE_EXT, {0x13, Address(kDataAddress, Endian::kNone)}));
  EXPECT_EQ(registers().Read(reg::VGT_EVENT_INITIATOR), 0x13u);
  // Read as big-endian halves, the bytes are 0, 1024, 0, 1024, 0 and 1. The address asked for no
  // swap, so the order here comes from the packet and not from the mode.
  EXPECT_EQ(Bytes(kDataAddress, 12), (std::vector<uint8_t>{0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
}

TEST_F(Pm4PacketTest, OcclusionQueriesGetTheFakeSampleCount) {
  constexpr uint32_t kRecord = kDataAddress;
  const auto record = [&] {
    std::vector<uint32_t> words(8);
    std::memcpy(words.data(), Physical(kRecord), 32);  // host order
    return words;
  };
  // Finished: the marker in one of words 2 to 5.
  std::memset(Physical(kRecord), 0x55, 32);
  // The marker is read as big-endian, while the results are compared in host order: 1000 in words
  // 0 and 4, zeros elsewhere. The fill of 0x55 shows that the other words are really cleared.
  StoreBe(kRecord + 3 * 4, 0xFFFFFEED);
  Submit(Pm4Writer().SetRegister(reg::RB_SAMPLE_COUNT_ADDR, kRecord).Type3(PM4_EVENT_WRITE_ZPD, {0x15}));
  EXPECT_EQ(registers().Read(reg::VGT_EVENT_INITIATOR), 0x15u);
  EXPECT_EQ(record(), (std::vector<uint32_t>{1000, 0, 0, 0, 1000, 0, 0, 0}));

  // Not finished: cleared, no count.
  std::memset(Physical(kRecord), 0x55, 32);
  // The address register still holds the record from the first batch. The fill has removed the
  // marker, so this time all eight words become 0 and no count is stored.
  Submit(Pm4Writer().Type3(PM4_EVENT_WRITE_ZPD, {0x15}));
  EXPECT_EQ(record(), std::vector<uint32_t>(8, 0));
}

TEST_F(Pm4PacketTest, MicroEngineImageAndBins) {
  Submit(Pm4Writer().Type3(PM4_ME_INIT, {1, 2, 3}));
  EXPECT_EQ(processor().me_bin(), (std::vector<uint32_t>{1, 2, 3}));
  // A second image replaces the first; its words are not appended.
  Submit(Pm4Writer().Type3(PM4_ME_INIT, {4}));
  EXPECT_EQ(processor().me_bin(), std::vector<uint32_t>{4});

  // The values are 64 bits wide, but at the start just the low 32 are set.
  EXPECT_EQ(processor().bin_mask(), 0xFFFFFFFFu);
  EXPECT_EQ(processor().bin_select(), 0xFFFFFFFFu);
  Submit(Pm4Writer().SetBinMask(0x0000000100000002).SetBinSelect(0x0000000300000004));
  EXPECT_EQ(processor().bin_mask(), 0x0000000100000002u);
  EXPECT_EQ(processor().bin_select(), 0x0000000300000004u);
  // Each packet replaces its own half and leaves the other alone, so the order of LO and HI does
  // not matter; the mask and the select use opposite orders here to show it.
  Submit(Pm4Writer()
             .Type3(PM4_SET_BIN_MASK_LO, {0xAAAA})
             .Type3(PM4_SET_BIN_MASK_HI, {0xBBBB})
             .Type3(PM4_SET_BIN_SELECT_HI, {0xCCCC})
             .Type3(PM4_SET_BIN_SELECT_LO, {0xDDDD}));
  EXPECT_EQ(processor().bin_mask(), 0x0000BBBB0000AAAAu);
  EXPECT_EQ(processor().bin_select(), 0x0000CCCC0000DDDDu);
}

TEST_F(Pm4PacketTest, PredicatedPacketsRunOnlyWhenTheBinSelectMeetsTheMask) {
  // The last argument marks the packet as predicated: it runs if the bin select and the bin mask
  // share a set bit.
  const auto predicated_write = [](uint32_t value) {
    return Pm4Writer().Type3(PM4_SET_CONSTANT2, {0x2000, value}, true);
  };
  Submit(predicated_write(1).Swap(0x1E000000, 640, 480, true));
  EXPECT_EQ(registers().Read(0x2000), 1u) << "select and mask start all ones";
  EXPECT_TRUE(processor().record().swaps.empty()) << "a predicated swap never runs";

  // 0xF0 & 0x0F is 0, so the predicated write is passed over and register 0x2000 keeps its 1. The
  // unpredicated packets of the batch are not affected.
  Submit(Pm4Writer().SetBinMask(0xF0).SetBinSelect(0x0F).Words(predicated_write(2).words()).SetRegister(0x2001, 3));
  EXPECT_EQ(registers().Read(0x2000), 1u);
  EXPECT_EQ(registers().Read(0x2001), 3u) << "the skipped packet's words were skipped";

  // The mask 0xF0 remains from the previous batch. With the select at 0x10 the two share bit 4,
  // and the write runs.
  Submit(Pm4Writer().SetBinSelect(0x10).Words(predicated_write(4).words()));
  EXPECT_EQ(registers().Read(0x2000), 4u);
}

TEST_F(Pm4PacketTest, InterruptsRaiseTheCommandStreamSourceOnEachCpuInOrder) {
  Submit(Pm4Writer().Interrupt(0x21));
  EXPECT_TRUE(CommandStreamInterrupts().empty()) << "no callback, no interrupt";

  graphics_->SetInterruptCallback(kInterruptCallback, 0x5150);
  // The word is a mask of CPUs: 0x21 has bits 0 and 5 set, so there is one interrupt for CPU 0 and
  // then one for CPU 5, each carrying the callback's data.
  Submit(Pm4Writer().Interrupt(0x21));
  graphics_->SetInterruptCallback(0, 0);
  const std::vector<Interrupt> raised = CommandStreamInterrupts();
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[0].cpu, 0);
  EXPECT_EQ(raised[1].cpu, 5);
  for (const Interrupt& interrupt : raised) {
    EXPECT_EQ(interrupt.data, 0x5150u);
    // The interrupts are raised on the command thread itself, as part of executing the packet.
    EXPECT_EQ(interrupt.thread, "GPU Commands");
  }
}

TEST_F(Pm4PacketTest, SwapsGoToTheBackEndAndCount) {
  const uint32_t before = processor().counter();
  // The second, third and fourth words are the address, width and height passed to the back end.
  // The two words after them are surplus and must not be read as packets.
  Submit(Pm4Writer().Type3(PM4_VN_SWAP, {0x7A6, 0x1E000000, 1280, 720, 0xFF, 0xFF}).SetRegister(0x2000, 1));
  const auto record = processor().record();
  ASSERT_EQ(record.swaps.size(), 1u);
  EXPECT_EQ(record.swaps[0], (RecordingCommandProcessor::Swap{0x1E000000, 1280, 720}));
  // A swap adds at least one to the counter. The check allows for more, as the counter may also
  // advance for other reasons.
  EXPECT_GE(processor().counter(), before + 1);
  EXPECT_EQ(registers().Read(0x2000), 1u) << "the words past the four were skipped";
}

}  // namespace
}  // namespace orvix::graphics::test
