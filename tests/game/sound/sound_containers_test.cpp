// The core's keyed containers and arrays: key orders of each kind, unique insertion against a
// sorted set with the red-black rules checked, allocation failures that link nothing, item-table
// erasure, deep copies of owned blocks and the array callbacks.
#include "game/sound/core/sound_containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "bridge/guest_function.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// The callback receives a count and an address and nothing that leads back to the test, so it
// leaves what it saw in these globals. They outlive a test, hence the call counter is reset before
// use.
uint32_t g_array_call_count = 0, g_array_call_first = 0, g_array_calls = 0;

void SoundArrayCallTestTarget(uint32_t count, uint32_t first) {
  g_array_call_count = count;
  g_array_call_first = first;
  ++g_array_calls;
}
TARN_GUEST_FUNCTION(SoundArrayCallTestTarget);

namespace {

// Each test works on one tree header, one scratch block and one insertion result in guest memory.
// These come from the runtime heap directly and are not part of the engine heap's byte count, so
// that count reflects just what the containers allocate.
class SoundContainersTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    header_ = orvix::console::GuestMalloc(sizeof(SoundTreeHeader));
    // An empty header points at itself, and the walks below end when they come back to it, so it
    // must be set up before the first insertion.
    SoundTreeHeaderInit(header_);
    scratch_ = orvix::console::GuestMalloc(64);
    result_ = orvix::console::GuestMalloc(sizeof(SoundInsertResult));
  }
  void TearDown() override {
    // A test that stops at a failed assertion may leave the heap filled, so the filler is given
    // back before the kernel is taken down.
    ReleaseRuntimeHeap();
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  SoundTreeHeader& H() { return At<SoundTreeHeader>(header_); }
  SoundTreeNode& N(uint32_t node) { return At<SoundTreeNode>(node); }
  const SoundInsertResult& R() { return At<SoundInsertResult>(result_); }

  // Fills the runtime library's heap so that every engine allocation fails, but for a hole of
  // leave bytes.
  void ExhaustRuntimeHeap(uint32_t leave = 0) {
    // The hole is taken first and freed last. While the filler grows around it, it cannot be used
    // up, and afterwards it is the room left for the engine.
    const uint32_t hole = leave != 0 ? orvix::console::GuestMalloc(leave) : 0;
    // Each size is asked for until it fails and then halved, from 0x4000000 down to 16 bytes, so
    // that large blocks go quickly and the small sizes fill the gaps left between them.
    for (uint32_t size = 0x4000000; size >= 16; size /= 2) {
      for (uint32_t block; (block = orvix::console::GuestMalloc(size)) != 0;) filler_.push_back(block);
    }
    orvix::console::GuestFree(hole);
  }
  void ReleaseRuntimeHeap() {
    for (const uint32_t block : filler_) orvix::console::GuestFree(block);
    // Clearing the list makes a second call harmless: tests release the heap themselves and
    // TearDown does so again.
    filler_.clear();
  }

  // The insert helpers build their element at the start of the scratch block and overwrite what
  // was there. The outcome is read through R().
  void InsertWord(uint32_t key) {
    At<be<uint32_t>>(scratch_) = key;
    SoundWordSetInsertUnique(result_, header_, scratch_);
  }
  void InsertInt(int32_t key, uint32_t value) {
    At<be<int32_t>>(scratch_) = key;
    At<be<uint32_t>>(scratch_ + 4) = value;
    SoundIntMapInsertUnique(result_, header_, scratch_);
  }
  void InsertByte(uint8_t key, uint32_t value) {
    // The key takes one byte and its value begins at +4, so the bytes between and behind are
    // cleared to keep leftovers of an earlier element out of the node.
    std::memset(&At<uint8_t>(scratch_), 0, 16);
    At<uint8_t>(scratch_) = key;
    At<be<uint32_t>>(scratch_ + 4) = value;
    SoundByteMapInsertUnique(result_, header_, scratch_);
  }
  // The keys in order, read as unsigned words at node +16 (a byte key from the first byte).
  std::vector<int64_t> Keys(bool byte_key = false, bool signed_key = false) {
    std::vector<int64_t> keys;
    // The header stands for the end of the walk. The bound on the size allows one key more than
    // the count, so a broken link cannot loop forever and still yields a list of the wrong length.
    for (uint32_t at = H().leftmost; at != header_ && keys.size() <= H().count; at = SoundTreeNext(at)) {
      if (byte_key) {
        keys.push_back(At<uint8_t>(at + 16));
      } else if (signed_key) {
        // The signed read matters once the key is widened to 64 bits: 0x80000000 becomes
        // -2147483648 here and 2147483648 in the unsigned branch.
        keys.push_back(int32_t(At<be<int32_t>>(at + 16)));
      } else {
        keys.push_back(uint32_t(At<be<uint32_t>>(at + 16)));
      }
    }
    return keys;
  }
  // Black height, with the parent links and the red rule checked.
  int Check(uint32_t node, uint32_t parent) {
    // An empty child counts as one black level, so a black node without children has height 2 and
    // a red one height 1.
    if (node == 0) return 1;
    EXPECT_EQ(N(node).parent, parent);
    if (N(node).colour == kSoundRed) {
      for (const uint32_t child : {uint32_t(N(node).left), uint32_t(N(node).right)}) {
        if (child != 0) {
          EXPECT_EQ(N(child).colour, kSoundBlack);
        }
      }
    }
    // Both sides are measured at each node and must agree, so returning the left height is enough
    // for the parent's own comparison.
    const int left = Check(N(node).left, node);
    EXPECT_EQ(left, Check(N(node).right, node));
    return left + (N(node).colour == kSoundBlack ? 1 : 0);
  }
  // n items; item i holds keys 0 .. i with values 100 * i + key.
  uint32_t ItemTable(uint32_t n) {
    const uint32_t table = orvix::console::GuestMalloc(sizeof(SoundDynArray));
    // Capacity and count are both n, and the storage holds n items of 32 bytes.
    At<SoundDynArray>(table) = SoundDynArray{n, n, SoundArrayAlloc32(n)};
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t item = At<SoundDynArray>(table).data + 32 * i;
      At<SoundItem>(item).flag = uint8_t(i);
      At<SoundItem>(item).class_table = kSoundByteMapClass;
      // The map's header lies inside the item, and its root and end links refer to that address.
      // Moving an item therefore takes more than copying its bytes.
      const uint32_t map = item + 8;
      SoundTreeHeaderInit(map);
      // Item i gets i + 1 keys, so no two maps are alike: item 2 holds the values 200, 201 and
      // 202.
      for (uint32_t k = 0; k <= i; ++k) {
        std::memset(&At<uint8_t>(scratch_), 0, 16);
        At<uint8_t>(scratch_) = uint8_t(k);
        At<be<uint32_t>>(scratch_ + 4) = 100 * i + k;
        SoundByteMapInsertUnique(result_, map, scratch_);
      }
    }
    return table;
  }
  // The flag of item i and the values of its map in key order.
  std::vector<uint32_t> ItemValues(uint32_t table, uint32_t i) {
    const uint32_t item = At<SoundDynArray>(table).data + 32 * i;
    // The flag goes first, so item 2 reads as {2, 200, 201, 202} and stays recognisable after it
    // has moved.
    std::vector<uint32_t> values{At<SoundItem>(item).flag};
    // The walk ends at the header of the place the item is in now. A moved map whose links still
    // led to its old header would not end here.
    for (uint32_t at = At<SoundTreeHeader>(item + 8).leftmost; at != item + 8; at = SoundTreeNext(at)) {
      values.push_back(At<SoundByteMapNode>(at).value[0]);
    }
    return values;
  }

  uint32_t header_ = 0, scratch_ = 0, result_ = 0;
  std::vector<uint32_t> filler_;
};

