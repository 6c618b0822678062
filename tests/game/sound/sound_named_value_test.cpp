// Named values: copies with and without a name, names replaced and released, a name copy that
// cannot be had, and the two small routines.
#include "game/sound/manager/sound_named_value.h"

#include <gtest/gtest.h>

#include <string>

#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/crt_random.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Checks that a named value keeps its own heap copy of its name through init, copy, replacement
// and failed allocation, and that the random seed follows the calendar time. Text places a
// terminated string in guest scratch memory and Name reads one back from a record, so the tests
// compare contents as well as addresses.
class SoundNamedValueTest : public test::SoundContainerTest {
 protected:
  // The loop runs to size() inclusive so that the terminator is copied too.
  uint32_t Text(const std::string& text) {
    const uint32_t at = Scratch(uint32_t(text.size()) + 1);
    for (size_t i = 0; i <= text.size(); ++i) At<char>(at + uint32_t(i)) = text.c_str()[i];
    return at;
  }
  // The record must have a name, since a zero address is not checked for.
  std::string Name(uint32_t record) {
    std::string out;
    for (uint32_t at = At<SoundNamedValue>(record).name; At<char>(at) != 0; ++at) out += At<char>(at);
    return out;
  }
};

TEST_F(SoundNamedValueTest, CopiesOwnTheirNames) {
  const uint32_t a = Scratch(sizeof(SoundNamedValue)), b = Scratch(sizeof(SoundNamedValue));
  SoundNamedValueInit(a, 42, 0);
  SoundNamedValueCopy(b, a);
  EXPECT_EQ(At<SoundNamedValue>(b).name, 0u);
  EXPECT_EQ(At<SoundNamedValue>(b).value, 42u);
  EXPECT_EQ(SoundNamedValueSetName(a, Text("first")), 1u);
  EXPECT_EQ(SoundNamedValueSetName(a, Text("second")), 1u) << "the first copy is freed";
  SoundNamedValueCopy(b, a);
  EXPECT_NE(At<SoundNamedValue>(b).name, At<SoundNamedValue>(a).name) << "a block of its own";
  SoundNamedValueSetName(a, Text("third"));
  EXPECT_EQ(Name(b), "second");
  EXPECT_EQ(SoundNamedValueSetName(a, 0), 1u);
  EXPECT_EQ(At<SoundNamedValue>(a).name, 0u);
  // The copy in b is a separate block, so clearing a does not release it.
  SoundNamedValueSetName(b, 0);
}

TEST_F(SoundNamedValueTest, ANameThatCannotBeCopiedIsReportedAndLeftOut) {
  const uint32_t a = Scratch(sizeof(SoundNamedValue));
  const uint32_t text = Text("bank");
  const uint32_t longer = Text(std::string(300, 'n'));  // more than the freed name gives back
  // The first name is copied while storage is still available; only the replacement meets the
  // exhausted heap.
  SoundNamedValueInit(a, 1, text);
  g_sound_report_tables->slots[kSoundNameCopyReport] = 2;
  Exhaust();
  EXPECT_EQ(SoundNamedValueSetName(a, longer), 0u);
  Release();
  EXPECT_EQ(At<SoundNamedValue>(a).name, 0u) << "the old name is gone, no new one";
  EXPECT_EQ(At<SoundNamedValue>(a).value, 1u);
  EXPECT_EQ(g_sound_report_tables->slots[kSoundNameCopyReport], 1u);
}

TEST_F(SoundNamedValueTest, TheSeedIsTheCalendarTimeAndTheSecondArgumentComesBack) {
  SoundRandomSeed();
  const int32_t first = orvix::console::GuestRand();
  orvix::console::GuestSrand(orvix::console::GuestTime(0));
  // Reseeding with the time and drawing the same first number shows which seed was used, without
  // reading the generator's state.
  EXPECT_EQ(orvix::console::GuestRand(), first);
  EXPECT_EQ(SoundReturnSecond(1, 2), 2u);
}

}  // namespace
}  // namespace tarn::sound
