// The sound engine heap and the release routines of its containers.
#include "game/sound/sound_engine_globals.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/core/sound_handle_map.h"
#include "game/sound/voices/sound_list_append.h"
#include "game/sound/manager/sound_string.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

// Checks the sound heap and the containers built on it, with the heap's count of live bytes as the
// common measure. SetUp zeroes that count, so an expected value is exactly what a test still
// holds. Container records come from Record, outside the count, while nodes, array storage and
// string text come from the sound heap and are counted. A count of 0 after a release therefore
// means that every counted block went back.
class SoundEngineGlobalsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
  }
  // Takes zeroed memory from the console's allocator and not from SoundHeapAlloc, so a record
  // never shows in Bytes().
  uint32_t Record(uint32_t size) {
    const uint32_t r = orvix::console::GuestMalloc(size);
    EXPECT_NE(r, 0u);
    orvix::console::GuestMemset(r, 0, size);
    return r;
  }
  uint32_t Bytes() { return *g_sound_heap_bytes; }
  // count nodes linked through their first word, the first one last allocated.
  uint32_t Chain(uint32_t count, uint32_t node_size = 16) {
    // Each new node goes in front of the chain, so the node allocated first ends up last with a
    // next of 0. Only next is written here: prev and payload are left alone, which is enough for a
    // release that walks forward.
    uint32_t head = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t node = SoundHeapAlloc(node_size);
      At<SoundListNode>(node).next = head;
      head = node;
    }
    return head;
  }
  // Needs a nonzero head and a chain that ends in 0. On a looped chain it would never return, so
  // callers take the last node before they close a loop.
  uint32_t Last(uint32_t head) {
    uint32_t last = head;
    while (At<SoundListNode>(last).next != 0) last = At<SoundListNode>(last).next;
    return last;
  }
};

TEST_F(SoundEngineGlobalsTest, TheHeapCountsTheBytesOfItsLiveBlocks) {
  const uint32_t a = SoundHeapAlloc(100);
  const uint32_t b = SoundHeapAlloc(28);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // The count holds the sizes asked for, 100 + 28 = 128, without the header that each block
  // carries.
  EXPECT_EQ(Bytes(), 128u);
  SoundHeapFree(a);
  EXPECT_EQ(Bytes(), 28u);
  SoundHeapFree(0);
  EXPECT_EQ(Bytes(), 28u);
  const uint32_t slot = Record(4);
  At<be<uint32_t>>(slot) = b;
  SoundHeapFreeAndClear(slot);
  EXPECT_EQ(At<be<uint32_t>>(slot), 0u);
  EXPECT_EQ(Bytes(), 0u);
  SoundHeapFreeAndClear(slot);  // a cleared slot frees nothing
  EXPECT_EQ(Bytes(), 0u);
  // The size is 8 short of 2^32, so adding the header would give a tiny block. The request has to
  // fail and leave the count alone.
  EXPECT_EQ(SoundHeapAlloc(0xFFFFFFF8u), 0u) << "a size whose header would wrap";
}

