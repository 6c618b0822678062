// The split form of the guest's tiled layout against the plain functions, for every tile mode, block
// size and scale the kernels take; and the rectangles it calls distinct against the offsets they
// really have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "orvix/graphics/metal/guest_tiling.h"

namespace orvix::graphics::metal::tiling {
namespace {

struct Layout {
  bool is_3d;
  uint32_t z;
  uint32_t pitch_macro;
  uint32_t height_macro;
  uint32_t b;
  bool scaled;
  uint32_t scale_x, scale_y;

  SplitLayout Split() const { return SplitLayout(is_3d, z, pitch_macro, height_macro, b, scaled, scale_x, scale_y); }
  uint32_t Plain(uint32_t x, uint32_t y) const {
    auto tiled = [&](uint32_t tx, uint32_t ty) {
      return is_3d ? Tiled3D(tx, ty, z, pitch_macro, height_macro, b) : Tiled2D(tx, ty, pitch_macro, b);
    };
    return scaled ? ScaledOffset(x, y, b, scale_x, scale_y, tiled) : tiled(x, y);
  }
};

std::ostream& operator<<(std::ostream& out, const Layout& l) {
  return out << (l.is_3d ? "3D z " : "2D ") << (l.is_3d ? std::to_string(l.z) + " " : "") << "pitch " << l.pitch_macro
             << " height " << l.height_macro << " b " << l.b << (l.scaled ? " scaled " : " unscaled ")
             << l.scale_x << "x" << l.scale_y;
}

// Every mode, block size and scale (0 reads as 1; the constants hold up to 7), with random pitches.
template <class PerLayout>
void ForEachLayout(std::mt19937& random, PerLayout per_layout) {
  for (const bool is_3d : {false, true}) {
    for (uint32_t b = 0; b <= 4; ++b) {
      for (uint32_t scale = 0; scale <= 64; ++scale) {
        const bool scaled = scale != 64;
        Layout layout{is_3d, uint32_t(random() % 16), 0, 0, b, scaled, scaled ? scale / 8 : 1, scaled ? scale % 8 : 1};
        per_layout(layout);
      }
    }
  }
}

TEST(GuestTilingTest, SplitOffsetsAreThePlainOffsets) {
  std::mt19937 random(67);
  ForEachLayout(random, [&](Layout layout) {
    for (int trial = 0; trial < 8; ++trial) {
      // Small pitches, large ones, and 0; coordinates near the origin, and anywhere in 32 bits,
      // where the plain functions' products and shifts wrap.
      layout.pitch_macro = trial == 0 ? 0 : (trial & 1) ? random() % 64 : uint32_t(random());
      layout.height_macro = (trial & 2) ? random() % 64 : uint32_t(random());
      const SplitLayout split = layout.Split();
      for (int point = 0; point < 64; ++point) {
        const bool far = point & 1;
        const uint32_t x = far ? uint32_t(random()) : random() % 4096;
        const uint32_t y = far ? uint32_t(random()) : random() % 4096;
        ASSERT_EQ(split.Offset(split.Row(y), split.Column(x)), layout.Plain(x, y))
            << layout << " at " << x << ", " << y;
      }
    }
  });
}

// Runs of columns that Follows joins are stored as one copy: in every row that KeepsLowBits the
// next column's block must lie right after, far from the origin too. Unscaled 32-bit blocks go
// four at a time, scaled ones a host group at a time, so the runs are there to be taken.
TEST(GuestTilingTest, ColumnsThatFollowLieBytesApartInEveryRowThatKeepsTheLowBits) {
  std::mt19937 random(215);
  ForEachLayout(random, [&](Layout layout) {
    layout.pitch_macro = 1 + random() % 64;
    layout.height_macro = 1 + random() % 64;
    const SplitLayout split = layout.Split();
    const uint32_t bytes = 1u << layout.b;
    std::vector<SplitPart> rows;
    for (int i = 0; i < 64; ++i) {
      const uint32_t y = i & 1 ? uint32_t(random()) : random() % 512;
      if (SplitLayout::KeepsLowBits(split.Row(y))) rows.push_back(split.Row(y));
    }
    for (int point = 0; point < 256; ++point) {
      const uint32_t x = point & 1 ? uint32_t(random()) : random() % 4096;
      if (x == UINT32_MAX || !split.Follows(split.Column(x), split.Column(x + 1), bytes)) continue;
      for (const SplitPart& row : rows) {
        ASSERT_EQ(split.Offset(row, split.Column(x + 1)), split.Offset(row, split.Column(x)) + bytes)
            << layout << " at column " << x;
      }
    }
  });
  const Layout unscaled{false, 0, 4, 4, 2, false, 1, 1};
  const Layout scaled{false, 0, 4, 4, 2, true, 2, 2};
  for (uint32_t x = 0; x < 3; ++x) {
    EXPECT_TRUE(unscaled.Split().Follows(unscaled.Split().Column(x), unscaled.Split().Column(x + 1), 4)) << x;
  }
  EXPECT_FALSE(unscaled.Split().Follows(unscaled.Split().Column(3), unscaled.Split().Column(4), 4));
  EXPECT_TRUE(scaled.Split().Follows(scaled.Split().Column(14), scaled.Split().Column(15), 4));
  EXPECT_TRUE(SplitLayout::KeepsLowBits(unscaled.Split().Row(7)));
}

TEST(GuestTilingTest, DistinctRectanglesGiveEveryBlockBytesOfItsOwn) {
  std::mt19937 random(115);
  uint32_t distinct = 0, cautious = 0;
  ForEachLayout(random, [&](Layout layout) {
    for (int trial = 0; trial < 12; ++trial) {
      // Rectangles inside the pitch and past it, near the origin and near the ends of the offsets.
      const bool far = trial % 3 == 2;
      layout.pitch_macro = 1 + random() % (far ? 4096 : 4);
      layout.height_macro = far ? random() % 4096 : random() % 4;
      const uint32_t x = far ? random() % (1u << 16) : random() % 64;
      const uint32_t y = far ? random() % (1u << 22) : random() % 64;
      const uint32_t columns = 1 + random() % 160;
      const uint32_t rows = 1 + random() % 64;
      const SplitLayout split = layout.Split();
      if (!split.Distinct(x, columns, y, rows)) {
        ++cautious;
        continue;
      }
      ++distinct;
      std::unordered_set<uint32_t> offsets;
      for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < columns; ++i) {
          const uint32_t offset = layout.Plain(x + i, y + j);
          // Blocks start on multiples of their size, so different starts are different bytes.
          ASSERT_EQ(offset & ((1u << layout.b) - 1), 0u) << layout;
          ASSERT_TRUE(offsets.insert(offset).second)
              << layout << ": block " << x + i << ", " << y + j << " of " << columns << "x" << rows << " at " << x
              << ", " << y << " shares offset " << offset;
        }
      }
    }
  });
  // Both answers were given: the check saw rectangles of each kind.
  EXPECT_GT(distinct, 1000u);
  EXPECT_GT(cautious, 100u);
}

