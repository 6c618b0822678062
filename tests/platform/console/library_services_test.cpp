// The runtime library's streams, integer text and wide formatted text, and the system library's
// file-time conversions.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/number_text.h"
#include "orvix/console/streams.h"
#include "orvix/console/system_time.h"
#include "orvix/console/wide_formatted_text.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

constexpr uint32_t kArena = 0x40000000;
constexpr uint32_t kArenaSize = 0x10000;

// Gives the stream, text and time tests a committed guest arena and helpers that place strings in
// it. Buffers are taken from its start upwards, while several tests use its last bytes, just below
// 0x40010000, to see what a routine does at the edge of committed memory.
class LibraryServicesTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
  }
  uint32_t Narrow(std::string_view text) {
    const uint32_t at = Take(uint32_t(text.size() + 1));
    std::memcpy(memory().TranslateVirtual(at), text.data(), text.size());
    *memory().At<uint8_t>(at + uint32_t(text.size())) = 0;
    return at;
  }
  // The loop runs one step past the text, to i == text.size(), and that step writes the zero unit
  // that ends the string. Units are stored big-endian, as the guest reads them.
  uint32_t Wide(std::u16string_view text) {
    const uint32_t at = Take(uint32_t(text.size() + 1) * 2);
    for (size_t i = 0; i <= text.size(); ++i) {
      *memory().At<be<uint16_t>>(at + uint32_t(i) * 2) = i < text.size() ? uint16_t(text[i]) : 0;
    }
    return at;
  }
  // Stops at the first zero unit, so the text must be terminated.
  std::u16string ReadWide(uint32_t at) {
    std::u16string out;
    for (; *memory().At<be<uint16_t>>(at) != 0; at += 2)
      out.push_back(char16_t(uint16_t(*memory().At<be<uint16_t>>(at))));
    return out;
  }
  // Hands out arena space in steps of 16 bytes: sizes 1 to 16 advance next_ by 16, and 17 advances
  // it by 32. Nothing is given back within a test, and the sum has to stay within kArenaSize.
  uint32_t Take(uint32_t size) {
    const uint32_t at = next_;
    next_ += (size + 15) & ~15u;
    return at;
  }
  uint32_t next_ = kArena;
};

TEST_F(LibraryServicesTest, StreamsReadWholeItemsAndKeepTheirPosition) {
  test::GameFolder folder;
  folder.Write("Ten.bin", test::PatternBytes(10));
  const uint32_t path = Narrow("game:\\Ten.bin");
  // The file exists, so these two refusals come from the mode: neither "w" nor "r+" opens it.
  EXPECT_EQ(GuestFopen(path, Narrow("w")), 0u);
  EXPECT_EQ(GuestFopen(path, Narrow("r+")), 0u);
  EXPECT_EQ(GuestFopen(Narrow("game:\\Missing.bin"), Narrow("rb")), 0u);
  const uint32_t stream = GuestFopen(path, Narrow("rb"));
  ASSERT_NE(stream, 0u);
  const uint32_t buffer = Take(16);
  // Sixteen bytes are asked for and ten are there. The result counts whole items only, yet the
  // position moves over the two odd bytes as well, to 10 and not 8.
  EXPECT_EQ(GuestFread(buffer, 4, 4, stream), 2u) << "ten bytes hold two items of four";
  EXPECT_EQ(GuestFtell(stream), 10);
  // From 10 back by 7 is 3, so the next read starts at pattern byte 3 and leaves the position at
  // 5.
  EXPECT_EQ(GuestFseek(stream, -7, kSeekCur), 0);
  EXPECT_EQ(GuestFread(buffer, 1, 2, stream), 2u);
  EXPECT_EQ(*memory().At<uint8_t>(buffer), test::PatternByte(3));
  // 5 - 20 lies before the start of the file.
  EXPECT_EQ(GuestFseek(stream, -20, kSeekCur), -1);
  // The product of size and count is 2^32, which would wrap to 0 in 32 bits.
  EXPECT_EQ(GuestFread(buffer, 0x10000, 0x10000, stream), 0u) << "4 GiB are refused";
  EXPECT_EQ(GuestFclose(stream), 0);
  EXPECT_EQ(GuestFclose(stream), -1) << "closed already";
  EXPECT_EQ(GuestFtell(buffer), -1) << "not a stream";
  EXPECT_EQ(GuestFtell(0xDEAD0000), -1) << "not guest memory";
}

