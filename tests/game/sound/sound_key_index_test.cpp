// The key index registry: indices from 1 and reused last freed first, reference counts in the
// count word, key 0, lookups of absent keys, the tagged touches and finds, objects detached and
// freed by their memory kind when the last reference goes, a release without references and a
// removal of an absent key that change nothing, and an acquisition without room that is refused.
#include "game/sound/manager/sound_key_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "tests/game/sound/sound_container_fixture.h"

namespace tarn::sound {
namespace {

// The hooks set in SetUp are lambdas without captures, so the objects they receive are noted in
// these globals, which SetUp empties to keep one test's releases out of the next.
std::vector<uint32_t> g_released_waves;
std::vector<uint32_t> g_released_items;

// Gives each test a registry with release hooks that only record, and two guest words, result_ and
// key_, through which indices and keys pass by address. The helpers share key_, so each writes it
// before its call and nothing may rely on its value afterwards.
class SoundKeyIndexTest : public test::SoundContainerTest {
 protected:
  void SetUp() override {
    SoundContainerTest::SetUp();
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    *g_sound_use_flags_word = 0;
    g_released_waves.clear();
    g_released_items.clear();
    g_sound_key_index_release_hooks.wave_release = [](uint32_t o) { g_released_waves.push_back(o); };
    g_sound_key_index_release_hooks.device_release_item = [](uint32_t o) { g_released_items.push_back(o); };
    registry_ = SoundKeyIndexRegistryGet();
    ASSERT_NE(registry_, 0u);
    result_ = Word(0xEEEE);
    key_ = Word(0);
  }
  void TearDown() override {
    // The registry goes while its hooks and locks still stand; clearing either first would take
    // away what a release during the teardown may need.
    SoundKeyIndexRegistryShutdown();
    g_sound_key_index_release_hooks = {};
    SoundLocksDestroy();
    SoundContainerTest::TearDown();
  }
  // Every call on a key other than 0 that succeeds adds a reference, a repeated key included, so a
  // test needs as many Drop calls as Acquire calls to free the index. An object of 0 attaches
  // none.
  uint32_t Acquire(uint32_t key, uint32_t object = 0) {
    At<be<uint32_t>>(key_) = key;
    SoundKeyIndexAcquire(result_, registry_, key_, object);
    return At<be<uint32_t>>(result_);
  }
  // Takes no reference. An absent key is told by an answer equal to EntryCount(), not by 0, so the
  // number that means absent grows with the entries.
  uint32_t Lookup(uint32_t key) {
    At<be<uint32_t>>(key_) = key;
    SoundKeyIndexLookup(result_, registry_, key_);
    return At<be<uint32_t>>(result_);
  }
  // The expectation does not stop the test, so an index without an entry is reported and address 0
  // is still used.
  SoundKeyIndexEntry& Entry(uint32_t index) {
    At<be<uint32_t>>(key_) = index;
    const uint32_t entry = SoundKeyIndexEntryAt(key_);
    EXPECT_NE(entry, 0u) << index;
    return At<SoundKeyIndexEntry>(entry);
  }
  // Gives back one reference. The entry's address is not checked here, so the index must be one
  // that the registry holds.
  void Drop(uint32_t index) {
    At<be<uint32_t>>(key_) = index;
    SoundKeyIndexRelease(SoundKeyIndexEntryAt(key_));
  }
  SoundKeyIndexRegistry& R() { return At<SoundKeyIndexRegistry>(registry_); }
  uint32_t EntryCount() { return R().entries.array.count; }
  uint32_t FreeCount() { return R().free_list.array.count; }

