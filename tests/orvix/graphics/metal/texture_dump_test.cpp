/*
 * Writes textures to PNG files through the cache and reads them back with stb_image, a decoder
 * independent of the code under test. Each test fills a private texture by a blit, calls
 * DumpTextureToFile, and then compares the decoded file with the source bytes, or checks the log
 * and that no file appeared. The files go to a folder of the test's own, removed in teardown. The
 * two macros must come before the include: they compile the decoder into this file with internal
 * linkage, so it cannot clash with another copy in the same program.
 */
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <filesystem>
#include <vector>

#include "orvix/metal/command_record.h"
#include "tests/orvix/graphics/metal/metal_texture_cache_fixture.h"
#include "tests/orvix/graphics/metal/queue_hold.h"

namespace orvix::graphics::metal::test {
namespace {

class TextureDumpTest : public MetalTextureCacheTest {
 protected:
  void SetUp() override {
    MetalTextureCacheTest::SetUp();
    // Process id and test name together keep parallel runs and neighbouring tests from sharing a
    // folder, which matters because many checks are that a file does not exist.
    folder_ = std::filesystem::temp_directory_path() /
              ("orvix_texture_dump_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    MetalTextureCacheTest::TearDown();
  }

  // A private texture holding the bytes, filled through a blit as the cache's own textures are.
  Ref<MTL::Texture> PrivateTexture(MTL::PixelFormat format, uint32_t width, uint32_t height,
                                   const std::vector<uint8_t>& bytes) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(format, width, height, false);
    // The CPU cannot read or write private storage, so the dump has to go through a GPU readback
    // to get the texels.
    descriptor->setStorageMode(MTL::StorageModePrivate);
    Ref<MTL::Texture> texture = Ref<MTL::Texture>::Adopt(device_->newTexture(descriptor));
    Ref<MTL::Buffer> upload =
        Ref<MTL::Buffer>::Adopt(device_->newBuffer(bytes.data(), bytes.size(), MTL::ResourceStorageModeShared));
    Ref<MTL::CommandBuffer> command_buffer(queue_->commandBuffer());
    MTL::BlitCommandEncoder* blit = command_buffer->blitCommandEncoder();
    // Rows are packed at width * 4 bytes, so this helper only suits formats with 4 bytes per
    // texel.
    blit->copyFromBuffer(upload.get(), 0, width * 4, width * 4 * height, MTL::Size::Make(width, height, 1),
                         texture.get(), 0, 0, MTL::Origin::Make(0, 0, 0));
    blit->endEncoding();
    command_buffer->commit();
    // The wait ensures that the texture is filled before a test dumps it or puts a hold on the
    // queue.
    command_buffer->waitUntilCompleted();
    return texture;
  }

  // The file's RGBA bytes as an outside decoder reads them; empty when it cannot.
  static std::vector<uint8_t> ReadPng(const std::filesystem::path& path, int& width, int& height) {
    int components = 0;
    // Asks for 4 channels whatever the file has, while components reports the file's own count.
    // The check below thus catches an RGB file that the decoder would have filled up with opaque
    // alpha.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &components, 4);
    if (!pixels) return {};
    std::vector<uint8_t> rgba(pixels, pixels + size_t(width) * height * 4);
    stbi_image_free(pixels);
    EXPECT_EQ(components, 4);
    return rgba;
  }

  static std::vector<uint8_t> Pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    // Neighbouring bytes differ by 7 or 8, so exchanged channels or a shifted row show up. In a
    // texture 100 texels wide, the first row starts with 0 and the second, at byte 400, with 2801
    // mod 256 = 241.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 400);
    return bytes;
  }

