// The settings block: guarded setters that store nothing while the block is disabled, the valid
// getters, the pair words, the id tables' finds and replacements (first of equal ids, empty
// and negative counts, an empty source, a count whose size would wrap), the 20-byte table's
// count word and relink, the object list's rebuild, find and release.
#include "game/sound/manager/sound_settings_block.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_slot_params.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

class SoundSettingsBlockTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_settings = SoundSettingsBlock{};
  }
  // Releases the tables first, while the heap made by the base class still exists.
  void TearDown() override {
    SoundSettingsRelease();
    GameHeapTest::TearDown();
  }
  // A {pointer, count} source of 8-byte entries {id, value}.
  uint32_t Source8(std::initializer_list<SoundIdEntry8> entries, uint32_t count) {
    // The count is a separate argument so that a test can claim more entries than it supplies. An
    // empty list gets data address 0. GuestMalloc blocks do not show in g_sound_heap_bytes, which
    // therefore counts only what the settings code allocates.
    const uint32_t data = entries.size() == 0 ? 0 : orvix::console::GuestMalloc(uint32_t(entries.size() * 8));
    uint32_t i = 0;
    for (const SoundIdEntry8& e : entries) GuestRef<SoundIdEntry8>(data + 8 * i++) = e;
    const uint32_t source = orvix::console::GuestMalloc(8);
    GuestRef<SoundTablePair>(source) = SoundTablePair{data, count};
    return source;
  }
  // A {pointer, count} source of 16-byte entries {id, tagged id, A, B}.
  uint32_t Source20(const std::vector<SoundIdSource20>& entries, uint32_t count) {
    // The 4 extra bytes keep the request above zero for an empty list, so unlike Source8 this one
    // has a data address even then.
    const uint32_t data = orvix::console::GuestMalloc(uint32_t(entries.size() * 16 + 4));
    for (uint32_t i = 0; i < entries.size(); ++i) GuestRef<SoundIdSource20>(data + 16 * i) = entries[i];
    const uint32_t source = orvix::console::GuestMalloc(8);
    GuestRef<SoundTablePair>(source) = SoundTablePair{data, count};
    return source;
  }
  SoundSettingsBlock& B() { return *g_sound_settings; }
};

// Setters and getters both depend on the enabled word, but switching it off erases nothing: values
// and flags stay in the block and only the getters turn to 0.
TEST_F(SoundSettingsBlockTest, ADisabledBlockStoresNothing) {
  SoundSettingsSetS1(7);
  SoundSettingsSetMasterWord(9);
  SoundSettingsSetS6(1.5f);
  EXPECT_EQ(SoundSettingsGetValidA(), 0u);
  EXPECT_EQ(B().s1, 0u);
  EXPECT_EQ(B().valid_s1, 0u);
  EXPECT_EQ(B().s0, 0u);
  EXPECT_EQ(B().valid_s6, 0u);

  B().enabled = 1;
  // The master word is stored at once but has no flag of its own. GetValidB looks at S1's flag,
  // which is why the 9 appears only after S1 is set.
  SoundSettingsSetMasterWord(9);
  EXPECT_EQ(SoundSettingsGetValidB(), 0u) << "the master word waits for S1's flag";
  SoundSettingsSetS1(7);
  EXPECT_EQ(SoundSettingsGetValidA(), 7u);
  EXPECT_EQ(SoundSettingsGetValidB(), 9u);
  B().enabled = 0;
  EXPECT_EQ(SoundSettingsGetValidA(), 0u) << "disabled getters answer 0";
  EXPECT_EQ(B().valid_s1, 1u) << "the flags stay";

  B().enabled = 1;
  // One setter with the two words it must write, its value and its flag.
  struct Row {
    void (*set)(uint32_t);
    be<uint32_t> SoundSettingsBlock::*word;
    be<uint32_t> SoundSettingsBlock::*valid;
  };
  const Row rows[] = {
      {SoundSettingsSetS2, &SoundSettingsBlock::s2, &SoundSettingsBlock::valid_s2},
      {SoundSettingsSetS7, &SoundSettingsBlock::s7, &SoundSettingsBlock::valid_s7},
      {SoundSettingsSetS8, &SoundSettingsBlock::s8, &SoundSettingsBlock::valid_s8},
      {SoundSettingsSetS9, &SoundSettingsBlock::s9, &SoundSettingsBlock::valid_s9},
      {SoundSettingsSetS13, &SoundSettingsBlock::s13, &SoundSettingsBlock::valid_s13},
  };
  uint32_t value = 100;
  for (const Row& r : rows) {
    // Values run from 101 to 105, one per setter, so a setter that stored into a neighbour's word
    // would not match.
    r.set(++value);
    EXPECT_EQ(B().*r.word, value);
    EXPECT_EQ(B().*r.valid, 1u);
  }
  // Outside the table because S6 is a float and its setter has another signature.
  SoundSettingsSetS6(1.5f);
  EXPECT_EQ(float(B().s6), 1.5f);
  EXPECT_EQ(B().valid_s6, 1u);
}

