// The light table published in the shared arena: the table of addresses a publication leaves in
// the page (none handles, handles of another tag, two tables in one update), a table that does not
// fit, a count past the capacity, and the view transform through the published table on a thread
// whose arena slot is set.
#include "game/render/lights/arena_table.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/thread_local_storage.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using orvix::be;

constexpr uint32_t kTag = 0x00300000;
constexpr uint32_t kOtherTag = 0x00200000;
constexpr uint32_t kCapacity = 8;

class ArenaTableTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    page_ = orvix::console::GuestPhysicalAlloc(kArenaOffsetMask + 1, 0xFFFFFFFF, 0, 4);
    ASSERT_NE(page_, 0u);
    orvix::console::GuestMemset(page_, 0, kArenaOffsetMask + 1);
    arena_ = NewZeroed(sizeof(RenderFrameArena));
    RenderFrameArena& a = A();
    a.page = page_;
    a.generation = kTag;
    a.cursor = kTag | 0x100;
    a.light_index.data = NewZeroed(kCapacity * sizeof(uint32_t));
    a.light_index.capacity = kCapacity;
    a.thread_slot = orvix::console::KeTlsAlloc();
    *g_render_frame_arena = arena_;
    ArenaTableStaticInit();
    *g_record_slot_table = {};
    *g_record_matrix_table = {};
    *g_record_slot_free_list = {};
  }
  void TearDown() override {
    RenderFrameArenaSetThreadValue(0);
    *g_render_frame_arena = 0;
    orvix::console::GuestPhysicalFree(page_);
    GameHeapTest::TearDown();
  }
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  RenderFrameArena& A() { return At<RenderFrameArena>(arena_); }
  void SetHandles(std::initializer_list<uint32_t> handles) {
    uint32_t i = 0;
    for (uint32_t h : handles) At<be<uint32_t>>(A().light_index.data + 4 * i++) = h;
    A().light_index.count = i;
  }
  // The published table's words: count, then the entries.
  std::vector<uint32_t> Published() {
    const uint32_t h = *g_published_table_handle;
    const uint32_t table = page_ + (h & kArenaOffsetMask);
    std::vector<uint32_t> words{At<be<uint32_t>>(table)};
    for (uint32_t i = 0; i < words[0]; ++i) words.push_back(At<be<uint32_t>>(table + 4 + 4 * i));
    return words;
  }

  uint32_t page_ = 0;
  uint32_t arena_ = 0;
};

TEST_F(ArenaTableTest, TablesOfAddressesFollowEachOtherInThePage) {
  ASSERT_EQ(*g_published_table_handle, kNoArenaHandle);
  SetHandles({});
  ArenaPublishPointerTable();
  EXPECT_EQ(*g_published_table_handle, kTag | 0x100);
  EXPECT_EQ(A().cursor, kTag | 0x104) << "an empty table is its count word";
  EXPECT_EQ(Published(), std::vector<uint32_t>{0});

  orvix::test::LogCapture log;
  SetHandles({kTag | 0x2000, kNoArenaHandle, kOtherTag | 0x40, kTag});
  ArenaPublishPointerTable();
  EXPECT_EQ(*g_published_table_handle, kTag | 0x104) << "the second table is the one published";
  EXPECT_EQ(A().cursor, kTag | 0x118);
  EXPECT_EQ(Published(), (std::vector<uint32_t>{4, page_ + 0x2000, 0, page_ + 0x40, page_}));
  EXPECT_EQ(log.Count("is not of the page tag"), 1u) << "the handle of another tag";
  EXPECT_EQ(At<be<uint32_t>>(page_ + 0x100), 0u) << "the first table stays";
}

TEST_F(ArenaTableTest, ATableThatDoesNotFitIsNotPublished) {
  SetHandles({kTag | 0x10});
  ArenaPublishPointerTable();
  const uint32_t published = *g_published_table_handle;
  // Two words from the end: a table of two words would end at the page's end, which the bump step
  // refuses; one of one word fits.
  const struct {
    uint32_t offset;
    std::initializer_list<uint32_t> handles;
    bool fits;
  } cases[] = {{0xFFFF8, {kTag}, false}, {0xFFFF8, {}, true}, {0xFFFFC, {}, false}};
  for (const auto& c : cases) {
    orvix::test::LogCapture log;
    *g_published_table_handle = published;
    A().cursor = kTag | c.offset;
    At<be<uint32_t>>(page_ + c.offset) = 0xAAAAAAAA;
    SetHandles(c.handles);
    ArenaPublishPointerTable();
    if (c.fits) {
      EXPECT_EQ(*g_published_table_handle, kTag | c.offset) << c.offset;
      EXPECT_EQ(At<be<uint32_t>>(page_ + c.offset), 0u) << c.offset;
    } else {
      EXPECT_EQ(*g_published_table_handle, published) << c.offset;
      EXPECT_EQ(A().cursor, kTag | c.offset) << c.offset;
      EXPECT_EQ(At<be<uint32_t>>(page_ + c.offset), 0xAAAAAAAAu) << "nothing written at " << c.offset;
      EXPECT_EQ(log.Count("does not fit"), 1u) << c.offset;
    }
  }
}

