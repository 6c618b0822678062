// The small device routines: the cube face order and the counted resource holder's release.
#include "game/render/device_record.h"

#include <gtest/gtest.h>

#include "game/core/heap.h"
#include "game/render/device_lock.h"
#include "orvix/console/gpu_resources.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

namespace console = orvix::console;

// The expected order swaps the two middle pairs: 2 and 3 become 4 and 5, while 4 and 5 become 2
// and 3.
TEST(CubeFaceFromIndexTest, EngineFacesMapOntoTheConsoleOrderAndAnythingElseIsFaceZero) {
  struct Case {
    uint32_t index, face;
  };
  // 6 is the first index past the cube's faces, and 0xFFFFFFFF catches a range check done on a
  // signed value, which would see -1.
  constexpr Case kCases[] = {{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, 2}, {5, 3}, {6, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : kCases) EXPECT_EQ(CubeFaceFromIndex(c.index), c.face) << c.index;
}

class GpuHolderTest : public RenderDeviceTest {
 protected:
  // The holder adds no reference of its own to resource, so the one the buffer was created with
  // becomes the holder's to give back.
  uint32_t Holder(uint16_t count, uint32_t resource) {
    const uint32_t holder = core::NewLockedZeroed(sizeof(GpuHolder));
    At<GpuHolder>(holder).ref_count = count;
    At<GpuHolder>(holder).resource = resource;
    return holder;
  }
  uint32_t Buffer() { return console::GpuCreateVertexBuffer(64, 0, 0, 0); }
  uint32_t Refs(uint32_t resource) { return At<console::GpuResource>(resource).ref_count; }
};

TEST_F(GpuHolderTest, OnlyTheLastReferenceGivesTheResourceBackAndFreesTheHolder) {
  const uint32_t buffer = Buffer();
  ASSERT_NE(buffer, 0u);
  const uint32_t holder = Holder(2, buffer);
  GpuHolderRelease(holder);
  EXPECT_EQ(At<GpuHolder>(holder).ref_count, 1u);
  EXPECT_EQ(Refs(buffer), 1u) << "the resource stays while the holder lives";

  // Taken after the first release, so the drop by one below belongs to the second release alone.
  const uint32_t live = console::GpuLiveResourceCount();
  GpuHolderRelease(holder);
  EXPECT_EQ(console::GpuLiveResourceCount(), live - 1) << "the holder's reference was the resource's last";
  EXPECT_EQ((*g_device_lock).owner, kDeviceLockFree) << "the device lock is left again";
  // The freed block is the next one of its size.
  EXPECT_EQ(core::NewLockedZeroed(sizeof(GpuHolder)), holder);
}

// The first half covers resource 0: the live count must not move, yet the holder's block must
// still return to the heap.
TEST_F(GpuHolderTest, AHolderWithoutAResourceIsFreedAndOneAtZeroIsLeftAlone) {
  const uint32_t empty = Holder(1, 0);
  const uint32_t live = console::GpuLiveResourceCount();
  GpuHolderRelease(empty);
  EXPECT_EQ(console::GpuLiveResourceCount(), live);
  EXPECT_EQ(core::NewLockedZeroed(sizeof(GpuHolder)), empty);

  // A release past the last would wrap to 0xFFFF and free the holder a second time.
  const uint32_t buffer = Buffer();
  const uint32_t spent = Holder(0, buffer);
  GpuHolderRelease(spent);
  EXPECT_EQ(At<GpuHolder>(spent).ref_count, 0u);
  EXPECT_EQ(Refs(buffer), 1u);
  // The refused release left the buffer its creation reference, so the test gives that back
  // itself.
  console::GpuResourceDecRef(buffer);
}

}  // namespace
}  // namespace tarn::render::test
