// The processing engine's sources: their start values and the exchange between a listed source
// and the thread's working copy, by node or by key, inside the API group's critical section.
#include "game/sound/ambient/sound_source.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/sound/ambient/outline_queries.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// Checks how a listed source and the processing thread's working copy exchange their fields
// through SoundProcSync, in both directions. SetUp publishes an initialised critical section in
// the group's lock word, then makes an engine record and one working copy. A test lists sources,
// changes one side, syncs by node or by key, and compares the other side. Blocks on the engine
// heap are counted by Bytes(), so tests that fill arrays or lists hand them back with Release and
// ReleaseEngine, and most of these then expect a count of 0.
class SoundSourceTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // code below would run on a fixture that is half made.
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    // The section is initialised before its address goes into the lock word, because the sync
    // enters whatever section that word names.
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    // No constructor runs here: the engine's source list is used just as Record returns the
    // memory.
    engine_ = Record(sizeof(SoundProcEngine));
    // The working copy starts with the key 0/0, which no listed source in these tests has, so a
    // sync by key needs a load or a key set by hand first.
    work_ = NewSource(0, 0);
  }
  void TearDown() override {
    *g_sound_api_b_lock = 0;
    PathLayerTest::TearDown();
  }
  // The key is written after the init, and the source is not yet on the engine's list. Its record
  // comes from Record and does not count in Bytes().
  uint32_t NewSource(uint32_t client, uint32_t context) {
    const uint32_t s = SoundSourceInit(Record(sizeof(SoundSource)));
    Src(s).client = client;
    Src(s).context = context;
    return s;
  }
  // A listed source; returns its list node.
  uint32_t List(uint32_t source) {
    // The node's payload is the source's address, not a copy, so a test may go on changing the
    // source after listing it.
    return SoundListAppendB(engine_ + offsetof(SoundProcEngine, sources), source);
  }
  SoundSource& Src(uint32_t s) { return At<SoundSource>(s); }
  uint32_t Field(uint32_t s, size_t offset) { return s + uint32_t(offset); }
  // The node lies on the engine heap and belongs to whoever holds its address; pushed into
  // aux_objects, it goes when Release deletes that array's objects. The allocation is not checked,
  // so make nodes before a failure filter is set.
  uint32_t NewNode(float x, float y) {
    const uint32_t n = SoundHeapAlloc(sizeof(PathNode));
    PathNodeCtorXY(n, x, y);
    return n;
  }
  void Push(uint32_t s, size_t array, uint32_t word) { SoundWordArrayPush(Field(s, array), Word(word)); }
  // Reads the guest array into host values: word i lies at data + 4 * i in big-endian order, so a
  // count of 2 reads data + 0 and data + 4. With a count of 0 the data address is not touched.
  std::vector<uint32_t> Words(uint32_t s, size_t array) {
    const SoundWordArray& a = At<SoundWordArray>(Field(s, array));
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  std::vector<uint32_t> Payloads(uint32_t s, size_t list) {
    std::vector<uint32_t> out;
    // Follows the nodes from the head until a next of 0, so the result has list order and an empty
    // list gives an empty vector.
    for (uint32_t n = At<SoundList>(Field(s, list)).head; n != 0; n = At<SoundListNode>(n).next) {
      out.push_back(At<SoundListNode>(n).payload);
    }
    return out;
  }
  // Everything a source holds on the engine heap goes back.
  void Release(uint32_t s) {
    // The path objects go first: their addresses are held only in this array, whose storage the
    // loop below frees. The other arrays hold plain words and need just their storage freed.
    SoundWordArrayDeleteAll(Field(s, offsetof(SoundSource, aux_objects)));
    for (const size_t a : {offsetof(SoundSource, placed.array1), offsetof(SoundSource, placed.array2),
                           offsetof(SoundSource, placed.array3), offsetof(SoundSource, path_a),
                           offsetof(SoundSource, path_b), offsetof(SoundSource, aux_objects)}) {
      SoundHeapFree(At<SoundWordArray>(Field(s, a)).data);
      // The cleared header makes the array empty instead of leaving it on freed storage. A
      // released working copy can therefore be stored again, which the replacement test does.
      At<SoundWordArray>(Field(s, a)) = {0, 0, 0};
    }
    SoundListFreeAll(Field(s, offsetof(SoundSource, route_list_a)));
    SoundListFreeAll(Field(s, offsetof(SoundSource, route_list_b)));
  }
  // Frees the list's nodes; the sources they name are separate records, whose arrays and lists
  // need their own Release.
  void ReleaseEngine() { SoundListFreeAll(engine_ + offsetof(SoundProcEngine, sources)); }
  // Thread results in the working copy.
  void FillResults(uint32_t w) {
    // Neighbouring fields get different values, so a store that swaps two of them shows. The key,
    // height, geometry and position are left alone, as they are not results.
    SoundSource& s = Src(w);
    s.path_float_a = 1.5f;
    s.path_length_a = 12.0f;
    s.output_level = -6.0f;
    s.placed.range = 400.0f;
    s.route_height_a = 2.0f;
    // The pair's entries are words, so the floats go in as their bit patterns; the store test
    // turns them back the same way. The second pair takes plain integers.
    s.pair_a[0] = std::bit_cast<uint32_t>(3.0f);
    s.pair_a[1] = std::bit_cast<uint32_t>(4.0f);
    s.path_float_b = 2.5f;
    s.path_length_b = 20.0f;
    s.route_height_b = 5.0f;
    s.pair_b[0] = 7;
    s.pair_b[1] = 8;
    s.path_word_a = 9;
    // Set although the store must not carry it: the target's word is expected to stay 0.
    s.path_word_b = 10;
    s.done = 1;
    // A new source starts with changed at 1 and with done and skip at 0, so these three values are
    // the opposite of the start and a missing copy is noticed.
    s.changed = 0;
    s.skip = 1;
    // The value tells the index, so state[3] must arrive as 103 and a shifted copy fails.
    for (uint32_t i = 0; i < kSoundPlacedStateWords; ++i) s.placed.state[i] = 100 + i;
    s.placed.extra_word = 44;
    Push(w, offsetof(SoundSource, path_a), 0xA1);
    Push(w, offsetof(SoundSource, path_b), 0xB1);
    // The second word lets the store test check the order of the entries as well as their
    // presence.
    Push(w, offsetof(SoundSource, path_b), 0xB2);
    Push(w, offsetof(SoundSource, placed.array1), 0x11);
    Push(w, offsetof(SoundSource, placed.array2), 0x21);
    Push(w, offsetof(SoundSource, placed.array3), 0x31);
    SoundListAppendB(Field(w, offsetof(SoundSource, route_list_a)), 0x1A);
    SoundListAppendB(Field(w, offsetof(SoundSource, route_list_a)), 0x2A);
    SoundListAppendB(Field(w, offsetof(SoundSource, route_list_b)), 0x1B);
  }

  // Guest addresses, not host pointers; Src() and At() turn them into references.
  uint32_t engine_ = 0;
  uint32_t work_ = 0;
};