// The manager's record view: word +N of SoundMgrSettings is block word +N + 24.
TEST_F(SoundSettingsBlockTest, TheResetClearsItsWordsOnceAndEnablesTheBlock) {
  constexpr uint32_t kRecordWords = 30;  // 120 bytes
  const uint32_t record = g_sound_settings.address() + kSoundMgrSettingsOffset;
  auto word = [&](uint32_t offset) -> be<uint32_t>& { return GuestRef<be<uint32_t>>(record + offset); };
  // Each word gets its own index in the pattern, so a mismatch shows which word moved. The loops
  // cover 29 words, offsets 0 to 112.
  for (uint32_t i = 0; i < kRecordWords - 1; ++i) word(4 * i) = 0xA5000000u + i;
  // Byte offsets of the words that the first reset clears; any other word in the loop must keep
  // its pattern.
  const std::set<uint32_t> cleared = {0, 4, 8, 12, 16, 20, 28, 36, 56, 60, 68, 72, 76, 80, 84, 88, 92, 96};
  EXPECT_EQ(SoundMgrSettingsReset(), 1u);
  for (uint32_t i = 0; i < kRecordWords - 1; ++i) {
    const uint32_t offset = 4 * i;
    EXPECT_EQ(uint32_t(word(offset)), cleared.count(offset) != 0 ? 0u : 0xA5000000u + i) << "word +" << offset;
  }
  // The 29 words just checked are each 0 or a pattern value, so the enabled word, now 1, is not
  // one of them.
  EXPECT_EQ(B().enabled, 1u);
  EXPECT_EQ(B().start_status, 0u) << "the words in front of the record are not its own";
  // The release in TearDown would take a leftover pattern for the address of a table, so both
  // pairs are emptied by hand.
  B().table8 = SoundTablePair{0, 0};  // no storage of theirs to release
  B().table20 = SoundTablePair{0, 0};

  // Values given after the reset survive a second one.
  SoundSettingsSetS1(7);
  SoundSettingsSetS13(3);
  SoundSettingsSetMasterWord(9);
  // The block is already enabled by now, and this reset must leave stored values and flags alone,
  // unlike the first one.
  EXPECT_EQ(SoundMgrSettingsReset(), 1u);
  EXPECT_EQ(SoundSettingsGetValidA(), 7u);
  EXPECT_EQ(SoundSettingsGetValidB(), 9u);
  EXPECT_EQ(B().s13, 3u);
  EXPECT_EQ(B().valid_s13, 1u);
}

