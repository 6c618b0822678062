// The manager's containers when the engine heap has no room: a map, a 16-byte array or a string
// that cannot grow stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_string.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// Puts a map, a 16-byte array and a string through growth that fails. Each of these tests builds
// its container in scratch memory, turns on the heap's failure filter with NoRoom, tries to grow,
// then clears the filter and compares the container with what it held before. Words and Text are
// also called while the filter is on, so their scratch memory must not depend on the filtered
// heap. A last test covers freeing through a slot, with the slot empty and full.
class SoundMgrContainersTest : public test::SoundContainerTest {
 protected:
  void TearDown() override {
    // The filter is not part of the test object, so it is cleared here, before the base tear-down,
    // and cannot fail allocations in a later test.
    SoundHeapSetFailureFilter({});
    SoundContainerTest::TearDown();
  }
  // Each word is stored big-endian, 4 bytes after the one before: Words({5, 50, 500}) puts 500 at
  // r + 8.
  uint32_t Words(std::initializer_list<uint32_t> words) {
    const uint32_t r = Scratch(uint32_t(4 * words.size()));
    uint32_t at = r;
    for (const uint32_t w : words) {
      At<be<uint32_t>>(at) = w;
      at += 4;
    }
    return r;
  }
  // The extra byte is for the terminator, which the loop does not write: Scratch has to hand it
  // over as zero.
  uint32_t Text(const std::string& text) {
    const uint32_t r = Scratch(uint32_t(text.size() + 1));
    for (size_t i = 0; i < text.size(); ++i) At<char>(r + uint32_t(i)) = text[i];
    return r;
  }
  static void NoRoom() {
    SoundHeapSetFailureFilter([](uint32_t) { return true; });
  }
};

TEST_F(SoundMgrContainersTest, ATwoWordMapNodeThatCannotBeHadLinksNothing) {
  const uint32_t map = Scratch(sizeof(SoundMapHeader));
  SoundTreeHeaderInit(map);
  // The map is empty, so the header itself is given as the place to attach, and the node becomes
  // root, leftmost and rightmost at once.
  const uint32_t first = SoundTreeAttachKeyed(kSoundCallbackPairMap, map, 0, map, Words({5, 50, 500}));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(At<SoundMapHeader>(map).root, first);
  EXPECT_EQ(At<SoundMapHeader>(map).leftmost, first);
  EXPECT_EQ(At<SoundMapHeader>(map).rightmost, first);
  EXPECT_EQ(At<be<uint32_t>>(first + 24), 500u);

  NoRoom();
  // Key 9 sorts after 5, so a half-done attach would show in the first node's right link, in
  // rightmost or in the count.
  EXPECT_EQ(SoundTreeAttachKeyed(kSoundCallbackPairMap, map, 0, first, Words({9, 1, 2})), 0u);
  SoundHeapSetFailureFilter({});
  const SoundMapHeader& h = At<SoundMapHeader>(map);
  EXPECT_EQ(h.count, 1u);
  EXPECT_EQ(h.rightmost, first);
  EXPECT_EQ(At<SoundTreeNode>(first).right, 0u);
  SoundTreeEraseNode(map, first);
  EXPECT_EQ(h.count, 0u);
  EXPECT_EQ(h.root, 0u);
}

TEST_F(SoundMgrContainersTest, ASixteenByteAppendWithoutRoomLeavesTheArray) {
  const uint32_t array = Scratch(sizeof(SoundDynArray));
  ASSERT_TRUE(SoundEntryArrayAppend(array, Words({1, 2, 3, 4})));
  const SoundDynArray before = At<SoundDynArray>(array);
  NoRoom();
  // The first refusal shows that one entry leaves no spare capacity; the repeats show that a
  // failed growth does not count as room for the next append.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(SoundEntryArrayAppend(array, Words({5, 6, 7, 8})));
  SoundHeapSetFailureFilter({});
  const SoundDynArray& a = At<SoundDynArray>(array);
  EXPECT_EQ(a.count, 1u);
  EXPECT_EQ(a.data, before.data);
  EXPECT_EQ(a.capacity, before.capacity);
  EXPECT_EQ(At<be<uint32_t>>(SoundArrayAt16(array, 0) + 12), 4u);
  SoundArrayRelease(array);
}

TEST_F(SoundMgrContainersTest, AStringAppendWithoutABufferCopiesNothing) {
  const uint32_t s = Scratch(sizeof(SoundString));
  NoRoom();
  SoundStringAppendN(s, Text("abc"), 2);
  EXPECT_EQ(At<SoundString>(s).text, 0u);
  EXPECT_EQ(At<SoundString>(s).capacity, 0u);
  SoundHeapSetFailureFilter({});

  SoundStringAppendN(s, Text("abc"), 5);  // longer than the text: nothing
  EXPECT_EQ(At<SoundString>(s).text, 0u);
  SoundStringAppendN(s, Text("abc"), 2);
  ASSERT_NE(At<SoundString>(s).text, 0u);
  EXPECT_STREQ(&At<char>(At<SoundString>(s).text), "ab");
  const SoundString kept = At<SoundString>(s);
  NoRoom();
  // Ten characters need a larger buffer, and the old one must survive the failure to get it.
  SoundStringAppendN(s, Text("0123456789"), 10);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(At<SoundString>(s).text, kept.text);
  EXPECT_EQ(At<SoundString>(s).capacity, kept.capacity);
  EXPECT_STREQ(&At<char>(At<SoundString>(s).text), "ab");
  SoundStringAssignText(s, 0);
}

TEST_F(SoundMgrContainersTest, FreeAndClearLeavesAZeroSlotAlone) {
  const uint32_t slot = Words({0});
  SoundHeapFreeAndClear(slot);
  EXPECT_EQ(At<be<uint32_t>>(slot), 0u);
  // A live block takes the other path: it is freed and the slot zeroed, so no stale address stays
  // behind.
  At<be<uint32_t>>(slot) = SoundHeapAlloc(12);
  SoundHeapFreeAndClear(slot);
  EXPECT_EQ(At<be<uint32_t>>(slot), 0u);
}

}  // namespace
}  // namespace tarn::sound