TEST_F(SoundSourceTest, ANewSourceStartsChangedWithEmptyPathsAndUnreachedRanges) {
  const uint32_t s = NewSource(0, 0);
  const SoundSource& src = Src(s);
  EXPECT_EQ(src.placed.class_table, g_sound_source_table.address());
  EXPECT_EQ(src.placed.range, kSoundUnreached);
  EXPECT_EQ(src.path_length_b, kSoundUnreached);
  EXPECT_EQ(src.output_level, 0.0f);
  EXPECT_EQ(src.changed, 1u);
  EXPECT_EQ(src.done, 0u);
  EXPECT_EQ(src.skip, 0u);
  EXPECT_EQ(src.geometry, 0u);
  EXPECT_EQ(src.place1.edge_id, kPathNodeNoEdge);
  // A node's unset index has a constant of its own, while an unset owner is plain 0.
  for (const PathNode* n : {&src.placed.position, &src.place1, &src.place2, &src.place3}) {
    EXPECT_EQ(n->class_table, g_path_node_table.address());
    EXPECT_EQ(n->index, kPathNodeNoIndex);
    EXPECT_EQ(n->owner, 0u);
  }
  EXPECT_EQ(src.commands.count, 0u);
  EXPECT_EQ(src.aux_objects.data, 0u);
  EXPECT_EQ(src.route_list_b.head, 0u);
  EXPECT_EQ(src.path_word_b, 0u);
  // Building a source takes nothing from the engine heap, the working copy of SetUp included. The
  // later tests rest on this when they expect 0 after their releases.
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundSourceTest, ReleasingThePlacedBaseFreesItsArraysAndKeepsTheExtraWord) {
  const uint32_t s = NewSource(0, 0);
  for (const size_t a : {offsetof(SoundSource, placed.array1), offsetof(SoundSource, placed.array2),
                         offsetof(SoundSource, placed.array3)}) {
    Push(s, a, 1);
  }
  Src(s).placed.extra_word = 0x44;
  // Wiped by hand so that the check at the end can tell that the release itself writes the node
  // class table back.
  Src(s).placed.position.class_table = 0;
  // Without this, the count of 0 after the release would also pass if the pushes had taken no
  // memory.
  ASSERT_GT(Bytes(), 0u);

  SoundPlacedRelease(s);

  EXPECT_EQ(Bytes(), 0u);
  for (const SoundWordArray* a : {&Src(s).placed.array1, &Src(s).placed.array2, &Src(s).placed.array3}) {
    EXPECT_EQ(a->data, 0u);
    EXPECT_EQ(a->count, 0u);
    EXPECT_EQ(a->capacity, 0u);
  }
  EXPECT_EQ(Src(s).placed.extra_word, 0x44u);
  EXPECT_EQ(Src(s).placed.position.class_table, g_path_node_table.address());
}

