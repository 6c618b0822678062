// The counter text and sound language natives through the VM's native call: counts below, at and
// past their limit in the console languages' groupings, the extremes of a 32-bit count, a full
// cell pool, and the localized sound data's name.
#include "game/natives/counter_text_natives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "bridge/guest_function.h"
#include "game/core/locale.h"
#include "game/natives/user_service_texts.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"
#include "tests/game/natives/user_service_fixture.h"

namespace tarn::natives {
namespace {

#define ADDR(name) TARN_GUEST_ADDRESS(name)

class CounterTextNativesTest : public test::UserServiceNativeTest {
 protected:
  void SetUp() override {
    UserServiceNativeTest::SetUp();
    core::LocaleStaticInit();
    sound::SoundLockStaticInit();
  }
  void Language(int32_t code) { *core::g_console_language_cache = code; }
  std::u16string Count(int32_t value, int32_t limit) {
    return ReadWide(Call(ADDR(NativeFormatCount), {value, limit}));
  }
};

TEST_F(CounterTextNativesTest, CountsBelowAtAndPastTheirLimit) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    int32_t language;
    int32_t value;
    int32_t limit;
    std::u16string text;
  };
  const Case cases[] = {
      {1, 5, 10, u"5"},
      {1, 10, 10, u"10+"},
      {1, 12, 10, u"10+"},
      {1, 12345, 99999, u"12,345"},
      {3, 12345, 99999, u"12.345"},
      {4, 12345, 99999, u"12 345"},
      {1, -1234, 0, u"-1,234"},
      {1, kMin, 0, u"-2,147,483,648"},
      {1, kMax, kMax, u"2,147,483,647+"},
      {1, 0, kMin, u"-2,147,483,648+"},
      {1, 999, 1000, u"999"},
  };
  for (const Case& c : cases) {
    Language(c.language);
    EXPECT_EQ(Count(c.value, c.limit), c.text) << c.value << " / " << c.limit;
  }
}

TEST_F(CounterTextNativesTest, FullCellsAnswerTheSecondEmptyText) {
  FillCells();
  EXPECT_EQ(Call(ADDR(NativeFormatCount), {5, 10}), SecondEmptyWideText());
  EXPECT_EQ(Call(ADDR(NativeFormatCount), {12, 10}), SecondEmptyWideText());
  EXPECT_EQ(Call(ADDR(NativeSoundLoadLocalized), {}), SecondEmptyWideText());
}

TEST_F(CounterTextNativesTest, LocalizedSoundNameIsTheChosenLanguageFolder) {
  // No sound data root here: no language folder exists, so the loader falls back to language 1
  // and keeps it; a language already chosen is answered as it stands.
  std::memset(&*sound::g_sound_language_name, 0, sizeof *sound::g_sound_language_name);
  Language(3);
  EXPECT_EQ(ReadWide(Call(ADDR(NativeSoundLoadLocalized), {})), u"English");
  std::strcpy(*sound::g_sound_language_name, "German");
  EXPECT_EQ(ReadWide(Call(ADDR(NativeSoundLoadLocalized), {})), u"German") << "loaded once";
  std::memset(&*sound::g_sound_language_name, 0, sizeof *sound::g_sound_language_name);
}

}  // namespace
}  // namespace tarn::natives
