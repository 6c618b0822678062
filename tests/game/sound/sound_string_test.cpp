// The engine string: the empty states, counted assignment reusing or raising the capacity, copies
// and releases, appends, formatting's exact capacity, and a string that keeps its block and
// capacity when the heap has no room.
#include "game/sound/manager/sound_string.h"

#include <gtest/gtest.h>

#include <string>

#include "game/sound/manager/sound_manager_text.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Exercises a string made of two words, a text address and a capacity that counts the terminator.
// Assignments, copies, appends and formatting go to one string, s_, and reuse its block when it is
// large enough. An empty string has text 0, which Str shows the same way as a block holding only a
// terminator, so tests read S().text where the difference matters. The string is released before
// the base fixture is torn down.
class SoundStringTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    // Scratch memory becomes a string only after the pair init clears both words; an assignment
    // before that would act on whatever was there.
    s_ = Scratch(sizeof(SoundString));
    SoundPairInit(s_);
  }
  void TearDown() override {
    SoundStringAssignText(s_, 0);
    SoundContainerTest::TearDown();
  }
  uint32_t Text(const std::string& text) {
    const uint32_t at = Scratch(uint32_t(text.size()) + 1);
    for (size_t i = 0; i <= text.size(); ++i) At<char>(at + uint32_t(i)) = text.c_str()[i];
    return at;
  }
  std::string Str(uint32_t string) {
    const uint32_t chars = At<SoundString>(string).text;
    std::string out;
    // The test on chars makes a string without a block read as empty instead of reading from
    // address 0.
    for (uint32_t at = chars; chars != 0 && At<char>(at) != 0; ++at) out += At<char>(at);
    return out;
  }
  SoundString& S() { return At<SoundString>(s_); }
  uint32_t s_ = 0;
};

TEST_F(SoundStringTest, AConstructedStringIsEmptyAndDiffersFromAnEmptyText) {
  EXPECT_EQ(SoundStringLength(s_), 0u);
  const uint32_t empty = SoundObjectOrDefault(s_);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(At<uint8_t>(empty), 0) << "the static empty text";
  EXPECT_EQ(SoundStringCompareText(s_, 0), 0);
  // No text sorts before an empty text, though both have length 0; the last comparison of this
  // test shows that case is ignored.
  EXPECT_EQ(SoundStringCompareText(s_, Text("")), -1);
  SoundStringAssignText(s_, Text("Bank"));
  EXPECT_EQ(SoundStringCompareText(s_, 0), 1);
  EXPECT_EQ(SoundStringCompareText(s_, Text("bANK")), 0);
}

TEST_F(SoundStringTest, CountedAssignmentTakesOnlyAPrefixAndReusesALargeEnoughBlock) {
  SoundStringAssignN(s_, Text("abc"), 5);
  EXPECT_EQ(S().text, 0u) << "a prefix longer than the source changes nothing";
  SoundStringAssignN(s_, Text("abcdef"), 3);
  EXPECT_EQ(Str(s_), "abc");
  // Three characters and the terminator.
  EXPECT_EQ(S().capacity, 4u);
  SoundStringAssignText(s_, Text(std::string(19, 'x')));
  EXPECT_EQ(S().capacity, 20u);
  const uint32_t block = S().text;
  SoundStringAssignText(s_, Text("fives"));
  EXPECT_EQ(S().text, block);
  EXPECT_EQ(S().capacity, 20u) << "never lowered";
  SoundStringAssignText(s_, Text(std::string(30, 'y')));
  EXPECT_EQ(S().capacity, 31u);
  // Assigning zero characters releases the block. The capacity word stays at 31, so it does not
  // show by itself that a block exists.
  SoundStringAssignN(s_, Text("z"), 0);
  EXPECT_EQ(S().text, 0u);
  EXPECT_EQ(S().capacity, 31u) << "a release keeps the capacity word";
  SoundStringAssignN(s_, S().text, 0);  // nothing left to release
}

TEST_F(SoundStringTest, CopiesAppendsAndFormats) {
  const uint32_t other = Scratch(sizeof(SoundString));
  SoundStringFromText(other, Text("left"));
  // Copying onto itself must not release the characters it is about to read.
  SoundStringCopy(other, other);
  EXPECT_EQ(Str(other), "left");
  SoundStringCopy(s_, other);
  EXPECT_EQ(Str(s_), "left");
  SoundStringAppendChar(s_, '!');
  SoundStringAppendChar(s_, 0);
  EXPECT_EQ(Str(s_), "left!") << "the character 0 appends nothing";
  SoundStringAppendN(s_, Text("right"), 3);
  // Asking for three characters of a two-character text appends nothing, like the counted
  // assignment.
  SoundStringAppendN(s_, Text("ab"), 3);
  EXPECT_EQ(Str(s_), "left!rig");
  // The source lies in the block being appended to, so its characters must survive a move to a
  // larger block.
  SoundStringAppendN(s_, S().text, 4);  // from its own characters
  EXPECT_EQ(Str(s_), "left!rigleft");
  const uint32_t empty = Scratch(sizeof(SoundString));
  SoundPairInit(empty);
  SoundStringCopy(other, empty);
  EXPECT_EQ(At<SoundString>(other).text, 0u) << "copying an empty string releases the block";

  SoundStringAssignText(s_, Text(std::string(19, 'q')));
  const uint32_t block = S().text;
  EXPECT_EQ(SoundPrintf(s_, "%d", 7), 0u);
  EXPECT_EQ(Str(s_), "7");
  EXPECT_EQ(S().text, block) << "the block is reused";
  // The capacity word drops from 20 to 2, one digit and the terminator, although the block itself
  // is still the larger one.
  EXPECT_EQ(S().capacity, 2u) << "formatting records what it needed";
  EXPECT_EQ(SoundPrintf(s_, "%s-%04X", "bank", 0xBEEFu), 0u);
  EXPECT_EQ(Str(s_), "bank-BEEF");
  EXPECT_EQ(SoundPrintf(s_, nullptr), kSoundInvalidArgument);
  EXPECT_EQ(Str(s_), "bank-BEEF");
}

TEST_F(SoundStringTest, WithoutRoomAStringKeepsItsBlockAndCapacity) {
  SoundStringAssignText(s_, Text("kept"));
  const uint32_t longer = Text(std::string(40, 'l'));
  const uint32_t suffix = Text(std::string(40, 's'));
  // A copy of both words, not a reference, so it keeps the old values. The texts are made before
  // the heap is filled because they need room too.
  const SoundString before = S();
  Exhaust();
  SoundStringAssignText(s_, longer);
  SoundStringAppendN(s_, suffix, 40);
  // "kept" fills its capacity of 5 exactly, so even one more character needs a new block.
  SoundStringAppendChar(s_, 'c');
  EXPECT_EQ(SoundPrintf(s_, "%s", std::string(50, 'f').c_str()), 0u) << "the format is skipped, not failed";
  Release();
  EXPECT_EQ(S().text, before.text);
  EXPECT_EQ(S().capacity, before.capacity);
  EXPECT_EQ(Str(s_), "kept");
}

}  // namespace
}  // namespace tarn::sound