// The load copies what the API side owns and shares, the position through its assign operation
// (the working copy keeps its own class table and description words), and none of the thread's
// results.
TEST_F(SoundSourceTest, LoadingByNodeCopiesTheInputsAndThePositionByItsAssignOperation) {
  const uint32_t listed = NewSource(0x1000, 7);
  const uint32_t node = List(listed);
  SoundSource& l = Src(listed);
  l.placed.position.x = 3.0f;
  l.placed.position.y = -4.0f;
  l.placed.position.owner = 0x5000;
  // The two sides get different description words, so the one found after the load tells an
  // assign, which leaves the word alone, from a plain copy of the whole node.
  l.placed.position.description_word = 0xDEAD;
  l.height = 1.25f;
  l.geometry = 0x5000;
  l.placed.range = 900.0f;
  l.done = 1;
  l.changed = 0;
  l.skip = 1;
  l.placed.state[3] = 0x33;
  l.placed.extra_word = 0x44;
  // A thread result on the listed side: the load must leave the working copy's own 0 in place, and
  // likewise its empty path_a.
  l.path_length_a = 77.0f;
  Push(listed, offsetof(SoundSource, placed.array1), 0x11);
  Push(listed, offsetof(SoundSource, placed.array3), 0x31);
  Push(listed, offsetof(SoundSource, path_a), 0xA1);
  Src(work_).placed.position.description_word = 0xBEEF;

  // The source is named by its node, so the working copy's key of 0/0 plays no part and is
  // overwritten with 0x1000/7.
  SoundProcSync(engine_, work_, kSoundSyncLoad, node);

  const SoundSource& w = Src(work_);
  EXPECT_EQ(w.client, 0x1000u);
  EXPECT_EQ(w.context, 7u);
  EXPECT_EQ(w.placed.position.x, 3.0f);
  EXPECT_EQ(w.placed.position.y, -4.0f);
  EXPECT_EQ(w.placed.position.owner, 0x5000u);
  EXPECT_EQ(w.placed.position.description_word, 0xBEEFu);
  EXPECT_EQ(w.placed.position.class_table, g_path_node_table.address());
  EXPECT_EQ(w.height, 1.25f);
  EXPECT_EQ(w.geometry, 0x5000u);
  EXPECT_EQ(w.placed.range, 900.0f);
  EXPECT_EQ(w.done, 1u);
  EXPECT_EQ(w.changed, 0u);
  EXPECT_EQ(w.skip, 1u);
  EXPECT_EQ(w.placed.state[3], 0x33u);
  EXPECT_EQ(w.placed.extra_word, 0x44u);
  EXPECT_EQ(Words(work_, offsetof(SoundSource, placed.array1)), std::vector<uint32_t>{0x11});
  EXPECT_EQ(Words(work_, offsetof(SoundSource, placed.array3)), std::vector<uint32_t>{0x31});
  // The words are equal but the storage is separate; a shared block would be freed twice by the
  // two releases below.
  EXPECT_NE(w.placed.array1.data, l.placed.array1.data);
  EXPECT_EQ(w.path_length_a, 0.0f);
  EXPECT_TRUE(Words(work_, offsetof(SoundSource, path_a)).empty());

  Release(work_);
  Release(listed);
  ReleaseEngine();
  EXPECT_EQ(Bytes(), 0u);
}