TEST_F(LibraryServicesTest, IntegersAsText) {
  // Only radix 10 shows a sign here: -1 in radix 16 is the text of its 32-bit pattern. INT_MIN is
  // included because its magnitude does not fit an int32_t.
  struct Case {
    int32_t value;
    uint32_t radix;
    const char* text;
  } cases[] = {{0, 10, "0"},         {-123, 10, "-123"},   {INT_MIN, 10, "-2147483648"},
               {-1, 16, "ffffffff"}, {255, 2, "11111111"}, {35, 36, "z"}};
  const uint32_t buffer = Take(kItoaTextBound);
  for (const Case& c : cases) {
    EXPECT_EQ(GuestItoa(c.value, buffer, c.radix), buffer);
    EXPECT_STREQ(memory().At<char>(buffer), c.text);
  }
  std::strcpy(memory().At<char>(buffer), "kept");
  GuestItoa(5, buffer, 1);
  EXPECT_STREQ(memory().At<char>(buffer), "kept") << "radix 1";
  // Three bytes remain before the end of the arena, while "12345" with its terminator needs six.
  const uint32_t last_bytes = kArena + kArenaSize - 3;
  GuestItoa(12345, last_bytes, 10);
  EXPECT_EQ(*memory().At<uint8_t>(last_bytes), 0) << "a text that does not fit is not written";
}

TEST_F(LibraryServicesTest, WideFormattedText) {
  const uint32_t name = Wide(u"\u65E5\u672C");
  // Two units at the very end of committed memory, with no terminator after them.
  const uint32_t unterminated = kArena + kArenaSize - 4;
  *memory().At<be<uint16_t>>(unterminated) = uint16_t('a');
  *memory().At<be<uint16_t>>(unterminated + 2) = uint16_t('b');
  // The result counts units without the terminator: four digits, a sign, two digits and a sign
  // make 8. A failed format gives -1 and leaves an empty text. 2.25 is exact in binary, so one
  // decimal is a tie, which goes to the even digit: 2.2.
  struct Case {
    std::u16string format;
    std::vector<uint64_t> args;
    int32_t result;
    std::u16string text;
  } cases[] = {
      {u"%d\u5E74%02d\u6708", {2026, 3}, 8, u"2026\u5E7403\u6708"},
      {u"[%s] %c 100%%", {name, 0x00E9}, 11, u"[\u65E5\u672C] \u00E9 100%"},
      {u"%5.1f|%-4x|", {FormatWord(2.25), 255}, 11, u"  2.2|ff  |"},
      {u"%d %d", {1}, -1, u""},
      {u"%q", {1}, -1, u""},
      // A conversion unit outside ASCII names no conversion, whatever its low byte ('d', 's', 'x').
      {u"%\u0164", {5}, -1, u""},
      {u"%\u0173", {name}, -1, u""},
      {u"%4\u0178", {255}, -1, u""},
      // Width and precision hold for the wide texts and units too; a precision bounds the read.
      {u"[%.1s|%4s|%-3s]", {name, name, name}, 12, u"[\u65E5|  \u65E5\u672C|\u65E5\u672C ]"},
      {u"[%3c|%-2c]", {'x', 'y'}, 8, u"[  x|y ]"},
      {u"%.2s", {unterminated}, 2, u"ab"},
  };
  // 64 bytes are the 32 units passed as the size below.
  const uint32_t out = Take(64);
  for (const Case& c : cases) {
    *memory().At<be<uint16_t>>(out) = 0;
    EXPECT_EQ(GuestVswprintf(out, 32, Wide(c.format), c.args), c.result);
    EXPECT_EQ(ReadWide(out), c.text);
  }
  // Four units hold three digits and the terminator, but the result is the length of the
  // untruncated text.
  EXPECT_EQ(GuestSwprintf(out, 4, Wide(u"%d"), 123456), 6) << "the whole length";
  EXPECT_EQ(ReadWide(out), u"123") << "truncated to the buffer";
  // "x" and its terminator would just fit the four bytes left; the refusal is due to the stated
  // size of 8 units, 16 bytes.
  EXPECT_EQ(GuestSwprintf(kArena + kArenaSize - 4, 8, Wide(u"x")), -1) << "a buffer past committed memory";
}

