/*
 * Feeds packet streams to the command processor through the test ring and checks what they leave
 * behind: registers, guest memory, gamma tables, recorded batches and log lines. Pm4Writer builds
 * a stream and Submit runs it, so results are read straight after; tests about the ring pointers
 * use Place and store the write pointer themselves, which makes them responsible for waiting. The
 * fixture's write_index_ and batches_ carry the ring position and the batch count from one step to
 * the next. The last two tests are about threads: the order of posted closures, and register
 * snapshots taken while blocks are being stored.
 */
#include "orvix/graphics/command_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/graphics/flags.h"
#include "orvix/kernel/xthread.h"
#include "tests/graphics/gpu_test_fixture.h"

namespace orvix::graphics::test {
namespace {

using orvix::test::LogCapture;
using pm4::Pm4Writer;
using xenos::ConstantType;

using CommandProcessorTest = GpuTest;

TEST_F(CommandProcessorTest, WritePointerAtTheReadPointerOrUnsetStartsNoBatch) {
  Submit(Pm4Writer().SetRegister(0x2000, 1));
  for (uint32_t write_index : {CommandProcessor::kWritePointerUnset, write_index_}) {
    // The packet lies in the ring unpublished. Had either pointer value started a batch, register
    // 0x2000 would change from 1 to 2.
    Place(Pm4Writer().SetRegister(0x2000, 2));
    StoreRegisterWindow(reg::CP_RB_WPTR, write_index);
    // That nothing happened can be checked only once the command thread has had its chance to act
    // on the stored pointer.
    SyncWithCommandThread();
    EXPECT_EQ(processor().record().batches, batches_) << std::hex << write_index;
    EXPECT_EQ(registers().Read(0x2000), 1u);
  }
}

TEST_F(CommandProcessorTest, ReadPointerIsWrittenBackBigEndianAfterEachBatch) {
  Submit(Pm4Writer().SetRegister(0x2000, 1).SetRegister(0x2001, 2));
  // The pointer counts words: two register writes of a header and a value make 4, and the one-word
  // type 2 packet below makes 5.
  EXPECT_EQ(LoadBe(kReadPointerAddress), 4u);
  Submit(Pm4Writer().Type2());
  EXPECT_EQ(LoadBe(kReadPointerAddress), 5u);

  // Without a write-back address no memory is written.
  graphics_->EnableReadPointerWriteBack(0, 6);
  // A marker that no read pointer here equals, so a write-back would show.
  StoreBe(kReadPointerAddress, 0xAAAAAAAA);
  Place(Pm4Writer().Type2());
  StoreRegisterWindow(reg::CP_RB_WPTR, write_index_ + 1);
  // The batch was started by hand, so the fixture's count is raised here to stay in step with the
  // processor's.
  ASSERT_TRUE(processor().WaitForBatches(++batches_));
  SyncWithCommandThread();
  EXPECT_EQ(LoadBe(kReadPointerAddress), 0xAAAAAAAAu);
  graphics_->EnableReadPointerWriteBack(kReadPointerAddress, 6);
}

TEST_F(CommandProcessorTest, WritePointersBeyondTheRingWrapModuloItsSize) {
  PublishAndWait(kRingWords - 2);                     // zero words: one-word no-operations
  Place(Pm4Writer().Type0(0x2000, {1, 2, 3, 4, 5}));  // two words before the end, four after it
  PublishAndWait(kRingWords + 4);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(registers().Read(0x2000 + i), i + 1);
  // The value written back is the published one, not reduced to a position in the ring, which
  // would be 4.
  EXPECT_EQ(LoadBe(kReadPointerAddress), kRingWords + 4);
}

TEST_F(CommandProcessorTest, ScratchRegistersAreMirroredToMemoryWhenTheirMaskBitIsSet) {
  constexpr uint32_t kScratch = kDataAddress;
  Pm4Writer stream;
  // Mask bits 0, 2 and 7 are set. Mask and address go first in the stream because the mirroring
  // happens as a scratch register is written; register 2, for example, lands at kScratch + 8.
  stream.SetRegister(reg::SCRATCH_UMSK, 0b10000101).SetRegister(reg::SCRATCH_ADDR, kScratch);
  for (uint32_t i = 0; i < 8; ++i) stream.SetRegister(reg::SCRATCH_REG0 + i, 0x100 + i);
  Submit(stream);
  for (uint32_t i = 0; i < 8; ++i) {
    const bool mirrored = i == 0 || i == 2 || i == 7;
    EXPECT_EQ(LoadBe(kScratch + 4 * i), mirrored ? 0x100 + i : 0u) << "scratch " << i;
    EXPECT_EQ(registers().Read(reg::SCRATCH_REG0 + i), 0x100 + i);
  }
}

TEST_F(CommandProcessorTest, CoherencyRequestsArePendingUntilPolled) {
  TraceLogging trace;
  LogCapture log;
  Submit(Pm4Writer()
             .SetRegister(reg::COHER_SIZE_HOST, 0x1000)
             .SetRegister(reg::COHER_BASE_HOST, 0x00400000)
             .SetRegister(reg::COHER_STATUS_HOST::kRegisterIndex, 0x03000000));
  // Storing the status sets bit 31 on top of the written 0x03000000, and that bit marks the
  // request as pending.
  EXPECT_EQ(registers().Read(reg::COHER_STATUS_HOST::kRegisterIndex), 0x83000000u);
  // Polling the status with function "equal", reference 0 and mask 0x80000000 ends after one poll:
  // the poll itself answers the request.
  Submit(Pm4Writer().WaitRegMem(xenos::CompareFunction::kEqual, false, reg::COHER_STATUS_HOST::kRegisterIndex, 0,
                                0x80000000, 0x100));
  EXPECT_EQ(registers().Read(reg::COHER_STATUS_HOST::kRegisterIndex), 0u);
  // The range runs from the base to base plus size: 0x00400000 + 0x1000 = 0x00401000, or 4096
  // bytes.
  EXPECT_TRUE(Logged(log, "Make 00400000 -> 00401000 (4096b) coherent, action = VC | TC"));
}

TEST_F(CommandProcessorTest, DefaultGammaRampsAreIdentity) {
  struct Case256 {
    uint32_t entry, value;
  };
  // The identity ramp is entry * 1023 / 255 in whole numbers: entry 128 gives 130944 / 255 = 513.
  // The same value stands in all three 10-bit fields.
  for (const Case256& c : {Case256{0, 0}, Case256{1, 4}, Case256{128, 513}, Case256{255, 1023}}) {
    const GammaRamp256Entry entry = processor().gamma_ramp_256_entry(c.entry);
    EXPECT_EQ(entry.value, (c.value << 20) | (c.value << 10) | c.value) << c.entry;
  }
  struct CasePwl {
    uint32_t segment, word;
  };
  for (const CasePwl& c : {CasePwl{0, 0x02000000}, CasePwl{1, 0x02000200}, CasePwl{127, 0x0000FFC0}}) {
    for (uint32_t channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(processor().gamma_ramp_pwl(c.segment, channel).value, c.word) << c.segment;
    }
  }
}

TEST_F(CommandProcessorTest, SequentialGammaWritesFillRedGreenBlueAndAdvance) {
  const uint32_t kMask = reg::DC_LUT_WRITE_EN_MASK::kRegisterIndex;
  const uint32_t kIndex = reg::DC_LUT_RW_INDEX::kRegisterIndex;
  // Channels arrive as the top 10 of 16 bits.
  Submit(Pm4Writer()
             .SetRegister(kMask, 7)
             .SetRegister(kIndex, 0x1FF)
             .Type0OneRegister(reg::DC_LUT_SEQ_COLOR, {0x3FF << 6, 0x155 << 6, 0x0AA << 6}));
  GammaRamp256Entry entry = processor().gamma_ramp_256_entry(0xFF);
  EXPECT_EQ(uint32_t(entry.color_10_red), 0x3FFu);
  EXPECT_EQ(uint32_t(entry.color_10_green), 0x155u);
  EXPECT_EQ(uint32_t(entry.color_10_blue), 0x0AAu);
  // Only the low 8 bits of the index select the entry, and they advance once per three color
  // writes. 0x1FF therefore addresses entry 0xFF and goes on to 0x100, without a carry into bit 9.
  EXPECT_EQ(registers().Read(kIndex), 0x100u) << "0xFF wraps to 0x00, upper bits kept";
  // Counted per stored channel, not per entry.
  EXPECT_EQ(processor().record().gamma_256_writes, 3u);

  // With no channel enabled the index still advances; the table and the back end are untouched.
  const GammaRamp256Entry before = processor().gamma_ramp_256_entry(0);
  Submit(Pm4Writer().SetRegister(kMask, 0).Type0OneRegister(reg::DC_LUT_SEQ_COLOR, {0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(processor().gamma_ramp_256_entry(0).value, before.value);
  EXPECT_EQ(registers().Read(kIndex), 0x101u);
  EXPECT_EQ(processor().record().gamma_256_writes, 3u);

  // Only the green channel enabled (bit 1).
  Submit(Pm4Writer().SetRegister(kMask, 2).SetRegister(kIndex, 5).Type0OneRegister(reg::DC_LUT_SEQ_COLOR,
                                                                                    {0xFFFF, 0xFFFF, 0xFFFF}));
  entry = processor().gamma_ramp_256_entry(5);
  EXPECT_EQ(uint32_t(entry.color_10_green), 0x3FFu);
  // Red was masked off and keeps its default from the identity ramp, 5 * 1023 / 255 = 20.
  EXPECT_EQ(uint32_t(entry.color_10_red), 5u * 1023 / 255);
  EXPECT_EQ(processor().record().gamma_256_writes, 4u);
}

TEST_F(CommandProcessorTest, PwlAndWholeEntryGammaWrites) {
  const uint32_t kMask = reg::DC_LUT_WRITE_EN_MASK::kRegisterIndex;
  const uint32_t kIndex = reg::DC_LUT_RW_INDEX::kRegisterIndex;
  Submit(Pm4Writer()
             .SetRegister(kMask, 7)
             .SetRegister(kIndex, 0x17F)
             .Type0OneRegister(reg::DC_LUT_PWL_DATA, {0xFFFFFFFF, 0x12345678, 0x00400040}));
  EXPECT_EQ(processor().gamma_ramp_pwl(0x7F, 0).value, 0xFFC0FFC0u);
  // Both 16-bit halves lose their low 6 bits: 0x1234 becomes 0x1200 and 0x5678 becomes 0x5640.
  EXPECT_EQ(processor().gamma_ramp_pwl(0x7F, 1).value, 0x12005640u);
  EXPECT_EQ(processor().gamma_ramp_pwl(0x7F, 2).value, 0x00400040u);
  // A piecewise-linear index has 7 bits, so 0x17F addresses segment 0x7F. The three writes fill
  // its channels 0 to 2 before the index moves.
  EXPECT_EQ(registers().Read(kIndex), 0x100u) << "7 bits wrap, the rest is kept";
  EXPECT_EQ(processor().record().gamma_pwl_writes, 3u);

  // A whole entry, blue and red only; the next sequential write starts at red again.
  reg::DC_LUT_30_COLOR color{0};
  color.color_10_red = 0x111;
  color.color_10_green = 0x222;
  color.color_10_blue = 0x333;
  Submit(Pm4Writer().SetRegister(kMask, 5).SetRegister(kIndex, 9).SetRegister(reg::DC_LUT_30_COLOR::kRegisterIndex,
                                                                               color.value));
  const GammaRamp256Entry entry = processor().gamma_ramp_256_entry(9);
  EXPECT_EQ(uint32_t(entry.color_10_red), 0x111u);
  // Green's mask bit is off, so 0x222 is dropped and the default 9 * 1023 / 255 = 36 stays.
  EXPECT_EQ(uint32_t(entry.color_10_green), 9u * 1023 / 255);
  EXPECT_EQ(uint32_t(entry.color_10_blue), 0x333u);
  EXPECT_EQ(registers().Read(kIndex), 10u);
  // A whole entry counts as one write, though two channels were stored, and it moves the index at
  // once, from 9 to 10.
  EXPECT_EQ(processor().record().gamma_256_writes, 1u);
  Submit(Pm4Writer().SetRegister(kMask, 0).SetRegister(reg::DC_LUT_30_COLOR::kRegisterIndex, 0));
  EXPECT_EQ(registers().Read(kIndex), 11u);
  EXPECT_EQ(processor().record().gamma_256_writes, 1u);
}

TEST_F(CommandProcessorTest, IndicesPastTheRegisterFileAreKeptAsExtendedRegisters) {
  LogCapture log;
  Submit(Pm4Writer()
             .SetRegister(0x6000, 0x11)
             .SetRegister(0x6000, 0x22)
             .Type3(xenos::PM4_REG_TO_MEM, {0x6000, kDataAddress | uint32_t(xenos::Endian::k8in32)})
             .Type3(xenos::PM4_REG_TO_MEM, {0x6001, (kDataAddress + 4) | uint32_t(xenos::Endian::k8in32)}));
  // The second write replaced the first. The neighbouring 0x6001 was never written and reads as 0,
  // both directly and through the packet that copies it to memory.
  EXPECT_EQ(processor().ReadRegisterValue(0x6000), 0x22u);
  EXPECT_EQ(processor().ReadRegisterValue(0x6001), 0u);
  EXPECT_EQ(LoadBe(kDataAddress), 0x22u);
  EXPECT_EQ(LoadBe(kDataAddress + 4), 0u);
  int warnings = 0;
  for (const std::string& line : log.lines()) {
    // 24576 is 0x6000 in decimal. The comparison adds 1 for a matching line and 0 for others; two
    // writes to the index must still give one warning.
    warnings += line.find("WriteRegister index out of bounds: 24576 (stored as extended register)") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1) << "once per index";
}

TEST_F(CommandProcessorTest, WritesOfUnnamedRegistersAreLoggedAtDebugLevel) {
  TraceLogging trace;
  LogCapture log;
  Submit(Pm4Writer().SetRegister(0x0003, 1).SetRegister(0x2000, 2));
  EXPECT_TRUE(Logged(log, "GPU: Write to unknown register (0003 = 00000001)"));
  EXPECT_FALSE(Logged(log, "(2000 = "));
  // Being unnamed affects only the log: the value is stored like any other.
  EXPECT_EQ(registers().Read(0x0003), 1u);
}

TEST_F(CommandProcessorTest, ReadbackResolveModeFollowsTheSetting) {
  // Left at its default, the setting gives the caller's fallback (once it was set, as in a repeated
  // run of the tests, there is no going back).
  if (!cvar::HasNonDefaultValue("readback_resolve")) {
    EXPECT_EQ(processor().GetReadbackResolveMode(true), 1u);
    EXPECT_EQ(processor().GetReadbackResolveMode(false), 0u);
  }
  struct Case {
    const char* value;
    uint32_t expected;
  };
  for (const Case& c : {Case{"none", 0}, Case{"fast", 1}, Case{"some", 2}, Case{"full", 3}}) {
    ASSERT_TRUE(cvars::readback_resolve.set(c.value));
    // The fallback passed is true, which alone would give 1, so the answers 0, 2 and 3 show that a
    // setting that was made wins over it.
    EXPECT_EQ(processor().GetReadbackResolveMode(true), c.expected) << c.value;
  }
  // The setting outlives this test, so it is not left at "full" for the tests that follow.
  cvars::readback_resolve.set("none");
}

TEST_F(CommandProcessorTest, ClosuresRunInPostingOrderOnTheCommandThread) {
  // Neither vector needs a lock: the closures run one after another on the command thread, and the
  // test reads the vectors only after the future is ready, which orders those reads after the
  // writes.
  std::vector<int> order;
  std::vector<bool> on_command_thread;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  const auto note = [&](int n) {
    order.push_back(n);
    on_command_thread.push_back(kernel::XThread::GetCurrentThread() &&
                                kernel::XThread::GetCurrentThread()->name() == "GPU Commands");
  };
  // Hold the command thread until the first three are queued.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  processor().CallInThread([opened] { opened.wait(); });
  // The gate ensures that 2 and 3 are already queued when this runs, so 4 goes behind them. When 4
  // runs the queue is empty, so 5 runs inside the CallInThread call itself and is noted before 6.
  processor().CallInThread([&] {
    note(1);
    // Posted from the command thread with closures queued: behind them.
    processor().CallInThread([&] {
      note(4);
      // Posted from the command thread with nothing queued: at once.
      processor().CallInThread([&] { note(5); });
      note(6);
      done->set_value();
    });
  });
  processor().CallInThread([&] { note(2); });
  processor().CallInThread([&] { note(3); });
  gate.set_value();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(on_command_thread, std::vector<bool>(6, true));
}

// The command thread stores blocks of registers, each all of one value, by every path a block
// takes (type 0, a constant packet, constants from memory, a packet split by the ring's end, runs
// between handled registers, word by word while unnamed writes are logged, blocks between draws),
// while another thread takes snapshots of them: no snapshot holds values of two blocks.
TEST_F(CommandProcessorTest, SnapshotsFromAnotherThreadNeverHoldPartOfABlock) {
  struct Case {
    const char* what;
    uint32_t first_index;
    uint32_t count;
    bool constants;  // every second block a constant packet, every third from memory
    bool logged;
    bool draws;  // a draw after each block
  };
  // The second row spans 24 registers: 8 below the scratch registers, the 8 scratch registers, and
  // 8 above, so a block has to be stored in several runs and still appear whole.
  const Case cases[] = {
      {"blocks of plain registers", reg::kAluConstantsBase + 0x40, 256, true, false, false},
      {"blocks with handled registers among them", reg::SCRATCH_REG0 - 8, 24, false, false, false},
      {"blocks stored word by word", reg::kAluConstantsBase + 0x40, 256, true, true, false},
      {"blocks of plain registers between draws", reg::kAluConstantsBase + 0x40, 256, true, false, true},
  };
  constexpr uint32_t kBlocksPerBatch = 24;  // 24 blocks of 257 words fill most of the ring
  constexpr uint32_t kBatches = 60;
  constexpr uint64_t kSnapshots = 2000;  // at least, taken while blocks are stored
  // Goes on rising through all cases, so no two blocks share a value and a snapshot across two of
  // them cannot look uniform.
  uint32_t value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ends with the case, so that the rows after the logged one run without trace logging.
    std::optional<TraceLogging> trace;
    if (c.logged) trace.emplace();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> snapshots{0};
    // A plain integer is enough: the reader alone changes it, and it is read here only after the
    // join.
    uint64_t mixed = 0;
    std::thread reader([&] {
      std::vector<uint32_t> words(c.count);
      while (!done.load(std::memory_order_relaxed)) {
        registers().Snapshot(c.first_index, c.count, words.data());
        snapshots.fetch_add(1, std::memory_order_relaxed);
        // A whole block equals its first word throughout; a single word from another block makes
        // the count fall short, 255 of 256.
        if (uint32_t(std::count(words.begin(), words.end(), words[0])) != c.count) ++mixed;
      }
    });
    // On a loaded machine the reader may start late: the batches go on until it has taken enough.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool late = false;
    for (uint32_t batch = 0; batch < kBatches || snapshots.load(std::memory_order_relaxed) < kSnapshots; ++batch) {
      // Leaves the loop instead of asserting: returning from the test with the reader still
      // joinable would terminate the program.
      if (std::chrono::steady_clock::now() > deadline) {
        late = true;
        break;
      }
      Pm4Writer stream;
      for (uint32_t b = 0; b < kBlocksPerBatch; ++b) {
        const std::vector<uint32_t> values(c.count, ++value);
        if (c.constants && b % 3 == 1) {
          // Constant packets count from the start of the ALU constants, while type 0 takes the
          // register index itself.
          stream.SetConstant(ConstantType::kAlu, c.first_index - reg::kAluConstantsBase, values);
        } else if (c.constants && b % 3 == 2) {
          // Every block of a batch has its own source area, as memory is filled here before the
          // batch runs; with a shared area, all loads would see the last value. Block 2 of 256
          // words starts 2048 bytes in.
          const uint32_t source = kDataAddress + b * c.count * 4;
          for (uint32_t i = 0; i < c.count; ++i) StoreBe(source + i * 4, value);
          stream.LoadAluConstant(source, ConstantType::kAlu, c.first_index - reg::kAluConstantsBase, c.count);
        } else {
          stream.Type0(c.first_index, values);
        }
        if (c.draws) stream.DrawAuto(xenos::PrimitiveType::kPointList, 1);
      }
      Submit(stream);
    }
    done.store(true, std::memory_order_relaxed);
    reader.join();
    EXPECT_FALSE(late) << "the reader took " << snapshots.load() << " snapshots in 20 s";
    EXPECT_EQ(mixed, 0u) << "of " << snapshots.load() << " snapshots";
    // Without this, blocks that were never stored would pass too, since unchanged registers give
    // uniform snapshots.
    for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(registers().Read(c.first_index + i), value) << i;
  }
}

}  // namespace
}  // namespace orvix::graphics::test
