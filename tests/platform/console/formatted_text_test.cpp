/*
 * Checks the guest-side printf, scanf and strstr calls, mostly by running the same directive
 * through the host C library and comparing the text or the bits. Host values go through FormatWord
 * into 64-bit words for FormatText, while the guest calls take addresses of texts that the fixture
 * lays out in guest memory. PlainIntegerFormat is held to FormatText in turn, so an error in the
 * fast path shows up as a difference between the two. Destinations are often filled with a known
 * character first, because the bytes a call leaves alone matter as much as those it writes.
 */
#include "orvix/console/formatted_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <random>
#include <vector>

#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

// SetUp commits 0x10000 bytes from here. Text fills the upper half from offset 0x8000, and one
// test uses the last four bytes as the edge of readable memory.
constexpr uint32_t kArena = 0x40000000;

// Gives each test its own stretch of guest memory and a bump allocator for texts. Nothing is
// handed back during a test, so a loop with many rounds has to place its texts once and reuse
// them.
class FormattedTextTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before the commit, because CommitOrFail works on the guest memory
    // it provides.
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, 0x10000);
  }
  // Texts placed one after the other in the arena.
  uint32_t Text(std::string_view text) {
    const uint32_t at = next_;
    // Copies by length and adds the NUL separately, since a string_view need not end in one.
    std::memcpy(memory().TranslateVirtual(at), text.data(), text.size());
    *memory().At<uint8_t>(at + uint32_t(text.size())) = 0;
    // Adding 16 before rounding down leaves room for the NUL and keeps each text on a 16-byte
    // boundary. A text of 5 or 15 characters takes 16 bytes, and one of 16 characters takes 32.
    next_ += (uint32_t(text.size()) + 16) & ~15u;
    return at;
  }
  // Reads up to the first NUL, so the text at this address must be terminated within committed
  // memory.
  std::string Read(uint32_t at) { return reinterpret_cast<const char*>(memory().TranslateVirtual(at)); }
  uint32_t next_ = kArena + 0x8000;
};

// Gives the reference output. The value must already have the type that the directive expects,
// because snprintf takes it as a variadic argument and cannot convert it.
template <typename T>
std::string Host(const char* format, T value) {
  // Has to hold the longest text the tests ask for: 1e300 under "%f" is 301 digits, a point and
  // six decimals, 308 characters.
  char out[512];
  std::snprintf(out, sizeof(out), format, value);
  return out;
}

template <typename T>
std::string Ours(const char* format, T value) {
  char out[512];
  // One 64-bit word carries the argument whatever its type. The directive decides how many of its
  // bits count, so a "%d" may be given a full 64-bit value here.
  const uint64_t word = FormatWord(value);
  FormatText(out, sizeof(out), format, std::span(&word, 1));
  return out;
}

TEST_F(FormattedTextTest, AgreesWithTheHostLibraryOnIntegerConversions) {
  const char* formats[] = {"%d", "%5d", "%-5d|", "%+d", "% d", "%05d", "%.3d", "%8.3d", "%u", "%x", "%X", "%#x",
                           "%08X", "%o", "%#o", "%hd", "%hu", "%hhd", "%hhx", "%ld", "%lu", "%c", "%5c"};
  const int32_t values[] = {0, 1, -1, 42, -42, 255, 65535, 65536, 70000, std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<int32_t>::min()};
  for (const char* format : formats) {
    for (int32_t v : values) {
      // The "%c" formats match here too, but their branch below never looks at this flag.
      const bool is_signed = std::strpbrk(format, "dic") != nullptr;
      std::string host;
      // "hh" has to be tested before 'h', since the search for a single 'h' would also find
      // "%hhd". The casts do the narrowing: 255 becomes -1 under "%hhd", and 70000 becomes 4464
      // under "%hu".
      if (std::strstr(format, "hh")) {
        host = is_signed ? Host(format, int(int8_t(v))) : Host(format, unsigned(uint8_t(v)));
      } else if (std::strchr(format, 'h')) {
        host = is_signed ? Host(format, int(int16_t(v))) : Host(format, unsigned(uint16_t(v)));
      } else if (std::strchr(format, 'l')) {
        // A guest long has 32 bits but the host's may have 64. Going through uint32_t first makes
        // -1 print as 4294967295 under "%lu" and not as the 64-bit maximum.
        host = is_signed ? Host(format, long(v)) : Host(format, (unsigned long)(uint32_t(v)));
      } else if (std::strchr(format, 'c')) {
        host = Host(format, int(uint8_t(v)));
      } else {
        host = is_signed ? Host(format, v) : Host(format, uint32_t(v));
      }
      EXPECT_EQ(Ours(format, v), host) << format << " " << v;
    }
  }
}

