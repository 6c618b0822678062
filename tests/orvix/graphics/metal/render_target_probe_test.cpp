// The scanout probe's arming and sampling, and the completion handlers of the render-target
// cache's probes: what they log or write, and that they release their buffers in every case.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "orvix/graphics/metal/probe_callbacks.h"
#include "orvix/graphics/metal/scanout_probe.h"
#include "orvix/metal/texels.h"
#include "tests/orvix/graphics/metal/metal_render_target_cache_fixture.h"

namespace orvix::graphics::metal::test {
namespace {

namespace pc = probe_callbacks;

// Tests of the completion handlers follow one path: NewReadback makes a buffer, the test retains
// it once more for the handler, and RunHandler commits a command buffer carrying that handler and
// waits. The log, the files in folder_ and the buffer's retain count then show what the handler
// did.
class RenderTargetProbeTest : public MetalRenderTargetCacheTest {
 protected:
  void SetUp() override {
    MetalRenderTargetCacheTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("orvix-probe-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    MetalRenderTargetCacheTest::TearDown();
  }

  // A shared buffer holding the nine samples at their readback offsets.
  MTL::Buffer* NewReadback(const pc::ScanoutSamples& samples) {
    // The caller owns the returned reference and has to adopt or release it.
    MTL::Buffer* buffer = device_->newBuffer(pc::kScanoutReadbackBytes, MTL::ResourceStorageModeShared);
    for (uint32_t i = 0; i < pc::kScanoutSampleCount; ++i) {
      // Four bytes are written at the start of each stride. Shared storage lets the CPU fill the
      // buffer without a blit.
      std::memcpy(static_cast<std::byte*>(buffer->contents()) + pc::kScanoutSampleStride * i, &samples[i], 4);
    }
    return buffer;
  }
  // Runs the handler on a command buffer that completes, or fails when failed is set.
  void RunHandler(const MTL::HandlerFunction& handler, bool failed = false) {
    // The filter is set before the commit and cleared after the wait, so a failure stays confined
    // to this one command buffer. Passing null means no fault.
    orvix::metal::SetCommandBufferFaultFilter(
        failed ? orvix::metal::CommandBufferFaultFilter([](MTL::CommandBuffer*) { return true; }) : nullptr);
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    // Metal takes completion handlers only before the commit.
    command_buffer->addCompletedHandler(handler);
    command_buffer->commit();
    // The handler has run when this returns, so callers can check its effects at once.
    command_buffer->waitUntilCompleted();
    orvix::metal::SetCommandBufferFaultFilter(nullptr);
  }
  // A file that is missing or cannot be opened reads as an empty string.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
};

TEST_F(RenderTargetProbeTest, DarkSamplesFollowTheFormatsChannels) {
  // A channel value of 2 still counts as dark and 3 does not, for 8-bit and 10-bit channels alike,
  // and one brighter channel makes the sample lit. 0xFF020102 in RGBA8 is red 2, green 1, blue 2,
  // so it is dark; 0x00000300 has green 3, so it is not.
  struct Case {
    uint32_t sample;
    MTL::PixelFormat format;
    bool dark;
  } cases[] = {
      {0xFF020102, MTL::PixelFormatRGBA8Unorm, true},  // alpha does not count
      {0x00000300, MTL::PixelFormatRGBA8Unorm, false},
      {0x00030000, MTL::PixelFormatBGRA8Unorm, false},
      {2 | 2 << 10 | 2 << 20 | 3u << 30, MTL::PixelFormatRGB10A2Unorm, true},
      {2 | 3 << 10 | 2 << 20, MTL::PixelFormatRGB10A2Unorm, false},
      // The byte rule would see 0x08 in byte 1 of this word, the 10-bit rule sees green 2.
      {2 << 10, MTL::PixelFormatRGB10A2Unorm, true},
      {2 << 10, MTL::PixelFormatRGBA8Unorm, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::IsScanoutSampleDark(c.sample, c.format), c.dark) << std::hex << c.sample;
  }
  pc::ScanoutSamples samples;
  samples.fill(0x00000201);
  EXPECT_TRUE(pc::IsScanoutPictureBlack(samples, MTL::PixelFormatRGBA8Unorm));
  // One lit sample is enough to make the picture not black. The last of the nine is used, so a
  // check that stopped early would miss it.
  samples[8] = 0x00000300;
  EXPECT_FALSE(pc::IsScanoutPictureBlack(samples, MTL::PixelFormatRGBA8Unorm));
}

TEST_F(RenderTargetProbeTest, ScanoutHandlersLogBlackPicturesAndOneSerialIn120) {
  pc::ScanoutSamples black;
  black.fill(0x00000201);  // (1, 2, 0)
  pc::ScanoutSamples lit = black;
  // Sample 4 is the middle one of the three the log lines print (0, 4 and 8), so the change is
  // visible in the raw values.
  lit[4] = 0x00808080;
  // Black pictures are logged at any serial, here 7 and 5. Lit ones are logged at a multiple of
  // 120, so 120 gives lines and 121 gives none. A failed command buffer is logged too, with status
  // 5 (error) in place of 4 (completed).
  struct Case {
    const char* name;
    const pc::ScanoutSamples* samples;
    uint64_t serial;
    bool failed;
    const char* before_dump_line;   // null: nothing logged
    const char* after_resolve_line;
  } cases[] = {
      {"black", &black, 7, false,
       "MetalBeforeDump serial=7 base=10 pitch=13 format=70 black=true raw=00000201,00000201,00000201 status=4",
       "MetalResolveMemory serial=7 base=1FF00000 black=true raw=00000201,00000201,00000201 status=4"},
      {"lit at 120", &lit, 120, false,
       "MetalBeforeDump serial=120 base=10 pitch=13 format=70 black=false raw=00000201,00808080,00000201 status=4",
       "MetalResolveMemory serial=120 base=1FF00000 black=false raw=00000201,00808080,00000201 status=4"},
      {"lit at 121", &lit, 121, false, nullptr, nullptr},
      {"black, failed", &black, 5, true,
       "MetalBeforeDump serial=5 base=10 pitch=13 format=70 black=true raw=00000201,00000201,00000201 status=5",
       "MetalResolveMemory serial=5 base=1FF00000 black=true raw=00000201,00000201,00000201 status=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Log lines pile up over the cases, so the silent case compares the count with this one
    // instead of expecting zero.
    const size_t before = CountLogged("MetalBeforeDump serial=") + CountLogged("MetalResolveMemory serial=");
    Ref<MTL::Buffer> before_dump = Ref<MTL::Buffer>::Adopt(NewReadback(*c.samples));
    Ref<MTL::Buffer> after_resolve = Ref<MTL::Buffer>::Adopt(NewReadback(*c.samples));
    // The handler releases one reference. This extra one is for it, while the Ref keeps the buffer
    // alive for the retain count check.
    before_dump->retain();
    after_resolve->retain();
    RunHandler(pc::BeforeDumpHandler(before_dump.get(), c.serial, 10, 13, MTL::PixelFormatRGBA8Unorm), c.failed);
    // The address appears in the log in hexadecimal without a prefix, as base=1FF00000.
    RunHandler(pc::AfterResolveHandler(after_resolve.get(), 0x1FF00000, c.serial), c.failed);
    // The handlers have given back the reference they were handed.
    EXPECT_EQ(before_dump->retainCount(), 1u);
    EXPECT_EQ(after_resolve->retainCount(), 1u);
    if (c.before_dump_line) {
      EXPECT_TRUE(Logged(c.before_dump_line));
      EXPECT_TRUE(Logged(c.after_resolve_line));
    } else {
      EXPECT_EQ(CountLogged("MetalBeforeDump serial=") + CountLogged("MetalResolveMemory serial="), before);
    }
  }
}

TEST_F(RenderTargetProbeTest, ASnapshotIsWrittenOnlyForACompletedCommandBuffer) {
  const pc::ScanoutSamples samples = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::filesystem::path path = folder_ / "pass-1-1.bin";
  {
    std::ofstream old(path);
    old << "an earlier capture that is longer than the new one";
  }
  // The failing run goes first because it must leave the old file as it was; the successful run
  // then replaces that content.
  for (bool failed : {true, false}) {
    Ref<MTL::Buffer> readback = Ref<MTL::Buffer>::Adopt(NewReadback(samples));
    readback->retain();
    RunHandler(pc::ResolveSnapshotHandler(readback.get(), path, 300), failed);
    // Checked in both runs: the handler releases its buffer whether or not it writes the file.
    EXPECT_EQ(readback->retainCount(), 1u);
    const std::string bytes = ReadFile(path);
    if (failed) {
      EXPECT_EQ(bytes, "an earlier capture that is longer than the new one");
      continue;
    }
    // The 300 bytes asked for reach past byte 256, where the second sample starts, so the two
    // bytes checked below belong to samples 0 and 1.
    ASSERT_EQ(bytes.size(), 300u);
    EXPECT_EQ(bytes[0], '\x01');
    EXPECT_EQ(bytes[256], '\x02');
  }
  // A count past the readback writes the readback only.
  Ref<MTL::Buffer> readback = Ref<MTL::Buffer>::Adopt(NewReadback(samples));
  readback->retain();
  // The count of 1 MiB is cut to the buffer's length, so the handler does not read past its end.
  RunHandler(pc::ResolveSnapshotHandler(readback.get(), path, 1u << 20));
  EXPECT_EQ(ReadFile(path).size(), pc::kScanoutReadbackBytes);
  // A path that cannot be opened is skipped quietly.
  readback->retain();
  // The folder "missing" does not exist, so the file cannot be opened; the buffer must be released
  // all the same.
  RunHandler(pc::ResolveSnapshotHandler(readback.get(), folder_ / "missing" / "x.bin", 4));
  EXPECT_EQ(readback->retainCount(), 1u);
}

TEST_F(RenderTargetProbeTest, TheSampleComparisonSumsItsRecordsIntoTwoLines) {
  Ref<MTL::Buffer> results =
      Ref<MTL::Buffer>::Adopt(device_->newBuffer(pc::kTransferCompareBytes, MTL::ResourceStorageModeShared));
  auto* words = static_cast<uint32_t*>(results->contents());
  for (size_t record = 0; record < pc::kTransferCompareRecordCount; ++record) {
    // Each record is four words, summed column by column. The expected totals follow from 624000
    // records: the first word is 1 in every odd record, giving 312000, the second is always 1,
    // giving 624000, and the fourth is always 2, giving 1248000.
    words[record * 4 + 0] = record % 2;
    words[record * 4 + 1] = 1;
    words[record * 4 + 2] = 0;
    words[record * 4 + 3] = 2;
  }
  // Takes the place of the zero in record 1000, so the third total is exactly this value,
  // 4294967295.
  words[4 * 1000 + 2] = 0xFFFFFFFF;  // totals are 64-bit
  const std::filesystem::path path = folder_ / "sample-compare-3-color.csv";
  results->retain();
  // After a failed command buffer no file may appear. This run comes first, while the path is
  // still unused.
  RunHandler(pc::TransferSampleComparisonHandler(results.get(), path, 1), true);
  EXPECT_FALSE(std::filesystem::exists(path));
  results->retain();
  // The last argument is the mode and becomes the first column of the data line.
  RunHandler(pc::TransferSampleComparisonHandler(results.get(), path, 1));
  EXPECT_EQ(results->retainCount(), 1u);
  EXPECT_EQ(ReadFile(path),
            "mode,source_distinct,against_canonical,against_inverted,total\n1,312000,624000,4294967295,1248000\n");
}

TEST_F(RenderTargetProbeTest, TheProbesArmFromTheTemporaryFolderAndStayArmed) {
  const std::filesystem::path arm_file = folder_ / scanout_probe::kArmFileName;
  const char* saved_tmpdir = std::getenv("TMPDIR");
  // Copied before setenv runs, because changing the variable can invalidate the pointer from
  // getenv. Afterwards the pointer serves only to tell unset from set.
  const std::string saved = saved_tmpdir ? saved_tmpdir : "";
  ::setenv("TMPDIR", folder_.c_str(), 1);
  EXPECT_EQ(scanout_probe::ArmFilePath(), arm_file);
  { std::ofstream(arm_file) << "arm"; }
  ::unsetenv(scanout_probe::kEnableVariable);
  // The arm file alone does not arm the probes. Both refusals have to be checked before the first
  // success, since the armed state outlives the file.
  EXPECT_FALSE(scanout_probe::Armed());
  std::filesystem::remove(arm_file);
  ::setenv(scanout_probe::kEnableVariable, "1", 1);
  // The variable alone does not arm them either.
  EXPECT_FALSE(scanout_probe::Armed());
  { std::ofstream(arm_file) << "arm"; }
  EXPECT_TRUE(scanout_probe::Armed());
  EXPECT_EQ(CountLogged("Metal frame integrity probes armed during gameplay"), 1u);
  std::filesystem::remove(arm_file);
  // The arm file is gone, but having been seen once is enough. The message is not logged a second
  // time.
  EXPECT_TRUE(scanout_probe::Armed());
  EXPECT_EQ(CountLogged("Metal frame integrity probes armed during gameplay"), 1u);
  ::unsetenv(scanout_probe::kEnableVariable);
  // Clearing the variable turns the probes off even after they were armed.
  EXPECT_FALSE(scanout_probe::Armed());
  // A variable that was unset before is removed again, not left behind as an empty string.
  if (saved_tmpdir) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(RenderTargetProbeTest, BeforeDumpSamplesAQuarterGridOfSingleSampledTargets) {
  // The only test that calls BeforeDump: its calls are numbered from 0 here.
  auto make_texture = [&](MTL::PixelFormat format, uint32_t samples) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
    descriptor->setWidth(8);
    descriptor->setHeight(8);
    descriptor->setPixelFormat(format);
    descriptor->setSampleCount(samples);
    // Metal requires the multisample texture type for more than one sample and the plain 2D type
    // for one.
    descriptor->setTextureType(samples > 1 ? MTL::TextureType2DMultisample : MTL::TextureType2D);
    descriptor->setStorageMode(MTL::StorageModeShared);
    descriptor->setUsage(MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
    // The Ref takes over the new texture's reference, and the descriptor is no longer needed once
    // the texture exists.
    Ref<MTL::Texture> texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    descriptor->release();
    return texture;
  };
  // The two textures are refused for different reasons: this one for its sample count, the next
  // for its format.
  Ref<MTL::Texture> msaa = make_texture(MTL::PixelFormatRGBA8Unorm, 4);
  Ref<MTL::Texture> half_float = make_texture(MTL::PixelFormatRGBA16Float, 1);
  ASSERT_TRUE(msaa && half_float);
  const char* kSkip = "MetalBeforeDump skipped format=";
  for (uint32_t call = 0; call < 241; ++call) {
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    // Even calls pass the half-float texture. The logged calls 0, 120 and 240 are all even, which
    // is why the expected line has format 115 and 1 sample.
    scanout_probe::BeforeDump(command_buffer, call % 2 ? msaa.get() : half_float.get(), 0, 16);
    command_buffer->commit();
  }
  EXPECT_EQ(CountLogged(kSkip), 3u);  // calls 0, 120 and 240
  EXPECT_TRUE(Logged("MetalBeforeDump skipped format=115 samples=1 base=0 pitch=16"));

  // A dark picture whose alpha, which the black test ignores, names where each texel lies.
  Ref<MTL::Texture> target = make_texture(MTL::PixelFormatRGBA8Unorm, 1);
  std::vector<uint32_t> texels(64);
  for (uint32_t y = 0; y < 8; ++y) {
    // The top byte is y in the high four bits and x in the low four. Texel (2, 2) becomes
    // 0x22010201, with red 1, green 2 and blue 1, all dark.
    for (uint32_t x = 0; x < 8; ++x) texels[y * 8 + x] = (x | y << 4) << 24 | 0x00010201;
  }
  // A row is 8 texels of 4 bytes, hence 32.
  target->replaceRegion(MTL::Region::Make2D(0, 0, 8, 8), 0, texels.data(), 32);
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  // Calls with a null argument return without being counted, so these two do not move the serial
  // expected below.
  scanout_probe::BeforeDump(nullptr, target.get(), 5, 16);
  scanout_probe::BeforeDump(command_buffer, nullptr, 5, 16);
  // 242 is no multiple of 120, so this line is logged because the picture is black.
  scanout_probe::BeforeDump(command_buffer, target.get(), 5, 16);  // call 241: serial 242
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  // Samples 0, 4 and 8 are texels (2, 2), (4, 4) and (6, 6) of the 8 x 8 target.
  EXPECT_TRUE(Logged("MetalBeforeDump serial=242 base=5 pitch=16 format=70 black=true "
                     "raw=22010201,44010201,66010201 status=4"));
}

// The interlock probes work on a 1040 x 600 2x-MSAA 2_10_10_10 target at tile 0.
class FsiProbeTest : public RenderTargetProbeTest {
 protected:
  // The words of one EDRAM tile: 80 samples across by 16 sample rows, 1280 in all.
  static constexpr uint32_t kTileWords = 80 * 16;
  // 1040 pixels at 80 to a tile.
  static constexpr uint32_t kPitchTiles = 13;

  // The target comes from register values and a draw, as in normal use. A failed draw does not end
  // this function, so callers assert on the returned pointer.
  MTL::Texture* BindProbeTarget(uint32_t width = 1040, xenos::MsaaSamples msaa = xenos::MsaaSamples::k2X) {
    SetSurface(width, msaa);
    SetColor(0, 0, xenos::ColorRenderTargetFormat::k_2_10_10_10);
    SetDrawHeight(600);
    EXPECT_TRUE(Draw(0xF));
    return cache_->GetColorTarget(0);
  }
  // Sized from the current cache, because SnapshotFsiProbeTargets refuses a buffer of another
  // length. Call it after Initialized().
  Ref<MTL::Buffer> NewEdramSizedBuffer() {
    return Ref<MTL::Buffer>::Adopt(
        device_->newBuffer(cache_->edram_buffer()->length(), MTL::ResourceStorageModeShared));
  }
  // The word of pixel (x, y), sample s, of a 2x target of 13 tiles a row at tile 0.
  // The EDRAM word of a host sample of the 2x target: host sample 0 is the lower sample row.
  static size_t WordIndex(uint32_t x, uint32_t y, uint32_t sample) {
    // With 2x MSAA a tile's 16 sample rows hold 8 pixel rows. Pixel (100, 20) is in tile 20 / 8 *
    // 13 + 100 / 80 = 27.
    const uint32_t tile = y / 8 * kPitchTiles + x / 80;
    // The exclusive or swaps the two samples. For pixel (100, 20), sample 1 falls in sample row 8
    // of tile 27, at word 27 * 1280 + 8 * 80 + 20 = 35220, and sample 0 one row further, at 35300.
    return size_t(tile) * kTileWords + (y % 8 * 2 + (sample ^ 1)) * 80 + x % 80;
  }
  static uint32_t Word(const MTL::Texture* texture, uint32_t x, uint32_t y, uint32_t sample) {
    uint32_t word;
    // Reads the texture's memory on the CPU, so the command buffer that writes it has to be
    // complete.
    std::memcpy(&word, orvix::metal::TextureImage(texture).Texel(x, y, 0, sample), sizeof(word));
    return word;
  }
  void Run(MTL::CommandBuffer* command_buffer) {
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
  }
};

TEST_F(FsiProbeTest, TheSnapshotCopiesTheDumpedEdramOfTheTwoRegions) {
  Initialized();
  MTL::Texture* texture = BindProbeTarget();
  ASSERT_TRUE(texture);
  // Sample 1 of pixel (100, 20) holds red 1023.
  const uint32_t kRed = 0x3FF;
  // Written straight into the host sample, so the snapshot can hold this value only if it first
  // dumps the bound target into EDRAM.
  std::memcpy(orvix::metal::TextureImage(texture).Texel(100, 20, 0, 1), &kRed, sizeof(kRed));
  Ref<MTL::Buffer> snapshot = NewEdramSizedBuffer();
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  ASSERT_TRUE(cache_->SnapshotFsiProbeTargets(command_buffer, snapshot.get()));
  Run(command_buffer);
  const auto* words = static_cast<const uint32_t*>(snapshot->contents());
  EXPECT_EQ(words[WordIndex(100, 20, 1)], kRed);
  // The pixel's other sample was left alone. Finding it zero shows that the two samples were not
  // exchanged or merged.
  EXPECT_EQ(words[WordIndex(100, 20, 0)], 0u);

  // Refused: missing arguments, a buffer of another size, a scaled cache.
  command_buffer = queue_->commandBuffer();
  EXPECT_FALSE(cache_->SnapshotFsiProbeTargets(nullptr, snapshot.get()));
  EXPECT_FALSE(cache_->SnapshotFsiProbeTargets(command_buffer, nullptr));
  Ref<MTL::Buffer> small = Ref<MTL::Buffer>::Adopt(device_->newBuffer(4096, MTL::ResourceStorageModeShared));
  EXPECT_FALSE(cache_->SnapshotFsiProbeTargets(command_buffer, small.get()));
  Run(command_buffer);
  Initialized(2, 1);
  // Made after the cache was set up again, so its length fits and the refusal comes from the
  // scale, not from the size.
  Ref<MTL::Buffer> scaled_snapshot = NewEdramSizedBuffer();
  command_buffer = queue_->commandBuffer();
  EXPECT_FALSE(cache_->SnapshotFsiProbeTargets(command_buffer, scaled_snapshot.get()));
  Run(command_buffer);
}

TEST_F(FsiProbeTest, ApplyingTheProbeColourLoadsBothSamplesFromTheSnapshot) {
  Initialized();
  MTL::Texture* texture = BindProbeTarget();
  ASSERT_TRUE(texture);
  Ref<MTL::Buffer> snapshot = NewEdramSizedBuffer();
  auto* words = static_cast<uint32_t*>(snapshot->contents());
  // The two samples get different values, and the second has its top two bits set, so a swap of
  // samples or a loss of alpha would show.
  words[WordIndex(5, 3, 0)] = 0x00000123;
  words[WordIndex(5, 3, 1)] = 0xC0000456;
  // The last pixel of the 1040 x 600 area: tile 74 * 13 + 12 = 974, sample row 14, column 79. It
  // checks that the load reaches the far corner.
  words[WordIndex(1039, 599, 1)] = 0x3FF00000;
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  ASSERT_TRUE(cache_->ApplyFsiProbeColor(command_buffer, snapshot.get()));
  Run(command_buffer);
  EXPECT_EQ(Word(texture, 5, 3, 0), 0x00000123u);
  EXPECT_EQ(Word(texture, 5, 3, 1), 0xC0000456u);
  EXPECT_EQ(Word(texture, 1039, 599, 1), 0x3FF00000u);
  // The snapshot has zero for this sample, so a load that copied one sample to both would fail
  // here.
  EXPECT_EQ(Word(texture, 1039, 599, 0), 0u);
}

TEST_F(FsiProbeTest, ApplyingTheProbeColourNeedsThe2xTargetOfTheProbe) {
  struct Case {
    const char* name;
    uint32_t width;
    xenos::MsaaSamples msaa;
  } cases[] = {
      {"1 sample", 1040, xenos::MsaaSamples::k1X},
      {"4 samples", 1040, xenos::MsaaSamples::k4X},
      {"narrower", 960, xenos::MsaaSamples::k2X},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts on a new set-up, so no target from the case before can be picked up.
    Initialized();
    MTL::Texture* texture = BindProbeTarget(c.width, c.msaa);
    // A target is bound in each case, so the refusal below is due to its width or sample count.
    ASSERT_TRUE(texture);
    Ref<MTL::Buffer> snapshot = NewEdramSizedBuffer();
    // With all bits set in the snapshot, any load would leave a nonzero texel. The zero read at
    // the end therefore shows that a refused call draws nothing.
    std::memset(snapshot->contents(), 0xFF, snapshot->length());
    MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
    EXPECT_FALSE(cache_->ApplyFsiProbeColor(command_buffer, snapshot.get()));
    Run(command_buffer);
    EXPECT_EQ(Word(texture, 0, 0, 0), 0u);
  }
  // No draw follows this set-up, so there is no colour target and the call must refuse instead of
  // using one.
  Initialized();
  MTL::CommandBuffer* command_buffer = queue_->commandBuffer();
  Ref<MTL::Buffer> snapshot = NewEdramSizedBuffer();
  EXPECT_FALSE(cache_->ApplyFsiProbeColor(command_buffer, snapshot.get()));  // nothing bound
  Run(command_buffer);
}

}  // namespace
}  // namespace orvix::graphics::metal::test