TEST_F(ArenaTableTest, ACountPastTheCapacityStopsThere) {
  for (uint32_t i = 0; i < kCapacity; ++i) At<be<uint32_t>>(A().light_index.data + 4 * i) = kTag | (0x1000 + 16 * i);
  A().light_index.count = 0x40000000;  // four times the count would wrap to 0
  orvix::test::LogCapture log;
  ArenaPublishPointerTable();
  const std::vector<uint32_t> words = Published();
  ASSERT_EQ(words.size(), kCapacity + 1);
  EXPECT_EQ(words[0], kCapacity);
  EXPECT_EQ(words[kCapacity], page_ + 0x1000 + 16 * (kCapacity - 1));
  EXPECT_EQ(A().cursor, kTag | (0x100 + 4 * (kCapacity + 1)));
  EXPECT_EQ(log.Count("only those are published"), 1u);

  A().light_index.data = 0;  // no table: nothing to read
  A().light_index.count = 3;
  ArenaPublishPointerTable();
  EXPECT_EQ(Published(), std::vector<uint32_t>{0});
}

class PublishedViewTest : public ArenaTableTest {
 protected:
  // A sphere light of slot at distance d along z, in the page at offset (as the character update
  // copies lights there; the table's order is the slot order).
  uint32_t PageLight(uint32_t offset, uint16_t slot, float d) {
    const uint32_t light = page_ + offset;
    LoadedRecord& r = At<LoadedRecord>(light);
    r.type = LightType::kSphere;
    r.slot = slot;
    r.third_pair = {2.0f, 6.0f};
    r.third_pair_factor = 5.0f;
    const uint32_t matrix = NewZeroed(sizeof(math::Matrix44));
    math::Mat4f m = math::kIdentity;
    m[3] = {0, 0, d, 1};
    math::Store(At<math::Matrix44>(matrix), m);
    r.matrix = matrix;
    return light;
  }
  uint32_t LiveLight(float d) {
    const uint32_t light = NewZeroed(sizeof(LoadedRecord));
    LoadedRecord& r = At<LoadedRecord>(light);
    r.type = LightType::kSphere;
    r.slot = kNoRecordSlot;
    r.third_pair = {2.0f, 6.0f};
    r.third_pair_factor = 5.0f;
    const uint32_t matrix = NewZeroed(sizeof(math::Matrix44));
    math::Mat4f m = math::kIdentity;
    m[3] = {0, 0, d, 1};
    math::Store(At<math::Matrix44>(matrix), m);
    r.matrix = matrix;
    LoadedRecordAcquireSlot(light);
    return light;
  }
  math::Vec4f Row3(uint16_t slot) {
    return math::Load(At<math::Matrix44>(g_record_matrix_table->data + slot * sizeof(math::Matrix44)))[3];
  }
  uint32_t View() {
    const uint32_t view = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(view), math::kIdentity);
    return view;
  }
};

TEST_F(PublishedViewTest, AThreadAwayFromTheMainUpdateReadsThePublishedLights) {
  // Three live lights give the matrix table three entries; the published table names two lights of
  // the page and a free slot.
  const uint32_t live[3] = {LiveLight(1.0f), LiveLight(1.0f), LiveLight(1.0f)};
  const uint32_t first = PageLight(0x3000, 0, 4.0f);
  const uint32_t third = PageLight(0x3100, 2, 7.0f);
  SetHandles({kTag | 0x3000, kNoArenaHandle, kTag | 0x3100});
  ArenaPublishPointerTable();
  const uint32_t view = View();

  RenderFrameArenaSetThreadValue(1);
  LightsToViewSpace(view);
  EXPECT_EQ(Row3(0), (math::Vec4f{0, 0, 4, 1}));
  EXPECT_EQ(Row3(1), (math::Vec4f{0, 0, 0, 1})) << "the free entry keeps its matrix";
  EXPECT_EQ(Row3(2), (math::Vec4f{0, 0, 7, 1}));
  EXPECT_EQ(At<LoadedRecord>(first).third_pair_factor, 0.5f);
  EXPECT_EQ(At<LoadedRecord>(third).third_pair_factor, 0.0f);
  for (uint32_t light : live) EXPECT_EQ(At<LoadedRecord>(light).third_pair_factor, 5.0f) << "the live table unread";

  // A table of another page tag is skipped.
  orvix::test::LogCapture log;
  A().generation = kOtherTag;
  At<LoadedRecord>(first).third_pair_factor = 5.0f;
  LightsToViewSpace(view);
  EXPECT_EQ(At<LoadedRecord>(first).third_pair_factor, 5.0f);
  EXPECT_EQ(log.Count("is not of the page tag"), 1u);

  // The main update's threads read the live table.
  RenderFrameArenaSetThreadValue(0);
  LightsToViewSpace(view);
  for (uint32_t light : live) EXPECT_EQ(At<LoadedRecord>(light).third_pair_factor, 1.0f);
  EXPECT_EQ(Row3(2), (math::Vec4f{0, 0, 1, 1}));
}

TEST_F(PublishedViewTest, APublishedCountPastThePageIsCutAtThePage) {
  for (int i = 0; i < 2; ++i) LiveLight(1.0f);
  RenderFrameArenaSetThreadValue(1);
  // A table in the last word of the page that counts more entries than the page holds.
  *g_published_table_handle = kTag | 0xFFFFC;
  At<be<uint32_t>>(page_ + 0xFFFFC) = 1000;
  orvix::test::LogCapture log;
  LightsToViewSpace(View());
  EXPECT_EQ(log.Count("its page holds 0"), 1u);
  EXPECT_EQ(Row3(0), (math::Vec4f{0, 0, 0, 1})) << "nothing read past the page";
}

}  // namespace
}  // namespace tarn::render
