// Blocks of register writes: the fast path, which stores the registers without handlers at once,
// leaves the same register file, guest memory and gamma tables and runs the same handlers in the
// same order as the word-by-word path (taken while unnamed-register writes are logged).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "orvix/graphics/pm4.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/memory/byte_order.h"
#include "tests/graphics/gpu_test_fixture.h"

namespace orvix::graphics::test {
namespace {

using pm4::Pm4Writer;
using xenos::ConstantType;

constexpr uint32_t kRingAddress = 0x00100000;
constexpr uint32_t kRingSizeLog2 = 9;  // 4 KiB
// Must agree with kRingSizeLog2: 2^9 units of 8 bytes are 4096 bytes, or 1024 words. Play wraps
// its indices by this number, so changing one constant alone would put the wrap in the wrong
// place.
constexpr uint32_t kRingWords = 1024;
constexpr uint32_t kScratchAddress = 0x00300000;
constexpr uint32_t kConstantSource = 0x00310000;  // what PM4_LOAD_ALU_CONSTANT reads
constexpr uint32_t kExtendedProbeCount = 16;      // extended registers compared, from the first

// The registers a probe's draw stores as a block of its own: the draws before it and a marker.
constexpr uint32_t kDrawCountRegister = reg::kAluConstantsBase + 0x1F0;

// A back end that records every WriteRegister it is called for, then lets the base do it. Each draw
// records the register file as it finds it, then stores a block of its own, as a back end may.
class ProbeProcessor : public CommandProcessor {
 public:
  using CommandProcessor::CommandProcessor;
  using CommandProcessor::gamma_ramp_256_entry;
  using CommandProcessor::gamma_ramp_pwl;
  using CommandProcessor::RegisterHasHandler;

  void Run(uint32_t read_index, uint32_t write_index) { ExecutePrimaryBuffer(read_index, write_index); }

  // Each call in the order it came. A register stored directly by the fast path leaves no entry
  // here, which is how Play tells the two paths apart.
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  // One full copy of the register file per draw, so its size is also the number of draws seen so
  // far.
  std::vector<std::vector<uint32_t>> registers_at_draws;
  uint32_t gamma_256_writes = 0;
  uint32_t gamma_pwl_writes = 0;

 protected:
  bool SetupContext() override { return true; }
  void ShutdownContext() override {}
  void IssueSwap(uint32_t, uint32_t, uint32_t) override {}
  Shader* LoadShader(xenos::ShaderType, uint32_t, const uint32_t*, uint32_t) override { return nullptr; }
  // The copy is taken before the draw's own block is stored, so it shows exactly what the packets
  // ahead of the draw left behind. A store held back past the draw, or one moved ahead of it,
  // would change the copy.
  bool IssueDraw(xenos::PrimitiveType, uint32_t, IndexBufferInfo*, bool) override {
    std::vector<uint32_t>& file = registers_at_draws.emplace_back();
    for (uint32_t i = 0; i < RegisterFile::kRegisterCount; ++i) file.push_back(register_file()->Read(i));
    uint32_t own[2];
    // Guest byte order, because WriteRegistersFromMem takes its words as they lie in guest memory.
    // The copy was appended above, so the first draw writes 1, the second 2.
    store_be(&own[0], uint32_t(registers_at_draws.size()));
    store_be(&own[1], 0xD4A00000u);
    WriteRegistersFromMem(kDrawCountRegister, own, 2);
    return true;
  }
  bool IssueCopy() override { return true; }
  void WriteRegister(uint32_t index, uint32_t value) override {
    // Recorded before the base acts on it. The base call must stay: it does the register's real
    // work, and without it neither path would show any effects to compare.
    writes.emplace_back(index, value);
    CommandProcessor::WriteRegister(index, value);
  }
  // The two counters catch a path that fills the gamma tables correctly but notifies the back end
  // too often or too rarely.
  void OnGammaRamp256EntryTableValueWritten() override { ++gamma_256_writes; }
  void OnGammaRampPWLValueWritten() override { ++gamma_pwl_writes; }
};

class ProbeGraphicsSystem : public TestGraphicsSystem {
 public:
  // The cast holds because CreateCommandProcessor below makes nothing but a ProbeProcessor. Both
  // tests call this only after SetupGuestGpu.
  ProbeProcessor* probe() const { return static_cast<ProbeProcessor*>(command_processor()); }