  uint32_t registry_ = 0, result_ = 0, key_ = 0;
};

TEST_F(SoundKeyIndexTest, IndicesStartAtOneAndTheLastFreedIsReusedFirst) {
  EXPECT_EQ(Acquire(0), 0u) << "key 0";
  EXPECT_EQ(EntryCount(), 1u) << "only the reserved entry";
  EXPECT_EQ(Lookup(0x10000001), 1u) << "an absent key answers the entry count";
  EXPECT_EQ(Acquire(0x10000001), 1u);
  EXPECT_EQ(Acquire(0x10000002), 2u);
  EXPECT_EQ(Acquire(0x10000002), 2u);
  // References are counted from bit 8 up, above the flag byte: two of them are 2 * 0x100 = 0x200.
  EXPECT_EQ(Entry(2).count, 0x200u) << "two references, flag byte 0";
  EXPECT_EQ(Lookup(0x10000002), 2u);
  // Index 1 has a single reference, so this removes its key. The entry stays in the array, which
  // still counts 3 (the reserved one, 1 and 2), hence the 3 that the lookup answers.
  Drop(1);
  EXPECT_EQ(Lookup(0x10000001), 3u) << "removed";
  EXPECT_EQ(FreeCount(), 1u);
  EXPECT_EQ(Entry(1).key, 0u) << "the entry is zeroed";
  EXPECT_EQ(Acquire(0x10000003), 1u) << "the freed index comes back";
  EXPECT_EQ(FreeCount(), 0u);
  // Index 2 was acquired twice and goes free at the second drop, before index 1. The free list
  // then ends with 1, which the next acquisition takes.
  Drop(2);
  Drop(2);
  Drop(1);
  EXPECT_EQ(FreeCount(), 2u);
  EXPECT_EQ(Acquire(0x10000004), 1u) << "last freed first";
  Drop(1);
}

TEST_F(SoundKeyIndexTest, KeyReferencesHoldExactlyTheirOwnReferences) {
  const uint32_t reference = Word(0);
  At<be<uint32_t>>(key_) = 0x10000009;
  // The reference word receives the index and accounts for one count; the acquisition by key below
  // adds the second, and the two drops give both back.
  SoundKeyRefInit(reference, registry_, key_);
  const uint32_t index = At<be<uint32_t>>(reference);
  ASSERT_NE(index, 0u);
  EXPECT_EQ(Entry(index).count, 0x100u);
  EXPECT_EQ(SoundKeyIndexAcquireKey(0x10000009), index);
  EXPECT_EQ(Entry(index).count, 0x200u);
  EXPECT_EQ(SoundKeyIndexAcquireKey(0), 0u);
  Drop(index);
  Drop(index);
  EXPECT_EQ(Lookup(0x10000009), EntryCount());
}

TEST_F(SoundKeyIndexTest, TaggedTouchesLeaveNoKeyAndFindsNeedAnObject) {
  struct Case {
    uint32_t id;
    uint32_t stored;  // what the result holds afterwards
  };
  // An id with 1 in its top four bits and the id of all ones store 0; an id without the tag
  // returns before the result is written, which the 0xEEEE put there beforehand shows.
  for (const Case c : {Case{0x10000005, 0}, Case{0xFFFFFFFF, 0}, Case{0x00000005, 0xEEEE}}) {
    At<be<uint32_t>>(result_) = 0xEEEE;
    SoundKeyIndexTouchTag1(result_, c.id);
    EXPECT_EQ(At<be<uint32_t>>(result_), c.stored) << std::hex << c.id;
  }
  EXPECT_EQ(Lookup(0x10000005), EntryCount()) << "the touched key was made and removed again";
  EXPECT_EQ(FreeCount(), 1u) << "its index is free";
  EXPECT_EQ(SoundKeyIndexFindTag2(5), 0u) << "absent";
  const uint32_t index = Acquire(0x20000005);
  EXPECT_EQ(SoundKeyIndexFindTag2(5), 0u) << "present without an object";
  const uint32_t object = SoundHeapAlloc(8);
  // The key exists already, so this attaches the object to the same entry and raises the count to
  // two references.
  Acquire(0x20000005, object);
  EXPECT_EQ(SoundKeyIndexFindTag2(5), index);
  EXPECT_EQ(SoundKeyIndexFindTag2(0x20000005), index) << "the id's top bits are not looked at";
  EXPECT_EQ(Entry(index).count, 0x200u) << "a find takes no reference";
  Drop(index);
  Drop(index);
  EXPECT_TRUE(g_released_waves.empty()) << "aux 0: no kind tag, the object is only freed";
}

TEST_F(SoundKeyIndexTest, TheLastReferenceDetachesAndFreesTheObjectByItsMemoryKind) {
  struct Case {
    uint32_t key, aux;
    bool physical, owned;
  };
  // The top four bits of aux choose the hook and the low bits the memory kind: 0 and 3 go with
  // owned heap objects here, 2 with an owned physical one, 1 with an object the registry must
  // leave alone.
  for (const Case c : {Case{0x30000001, 0x30000000, false, true}, Case{0x10000002, 0x10000002, true, true},
                       Case{0x30000003, 0x30000001, false, false}, Case{0x20000004, 0x20000003, false, true}}) {
    g_released_items.clear();
    g_released_waves.clear();
    const uint32_t object = c.physical ? SoundPhysAlloc(64, 2048) : SoundHeapAlloc(16);
    ASSERT_NE(object, 0u);
    const uint32_t record = Scratch(sizeof(SoundKeyIndexEntry));
    // The record's third field is 0, yet one Drop is enough to remove the key below: the
    // acquisition itself adds the one reference.
    At<SoundKeyIndexEntry>(record) = SoundKeyIndexEntry{c.key, object, 0, c.aux};
    SoundKeyIndexAcquireRecord(result_, registry_, record, 1);
    const uint32_t index = At<be<uint32_t>>(result_);
    EXPECT_EQ(Entry(index).aux, c.aux);
    Drop(index);
    EXPECT_EQ(Lookup(c.key), EntryCount()) << std::hex << c.key;
    // Tag 3 reaches its hook only for an owned object: aux 0x30000001 has the tag, but its object
    // is neither reported nor freed.
    const bool tag3 = (c.aux >> 28) == 3 && c.owned;
    EXPECT_EQ(g_released_items.size(), tag3 ? 1u : 0u) << std::hex << c.key;
    EXPECT_EQ(g_released_waves.size(), (c.aux >> 28) == 2 ? 1u : 0u) << std::hex << c.key;
    if (!c.owned) SoundHeapFree(object);  // not the registry's to free
  }
}

TEST_F(SoundKeyIndexTest, AReleaseWithoutReferencesAndARemovalOfAnAbsentKeyChangeNothing) {
  const uint32_t index = Acquire(0x10000001);
  // Taking 0x100 from 0xAB would borrow through the upper bytes and give 0xFFFFFFAB, a huge
  // reference count, so the release must test for references first.
  Entry(index).count = 0x000000AB;  // a flag byte, no references
  Drop(index);
  EXPECT_EQ(Entry(index).count, 0xABu) << "no wrap to 0xFFFFFFAB";
  EXPECT_EQ(Entry(index).key, 0x10000001u);
  // One reference is put back so that the last Drop can free the index and the teardown finds no
  // live key.
  Entry(index).count = 0x100;
  SoundKeyIndexRemove(registry_, 0x10000077);
  EXPECT_EQ(FreeCount(), 0u);
  EXPECT_EQ(Lookup(0x10000001), index);
  // With the reserved entry and index 1 the count is 2, the first index that has no entry.
  At<be<uint32_t>>(key_) = EntryCount();
  EXPECT_EQ(SoundKeyIndexEntryAt(key_), 0u) << "an index past the entries";
  Drop(index);
}

TEST_F(SoundKeyIndexTest, WithoutRoomAnAcquisitionIsRefusedAndTheRegistryKept) {
  for (uint32_t k = 1; k <= 3; ++k) Acquire(0x10000000 + k);
  Exhaust();
  EXPECT_EQ(Acquire(0x10000009), 0u);
  SoundContainerTest::Release();
  EXPECT_EQ(EntryCount(), 4u);
  EXPECT_EQ(Lookup(0x10000009), 4u);
  // The key tree's header lies 36 bytes into the registry. Its count of 3 shows that the refused
  // key left no node behind, just as the entry count shows no entry.
  EXPECT_EQ(At<SoundTreeHeader>(registry_ + 36).count, 3u);
  for (uint32_t i = 1; i <= 3; ++i) Drop(i);
}

TEST_F(SoundKeyIndexTest, DestroyingWithLiveKeysReportsAndTheNextUseStartsAfresh) {
  Acquire(0x10000001);
  // A report changes this slot to 1, so the 2 written beforehand tells a teardown that reported
  // from one that did not.
  g_sound_report_tables->slots[0] = 2;
  SoundKeyIndexRegistryShutdown();
  EXPECT_EQ(g_sound_report_tables->slots[0], 1u);
  EXPECT_EQ(*g_sound_key_index_registry, 0u);
  // The shutdown freed the old registry, so its address must be fetched anew before R() or any
  // helper uses it.
  registry_ = SoundKeyIndexRegistryGet();
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_EQ(Acquire(0x10000002), 1u);
  Drop(1);
}

TEST_F(SoundKeyIndexTest, TheTeardownChecksOneEntryMoreThanFreeIndicesAndFreesEverything) {
  struct Case {
    uint32_t entries, free;
    bool reported;
  };
  // Every entry but the reserved one should be free at the teardown: 3 entries match 2 free
  // indices plus 1, while 2 entries do not and are reported.
  const Case cases[] = {{3, 2, false}, {2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // The registry made by SetUp must go first, so that the byte count taken next is that of a
    // heap without one.
    SoundKeyIndexRegistryShutdown();
    const uint32_t before = *g_sound_heap_bytes;
    registry_ = SoundKeyIndexRegistryGet();
    Acquire(0x10000001);
    Acquire(0x10000002);
    Drop(1);
    Drop(2);
    ASSERT_EQ(FreeCount(), c.free);
    R().entries.array.count = c.entries;  // within the storage the three entries took
    g_sound_report_tables->slots[0] = 2;
    // The teardown answers 1 and gives all its bytes back whether or not it reported the mismatch.
    EXPECT_EQ(SoundKeyIndexRegistryShutdown(), 1u);
    EXPECT_EQ(g_sound_report_tables->slots[0], c.reported ? 1u : 2u);
    EXPECT_EQ(*g_sound_key_index_registry, 0u);
    EXPECT_EQ(*g_sound_heap_bytes, before);
  }
  // Without a registry the teardown frees nothing and leaves the global 0.
  const uint32_t before = *g_sound_heap_bytes;
  EXPECT_EQ(SoundKeyIndexRegistryShutdown(), 1u);
  EXPECT_EQ(*g_sound_key_index_registry, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, before);
  registry_ = SoundKeyIndexRegistryGet();
}

TEST_F(SoundKeyIndexTest, TheOptionWordIsMissingOnlyWhenZero) {
  // The values set only the lowest bit, only the highest, and all bits, so a test of a single bit
  // or of the sign would fail one of them.
  for (const uint32_t word : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(word);
    *g_sound_use_flags_word = word;
    EXPECT_EQ(SoundGlobalMissing(), word == 0 ? 1u : 0u);
  }
  *g_sound_use_flags_word = 0;
}

}  // namespace
}  // namespace tarn::sound