TEST_F(LibraryServicesTest, FileTimesAsCalendarFields) {
  using namespace std::chrono;
  // Moves the origin from 1970 to 1601, which is 11,644,473,600 seconds earlier, then turns
  // milliseconds into units of 100 ns.
  const auto file_time = [](sys_time<milliseconds> t) {
    return uint64_t(t.time_since_epoch().count() + 11'644'473'600'000ll) * 10'000ull;
  };
  struct Case {
    uint64_t value;
    std::vector<uint16_t> fields;  // year, month, day of week, day, hour, minute, second, ms
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {file_time(sys_days(year{2026} / December / 19) + hours(13) + minutes(7) + seconds(5) + milliseconds(123)),
       {2026, 12, 6, 19, 13, 7, 5, 123}},
      {file_time(sys_days(year{2024} / February / 29) + hours(23) + minutes(59) + seconds(59)),
       {2024, 2, 4, 29, 23, 59, 59, 0}},
  };
  const uint32_t time = Take(8), fields = Take(16);
  // The high half goes into the first member, the low half into the second.
  const auto store = [&](uint64_t v) { *memory().At<GuestFileTime>(time) = {uint32_t(v >> 32), uint32_t(v)}; };
  for (const Case& c : cases) {
    store(c.value);
    ASSERT_EQ(GuestFileTimeToSystemTime(time, fields), 1u);
    const GuestSystemTime& st = *memory().At<GuestSystemTime>(fields);
    EXPECT_EQ((std::vector<uint16_t>{st.year, st.month, st.day_of_week, st.day, st.hour, st.minute, st.second,
                                     st.milliseconds}),
              c.fields);
  }
  // The top bit is set, so this value would be negative as a signed 64-bit number.
  store(0x8000000000000000ull);
  EXPECT_EQ(GuestFileTimeToSystemTime(time, fields), 0u);

  // The value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> saved = getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
  // POSIX counts the offset as hours west of UTC, hence the minus sign for a zone to the east.
  setenv("TZ", "TST-2", 1);  // two hours east of UTC
  tzset();
  const uint32_t local = Take(8);
  // 23:00 on the 19th in UTC is 01:00 on the 20th two hours further east, so the day has to change
  // too.
  store(file_time(sys_days(year{2026} / December / 19) + hours(23)));
  ASSERT_EQ(GuestGetLocalTime(time, local), 1u);
  ASSERT_EQ(GuestFileTimeToSystemTime(local, fields), 1u);
  EXPECT_EQ(uint16_t(memory().At<GuestSystemTime>(fields)->day), 20);
  EXPECT_EQ(uint16_t(memory().At<GuestSystemTime>(fields)->hour), 1);
  // East of UTC the largest file time has no local time: refused, not a signed overflow.
  store(0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(GuestGetLocalTime(time, local), 0u);
  // The zone belongs to the whole process, so it is put back for the tests that follow; a variable
  // that was not set is removed, not left empty.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace orvix::console