// The store finds the source whose client and context both match, writes only what the thread
// computes or shares, and keeps no block of the working copy.
TEST_F(SoundSourceTest, StoringByKeyWritesTheResultsIntoTheSourceWithBothKeyWords) {
  const uint32_t same_client = NewSource(0x1000, 8);
  const uint32_t same_context = NewSource(0x2000, 7);
  const uint32_t target = NewSource(0x1000, 7);
  // The two near matches are listed ahead of the target, so a search that compared only the client
  // or only the context would stop at the wrong source.
  for (const uint32_t s : {same_client, same_context, target}) List(s);
  // Inputs that only a load carries: the working copy does not have these values, so a store that
  // wrote them back would be seen.
  Src(target).height = 6.0f;
  Src(target).geometry = 0x5000;
  Src(target).placed.position.x = 9.0f;
  Src(work_).client = 0x1000;
  Src(work_).context = 7;
  FillResults(work_);

  // A node of 0 makes the store search the list by client and context.
  SoundProcSync(engine_, work_, kSoundSyncStore, 0);

  const SoundSource& t = Src(target);
  EXPECT_EQ(t.path_float_a, 1.5f);
  EXPECT_EQ(t.path_length_a, 12.0f);
  EXPECT_EQ(t.output_level, -6.0f);
  EXPECT_EQ(t.placed.range, 400.0f);
  EXPECT_EQ(t.route_height_a, 2.0f);
  EXPECT_EQ(std::bit_cast<float>(uint32_t(t.pair_a[0])), 3.0f);
  EXPECT_EQ(std::bit_cast<float>(uint32_t(t.pair_a[1])), 4.0f);
  EXPECT_EQ(t.path_float_b, 2.5f);
  EXPECT_EQ(t.path_length_b, 20.0f);
  EXPECT_EQ(t.route_height_b, 5.0f);
  EXPECT_EQ(t.pair_b[0], 7u);
  EXPECT_EQ(t.pair_b[1], 8u);
  EXPECT_EQ(t.path_word_a, 9u);
  EXPECT_EQ(t.path_word_b, 0u);  // the thread's own word
  EXPECT_EQ(t.done, 1u);
  EXPECT_EQ(t.changed, 0u);
  EXPECT_EQ(t.skip, 1u);
  EXPECT_EQ(t.placed.state[0], 100u);
  EXPECT_EQ(t.placed.state[3], 103u);
  EXPECT_EQ(t.placed.extra_word, 44u);
  EXPECT_EQ(Words(target, offsetof(SoundSource, path_a)), std::vector<uint32_t>{0xA1});
  EXPECT_EQ(Words(target, offsetof(SoundSource, path_b)), (std::vector<uint32_t>{0xB1, 0xB2}));
  EXPECT_EQ(Words(target, offsetof(SoundSource, placed.array1)), std::vector<uint32_t>{0x11});
  EXPECT_EQ(Words(target, offsetof(SoundSource, placed.array2)), std::vector<uint32_t>{0x21});
  EXPECT_EQ(Words(target, offsetof(SoundSource, placed.array3)), std::vector<uint32_t>{0x31});
  EXPECT_EQ(Payloads(target, offsetof(SoundSource, route_list_a)), (std::vector<uint32_t>{0x1A, 0x2A}));
  EXPECT_EQ(Payloads(target, offsetof(SoundSource, route_list_b)), std::vector<uint32_t>{0x1B});
  EXPECT_EQ(t.height, 6.0f);
  EXPECT_EQ(t.geometry, 0x5000u);
  EXPECT_EQ(t.placed.position.x, 9.0f);
  // The near matches keep their start values; a store into one of them would have left 12 and 0
  // here.
  for (const uint32_t other : {same_client, same_context}) {
    EXPECT_EQ(Src(other).path_length_a, 0.0f);
    EXPECT_EQ(Src(other).changed, 1u);
  }

  for (const uint32_t s : {work_, same_client, same_context, target}) Release(s);
  ReleaseEngine();
  EXPECT_EQ(Bytes(), 0u);
}