TEST_F(SoundContainersTest, EachKindOrdersItsKeysByItsOwnCompare) {
  // The keys lie on both sides of the sign bit, so a signed compare would put 0x80000000 and
  // 0xFFFFFFFF before 0.
  for (const uint32_t key : {0x7FFFFFFFu, 0x80000000u, 0u, 0xFFFFFFFFu, 1u}) InsertWord(key);
  EXPECT_EQ(Keys(), (std::vector<int64_t>{0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF})) << "the set is unsigned";
  // The same header serves all three kinds in turn, so the nodes are freed and the header set up
  // anew before the next kind goes in.
  SoundTreeFreeAll(header_, H().root);
  SoundTreeHeaderInit(header_);

  for (const int32_t key : {5, -1, 0, int32_t(0x80000000), 0x7FFFFFFF}) InsertInt(key, 9);
  EXPECT_EQ(Keys(false, true), (std::vector<int64_t>{INT32_MIN, -1, 0, 5, INT32_MAX})) << "the int map is signed";
  SoundTreeFreeAll(header_, H().root);
  SoundTreeHeaderInit(header_);

  for (const uint8_t key : {200, 5, 128, 255, 0, 127}) InsertByte(key, key);
  EXPECT_EQ(Keys(true), (std::vector<int64_t>{0, 5, 127, 128, 200, 255})) << "the byte map is unsigned";
  // Three steps from the leftmost key 0 lead over 5 and 127 to 128.
  const uint32_t node_128 = SoundTreeNext(SoundTreeNext(SoundTreeNext(H().leftmost)));
  InsertByte(128, 999);
  EXPECT_EQ(R().inserted, 0);
  EXPECT_EQ(R().node, node_128) << "a present key answers its own node";
  EXPECT_EQ(At<SoundByteMapNode>(node_128).value[0], 128u) << "and keeps its value";
  EXPECT_EQ(H().count, 6u);

  // The key is placed at +32, clear of the first 16 bytes that InsertByte rewrites.
  At<uint8_t>(scratch_ + 32) = 7;
  const uint32_t element = SoundByteMapFindOrAdd(header_, scratch_ + 32);
  ASSERT_NE(element, 0u);
  EXPECT_EQ(At<uint8_t>(element), 7);
  // The call answers the element, which begins 16 bytes into its node, hence the subtraction. An
  // added element starts with value 0.
  EXPECT_EQ(At<SoundByteMapNode>(element - 16).value[0], 0u);
  EXPECT_EQ(SoundByteMapFindOrAdd(header_, scratch_ + 32), element);
  EXPECT_EQ(H().count, 7u);
}

