// The Metal render-target cache's dumps: the targets that own a resolve area are written into the
// EDRAM buffer, each dispatch is recorded in the forensic ownership log while resolves are
// captured, and an area nobody owns dumps nothing.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/orvix/graphics/metal/queue_hold.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

using Key = RenderTargetCache::RenderTargetKey;

// Targets are made and given tiles directly, as a draw's binding would.
class DumpCache : public MetalRenderTargetCache {
 public:
  using MetalRenderTargetCache::MetalRenderTargetCache;
  MetalRenderTarget* Own(Key key, uint32_t tile_count) {
    auto* target = static_cast<MetalRenderTarget*>(GetOrCreateRenderTarget(key));
    if (target) ChangeOwnership(key, 0, tile_count, nullptr, nullptr);
    return target;
  }
};

class RenderTargetDumpTest : public orvix::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    device_ = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    queue_ = Ref<MTL::CommandQueue>::Adopt(device_->newCommandQueue());
    processor_.SetDevice(device_.get(), queue_.get());
    cache_ = std::make_unique<DumpCache>(registers_, memory(), 1, 1, processor_);
    ASSERT_TRUE(cache_->Initialize());
  }
  void TearDown() override {
    forensic::capture_resolves = false;
    forensic::ownership_log.close();
  }

  std::vector<uint32_t> EdramWords() {
    return ReadBufferWords(device_.get(), queue_.get(), cache_->edram_buffer());
  }


  RegisterFile registers_;
  Ref<MTL::Device> device_;
  Ref<MTL::CommandQueue> queue_;
  TestCommandProcessor processor_;
  std::unique_ptr<DumpCache> cache_;
};

Key ColorKey(uint32_t base, uint32_t pitch) {
  Key key;
  key.base_tiles = base;
  key.pitch_tiles = pitch;
  key.resource_format = uint32_t(xenos::ColorRenderTargetFormat::k_8_8_8_8);
  return key;
}

TEST_F(RenderTargetDumpTest, TheOwnerOfTheAreaIsWrittenIntoEdramAndLogged) {
  const Key key = ColorKey(10, 2);
  MetalRenderTargetCache::MetalRenderTarget* target = cache_->Own(key, 4);
  ASSERT_TRUE(target && target->texture());
  // Pixel (85, 17): tile 1 of the second row, sample (5, 1) of that tile.
  orvix::metal::WriteTexel(target->texture(), 85, 17, {1.0f, 0.0f, 0.0f, 1.0f});

  const std::filesystem::path log_path = std::filesystem::temp_directory_path() / "render_target_dump_test.log";
  forensic::ownership_log.open(log_path, std::ios::trunc);
  forensic::capture_resolves = true;
  forensic::resolve_index = 6;
  cache_->DumpRenderTargets(10, 2, 2, 2, nullptr);
  forensic::ownership_log.close();

  const std::vector<uint32_t> words = EdramWords();
  EXPECT_EQ(words[13 * 1280 + 1 * 80 + 5], 0xFF0000FFu);
  EXPECT_EQ(words[13 * 1280 + 1 * 80 + 6], 0u);
  std::ifstream log(log_path);
  std::stringstream text;
  text << log.rdbuf();
  // One dispatch: resolve 7, base 10, pitch 2, offset 0, 2 tiles by 2 rows, the key, RGBA8, 1 sample.
  EXPECT_EQ(text.str(), "7,owner,10,2,0,2,2," + std::to_string(key.key) + ",0,1,10,0\n");
  std::filesystem::remove(log_path);
}

