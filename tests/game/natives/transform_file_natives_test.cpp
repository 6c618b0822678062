// The transform file natives through the VM's native call, over the console's streams: transforms
// written and read back (the fourth float of each row untouched), the end of the file, damaged
// files (empty, short lines, letters), a stream of 0 and a path that does not open.
#include "game/natives/transform_file_natives.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bridge/guest_function.h"
#include "orvix/console/streams.h"
#include "tests/game/natives/user_service_fixture.h"

namespace tarn::natives {
namespace {

using orvix::be;
namespace console = orvix::console;
#define ADDR(name) TARN_GUEST_ADDRESS(name)

using Transform = std::array<float, 16>;

// Writes and reads transforms as text files through the natives. WriteFile bypasses them and puts
// raw text on disk, which lets a test build files that the write native would not produce.
class TransformFileNativesTest : public test::UserServiceNativeTest {
 protected:
  uint32_t NewTransform(const Transform& t) {
    const uint32_t a = NewZeroed(kTransformBytes);
    // The values go through be<float> because guest memory holds floats big-endian; Read converts
    // them back the same way.
    for (uint32_t i = 0; i < 16; ++i) At<be<float>>(a + 4 * i) = t[i];
    return a;
  }
  Transform Read(uint32_t a) {
    Transform t;
    for (uint32_t i = 0; i < 16; ++i) t[i] = At<be<float>>(a + 4 * i);
    return t;
  }
  // A flag of 1 opens for writing and 0 for reading. The path is a temporary string whose cells
  // the native releases, so each call needs a new one.
  uint32_t Open(const std::string& path, uint8_t flag) { return Call(ADDR(NativeFileOpen), {TempNarrow(path), uint32_t(flag)}); }
  // A file of the cache folder holding text, written through the console's streams.
  void WriteFile(const std::string& name, const std::string& text) {
    const uint32_t stream = console::GuestFopen(Narrow(name), Narrow("w"));
    // A failed assertion returns from this helper alone; the calling test goes on, and so checks
    // its own stream before use.
    ASSERT_NE(stream, 0u);
    // Empty text still creates the file, with no bytes in it, as opening for writing is enough for
    // that.
    if (!text.empty()) {
      ASSERT_EQ(console::GuestFputs(Narrow(text), stream), 0);
    }
    // Closed before the test opens the same name, so that buffered text has reached the file.
    console::GuestFclose(stream);
  }
};

TEST_F(TransformFileNativesTest, TransformsWrittenReadBackUntilTheEnd) {
  // The values span very small, very large and repeating fractions and are compared exactly later,
  // so the text form must keep enough digits to rebuild each float. The fourth floats, 90 to 97,
  // differ from the sentinel so that a copied one would show.
  const Transform a = {1.0f, -2.5f, 3.14159274f, 90.0f, 1e-7f, 123456.789f, -0.0f, 91.0f,
                       7.0f, 8.0f, 9.0f, 92.0f, -1e20f, 0.333333343f, 65504.0f, 93.0f};
  const Transform b = {0.1f, 0.2f, 0.3f, 94.0f, 4, 5, 6, 95.0f, 7, 8, 9, 96.0f, 10, 11, 12, 97.0f};
  const uint32_t out = Open("cache\\transforms.txt", 1);
  ASSERT_NE(out, 0u);
  Call(ADDR(NativeFileWriteTransform), {out, NewTransform(a)});
  Call(ADDR(NativeFileWriteTransform), {out, NewTransform(b)});
  // The writing stream is still open at this point, so both transforms must already be visible to
  // a second stream on the same file.
  const uint32_t in = Open("cache\\transforms.txt", 0);
  ASSERT_NE(in, 0u);
  Transform sentinel{};
  // The fill value is in none of the written transforms, so an entry still at -77 afterwards was
  // not stored to.
  sentinel.fill(-77.0f);
  const uint32_t first = NewTransform(sentinel);
  EXPECT_EQ(Call(ADDR(NativeFileReadTransform), {in, first}), 1u) << "a second transform follows";
  const uint32_t second = NewTransform(sentinel);
  // The answer tells whether more data follows, not whether this read worked: it is 0 here
  // although the second transform arrives complete and is compared below.
  EXPECT_EQ(Call(ADDR(NativeFileReadTransform), {in, second}), 0u) << "the end of the file";
  for (const auto& [address, expected] : {std::pair{first, a}, std::pair{second, b}}) {
    const Transform got = Read(address);
    for (uint32_t row = 0; row < 4; ++row) {
      for (uint32_t column = 0; column < 3; ++column) {
        EXPECT_EQ(got[4 * row + column], expected[4 * row + column]) << row << "," << column;
      }
      EXPECT_EQ(got[4 * row + 3], -77.0f) << "row " << row << "'s fourth float is neither written nor read";
    }
  }
  EXPECT_EQ(Call(ADDR(NativeFileReadTransform), {in, second}), 0u) << "past the end";
}

TEST_F(TransformFileNativesTest, DamagedFilesAnswerZero) {
  // The smallest complete transform: four rows of three numbers and an empty line.
  const std::string whole = "1 2 3\n4 5 6\n7 8 9\n10 11 12\n\n";
  struct Case {
    const char* name;
    std::string text;
    uint32_t first;  // the first read's answer; a second read always answers 0
  };
  // A read fails when a row is short, a number does not parse or a row is missing. In the last
  // case the letters after a whole transform count as data still to come, so the first read
  // answers 1 and the next one fails on them.
  const Case cases[] = {
      {"empty", "", 0},
      {"short line", "1 2\n3 4 5\n", 0},
      {"letters", "1 2 x\n4 5 6\n7 8 9\n10 11 12\n", 0},
      {"three rows", "1 2 3\n4 5 6\n7 8 9\n", 0},
      {"exponent without digits", "1e 2 3\n4 5 6\n7 8 9\n10 11 12\n", 0},
      {"whole, then letters", whole + "abc", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A name of its own per case, because streams of earlier cases are still open on their files.
    const std::string name = "cache\\damaged" + std::to_string(n++) + ".txt";
    WriteFile(name, c.text);
    const uint32_t stream = Open(name, 0);
    ASSERT_NE(stream, 0u) << c.name;
    const uint32_t t = NewZeroed(kTransformBytes);
    EXPECT_EQ(Call(ADDR(NativeFileReadTransform), {stream, t}), c.first) << c.name;
    EXPECT_EQ(Call(ADDR(NativeFileReadTransform), {stream, t}), 0u) << c.name;
  }
}

TEST_F(TransformFileNativesTest, NoStreamDoesNothingAndThePathIsReleased) {
  const uint32_t t = NewZeroed(kTransformBytes);
  Call(ADDR(NativeFileWriteTransform), {0u, t});
  EXPECT_EQ(Call(ADDR(NativeFileReadTransform), {0u, t}), 0u);
  const uint32_t path = TempNarrow("nowhere\\file.txt");
  // Uses up the free cells after the path has taken its own, so the allocation below can succeed
  // only if the failed open gave the path's cells back.
  FillCells();
  EXPECT_EQ(Call(ADDR(NativeFileOpen), {path, 1u}), 0u) << "not a writable folder";
  EXPECT_NE(script::StringTempAlloc(0), 0u) << "the path's cells are free again";
  // Empties the full pool; the next open needs cells for its own path.
  script::StringCellPoolClear(*script::g_string_cell_pool);
  EXPECT_EQ(Open("cache\\missing.txt", 0), 0u);
}

}  // namespace
}  // namespace tarn::natives
