// EDRAM ownership: ranges claimed, split and merged, the transfers that claims collect, the pixel
// rectangles of tile ranges, render-target creation and the cache's clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/graphics/render_target/render_target_test_cache.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::test {
namespace {

using xenos::DepthRenderTargetFormat;
using xenos::MsaaSamples;

class OwnershipTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    regs_ = std::make_unique<RegisterFile>();
    cache_ = std::make_unique<TestRenderTargetCache>(*regs_, memory());
  }
  void TearDown() override { cache_.reset(); }

  // Creates the target of the key and claims tiles for it, collecting the transfers.
  std::vector<Transfer> Claim(RenderTargetKey key, uint32_t first, uint32_t count,
                              const Rectangle* cutout = nullptr) {
    cache_->Target(key);
    std::vector<Transfer> transfers;
    cache_->ChangeOwnership(key, first, count, &transfers, cutout);
    EXPECT_TRUE(OwnershipInvariantsHold(*cache_));
    return transfers;
  }
  RenderTargetCache::RenderTarget* T(RenderTargetKey key) { return cache_->Target(key); }

  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<TestRenderTargetCache> cache_;
};

struct TransferOf {
  uint32_t first, end;
  uint32_t source, host_depth_source;  // keys, 0 for none
  bool operator==(const TransferOf&) const = default;
};
std::vector<TransferOf> Keys(const std::vector<Transfer>& transfers) {
  std::vector<TransferOf> keys;
  for (const Transfer& t : transfers) {
    keys.push_back({t.first_tile, t.end_tile, t.source ? t.source->key().key : 0,
                    t.host_depth_source ? t.host_depth_source->key().key : 0});
  }
  return keys;
}

TEST_F(OwnershipTest, StartsWithOneRangeOwnedByNobody) {
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, 0, 0, 0}}));
  // A second set-up keeps what is there.
  Claim(ColorKey(0), 0, 10);
  cache_->InitializeCommon();
  EXPECT_EQ(Ranges(*cache_).size(), 2u);
}

TEST_F(OwnershipTest, ClaimsSplitWrapAndMerge) {
  const uint32_t a = ColorKey(2000).key, b = ColorKey(100).key;
  Claim(ColorKey(2000), 0, 100);
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 52, a, 0, 0}, {52, 2000, 0, 0, 0}, {2000, 2048, a, 0, 0}}));
  // Relative first tiles wrap too.
  Claim(ColorKey(100), 1940, 8);
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 52, a, 0, 0},
                                                 {52, 2000, 0, 0, 0},
                                                 {2000, 2040, a, 0, 0},
                                                 {2040, 2048, b, 0, 0}}));
  // Taking back what it lost merges the target's ranges again.
  Claim(ColorKey(2000), 0, 48);
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 52, a, 0, 0}, {52, 2000, 0, 0, 0}, {2000, 2048, a, 0, 0}}));
  // A claim inside a range already owned leaves it whole; a claim of more than EDRAM covers it once.
  Claim(ColorKey(2000), 10, 20);
  EXPECT_EQ(Ranges(*cache_).size(), 3u);
  Claim(ColorKey(100), 0, 0xFFFFFFF0u);
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, b, 0, 0}}));
}

TEST_F(OwnershipTest, TransfersComeFromEarlierOwnersOnePerRun) {
  const RenderTargetKey a = ColorKey(0), b = ColorKey(40), c = ColorKey(500);
  EXPECT_TRUE(Claim(a, 0, 100).empty());  // nobody owned the tiles
  Claim(b, 0, 20);                         // [40, 60)
  EXPECT_EQ(Keys(Claim(c, 0, 200, nullptr)), (std::vector<TransferOf>{}));
  // A claim over A, B, A: one transfer per run, in tile order.
  EXPECT_EQ(Keys(Claim(ColorKey(0, 8), 0, 120)),
            (std::vector<TransferOf>{{0, 40, a.key, 0}, {40, 60, b.key, 0}, {60, 100, a.key, 0}}));
  // The claimer's own tiles need no transfer.
  EXPECT_TRUE(Claim(ColorKey(0, 8), 0, 120).empty());
}

TEST_F(OwnershipTest, RunsWithTheSameSourcesMergeAcrossRanges) {
  const RenderTargetKey depth = DepthKey(0, DepthRenderTargetFormat::kD24S8);
  const RenderTargetKey a = ColorKey(0), b = ColorKey(0, 8);
  Claim(depth, 0, 40);
  Claim(a, 0, 100);  // [0, 40) keeps depth's host-depth key, [40, 100) has none
  ASSERT_EQ(Ranges(*cache_)[0], (Range{0, 40, a.key, depth.key, 0}));
  ASSERT_EQ(Ranges(*cache_)[1], (Range{40, 100, a.key, 0, 0}));
  // A colour claimer has no host-depth source: both ranges give one transfer.
  EXPECT_EQ(Keys(Claim(b, 0, 100)), (std::vector<TransferOf>{{0, 100, a.key, 0}}));
}

