/*
 * Checks how a heap pool sizes, labels, shares and gives up Metal heaps on devices whose traits
 * the fixture chooses. A test builds a pool from a device, a storage mode, a minimum heap size and
 * a label prefix, asks it for heaps or textures, then reads its counters back. Heaps come back as
 * borrowed pointers that the pool owns, while a created texture belongs to the caller and is
 * adopted into a Ref. The log tells refusals apart: a device failure writes a message, an exceeded
 * budget does not.
 */
#include "orvix/graphics/metal/metal_heap_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Metal/Metal.hpp"
#include "orvix/metal/ref.h"
#include "orvix/metal/system.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal::test {
namespace {

template <class T>
using Ref = orvix::metal::Ref<T>;

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;
constexpr uint64_t kDefaultMinimum = 32 * kMiB;

class MetalHeapPoolTest : public ::testing::Test {
 protected:
  // The filter is set through a free function and outlives the fixture, so it is cleared here too,
  // in case a failed ASSERT left a test before its own reset.
  void TearDown() override {
    orvix::metal::SetAllocationFilter(nullptr);
    pool_->release();
  }

  // A device whose recommended working set is the given size.
  Ref<MTL::Device> Device(uint64_t working_set = 16 * kGiB) {
    orvix::metal::DeviceTraits traits;
    traits.recommended_max_working_set_size = working_set;
    // The new device takes its traits from these defaults, so they must be set before it is
    // created. They are put back right after, so that a later device does not inherit this working
    // set.
    orvix::metal::SetDefaultDeviceTraits(traits);
    auto device = Ref<MTL::Device>::Adopt(MTL::CreateSystemDefaultDevice());
    orvix::metal::SetDefaultDeviceTraits(orvix::metal::DeviceTraits{});
    return device;
  }

  // A private-storage RGBA8 texture of width x height, which takes exactly width x height x 4 bytes.
  MTL::TextureDescriptor* Rgba8(uint32_t width, uint32_t height) {
    MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
    descriptor->setTextureType(MTL::TextureType2D);
    descriptor->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
    descriptor->setWidth(width);
    descriptor->setHeight(height);
    descriptor->setStorageMode(MTL::StorageModePrivate);
    // Hands the reference from alloc to the autorelease pool, so callers can pass the result
    // straight into CreateTexture without releasing it.
    descriptor->autorelease();
    return descriptor;
  }