// Plain integer directives skip the host's format parser; every one of them must print what the
// host library prints for the same directive, which is what they all went through before.
TEST_F(FormattedTextTest, PlainIntegerDirectivesPrintWhatTheHostLibraryPrints) {
  // A fixed seed gives the same words in each run, so a failure can be repeated.
  std::mt19937_64 random(60);
  std::vector<uint64_t> words = {0, 1, 9, 10, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000, 0x8000000000000000,
                                 0xFFFFFFFFFFFFFFFF};
  // The random shift spreads the words over all bit lengths. Without it half of them would have
  // the top bit set, and short numbers would hardly occur.
  for (int i = 0; i < 2000; ++i) words.push_back(random() >> (random() % 64));
  for (uint64_t word : words) {
    // Directives without "ll" see just the low half: 0x100000000 prints as 0 under "%d" and as
    // 4294967296 under "%lld".
    const uint32_t low = uint32_t(word);
    EXPECT_EQ(Ours("%d", word), Host("%d", int32_t(low))) << word;
    EXPECT_EQ(Ours("%i", word), Host("%d", int32_t(low))) << word;
    EXPECT_EQ(Ours("%u", word), Host("%u", low)) << word;
    EXPECT_EQ(Ours("%x", word), Host("%x", low)) << word;
    EXPECT_EQ(Ours("%X", word), Host("%X", low)) << word;
    EXPECT_EQ(Ours("%o", word), Host("%o", low)) << word;
    EXPECT_EQ(Ours("%hd", word), Host("%d", int(int16_t(low)))) << word;
    EXPECT_EQ(Ours("%hhu", word), Host("%u", unsigned(uint8_t(low)))) << word;
    EXPECT_EQ(Ours("%lld", word), Host("%lld", static_cast<long long>(word))) << word;
    EXPECT_EQ(Ours("%llu", word), Host("%llu", static_cast<unsigned long long>(word))) << word;
    EXPECT_EQ(Ours("%llX", word), Host("%llX", static_cast<unsigned long long>(word))) << word;
  }
  // The factory's default names, through guest memory: literal text around two plain values.
  const uint32_t format = Text("d005_%u_%u");
  // A text of 96 characters serves as a way to reserve a destination of that size in the arena.
  const uint32_t out = Text(std::string(96, 'x'));
  for (uint32_t value : {0u, 7u, 12345u, 0xFFFFFFFFu}) {
    for (uint32_t i = 0; i < 4; ++i) {
      char expected[96];
      const int n = std::snprintf(expected, sizeof(expected), "d005_%u_%u", value, i);
      EXPECT_EQ(GuestSprintf(out, 96, format, value, i), n);
      EXPECT_EQ(Read(out), expected);
    }
  }
  // Pieces longer than the stack buffer still come out whole.
  const std::string wide = Ours("%300d", 5);
  EXPECT_EQ(wide, std::string(299, ' ') + "5");
}