TEST_F(SoundEngineGlobalsTest, ListNodesAppendAtTheTailAndUnlinkThroughTheirOwnLinks) {
  const uint32_t list = Record(sizeof(SoundList));
  // The append takes the address of a word and copies its value. One word is enough for all four
  // nodes, since each payload is read before the next round overwrites it.
  const uint32_t word = Record(4);
  std::vector<uint32_t> nodes;
  for (uint32_t i = 0; i < 4; ++i) {
    At<be<uint32_t>>(word) = 0x100 + i;
    nodes.push_back(SoundListAppend(list, word));
    ASSERT_NE(nodes.back(), 0u);
  }
  // Checks the whole shape on the way: each prev names the node before it, tail is the last node
  // reached and count is the number walked. On an empty list previous stays 0, so tail must be 0
  // too.
  auto walk = [&] {
    std::vector<uint32_t> payloads;
    uint32_t previous = 0;
    for (uint32_t n = At<SoundList>(list).head; n != 0; n = At<SoundListNode>(n).next) {
      EXPECT_EQ(At<SoundListNode>(n).prev, previous);
      payloads.push_back(At<SoundListNode>(n).payload);
      previous = n;
    }
    EXPECT_EQ(At<SoundList>(list).tail, previous);
    EXPECT_EQ(uint32_t(At<SoundList>(list).count), payloads.size());
    return payloads;
  };
  EXPECT_EQ(walk(), (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x103}));
  // The four unlinks take a middle node, the head, the tail and at last the only node, so each way
  // of patching head, tail and neighbours is met.
  SoundListUnlink(list, nodes[1]);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{0x100, 0x102, 0x103}));
  SoundListUnlink(list, nodes[0]);
  SoundListUnlink(list, nodes[3]);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{0x102}));
  SoundListUnlink(list, nodes[2]);
  EXPECT_EQ(walk(), std::vector<uint32_t>{});
  EXPECT_EQ(At<SoundList>(list).head, 0u);
  // Nothing here freed the nodes, so the unlink itself gives each one back.
  EXPECT_EQ(Bytes(), 0u);
  for (uint32_t i = 0; i < 3; ++i) SoundListAppend(list, word);
  SoundListFreeAll(list);
  EXPECT_EQ(walk(), std::vector<uint32_t>{});
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundEngineGlobalsTest, EmptyContainersFreeNothingAndStayEmpty) {
  const uint32_t keep = SoundHeapAlloc(8);  // a block the releases must not touch
  const uint32_t list = Record(sizeof(SoundList));
  const uint32_t array = Record(sizeof(SoundDynArray));
  const uint32_t platform = Record(sizeof(SoundPlatformArray));
  const uint32_t map = Record(sizeof(SoundMapObject));
  const uint32_t state = Record(sizeof(SoundOutScheduler));
  const uint32_t header = map + uint32_t(offsetof(SoundMapObject, header));
  // An empty tree's leftmost and rightmost name the header inside the map record itself, so a
  // merely zeroed record would not be a valid empty map.
  At<SoundMapObject>(map).header = {header, header, 0, 0, 0};
  At<SoundPlatformArray>(platform) = {0x5555, 0, 0x1234, 0x5678};  // no block, stale last and end
  SoundOutSchedulerConstruct(state);

  orvix::test::LogCapture log;
  // The second pass shows that a release leaves its container in a state that can be released
  // again.
  for (int pass = 0; pass < 2; ++pass) {
    SoundListFreeAll(list);
    SoundArrayRelease(array);
    SoundPlatformArrayRelease(platform);
    SoundHandleMapDelete(map, 0);
    SoundOutSchedulerDestruct(state);
  }
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(Bytes(), 8u);
  EXPECT_EQ(At<SoundList>(list).head, 0u);
  EXPECT_EQ(At<SoundPlatformArray>(platform).word0, 0x5555u);
  EXPECT_EQ(At<SoundPlatformArray>(platform).last, 0u);
  EXPECT_EQ(At<SoundPlatformArray>(platform).end, 0u);
  EXPECT_EQ(At<SoundMapObject>(map).header.leftmost, header);
  EXPECT_EQ(At<SoundMapObject>(map).header.rightmost, header);
  SoundHeapFree(keep);
}