// The option needs three things at once: a reset that has run, the flag that only the setter
// raises here, and the locks under which it is read. The steps below add them one by one, and the
// answer is 0 until the last is there.
TEST_F(SoundSettingsBlockTest, TheBankVariantOptionNeedsTheResetAndItsSetter) {
  SoundLocksCreate();
  // Both locks are given up right after creation, so that the holder thread below can take A.
  SoundUnlockB();
  SoundUnlockA();
  // Written straight into the block, past the setter, to show that value and flag alone are not
  // enough.
  B().s13 = 1;
  B().valid_s13 = 1;
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "before the reset, whatever the words hold";
  SoundMgrSettingsReset();
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "the reset clears the option's flag";
  // The reset took the flag away; putting the value back does not bring it back.
  B().s13 = 1;
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "a value without its flag";
  SoundSettingsSetS13(0);
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "a stored 0";
  SoundSettingsSetS13(2);
  EXPECT_EQ(SoundMgrBankVariantOption(), 2u);

  // The getter reads under mutex A: while another thread holds it, the answer waits.
  std::promise<void> held, release;
  std::thread holder([&] {
    // The promise is fulfilled even when the lock fails, otherwise the wait below would hang. The
    // timeout check then reports the failure.
    if (!SoundLockA()) return held.set_value();
    held.set_value();
    release.get_future().wait();
    SoundUnlockA();
  });
  // The getter may start only once the other thread has the lock, or it could answer before there
  // is anything to wait for.
  held.get_future().wait();
  // launch::async forces a real thread. A deferred task would report deferred from wait_for and
  // run only at get().
  auto answer = std::async(std::launch::async, [] { return SoundMgrBankVariantOption(); });
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Must come before answer.get(), since the getter cannot finish while the holder keeps mutex A.
  release.set_value();
  EXPECT_EQ(answer.get(), 2u);
  // The holder has to be out of SoundUnlockA before the locks are destroyed.
  holder.join();
  SoundLocksDestroy();
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "without the locks nothing is read";
}

TEST_F(SoundSettingsBlockTest, PairWordsNeedNoEnabledBlock) {
  // Thirteen words under one index: 0 to 5 are pair_first, 6 to 11 pair_second and 12 the trailing
  // word. Each stores 0x50 plus its index, so 0x56 must be in pair_second[0] and 0x5C in trailing.
  for (uint32_t w = 0; w <= uint32_t(SoundPairWord::kTrailing); ++w) SoundSettingsPairSet(w, 0x50 + w);
  EXPECT_EQ(B().pair_first[0], 0x50u);
  EXPECT_EQ(B().pair_second[0], 0x56u);
  EXPECT_EQ(B().trailing, 0x5Cu);
  // Index 6 + 5 = 11, the last word of pair_second.
  EXPECT_EQ(SoundSettingsPairGet(uint32_t(SoundPairWord::kSecond0) + 5), 0x5Bu);
  SoundSettingsPairSet(13, 1);  // no such word: refused
  EXPECT_EQ(SoundSettingsPairGet(13), 0u);
}