// A format parsed once prints what FormatText prints with the same format, arguments and buffer:
// the same result, and the same bytes in the whole buffer (what was cut and what was left alone).
TEST_F(FormattedTextTest, AParsedPlainFormatPrintsWhatFormatTextPrints) {
  // The last entry has eight directives, and the same text with nine is among the formats that
  // Parse refuses below.
  std::vector<std::string> formats = {"", "plain", "%d", "%i", "%u", "%o", "%x", "%X", "%hd", "%hhu", "%hhd", "%lu",
                                      "%ld", "%lld", "%llu", "%llx", "%llX", "%%", "100%% %u%%", "a%ub%uc%ud%u",
                                      "%u%u%u%u%u%u%u%u"};
  for (uint32_t id = 0; id < 103; ++id) {  // the factory's default name formats, as the image stores them
    char format[16];
    // The doubled percent signs survive this snprintf as single ones, so id 5 gives "d005_%u_%u",
    // which with its NUL takes 11 of the 16 bytes.
    std::snprintf(format, sizeof(format), "d%03u_%%u_%%u", id);
    formats.push_back(format);
  }
  // Sets shorter than a format's directives are wanted too: Print has to return what FormatText
  // returns when arguments run out. The last word is -100 as a signed 64-bit value and also as its
  // low 32 bits.
  const std::vector<std::vector<uint64_t>> argument_sets = {
      {},
      {0},
      {7, 3},
      {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF8000},
      {0x100000005, 0xFFFFFFFFFFFFFFFF, 0x8000000000000000, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000},
      {9, 10, 99, 100, 1234567, 99999999, 1000000000, 0xFFFFFFFFFFFFFF9C},  // every count of digits
  };
  // Covers no room at all, room for the NUL alone, cuts inside a number or a literal, and the
  // whole buffer.
  const size_t sizes[] = {0, 1, 2, 5, 12, 96};
  for (const std::string& format : formats) {
    // Parsed once outside the inner loops, so the same object must print correctly for each
    // argument set and size.
    const std::optional<PlainIntegerFormat> plain = PlainIntegerFormat::Parse(format);
    ASSERT_TRUE(plain) << format;
    for (const std::vector<uint64_t>& args : argument_sets) {
      for (size_t size : sizes) {
        char ours[96];
        char theirs[96];
        // Both buffers start out equal, so comparing all 96 bytes also catches a write beyond the
        // given size.
        std::memset(ours, 'x', sizeof(ours));
        std::memset(theirs, 'x', sizeof(theirs));
        const int32_t expected = FormatText(theirs, size, format, args);
        EXPECT_EQ(plain->Print(ours, size, args), expected) << format << " with " << args.size() << " args, " << size;
        EXPECT_EQ(std::memcmp(ours, theirs, sizeof(ours)), 0) << format << " with " << args.size() << " args, " << size;
      }
    }
  }
  // Whatever needs more than digits is left to FormatText.
  for (const char* format : {"%5u", "%-u", "%+d", "% d", "%#x", "%0u", "%.2u", "%*u", "%s", "%f", "%c", "%p", "%",
                             "ab%", "%l", "%h%", "%ll%", "%q", "%u%u%u%u%u%u%u%u%u"}) {
    EXPECT_FALSE(PlainIntegerFormat::Parse(format)) << format;
  }
}

// Without a length modifier the low 32 bits are printed: 0x100000005 leaves 5, and the 64-bit -1
// leaves 0xFFFFFFFF. With "ll" the whole word counts, so the third value keeps its 2^32 part.
TEST_F(FormattedTextTest, IntegersWrapAtThirtyTwoBits) {
  EXPECT_EQ(Ours("%d", int64_t(0x100000005)), "5");
  EXPECT_EQ(Ours("%u", int64_t(-1)), "4294967295");
  EXPECT_EQ(Ours("%lld", int64_t(-0x100000005)), "-4294967301");
}

TEST_F(FormattedTextTest, AgreesWithTheHostLibraryOnFloatingConversions) {
  const char* formats[] = {"%f", "%.0f", "%10.3f", "%-10.2f|", "%+e", "%E", "%.9g", "%g", "%#g", "%G", "%a", "%08.2f"};
  // Includes both zeros, infinities, NaN and values too small for a normal float. Comparing
  // printed text lets NaN take part, which would not equal itself as a number.
  const double values[] = {0.0, -0.0, 1.0, -1.5, 3.14159265358979, 1e-40, 1e300, 123456789.0,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), double(std::numeric_limits<float>::denorm_min())};
  for (const char* format : formats) {
    for (double v : values) EXPECT_EQ(Ours(format, v), Host(format, v)) << format << " " << v;
  }
}

TEST_F(FormattedTextTest, FormatsGuestTextsWithWidthPrecisionAndStars) {
  const uint32_t hello = Text("hello");
  const uint32_t format = Text("[%s|%8s|%-8s|%.3s|%*d|%-*d|%.*f|%%]");
  const uint32_t out = Text(std::string(128, 'x'));
  const std::string expected = "[hello|   hello|hello   |hel|   42|7    |3.14|%]";
  // Each star takes an argument of its own ahead of the value: 5 and 42 give "   42", 5 and 7 give
  // "7    ", and 2 with 3.14159 gives "3.14". "%%" takes none.
  EXPECT_EQ(GuestSprintf(out, 128, format, hello, hello, hello, hello, 5, 42, 5, 7, 2, 3.14159), int32_t(expected.size()));
  EXPECT_EQ(Read(out), expected);
}

TEST_F(FormattedTextTest, EveryWriteStaysInsideTheDestination) {
  const uint32_t format = Text("%s-%s");
  const uint32_t word = Text("abcdefghij");
  const uint32_t out = Text(std::string(32, 'x'));
  // The whole length is reported as snprintf does; only 7 characters and the NUL are stored.
  EXPECT_EQ(GuestSprintf(out, 8, format, word, word), 21);
  EXPECT_EQ(Read(out), "abcdefg");
  EXPECT_EQ(*memory().At<uint8_t>(out + 8), 'x');
  // Size 0 stores nothing.
  EXPECT_EQ(GuestSprintf(out + 16, 0, format, word, word), 21);
  EXPECT_EQ(*memory().At<uint8_t>(out + 16), 'x');
}