  bool Logged(std::string_view text) const {
    for (const std::string& line : log_.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Exists before a test body runs, so autoreleased descriptors have a pool to go to; TearDown
  // drains it.
  NS::AutoreleasePool* pool_ = NS::AutoreleasePool::alloc()->init();
  orvix::test::LogCapture log_;
};

TEST_F(MetalHeapPoolTest, TheBudgetIsAQuarterOfTheWorkingSetWithin256MiBAnd1GiB) {
  // A quarter of 16 GiB is 4 GiB, cut to 1 GiB; a quarter of 1536 MiB is 384 MiB and stands; a
  // quarter of 256 MiB is 64 MiB, raised to 256 MiB. A working set of 0 must bypass this, or it
  // would end at the lower bound instead of 512 MiB.
  struct Case {
    uint64_t working_set;
    uint64_t budget;
  } cases[] = {
      {16 * kGiB, kGiB}, {2 * kGiB, 512 * kMiB}, {1536 * kMiB, 384 * kMiB}, {kGiB, 256 * kMiB},
      {256 * kMiB, 256 * kMiB}, {0, 512 * kMiB},  // no answer: the default
  };
  for (const Case& c : cases) {
    Ref<MTL::Device> device = Device(c.working_set);
    MetalHeapPool pool(device.get(), MTL::StorageModePrivate, kDefaultMinimum, nullptr);
    EXPECT_EQ(pool.budget(), c.budget) << c.working_set;
    EXPECT_EQ(pool.allocated(), 0u);
  }
  // A null device gets the same default budget as a device without an answer, and creation fails
  // with null.
  MetalHeapPool without_device(nullptr, MTL::StorageModePrivate, kDefaultMinimum, nullptr);
  EXPECT_EQ(without_device.budget(), 512 * kMiB);
  EXPECT_EQ(without_device.CreateTexture(Rgba8(4, 4)), nullptr);
}

TEST_F(MetalHeapPoolTest, NewHeapsArePowersOfTwoFromTheMinimumRoundedUpToTheAlignment) {
  // The alignment step comes after the power of two, so the result need not be a power of two
  // itself: 10 bytes are raised to the minimum of 4096, then to 4098 = 3 x 1366. An alignment of 0
  // means no rounding.
  struct Case {
    uint64_t minimum;
    uint64_t size;
    uint64_t alignment;
    uint64_t heap_size;
  } cases[] = {
      {kDefaultMinimum, 1, 0, kDefaultMinimum},
      {kDefaultMinimum, 40 * kMiB, 0, 64 * kMiB},
      {kDefaultMinimum, 64 * kMiB, 0x10000, 64 * kMiB},
      {kDefaultMinimum, 64 * kMiB + 1, 0, 128 * kMiB},
      {0, 3, 0, 4},
      {0, 5000, 12288, 12288},  // 8192, then a multiple of the alignment
      {4096, 10, 3, 4098},
  };
  Ref<MTL::Device> device = Device();
  for (const Case& c : cases) {
    MetalHeapPool pool(device.get(), MTL::StorageModeShared, c.minimum, nullptr);
    MTL::Heap* heap = pool.GetHeapForSize(c.size, c.alignment);
    ASSERT_NE(heap, nullptr) << c.size;
    EXPECT_EQ(heap->size(), c.heap_size) << c.size;
    EXPECT_EQ(pool.allocated(), c.heap_size);
    EXPECT_EQ(heap->storageMode(), MTL::StorageModeShared);
    // Metal leaves heaps untracked unless the descriptor asks otherwise, and the driver would then
    // not order accesses to the textures placed in them.
    EXPECT_EQ(heap->hazardTrackingMode(), MTL::HazardTrackingModeTracked);
  }
}

TEST_F(MetalHeapPoolTest, ARequestIsServedByTheFirstHeapWithRoomBeforeANewOneIsMade) {
  Ref<MTL::Device> device = Device();
  MetalHeapPool pool(device.get(), MTL::StorageModePrivate, kDefaultMinimum, "rt");
  MTL::Heap* first = pool.GetHeapForSize(40 * kMiB, 0x10000);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), 64 * kMiB);
  // Asking for a heap reserves nothing in it: after requests for 40 and 16 MiB, the 48 MiB texture
  // below still fits the 64 MiB heap. Room shrinks only when a resource is placed.
  EXPECT_EQ(pool.GetHeapForSize(16 * kMiB, 0x10000), first);

  // 48 MiB of the 64 taken: 16 MiB still fit, 32 do not.
  auto texture = Ref<MTL::Texture>::Adopt(pool.CreateTexture(Rgba8(4096, 3072)));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->heap(), first);
  EXPECT_EQ(pool.GetHeapForSize(16 * kMiB, 0x10000), first);
  MTL::Heap* second = pool.GetHeapForSize(32 * kMiB, 0x10000);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->size(), 32 * kMiB);
  EXPECT_EQ(pool.heap_count(), 2u);
  EXPECT_EQ(pool.allocated(), 96 * kMiB);

  ASSERT_NE(first->label(), nullptr);
  EXPECT_STREQ(first->label()->utf8String(), "rt_heap_0");
  ASSERT_NE(second->label(), nullptr);
  EXPECT_STREQ(second->label()->utf8String(), "rt_heap_1");

  // An empty prefix gives no label at all, rather than "_heap_0".
  MetalHeapPool unlabelled(device.get(), MTL::StorageModePrivate, kDefaultMinimum, "");
  MTL::Heap* heap = unlabelled.GetHeapForSize(kMiB, 0);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->label(), nullptr);
}