TEST_F(SoundContainersTest, RandomInsertionsMatchASortedSetAndKeepTheRules) {
  std::mt19937 random(155);
  std::set<uint32_t> expected;
  for (int i = 0; i < 600; ++i) {
    // The keys come from two ranges of 400, one of them above the sign bit. With 600 draws over at
    // most 800 keys, duplicates turn up too, and both answers of the insertion are tried.
    const uint32_t key = random() % 400 + (random() % 2 ? 0x80000000u : 0u);
    InsertWord(key);
    const bool fresh = expected.insert(key).second;
    ASSERT_EQ(R().inserted, fresh ? 1 : 0);
    // The answered node must hold the key in either case, whether it was just made or already
    // present.
    ASSERT_EQ(At<be<uint32_t>>(R().node + 16), key);
  }
  ASSERT_EQ(H().count, expected.size());
  // Check does not look at the root's colour, so that rule is tested here. The root's parent is
  // the header, which is why the header is passed as parent below.
  EXPECT_EQ(N(H().root).colour, kSoundBlack);
  Check(H().root, header_);
  EXPECT_EQ(Keys(), std::vector<int64_t>(expected.begin(), expected.end()));
  // Stepping back from the end visits the same keys backwards.
  At<be<uint32_t>>(scratch_) = header_;
  std::vector<int64_t> backward;
  for (size_t i = 0; i < expected.size(); ++i) {
    // The iterator is a guest word holding a node's address and is changed in place. A step back
    // from the header leads to the largest key.
    SoundTreeIterPrev(scratch_);
    backward.push_back(uint32_t(At<be<uint32_t>>(uint32_t(At<be<uint32_t>>(scratch_)) + 16)));
  }
  EXPECT_EQ(backward, std::vector<int64_t>(expected.rbegin(), expected.rend()));
}

TEST_F(SoundContainersTest, ANodeThatCannotBeHadIsNeverLinked) {
  InsertInt(1, 1);
  InsertInt(3, 3);
  const uint32_t bytes = *g_sound_heap_bytes;
  ExhaustRuntimeHeap();
  // Key 2 belongs between 1 and 3, so the insertion finds its place and then fails for want of a
  // node.
  InsertInt(2, 2);
  EXPECT_EQ(R().node, 0u);
  EXPECT_EQ(R().inserted, 0);
  InsertInt(3, 3);
  EXPECT_EQ(R().inserted, 0) << "a present key needs no node";
  EXPECT_NE(R().node, 0u);
  // The link step is also called directly, without the search before it. It has to answer 0 and
  // leave root and count alone.
  EXPECT_EQ(SoundIntMapLinkNode(header_, 0, header_, scratch_), 0u);
  EXPECT_EQ(H().count, 2u);
  EXPECT_EQ(Keys(false, true), (std::vector<int64_t>{1, 3}));
  At<uint8_t>(scratch_ + 32) = 7;
  // The second header needs room itself, so the heap is released for it and then filled again.
  ReleaseRuntimeHeap();
  const uint32_t byte_map = orvix::console::GuestMalloc(sizeof(SoundTreeHeader));
  ASSERT_NE(byte_map, 0u);
  SoundTreeHeaderInit(byte_map);
  ExhaustRuntimeHeap();
  EXPECT_EQ(SoundByteMapFindOrAdd(byte_map, scratch_ + 32), 0u);
  EXPECT_EQ(At<SoundTreeHeader>(byte_map).root, 0u);
  ReleaseRuntimeHeap();
  // Refused allocations must not be added to the byte count, so it equals the value taken before
  // the heap was filled.
  EXPECT_EQ(*g_sound_heap_bytes, bytes);
}