TEST_F(SoundSettingsBlockTest, FindsTakeTheFirstEqualIdAndReplacementsOwnTheirCopy) {
  B().enabled = 1;
  // Id 5 appears twice with different values, so the value found tells which entry was taken.
  SoundIdTableReplace8(Source8({{5, 1.0f}, {6, 2.0f}, {5, 3.0f}}, 3));
  // Three entries of 8 bytes: the table holds its own copy, and the source is not counted.
  EXPECT_EQ(*g_sound_heap_bytes, 24u);
  const uint32_t first = SoundIdTableFind8(5);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(float(GuestRef<SoundIdEntry8>(first).value), 1.0f) << "the first of two";
  EXPECT_EQ(SoundIdTableFind8(6), first + 8);
  EXPECT_EQ(SoundIdTableFind8(7), 0u);
  EXPECT_EQ(SoundIdTableFind52(5), 0u) << "an empty table";

  // Only the count is changed and the storage stays, so these answers come from the count check.
  // It is set back to 3 afterwards, and the address compared below is still that of the first
  // entry.
  B().table8.count = 0;
  EXPECT_EQ(SoundIdTableFind8(5), 0u) << "count 0";
  // Read as a signed number this is -1; as an unsigned one it would send the search far past the
  // three entries.
  B().table8.count = 0xFFFFFFFF;
  EXPECT_EQ(SoundIdTableFind8(5), 0u) << "a negative count";
  B().table8.count = 3;

  B().enabled = 0;
  // A disabled block is expected to turn the call away, so address 0 will do as the source.
  SoundIdTableReplace8(0);
  EXPECT_EQ(SoundIdTableFind8(5), first) << "a disabled block keeps its table";
  B().enabled = 1;
  // With the block enabled, an empty source means an empty table: the old copy is freed and both
  // words of the pair become 0.
  SoundIdTableReplace8(Source8({}, 0));
  EXPECT_EQ(B().table8.offset, 0u);
  EXPECT_EQ(B().table8.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the old storage is freed";
  EXPECT_EQ(SoundIdTableFind8(5), 0u);
}

TEST_F(SoundSettingsBlockTest, ATableWhoseSizeWouldWrapIsRefused) {
  B().enabled = 1;
  // A real table is put in first, so the refusal can be seen to drop the old one as well as to
  // reject the new one.
  SoundIdTableReplace8(Source8({{1, 0.0f}}, 1));
  ASSERT_NE(B().table8.offset, 0u);
  // 0x20000001 × 8 and 0x04EC4EC5 × 52 pass 2^32: wrapped, the sizes would be 8 and 4 bytes.
  SoundIdTableReplace8(Source8({{1, 0.0f}}, 0x20000001));
  // Offset and count must fall together. A wrapped size would have given room for one entry under
  // a count of 0x20000001, and a find would then read beyond the block.
  EXPECT_EQ(B().table8.offset, 0u);
  EXPECT_EQ(B().table8.count, 0u);
  SoundIdTableReplace52(Source8({{1, 0.0f}}, 0x04EC4EC5));
  EXPECT_EQ(B().table52.offset, 0u);
  EXPECT_EQ(B().table52.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "nothing kept, nothing allocated";
}

TEST_F(SoundSettingsBlockTest, TheTwentyByteTableKeepsItsCountInFrontAndResolvesOnlyOnRelink) {
  SoundIdTableReplace20(Source20({{1, 2, 0.5f, 0.25f}}, 1));
  EXPECT_EQ(B().table20.offset, 0u) << "disabled: nothing replaced";
  B().enabled = 1;
  SoundIdTableReplace20(Source20({{7, 0x70, 1.5f, 2.5f}, {8, 0x80, 3.0f, 4.0f}, {7, 0x71, 0.0f, 0.0f}}, 3));
  ASSERT_NE(B().table20.offset, 0u);
  EXPECT_EQ(B().table20.count, 3u);
  // 4 + 60 = 64 bytes, from one allocation.
  EXPECT_EQ(*g_sound_heap_bytes, 4u + 3 * 20) << "one block: the count word and the entries";
  // The stored offset points at the first entry, not at the start of the block. The allocation
  // begins 4 bytes earlier, and freeing has to start there.
  EXPECT_EQ(GuestRef<be<uint32_t>>(B().table20.offset - 4), 3u);
  const uint32_t first = SoundFindEntry20(7);
  ASSERT_EQ(first, B().table20.offset) << "the first of two equal ids";
  const SoundIdEntry20 e = GuestRef<SoundIdEntry20>(SoundFindEntry20(8));
  EXPECT_EQ(e.tagged_id, 0x80u);
  // The source has only four words per entry. The fifth starts at 0 and gets a value only from a
  // relink.
  EXPECT_EQ(e.resolved, 0u);
  EXPECT_EQ(float(e.value_a), 3.0f);
  EXPECT_EQ(float(e.value_b), 4.0f);

  // Mode 0 finds no loaded bank; an unknown mode gives 0 too.
  GuestRef<SoundIdEntry20>(first).resolved = 0x1234;
  *g_sound_mode = 0;
  // The 0x1234 put in just before makes the write visible: a relink that finds nothing must store
  // 0 and not leave the old address behind.
  EXPECT_EQ(SoundIdTableRelinkOk(), 1u);
  EXPECT_EQ(GuestRef<SoundIdEntry20>(first).resolved, 0u);
  GuestRef<SoundIdEntry20>(first).resolved = 0x1234;
  *g_sound_mode = 7;
  // Same check with a mode the relink does not know, again from a nonzero word.
  SoundIdTableRelink();
  EXPECT_EQ(GuestRef<SoundIdEntry20>(first).resolved, 0u);
  *g_sound_mode = kSoundNoMode;

  SoundIdTableReplace20(Source20({}, 0));
  EXPECT_EQ(B().table20.offset, 0u);
  EXPECT_EQ(B().table20.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the whole block, count word included, is freed";
  EXPECT_EQ(SoundFindEntry20(7), 0u);
  // 0x0CCCCCCD entries and their count word pass 2^32: the request fails as a whole.
  SoundIdTableReplace20(Source20({{1, 1, 0.0f, 0.0f}}, 0x0CCCCCCD));
  EXPECT_EQ(B().table20.offset, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundSettingsBlockTest, TheReleaseFreesEveryTableAndDisablesTheBlock) {
  B().enabled = 1;
  SoundSettingsSetS9(5);
  EXPECT_EQ(SoundSettingsGetValidC(), 5u);
  SoundIdTableReplace8(Source8({{5, 1.0f}}, 1));
  // One 52-byte entry: its source holds 52 bytes.
  const uint32_t source52 = Source8({{5, 1.0f}, {}, {}, {}, {}, {}, {}}, 1);
  SoundIdTableReplace52(source52);
  SoundIdTableReplace20(Source20({{1, 2, 0.0f, 0.0f}}, 1));
  // A block stored in words5 belongs to the settings block, so the release must free it along with
  // the three tables.
  B().words5[0] = SoundHeapAlloc(32);
  ASSERT_NE(*g_sound_heap_bytes, 0u);
  SoundSettingsRelease();
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
  EXPECT_EQ(B().enabled, 0u);
  EXPECT_EQ(SoundSettingsGetValidC(), 0u);
  // As this find works on a disabled block too, the 0 shows that the table itself is gone.
  EXPECT_EQ(SoundFindEntry20(1), 0u) << "the find does not look at the enabled word";
  SoundSettingsSetWordA(3);
  EXPECT_EQ(B().word_a, 0u);
  // The release left the block disabled, and a replacement would be ignored in that state.
  B().enabled = 1;
  SoundIdTableReplace20(Source20({}, 0));
  // A stale table address left by the release would be freed again here and push the byte count
  // away from 0.
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "a later replacement frees nothing twice";
}

// The object list's entries carry word lists that the manager empties and frees only while it
// runs: the manager record is marked started and lock B exists.
class SoundObjectListTest : public tarn::test::GuestKernelTest {
 protected:
  // The list is emptied before anything can walk it. The manager record is cleared first and only
  // then marked started, so no state from an earlier test carries over.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_settings = SoundSettingsBlock{};
    *g_sound_object_list = SoundList{0, 0, 0};
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    g_sound_engine_manager->record = SoundEngineManager{};
    g_sound_engine_manager->record.started = 1;
    g_sound_settings->enabled = 1;
  }
  void TearDown() override {
    // Removed first, so that a test that stopped early does not leave its filter active.
    SoundHeapSetFailureFilter({});
    // Comes before the started mark and the locks are taken away, because the entries' word lists
    // are freed only while both are in place.
    SoundSettingsRelease();
    // A leak check for each test of this fixture, whatever the test left on the list.
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    g_sound_engine_manager->record.started = 0;
    SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // The count is signed and separate from the records, so a test can pass a negative one.
  uint32_t Source(const std::vector<std::pair<std::string, uint32_t>>& records, int32_t count) {
    const uint32_t data = orvix::console::GuestMalloc(uint32_t(records.size() * sizeof(SoundObjectSource) + 4));
    for (uint32_t i = 0; i < records.size(); ++i) {
      SoundObjectSource& r = GuestRef<SoundObjectSource>(data + i * uint32_t(sizeof(SoundObjectSource)));
      // Zeroed first because string::copy writes no terminator. With at most size - 1 characters
      // copied, the last byte stays 0 and a longer name is cut.
      std::fill(std::begin(r.name), std::end(r.name), 0);
      records[i].first.copy(r.name, sizeof(r.name) - 1);
      r.key = records[i].second;
    }
    const uint32_t source = orvix::console::GuestMalloc(8);
    GuestRef<SoundTablePair>(source) = SoundTablePair{data, uint32_t(count)};
    return source;
  }
  // A node holds only the entry's address in its payload, so reaching the entry takes two steps.
  // The reference is valid until the next rebuild.
  SoundObjectListEntry& Entry(uint32_t node) { return GuestRef<SoundObjectListEntry>(GuestRef<SoundListNode>(node).payload); }
  std::string Name(uint32_t node) { return &GuestRef<char>(Entry(node).name.text); }
};

TEST_F(SoundObjectListTest, ARebuildKeepsRecordOrderAndTheFindTakesTheFirstKey) {
  SoundObjectListRebuild(Source({{"door", 4}, {"engine", 9}, {"door2", 4}}, 3));
  // A reference to the global list, so the checks below see each rebuild without fetching it
  // again. The node address in second is out of date after the first one.
  const SoundList& list = *g_sound_object_list;
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(g_sound_settings->object_count, 3u);
  const uint32_t second = GuestRef<SoundListNode>(list.head).next;
  EXPECT_EQ(Name(list.head), "door");
  EXPECT_EQ(Name(second), "engine");
  EXPECT_EQ(Name(list.tail), "door2");
  EXPECT_EQ(GuestRef<SoundListNode>(list.tail).prev, second);
  // The find returns an address 12 bytes into the entry, neither the node nor the start of the
  // entry.
  EXPECT_EQ(SoundObjectListFind(4), GuestRef<SoundListNode>(list.head).payload + 12) << "the first of two";
  EXPECT_EQ(SoundObjectListFind(5), 0u);

  // The manager's key words land in the found entry's list and go with the list.
  SoundKeyWordsAdd(0, 0xAB, 2, 9);
  EXPECT_EQ(Entry(second).word_count, 3);
  SoundObjectListRebuildB(Source({{"x", 1}}, 1));
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(SoundObjectListFind(9), 0u) << "a rebuild starts from an empty list";

  // A negative count builds nothing but still clears the old list. The list's own count is then 0,
  // while object_count keeps -2 as 0xFFFFFFFE, so the two can differ.
  SoundObjectListRebuild(Source({{"x", 1}}, -2));
  EXPECT_EQ(list.head, 0u);
  EXPECT_EQ(list.tail, 0u);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(g_sound_settings->object_count, 0xFFFFFFFEu) << "the negative count is stored as it stands";
  // The entry, its name, its node and the key words of the earlier lists have all been given back.
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
  EXPECT_EQ(SoundObjectListFind(1), 0u);
}

TEST_F(SoundObjectListTest, AnEntryWithoutANodeIsDestroyedAndTheListStaysWhole) {
  // List nodes are the only 12-byte engine blocks of a rebuild with these names.
  int calls = 0;
  // The size test comes first, so calls counts node requests only. The second of them is the node
  // for "b", and the one for "c" succeeds again.
  SoundHeapSetFailureFilter([&](uint32_t size) { return size == sizeof(SoundListNode) && ++calls == 2; });
  SoundObjectListRebuild(Source({{"a", 1}, {"b", 2}, {"c", 3}}, 3));
  SoundHeapSetFailureFilter({});
  const SoundList& list = *g_sound_object_list;
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(Name(list.head), "a");
  EXPECT_EQ(Name(list.tail), "c");
  // "a" links straight to "c": the failed record leaves no gap, and the rebuild goes on with the
  // records after it.
  EXPECT_EQ(GuestRef<SoundListNode>(list.head).next, list.tail);
  EXPECT_EQ(SoundObjectListFind(2), 0u);
  // Empties the list, so any bytes still counted could only come from the entry that never got a
  // node.
  SoundObjectListRebuild(Source({}, 0));
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the lost entry's name went with it";

  // Disabled: the rebuild leaves the list.
  SoundObjectListRebuild(Source({{"a", 1}}, 1));
  // The list is still filled when the test ends with the block disabled. The check in TearDown
  // therefore also needs the release to free it in that state.
  g_sound_settings->enabled = 0;
  SoundObjectListRebuild(Source({}, 0));
  EXPECT_NE(SoundObjectListFind(1), 0u);
}

}  // namespace
}  // namespace tarn::sound
