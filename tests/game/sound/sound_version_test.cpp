// The version split: whole, short and long texts, signs, the report of an unexpected text and of
// a text cut to the buffer.
#include "game/sound/api_a/sound_version.h"

#include <gtest/gtest.h>

#include <string>

#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "orvix/console/heaps.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

// The fixture keeps one 12-byte guest block for the results: three big-endian 32-bit parts at
// offsets 0, 4 and 8, which Part(0) to Part(2) read back.
class SoundVersionTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    out_ = orvix::console::GuestMalloc(12);
  }
  uint32_t Text(const std::string& s) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(s.size() + 1));
    orvix::test::WriteGuestName(memory(), at, s);
    return at;
  }
  int32_t Part(int i) { return At<orvix::be<int32_t>>(out_ + 4 * i); }
  void Split(const std::string& s) {
    // Fills the parts with 99 first, so a part that the split leaves unwritten shows up as 99
    // instead of passing for an expected 0.
    for (int i = 0; i < 3; ++i) At<orvix::be<int32_t>>(out_ + 4 * i) = 99;
    SoundVersionSplit(out_, out_ + 4, out_ + 8, Text(s));
  }
  uint32_t out_ = 0;
};

TEST_F(SoundVersionTest, TheTextSplitsIntoThreeParts) {
  struct Case {
    const char* text;
    int32_t major, minor, build;
  };
  // The first two numbers count only when a dot follows: "3" gives nothing and "3.5" gives just
  // the 3. The third needs no dot after it, and a fourth is ignored. 4294967297 is 2^32 + 1 and
  // wraps to 1.
  for (const Case c : {Case{"2.14.7", 2, 14, 7}, Case{"3", 0, 0, 0}, Case{"3.5", 3, 0, 0}, Case{"1.2.3.4", 1, 2, 3},
                       Case{"1.-2.x", 1, -2, 0}, Case{"", 0, 0, 0}, Case{"4294967297.1.1", 1, 1, 1},
                       Case{"11.22.333333333333", 11, 22, 333333333}}) {
    Split(c.text);
    EXPECT_EQ(Part(0), c.major) << c.text;
    EXPECT_EQ(Part(1), c.minor) << c.text;
    EXPECT_EQ(Part(2), c.build) << c.text;
  }
}

TEST_F(SoundVersionTest, CutAndUnexpectedTextsAreReported) {
  // The slot is preset to 7 so both outcomes can be told apart: it stays 7 when nothing is
  // reported and becomes 1 on a report.
  g_sound_report_tables->slots[kSoundTextReport] = 7;
  Split("1.2.3");
  EXPECT_EQ(g_sound_report_tables->slots[kSoundTextReport], 7u) << "nothing to report";
  Split("M1.2.3");
  EXPECT_EQ(g_sound_report_tables->slots[kSoundTextReport], 1u);
  EXPECT_EQ(Part(1), 2);
  g_sound_report_tables->slots[kSoundTextReport] = 7;
  Split("10.20.30000000000000");  // 20 characters: the build part keeps 9 digits
  EXPECT_EQ(g_sound_report_tables->slots[kSoundTextReport], 1u);
  EXPECT_EQ(Part(2), 300000000);
  // The parts still hold the results of the last split, with 300000000 in the third, so the
  // expected 1, 0, 0 must have been written by this call.
  SoundVersionGet(out_, out_ + 4, out_ + 8);
  EXPECT_EQ(Part(0), 1);
  EXPECT_EQ(Part(1), 0);
  EXPECT_EQ(Part(2), 0);
}

}  // namespace
}  // namespace tarn::sound
