// Resolve and transfer diagnostics: the forensic snapshot of resolved memory with its per-frame
// CSV and byte budget, the scanout memory probe's range test, and the transfer sample comparison's
// cases and counts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/resolve_diagnostics.h"
#include "orvix/graphics/metal/scanout_probe.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/edram_kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

// A file that cannot be opened yields an empty string rather than an error, so a missing output
// shows up as a failed comparison in the caller. Binary mode keeps the snapshot bytes unaltered.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The forensic settings are globals, so SetUp gives every test the same starting values and its
// own output folder, and TearDown switches capturing off again. Frame 12 is what puts the 12 into
// the expected file names.
class ResolveDiagnosticsTest : public EdramKernelTest {
 protected:
  void SetUp() override {
    EdramKernelTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("resolve_diagnostics_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers from an earlier run under the same name are deleted first. Otherwise an old CSV or
    // snapshot could satisfy a check, or break the one that expects no snapshot file.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    forensic::root = folder_.string();
    forensic::frame = 12;
    // Numbering starts from zero here, and the first resolve of a test is reported as 1, in both
    // the CSV line and the name of the .bin file.
    forensic::resolve_index = 0;
    forensic::resolve_bytes = 0;
    forensic::capture_resolves = true;
  }
  void TearDown() override {
    forensic::capture_resolves = false;
    std::filesystem::remove_all(folder_);
  }

  // A resolve of length bytes from start, 64 x 16 pixels.
  static draw_util::ResolveInfo Info(uint32_t start, uint32_t length) {
    draw_util::ResolveInfo info{};
    info.copy_dest_extent_start = start;
    info.copy_dest_extent_length = length;
    info.copy_dest_base = start;
    // The two register values are arbitrary but recognisable in the CSV, where they appear in
    // decimal: 0x1234 as 4660 and 0x56 as 86. The sizes are stored in units of eight pixels, so 8
    // and 2 come out as 64 and 16.
    info.copy_dest_info.value = 0x1234;
    info.copy_dest_coordinate_info.value = 0x56;
    info.coordinate_info.width_div_8 = 8;
    info.height_div_8 = 2;
    return info;
  }

  // Waiting for completion matters because the tests read the output files straight afterwards.
  // The command buffer is autoreleased, so it is not released here.
  void Snapshot(MTL::Buffer* memory, const draw_util::ResolveInfo& info) {
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    forensic::SnapshotResolve(command_buffer, memory, info);
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }

  std::filesystem::path folder_;
};

TEST_F(ResolveDiagnosticsTest, SnapshotsWriteTheResolvedBytesAndACsvLine) {
  std::vector<uint32_t> words(0x4000);
  // Multiplying by an odd constant modulo 2^32 gives every word a different value, so a snapshot
  // taken from the wrong offset cannot match by accident.
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = i * 2654435761u;
  auto memory = Buffer(words);
  Snapshot(memory.get(), Info(0x100, 0x200));
  EXPECT_EQ(ReadFile(folder_ / "pass-12.csv"), "1,256,512,256,4660,86,64,16,submitted\n");
  const std::string bytes = ReadFile(folder_ / "pass-12-1.bin");
  ASSERT_EQ(bytes.size(), 0x200u);
  EXPECT_EQ(std::memcmp(bytes.data(), reinterpret_cast<const char*>(words.data()) + 0x100, 0x200), 0);
  EXPECT_EQ(forensic::resolve_bytes, 0x200u);
}

// A skipped resolve still takes an index and still gets a CSV line, ending in "skipped" instead of
// "submitted", but no .bin file is expected for the first one. The buffer is 0x8000 words, or
// 0x20000 bytes, so a range from 0x10000 of length 0x10001 ends at 0x20001. An empty range is
// skipped too.
TEST_F(ResolveDiagnosticsTest, SnapshotsPastTheBudgetOrTheBufferAreSkipped) {
  auto memory = Buffer(std::vector<uint32_t>(0x8000));
  forensic::resolve_bytes = forensic::kMaxResolveSnapshotBytes - 0x8000;
  Snapshot(memory.get(), Info(0, 0x10000));  // 64 KiB with 32 KiB left
  Snapshot(memory.get(), Info(0x10000, 0x10001));  // one byte past the buffer
  Snapshot(memory.get(), Info(0, 0));
  EXPECT_EQ(ReadFile(folder_ / "pass-12.csv"),
            "1,0,65536,0,4660,86,64,16,skipped\n"
            "2,65536,65537,65536,4660,86,64,16,skipped\n"
            "3,0,0,0,4660,86,64,16,skipped\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "pass-12-1.bin"));
  EXPECT_EQ(forensic::resolve_index, 3u);
}

TEST_F(ResolveDiagnosticsTest, ScanoutProbeIgnoresResolvesAwayFromTheFrontBuffer) {
  // Armed through an arm file in a temporary folder of this test's own, so that no other run
  // sees it; the probe leaves the command buffer alone when the front buffer is outside the range.
  const char* old_tmpdir = std::getenv("TMPDIR");
  // The value is copied because the pointer from getenv may stop being valid once setenv changes
  // the variable. The pointer is later tested only for null, to tell an unset variable from an
  // empty one.
  const std::string saved_tmpdir = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", folder_.c_str(), 1);
  ::setenv(scanout_probe::kEnableVariable, "1", 1);
  { std::ofstream arm(scanout_probe::ArmFilePath()); }
  ASSERT_TRUE(scanout_probe::Armed());
  scanout_probe::layout.base = 0x1000;
  for (uint32_t i = 0; i < scanout_probe::kSampleCount; ++i) scanout_probe::layout.samples[i] = 0x1000 + 64 * i;
  scanout_probe::layout.valid = true;
  auto memory = Buffer(std::vector<uint32_t>(0x1000));
  // The front buffer starts at 0x1000. The first range begins above it, at 0x2000. The second
  // covers 0 up to 0x1000 and merely touches the base, which shows that the end is exclusive. The
  // third covers 0x800 up to 0x1800 and contains the base, so it alone is probed.
  for (const auto& [start, length, probed] : {std::tuple{0x2000u, 0x1000u, false}, std::tuple{0x0u, 0x1000u, false},
                                              std::tuple{0x800u, 0x1000u, true}}) {
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    scanout_probe::AfterResolve(command_buffer, memory.get(), start, length);
    // The capture opens before the commit, since the line is logged by a handler that runs as the
    // command buffer completes. A fresh one per pass keeps the lines of one range out of the next
    // check.
    orvix::test::LogCapture capture;
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    bool logged = false;
    // Zero words are black, which the handler always logs.
    for (const std::string& line : capture.lines()) logged |= line.find("MetalResolveMemory serial=") != std::string::npos;
    EXPECT_EQ(logged, probed) << start;
  }
  ::unsetenv(scanout_probe::kEnableVariable);
  if (old_tmpdir) {
    ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(ResolveDiagnosticsTest, ComparisonRunsOnlyForTheTwoFixedCases) {
  using Key = RenderTargetCache::RenderTargetKey;
  // Source and destination keys differ in their sample count alone, 4x against 2x, while base,
  // pitch and format stay equal within each pair.
  auto key = [](uint32_t base, bool depth, uint32_t format, xenos::MsaaSamples msaa) {
    Key k;
    k.base_tiles = base;
    k.pitch_tiles = 13;
    k.is_depth = depth;
    k.resource_format = format;
    k.msaa_samples = msaa;
    return k;
  };
  RenderTargetCache::RenderTarget colour_source(key(0, false, 2, xenos::MsaaSamples::k4X));
  RenderTargetCache::RenderTarget depth_source(key(975, true, 1, xenos::MsaaSamples::k4X));
  const Key colour_dest = key(0, false, 2, xenos::MsaaSamples::k2X);
  const Key depth_dest = key(975, true, 1, xenos::MsaaSamples::k2X);
  // Both sizes hold the same number of samples: 520 x 600 x 4 and 1040 x 600 x 2 are each
  // 1,248,000. One source pixel therefore covers two destination pixels side by side.
  auto colour_4x = Texture(MTL::PixelFormatRGB10A2Unorm, 520, 600, 4);
  auto colour_2x = Texture(MTL::PixelFormatRGB10A2Unorm, 1040, 600, 2);
  auto depth_4x = Texture(MTL::PixelFormatDepth32Float_Stencil8, 520, 600, 4);
  auto depth_2x = Texture(MTL::PixelFormatDepth32Float_Stencil8, 1040, 600, 2);
  auto short_2x = Texture(MTL::PixelFormatRGB10A2Unorm, 1040, 599, 2);
  using Transfers = std::vector<RenderTargetCache::Transfer>;
  // Each transfer spans 975 tiles, which is 75 rows of the 13-tile pitch, and the depth range
  // begins where the colour range ends. The transfers hold pointers to the two source targets, so
  // those locals must outlive them.
  const Transfers colour{{0, 975, &colour_source, nullptr}};
  const Transfers depth{{975, 1950, &depth_source, nullptr}};
  // The result is read as an optional flag: false stands for the colour case and true for depth.
  // The EXPECT_FALSE checks below instead test that there is no case at all, which is different
  // from a result holding false.
  EXPECT_EQ(GetTransferSampleComparisonCase(colour_dest, colour, 1, 1, colour_4x.get(), colour_2x.get()), false);
  EXPECT_EQ(GetTransferSampleComparisonCase(depth_dest, depth, 1, 1, depth_4x.get(), depth_2x.get()), true);
  // From here each call changes one thing about a matching request: a scale argument of 2, a
  // second transfer, an end one tile short at 974, a depth destination with colour inputs, a
  // destination one row short, and finally source and destination textures swapped.
  EXPECT_FALSE(GetTransferSampleComparisonCase(colour_dest, colour, 2, 1, colour_4x.get(), colour_2x.get()));
  EXPECT_FALSE(GetTransferSampleComparisonCase(colour_dest, {colour[0], colour[0]}, 1, 1, colour_4x.get(),
                                               colour_2x.get()));
  EXPECT_FALSE(GetTransferSampleComparisonCase(colour_dest, {{0, 974, &colour_source, nullptr}}, 1, 1,
                                               colour_4x.get(), colour_2x.get()));
  EXPECT_FALSE(GetTransferSampleComparisonCase(depth_dest, colour, 1, 1, colour_4x.get(), colour_2x.get()));
  EXPECT_FALSE(GetTransferSampleComparisonCase(colour_dest, colour, 1, 1, colour_4x.get(), short_2x.get()));
  EXPECT_FALSE(GetTransferSampleComparisonCase(colour_dest, colour, 1, 1, colour_2x.get(), colour_4x.get()));
}

TEST_F(ResolveDiagnosticsTest, ComparisonCountsSamplesAgainstBothSampleOrders) {
  // Every source sample differs (sample s holds s / 3); the destination took the canonical order
  // everywhere except that sample 1 of pixel (0, 0) is the inverted one.
  auto source = Texture(MTL::PixelFormatRGB10A2Unorm, 520, 600, 4);
  auto dest = Texture(MTL::PixelFormatRGB10A2Unorm, 1040, 600, 2);
  // Narrows the image to one sample so that WriteTexel can address it like a single-sampled
  // texture. The samples of a pixel lie next to each other, so with 4-byte texels and four
  // samples, sample 2 starts at byte 8 and the next pixel follows 16 bytes later. The order
  // matters: the offset needs the original sample size, and the stride needs the sample count
  // before it is set to 1.
  auto one_sample = [](MTL::Texture* texture, uint32_t sample) {
    orvix::metal::TexelImage image = orvix::metal::TextureImage(texture);
    image.data += sample * image.bytes_per_sample;
    image.bytes_per_sample *= image.samples;
    image.samples = 1;
    return image;
  };
  for (uint32_t s = 0; s < 4; ++s) {
    const orvix::metal::TexelImage image = one_sample(source.get(), s);
    for (uint32_t y = 0; y < 600; ++y) {
      // Thirds survive the 10-bit channel exactly, as 0, 341, 682 and 1023, so the four samples
      // stay distinct and comparisons are not disturbed by rounding.
      for (uint32_t x = 0; x < 520; ++x) orvix::metal::WriteTexel(image, x, y, {float(s) / 3.0f, 0, 0, 1});
    }
  }
  for (uint32_t k = 0; k < 2; ++k) {
    const orvix::metal::TexelImage image = one_sample(dest.get(), k);
    for (uint32_t y = 0; y < 600; ++y) {
      for (uint32_t x = 0; x < 1040; ++x) {
        // The low bit of x picks the left or right source sample and k picks the pair, the shift
        // binding tighter than the or. For x = 5 and k = 1 this gives 1 | 2 = 3, so the texel
        // receives 3 / 3 = 1.0.
        const uint32_t canonical = (x & 1) | k << 1;
        orvix::metal::WriteTexel(image, x, y, {float(canonical) / 3.0f, 0, 0, 1});
      }
    }
  }
  // The canonical order had put source sample 2 here, as 0 | 1 << 1. Overwriting it with the value
  // of sample 0 creates the single mismatch against the canonical order and the single match with
  // the inverted one.
  orvix::metal::WriteTexel(one_sample(dest.get(), 1), 0, 0, {0.0f, 0, 0, 1});  // sample 0 of the source
  // The mode is a global that is echoed in the first CSV column, hence the leading 3. It goes back
  // to 0 after the wait so that later tests do not inherit it.
  forensic::use_edram_sample_order = 3;
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  MetalRenderTargetCache::CompareTransferSamples(command_buffer, source.get(), dest.get(), false);
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  forensic::use_edram_sample_order = 0;
  // The two order columns count mismatches, not matches. With 1,248,000 samples the expected row
  // is 3,1248000,1,1247999,1248000: all source samples distinct, one off the canonical order, and
  // all but one off the inverted order.
  const uint64_t total = 1040 * 600 * 2;
  EXPECT_EQ(ReadFile(folder_ / "sample-compare-12-color.csv"),
            "mode,source_distinct,against_canonical,against_inverted,total\n3," + std::to_string(total) + ",1," +
                std::to_string(total - 1) + "," + std::to_string(total) + "\n");
}

}  // namespace
}  // namespace orvix::graphics::metal::test