TEST_F(OwnershipTest, DepthTransfersNameTheirHostDepthSource) {
  const RenderTargetKey color = ColorKey(0);
  const RenderTargetKey unorm = DepthKey(0, DepthRenderTargetFormat::kD24S8);
  const RenderTargetKey float24 = DepthKey(0, DepthRenderTargetFormat::kD24FS8);
  Claim(color, 0, 100);
  // Last owned by a colour target: no host-depth source.
  EXPECT_EQ(Keys(Claim(unorm, 0, 100)), (std::vector<TransferOf>{{0, 100, color.key, 0}}));
  EXPECT_EQ(Ranges(*cache_)[0], (Range{0, 100, unorm.key, unorm.key, 0}));
  // The other 24-bit format has no earlier self here.
  EXPECT_EQ(Keys(Claim(float24, 0, 100)), (std::vector<TransferOf>{{0, 100, unorm.key, 0}}));
  EXPECT_EQ(Ranges(*cache_)[0], (Range{0, 100, float24.key, unorm.key, float24.key}));
  // Back again: its own earlier contents keep the host encoding the guest one lost.
  EXPECT_EQ(Keys(Claim(unorm, 0, 100)), (std::vector<TransferOf>{{0, 100, float24.key, unorm.key}}));

  // Without a differing host encoding no host-depth keys are kept at all.
  cache_->DestroyAllRenderTargets(false);
  cache_->unorm24_encoding_differs = false;
  Claim(color, 0, 100);
  EXPECT_EQ(Keys(Claim(unorm, 0, 100)), (std::vector<TransferOf>{{0, 100, color.key, 0}}));
  EXPECT_EQ(Ranges(*cache_)[0], (Range{0, 100, unorm.key, 0, 0}));
  // Nor on the interlock path.
  cache_->DestroyAllRenderTargets(false);
  cache_->unorm24_encoding_differs = true;
  cache_->path = RenderTargetCache::RenderPath::kPixelShaderInterlock;
  Claim(unorm, 0, 100);
  EXPECT_EQ(Ranges(*cache_)[0], (Range{0, 100, unorm.key, 0, 0}));
}

TEST_F(OwnershipTest, TransfersNeedTheirTargetsAndAVector) {
  const RenderTargetKey ghost = ColorKey(0, 4);  // owns tiles but was never created
  cache_->ChangeOwnership(ghost, 0, 50, nullptr, nullptr);
  EXPECT_TRUE(Claim(ColorKey(0), 0, 100).empty());
  EXPECT_EQ(Ranges(*cache_)[0].owner, ColorKey(0).key);
  // Without a vector ownership still changes.
  cache_->ChangeOwnership(ColorKey(0, 8), 0, 100, nullptr, nullptr);
  EXPECT_EQ(Ranges(*cache_)[0].owner, ColorKey(0, 8).key);
}

TEST_F(OwnershipTest, AClearCutoutDropsTransfersOfClearedTiles) {
  const RenderTargetKey a = ColorKey(0);
  Claim(a, 0, 800);
  // Tiles wholly inside the cleared rectangle need nothing from A.
  const Rectangle whole{0, 0, 1280, 720};
  EXPECT_TRUE(Claim(DepthKey(0, DepthRenderTargetFormat::kD24S8), 0, 720, &whole).empty());
  // Rows 0 to 22 reach down to 368 pixels: the 8 rows below the cut still come from A (and from
  // the depth target's own host encoding).
  Claim(a, 0, 800);
  const Rectangle upper{0, 0, 1280, 360};
  const RenderTargetKey depth = DepthKey(0, DepthRenderTargetFormat::kD24S8);
  EXPECT_EQ(Keys(Claim(depth, 0, 368, &upper)), (std::vector<TransferOf>{{0, 368, a.key, depth.key}}));
}

TEST_F(OwnershipTest, TheTransferTestMatchesTheClaims) {
  const RenderTargetKey a = ColorKey(2000), b = ColorKey(60);
  Claim(a, 0, 100);  // [2000, 2048) and [0, 52)
  struct Case {
    RenderTargetKey dest;
    uint32_t first, count;
    bool expected;
  } cases[] = {
      {b, 0, 0, false},         // nothing to claim
      {b, 0, 100, false},       // nobody's tiles
      {a, 0, 100, false},       // its own
      {b, 1980, 30, true},      // wraps into [0, 52)
      {b, 1940, 60, true},      // [2000, 2048)
      {ColorKey(52), 0, 1948, false},
      {ColorKey(51), 0, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache_->WouldOwnershipChangeRequireTransfers(c.dest, c.first, c.count), c.expected)
        << "base " << c.dest.base_tiles << " first " << c.first << " count " << c.count;
  }
}

