// The handle map: entries found or added with their defaults, unique insertion, copies of item
// blocks with their byte maps, and destruction that releases timers and items once.
#include "game/sound/core/sound_handle_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/core/sound_timer.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

// Exercises a tree of sound object entries keyed by a signed handle. The fixture allocates the map
// object, keeps the address of its tree header, which also marks the end of a walk, and passes
// handles by address through one guest cell. An entry starts 16 bytes into its tree node, so tests
// move between the two by adding or subtracting 16. FillItems gives an entry nested tables and
// byte maps, and the heap byte counter, reset in SetUp, shows whether destruction released them.
class SoundHandleMapTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    map_ = SoundHeapAlloc(sizeof(SoundMapObject));
    header_ = map_ + uint32_t(offsetof(SoundMapObject, header));
    SoundTreeHeaderInit(header_);
    handle_ = orvix::console::GuestMalloc(4);
  }
  uint32_t FindOrAdd(int32_t h) {
    At<be<int32_t>>(handle_) = h;
    return SoundHandleMapFindOrAdd(header_, handle_);
  }
  SoundObjectEntry& E(uint32_t entry) { return At<SoundObjectEntry>(entry); }
  uint32_t Count() { return At<SoundTreeHeader>(header_).count; }
  // An item table of n items, item i holding keys 0 .. i with values key * 10.
  void FillItems(uint32_t entry, uint32_t n) {
    SoundItemSet& items = E(entry).items;
    // Items are 32 bytes each, and each has a tree header for its own byte map 8 bytes in.
    items.table = SoundDynArray{n, n, SoundArrayAlloc32(n)};
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t item = items.table.data + 32 * i;
      At<SoundItem>(item).flag = uint8_t(i + 1);
      const uint32_t map = item + uint32_t(offsetof(SoundItem, map));
      SoundTreeHeaderInit(map);
      for (uint32_t k = 0; k <= i; ++k) {
        const uint32_t node = SoundHeapAlloc(sizeof(SoundByteMapNode));
        At<SoundByteMapNode>(node).key = uint8_t(k);
        At<SoundByteMapNode>(node).value[0] = k * 10;
        // The first node hangs on the left of the header itself. Later keys are larger than those
        // before, so each goes to the right of the rightmost node and the order holds without a
        // search. Item 2 ends up with keys 0, 1, 2 and values 0, 10, 20.
        SoundTreeLink(map, k == 0 ? map : uint32_t(At<SoundTreeHeader>(map).rightmost), node, k == 0);
      }
    }
  }
  uint32_t map_ = 0, header_ = 0, handle_ = 0;
};

TEST_F(SoundHandleMapTest, AMissingHandleGetsADefaultEntryOnce) {
  // Zero and negative handles are ordinary keys here, not markers for a missing object.
  for (const int32_t h : {0, -1, -2, 5}) {
    const uint32_t entry = FindOrAdd(h);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(E(entry).handle, h);
    EXPECT_EQ(E(entry).last_action, -1);
    EXPECT_EQ(E(entry).ramp_timer, kSoundNoTimer);
    EXPECT_EQ(E(entry).items.class_table, kSoundItemTableClass);
    EXPECT_EQ(E(entry).items.table.data, 0u);
    EXPECT_EQ(E(entry).callbacks[3], 0u);
    EXPECT_EQ(FindOrAdd(h), entry) << "the second lookup finds it";
  }
  EXPECT_EQ(Count(), 4u);
  // For a missing key the search returns the header, the same address at which a walk ends.
  EXPECT_EQ(SoundTreeFindInt(header_, 7), header_) << "a plain search adds nothing";
  EXPECT_NE(SoundTreeFindInt(header_, -2), header_);
  // Signed order: -2, -1, 0, 5.
  std::vector<int32_t> order;
  for (uint32_t at = At<SoundTreeHeader>(header_).leftmost; at != header_; at = SoundTreeNext(at)) {
    order.push_back(At<SoundHandleMapNode>(at).entry.handle);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{-2, -1, 0, 5}));
}