// A stored route list replaces the old one, which is freed, rather than being added to it.
TEST_F(SoundSourceTest, AStoreReplacesTheTargetsRouteListsAndPathObjects) {
  const uint32_t target = NewSource(0x1000, 7);
  const uint32_t node = List(target);
  SoundListAppendB(Field(target, offsetof(SoundSource, route_list_a)), 0x0A);
  // The target owns these two nodes, so the store has to free them when it replaces the array, or
  // the final heap count would not be 0.
  Push(target, offsetof(SoundSource, aux_objects), NewNode(1.0f, 1.0f));
  Push(target, offsetof(SoundSource, aux_objects), NewNode(2.0f, 2.0f));
  SoundListAppendB(Field(work_, offsetof(SoundSource, route_list_a)), 0x1A);
  const uint32_t object = NewNode(5.0f, 6.0f);
  // An index the coordinates constructor is not given, so finding 3 in the target shows that the
  // copy takes more than x and y.
  At<PathNode>(object).index = 3;
  Push(work_, offsetof(SoundSource, aux_objects), object);
  // An empty entry has no object to copy; it must stay 0 in its place, so that the count remains
  // 2.
  Push(work_, offsetof(SoundSource, aux_objects), 0);

  SoundProcSync(engine_, work_, kSoundSyncStore, node);

  EXPECT_EQ(Payloads(target, offsetof(SoundSource, route_list_a)), std::vector<uint32_t>{0x1A});
  const std::vector<uint32_t> objects = Words(target, offsetof(SoundSource, aux_objects));
  ASSERT_EQ(objects.size(), 2u);
  ASSERT_NE(objects[0], 0u);
  // The target gets its own copy of the object, since both sides delete their path objects.
  EXPECT_NE(objects[0], object);
  EXPECT_EQ(At<PathNode>(objects[0]).x, 5.0f);
  EXPECT_EQ(At<PathNode>(objects[0]).y, 6.0f);
  EXPECT_EQ(At<PathNode>(objects[0]).index, 3);
  EXPECT_EQ(At<PathNode>(objects[0]).class_table, g_path_node_table.address());
  EXPECT_EQ(objects[1], 0u);

  // Storing a copy without objects empties the target's.
  Release(work_);
  // The working copy was emptied by Release but is still valid, so this store carries empty arrays
  // and lists, and they replace the target's contents too.
  SoundProcSync(engine_, work_, kSoundSyncStore, node);
  EXPECT_TRUE(Words(target, offsetof(SoundSource, aux_objects)).empty());
  EXPECT_TRUE(Payloads(target, offsetof(SoundSource, route_list_a)).empty());

  Release(target);
  ReleaseEngine();
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundSourceTest, APathObjectWithoutABlockIsStoredAsAnEmptyEntry) {
  const uint32_t target = NewSource(0x1000, 7);
  const uint32_t node = List(target);
  Push(work_, offsetof(SoundSource, aux_objects), NewNode(1.0f, 2.0f));
  Push(work_, offsetof(SoundSource, aux_objects), NewNode(3.0f, 4.0f));
  Push(target, offsetof(SoundSource, aux_objects), 0);  // the target's array has its storage
  uint32_t calls = 0;
  // Number 0 is the next allocation. Had the target's array still needed storage, that request
  // would have failed in place of the object's copy.
  FailAllocationNumber(0, &calls);  // the first object's copy

  SoundProcSync(engine_, work_, kSoundSyncStore, node);

  // The filter goes before anything else allocates, and before the local counter whose address it
  // was given goes out of scope.
  SoundHeapSetFailureFilter({});
  const std::vector<uint32_t> objects = Words(target, offsetof(SoundSource, aux_objects));
  // A failed copy does not shorten the array or end the loop: entry 0 is empty, and entry 1 is
  // still copied with its x of 3.
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0], 0u);
  ASSERT_NE(objects[1], 0u);
  EXPECT_EQ(At<PathNode>(objects[1]).x, 3.0f);

  Release(work_);
  Release(target);
  ReleaseEngine();
  EXPECT_EQ(Bytes(), 0u);
}