 protected:
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override {
    return std::make_unique<ProbeProcessor>(this, kernel_state());
  }
};

// Everything a stream of register writes can change.
struct Outcome {
  std::vector<uint32_t> registers;
  // Kept apart from the register file, which ends before them; they are read back through the
  // command processor.
  std::vector<uint32_t> extended;
  std::vector<std::pair<uint32_t, uint32_t>> handled;  // WriteRegister calls of registers with handlers
  std::vector<std::vector<uint32_t>> registers_at_draws;
  std::vector<uint32_t> gamma_256;
  std::vector<uint32_t> gamma_pwl;
  uint32_t gamma_256_writes = 0;
  uint32_t gamma_pwl_writes = 0;
  std::vector<uint8_t> scratch;
};

class RegisterBlockTest : public GpuRuntimeTest {
 protected:
  // Plays the stream from ring word start on a fresh guest GPU, word by word or in blocks.
  Outcome Play(const Pm4Writer& stream, uint32_t start, bool word_by_word) {
    // Both runs of a case use the same guest memory. Scratch words left by the first run could
    // hide a write that the second one failed to make.
    std::memset(Physical(kRingAddress), 0, kRingWords * 4);
    std::memset(Physical(kScratchAddress), 0, reg::kScratchRegisterCount * 4);
    for (uint32_t i = 0; i < stream.size_dwords(); ++i) {
      // The word index wraps, not the address: with start at 1012, stream word 11 lands in ring
      // word 1023 and stream word 12 in ring word 0.
      StoreBe(kRingAddress + (start + i) % kRingWords * 4, stream.words()[i]);
    }
    // Source words for the constant loads, each different, so that a load from the wrong offset
    // shows up in the registers.
    for (uint32_t i = 0; i < 64; ++i) StoreBe(kConstantSource + i * 4, 0xC0000000 + i);

    // A new GPU for each run, so that both start from the same registers, gamma tables and
    // counters.
    ProbeGraphicsSystem graphics;
    EXPECT_EQ(graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
    ProbeProcessor& probe = *graphics.probe();
    probe.Shutdown();  // the test runs the ring itself
    graphics.InitializeRingBuffer(kRingAddress, kRingSizeLog2);
    {
      // The object's lifetime picks the path: while it exists the stream goes word by word. The
      // enclosing block ends it before any result is read.
      std::optional<TraceLogging> trace;
      if (word_by_word) trace.emplace();
      // The end index wraps like the words do: 18 words from 1012 end at 6. A stream has to be
      // shorter than the ring, since 1024 words would bring the end back to start and look like an
      // empty ring.
      probe.Run(start, (start + stream.size_dwords()) % kRingWords);
    }

    Outcome outcome;
    for (uint32_t i = 0; i < RegisterFile::kRegisterCount; ++i) outcome.registers.push_back(graphics.register_file()->Read(i));
    for (uint32_t i = 0; i < kExtendedProbeCount; ++i) {
      outcome.extended.push_back(probe.ReadRegisterValue(CommandProcessor::kExtendedRegistersBase + i));
    }
    // The word-by-word run calls WriteRegister for plain registers too, so the raw lists differ by
    // design. Filtering keeps the order and leaves just the calls that both runs must share.
    for (const auto& write : probe.writes) {
      if (probe.RegisterHasHandler(write.first)) outcome.handled.push_back(write);
    }
    outcome.registers_at_draws = probe.registers_at_draws;
    // Proves that the fast path really ran. If both runs went word by word, their outcomes would
    // agree and the comparison would show nothing.
    if (!word_by_word) {
      for (const auto& write : probe.writes) {
        EXPECT_TRUE(probe.RegisterHasHandler(write.first)) << "register " << write.first << " went word by word";
      }
    }
    for (uint32_t i = 0; i < CommandProcessor::kGammaRamp256EntryCount; ++i) {
      outcome.gamma_256.push_back(probe.gamma_ramp_256_entry(i).value);
    }
    for (uint32_t i = 0; i < CommandProcessor::kGammaRampPWLSegmentCount; ++i) {
      for (uint32_t c = 0; c < 3; ++c) outcome.gamma_pwl.push_back(probe.gamma_ramp_pwl(i, c).value);
    }
    outcome.gamma_256_writes = probe.gamma_256_writes;
    outcome.gamma_pwl_writes = probe.gamma_pwl_writes;
    // Copied out while this run's contents are in place, because the next Play clears the same
    // memory. The bytes stay in guest order, so the comparison covers byte swapping as well.
    const uint8_t* scratch = Physical(kScratchAddress);
    outcome.scratch.assign(scratch, scratch + reg::kScratchRegisterCount * 4);
    graphics.Shutdown();
    return outcome;
  }
};

// Values 1, 2, ... n, offset so that each block writes its own.
std::vector<uint32_t> Values(uint32_t count, uint32_t first) {
  std::vector<uint32_t> values(count);
  // Values(3, 0x10) gives 0x10, 0x11, 0x12. Consecutive numbers make a word that slipped by one
  // register visible.
  for (uint32_t i = 0; i < count; ++i) values[i] = first + i;
  return values;
}

// Plays every stream twice and compares the outcomes field by field. No expected register values
// are written down: the word-by-word run is the reference, so a new case needs only its stream,
// its start and its number of draws.
TEST_F(RegisterBlockTest, BlocksWriteWhatWordByWordWritesAndRunTheSameHandlers) {
  constexpr uint32_t kMask = reg::DC_LUT_WRITE_EN_MASK::kRegisterIndex;
  constexpr uint32_t kIndex = reg::DC_LUT_RW_INDEX::kRegisterIndex;
  struct Case {
    const char* what;
    Pm4Writer stream;
    // A start near the end of the ring chooses where a block is split. In the case with 14
    // scratch-area values, start 1012 puts the header at word 1015 and 8 values before the end;
    // SCRATCH_REG0 and the next register are written before the wrap, the other six scratch
    // registers after it.
    uint32_t start = 0;  // ring word of the first packet
    size_t draws = 0;    // that reach the back end
  };
  // Most cases put a handler at an awkward place: first or last in a block, next to a register it
  // reads, or beside the ring's end. Where a handler depends on another register of its own block,
  // the order decides the result, so plain stores before it must already be visible and those
  // after it must not. In the last case a header announces 40 registers but only three words
  // follow, and both paths have to treat that alike.
  const Case cases[] = {
      {"plain context registers", Pm4Writer().Type0(0x2000, Values(8, 0x10)).SetRegister(0x2100, 7)},
      {"scratch registers inside a block that crosses a bitmap word",
       Pm4Writer()
           .Type0(reg::SCRATCH_UMSK, {0b10100101, kScratchAddress})
           .Type0(reg::SCRATCH_REG0 - 9, Values(reg::kScratchRegisterCount + 20, 0x500))},
      {"scratch mask and address written after the scratch registers of the block",
       Pm4Writer().Type0(reg::SCRATCH_REG0, Values(8, 0x600)).Type0(reg::SCRATCH_UMSK, {0xFF, kScratchAddress})
           .Type0(reg::SCRATCH_REG0 + 7, {0x700})},
      {"the gamma registers in one block, the mask after the writes that read it",
       Pm4Writer()
           .Type0(kIndex, {5})
           .Type0(kMask, {0b111})
           .Type0(kIndex, {3, 0x0000FFC0, 0x0000FFC0, 0x3FFFFFFF, 0, 0b010, 0x1234})
           .Type0OneRegister(reg::DC_LUT_SEQ_COLOR, {0x100, 0x200, 0x300, 0x400})
           .Type0OneRegister(reg::DC_LUT_PWL_DATA, {0xFFC0FFC0, 0x12345678})},
      {"a coherency request among its base and size",
       Pm4Writer().Type0(reg::COHER_SIZE_HOST, {0x1000, 0x00400000, 0x03000000, 0x99})},
      {"a block running past the register file into extended registers",
       Pm4Writer().Type0(RegisterFile::kRegisterCount - 3, Values(6, 0x800)).Type0(0x4FFB, Values(8, 0x900))},
      {"a block that ends at the last register of the file",
       Pm4Writer().Type0(RegisterFile::kRegisterCount - 1, {0xA00}).Type0(RegisterFile::kRegisterCount - 8, Values(8, 0xA10))},
      {"a long block across many bitmap words with handlers in it",
       Pm4Writer().Type0(reg::SCRATCH_UMSK, {0xFF, kScratchAddress}).Type0(0x0400, Values(0x300, 0xB00))},
      {"constant packets: one value, none, and constants from memory",
       Pm4Writer()
           .SetConstant(ConstantType::kAlu, 0x10, {0xC00})
           .SetConstant(ConstantType::kFetch, 0, {})
           .SetConstant(ConstantType::kBool, 0, {1, 2, 3})
           .SetConstant2(reg::SCRATCH_REG0 - 1, {0xC20, 0xC21, 0xC22})
           .LoadAluConstant(kConstantSource, ConstantType::kAlu, 0x20, 64)
           .LoadAluConstant(kConstantSource, ConstantType::kRegisters, reg::DC_LUT_SEQ_COLOR - 0x1920, 4)},
      {"a block split by the end of the ring, a handler on each side",
       Pm4Writer().Type0(reg::SCRATCH_UMSK, {0xFF, kScratchAddress}).Type0(reg::SCRATCH_REG0 - 6, Values(14, 0xD00)),
       kRingWords - 12},
      {"a block split by the end of the ring right before a handler",
       Pm4Writer().Type0(reg::COHER_STATUS_HOST::kRegisterIndex - 4, Values(8, 0xE00)), kRingWords - 5},
      {"single registers of type-1 and one-register packets, handlers among them",
       Pm4Writer()
           .Type1(reg::SCRATCH_UMSK, 0xFF, reg::SCRATCH_ADDR, kScratchAddress)
           .Type1(reg::SCRATCH_REG0 + 2, 0x111, 0x0700, 0x222)
           .Type0OneRegister(reg::SCRATCH_REG0 + 3, {0x333, 0x444})
           .Type0OneRegister(0x2002, {1, 2})
           .Type0OneRegister(CommandProcessor::kExtendedRegistersBase + 1, {0x555})},
      {"the registers a draw writes",
       Pm4Writer().DrawIndexed(xenos::PrimitiveType::kTriangleList, 36, xenos::IndexFormat::kInt16, 0x00200000, 36,
                               xenos::Endian::k8in16),
       0, 1},
      {"blocks, constants and draws one after another, each draw between blocks of the same registers",
       [] {
         Pm4Writer w;
         // Four rounds of two draws make the eight expected below. The step of 16 per round keeps
         // the values of one round distinct from those of the next.
         for (uint32_t draw = 0; draw < 4; ++draw) {
           w.Type0(0x2100, Values(4, 0x4000 + draw * 16));
           // Overwrites the two registers that the previous draw stored for itself. In round 0 the
           // indexed draw therefore finds 0x4100 and 0x4101 there, not a draw count.
           w.SetConstant(ConstantType::kAlu, kDrawCountRegister - reg::kAluConstantsBase,
                         Values(2, 0x4100 + draw * 16));
           w.DrawIndexed(xenos::PrimitiveType::kTriangleList, 36, xenos::IndexFormat::kInt16, 0x00200000, 36,
                         xenos::Endian::k8in16);
           // No register packet stands between the two draws, so this one must find the block the
           // indexed draw stored: in round 0, the count 1 and the marker.
           w.DrawAuto(xenos::PrimitiveType::kPointList, 1 + draw);
           // Rewrites just the first two of the four registers. After the last round 0x2100 to
           // 0x2103 hold 0x4230, 0x4231, 0x4032 and 0x4033.
           w.Type0(0x2100, Values(2, 0x4200 + draw * 16));
         }
         return w;
       }(),
       0, 8},
      {"a constant block running past the register file into extended registers",
       Pm4Writer().SetConstant(ConstantType::kLoop, RegisterFile::kRegisterCount - reg::kLoopConstantsBase - 2,
                               {0x1000, 0x1001, 0x1002, 0x1003})},
      {"a constant block and a draw split by the end of the ring",
       Pm4Writer()
           .SetConstant(ConstantType::kAlu, 0x40, {0x1100, 0x1101, 0x1102, 0x1103, 0x1104, 0x1105})
           .DrawIndexed(xenos::PrimitiveType::kTriangleList, 6, xenos::IndexFormat::kInt16, 0x00200000, 6,
                        xenos::Endian::k8in16)
           .SetConstant(ConstantType::kFetch, 2, {0x1200, 0x1201}),
       kRingWords - 4, 1},
      {"a block whose header is the last word of the ring",
       Pm4Writer().Type0(0x2200, Values(12, 0xF00)).SetRegister(0x2000, 1), kRingWords - 1},
      {"blocks of one to nine registers, at every alignment of their first register",
       [] {
         Pm4Writer w;
         for (uint32_t count = 1; count <= 9; ++count) {
           // The longest run, nine registers from shift 3, ends at offset 11, below the spacing of
           // 16, so different counts never touch each other. The four shifts of one count do
           // overlap, and the later block wins.
           for (uint32_t shift = 0; shift < 4; ++shift) w.Type0(0x2100 + count * 16 + shift, Values(count, count * 64));
           // Starts one past a multiple of 16, so the constant path gets unaligned blocks of each
           // length too.
           w.SetConstant(ConstantType::kAlu, count * 16 + 1, Values(count, 0x2000 + count * 64));
         }
         return w;
       }()},
      {"a block wholly past the register file, constants ending at its end and crossing from one kind into the next",
       Pm4Writer()
           .Type0(CommandProcessor::kExtendedRegistersBase + 2, Values(5, 0x3000))
           .SetConstant(ConstantType::kLoop, RegisterFile::kRegisterCount - reg::kLoopConstantsBase - 3, {1, 2, 3})
           .SetConstant(ConstantType::kBool, reg::kLoopConstantsBase - reg::kBoolConstantsBase - 2, {4, 5, 6, 7})},
      {"a block longer than what is left of the batch",
       Pm4Writer().Type0(0x2000, {1, 2}).Word(pm4::Pm4Writer().Type0(0x2010, Values(40, 0x3100)).words()[0]).Words(
           std::vector<uint32_t>{7, 8, 9})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome blocks = Play(c.stream, c.start, false);
    const Outcome words = Play(c.stream, c.start, true);
    EXPECT_EQ(blocks.registers, words.registers);
    EXPECT_EQ(blocks.extended, words.extended);
    EXPECT_EQ(blocks.handled, words.handled);
    // Checked against a fixed number, since two runs that both lost their draws would still
    // compare equal.
    EXPECT_EQ(blocks.registers_at_draws.size(), c.draws);
    EXPECT_EQ(blocks.registers_at_draws, words.registers_at_draws);
    EXPECT_EQ(blocks.gamma_256, words.gamma_256);
    EXPECT_EQ(blocks.gamma_pwl, words.gamma_pwl);
    EXPECT_EQ(blocks.gamma_256_writes, words.gamma_256_writes);
    EXPECT_EQ(blocks.gamma_pwl_writes, words.gamma_pwl_writes);
    EXPECT_EQ(blocks.scratch, words.scratch);
  }
}

// The fast path relies on this answer: a register with a side effect that reported false would be
// stored and its effect lost.
TEST_F(RegisterBlockTest, OnlyTheRegistersWithSideEffectsHaveHandlers) {
  ProbeGraphicsSystem graphics;
  // Stops here on failure, because probe() needs a GPU that was set up.
  ASSERT_EQ(graphics.SetupGuestGpu(dispatcher_.get(), kernel_state_.get()), 0u);
  const ProbeProcessor& probe = *graphics.probe();
  struct Case {
    uint32_t index;
    bool handled;
  };
  // Both ends of the scratch run are tested together with their outer neighbours. COHER_BASE_HOST
  // and the gamma write mask report false: other registers' handlers read them, but writing them
  // does nothing more than store. Indices beyond the file, up to 0xFFFFFFFF, report true, which
  // keeps them away from the direct store.
  const Case cases[] = {
      {reg::SCRATCH_REG0 - 1, false},
      {reg::SCRATCH_REG0, true},
      {reg::SCRATCH_REG0 + reg::kScratchRegisterCount - 1, true},
      {reg::SCRATCH_REG0 + reg::kScratchRegisterCount, false},
      {reg::COHER_STATUS_HOST::kRegisterIndex, true},
      {reg::COHER_BASE_HOST, false},
      {reg::DC_LUT_RW_INDEX::kRegisterIndex, true},
      {reg::DC_LUT_SEQ_COLOR, true},
      {reg::DC_LUT_PWL_DATA, true},
      {reg::DC_LUT_30_COLOR::kRegisterIndex, true},
      {reg::DC_LUT_WRITE_EN_MASK::kRegisterIndex, false},
      {0, false},
      {0x2000, false},
      {RegisterFile::kRegisterCount - 1, false},
      {CommandProcessor::kExtendedRegistersBase, true},
      {0xFFFFFFFF, true},
  };
  for (const Case& c : cases) EXPECT_EQ(probe.RegisterHasHandler(c.index), c.handled) << c.index;
  graphics.Shutdown();
}

}  // namespace
}  // namespace orvix::graphics::test
