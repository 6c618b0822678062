/*
 * Checks devices, buffers, textures, views, samplers and heaps by writing through one path and
 * reading through another. Data goes in through replaceRegion, buffer contents or the texel
 * writers, and comes back through getBytes, the texel readers or the raw bytes that TextureImage
 * exposes. Comparing the paths shows format conversion and shared storage separately. TextureImage
 * and ReadTexel also reach private textures, which getBytes and replaceRegion do not. The default
 * traits and the allocation filter are shared by the whole process: a test sets them before the
 * call they should affect, and the MetalTest fixture resets them around every test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "orvix/metal/texels.h"
#include "tests/platform/metal/metal_fixture.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::metal::test {
namespace {

using MetalResourcesTest = MetalTest;

TEST_F(MetalResourcesTest, DeviceAnswersFromItsTraits) {
  DeviceTraits traits;
  traits.name = "Test GPU";
  traits.unified_memory = false;
  traits.recommended_max_working_set_size = 123;
  traits.families = {MTL::GPUFamilyApple7};
  traits.argument_buffers = MTL::ArgumentBuffersTier1;
  traits.shared_events = false;
  traits.bc_texture_compression = false;
  traits.unsupported_pixel_formats = {MTL::PixelFormatR16Snorm};
  // Must come before the device is asked for, because the answers below are taken from these
  // defaults.
  SetDefaultDeviceTraits(traits);
  auto device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  EXPECT_STREQ(device->name()->utf8String(), "Test GPU");
  EXPECT_FALSE(device->hasUnifiedMemory());
  EXPECT_EQ(device->recommendedMaxWorkingSetSize(), 123u);
  EXPECT_TRUE(device->supportsFamily(MTL::GPUFamilyApple7));
  EXPECT_FALSE(device->supportsFamily(MTL::GPUFamilyMetal3));
  EXPECT_EQ(device->argumentBuffersSupport(), MTL::ArgumentBuffersTier1);
  // With shared events switched off, the request yields null and not an event that never signals.
  EXPECT_EQ(device->newSharedEvent(), nullptr);
  EXPECT_FALSE(device->supportsBCTextureCompression());
  // One descriptor serves the three requests below and its pixel format alone changes, so the
  // format decides each outcome.
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatR16Snorm, 1, 1, false);
  EXPECT_EQ(device->newTexture(descriptor), nullptr) << "a format the device refuses";
  descriptor->setPixelFormat(MTL::PixelFormatR16Unorm);
  EXPECT_TRUE(Ref<MTL::Texture>::Adopt(device->newTexture(descriptor)));
  descriptor->setPixelFormat(MTL::PixelFormatBC1_RGBA);
  EXPECT_EQ(device->newTexture(descriptor), nullptr) << "no storage for block-compressed formats";
  auto again = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  EXPECT_EQ(again.get(), device.get()) << "the system device is one object";

  // With no device present, creation returns null, while the device obtained earlier goes on
  // answering from the traits it had.
  traits.present = false;
  SetDefaultDeviceTraits(traits);
  EXPECT_EQ(MTL::CreateSystemDefaultDevice(), nullptr);
  EXPECT_STREQ(device->name()->utf8String(), "Test GPU") << "devices handed out keep their traits";
}

TEST_F(MetalResourcesTest, SixteenBitNormalisedTexelsRoundTripTheirBits) {
  // Each case holds a value to write, the raw channels it must be stored as and the value that
  // must come back. Channels the format lacks stay 0 in bits and read as 0, or as 1 for alpha.
  // Rounding shows in 0.5: unsigned, 0.5 * 65535 = 32767.5 is stored as 0x8000; signed, 0.5 *
  // 32767 = 16383.5 is stored as 0x4000.
  struct Case {
    MTL::PixelFormat format;
    Float4 written;
    std::array<uint16_t, 4> bits;
    Float4 read;
  } cases[] = {
      {MTL::PixelFormatR16Unorm, {0.5f, 1, 1, 0}, {0x8000, 0, 0, 0}, {32768.0f / 65535.0f, 0, 0, 1}},
      {MTL::PixelFormatR16Snorm, {-1.0f, 1, 1, 0}, {0x8001, 0, 0, 0}, {-1.0f, 0, 0, 1}},
      {MTL::PixelFormatRG16Unorm, {2.0f, -1.0f, 1, 0}, {0xFFFF, 0, 0, 0}, {1.0f, 0, 0, 1}},
      {MTL::PixelFormatRG16Snorm, {0.5f, -2.0f, 0, 0}, {0x4000, 0x8001, 0, 0}, {16384.0f / 32767.0f, -1.0f, 0, 1}},
      {MTL::PixelFormatRGBA16Unorm, {0, 1, 0, 1}, {0, 0xFFFF, 0, 0xFFFF}, {0, 1, 0, 1}},
      {MTL::PixelFormatRGBA16Snorm, {1, 0, -1, 1}, {0x7FFF, 0, 0x8001, 0x7FFF}, {1, 0, -1, 1}},
  };
  for (const Case& c : cases) {
    Ref<MTL::Texture> texture = NewTexture(c.format, 1, 1);
    ASSERT_TRUE(texture) << uint32_t(c.format);
    // Values outside the format's range are clamped first: 2.0 is stored as 0xFFFF unsigned, and
    // -2.0 as 0x8001 signed, which is -32767 and not the lowest 16-bit value.
    WriteTexel(texture.get(), 0, 0, c.written);
    std::array<uint16_t, 4> bits{};
    // Copies just the bytes the format stores, 2, 4 or 8, so the channels it lacks keep the zeros
    // they were given above.
    std::memcpy(bits.data(), TextureImage(texture.get()).Texel(0, 0), TextureImage(texture.get()).bytes_per_sample);
    EXPECT_EQ(bits, c.bits) << uint32_t(c.format);
    EXPECT_EQ(ReadTexel(texture.get(), 0, 0), c.read) << uint32_t(c.format);
  }
  // The most negative signed value reads as -1, as the platform's does.
  Ref<MTL::Texture> texture = NewTexture(MTL::PixelFormatR16Snorm, 1, 1);
  const uint16_t most_negative = 0x8000;
  // This bit pattern has to be uploaded raw, because WriteTexel stores -1 as 0x8001. As a number
  // it is -32768, and -32768 / 32767 falls slightly below -1, so the reader must clamp it.
  texture->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, &most_negative, 2);
  EXPECT_EQ(ReadTexel(texture.get(), 0, 0)[0], -1.0f);
}

TEST_F(MetalResourcesTest, ByteNormalisedTexelsRoundTripTheirBits) {
  // The 8-bit counterpart of the cases above. Unsigned 0.5 becomes 127.5, stored as 0x80, and -1
  // clamps to 0. Signed 0.5 becomes 63.5, stored as 0x40, and -1 is stored as 0x81, which is -127.
  struct Case {
    MTL::PixelFormat format;
    Float4 written;
    std::array<uint8_t, 2> bits;
    Float4 read;
  } cases[] = {
      {MTL::PixelFormatR8Unorm, {0.5f, 1, 1, 0}, {0x80, 0}, {128.0f / 255.0f, 0, 0, 1}},
      {MTL::PixelFormatR8Unorm, {-1.0f, 1, 1, 0}, {0x00, 0}, {0, 0, 0, 1}},
      {MTL::PixelFormatR8Snorm, {-1.0f, 1, 1, 0}, {0x81, 0}, {-1.0f, 0, 0, 1}},
      {MTL::PixelFormatR8Snorm, {2.0f, 1, 1, 0}, {0x7F, 0}, {1.0f, 0, 0, 1}},
      {MTL::PixelFormatRG8Unorm, {2.0f, 0.0f, 1, 0}, {0xFF, 0x00}, {1.0f, 0, 0, 1}},
      {MTL::PixelFormatRG8Snorm, {0.5f, -2.0f, 0, 0}, {0x40, 0x81}, {64.0f / 127.0f, -1.0f, 0, 1}},
  };
  for (const Case& c : cases) {
    Ref<MTL::Texture> texture = NewTexture(c.format, 1, 1);
    ASSERT_TRUE(texture) << uint32_t(c.format);
    const TexelImage image = TextureImage(texture.get());
    // Pins the size to one byte per channel before it is used as a copy length, since the array
    // that receives the copy holds two bytes.
    ASSERT_EQ(image.bytes_per_sample, c.format == MTL::PixelFormatR8Unorm || c.format == MTL::PixelFormatR8Snorm ? 1u : 2u);
    WriteTexel(texture.get(), 0, 0, c.written);
    std::array<uint8_t, 2> bits{};
    std::memcpy(bits.data(), image.Texel(0, 0), image.bytes_per_sample);
    EXPECT_EQ(bits, c.bits) << uint32_t(c.format);
    EXPECT_EQ(ReadTexel(texture.get(), 0, 0), c.read) << uint32_t(c.format);
  }
  // An unsigned plane's uploaded bytes read signed through a signed view of the same storage; the
  // most negative byte reads as -1, as the platform's does.
  Ref<MTL::Texture> plane = NewTexture(MTL::PixelFormatR8Unorm, 4, 2);
  const uint8_t rows[] = {0x00, 0x7F, 0x80, 0xFF, 0x40, 0xC0, 0x01, 0x81};
  // Eight bytes as two rows of four, hence the stride of 4.
  plane->replaceRegion(MTL::Region::Make2D(0, 0, 4, 2), 0, rows, 4);
  auto view = Ref<MTL::Texture>::Adopt(plane->newTextureView(MTL::PixelFormatR8Snorm));
  ASSERT_TRUE(view);
  for (uint32_t i = 0; i < std::size(rows); ++i) {
    // Index 5, for example, is x = 1, y = 1, where the byte 0xC0 was uploaded.
    const uint32_t x = i % 4, y = i / 4;
    EXPECT_EQ(ReadTexel(plane.get(), x, y)[0], float(rows[i]) / 255.0f) << i;
    // The same byte read as signed: 0xC0 is -64 and gives -64 / 127. The byte 0x80 is -128, whose
    // quotient is about -1.008, so the expected value is clamped to -1.
    EXPECT_EQ(ReadTexel(view.get(), x, y)[0], std::max(float(int8_t(rows[i])) / 127.0f, -1.0f)) << i;
  }
  uint8_t back[8] = {};
  view->getBytes(back, 4, MTL::Region::Make2D(0, 0, 4, 2), 0);
  EXPECT_EQ(0, std::memcmp(back, rows, sizeof(rows))) << "the view reads the plane's own bytes";
}

TEST_F(MetalResourcesTest, UnsignedIntegerTexelsSaturateToTheirRange) {
  // Floats written to unsigned integer formats must end at the nearest value in range: 5.0e9 and
  // infinity at the largest word, -1 at 0 and 70000 at 0xFFFF in a 16-bit channel. NaN is stored
  // as 0. 16777216 is 2^24, which a float holds exactly, so it must come back unchanged.
  struct Case {
    MTL::PixelFormat format;
    Float4 written;
    std::array<uint32_t, 4> words;  // the stored channels, each widened to 32 bits
  } cases[] = {
      // 4294967295 has no float of its own: the nearest is 2^32, one past the largest word.
      {MTL::PixelFormatR32Uint, {4294967295.0f, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0}},
      {MTL::PixelFormatR32Uint, {5.0e9f, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0}},
      {MTL::PixelFormatRG32Uint, {INFINITY, -1.0f, 0, 0}, {0xFFFFFFFF, 0, 0, 0}},
      {MTL::PixelFormatRG32Uint, {NAN, 16777216.0f, 0, 0}, {0, 0x1000000, 0, 0}},
      {MTL::PixelFormatRGBA16Uint, {70000.0f, 3.0f, NAN, 65535.0f}, {0xFFFF, 3, 0, 0xFFFF}},
  };
  for (const Case& c : cases) {
    Ref<MTL::Texture> texture = NewTexture(c.format, 1, 1);
    ASSERT_TRUE(texture) << uint32_t(c.format);
    WriteTexel(texture.get(), 0, 0, c.written);
    const TexelImage image = TextureImage(texture.get());
    const uint32_t channels = c.format == MTL::PixelFormatRGBA16Uint ? 4 : (c.format == MTL::PixelFormatRG32Uint ? 2 : 1);
    // RGBA16Uint, for example, has 8 bytes a texel over 4 channels, so 2 bytes each.
    const uint32_t channel_bytes = image.bytes_per_sample / channels;
    std::array<uint32_t, 4> words{};
    // A 16-bit channel fills the low half of its zeroed 32-bit word, which gives its value on a
    // little-endian host.
    for (uint32_t i = 0; i < channels; ++i) std::memcpy(&words[i], image.Texel(0, 0) + i * channel_bytes, channel_bytes);
    EXPECT_EQ(words, c.words) << uint32_t(c.format) << " " << c.written[0];
  }
}

TEST_F(MetalResourcesTest, UnsignedIntegerTexelsReadAndWriteAsExactWords) {
  // These words must not pass through a float on their way. 0x01000001 is 2^24 + 1, one bit more
  // than a float's 24-bit precision, and would come back as 0x01000000. Words too large for a
  // channel saturate and do not lose their high bits: 0x10000 becomes 0xFFFF in 16 bits and 0x1FF
  // becomes 0xFF in 8.
  struct Case {
    MTL::PixelFormat format;
    Uint4 written;
    Uint4 read;  // absent channels 0, alpha 1
  } cases[] = {
      {MTL::PixelFormatR32Uint, {0xFFFFFF01, 7, 7, 7}, {0xFFFFFF01, 0, 0, 1}},
      {MTL::PixelFormatRG32Uint, {0x01000001, 0xDEADBEEF, 7, 7}, {0x01000001, 0xDEADBEEF, 0, 1}},
      {MTL::PixelFormatRG16Uint, {0xFFFF, 0x10000, 7, 7}, {0xFFFF, 0xFFFF, 0, 1}},
      {MTL::PixelFormatRGBA16Uint, {1, 0xFFFE, 0x12345, 0}, {1, 0xFFFE, 0xFFFF, 0}},
      {MTL::PixelFormatRGBA8Uint, {1, 0xFE, 0x1FF, 0x80}, {1, 0xFE, 0xFF, 0x80}},
  };
  for (const Case& c : cases) {
    Ref<MTL::Texture> texture = NewTexture(c.format, 2, 1);
    ASSERT_TRUE(texture) << uint32_t(c.format);
    const TexelImage image = TextureImage(texture.get());
    // Writes the second of two texels, so that a wrong offset within the row would show up in the
    // first.
    WriteTexelUint(image, 1, 0, c.written);
    EXPECT_EQ(ReadTexelUint(image, 1, 0), c.read) << uint32_t(c.format);
    // A format that stores alpha reads the untouched texel's alpha as its stored 0; the others
    // supply 1.
    const bool has_alpha = c.format == MTL::PixelFormatRGBA16Uint || c.format == MTL::PixelFormatRGBA8Uint;
    EXPECT_EQ(ReadTexelUint(image, 0, 0), (Uint4{0, 0, 0, has_alpha ? 0u : 1u})) << "the other texel is untouched";
  }
  // The stored word itself, and the view's swizzle on the way out.
  Ref<MTL::Texture> texture = NewTexture(MTL::PixelFormatRG32Uint, 1, 1);
  WriteTexelUint(TextureImage(texture.get()), 0, 0, {0xFFFFFFFF, 0x80000001, 0, 0});
  uint32_t words[2];
  std::memcpy(words, TextureImage(texture.get()).Texel(0, 0), sizeof(words));
  EXPECT_EQ(words[0], 0xFFFFFFFFu);
  EXPECT_EQ(words[1], 0x80000001u);
  // The swizzle is changed in this local description alone; the texture keeps its own.
  TexelImage swizzled = TextureImage(texture.get());
  swizzled.swizzle = MTL::TextureSwizzleChannels::Make(MTL::TextureSwizzleGreen, MTL::TextureSwizzleRed,
                                                       MTL::TextureSwizzleOne, MTL::TextureSwizzleZero);
  // The first channel takes the stored green and the second the stored red. The constant one is
  // the integer 1, not a word with all its bits set.
  EXPECT_EQ(ReadTexelUint(swizzled, 0, 0), (Uint4{0x80000001, 0xFFFFFFFF, 1, 0}));
  // Formats that are not unsigned integers are neither read nor written this way.
  Ref<MTL::Texture> floats = NewTexture(MTL::PixelFormatR32Float, 1, 1);
  WriteTexel(floats.get(), 0, 0, Float4{2.5f, 0, 0, 0});
  // The write is dropped, so 2.5 survives. The integer read gives four zeros, alpha included,
  // unlike an integer format without alpha, which gives 1 there.
  WriteTexelUint(TextureImage(floats.get()), 0, 0, {1, 1, 1, 1});
  EXPECT_EQ(ReadTexel(floats.get(), 0, 0)[0], 2.5f);
  EXPECT_EQ(ReadTexelUint(TextureImage(floats.get()), 0, 0), (Uint4{0, 0, 0, 0}));
}

TEST_F(MetalResourcesTest, BorderClampedSamplesOutsideReadTheBorderColour) {
  Ref<MTL::Texture> texture = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1);
  WriteTexel(texture.get(), 0, 0, Float4{0.0f, 1.0f, 0.0f, 1.0f});
  MTL::SamplerDescriptor* sampler = MTL::SamplerDescriptor::alloc()->init();
  // Pairs an addressing mode with a border colour and the result of sampling outside. The border
  // colour matters in the border mode alone: clamp to zero and clamp to edge are both given opaque
  // white and must not return it.
  struct Case {
    MTL::SamplerAddressMode mode;
    MTL::SamplerBorderColor border;
    Float4 outside;
  } cases[] = {
      {MTL::SamplerAddressModeClampToBorderColor, MTL::SamplerBorderColorOpaqueWhite, {1, 1, 1, 1}},
      {MTL::SamplerAddressModeClampToBorderColor, MTL::SamplerBorderColorOpaqueBlack, {0, 0, 0, 1}},
      {MTL::SamplerAddressModeClampToBorderColor, MTL::SamplerBorderColorTransparentBlack, {0, 0, 0, 0}},
      {MTL::SamplerAddressModeClampToZero, MTL::SamplerBorderColorOpaqueWhite, {0, 0, 0, 0}},
      {MTL::SamplerAddressModeClampToEdge, MTL::SamplerBorderColorOpaqueWhite, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    sampler->setSAddressMode(c.mode);
    sampler->setTAddressMode(c.mode);
    sampler->setBorderColor(c.border);
    const TexelImage image = TextureImage(texture.get());
    // In a 1 by 1 texture, normalised and texel coordinates are the same number. So 1.5 lies past
    // the right edge, while 0.5 is the texel's centre, which the next line expects to be green in
    // every mode.
    EXPECT_EQ(Sample(image, *sampler, 1.5f, 0.5f), c.outside) << uint32_t(c.mode) << " " << uint32_t(c.border);
    EXPECT_EQ(Sample(image, *sampler, 0.5f, 0.5f), (Float4{0, 1, 0, 1}));
  }
  sampler->release();
}

TEST_F(MetalResourcesTest, BuffersAreZeroedHostMemoryAndPrivateOnesHaveNoContents) {
  auto shared = NewBuffer(4096);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->length(), 4096u);
  // The contents must start on a 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(shared->contents()) % 16, 0u);
  EXPECT_EQ(Contents<uint32_t>(shared.get()), std::vector<uint32_t>(1024, 0));
  EXPECT_EQ(shared->storageMode(), MTL::StorageModeShared);

  // Private storage gives the CPU no pointer, so null contents are the expected answer here and
  // not a failed allocation.
  auto hidden = NewBuffer(0x20, MTL::ResourceStorageModePrivate);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->contents(), nullptr);
  EXPECT_EQ(hidden->storageMode(), MTL::StorageModePrivate);
  // A length of zero is refused outright and does not yield an empty buffer.
  EXPECT_EQ(device()->newBuffer(0, 0), nullptr);

  const uint32_t words[] = {1, 2, 3};
  auto copied = Ref<MTL::Buffer>::Adopt(device()->newBuffer(words, sizeof(words), 0));
  EXPECT_EQ(Contents<uint32_t>(copied.get()), (std::vector<uint32_t>{1, 2, 3}));
}

// Large buffers and textures freed are kept for the next of their size; what it gets reads as new.
TEST_F(MetalResourcesTest, LargeStorageFreedAndMadeAgainReadsAsZeros) {
  // 3 MiB, which has to count as large for the buffer to be kept after it is freed.
  constexpr size_t kBytes = size_t(3) << 20;
  // The buffer is released at the end of each pass of the loop, filled with 0xA5. If the next pass
  // is given the same storage, any byte left uncleared spoils the count of zero words.
  for (int round = 0; round < 3; ++round) {
    auto buffer = NewBuffer(kBytes);
    ASSERT_TRUE(buffer);
    const std::vector<uint32_t> words = Contents<uint32_t>(buffer.get());
    ASSERT_EQ(std::count(words.begin(), words.end(), 0u), ptrdiff_t(words.size())) << "round " << round;
    std::memset(buffer->contents(), 0xA5, kBytes);
  }
  // 1024 * 768 texels of 4 bytes are again 3 MiB, the size of the buffers above.
  MTL::TextureDescriptor* descriptor =
      MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatBGRA8Unorm, 1024, 768, false);
  for (int round = 0; round < 3; ++round) {
    auto texture = Ref<MTL::Texture>::Adopt(device()->newTexture(descriptor));
    ASSERT_TRUE(texture);
    const orvix::metal::TexelImage image = orvix::metal::TextureImage(texture.get());
    const std::byte* begin = image.data;
    // The end is worked out from the row stride, so any padding between rows is checked and
    // dirtied along with the texels.
    const std::byte* end = begin + image.bytes_per_row * image.height;
    ASSERT_EQ(std::find_if(begin, end, [](std::byte b) { return b != std::byte{0}; }), end) << "round " << round;
    std::memset(image.data, 0x5A, image.bytes_per_row * image.height);
  }
}

// Built on the guest memory fixture and not on MetalTest, so the test has to make its own device,
// queue and autorelease pool.
class MetalNoCopyBufferTest : public orvix::test::GuestMemoryTest {};

TEST_F(MetalNoCopyBufferTest, NoCopyBufferIsGuestMemoryItself) {
  // Two guest addresses that show the same physical memory. The CPU write goes through the first
  // and the GPU's result is read through the second.
  constexpr uint32_t kPhysicalView = 0xA0000000;
  constexpr uint32_t kAliasView = 0xC0000000;
  // The pages must be committed before the buffer is laid over them and they are read and written.
  CommitOrFail(kPhysicalView, 0x10000);
  // Sets the traits explicitly, because this fixture does not run MetalTest's SetUp.
  SetDefaultDeviceTraits(DeviceTraits{});
  auto device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
  bool freed = false;
  // The callback runs when the buffer gives the memory up, and it notes whether it was passed a
  // pointer and the full length. It captures a local by reference, so the buffer has to be
  // released before this test returns.
  MTL::Buffer* buffer = device->newBuffer(memory().TranslatePhysical(0), 0x10000, 0,
                                          [&](void* p, NS::UInteger n) { freed = p && n == 0x10000; });
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->contents(), memory().TranslatePhysical(0));
  *memory().At<uint32_t>(kPhysicalView + 0x100) = 0x11223344;
  // Byte offset 0x100 is word 0x40.
  EXPECT_EQ(static_cast<uint32_t*>(buffer->contents())[0x40], 0x11223344u);

  // A GPU write into the buffer is seen through every view of guest memory.
  auto queue = Ref<MTL::CommandQueue>::Adopt(device->newCommandQueue());
  // A command buffer keeps hold of the resources it uses. Draining the pool here lets the command
  // buffer go, so that the release further down drops the last reference.
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::CommandBuffer* cb = queue->commandBuffer();
  MTL::BlitCommandEncoder* blit = cb->blitCommandEncoder();
  blit->fillBuffer(buffer, NS::Range::Make(0x200, 4), 0xAB);
  blit->endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  pool->release();
  // Four bytes of 0xAB make this word. Reading it through the other view shows that the GPU wrote
  // guest memory itself and not a copy.
  EXPECT_EQ(*memory().At<uint32_t>(kAliasView + 0x200), 0xABABABABu);

  buffer->release();
  EXPECT_TRUE(freed);

  EXPECT_EQ(device->newBuffer(memory().TranslatePhysical(0x10), 0x1000, 0, nullptr), nullptr)
      << "a no-copy buffer must start on a page";
  // The start address is the one accepted above; here private storage is what gets the request
  // refused, since the memory is the CPU's own.
  EXPECT_EQ(device->newBuffer(memory().TranslatePhysical(0), 0x1000, MTL::ResourceStorageModePrivate, nullptr),
            nullptr);
}

TEST_F(MetalResourcesTest, TextureRegionsRoundTripAndPrivateStorageRefusesTheCpu) {
  auto texture = NewTexture(MTL::PixelFormatRGBA8Unorm, 4, 3);
  ASSERT_TRUE(texture);
  const std::array<uint32_t, 4> row = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
  texture->replaceRegion(MTL::Region::Make2D(0, 1, 4, 1), 0, row.data(), 16);
  std::array<uint32_t, 2> read{};
  // Starts at x = 1 and is two texels wide, so it must return the second and third words of the
  // uploaded row.
  texture->getBytes(read.data(), 8, MTL::Region::Make2D(1, 1, 2, 1), 0);
  EXPECT_EQ(read[0], row[1]);
  EXPECT_EQ(read[1], row[2]);
  std::array<uint32_t, 1> untouched{7};
  // Row 2 was never written. The 7 must turn into 0, which shows that the read took place and that
  // new storage is zeroed.
  texture->getBytes(untouched.data(), 4, MTL::Region::Make2D(3, 2, 1, 1), 0);
  EXPECT_EQ(untouched[0], 0u);
  // Column 4 is the first one past the width of 4.
  texture->getBytes(untouched.data(), 4, MTL::Region::Make2D(4, 0, 1, 1), 0);  // outside: refused
  EXPECT_EQ(untouched[0], 0u);

  auto hidden = NewTexture(MTL::PixelFormatRGBA8Unorm, 1, 1, MTL::StorageModePrivate);
  const uint32_t white = 0xFFFFFFFF;
  hidden->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, &white, 4);
  uint32_t texel = 0;
  // Looks at the storage directly, since getBytes could not tell an ignored write from a refused
  // read on a private texture.
  std::memcpy(&texel, TextureImage(hidden.get()).data, 4);
  EXPECT_EQ(texel, 0u) << "the CPU cannot write private storage";
}

TEST_F(MetalResourcesTest, TextureDescriptorsAreChecked) {
  // A full mip chain is counted from the longer side: 64, 32, 16, 8, 4, 2, 1 makes 7 levels for 64
  // by 32, so 8 is one too many. A sample count of 2 is accepted with the multisample type and
  // refused without it.
  struct Case {
    const char* name;
    MTL::TextureType type;
    MTL::PixelFormat format;
    NS::UInteger width, height, levels, samples;
    bool made;
  } cases[] = {
      {"2D", MTL::TextureType2D, MTL::PixelFormatBGRA8Unorm, 64, 32, 7, 1, true},
      {"too many levels", MTL::TextureType2D, MTL::PixelFormatBGRA8Unorm, 64, 32, 8, 1, false},
      {"unknown format", MTL::TextureType2D, MTL::PixelFormat(57), 4, 4, 1, 1, false},
      {"multisample", MTL::TextureType2DMultisample, MTL::PixelFormatDepth32Float_Stencil8, 8, 8, 1, 2, true},
      {"samples without multisample type", MTL::TextureType2D, MTL::PixelFormatRGB10A2Unorm, 8, 8, 1, 2, false},
      {"empty", MTL::TextureType2D, MTL::PixelFormatRGBA8Unorm, 0, 8, 1, 1, false},
  };
  for (const Case& c : cases) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::alloc()->init();
    d->setTextureType(c.type);
    d->setPixelFormat(c.format);
    d->setWidth(c.width);
    d->setHeight(c.height);
    d->setMipmapLevelCount(c.levels);
    d->setSampleCount(c.samples);
    auto texture = Ref<MTL::Texture>::Adopt(device()->newTexture(d));
    // Adopting a null texture gives an empty Ref, so its bool value says whether the texture was
    // made.
    EXPECT_EQ(bool(texture), c.made) << c.name;
    if (texture) {
      EXPECT_EQ(texture->mipmapLevelCount(), c.levels) << c.name;
      EXPECT_EQ(texture->sampleCount(), c.samples) << c.name;
    }
    d->release();
  }
}

TEST_F(MetalResourcesTest, TextureSizesPastTheDeviceLimitsAreRefused) {
  // 2^32 plus a small number keeps just that small number when cut to 32 bits: kPast32Bits + 1
  // would pass as 1. Sizes must therefore be checked before they are narrowed.
  constexpr NS::UInteger kPast32Bits = NS::UInteger{1} << 32;
  // The cases sit on both sides of each limit: 16384 for a 2D width, 2048 for the width and depth
  // of a 3D texture and 2048 for the length of an array. The rest are values that would look valid
  // once cut to 32 bits.
  struct Case {
    const char* name;
    MTL::TextureType type;
    NS::UInteger width, height, depth, array_length, levels, samples;
    bool made;
  } cases[] = {
      {"largest 2D", MTL::TextureType2D, 16384, 1, 1, 1, 1, 1, true},
      {"2D wider than the limit", MTL::TextureType2D, 16385, 1, 1, 1, 1, 1, false},
      {"width that narrows to 1", MTL::TextureType2D, kPast32Bits + 1, 1, 1, 1, 1, 1, false},
      {"height that narrows to 1", MTL::TextureType2D, 1, kPast32Bits + 1, 1, 1, 1, 1, false},
      {"largest 3D", MTL::TextureType3D, 2048, 1, 2048, 1, 1, 1, true},
      {"3D deeper than the limit", MTL::TextureType3D, 1, 1, 2049, 1, 1, 1, false},
      {"3D wider than the limit", MTL::TextureType3D, 2049, 1, 1, 1, 1, 1, false},
      {"depth that narrows to 1", MTL::TextureType3D, 1, 1, kPast32Bits + 1, 1, 1, 1, false},
      {"largest array", MTL::TextureType2DArray, 1, 1, 1, 2048, 1, 1, true},
      {"array longer than the limit", MTL::TextureType2DArray, 1, 1, 1, 2049, 1, 1, false},
      {"array length that narrows to 1", MTL::TextureType2DArray, 1, 1, 1, kPast32Bits + 1, 1, 1, false},
      {"levels that narrow to 1", MTL::TextureType2D, 4, 4, 1, 1, kPast32Bits + 1, 1, false},
      {"samples that narrow to 4", MTL::TextureType2DMultisample, 4, 4, 1, 1, 1, kPast32Bits + 4, false},
  };
  for (const Case& c : cases) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::alloc()->init();
    d->setTextureType(c.type);
    d->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    d->setWidth(c.width);
    d->setHeight(c.height);
    d->setDepth(c.depth);
    d->setArrayLength(c.array_length);
    d->setMipmapLevelCount(c.levels);
    d->setSampleCount(c.samples);
    d->setStorageMode(MTL::StorageModePrivate);
    auto texture = Ref<MTL::Texture>::Adopt(device()->newTexture(d));
    EXPECT_EQ(bool(texture), c.made) << c.name;
    // The size query must agree with creation: it reports size 0 for the descriptors that
    // newTexture refuses, so a caller can ask before it sets heap space aside.
    EXPECT_EQ(device()->heapTextureSizeAndAlign(d).size != 0, c.made) << c.name;
    if (texture) {
      EXPECT_EQ(texture->width(), c.width) << c.name;
    }
    d->release();
  }
}

TEST_F(MetalResourcesTest, ViewsShareStorageAndReadThroughTheirFormatAndSwizzle) {
  auto texture = NewTexture(MTL::PixelFormatRGBA8Unorm_sRGB, 2, 1);
  // The green byte 0x80 tells the two formats apart: read linearly it is 128 / 255, about 0.502,
  // while the sRGB curve decodes it to about 0.216.
  const uint8_t texels[] = {0xFF, 0x80, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40};
  texture->replaceRegion(MTL::Region::Make2D(0, 0, 2, 1), 0, texels, 8);

  auto linear = Ref<MTL::Texture>::Adopt(texture->newTextureView(MTL::PixelFormatRGBA8Unorm));
  ASSERT_TRUE(linear);
  EXPECT_EQ(linear->parentTexture(), texture.get());
  EXPECT_FLOAT_EQ(ReadTexel(linear.get(), 0, 0)[1], 128.0f / 255.0f);
  EXPECT_NEAR(ReadTexel(texture.get(), 0, 0)[1], 0.2158605f, 1e-5f) << "sRGB reads decode";

  // This view exchanges red and blue. The second texel is stored as 0x10, 0x20, 0x30, 0x40, so its
  // first channel must read 0x30 and its third 0x10.
  auto swapped = Ref<MTL::Texture>::Adopt(texture->newTextureView(
      MTL::PixelFormatRGBA8Unorm, MTL::TextureType2D, NS::Range::Make(0, 1), NS::Range::Make(0, 1),
      MTL::TextureSwizzleChannels::Make(MTL::TextureSwizzleBlue, MTL::TextureSwizzleGreen, MTL::TextureSwizzleRed,
                                        MTL::TextureSwizzleAlpha)));
  ASSERT_TRUE(swapped);
  const Float4 c = ReadTexel(swapped.get(), 1, 0);
  EXPECT_FLOAT_EQ(c[0], 0x30 / 255.0f);
  EXPECT_FLOAT_EQ(c[2], 0x10 / 255.0f);

  const uint8_t replacement[] = {1, 2, 3, 4};
  // Writes through the view and reads back through the parent, the opposite direction to the
  // checks above.
  linear->replaceRegion(MTL::Region::Make2D(1, 0, 1, 1), 0, replacement, 4);
  uint8_t back[4];
  texture->getBytes(back, 4, MTL::Region::Make2D(1, 0, 1, 1), 0);
  EXPECT_EQ(std::memcmp(back, replacement, 4), 0) << "a view writes the parent's storage";

  EXPECT_EQ(texture->newTextureView(MTL::PixelFormatDepth32Float_Stencil8), nullptr) << "texel sizes differ";
  // Asks for level 1 of a texture that has just level 0.
  EXPECT_EQ(texture->newTextureView(MTL::PixelFormatRGBA8Unorm, MTL::TextureType2D, NS::Range::Make(1, 1),
                                    NS::Range::Make(0, 1)),
            nullptr);
}

TEST_F(MetalResourcesTest, ArrayViewsAndStencilViewsSeeTheirPart) {
  MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 2, 2, false);
  // Turns the plain 2D descriptor into one for an array of three slices.
  d->setTextureType(MTL::TextureType2DArray);
  d->setArrayLength(3);
  d->setStorageMode(MTL::StorageModeShared);
  auto array = Ref<MTL::Texture>::Adopt(device()->newTexture(d));
  const uint32_t marker = 0xA1B2C3D4;
  // The arguments after the region are level 0 and slice 2, followed by the data with its row and
  // image strides of 4 bytes each.
  array->replaceRegion(MTL::Region::Make2D(1, 1, 1, 1), 0, 2, &marker, 4, 4);
  // The range takes in one slice, starting at 2, so slice 0 of the view is slice 2 of the array.
  // The getBytes call below names no slice and must still find the marker.
  auto slice = Ref<MTL::Texture>::Adopt(array->newTextureView(MTL::PixelFormatRGBA8Unorm, MTL::TextureType2D,
                                                              NS::Range::Make(0, 1), NS::Range::Make(2, 1)));
  ASSERT_TRUE(slice);
  uint32_t read = 0;
  slice->getBytes(&read, 4, MTL::Region::Make2D(1, 1, 1, 1), 0);
  EXPECT_EQ(read, marker);

  auto depth = NewTexture(MTL::PixelFormatDepth32Float_Stencil8, 1, 1, MTL::StorageModePrivate,
                          MTL::TextureUsageRenderTarget | MTL::TextureUsageShaderRead);
  // The storage is private, so the texel is filled through its raw bytes: the depth float in bytes
  // 0 to 3 and the stencil value in byte 4.
  std::byte* texel = TextureImage(depth.get()).data;
  const float d0 = 0.25f;
  std::memcpy(texel, &d0, 4);
  texel[4] = std::byte{9};
  auto stencil = Ref<MTL::Texture>::Adopt(depth->newTextureView(MTL::PixelFormatX32_Stencil8));
  ASSERT_TRUE(stencil);
  // Stencil is an integer and reads as 9.0, not as a fraction of 255. Depth, read from the same
  // texel, is unaffected.
  EXPECT_EQ(ReadTexel(stencil.get(), 0, 0)[0], 9.0f);
  EXPECT_EQ(ReadTexel(depth.get(), 0, 0)[0], 0.25f);
}

TEST_F(MetalResourcesTest, TextureBufferViewsLookIntoTheBuffer) {
  // Room for exactly two tables: 256 entries of 4 bytes from offset 0, then 384 entries of 4 bytes
  // from offset 1024; 1024 + 1536 = 2560.
  auto buffer = NewBuffer(2560);
  auto* words = static_cast<uint32_t*>(buffer->contents());
  // Blue occupies bits 20 to 29, and its largest value, 1023, reads as 1.0.
  words[3] = 0x3FFu << 20;  // table entry 3: blue field full
  // Word 256 is byte 1024, where the second view begins. Of the two 16-bit halves, the low one
  // comes back as the first channel, 0x40 = 64, and the high one as the second, 0x20 = 32.
  words[256 + 5] = 0x00200040;  // PWL word 5: base 0x40, delta 0x20
  auto* table = MTL::TextureDescriptor::textureBufferDescriptor(MTL::PixelFormatRGB10A2Unorm, 256, 0,
                                                               MTL::TextureUsageShaderRead);
  auto* pwl = MTL::TextureDescriptor::textureBufferDescriptor(MTL::PixelFormatRG16Uint, 384, 0,
                                                             MTL::TextureUsageShaderRead);
  auto table_view = Ref<MTL::Texture>::Adopt(buffer->newTexture(table, 0, 1024));
  auto pwl_view = Ref<MTL::Texture>::Adopt(buffer->newTexture(pwl, 1024, 1536));
  ASSERT_TRUE(table_view);
  ASSERT_TRUE(pwl_view);
  EXPECT_EQ(table_view->textureType(), MTL::TextureTypeTextureBuffer);
  EXPECT_EQ(table_view->buffer(), buffer.get());
  EXPECT_EQ(ReadTexel(table_view.get(), 3, 0)[2], 1.0f);
  const Float4 segment = ReadTexel(pwl_view.get(), 5, 0);
  EXPECT_EQ(segment[0], 64.0f);
  EXPECT_EQ(segment[1], 32.0f);
  // 1280 + 1536 = 2816, which is past the 2560 bytes.
  EXPECT_EQ(buffer->newTexture(pwl, 1280, 1536), nullptr) << "past the end of the buffer";
  // The offset is 2^64 - 16, so adding 1536 wraps to 1520, which would seem to be inside the
  // buffer.
  EXPECT_EQ(buffer->newTexture(pwl, ~NS::UInteger{0} - 15, 1536), nullptr) << "an offset whose end wraps";
}

TEST_F(MetalResourcesTest, TexturesOverABufferStartAlignedAndFitTheLimits) {
  auto buffer = NewBuffer(4096);
  // 16 texels of 4 bytes need the 64 bytes per row that the cases pass.
  auto* texels = MTL::TextureDescriptor::textureBufferDescriptor(MTL::PixelFormatRGBA8Unorm, 16, 0,
                                                                MTL::TextureUsageShaderRead);
  // 4 texels of 4 bytes need 16 bytes per row, over two rows.
  auto* rows = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 4, 2, false);
  // A texture buffer and a 2D texture over a buffer follow different rules. The first is accepted
  // at offset 256 and refused at 4 and at 1. The second is accepted at offset 16 and refused at 8,
  // and its stride must be aligned too, so 20 is refused although it is long enough. In the last
  // case the stride, 2^64 - 16, is a multiple of 16; what rules it out is that stride plus the
  // second row's 16 bytes wraps to 0.
  struct Case {
    const char* name;
    MTL::TextureDescriptor* descriptor;
    NS::UInteger offset, bytes_per_row;
    bool made;
  } cases[] = {
      {"aligned texture buffer", texels, 256, 64, true},
      {"texture buffer off its alignment", texels, 4, 64, false},
      {"texture buffer at an odd offset", texels, 1, 64, false},
      {"aligned rows", rows, 16, 16, true},
      {"rows off their alignment", rows, 16, 20, false},
      {"rows at an offset off its alignment", rows, 8, 16, false},
      {"rows so far apart that their span wraps", rows, 0, ~NS::UInteger{0} - 15, false},
  };
  for (const Case& c : cases) {
    auto texture = Ref<MTL::Texture>::Adopt(buffer->newTexture(c.descriptor, c.offset, c.bytes_per_row));
    EXPECT_EQ(bool(texture), c.made) << c.name;
  }
}

TEST_F(MetalResourcesTest, HeapsBudgetTheirBytesAndTakeThemBack) {
  MTL::HeapDescriptor* hd = MTL::HeapDescriptor::alloc()->init();
  // 1 MiB, which holds exactly four of the 256 by 256 textures below, at 262144 bytes each.
  hd->setSize(1 << 20);
  hd->setStorageMode(MTL::StorageModePrivate);
  hd->setHazardTrackingMode(MTL::HazardTrackingModeTracked);
  auto heap = Ref<MTL::Heap>::Adopt(device()->newHeap(hd));
  hd->release();
  ASSERT_TRUE(heap);
  EXPECT_EQ(heap->hazardTrackingMode(), MTL::HazardTrackingModeTracked);

  MTL::TextureDescriptor* td = MTL::TextureDescriptor::texture2DDescriptor(MTL::PixelFormatRGBA8Unorm, 256, 256, false);
  td->setStorageMode(MTL::StorageModePrivate);
  const MTL::SizeAndAlign need = device()->heapTextureSizeAndAlign(td);
  EXPECT_EQ(need.size, 256u * 256 * 4);
  EXPECT_GT(need.align, 0u);
  EXPECT_EQ(heap->maxAvailableSize(need.align), 1u << 20);
  // Held as a raw pointer and not in a Ref, so that the test decides when the bytes go back to the
  // heap.
  MTL::Texture* a = heap->newTexture(td);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->heap(), heap.get());
  EXPECT_EQ(heap->usedSize(), need.size);
  EXPECT_EQ(heap->maxAvailableSize(need.align), (1u << 20) - need.size);
  std::vector<MTL::Texture*> more;
  while (MTL::Texture* t = heap->newTexture(td)) more.push_back(t);
  // With the texture already made, four are alive; the loop ended because the heap returned null
  // for a fifth.
  EXPECT_EQ(more.size(), 3u) << "four of them fill the heap";
  a->release();
  // Releasing a texture gives its bytes back at once, while the heap and the other three textures
  // live on.
  EXPECT_EQ(heap->usedSize(), 3 * need.size);
  for (MTL::Texture* t : more) t->release();
  EXPECT_EQ(heap->usedSize(), 0u);

  td->setStorageMode(MTL::StorageModeShared);
  // The heap is empty by now, so lack of room cannot be the reason for the refusal.
  EXPECT_EQ(heap->newTexture(td), nullptr) << "storage modes must match";
}

TEST_F(MetalResourcesTest, InjectedAllocationFailuresRefuseTheRequest) {
  // The filter returns true to refuse a request. The comparison is strict, so a buffer of 0x2000
  // bytes fails and one of exactly 0x1000 still succeeds.
  SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kBuffer && r.bytes > 0x1000; });
  EXPECT_EQ(device()->newBuffer(0x2000, 0), nullptr);
  auto small = NewBuffer(0x1000);
  EXPECT_TRUE(small);
  // Replaces the buffer filter; the two do not add up.
  SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kCommandBuffer; });
  EXPECT_EQ(queue()->commandBuffer(), nullptr);
  SetAllocationFilter(nullptr);

  // A refused encoder keeps nothing of its render pass.
  auto target = NewTexture(MTL::PixelFormatRGBA8Unorm, 2, 2);
  // Made with alloc and init, not autoreleased, so that release below frees it at once and the
  // reference counts can be compared.
  MTL::RenderPassDescriptor* pass = MTL::RenderPassDescriptor::alloc()->init();
  pass->colorAttachments()->object(0)->setTexture(target.get());
  // Taken while the pass holds the target, so the pass's reference is part of the count.
  const NS::UInteger references = target->retainCount();
  MTL::CommandBuffer* cb = queue()->commandBuffer();
  SetAllocationFilter([](const AllocationRequest& r) { return r.kind == Allocation::kRenderCommandEncoder; });
  EXPECT_EQ(cb->renderCommandEncoder(pass), nullptr);
  pass->release();
  // Releasing the pass must lower the count by exactly one. Had the refused encoder kept a copy of
  // the pass, that copy would still hold the target and the count would be higher.
  EXPECT_EQ(target->retainCount(), references - 1) << "the pass's copy is not left behind";
  SetAllocationFilter(nullptr);
  EXPECT_NE(queue()->commandBuffer(), nullptr);
}

}  // namespace
}  // namespace orvix::metal::test