TEST_F(RenderTargetDumpTest, ADumpThatDoesNotCompleteInTimeIsGivenUpOnAndLaterWorkStillFollowsIt) {
  orvix::test::LogCapture log;
  MetalRenderTargetCache::MetalRenderTarget* target = cache_->Own(ColorKey(10, 2), 4);
  ASSERT_TRUE(target && target->texture());
  orvix::metal::WriteTexel(target->texture(), 85, 17, {1.0f, 0.0f, 0.0f, 1.0f});
  {
    QueueHold hold(device_.get(), queue_.get());
    cache_->DumpRenderTargets(10, 2, 2, 2, nullptr);
    EXPECT_EQ(log.Count("MetalRenderTargetCache::DumpRenderTargets: command buffer not complete after 5000 ms; "
                        "not waiting longer"),
              1u);
  }
  // What reads EDRAM through the queue afterwards runs after the dump.
  EXPECT_EQ(EdramWords()[13 * 1280 + 1 * 80 + 5], 0xFF0000FFu);
}

// A target at tile 2040 with a pitch of 4 holds tiles 2040 to 2047 in its first two rows and
// tiles 0 to 7 in the next two; a resolve may start at either part.
TEST_F(RenderTargetDumpTest, ATargetThatWrapsPastTheLastTileDumpsItsWrappedRows) {
  const Key key = ColorKey(2040, 4);
  MetalRenderTargetCache::MetalRenderTarget* target = cache_->Own(key, 16);
  ASSERT_TRUE(target && target->texture());
  ASSERT_GE(target->texture()->height(), 64u);
  // Sample (5, 1) of tile column 1 in row 0 (tile 2041) and of tile column 2 in row 3 (tile 6).
  orvix::metal::WriteTexel(target->texture(), 85, 1, {1.0f, 0.0f, 0.0f, 1.0f});
  orvix::metal::WriteTexel(target->texture(), 165, 49, {0.0f, 1.0f, 0.0f, 1.0f});
  constexpr uint64_t kUnwrappedWord = 2041 * 1280 + 80 + 5;
  constexpr uint64_t kWrappedWord = 6 * 1280 + 80 + 5;
  struct Case {
    const char* name;
    uint32_t base, rows;
    bool unwrapped_written;
  } cases[] = {{"from tile 0", 0, 2, false}, {"from the target's first tile", 2040, 4, true}};
  for (const Case& c : cases) {
    cache_->DumpRenderTargets(c.base, 4, c.rows, 4, nullptr);
    const std::vector<uint32_t> words = EdramWords();
    EXPECT_EQ(words[kWrappedWord], 0xFF00FF00u) << c.name;
    EXPECT_EQ(words[kWrappedWord + 1], 0u) << c.name;
    EXPECT_EQ(words[kUnwrappedWord], c.unwrapped_written ? 0xFF0000FFu : 0u) << c.name;
  }
}

TEST_F(RenderTargetDumpTest, AnAreaNobodyOwnsDumpsNothing) {
  orvix::test::LogCapture capture;
  cache_->DumpRenderTargets(100, 2, 2, 2, nullptr);
  bool warned = false;
  for (const std::string& line : capture.lines()) {
    warned |= line.find("MetalRenderTargetCache::DumpRenderTargets: no rectangles for base=100 row_length_used=2 "
                        "rows=2 pitch=2") != std::string::npos;
  }
  EXPECT_TRUE(warned);
  for (uint32_t word : EdramWords()) ASSERT_EQ(word, 0u);
}

TEST_F(RenderTargetDumpTest, LoadPipelinesAreCachedByFormatAndSampleCount) {
  MTL::RenderPipelineState* one = cache_->GetOrCreateEdramLoadPipeline(MTL::PixelFormatRGB10A2Unorm, 2);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(cache_->GetOrCreateEdramLoadPipeline(MTL::PixelFormatRGB10A2Unorm, 2), one);
  EXPECT_NE(cache_->GetOrCreateEdramLoadPipeline(MTL::PixelFormatRGB10A2Unorm, 1), one);
  EXPECT_NE(cache_->GetOrCreateEdramLoadLibrary(true), cache_->GetOrCreateEdramLoadLibrary(false));
}

}  // namespace
}  // namespace orvix::graphics::metal::test