// Between a load and its store the API side may remove the source and make another with the
// same key: the results go to the new one; with no source of the key nothing is written.
TEST_F(SoundSourceTest, AStoreFollowsTheKeyToARecreatedSourceOrWritesNothing) {
  const uint32_t old_source = NewSource(0x1000, 7);
  const uint32_t old_node = List(old_source);
  // The load gives the working copy the key 0x1000/7, which is all that links it to a source once
  // the node is gone.
  SoundProcSync(engine_, work_, kSoundSyncLoad, old_node);
  // Only the listing ends here; the old source's record stays readable, so the test can check that
  // the next store did not reach it.
  SoundListUnlink(engine_ + offsetof(SoundProcEngine, sources), old_node);
  FillResults(work_);

  SoundProcSync(engine_, work_, kSoundSyncStore, 0);
  EXPECT_EQ(Src(old_source).path_length_a, 0.0f);
  EXPECT_EQ(Src(old_source).changed, 1u);
  const uint32_t before = Bytes();

  const uint32_t new_source = NewSource(0x1000, 7);
  List(new_source);
  SoundProcSync(engine_, work_, kSoundSyncStore, 0);
  EXPECT_EQ(Src(new_source).path_length_a, 12.0f);
  EXPECT_EQ(Payloads(new_source, offsetof(SoundSource, route_list_a)), (std::vector<uint32_t>{0x1A, 0x2A}));
  EXPECT_GT(Bytes(), before);

  for (const uint32_t s : {work_, old_source, new_source}) Release(s);
  ReleaseEngine();
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(SoundSourceTest, AnyModeButStoreLoadsAndNothingRunsWithoutTheEnginesLock) {
  const uint32_t listed = NewSource(0x1000, 7);
  const uint32_t node = List(listed);
  Src(listed).height = 2.0f;
  // The mode 5 stands for any value other than the store's; it takes the load path.
  SoundProcSync(engine_, work_, 5, node);
  EXPECT_EQ(Src(work_).height, 2.0f);
  EXPECT_EQ(Src(work_).client, 0x1000u);

  *g_sound_api_b_lock = 0;
  // The listed height moves on to 3 while the lock word is 0, so the working copy's 2 shows that
  // the sync did nothing.
  Src(listed).height = 3.0f;
  SoundProcSync(engine_, work_, kSoundSyncLoad, node);
  EXPECT_EQ(Src(work_).height, 2.0f);
  ReleaseEngine();
}

}  // namespace
}  // namespace tarn::sound
