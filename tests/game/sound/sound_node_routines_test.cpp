// A type-6 node's collect: the active word of each of its entries appended in order over 0, 1 and
// 3 entries, onto words already there, reached through the node dispatch; and a collection that
// finds no room keeps its count within its storage.
#include "game/sound/manager/sound_node_routines.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_array_ops.h"
#include "game/sound/manager/sound_node_collect.h"
#include "game/sound/output/sound_segment_records.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

class SoundNodeRoutinesTest : public test::GuestKernelTest {
 protected:
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    for (const uint32_t c : collections_) SoundArrayRelease(Words(c));
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) SoundHeapFree(*it);
    GuestKernelTest::TearDown();
  }
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A type-6 node whose entries carry these active words.
  uint32_t Node(const std::vector<uint32_t>& active) {
    const uint32_t node = Block(sizeof(SoundMgrNodeType6));
    const uint32_t entries = Block(uint32_t(active.size() + 1) * sizeof(SoundMgrNodeEntry));
    SoundMgrNodeType6& n = GuestRef<SoundMgrNodeType6>(node);
    n.h.type = kSoundMgrNodeMultiStream;
    n.stream_count = uint16_t(active.size());
    n.entries = entries;
    n.entry_count = uint32_t(active.size());
    for (uint32_t i = 0; i < active.size(); ++i) {
      SoundMgrNodeEntry& e = GuestRef<SoundMgrNodeEntry>(entries + i * sizeof(SoundMgrNodeEntry));
      e.words0_20[0] = 0xEEEE;  // the words around the active word are not gathered
      e.active = active[i];
      e.words28_44[0] = 0xFFFF;
    }
    return node;
  }
  uint32_t Collection() {
    const uint32_t c = Block(sizeof(SoundCollection));
    collections_.push_back(c);
    return c;
  }
  static uint32_t Words(uint32_t c) { return c + uint32_t(offsetof(SoundCollection, words)); }
  static std::vector<uint32_t> Read(uint32_t c) {
    const SoundDynArray& a = GuestRef<SoundCollection>(c).words;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(GuestRef<be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  std::vector<uint32_t> blocks_, collections_;
};

TEST_F(SoundNodeRoutinesTest, CollectAppendsEachEntrysActiveWordInOrder) {
  struct Case {
    std::vector<uint32_t> active;
  };
  for (const Case& c : {Case{{}}, Case{{7}}, Case{{1, 0, 3}}}) {
    SCOPED_TRACE(c.active.size());
    const uint32_t out = Collection();
    EXPECT_EQ(SoundNodeCollectWords(Node(c.active), out), 1u);
    EXPECT_EQ(Read(out), c.active);
    if (c.active.empty()) {
      EXPECT_EQ(GuestRef<SoundCollection>(out).words.data, 0u) << "no storage is taken";
    }
  }
  // The node dispatch reaches it for type 6, and the words go behind those already there.
  const uint32_t out = Collection();
  ASSERT_EQ(SoundNodeCollect(Node({4, 5}), out), 1);
  ASSERT_EQ(SoundNodeCollect(Node({6}), out), 1);
  EXPECT_EQ(Read(out), (std::vector<uint32_t>{4, 5, 6}));
}

TEST_F(SoundNodeRoutinesTest, ACollectWithoutRoomStopsWithTheCountInItsStorage) {
  const uint32_t node = Node({1, 2, 3});
  const uint32_t out = Collection();
  ASSERT_EQ(SoundNodeCollectWords(Node({9}), out), 1u);
  const SoundDynArray& a = GuestRef<SoundCollection>(out).words;
  const uint32_t capacity = a.capacity;
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(SoundNodeCollectWords(node, out), 0u);
  SoundHeapSetFailureFilter({});
  EXPECT_LE(uint32_t(a.count), capacity);
  EXPECT_EQ(Read(out).front(), 9u);
}

TEST_F(SoundNodeRoutinesTest, EntriesRunningPastGuestMemoryAreNotRead) {
  const uint32_t node = Node({1, 2});
  GuestRef<SoundMgrNodeType6>(node).entries = 0xFFFFFFF0u;
  const uint32_t out = Collection();
  EXPECT_EQ(SoundNodeCollectWords(node, out), 0u);
  EXPECT_TRUE(Read(out).empty());
}

}  // namespace
}  // namespace tarn::sound
