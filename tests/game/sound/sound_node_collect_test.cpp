// Collecting a node tree's words: containers over children that collect and that do not, the
// playlist's extra reference, the comparison that makes a second child with words fail, the word
// copy onto itself and without storage, and a container that names itself.
#include "game/sound/manager/sound_node_collect.h"

#include "tests/game/sound/sound_node_graph_fixture.h"

namespace tarn::sound::test {
namespace {

// Builds small node graphs and runs the collector over them, then tests the word arrays it fills:
// comparison, assignment and failed storage. Collection makes a word list, and those created with
// words are listed in owned_ so that TearDown releases their arrays before the base fixture goes.
// A list that starts empty is not recorded, so a test that may give it storage has to release it
// or add it to owned_ itself.
class SoundNodeCollectTest : public SoundNodeGraphTest {
 protected:
  uint32_t Collection(std::vector<uint32_t> words = {}) {
    const uint32_t c = Alloc(sizeof(SoundCollection));
    if (words.empty()) return c;
    const uint32_t data = SoundArrayNewCounted(uint32_t(words.size()), 4);
    for (uint32_t i = 0; i < words.size(); ++i) GuestRef<be<uint32_t>>(data + 4 * i) = words[i];
    // The array is exactly full: both leading words hold the number of words given.
    GuestRef<SoundCollection>(c).words = SoundDynArray{uint32_t(words.size()), uint32_t(words.size()), data};
    owned_.push_back(c);
    return c;
  }
  void TearDown() override {
    for (const uint32_t c : owned_) SoundArrayRelease(c + uint32_t(offsetof(SoundCollection, words)));
    SoundNodeGraphTest::TearDown();
  }
  uint32_t Words(uint32_t c) { return c + uint32_t(offsetof(SoundCollection, words)); }
  std::vector<uint32_t> owned_;
};

TEST_F(SoundNodeCollectTest, ContainersSucceedOnlyWhenEveryChildCollects) {
  const uint32_t sample = Add(tools::WriteSoundVoiceNode(NextId())), voice = 0;
  const uint32_t layer = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(sample), LayerEntry(sample)}));
  const uint32_t v8 = Add(tools::WriteSoundVoiceNode(NextId()));
  // Differs from the first layer in its second child alone, which stays type 8 and so makes the
  // whole container fail.
  const uint32_t with_voice = Add(tools::WriteSoundLayerNode(blob_, NextId(), {LayerEntry(sample), LayerEntry(v8)}));
  const uint32_t sw = Add(tools::WriteSoundSwitchNode(blob_, NextId(), {{sample, 0}, {layer, 1}}, 0, -1, 0));
  const uint32_t rnd = Add(tools::WriteSoundRandomNode(blob_, NextId(), {{sw}, {layer}}, 0, 1, 1));
  // The deepest tree: the sequence holds the random node, which holds the switch, which holds the
  // layer over the sample. One call on it has to succeed at every level.
  const uint32_t seq = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {rnd, sample}));
  const uint32_t list_extra_voice = Add(tools::WriteSoundPlaylistNode(blob_, NextId(), {{sample}}, 0, voice));
  const uint32_t list = Add(tools::WriteSoundPlaylistNode(blob_, NextId(), {{sample}, {sample}}));
  BuildAll();
  // A voice made as type 8 stands for a type-6 node without entries here: it collects no words.
  GuestRef<SoundBankNode>(Node(sample)).word(kSoundNodeTypeWord) = 6;
  const uint32_t out = Collection();
  for (const uint32_t node : {layer, sw, rnd, seq, list}) EXPECT_EQ(SoundNodeCollect(Node(node), out), 1) << node;
  EXPECT_EQ(SoundNodeCollect(Node(with_voice), out), 0) << "a type-8 child collects nothing";
  EXPECT_EQ(SoundNodeCollect(Node(list_extra_voice), out), 0) << "the extra reference names a voice";
  EXPECT_EQ(SoundNodeCollect(Node(voice), out), 0);
  EXPECT_EQ(SoundNodeCollect(0, out), 0);
  // Successes and failures alike added no words, because the one leaf that collects has no
  // entries.
  EXPECT_EQ(GuestRef<SoundCollection>(out).words.count, 0u);
  SoundArrayRelease(Words(out));
}

TEST_F(SoundNodeCollectTest, WordsAreComparedInOrderAndCopiedWhole) {
  // Equal contents sit in separate blocks, so a comparison of addresses would fail. The third list
  // differs in its last word, which a comparison that stops early would miss.
  const uint32_t a = Collection({1, 2, 3}), b = Collection({1, 2, 3}), c = Collection({1, 2, 4});
  const uint32_t shorter = Collection({1, 2}), empty = Collection(), empty2 = Collection();
  EXPECT_EQ(SoundCollectionEqual(a, b), 1u);
  EXPECT_EQ(SoundCollectionEqual(a, c), 0u);
  EXPECT_EQ(SoundCollectionEqual(a, shorter), 0u);
  EXPECT_EQ(SoundCollectionEqual(empty, empty2), 1u);
  const uint32_t data = GuestRef<SoundCollection>(a).words.data;
  EXPECT_EQ(SoundCollectionWordsAssign(Words(a), Words(a)), Words(a));
  EXPECT_EQ(GuestRef<SoundCollection>(a).words.data, data) << "onto itself nothing changes";
  const uint32_t copy = Collection();
  // Registered by hand, since the list was made without words and gains its storage from the
  // assignment below.
  owned_.push_back(copy);
  SoundCollectionWordsAssign(Words(copy), Words(c));
  EXPECT_EQ(SoundCollectionEqual(copy, c), 1u);
  EXPECT_NE(GuestRef<SoundCollection>(copy).words.data, GuestRef<SoundCollection>(c).words.data);
  // While the filter is set every heap request fails, so it is removed straight after the one call
  // under test.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  SoundCollectionWordsAssign(Words(copy), Words(a));
  SoundHeapSetFailureFilter({});
  // The destination held three words and the source also has three, yet the old block is not kept:
  // a failed assignment loses the previous contents.
  EXPECT_EQ(GuestRef<SoundCollection>(copy).words.count, 0u) << "without storage the destination is left empty";
  EXPECT_EQ(GuestRef<SoundCollection>(copy).words.data, 0u);
}

TEST_F(SoundNodeCollectTest, AContainerThatNamesItselfIsRefusedWithinTheBound) {
  const uint32_t id = NextId();
  // The id is taken before the node is added, so the sequence can list itself as its child.
  // Following that reference without a limit would never end.
  Add(tools::WriteSoundSequenceNode(blob_, id, {id}));
  BuildAll();
  const uint32_t out = Collection();
  EXPECT_EQ(SoundNodeCollect(Node(id), out), 0);
}

TEST_F(SoundNodeCollectTest, ASequenceWithoutEntriesCollectsAndLeavesTheWordsAsTheyWere) {
  const uint32_t empty = Add(tools::WriteSoundSequenceNode(blob_, NextId(), {}));
  BuildAll();
  const uint32_t out = Collection({9, 8});
  // With no child to fail, the container succeeds. The preset 9 and 8 show that success does not
  // clear or replace the caller's words.
  EXPECT_EQ(SoundNodeCollect(Node(empty), out), 1);
  const SoundDynArray& words = GuestRef<SoundCollection>(out).words;
  ASSERT_EQ(words.count, 2u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(words.data), 9u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(words.data + 4), 8u);
}

}  // namespace
}  // namespace tarn::sound::test
