/*
 * Exercises a pool of text buffers in guest memory and the appends that write formatted text
 * there. The pool tests create the pool behind its global pointer, take buffers in order, and
 * compare the heap's used bytes before and after, so a pool must be destroyed before its balance
 * is checked. The append tests write into one locked block whose tail holds a guard byte, which
 * shows writes past the text limit. Exhausting the heap and capturing the log cover the failure
 * paths.
 */
#include "game/types/scratch_text_pool.h"

#include <string>

#include "game/core/heap.h"
#include "game/types/append_formatted.h"
#include "game/types/describe_texts.h"
#include "tests/support/definition_fixture.h"
#include "tests/support/describe_lines.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;

class ScratchTextPoolTest : public DefinitionTest {
 protected:
  // The summary record is allocated once, before the first reading, so it weighs the same in each
  // reading and the difference between two readings leaves it out.
  uint32_t UsedBytes() {
    if (summary_ == 0) summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary_);
    return At<core::HeapSummaryRecord>(summary_).used_bytes;
  }
  ScratchTextPool& Pool() { return At<ScratchTextPool>(*g_scratch_text_pool_pointer); }
  // Entries are 4-byte guest addresses, so entry 2 lies at buffers + 8. The array's address is
  // read anew on each call, in case a growth replaced the array.
  uint32_t Entry(uint32_t i) { return At<be<uint32_t>>(Pool().buffers + 4 * i); }
  uint32_t Next() { return ScratchBufferNext(*g_scratch_text_pool_pointer); }
  uint32_t summary_ = 0;
};

TEST_F(ScratchTextPoolTest, FiveBuffersComeWithoutAllocatingAndTheSixthGrowsByFive) {
  ASSERT_TRUE(ScratchTextPoolCreate());
  EXPECT_EQ(Pool().capacity, 5u);
  // Taken after the creation, so an unchanged reading below shows that the five buffers were
  // already made.
  const uint32_t before = UsedBytes();
  uint32_t first[5];
  for (uint32_t& b : first) b = Next();
  EXPECT_EQ(UsedBytes(), before);
  const uint32_t sixth = Next();
  EXPECT_EQ(Pool().capacity, 10u);
  EXPECT_EQ(Pool().used, 6u);
  // At least, not exactly: the growth may also cost a longer array and the heap's own overhead.
  EXPECT_GE(UsedBytes(), before + 5 * kScratchTextSize);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Entry(i), first[i]) << "entry " << i << " kept its buffer";
  EXPECT_EQ(Entry(5), sixth);
  // All ten entries are checked though only six are used, because growth makes its buffers ahead
  // of their use.
  for (uint32_t i = 0; i < 10; ++i) EXPECT_NE(Entry(i), 0u);
  ScratchTextPoolDestroy();
}

TEST_F(ScratchTextPoolTest, RestoringTheCountHandsOutTheSameBuffersWithTheirTexts) {
  ASSERT_TRUE(ScratchTextPoolCreate());
  Next();
  uint32_t taken[3];
  {
    // One buffer is already taken here, so the scope's end must bring the count from 4 back to 1,
    // not to 0.
    const ScratchScope scope;
    ASSERT_TRUE(scope.ok());
    for (uint32_t& b : taken) {
      b = Next();
      At<char>(b) = 'q';
    }
  }
  EXPECT_EQ(Pool().used, 1u);
  const uint32_t again = Next();
  EXPECT_EQ(again, taken[0]);
  EXPECT_EQ(At<char>(again), 'q');
  ScratchTextPoolDestroy();
}