TEST_F(FormattedTextTest, StringArgumentsAreReadThroughTheCheckedAccessor) {
  const uint32_t format = Text("<%s>");
  const uint32_t dotted = Text("<%.4s>");
  const uint32_t out = Text(std::string(64, 'x'));
  EXPECT_EQ(GuestSprintf(out, 64, format, 0u), 8);
  EXPECT_EQ(Read(out), "<(null)>");
  // An unreadable address fails the call instead of faulting.
  EXPECT_EQ(GuestSprintf(out, 64, format, 0x50000000u), -1);
  // A precision bounds the read: four bytes at the last page's end, no NUL after them.
  const uint32_t edge = kArena + 0x10000 - 4;
  std::memcpy(memory().TranslateVirtual(edge), "wxyz", 4);
  EXPECT_EQ(GuestSprintf(out, 64, dotted, edge), 6);
  EXPECT_EQ(Read(out), "<wxyz>");
  EXPECT_EQ(GuestSprintf(out, 64, format, edge), -1);
}

TEST_F(FormattedTextTest, RefusesUnknownConversionsAndMissingArguments) {
  const uint32_t out = Text(std::string(64, 'x'));
  EXPECT_EQ(GuestSprintf(out, 64, Text("%n")), -1);
  // The first directive has its argument and the second does not, and the whole call fails.
  EXPECT_EQ(GuestSprintf(out, 64, Text("%d %d"), 1), -1);
  EXPECT_EQ(GuestSprintf(out, 64, Text("%99999999d"), 1), -1);
  // After the last refusal the destination reads as an empty text, with neither the x fill nor a
  // partial result.
  EXPECT_EQ(Read(out), "");
}

// Reads a stored value of several bytes through be<T>, the form guest memory holds it in, and
// gives it back as a host value.
template <typename T>
T Load(memory::Memory& memory, uint32_t at) {
  return *memory.At<be<T>>(at);
}

TEST_F(FormattedTextTest, IntegerScansAgreeWithStrtolInRangeAndSaturateOutside) {
  const uint32_t out = Text("........");
  struct Case {
    const char* text;
    const char* format;
    int32_t result;
    uint32_t value;
  };
  // The value 0x2E2E2E2E is four '.' characters, meaning that nothing was stored. A result of 0
  // says the input did not match, and -1 that it ended before a conversion could start. Numbers
  // out of range stop at the nearest limit.
  const Case cases[] = {
      {"42", "%d", 1, 42},
      {"  -17xyz", "%d", 1, uint32_t(-17)},
      {"+8", "%d", 1, 8},
      {"2147483647", "%d", 1, 0x7FFFFFFF},
      {"2147483648", "%d", 1, 0x7FFFFFFF},
      {"-2147483649", "%d", 1, 0x80000000},
      {"99999999999999999999999", "%d", 1, 0x7FFFFFFF},
      {"4294967295", "%u", 1, 0xFFFFFFFF},
      {"4294967296", "%u", 1, 0xFFFFFFFF},
      {"-1", "%u", 1, 0xFFFFFFFF},
      {"0x1F", "%x", 1, 0x1F},
      {"0x1F", "%i", 1, 0x1F},
      {"017", "%i", 1, 15},
      {"12345", "%3d", 1, 123},
      {"abc", "%d", 0, 0x2E2E2E2E},
      {"", "%d", -1, 0x2E2E2E2E},
      {"   ", "%d", -1, 0x2E2E2E2E},
  };
  for (const Case& c : cases) {
    // Refilled for each case, since a value left by the case before could hide a missing store.
    std::memset(memory().TranslateVirtual(out), '.', 8);
    EXPECT_EQ(GuestSscanf(Text(c.text), Text(c.format), out), c.result) << c.text;
    EXPECT_EQ(Load<uint32_t>(memory(), out), c.value) << c.text;
    const long host = std::strtol(c.text, nullptr, 10);
    // The host check is for plain "%d" within 32 bits. "%3d" has to stay out, as strtol would read
    // 12345 where the scan stops at 123.
    if (c.result == 1 && std::strcmp(c.format, "%d") == 0 && host >= std::numeric_limits<int32_t>::min() &&
        host <= std::numeric_limits<int32_t>::max()) {
      EXPECT_EQ(int32_t(c.value), int32_t(host)) << c.text;
    }
  }
}

