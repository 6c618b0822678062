// The render core's start-up pieces: a fresh texture slot table, the fourteen readers in their
// buckets (two codes sharing one), a full bucket, a second registration, the shared objects made
// after the readers, and the growth of the renderer's 24-byte lists up to their limit.
#include "game/render/render_core_setup.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/core/short_array.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/effects/effect_template.h"
#include "game/render/frame_step_records.h"
#include "game/render/material_set.h"
#include "game/render/renderer.h"
#include "game/render/resources/font_load.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/texture_slot.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render::test {
namespace {

// The type codes in the order of their registration. Counted from one, 0x4CD8 is row 7 and 0x4D04
// is row 10, the two that share a bucket.
constexpr uint16_t kReaderTypes[] = {0x50E1, 0x5313, 0x4D65, 0x1DF4, 0x19D4, 0x4032, 0x4CD8,
                                     0x5B03, 0x3434, 0x4D04, 0x1274, 0x0EA2, 0x04D1, 0x3668};

// Supplies an empty reader table through g_resource_registry, so each reader found in it was put
// there by the test or by the call under test.
class RenderCoreSetupTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    // Only the reader table of the registry is touched.
    registry_ = Zeroed(uint32_t(offsetof(core::ResourceRegistry, load_handlers) + sizeof(core::ResourceHandlerTable)));
    *core::g_resource_registry = registry_;
  }
  void TearDown() override {
    *core::g_resource_registry = 0;
    RenderDeviceTest::TearDown();
  }
  // Returns a reference to the bucket's array itself, so a test can loop over all its entries and
  // also fill them in place.
  core::ResourceHandlerEntry (&Bucket(uint16_t type))[core::kHandlersPerBucket] {
    return At<core::ResourceRegistry>(registry_).load_handlers.entries[core::ResourceHandlerBucket(type)];
  }
  uint32_t registry_ = 0;
};

TEST_F(RenderCoreSetupTest, AFreshTextureSlotTableHasNoEntryInUse) {
  const uint32_t table = TextureSlotTableCreate();
  ASSERT_NE(table, 0u);
  const TextureSlotTable& t = At<TextureSlotTable>(table);
  EXPECT_EQ(t.used_count, 0u);
  EXPECT_EQ(t.high_water, 0u);
  EXPECT_EQ(t.request_count, 0u);
  // Both bitmaps must be clear along with the counters, so that no entry counts as loaded or
  // allocated.
  for (uint32_t w = 0; w < kTextureSlotBitmapWords; ++w) {
    EXPECT_EQ(uint64_t(t.loaded[w]), 0u);
    EXPECT_EQ(uint64_t(t.allocated[w]), 0u);
  }
  for (uint32_t i = 0; i < kTextureSlotEntryCount; ++i) {
    const TextureSlotEntry& e = t.entries[i];
    // ASSERT stops at the first bad entry, where EXPECT would report the same fault for every
    // entry of the table.
    ASSERT_EQ(e.key, kTextureSlotNoKey) << i;
    ASSERT_EQ(e.list_id, kTextureSlotNoList) << i;
    ASSERT_EQ(e.previous, kNoTextureSlotEntry) << i;
    ASSERT_EQ(e.next, kNoTextureSlotEntry) << i;
    ASSERT_TRUE(e.texture == 0u && e.bindings == 0u && e.stamp == 0u && e.use_count == 0u) << i;
  }
}

TEST_F(RenderCoreSetupTest, TheReadersTakeTheirBucketsAndTheSharedObjectsAreMade) {
  // Has to be set before the registration, which derives *g_scaled_display from it: half of 256 is
  // the 128 checked below.
  Record().max_point_size = 256.0f;
  RenderReadersRegister();
  for (const uint16_t type : kReaderTypes) {
    EXPECT_NE(core::ResourceLoadHandlerFind(registry_, type), 0u) << std::hex << type;
  }
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, kFontResourceType), TARN_GUEST_ADDRESS(FontLoadFromStream));
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, kPartsObjectType), TARN_GUEST_ADDRESS(PartsObjectLoadFromStream));
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, kBatchSourceTypeId), TARN_GUEST_ADDRESS(BatchSourceCreate));
  EXPECT_EQ(core::ResourceLoadHandlerFind(registry_, kRegisteredResourceType), TARN_GUEST_ADDRESS(RegisteredResourceLoad))
      << "the material sets' graphs";
  // The order checks that follow mean something only while both codes fall into one bucket, so
  // this is asserted first.
  ASSERT_EQ(core::ResourceHandlerBucket(0x4CD8), core::ResourceHandlerBucket(0x4D04));
  EXPECT_EQ(Bucket(0x4CD8)[0].type, 0x4CD8u) << "row 7 first";
  EXPECT_EQ(Bucket(0x4CD8)[1].type, 0x4D04u) << "then row 10";
  // A zero function marks the entry as free: two readers are in the bucket and no more.
  EXPECT_EQ(Bucket(0x4CD8)[2].function, 0u);
  const uint32_t owner = *g_element_owner;
  ASSERT_NE(owner, 0u);
  EXPECT_EQ(uint32_t(core::GuestRef<ElementOwner>(owner).code_table[0]), 38u) << "the interface start-up ran";
  EXPECT_NE(*g_effect_pool, 0u);
  EXPECT_NE(*g_default_material_set, 0u);
  EXPECT_EQ(*g_scaled_display, 128.0f);

  // A second run adds second entries and makes no second pool.
  const uint32_t pool = *g_effect_pool;
  // Entries are appended and not replaced, so the same two codes now take places 2 and 3 in the
  // same order. The shared objects are compared by address, which shows that they were kept and
  // not made again.
  RenderReadersRegister();
  EXPECT_EQ(Bucket(0x4CD8)[2].type, 0x4CD8u);
  EXPECT_EQ(Bucket(0x4CD8)[3].type, 0x4D04u);
  EXPECT_EQ(*g_effect_pool, pool);
  EXPECT_EQ(*g_element_owner, owner) << "the interface start-up runs once";
}

