/*
 * Checks which language's table is loaded and how numbers, dates and times are written in each
 * language. The tests drive this through three pieces of shared state: the console_language flag
 * with its cached number, the table files in the Text folder, and the process's TZ variable. A
 * case sets these first and calls the locale code afterwards; TearDown puts the flag back to 1 and
 * restores TZ.
 */
#include "game/core/locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/lsbl_table.h"
#include "orvix/console/heaps.h"
#include "orvix/console/system_time.h"
#include "orvix/cvar.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_program.h"
#include "tools/lsbl_table/lsbl_table_writer.h"

namespace tarn::core {
namespace {

using orvix::be;

// Indexed by language number, 1 to 9; entry 0 is empty because no language has that number.
const char* const kFileNames[] = {"",        "English", "Japanese", "German",  "French",
                                  "Spanish", "Italian", "Korean",   "Chinese", "Portuguese"};

std::u16string Text(uint32_t address) {
  std::u16string out;
  for (uint32_t a = address; GuestRef<be<uint16_t>>(a) != 0; a += 2) out.push_back(char16_t(GuestRef<be<uint16_t>>(a)));
  return out;
}

class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocaleStaticInit();
    if (const char* tz = getenv("TZ")) saved_tz_ = tz;
  }
  void TearDown() override {
    orvix::cvar::SetFlagByName("console_language", "1");
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void SetConsoleLanguage(uint32_t language) {
    // Changing the flag is not enough: a number read earlier stays in the cache, so the cache is
    // marked unread after the flag is set.
    ASSERT_TRUE(orvix::cvar::SetFlagByName("console_language", std::to_string(language)));
    *g_console_language_cache = kLanguageNotRead;
  }
  void SetTimeZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // A table for the language whose key 1 names it.
  void WriteTable(uint32_t language) {
    tools::LsblTableWriter w;
    const std::string id = std::to_string(language);
    w.Add(1, std::u16string(id.begin(), id.end()));
    folder_.Write(std::string("Text/") + kFileNames[language] + ".lsbl", w.Build());
  }
  Locale& locale() { return GuestRef<Locale>(*g_locale); }
  // The language whose table the locale holds, or 0.
  uint32_t LoadedLanguage() {
    const uint32_t text = LsblTableFind(locale().table, 1);
    // The fallback is recognised by its address before stoul runs, since stoul throws on text that
    // is not a number.
    if (text == kLsblFallbackText) return 0;
    const std::u16string id = Text(text);
    return uint32_t(std::stoul(std::string(id.begin(), id.end())));
  }

  test::GuestProgram program_{"locale test"};
  orvix::test::GameFolder folder_;
  std::optional<std::string> saved_tz_;
};

TEST_F(LocaleTest, LoadsTheConsoleLanguageOrFallsBack) {
  // With console 3 and files 2 and 4, neither the console's language nor language 1 has a table,
  // so 2, the lowest number present, is loaded while the cached number stays 3. Console numbers 0
  // and 10 are out of range and count as 1.
  struct Case {
    uint32_t console;
    std::vector<uint32_t> files;
    uint32_t loaded;
    uint32_t cached;
  } cases[] = {
      {3, {1, 3}, 3, 3}, {3, {1, 2}, 1, 3}, {3, {2, 4}, 2, 3},  {3, {9}, 9, 3}, {2, {4, 9}, 4, 2},
      {1, {5}, 5, 1},    {0, {1, 3}, 1, 1}, {10, {1, 3}, 1, 1}, {3, {}, 0, 3},
  };
  for (const Case& c : cases) {
    // Tables left from the case before could otherwise be picked as the fallback.
    std::filesystem::remove_all(folder_.path() / "Text");
    for (uint32_t language : c.files) WriteTable(language);
    SetConsoleLanguage(c.console);
    LocaleStartup();
    ASSERT_NE(*g_locale, 0u);
    EXPECT_EQ(LoadedLanguage(), c.loaded) << "console " << c.console;
    EXPECT_EQ(GetConsoleLanguageCached(), c.cached) << "console " << c.console;
    EXPECT_EQ(Text(locale().default_name), u"???");
    EXPECT_EQ(std::string(&GuestRef<char>(LocaleLanguageName())), kFileNames[c.cached]);
  }
}

TEST_F(LocaleTest, NumbersAreGroupedByLanguage) {
  // The sign is not counted as a digit, so -123 gets no separator. INT_MIN has the magnitude
  // 2,147,483,648, one more than int32_t can hold, so negating it in that type would overflow.
  struct Case {
    uint32_t language;
    int32_t value;
    const char* text;
  } cases[] = {
      {1, 0, "0"},
      {1, 999, "999"},
      {1, 1000, "1,000"},
      {1, 1234567, "1,234,567"},
      {3, 1234567, "1.234.567"},
      {4, 1234567, "1 234 567"},
      {5, 1000, "1.000"},
      {8, 1000, "1,000"},
      {1, -123, "-123"},
      {1, -1234, "-1,234"},
      {1, INT_MIN, "-2,147,483,648"},
      {12, 1000, "1,000"},
  };
  const uint32_t buffer = orvix::console::GuestMalloc(kGroupedNumberBytes);
  for (const Case& c : cases) {
    SetConsoleLanguage(c.language);
    FormatNumberGrouped(c.value, buffer);
    EXPECT_STREQ(&GuestRef<char>(buffer), c.text) << "language " << c.language;
  }
}

TEST_F(LocaleTest, DatesAndTimesInTheLanguagesOrder) {
  using namespace std::chrono;
  const auto file_time = [](sys_seconds t) {
    // sys_seconds counts from 1970 and a file time from 1601 in steps of 100 ns, so the offset is
    // added in seconds before scaling.
    return uint64_t(t.time_since_epoch().count() + 11'644'473'600ll) * 10'000'000ull;
  };
  const sys_days day = sys_days(year{2026} / December / 19);
  // Language 1 has a 12-hour clock, in which hour 0 reads 12 AM and hour 12 reads 12 PM; the
  // others here show 0 to 23 without a leading zero. In the last case 23:00 UTC falls on the next
  // local day, so the date moves too.
  struct Case {
    uint32_t language;
    const char* tz;
    sys_seconds when;
    std::u16string date, clock;
  } cases[] = {
      {1, "UTC0", day + minutes(5), u"12/19/2026", u"12:05 AM"},
      {1, "UTC0", day + hours(12) + minutes(30), u"12/19/2026", u"12:30 PM"},
      {1, "UTC0", day + hours(13) + minutes(7), u"12/19/2026", u"1:07 PM"},
      {1, "UTC0", day + hours(11) + minutes(59), u"12/19/2026", u"11:59 AM"},
      {3, "UTC0", day + hours(13) + minutes(7), u"19.12.2026", u"13:07"},
      {2, "UTC0", day + hours(0), u"2026/12/19", u"0:00"},
      {4, "UTC0", day + hours(23) + minutes(59), u"19/12/2026", u"23:59"},
      {1, "TST-2", day + hours(23), u"12/20/2026", u"1:00 AM"},  // two hours east of UTC
  };
  const uint32_t time = orvix::console::GuestMalloc(8);
  const uint32_t date = orvix::console::GuestMalloc(kDateTextUnits * 2);
  const uint32_t clock = orvix::console::GuestMalloc(kTimeTextUnits * 2);
  for (const Case& c : cases) {
    SetConsoleLanguage(c.language);
    SetTimeZone(c.tz);
    const uint64_t value = file_time(c.when);
    GuestRef<orvix::console::GuestFileTime>(time) = {uint32_t(value >> 32), uint32_t(value)};
    FormatDateTime(time, date, clock);
    EXPECT_EQ(Text(date), c.date) << "language " << c.language;
    EXPECT_EQ(Text(clock), c.clock) << "language " << c.language;
    // This mark overwrites the first character and survives only if the call with clock 0 leaves
    // the earlier buffer alone.
    GuestRef<be<uint16_t>>(clock) = 'x';
    FormatDateTime(time, date, 0);  // either buffer may be 0
    EXPECT_EQ(uint16_t(GuestRef<be<uint16_t>>(clock)), 'x');
  }
  // Both buffers still hold text from the loop, so empty results show that a zero time writes
  // terminators.
  GuestRef<orvix::console::GuestFileTime>(time) = {0, 0};
  FormatDateTime(time, date, clock);
  EXPECT_EQ(Text(date), u"");
  EXPECT_EQ(Text(clock), u"");
}

}  // namespace
}  // namespace tarn::core
