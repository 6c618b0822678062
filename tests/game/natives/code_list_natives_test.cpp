// The code list natives over the message board's result lists: a kind's codes after their count,
// narrowed to the active user while player numbers follow it, a zero code ending the copy, the
// limit of 127 copied codes, kinds without codes or a record, and the latch taken once.
#include "game/natives/code_list_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "game/save/save_manager.h"
#include "tests/game/natives/thread_native_fixture.h"

namespace tarn::natives {
namespace {

class CodeListTest : public test::ThreadNativeTest {
 protected:
  void SetUp() override {
    ThreadNativeTest::SetUp();
    // The record starts zeroed, so each kind has count 0 and no data until a test calls Codes for
    // it.
    record_ = NewZeroed(sizeof(CodeListRecord));
    *g_code_list_record = record_;
    *g_active_user_follow = 0;
    *save::g_active_user_index = -1;
  }
  void TearDown() override {
    *g_code_list_record = 0;
    *g_active_user_follow = 0;
    ThreadNativeTest::TearDown();
  }
  CodeListRecord& R() { return At<CodeListRecord>(record_); }
  // Kinds count from 1 and the array from 0, so kind 2 is stored in kinds[1]. The count field is
  // one byte, so a list must stay at 255 codes or fewer to keep its length.
  void Codes(uint32_t kind, const std::vector<uint32_t>& codes) {
    // The extra word stays zero after the last code, and it gives an empty list a real address
    // too.
    const uint32_t data = NewZeroed(uint32_t(4 * codes.size() + 4));
    for (size_t i = 0; i < codes.size(); ++i) At<orvix::be<uint32_t>>(data + 4 * uint32_t(i)) = codes[i];
    R().kinds[kind - 1].data = data;
    R().kinds[kind - 1].count = uint8_t(codes.size());
  }
  // Returns the part of the board's int list that is in use. After a collect call, word 0 is the
  // kind's count and the codes follow from word 1.
  std::vector<uint32_t> Words() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Board().gate_counts.ints; ++i) out.push_back(Board().gate_values.ints[i]);
    return out;
  }

  uint32_t record_ = 0;
};

// Index k collects kind k + 1, so kCollect[1] reads what Codes(2, ...) wrote.
const uint32_t kCollect[] = {TARN_GUEST_ADDRESS(NativeCollectCodes1), TARN_GUEST_ADDRESS(NativeCollectCodes2),
                             TARN_GUEST_ADDRESS(NativeCollectCodes3)};

TEST_F(CodeListTest, EachKindsCodesFollowItsCountAndNarrowToTheActiveUser) {
  Codes(1, {0x11});
  Codes(2, {0x0102, 0x0305});
  Codes(3, {0x7, 0x8, 0x9});
  EXPECT_EQ(Call(kCollect[1], {}), 1u);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{2, 0x0102, 0x0305}));
  // The list held three words from kind 2. Getting just two here shows that each call starts the
  // list anew instead of appending.
  EXPECT_EQ(Call(kCollect[0], {}), 1u);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{1, 0x11}));
  EXPECT_EQ(Call(kCollect[2], {}), 1u);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{3, 7, 8, 9}));

  *g_active_user_follow = 1;
  *save::g_active_user_index = 1;
  EXPECT_EQ(Call(kCollect[1], {}), 1u);
  // The second-lowest byte of a code is compared with the active user, here 1. 0x0102 matches and
  // loses that byte, giving 0x0002. 0x0305 belongs to 3, so its low half becomes 0x00FF.
  EXPECT_EQ(Words(), (std::vector<uint32_t>{2, 0x0002, 0x00FF}));
  // The third code shows that narrowing touches the low 16 bits alone: 0xFF0102 becomes 0xFF00FF
  // with its upper half kept. The first has user byte 0x80, the same bits as an int8_t of -128,
  // yet it counts as another user.
  Codes(2, {0x8001, 0x00AB, 0xFF0102});
  *save::g_active_user_index = int8_t(-128);
  EXPECT_EQ(Call(kCollect[1], {}), 1u);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{3, 0xFF, 0xFF, 0xFF00FF})) << "a user byte of 0x80 never matches";
}

TEST_F(CodeListTest, AZeroCodeEndsTheCopyAndOnly127CodesAreCopied) {
  Codes(1, {5, 0, 6});
  EXPECT_EQ(Call(kCollect[0], {}), 1u);
  // Word 0 is the record's count of 3, not the number of codes copied. A reader of the list must
  // therefore take its length from the board and not from this word.
  EXPECT_EQ(Words(), (std::vector<uint32_t>{3, 5}));
  std::vector<uint32_t> many;
  // 200 is above the copy limit but still fits the one-byte count. Code i has the value i, so a
  // word's value tells its place.
  for (uint32_t i = 1; i <= 200; ++i) many.push_back(i);
  Codes(1, many);
  EXPECT_EQ(Call(kCollect[0], {}), 1u);
  const std::vector<uint32_t> w = Words();
  // One word for the count plus the copied codes gives 128 words, so w[127] is the last one and
  // holds code 127.
  ASSERT_EQ(w.size(), kCodeListCopied + 1);
  EXPECT_EQ(w[0], 200u);
  EXPECT_EQ(w[127], 127u);
}

TEST_F(CodeListTest, KindsWithoutCodesOrRecordsAnswerZeroAndLeaveListZero) {
  // The 4 is a marker: a call that answers 0 must leave the list length as it was, not reset it to
  // 0.
  Board().gate_counts.ints = 4;
  for (uint32_t routine : kCollect) EXPECT_EQ(Call(routine, {}), 0u);
  EXPECT_EQ(Board().gate_counts.ints, 4u);
  // A count above zero is enough for the answer 1, even though no code can be fetched afterwards.
  // The list then holds the count alone.
  R().kinds[0].count = 2;
  R().kinds[0].data = 0xFFFFFFF0u;  // codes that cannot be read end the copy at once
  EXPECT_EQ(Call(kCollect[0], {}), 1u);
  EXPECT_EQ(Words(), (std::vector<uint32_t>{2}));
  *g_code_list_record = 0;
  Board().gate_counts.ints = 4;
  for (uint32_t routine : kCollect) EXPECT_EQ(Call(routine, {}), 0u);
  EXPECT_EQ(Board().gate_counts.ints, 4u);
  // These two take the record as an argument, so the cleared global plays no part in their
  // answers.
  EXPECT_EQ(CodeListCount(record_, 0), 0u);
  EXPECT_EQ(CodeListGet(record_, 0, 4), 0u);
}

TEST_F(CodeListTest, TheLatchIsTakenOnce) {
  R().latch = 9;
  // Taking the latch returns its value and clears it in one call, so the second call finds 0.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTakeCodeLatch), {}), 9u);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTakeCodeLatch), {}), 0u);
  *g_code_list_record = 0;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeTakeCodeLatch), {}), 0u);
}

}  // namespace
}  // namespace tarn::natives