TEST_F(MetalHeapPoolTest, TheBudgetBoundsWhatThePoolCreatesWithoutAMessage) {
  Ref<MTL::Device> device = Device(kGiB);
  MetalHeapPool pool(device.get(), MTL::StorageModePrivate, kDefaultMinimum, nullptr);
  ASSERT_EQ(pool.budget(), 256 * kMiB);
  EXPECT_EQ(pool.GetHeapForSize(512 * kMiB, 0), nullptr);  // larger than the whole budget

  // Heaps of 32, 64 and 128 MiB, each filled by one texture.
  Ref<MTL::Texture> textures[] = {
      Ref<MTL::Texture>::Adopt(pool.CreateTexture(Rgba8(4096, 2048))),
      Ref<MTL::Texture>::Adopt(pool.CreateTexture(Rgba8(4096, 4096))),
      Ref<MTL::Texture>::Adopt(pool.CreateTexture(Rgba8(8192, 4096))),
  };
  for (const auto& texture : textures) ASSERT_TRUE(texture);
  EXPECT_EQ(pool.allocated(), 224 * kMiB);

  // 40 MiB needs a 64 MiB heap: past the budget.
  EXPECT_EQ(pool.CreateTexture(Rgba8(4096, 2560)), nullptr);
  // 224 + 64 = 288 MiB would pass 256, so the counter must stay as it was.
  EXPECT_EQ(pool.allocated(), 224 * kMiB);
  EXPECT_FALSE(Logged("MetalHeapPool"));
  // A 32 MiB heap fills the budget exactly.
  auto last = Ref<MTL::Texture>::Adopt(pool.CreateTexture(Rgba8(2048, 2048)));
  // The texture takes 16 MiB, which the minimum raises to a 32 MiB heap: 224 + 32 = 256. The limit
  // is inclusive.
  EXPECT_TRUE(last);
  EXPECT_EQ(pool.allocated(), 256 * kMiB);
  EXPECT_EQ(pool.heap_count(), 4u);
}

TEST_F(MetalHeapPoolTest, AHeapTheDeviceRefusesIsLoggedAndNothingIsCounted) {
  Ref<MTL::Device> device = Device();
  MetalHeapPool pool(device.get(), MTL::StorageModePrivate, kDefaultMinimum, "tex");
  orvix::metal::SetAllocationFilter(
      [](const orvix::metal::AllocationRequest& request) { return request.kind == orvix::metal::Allocation::kHeap; });
  EXPECT_EQ(pool.GetHeapForSize(40 * kMiB, 0), nullptr);
  // The message gives the rounded heap size, 64 MiB, not the 40 MiB asked for.
  EXPECT_TRUE(Logged("MetalHeapPool: failed to create heap (67108864 bytes)"));
  EXPECT_EQ(pool.heap_count(), 0u);
  EXPECT_EQ(pool.allocated(), 0u);
  orvix::metal::SetAllocationFilter(nullptr);
  // The next heap is still the first: its label counts heaps made, not attempts.
  MTL::Heap* heap = pool.GetHeapForSize(40 * kMiB, 0);
  ASSERT_NE(heap, nullptr);
  EXPECT_STREQ(heap->label()->utf8String(), "tex_heap_0");
}

TEST_F(MetalHeapPoolTest, DescriptorsThatGiveNoSizeGiveNoTexture) {
  Ref<MTL::Device> device = Device();
  MetalHeapPool pool(device.get(), MTL::StorageModePrivate, kDefaultMinimum, nullptr);
  EXPECT_EQ(pool.CreateTexture(nullptr), nullptr);
  // A texture of zero size must be turned down before a heap is made for it, which the heap count
  // confirms.
  EXPECT_EQ(pool.CreateTexture(Rgba8(0, 0)), nullptr);
  EXPECT_EQ(pool.heap_count(), 0u);
}

TEST_F(MetalHeapPoolTest, ShutdownReleasesEveryHeapAndThePoolStartsAgain) {
  Ref<MTL::Device> device = Device();
  MetalHeapPool pool(device.get(), MTL::StorageModePrivate, kDefaultMinimum, "p");
  // Building the Ref from a plain pointer retains the heap, unlike Adopt, so the count is 2: the
  // pool's reference and this one. It also keeps the heap alive to be examined after Shutdown.
  auto heap = Ref<MTL::Heap>(pool.GetHeapForSize(kMiB, 0));
  ASSERT_TRUE(heap);
  EXPECT_EQ(heap->retainCount(), 2u);
  pool.Shutdown();
  EXPECT_EQ(heap->retainCount(), 1u);
  EXPECT_EQ(pool.heap_count(), 0u);
  EXPECT_EQ(pool.allocated(), 0u);
  MTL::Heap* again = pool.GetHeapForSize(kMiB, 0);
  ASSERT_NE(again, nullptr);
  // Shutdown also restarts the label numbering.
  EXPECT_STREQ(again->label()->utf8String(), "p_heap_0");
}

}  // namespace
}  // namespace orvix::graphics::metal::test