TEST_F(OwnershipTest, AFullEdramBarrierForgetsOwnership) {
  Claim(ColorKey(0), 0, 10);
  Claim(ColorKey(20), 0, 10);
  cache_->PixelShaderInterlockFullEdramBarrierPlaced();
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, 0, 0, 0}}));
  Claim(ColorKey(0, 16), 0, 2048);
  cache_->PixelShaderInterlockFullEdramBarrierPlaced();
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, 0, 0, 0}}));
}

TEST(TransferRectangles, RangesBecomeRowsOfPixels) {
  struct Case {
    const char* name;
    uint32_t start, end, base, pitch;
    MsaaSamples msaa;
    bool is_64bpp;
    std::vector<Rectangle> expected;
  } cases[] = {
      {"first, middle and last rows", 5, 37, 0, 16, MsaaSamples::k1X, false,
       {{400, 0, 880, 16}, {0, 16, 1280, 16}, {0, 32, 400, 16}}},
      {"one row", 3, 7, 0, 16, MsaaSamples::k1X, false, {{240, 0, 320, 16}}},
      {"whole rows", 16, 48, 0, 16, MsaaSamples::k1X, false, {{0, 16, 1280, 32}}},
      {"empty", 9, 9, 0, 16, MsaaSamples::k1X, false, {}},
      {"4x halves the width and the height", 5, 37, 0, 16, MsaaSamples::k4X, false,
       {{200, 0, 440, 8}, {0, 8, 640, 8}, {0, 16, 200, 8}}},
      {"2x halves the height", 16, 32, 0, 16, MsaaSamples::k2X, false, {{0, 8, 1280, 8}}},
      {"64 bits per sample halve the width", 0, 20, 0, 10, MsaaSamples::k1X, true, {{0, 0, 400, 32}}},
      {"relative to the base", 105, 110, 100, 16, MsaaSamples::k1X, false, {{400, 0, 400, 16}}},
      {"wrapped past the last tile", 0, 10, 2040, 16, MsaaSamples::k1X, false, {{640, 0, 640, 16}, {0, 16, 160, 16}}},
  };
  for (const Case& c : cases) {
    Rectangle rectangles[Transfer::kMaxRectanglesWithoutCutout];
    const uint32_t count =
        Transfer::GetRangeRectangles(c.start, c.end, c.base, c.pitch, c.msaa, c.is_64bpp, rectangles);
    EXPECT_EQ(std::vector<Rectangle>(rectangles, rectangles + count), c.expected) << c.name;
    EXPECT_EQ(Transfer::GetRangeRectangles(c.start, c.end, c.base, c.pitch, c.msaa, c.is_64bpp, nullptr), count)
        << c.name;
  }
}

TEST(TransferRectangles, CutoutsLeaveTheBorders) {
  const Rectangle r{0, 0, 100, 100};
  struct Case {
    const char* name;
    Rectangle cutout;
    std::vector<Rectangle> expected;
  } cases[] = {
      {"inside", {10, 20, 30, 40}, {{0, 0, 100, 20}, {0, 20, 10, 40}, {40, 20, 60, 40}, {0, 60, 100, 40}}},
      {"covering", {0, 0, 100, 100}, {}},
      {"top half", {0, 0, 100, 50}, {{0, 50, 100, 50}}},
      {"right edge", {50, 0, 80, 100}, {{0, 0, 50, 100}}},
      {"touching only", {100, 0, 20, 20}, {r}},
      {"empty", {10, 10, 0, 30}, {r}},
  };
  for (const Case& c : cases) {
    Rectangle rectangles[Transfer::kMaxCutoutBorderRectangles];
    const uint32_t count = Transfer::AddRectangle(r, rectangles, &c.cutout);
    EXPECT_EQ(std::vector<Rectangle>(rectangles, rectangles + count), c.expected) << c.name;
    EXPECT_EQ(Transfer::AddRectangle(r, nullptr, &c.cutout), count) << c.name;
  }
  // A range's rows each lose their part under the cutout.
  const Rectangle cutout{0, 0, 1280, 24};
  Rectangle rectangles[Transfer::kMaxRectanglesWithCutout];
  const uint32_t count =
      Transfer::GetRangeRectangles(5, 37, 0, 16, MsaaSamples::k1X, false, rectangles, &cutout);
  EXPECT_EQ(std::vector<Rectangle>(rectangles, rectangles + count),
            (std::vector<Rectangle>{{0, 24, 1280, 8}, {0, 32, 400, 16}}));
}

