/*
 * Runs InflateBuffer on streams made by zlib's deflate, inside one committed stretch of guest
 * memory. Each case places a stream at the source, stores the destination's capacity in a length
 * word, makes the call, then checks the status and rereads the word. On success the word holds the
 * number of bytes produced; in the failing cases it still equals the capacity.
 */
#include "game/core/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "tests/support/guest_memory_fixture.h"

namespace tarn::core {
namespace {

class InflateTest : public orvix::test::GuestMemoryTest {
 protected:
  // The source has 0x8000 bytes and the destination 0x17000, so the 20,000-byte payload fits in
  // both. kUnmapped is 0x40020000, the first address after the arena.
  static constexpr uint32_t kArena = 0x40000000;
  static constexpr uint32_t kArenaSize = 0x20000;
  static constexpr uint32_t kSource = kArena;
  static constexpr uint32_t kDest = kArena + 0x8000;
  static constexpr uint32_t kLength = kArena + 0x1F000;
  static constexpr uint32_t kUnmapped = kArena + kArenaSize;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
  }
  void Put(uint32_t address, const std::vector<uint8_t>& bytes) {
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (!bytes.empty()) std::memcpy(memory().TranslateVirtual(address), bytes.data(), bytes.size());
  }
  void SetLength(uint32_t n) { *memory().At<orvix::be<uint32_t>>(kLength) = n; }
  uint32_t LengthWord() { return *memory().At<orvix::be<uint32_t>>(kLength); }
};

// zlib's own deflate makes the streams: it is the judge of what a zlib stream is.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int window_bits = 15) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // A single Z_FINISH call reaches Z_STREAM_END only if the whole stream fits in the output, so
  // the buffer is at least deflateBound long.
  std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())) + 16);
  stream.next_in = const_cast<uint8_t*>(data.data());
  stream.avail_in = uInt(data.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST_F(InflateTest, StreamsExpandOrReportWhyNot) {
  const std::vector<uint8_t> three = {'a', 'b', 'c'};
  std::vector<uint8_t> large(20000);
  for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 31 / 7);
  std::vector<uint8_t> bad_trailer = Deflate(three);
  // The last byte belongs to the Adler-32, so the data still expands and only the checksum
  // disagrees.
  bad_trailer.back() ^= 1;
  const std::vector<uint8_t> large_stream = Deflate(large);
  const std::vector<uint8_t> truncated(large_stream.begin(), large_stream.begin() + 40);
  struct Case {
    const char* what;
    std::vector<uint8_t> source;
    uint32_t capacity;
    int32_t status;
    uint32_t length_after;
    std::vector<uint8_t> expected;  // checked when status is Z_OK
  };
  const Case cases[] = {
      {"three bytes into three", Deflate(three), 3, Z_OK, 3, three},
      {"three bytes into a larger buffer", Deflate(three), 100, Z_OK, 3, three},
      {"a larger payload", large_stream, uint32_t(large.size()), Z_OK, uint32_t(large.size()), large},
      {"three bytes into two", Deflate(three), 2, Z_BUF_ERROR, 2, {}},
      {"raw deflate without the zlib header", Deflate(three, -15), 3, Z_DATA_ERROR, 3, {}},
      {"a wrong Adler-32", bad_trailer, 3, Z_DATA_ERROR, 3, {}},
      {"an input that ends early", truncated,
       uint32_t(large.size()), Z_BUF_ERROR, uint32_t(large.size()), {}},
      {"an empty source", {}, 3, Z_BUF_ERROR, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(kSource, c.source);
    SetLength(c.capacity);
    // For the empty source, kSource still holds the 40 bytes of the case before; the size of 0
    // alone says there is no input.
    EXPECT_EQ(InflateBuffer(kDest, kLength, kSource, uint32_t(c.source.size())), c.status);
    EXPECT_EQ(LengthWord(), c.length_after);
    if (c.status == Z_OK) {
      EXPECT_EQ(std::memcmp(memory().TranslateVirtual(kDest), c.expected.data(), c.expected.size()), 0);
    }
  }
}

TEST_F(InflateTest, BuffersOutsideGuestMemoryAreRefusedUntouched) {
  const std::vector<uint8_t> stream = Deflate({1, 2, 3, 4});
  Put(kSource, stream);
  struct Case {
    const char* what;
    uint32_t dest;
    uint32_t capacity;
    uint32_t length_word;
    uint32_t source;
  };
  // Two bytes before kUnmapped, a 4-byte destination starts in committed memory and ends outside
  // it, so a look at the first address alone would accept it. At 0xFFFFFFFE the end wraps to 2,
  // below the start.
  const Case cases[] = {
      {"destination past committed memory", kUnmapped - 2, 4, kLength, kSource},
      {"destination wrapping 4 GiB", 0xFFFFFFFE, 4, kLength, kSource},
      {"source past committed memory", kDest, 4, kLength, kUnmapped - 2},
      {"length word past committed memory", kDest, 4, kUnmapped, kSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLength(c.capacity);
    EXPECT_EQ(InflateBuffer(c.dest, c.length_word, c.source, uint32_t(stream.size())), Z_STREAM_ERROR);
    EXPECT_EQ(LengthWord(), c.capacity);
  }
}

}  // namespace
}  // namespace tarn::core