  std::filesystem::path folder_;
};

TEST_F(TextureDumpTest, TheBaseLevelIsWrittenAsAnRgbaPngInTheFilesChannelOrder) {
  MetalTextureCache& cache = Initialized();
  const std::vector<uint8_t> bytes = Pattern(100, 2);
  struct Case {
    const char* name;
    MTL::PixelFormat format;
    bool red_blue_exchanged;
  } cases[] = {
      {"rgba", MTL::PixelFormatRGBA8Unorm, false},
      {"bgra", MTL::PixelFormatBGRA8Unorm, true},
  };
  for (const Case& c : cases) {
    Ref<MTL::Texture> texture = PrivateTexture(c.format, 100, 2, bytes);
    const std::filesystem::path path = folder_ / (std::string(c.name) + ".png");
    // Starts after PrivateTexture has finished, so its upload is not recorded and the single
    // record expected below is the readback.
    orvix::metal::CommandRecorder recorder;
    cache.DumpTextureToFile(texture.get(), path.string(), 100, 2);
    const std::vector<orvix::metal::CommandBufferRecord> records = recorder.Take();
    ASSERT_EQ(records.size(), 1u) << c.name;
    const auto copies = records[0].Encoders()[0]->CallsOf<orvix::metal::call::CopyTextureToBuffer>();
    ASSERT_EQ(copies.size(), 1u) << c.name;
    EXPECT_EQ(copies[0]->bytes_per_row, 512u) << c.name << ": 400 bytes rounded up to 256";
    // Two rows of 512 bytes. The 112 bytes of padding at the end of each row must not reach the
    // file, which the comparison of all texels confirms.
    EXPECT_EQ(copies[0]->destination->length(), 1024u) << c.name;

    int width = 0, height = 0;
    const std::vector<uint8_t> file = ReadPng(path, width, height);
    ASSERT_EQ(width, 100) << c.name;
    ASSERT_EQ(height, 2) << c.name;
    std::vector<uint8_t> expected = bytes;
    if (c.red_blue_exchanged) {
      // The same bytes mean blue first in a BGRA texture, and PNG stores red first. The first
      // texel 0, 7, 14, 21 must therefore come out as 14, 7, 0, 21.
      for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    }
    EXPECT_EQ(file, expected) << c.name;
  }
}

TEST_F(TextureDumpTest, ARegionInsideALargerTextureIsCutOut) {
  MetalTextureCache& cache = Initialized();
  const std::vector<uint8_t> bytes = Pattern(70, 5);
  Ref<MTL::Texture> texture = PrivateTexture(MTL::PixelFormatRGBA8Unorm, 70, 5, bytes);
  const std::filesystem::path path = folder_ / "corner.png";
  cache.DumpTextureToFile(texture.get(), path.string(), 3, 2);
  int width = 0, height = 0;
  const std::vector<uint8_t> file = ReadPng(path, width, height);
  ASSERT_EQ(width, 3);
  ASSERT_EQ(height, 2);
  for (size_t row = 0; row < 2; ++row) {
    // A file row is 3 texels, 12 bytes, while a source row is 70 texels, 280 bytes. File row 1
    // must match the source from byte 280, not from byte 12.
    EXPECT_TRUE(std::equal(file.begin() + row * 12, file.begin() + row * 12 + 12, bytes.begin() + row * 70 * 4))
        << row;
  }
}

TEST_F(TextureDumpTest, FailuresAreLoggedAndWriteNoFile) {
  MetalTextureCache& cache = Initialized();
  Ref<MTL::Texture> texture = PrivateTexture(MTL::PixelFormatRGBA8Unorm, 8, 8, Pattern(8, 8));
  MTL::TextureDescriptor* wide_descriptor =
      MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA16Unorm, 8, 8, false);
  Ref<MTL::Texture> wide = Ref<MTL::Texture>::Adopt(device_->newTexture(wide_descriptor));
  // The size checks cover both ends: one texel too many in width, and a height of zero. Format 110
  // is RGBA16Unorm, refused because its texels are 8 bytes.
  struct Case {
    const char* name;
    MTL::Texture* texture;
    uint32_t width, height;
    const char* message;
  } cases[] = {
      {"null", nullptr, 8, 8, "DumpTextureToFile: null texture"},
      {"too wide", texture.get(), 9, 8, "DumpTextureToFile: 9x8 does not fit the 8x8 texture"},
      {"empty", texture.get(), 8, 0, "DumpTextureToFile: 8x0 does not fit the 8x8 texture"},
      {"8 bytes per texel", wide.get(), 8, 8, "DumpTextureToFile: pixel format 110 does not have 4 bytes per texel"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path path = folder_ / (std::string(c.name) + ".png");
    cache.DumpTextureToFile(c.texture, path.string(), c.width, c.height);
    EXPECT_TRUE(Logged(c.message)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
  }

  // Refuses only the blit encoder, so the dump gets past its argument checks and fails while
  // recording the readback.
  orvix::metal::SetAllocationFilter([](const orvix::metal::AllocationRequest& request) {
    return request.kind == orvix::metal::Allocation::kBlitCommandEncoder;
  });
  cache.DumpTextureToFile(texture.get(), (folder_ / "no_encoder.png").string(), 8, 8);
  orvix::metal::SetAllocationFilter(nullptr);
  EXPECT_TRUE(Logged("DumpTextureToFile: failed to create blit encoder"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "no_encoder.png"));

  // A readback the GPU failed holds no texels of the texture.
  orvix::metal::SetCommandBufferFaultFilter([](MTL::CommandBuffer*) { return true; });
  cache.DumpTextureToFile(texture.get(), (folder_ / "gpu_failed.png").string(), 8, 8);
  orvix::metal::SetCommandBufferFaultFilter(nullptr);
  EXPECT_TRUE(Logged("DumpTextureToFile: readback command buffer failed"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "gpu_failed.png"));

  // The subfolder is not created, so the file cannot be opened for writing and the message has to
  // name the full path.
  cache.DumpTextureToFile(texture.get(), (folder_ / "missing" / "folder.png").string(), 8, 8);
  EXPECT_TRUE(Logged("Failed to write texture to: " + (folder_ / "missing" / "folder.png").string()));

  processor_.SetDevice(nullptr, nullptr);
  cache.DumpTextureToFile(texture.get(), (folder_ / "no_device.png").string(), 8, 8);
  EXPECT_TRUE(Logged("DumpTextureToFile: missing Metal device or command queue"));
  // The device goes back in so that teardown finds the processor as set-up left it.
  processor_.SetDevice(device_.get(), queue_.get());
}

TEST_F(TextureDumpTest, AReadbackThatDoesNotCompleteInTimeWritesNoFile) {
  MetalTextureCache& cache = Initialized();
  Ref<MTL::Texture> texture = PrivateTexture(MTL::PixelFormatRGBA8Unorm, 8, 8, Pattern(8, 8));
  const std::filesystem::path path = folder_ / "held.png";
  {
    // The hold keeps the readback from completing while the dump waits. The dump must return by
    // its own time limit, because the hold only ends with this scope.
    QueueHold hold(device_.get(), queue_.get());
    cache.DumpTextureToFile(texture.get(), path.string(), 8, 8);
  }
  EXPECT_TRUE(Logged("DumpTextureToFile: command buffer not complete after 5000 ms; not waiting longer"));
  // Lets the late readback finish before the last check, so a file written on completion, after
  // the dump had already given up, would be found.
  FinishQueue(queue_.get());
  EXPECT_FALSE(std::filesystem::exists(path)) << "nor once the readback has run";
}

}  // namespace
}  // namespace orvix::graphics::metal::test