TEST_F(OwnershipTest, RenderTargetHeightsReachTheEndOfEdramWithinTheHost) {
  struct Case {
    uint32_t pitch;
    MsaaSamples msaa;
    uint32_t max_height, scale_y;
    uint32_t expected;
  } cases[] = {
      {16, MsaaSamples::k1X, 16384, 1, 2048},
      {0, MsaaSamples::k1X, 16384, 1, 0},
      {16, MsaaSamples::k2X, 16384, 1, 1024},   // 128 rows of 8 pixels
      {16, MsaaSamples::k1X, 1000, 1, 992},     // 62 rows fit the host
      {100, MsaaSamples::k1X, 16384, 1, 336},   // 21 rows, the last one partly in EDRAM
      {1, MsaaSamples::k1X, 16384, 2, 8192},    // 8192 at the guest's largest pitch
      {16, MsaaSamples::k1X, 1000, 2, 496},     // 31 scaled rows fit the host
      {16, MsaaSamples::k4X, 3000, 2, 1024},    // 187 rows fit the host, 128 reach the end of EDRAM
  };
  for (const Case& c : cases) {
    TestRenderTargetCache cache(*regs_, memory(), 1, c.scale_y);
    cache.max_height = c.max_height;
    EXPECT_EQ(cache.GetRenderTargetHeight(c.pitch, c.msaa), c.expected) << c.pitch << " " << c.max_height;
  }
}

TEST_F(OwnershipTest, FailedCreationsAreRememberedUntilTheCacheIsCleared) {
  orvix::test::LogCapture log;
  const RenderTargetKey key = DepthKey(100, DepthRenderTargetFormat::kD24FS8);
  cache_->failing_keys.insert(key.key);
  EXPECT_EQ(cache_->GetOrCreateRenderTarget(key), nullptr);
  EXPECT_EQ(cache_->GetOrCreateRenderTarget(key), nullptr);
  EXPECT_EQ(cache_->created.size(), 1u);
  const std::vector<std::string> lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Failed to create a 1280x2048 1xMSAA depth render target with guest format 1 at EDRAM base "
                     "100") != std::string::npos;
  }));
  cache_->ClearCache();
  cache_->failing_keys.clear();
  EXPECT_NE(cache_->GetOrCreateRenderTarget(key), nullptr);
  EXPECT_EQ(cache_->created.size(), 2u);
}

TEST_F(OwnershipTest, ClearingForgetsTargetsThatOwnNothing) {
  const RenderTargetKey a = ColorKey(0), b = ColorKey(0, 8), depth = DepthKey(300, DepthRenderTargetFormat::kD24S8);
  const RenderTargetKey idle = ColorKey(700);
  Claim(depth, 0, 10);
  Claim(a, 0, 100);
  Claim(b, 0, 50);
  Claim(ColorKey(300), 0, 10);  // depth keeps only its host-depth key
  T(idle);
  cache_->ClearCache();
  std::vector<uint32_t> destroyed = cache_->destroyed;
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{idle.key}));
  // Every target that holds a key stays; a second clear does nothing.
  cache_->ClearCache();
  EXPECT_EQ(cache_->destroyed.size(), 1u);
  // Destroying everything puts the first range back.
  cache_->DestroyAllRenderTargets(false);
  EXPECT_EQ(cache_->destroyed.size(), 5u);
  EXPECT_EQ(Ranges(*cache_), (std::vector<Range>{{0, 2048, 0, 0, 0}}));
}

TEST_F(OwnershipTest, ColourFormatsAreStoredAsTheirPathKeepsThem) {
  using F = xenos::ColorRenderTargetFormat;
  struct Case {
    F format;
    uint32_t host, host_gamma_separate, interlock;
  } cases[] = {
      {F::k_8_8_8_8, 0, 0, 0},
      {F::k_8_8_8_8_GAMMA, 0, 1, 0},
      {F::k_2_10_10_10_AS_10_10_10_10, 2, 2, 0},
      {F::k_2_10_10_10_FLOAT_AS_16_16_16_16, 3, 3, 0},
      {F::k_16_16_16_16_FLOAT, 7, 7, 5},
      {F::k_32_32_FLOAT, 15, 15, 5},
      {F::k_32_FLOAT, 14, 14, 0},
  };
  for (const Case& c : cases) {
    cache_->path = RenderTargetCache::RenderPath::kHostRenderTargets;
    cache_->gamma_separate = false;
    EXPECT_EQ(cache_->GetColorResourceFormat(c.format), c.host);
    cache_->gamma_separate = true;
    EXPECT_EQ(cache_->GetColorResourceFormat(c.format), c.host_gamma_separate);
    cache_->path = RenderTargetCache::RenderPath::kPixelShaderInterlock;
    EXPECT_EQ(cache_->GetColorResourceFormat(c.format), c.interlock);
  }
}

}  // namespace
}  // namespace orvix::graphics::test