// The end a rectangle is given, where it fits in 32 bits, is past every byte of its blocks, and
// close: within a few macro tiles' bytes (times the scale) of the last one.
TEST(GuestTilingTest, EveryBlockOfARectangleEndsWithinItsEnd) {
  std::mt19937 random(215);
  uint32_t bounded = 0;
  ForEachLayout(random, [&](Layout layout) {
    for (int trial = 0; trial < 12; ++trial) {
      const bool far = trial % 3 == 2;
      layout.pitch_macro = 1 + random() % (far ? 4096 : 4);
      layout.height_macro = far ? random() % 4096 : random() % 4;
      const uint32_t x = far ? random() % (1u << 16) : random() % 64;
      const uint32_t y = far ? random() % (1u << 22) : random() % 64;
      const uint32_t columns = 1 + random() % 160;
      const uint32_t rows = 1 + random() % 64;
      // (Offsets past 32 bits wrap, and are not bounded by it.)
      const std::optional<uint64_t> end = layout.Split().End(x, columns, y, rows);
      if (!end || *end > (uint64_t(1) << 32)) continue;
      ++bounded;
      uint64_t last = 0;
      for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t i = 0; i < columns; ++i) {
          const uint64_t block_end = uint64_t(layout.Plain(x + i, y + j)) + (1u << layout.b);
          ASSERT_LE(block_end, *end) << layout << ": block " << x + i << ", " << y + j;
          last = std::max(last, block_end);
        }
      }
      const uint64_t scale = layout.scaled ? uint64_t(std::max(layout.scale_x, 1u)) * std::max(layout.scale_y, 1u) : 1;
      EXPECT_LE(*end - last, (uint64_t(8192) << layout.b) * scale) << layout;
    }
  });
  EXPECT_GT(bounded, 1000u);
}

TEST(GuestTilingTest, DistinctTellsCopiesInsideThePitchFromCopiesPastIt) {
  // A 1280x720 copy of 32-bit blocks at a pitch of 40 macro tiles, unscaled, scaled 2x2 and 3x3,
  // and in a slice of a 3D texture; one column more than the pitch holds shares offsets.
  for (const uint32_t scale : {1u, 2u, 3u}) {
    for (const bool is_3d : {false, true}) {
      const Layout layout{is_3d, 5, 40, 46, 2, scale != 1, scale, scale};
      SCOPED_TRACE(testing::Message() << layout);
      const SplitLayout split = layout.Split();
      EXPECT_TRUE(split.Distinct(0, 1280 * scale, 0, 720 * scale));
      EXPECT_FALSE(split.Distinct(0, 1280 * scale + 32 * scale, 0, 720 * scale));
      EXPECT_EQ(layout.Plain(1280 * scale, 0), layout.Plain(0, (is_3d ? 16 : 32) * scale));
    }
  }
  // Rows whose offsets pass 2^32 wrap onto the first rows.
  const Layout far{false, 0, 4096, 0, 4, false, 1, 1};
  EXPECT_EQ(far.Plain(0, 2048), far.Plain(0, 0));
  EXPECT_FALSE(far.Split().Distinct(0, 32, 0, 4096));
  EXPECT_TRUE(far.Split().Distinct(0, 32, 0, 64));
}

}  // namespace
}  // namespace orvix::graphics::metal::tiling