TEST_F(FormattedTextTest, ScansStoreAtTheWidthTheyName) {
  const uint32_t out = Text("................");
  // The three targets lie two bytes apart, so a store wider than its directive names would spill
  // into the neighbouring bytes. The '.' at out + 1 shows that "%hhd" wrote a single byte.
  EXPECT_EQ(GuestSscanf(Text("7 -2 300"), Text("%hhd %hd %hu"), out, out + 2, out + 4), 3);
  EXPECT_EQ(*memory().At<uint8_t>(out), 7);
  EXPECT_EQ(*memory().At<uint8_t>(out + 1), '.');
  EXPECT_EQ(Load<uint16_t>(memory(), out + 2), 0xFFFE);
  EXPECT_EQ(Load<uint16_t>(memory(), out + 4), 300);
  EXPECT_EQ(GuestSscanf(Text("2.5"), Text("%lf"), out + 8), 1);
  EXPECT_EQ(Load<double>(memory(), out + 8), 2.5);
  // Literals, suppression and a bounded text.
  EXPECT_EQ(GuestSscanf(Text("key=  value rest"), Text("key = %*s"), out), 0);
  EXPECT_EQ(GuestSscanf(Text("key=  value rest"), Text("key = %5s"), out), 1);
  EXPECT_EQ(Read(out), "value");
  EXPECT_EQ(GuestSscanf(Text("abc"), Text("%s"), out), 0);  // no width: refused
}

TEST_F(FormattedTextTest, FloatScansAgreeWithStrtof) {
  const uint32_t out = Text("....");
  // The list goes past both ends of the float range: 1e39 becomes infinity, and 1e-45 rounds to
  // the smallest denormal.
  const char* texts[] = {"0", "-0", "1.5", "  -3.25e2", "1e-45", "3.4028235e38", "1e39", "0x1p-3", "inf", "-INF", "nan"};
  for (const char* text : texts) {
    ASSERT_EQ(GuestSscanf(Text(text), Text("%f"), out), 1) << text;
    const float expected = std::strtof(text, nullptr);
    const float got = Load<float>(memory(), out);
    // NaN is checked by kind, as its bits may differ between libraries. The others are compared as
    // bits, which also tells -0 from 0.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << text;
    } else {
      EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << text;
    }
  }
  EXPECT_EQ(GuestSscanf(Text("x1"), Text("%f"), out), 0);
}

// What the definition text's float lines write, the float scan reads back bit for bit.
TEST_F(FormattedTextTest, FloatsRoundTripThroughNineSignificantDigits) {
  std::mt19937 random(46);
  // Starts with the edges: both zeros, the smallest and largest denormals, the largest finite
  // values and both infinities.
  std::vector<uint32_t> bits = {0, 0x80000000, 1, 0x807FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000, 0x7F800000, 0xFF800000};
  for (int i = 0; i < 20000; ++i) bits.push_back(random());
  // Placed once and overwritten in each round. A new text per round would need at least 16 bytes
  // for each of 20000 values, far more than the 0x8000 bytes set aside for texts.
  const uint32_t line = Text(std::string(64, ' '));
  const uint32_t print = Text("%.9g");
  const uint32_t scan = Text("%f");
  const uint32_t out = Text("....");
  for (uint32_t b : bits) {
    const float f = std::bit_cast<float>(b);
    // The printed form of a NaN does not carry its bits, so it cannot come back the same.
    if (std::isnan(f)) continue;
    ASSERT_GT(GuestSprintf(line, 64, print, double(f)), 0);
    ASSERT_EQ(GuestSscanf(line, scan, out), 1) << Read(line);
    ASSERT_EQ(std::bit_cast<uint32_t>(Load<float>(memory(), out)), b) << Read(line);
  }
}

TEST_F(FormattedTextTest, FindsSubstrings) {
  const uint32_t hay = Text("name // comment // more");
  // The text has "//" at offsets 5 and 16, and the first one counts. An empty needle is found at
  // the start, and an unreadable haystack gives 0 instead of a fault.
  EXPECT_EQ(GuestStrstr(hay, Text("//")), hay + 5);
  EXPECT_EQ(GuestStrstr(hay, Text("more")), hay + 19);
  EXPECT_EQ(GuestStrstr(hay, Text("absent")), 0u);
  EXPECT_EQ(GuestStrstr(hay, Text("")), hay);
  EXPECT_EQ(GuestStrstr(0x50000000, hay), 0u);
}

}  // namespace
}  // namespace orvix::console