TEST_F(RenderCoreSetupTest, AFullBucketKeepsItsReadersAndTheDroppedOneIsLogged) {
  // Every entry gets a non-zero function and a type that is none of the readers' codes, so the
  // bucket has neither a free place nor a match for 0x50E1.
  for (auto& e : Bucket(0x50E1)) {
    e.function = 0x12345678;
    e.type = 0x7777;
  }
  orvix::test::LogCapture log;
  RenderReadersRegister();
  for (const auto& e : Bucket(0x50E1)) {
    EXPECT_EQ(e.function, 0x12345678u);
    EXPECT_EQ(e.type, 0x7777u);
  }
  // One line in the log names the dropped type; the registration must then carry on with the rows
  // after it.
  EXPECT_EQ(log.Count("0x50e1"), 1u);
  EXPECT_NE(core::ResourceLoadHandlerFind(registry_, 0x5313), 0u) << "the other rows are registered";
}

TEST_F(RenderCoreSetupTest, TheListGrowsByDoublingUpToItsLimit) {
  struct Case {
    uint16_t capacity, count, grown;
  };
  // An empty list grows to 1, since doubling 0 would give no room, and 3 becomes 6. With 2 of 4 in
  // use nothing grows. Doubling 0x8000 gives 0x10000, one more than a 16-bit capacity can hold, so
  // it stops at 0xFFFF.
  const Case cases[] = {{0, 0, 1}, {3, 3, 6}, {4, 2, 4}, {0x8000, 0x8000, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    const uint32_t array = Zeroed(sizeof(core::ShortArray));
    core::ShortArray& a = At<core::ShortArray>(array);
    // A list without capacity has no storage, so the first case also covers growth from a null
    // data address.
    a.data = c.capacity != 0 ? core::NewLocked(c.capacity * uint32_t(sizeof(PanelRectRecord))) : 0u;
    a.capacity = c.capacity;
    a.count = c.count;
    const uint32_t entry = ShortArrayPush192(array);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(At<core::ShortArray>(array).capacity, c.grown);
    EXPECT_EQ(At<core::ShortArray>(array).count, c.count + 1u);
    // The new entry is the one at the old count: with three records of 24 bytes in use it starts
    // 72 bytes into the data, in the block the list holds after growing.
    EXPECT_EQ(entry, At<core::ShortArray>(array).data + c.count * uint32_t(sizeof(PanelRectRecord)));
    // Growth may have replaced the block, so the address is read from the list again before it is
    // freed.
    core::HeapFreeLocked(At<core::ShortArray>(array).data);
  }
}

// 0xFFFF is the largest count the 16-bit field can hold, and one more would wrap to 0. The push
// has to return 0 and leave count and data as they were, with one line in the log.
TEST_F(RenderCoreSetupTest, AFullListIsRefused) {
  const uint32_t array = Zeroed(sizeof(core::ShortArray));
  core::ShortArray& a = At<core::ShortArray>(array);
  // The address belongs to no allocation of this test, so the refusal must come before any copy or
  // write.
  a.data = 0x50000000;  // never reached
  a.capacity = 0xFFFF;
  a.count = 0xFFFF;
  orvix::test::LogCapture log;
  EXPECT_EQ(ShortArrayPush192(array), 0u);
  EXPECT_EQ(At<core::ShortArray>(array).count, 0xFFFFu);
  EXPECT_EQ(At<core::ShortArray>(array).data, 0x50000000u);
  EXPECT_EQ(log.Count("ShortArrayPush192"), 1u);
}

}  // namespace
}  // namespace tarn::render::test