TEST_F(ScratchTextPoolTest, DestroyGivesBackEveryBufferTheArrayAndTheRecord) {
  const uint32_t before = UsedBytes();
  ASSERT_TRUE(ScratchTextPoolCreate());
  for (int i = 0; i < 12; ++i) Next();  // grown twice; three buffers never taken
  // Freeing has to go by the capacity, 15 here, and not by the used count of 12, or three buffers
  // would be missing from the balance below.
  ScratchTextPoolDestroy();
  EXPECT_EQ(*g_scratch_text_pool_pointer, 0u);
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(ScratchTextPoolTest, ACreationOverAPoolLeftBehindFreesThatPool) {
  const uint32_t before = UsedBytes();
  ASSERT_TRUE(ScratchTextPoolCreate());
  for (int i = 0; i < 7; ++i) Next();  // grown once: ten buffers
  orvix::test::LogCapture log;
  ASSERT_TRUE(ScratchTextPoolCreate());
  EXPECT_FALSE(log.lines().empty());
  EXPECT_EQ(Pool().used, 0u);
  // The old pool had grown to 10, so a capacity of 5 shows that this is the new one.
  EXPECT_EQ(Pool().capacity, 5u);
  ScratchTextPoolDestroy();
  // One destroy balances two creations only if the second creation freed the first pool.
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(ScratchTextPoolTest, WithoutAPoolNothingIsFreedOrHandedOutAsZero) {
  orvix::test::LogCapture log;
  ScratchTextPoolDestroy();
  EXPECT_FALSE(log.lines().empty());
  // Even without a pool the caller gets an address; the failure flag is what tells it that
  // something went wrong.
  EXPECT_NE(ScratchBufferNext(0), 0u);
  EXPECT_TRUE(ScratchTextPoolFailed());
  const ScratchScope scope;
  EXPECT_FALSE(scope.ok());
}

TEST_F(ScratchTextPoolTest, AFailedCreationLeavesNoPool) {
  // This reading must come before the heap is exhausted, since the first call allocates the
  // summary record.
  const uint32_t before = UsedBytes();
  ExhaustHeap();
  EXPECT_FALSE(ScratchTextPoolCreate());
  ReleaseHeap();
  EXPECT_EQ(*g_scratch_text_pool_pointer, 0u);
  EXPECT_TRUE(ScratchTextPoolFailed());
  EXPECT_EQ(UsedBytes(), before);
  EXPECT_TRUE(CheckHeapInvariants());
}

TEST_F(ScratchTextPoolTest, AFailedGrowthKeepsThePoolAndHandsOutTheSpare) {
  ASSERT_TRUE(ScratchTextPoolCreate());
  uint32_t buffers[5];
  for (uint32_t& b : buffers) b = Next();
  ExhaustHeap();
  const uint32_t spare = Next();
  ReleaseHeap();
  EXPECT_NE(spare, 0u);
  // The spare is none of the pool's buffers, so a text written to it leaves the five earlier texts
  // whole.
  for (uint32_t b : buffers) EXPECT_NE(spare, b);
  EXPECT_TRUE(ScratchTextPoolFailed());
  EXPECT_EQ(Pool().capacity, 5u);
  // The spare does not count as taken, so the next call tries to grow again.
  EXPECT_EQ(Pool().used, 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(At<be<uint32_t>>(Pool().buffers + 4 * i), buffers[i]);
  // Once the heap has room again the pool grows as usual.
  EXPECT_NE(Next(), 0u);
  EXPECT_EQ(Pool().capacity, 10u);
  ScratchTextPoolDestroy();
  EXPECT_TRUE(CheckHeapInvariants());
}

class AppendFormattedTest : public DefinitionTest {
 protected:
  void SetUp() override {
    DefinitionTest::SetUp();
    // The text and a guard page after it.
    text_ = core::NewLocked(kAppendTextLimit + 0x1000);
    ASSERT_NE(text_, 0u);
    // The text area gets the guard byte too, so that a stray write just after a short text's end
    // can be seen.
    for (uint32_t i = 0; i < kAppendTextLimit + 0x1000; ++i) At<char>(text_ + i) = kGuard;
    At<char>(text_) = 0;
  }
  // The length is bounded, so a text without its final zero yields at most kAppendTextLimit
  // characters and the read stops before the guard page.
  std::string Text() { return std::string(&At<char>(text_), strnlen(&At<char>(text_), kAppendTextLimit)); }
  bool GuardIntact() {
    for (uint32_t i = kAppendTextLimit; i < kAppendTextLimit + 0x1000; ++i) {
      if (At<char>(text_ + i) != kGuard) return false;
    }
    return true;
  }
  static constexpr char kGuard = '#';
  uint32_t text_ = 0;
};

TEST_F(AppendFormattedTest, PiecesGoToTheEndInOrder) {
  AppendText<kTextSlotValue2>(text_, types::GuestText{DescribeTextAddress(kTextPassedAName)}, 3u, types::GuestText{DescribeTextAddress(kTextTypeName2)});
  AppendText<kTextConstantDecl>(text_, types::GuestText{DescribeTextAddress(kTextTypeName1)}, 0.5, -2.0, 1e-3, 3.25);
  EXPECT_EQ(Text(), test::Fill("slot_value2", {"passed_a", "3", "float2"}) +
                        test::Fill("constant", {"float", "0.5", "-2", "0.001", "3.25"}));
}

TEST_F(AppendFormattedTest, AnEmptyPieceOnlyRewritesTheEnd) {
  AppendText<kTextSlotStart>(text_);
  AppendText<kTextSlotZero>(text_);
  AppendText<kTextSeparator>(text_);
  const std::string before = Text();
  AppendFormatted(text_, DescribeTextAddress(kTextGatherSingle) + 6);  // the empty text after "float("
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(At<char>(text_ + before.size() + 1), kGuard);
}

TEST_F(AppendFormattedTest, TheSwitchLeavesTheTextAsItIs) {
  AppendText<kTextSlotStart>(text_);
  *g_append_formatted_off = 1;
  // The switch is a global word, so it goes back to 0 right after this call and later appends work
  // again.
  AppendText<kTextSlotValue2>(text_, types::GuestText{DescribeTextAddress(kTextPassedAName)}, 3u, types::GuestText{DescribeTextAddress(kTextTypeName2)});
  *g_append_formatted_off = 0;
  EXPECT_EQ(Text(), DescribeTextOf(kTextSlotStart));
}

TEST_F(AppendFormattedTest, AFullTextIsCutAtItsLimitWithOneLogLine) {
  orvix::test::LogCapture log;
  const std::string line = test::Fill("nine_floats_a", {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
  // Ten lines more than fit whole, so the text overflows and several appends meet it already full.
  const uint32_t appends = kAppendTextLimit / uint32_t(line.size()) + 10;
  for (uint32_t i = 0; i < appends; ++i) AppendText<kTextNineFloatsA>(text_, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);
  const std::string text = Text();
  EXPECT_EQ(text.size(), kAppendTextLimit - 1);
  EXPECT_EQ(At<char>(text_ + kAppendTextLimit - 1), 0);
  EXPECT_TRUE(GuardIntact());
  EXPECT_EQ(text.substr(0, line.size()), line);
  size_t logged = 0;
  for (const std::string& l : log.lines()) logged += l.find("is full") != std::string::npos;
  EXPECT_EQ(logged, 1u);
}

// A text of a later description may lie where a full text of an earlier one lay: its cut is
// logged as well.
TEST_F(AppendFormattedTest, EachDescriptionLogsTheCutOfItsOwnTexts) {
  const uint32_t appends = kAppendTextLimit / 32 + 10;
  for (int description = 0; description < 2; ++description) {
    // Creating the pool starts a new description; without it the second cut, at the same address,
    // would not be logged again.
    ASSERT_TRUE(ScratchTextPoolCreate());
    At<char>(text_) = 0;
    orvix::test::LogCapture log;
    for (uint32_t i = 0; i < appends; ++i) AppendText<kTextNineFloatsA>(text_, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);
    size_t logged = 0;
    for (const std::string& l : log.lines()) logged += l.find("is full") != std::string::npos;
    EXPECT_EQ(logged, 1u) << "description " << description;
    EXPECT_TRUE(GuardIntact());
    ScratchTextPoolDestroy();
  }
}

TEST_F(AppendFormattedTest, ADestinationWithoutAnEndIsLeftAlone) {
  // No zero is left within the limit, so an append finds no end to write at.
  for (uint32_t i = 0; i < kAppendTextLimit; ++i) At<char>(text_ + i) = 'a';
  AppendText<kTextSlotStart>(text_);
  EXPECT_TRUE(GuardIntact());
  EXPECT_EQ(At<char>(text_ + kAppendTextLimit - 1), 'a');
}

}  // namespace
}  // namespace tarn::test