TEST_F(SoundHandleMapTest, InsertionCopiesTheValueOnlyForANewHandle) {
  const uint32_t source = FindOrAdd(1);
  E(source).level = 0x10000;
  FillItems(source, 3);
  const uint32_t result = orvix::console::GuestMalloc(sizeof(SoundInsertResult));
  At<be<int32_t>>(handle_) = 2;
  // The value is passed from 4 bytes into the entry, past the handle, because the key comes
  // separately through handle_.
  SoundHandleMapInsert(result, header_, handle_, source + 4);
  ASSERT_EQ(At<SoundInsertResult>(result).inserted, 1);
  const uint32_t copy = At<SoundInsertResult>(result).node + 16;
  EXPECT_EQ(E(copy).handle, 2);
  EXPECT_EQ(E(copy).level, 0x10000);
  ASSERT_NE(E(copy).items.table.data, E(source).items.table.data) << "the items are copied, not shared";
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t item = E(copy).items.table.data + 32 * i;
    EXPECT_EQ(At<SoundItem>(item).flag, i + 1);
    const SoundTreeHeader& m = At<SoundItem>(item).map;
    ASSERT_EQ(m.count, i + 1);
    uint32_t k = 0;
    // The walk has to end at this item's own header. Nodes still tied to the source's map would
    // lead to a different header and the loop would miss its end.
    for (uint32_t at = m.leftmost; at != item + 8; at = SoundTreeNext(at), ++k) {
      EXPECT_EQ(At<SoundByteMapNode>(at).key, k);
      EXPECT_EQ(At<SoundByteMapNode>(at).value[0], k * 10);
    }
    EXPECT_EQ(k, i + 1);
  }
  // The source now has level 7 and the copy still 0x10000, so an insertion that overwrote the
  // present entry would be seen.
  E(source).level = 7;
  At<be<int32_t>>(handle_) = 1;
  SoundHandleMapInsert(result, header_, handle_, copy + 4);
  EXPECT_EQ(At<SoundInsertResult>(result).inserted, 0);
  EXPECT_EQ(At<SoundInsertResult>(result).node, source - 16);
  EXPECT_EQ(E(source).level, 7) << "a present handle keeps its element";
  EXPECT_EQ(Count(), 2u);
}

TEST_F(SoundHandleMapTest, DestructionReleasesTimersAndItemsOnce) {
  const uint32_t a = FindOrAdd(1);
  const uint32_t b = FindOrAdd(2);
  E(a).ramp_timer = SoundTimerCreate();
  FillItems(b, 4);
  // Takes the node's address, hence the 16 subtracted. The timer id is reset on release, which is
  // what makes the second call harmless.
  SoundObjectEntryDestroy(a - 16);
  EXPECT_EQ(E(a).ramp_timer, kSoundNoTimer);
  SoundObjectEntryDestroy(a - 16);  // nothing left to release
  // The entry's node is still in the tree, so it gets a new timer to show that deleting the map
  // releases timers too.
  E(a).ramp_timer = SoundTimerCreate();
  // With 0 the contents are destroyed but the map object's block stays, so its size is what the
  // counter still shows. The later call with 1 works on the emptied map and frees the block as
  // well.
  SoundHandleMapDelete(map_, 0);
  EXPECT_EQ(At<SoundTreeHeader>(header_).root, 0u);
  EXPECT_EQ(At<SoundTreeHeader>(header_).leftmost, header_);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(At<SoundMapObject>(map_).class_table, g_sound_base_data_class.address());
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundMapObject)) << "every node, timer, item table and byte map freed";
  SoundHandleMapDelete(map_, 1);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundHandleMapTest, AByteMapAssignedToItselfOrFromEmptyStaysWhole) {
  const uint32_t e = FindOrAdd(1);
  FillItems(e, 3);
  // The byte map of the third item, at 2 * 32 + 8, with three keys.
  const uint32_t map = E(e).items.table.data + 2 * 32 + 8;
  // An assignment that cleared its target before copying would lose the keys here, since source
  // and target are one map.
  EXPECT_TRUE(SoundByteMapAssign(map, map));
  EXPECT_EQ(At<SoundTreeHeader>(map).count, 3u);
  const uint32_t empty = SoundHeapAlloc(sizeof(SoundTreeHeader));
  SoundTreeHeaderInit(empty);
  EXPECT_TRUE(SoundByteMapAssign(map, empty));
  EXPECT_EQ(At<SoundTreeHeader>(map).count, 0u);
  // An emptied map must point to its own header; a leftmost copied from the source would point
  // into a block that is freed next.
  EXPECT_EQ(At<SoundTreeHeader>(map).leftmost, map);
  SoundHeapFree(empty);
}

}  // namespace
}  // namespace tarn::sound