TEST_F(SoundContainersTest, AByteMapCopyKeepsShapeAndColoursOrLeavesNothing) {
  // This gives 67 keys, 0 to 198 in steps of three.
  for (uint32_t k = 0; k < 200; k += 3) InsertByte(uint8_t(k), k * 2);
  const uint32_t copy = orvix::console::GuestMalloc(sizeof(SoundTreeHeader));
  SoundTreeHeaderInit(copy);
  ASSERT_TRUE(SoundByteMapAssign(copy, header_));
  std::vector<uint32_t> a, b;
  // The nodes of the two trees have different addresses, so they are compared by key, value,
  // colour and whether each child exists.
  auto shape = [&](uint32_t header, std::vector<uint32_t>& out) {
    for (uint32_t at = At<SoundTreeHeader>(header).leftmost; at != header; at = SoundTreeNext(at)) {
      const SoundByteMapNode& n = At<SoundByteMapNode>(at);
      out.insert(out.end(), {n.key, uint32_t(n.value[0]), uint32_t(n.link.colour), n.link.left != 0,
                             n.link.right != 0});
    }
  };
  shape(header_, a);
  shape(copy, b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(At<SoundTreeHeader>(copy).count, H().count);
  // The copied root must hang from the new header; a parent link taken over from the source would
  // lead back into the other tree.
  EXPECT_EQ(N(At<SoundTreeHeader>(copy).root).parent, copy);

  const uint32_t bytes = *g_sound_heap_bytes;
  SoundTreeFreeAll(copy, At<SoundTreeHeader>(copy).root);
  SoundTreeHeaderInit(copy);
  const uint32_t before = *g_sound_heap_bytes;
  // Room for a few nodes only: the copy stops part-way and frees what it made.
  ExhaustRuntimeHeap(256);
  // The 67 nodes need far more than the 256 bytes left. After the failure the target must be an
  // empty tree again, with its leftmost link on its own header.
  EXPECT_FALSE(SoundByteMapAssign(copy, header_));
  EXPECT_EQ(At<SoundTreeHeader>(copy).root, 0u);
  EXPECT_EQ(At<SoundTreeHeader>(copy).leftmost, copy);
  EXPECT_EQ(*g_sound_heap_bytes, before);
  ReleaseRuntimeHeap();
  // The first figure counted both trees and the second the source alone, so this shows that
  // freeing the copy gave its nodes back.
  EXPECT_LT(before, bytes);
}

TEST_F(SoundContainersTest, ErasingItemsMovesTheRestDownWithTheirMaps) {
  struct Case {
    // Here n is the number of items to be left, not the number to erase: 5 - n items go, beginning
    // at first. With n 3 and first 1, items 1 and 2 go and items 3 and 4 move down to places 1 and
    // 2. With n 5 nothing goes.
    uint32_t n, first;
    std::vector<uint32_t> kept;  // the items left at the front, by their original index
  };
  for (const Case& c : {Case{5, 0, {0, 1, 2, 3, 4}}, Case{3, 1, {0, 3, 4}}, Case{2, 2, {0, 1}},
                        Case{0, 0, {}}, Case{4, 4, {0, 1, 2, 3}}}) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " first " << c.first);
    *g_sound_heap_bytes = 0;
    const uint32_t table = ItemTable(5);
    std::vector<std::vector<uint32_t>> original;
    for (uint32_t i = 0; i < 5; ++i) original.push_back(ItemValues(table, i));
    SoundItemTableErase(table, c.n, c.first);
    for (uint32_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(ItemValues(table, i), original[c.kept[i]]);
    // The places behind the kept items must hold empty maps, since the count stays at 5 and the
    // clear below still visits them.
    for (uint32_t i = uint32_t(c.kept.size()); i < 5; ++i) {
      EXPECT_EQ(At<SoundTreeHeader>(At<SoundDynArray>(table).data + 32 * i + 8).root, 0u) << "item " << i;
    }
    EXPECT_EQ(At<SoundDynArray>(table).count, 5u) << "the count is the caller's";
    SoundMapTableClear(table);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "no node lost or freed twice";
  }
  const uint32_t table = ItemTable(3);
  const std::vector<uint32_t> last = ItemValues(table, 2);
  // One item of three is to be left, so two would go from index 2 on, which reaches to 4 and past
  // the count.
  SoundItemTableErase(table, 1, 2);
  EXPECT_EQ(ItemValues(table, 2), last) << "a range past the count is refused";
  SoundMapTableClear(table);
}