TEST_F(SoundEngineGlobalsTest, ListsAndTreesAreFreedWholeAndLoopsAreCutNotFreedTwice) {
  const uint32_t list = Record(sizeof(SoundList));
  const uint32_t five = Chain(5);
  At<SoundList>(list) = {five, Last(five), 5};
  SoundListFreeAll(list);
  EXPECT_EQ(Bytes(), 0u);
  EXPECT_EQ(At<SoundList>(list).count, 0u);
  EXPECT_EQ(At<SoundList>(list).tail, 0u);

  // A list whose last node links back to its first.
  const uint32_t head = Chain(3);
  const uint32_t last = Last(head);
  // Closes the loop 3 nodes long. Following next until 0 would now come back to a node already
  // freed, so the release has to notice the loop, log it once and still free each node.
  At<SoundListNode>(last).next = head;
  At<SoundList>(list) = {head, last, 3};
  orvix::test::LogCapture log;
  SoundListFreeAll(list);
  EXPECT_EQ(Bytes(), 0u);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("loops"), std::string::npos);
  EXPECT_EQ(At<SoundList>(list).head, 0u);

  // A degenerate tree, as deep as it is long.
  const uint32_t map = Record(sizeof(SoundMapObject));
  uint32_t top = 0;
  // Each node has the one before it as its only child, so the tree is 5000 levels deep. A release
  // that recursed down that side would need as many nested calls.
  for (int i = 0; i < 5000; ++i) {
    const uint32_t node = SoundHeapAlloc(sizeof(SoundHandleMapNode));
    At<SoundHandleMapNode>(node).link = {top, 0, 0, kSoundBlack};
    At<SoundHandleMapNode>(node).entry.handle = i;
    // The object entry follows the 4-byte handle, and it is initialised so that the release finds
    // a valid entry in every node.
    SoundObjectEntryInit(node + uint32_t(offsetof(SoundHandleMapNode, entry)) + 4);
    top = node;
  }
  At<SoundMapObject>(map).header.root = top;
  SoundHandleMapDelete(map, 0);
  EXPECT_EQ(Bytes(), 0u);
  EXPECT_EQ(At<SoundMapObject>(map).header.root, 0u);
}

TEST_F(SoundEngineGlobalsTest, ArrayStorageCarriesItsCountAndIsFreedFromIt) {
  for (const uint32_t n : {0u, 3u}) {
    const uint32_t first = SoundArrayAlloc32(n);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(At<be<uint32_t>>(first - 4), n);
    // An element takes 32 bytes and the count 4 more: 3 elements give 100 bytes, and 0 elements
    // still give a block of 4 with a nonzero address.
    EXPECT_EQ(Bytes(), 32 * n + 4);
    const uint32_t array = Record(sizeof(SoundDynArray));
    At<SoundDynArray>(array) = {n, n, first};
    SoundArrayRelease(array);
    EXPECT_EQ(Bytes(), 0u) << "the block from 4 bytes in front is freed";
    EXPECT_EQ(At<SoundDynArray>(array).data, 0u);
    EXPECT_EQ(At<SoundDynArray>(array).capacity, 0u);
  }
  // 0x08000000 * 32 is exactly 2^32, which wraps to 0 and would leave room for the count alone.
  EXPECT_EQ(SoundArrayAlloc32(0x08000000u), 0u) << "a count whose size would wrap";
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundEngineGlobalsTest, AStringHoldsACopyAndReusesItsBlockForAShorterText) {
  const uint32_t text = Record(8);
  // Five bytes are copied, so that the terminator goes along with the four letters.
  for (uint32_t i = 0; i < 5; ++i) At<uint8_t>(text + i) = uint8_t("abcd"[i]);
  const uint32_t string = Record(sizeof(SoundString));
  SoundStringAssignText(string, text);
  EXPECT_EQ(At<SoundString>(string).capacity, 5u);
  EXPECT_EQ(Bytes(), 5u);
  // Cuts the text to "ab", which needs 3 bytes. The block of 5 is kept, so neither the capacity
  // nor the heap count moves.
  At<uint8_t>(text + 2) = 0;
  SoundStringAssignText(string, text);
  EXPECT_EQ(At<SoundString>(string).capacity, 5u) << "the block is large enough";
  EXPECT_EQ(Bytes(), 5u);
  EXPECT_EQ(At<uint8_t>(At<SoundString>(string).text + 1), 'b');
  EXPECT_EQ(At<uint8_t>(At<SoundString>(string).text + 2), 0);
  // Assigning a null text gives the block back.
  SoundStringAssignText(string, 0);
  EXPECT_EQ(Bytes(), 0u);
}

}  // namespace
}  // namespace tarn::sound