TEST_F(SoundContainersTest, OwnedBlocksAreCopiedDeeplyAndFreedWithTheirArray) {
  const uint32_t source = orvix::console::GuestMalloc(sizeof(SoundArrayObject));
  const uint32_t copy = orvix::console::GuestMalloc(sizeof(SoundDynArray));
  At<SoundDynArray>(copy) = SoundDynArray{0, 0, 0};
  SoundDynArray& s = At<SoundArrayObject>(source).array;
  s = SoundDynArray{4, 3, SoundArrayNew8(4)};
  for (uint32_t i = 0; i < 3; ++i) {
    SoundPtrElement& e = At<SoundPtrElement>(s.data + 8 * i);
    // The middle element owns no block, and the other two have 12 and 14 bytes, so a copy that
    // used one fixed size or followed the null would show.
    e.block = i == 1 ? 0 : SoundHeapAlloc(12 + i);
    e.word = 40 + i;
    if (e.block != 0) std::memset(&At<uint8_t>(e.block), int('a' + i), 12 + i);
  }
  // The array begins behind the object's class word, hence the offset of 4.
  SoundPtrArrayAssign(copy, source + 4);
  const SoundDynArray& c = At<SoundDynArray>(copy);
  ASSERT_EQ(c.capacity, 4u);
  ASSERT_EQ(c.count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const SoundPtrElement& from = At<SoundPtrElement>(SoundArrayAt8(source + 4, i));
    const SoundPtrElement& to = At<SoundPtrElement>(SoundArrayAt8(copy, i));
    EXPECT_EQ(to.word, from.word);
    if (from.block == 0) {
      EXPECT_EQ(to.block, 0u);
      continue;
    }
    ASSERT_NE(to.block, from.block);
    EXPECT_EQ(SoundHeapBlockSize(to.block), 12 + i);
    EXPECT_EQ(std::memcmp(&At<uint8_t>(to.block), &At<uint8_t>(from.block), 12 + i), 0);
  }
  // Assigning an array to itself must not free the blocks it is about to copy from.
  EXPECT_EQ(SoundPtrArrayAssign(copy, copy), copy);
  EXPECT_EQ(c.count, 3u) << "assigning to itself keeps the blocks";
  SoundPtrArrayClear(copy);
  EXPECT_EQ(c.data, 0u);
  EXPECT_EQ(c.capacity, 0u);
  // With 0 as second argument the object's own memory stays, so its class word can still be read
  // afterwards, now the base class's.
  SoundPtrArrayObjectDelete(source, 0);
  EXPECT_EQ(At<SoundArrayObject>(source).class_table, g_sound_base_data_class.address());
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "every owned block and both storages freed";
}

TEST_F(SoundContainersTest, ArrayCallbacksGetTheCountAndFirstElementOrAreNotCalled) {
  const uint32_t holder = orvix::console::GuestMalloc(8);
  const uint32_t record = orvix::console::GuestMalloc(16);
  // The function's guest address goes at +4 of the holder, and the array lies at +4 of the record.
  At<be<uint32_t>>(holder + 4) = TARN_GUEST_ADDRESS(SoundArrayCallTestTarget);
  At<SoundDynArray>(record + 4) = SoundDynArray{2, 0, SoundArrayNew20(2)};
  g_array_calls = 0;
  SoundArrayCall20(holder, record);
  EXPECT_EQ(g_array_calls, 0u) << "an empty array calls nothing";
  // The count is raised without filling the elements, which is enough because the target notes the
  // address and does not read through it.
  At<SoundDynArray>(record + 4).count = 2;
  SoundArrayCall20(holder, record);
  ASSERT_EQ(g_array_calls, 1u);
  EXPECT_EQ(g_array_call_count, 2u);
  EXPECT_EQ(g_array_call_first, At<SoundDynArray>(record + 4).data);
  EXPECT_EQ(SoundArrayAt20(record + 4, 1), g_array_call_first + 20);
  // The count is still 2, so the missing function alone is what prevents the call.
  At<be<uint32_t>>(holder + 4) = 0;
  SoundArrayCallPtr(holder, record);
  EXPECT_EQ(g_array_calls, 1u) << "no function, no call";
  SoundArrayRelease(record + 4);
}

}  // namespace
}  // namespace tarn::sound
