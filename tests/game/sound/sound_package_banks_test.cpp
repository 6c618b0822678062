// Package banks by name over package files of the package and group writers, with the secondary
// package on and off: loads into both slots and halves with their resident groups, the current
// group's switch, the slot rules, the first node arrays released after a load, the reload into
// the kept headers, the shutdown; damaged packages and groups refused with the slot empty and the
// heap and physical memory back where they started.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_bank_by_name.h"
#include "game/sound/manager/sound_bank_system.h"
#include "game/sound/manager/sound_companion_hooks.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_group_data.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/game_folder.h"
#include "tools/sound_data/sound_companion_writer.h"
#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_group_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// The top bits of a node id say where the node lives: 0x80000000 the global slot instead of the
// level slot, 0x40000000 the slot's second half, 0x20000000 the second node array. The low bits
// are the index, so node 2 of a level bank in the secondary half is 0x40000000 | 0x20000000 | 2 =
// 0x60000002.
constexpr uint32_t kGlobalBits = 0x80000000u, kHalfBits = 0x40000000u, kSecondBits = 0x20000000u;
// Two switchable groups, so that a switch has something to replace. Their ids must stay apart from
// the resident group's and from 7 and 9, which the tests below use as ids that match no wanted
// group.
constexpr int32_t kGroupA = 3, kGroupB = 4;

// Each byte is seven more than the one before, modulo 256, so Bytes(3, 0x40) is 0x40, 0x47, 0x4E.
// A test calls it again with the same length and seed to get the expected content, and another
// seed shifts the whole pattern, which exposes data read from the wrong chunk.
std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(seed + 7 * i);
  return b;
}

// Sets the kind and the content and leaves the other fields at their defaults. The damage cases
// later overwrite read_bytes, file_offset or buffer_size on the result.
tools::SoundGroupChunkDesc Chunk(uint32_t kind, std::vector<uint8_t> bytes) {
  tools::SoundGroupChunkDesc c;
  c.kind = kind;
  c.bytes = std::move(bytes);
  return c;
}

// Node ids of a bank whose ids carry bits: first array {0: type 8}, second array {1, 2, 3: type
// 6, 4: type 8}.
uint32_t Second(uint32_t bits, uint32_t index) { return bits | kSecondBits | index; }

// A bank and its groups travel as a pair until Package hands the groups over separately, so a test
// can damage either side before the file is written.
struct BankDesc {
  tools::SoundPackageBankDesc bank;
  std::vector<tools::SoundPackageGroupDesc> groups;
};

// The bits go into every definition and node id, while bank_id seeds the chunk bytes. Level1 and
// Level2 share all their ids, so their bank ids and chunk contents are what tell them apart.
BankDesc Bank(const std::string& name, uint32_t global, uint32_t bank_id, uint32_t bits) {
  BankDesc d;
  d.bank.name = name;
  d.bank.global = global;
  d.bank.bank_id = bank_id;
  tools::SoundSectionDesc& s = d.bank.section;
  s.definitions = {tools::WriteSoundPackageDefinition(bits | 0, 3), tools::WriteSoundPackageDefinition(bits | 1, 3)};
  s.first_nodes = {tools::WriteSoundPlainNode(bits | 0, 8)};
  // Indexes go on from the first array, which holds one node, so the second array starts at 1. The
  // three sample nodes get their data from a group; a type 8 node is made during the load.
  s.second_nodes = {tools::WriteSoundSampleNode(Second(bits, 1)), tools::WriteSoundSampleNode(Second(bits, 2)),
                    tools::WriteSoundSampleNode(Second(bits, 3)),
                    tools::WriteSoundPlainNode(Second(bits, 4), 8)};
  s.blob = Bytes(16, 0x40);
  tools::SoundPackageGroupDesc resident;
  resident.id = kSoundResidentGroup;
  // Node 1 takes its data at offset 0 of a 64-byte chunk, so its data address must equal the
  // chunk's buffer address.
  resident.nodes = {{Second(bits, 1), 0}};
  resident.chunks = {Chunk(1, Bytes(64, uint8_t(bank_id)))};
  tools::SoundPackageGroupDesc a;
  a.id = kGroupA;
  // The offset 8 is not zero on purpose: the switch test expects node 2's data at the buffer plus
  // 8. The skip id in the middle checks that the loader goes on to the entries behind it.
  a.nodes = {{Second(bits, 2), 8}, {tools::kSoundGroupSkipId, 0}, {Second(bits, 4), 0}};
  a.chunks = {Chunk(1, Bytes(32, uint8_t(bank_id + 1)))};
  tools::SoundPackageGroupDesc b;
  b.id = kGroupB;
  b.nodes = {{Second(bits, 3), 4}};
  // Two chunks of one kind: the node takes the first; the physical one serves no node.
  b.chunks = {Chunk(1, Bytes(16, uint8_t(bank_id + 2))), Chunk(1, Bytes(24, 0x11)), Chunk(0, Bytes(48, 0x22))};
  // The order is relied on: the damage cases reach the resident group as groups[0] and group A as
  // groups[1].
  d.groups = {resident, a, b};
  return d;
}

// The package's banks: "Global", "Level1" and "Level2"; the secondary's ids carry the half bit.
std::vector<BankDesc> Banks(uint32_t package) {
  const uint32_t half = package != 0 ? kHalfBits : 0;
  // The order matters here too, since tests damage or erase index 1 to hit Level1. The two level
  // banks may share ids because one level slot holds one of them at a time.
  return {Bank("Global", 1, 10, kGlobalBits | half), Bank("Level1", 0, 20, half), Bank("Level2", 0, 21, half)};
}

// Banks and groups are collected in step, so that the groups at position i belong to the bank at
// position i. The groups are set after all banks are in place.
tools::SoundPackageDesc Package(const std::vector<BankDesc>& banks) {
  tools::SoundPackageDesc p;
  std::vector<std::vector<tools::SoundPackageGroupDesc>> groups;
  for (const BankDesc& b : banks) {
    p.banks.push_back(b.bank);
    groups.push_back(b.groups);
  }
  tools::SoundPackageGroupsSet(p, groups);
  return p;
}

// The parameter is the secondary package's setting: with it off a load fills half 0 of a slot,
// with it on both halves. SetUp writes both package files either way, so the setting alone decides
// what is read.
class SoundPackageBanksTest : public test::GuestKernelTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_output_bytes = 0;
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    test::SoundBankFilesIn("game:\\sound\\");
    // A failed start ends SetUp here and skips the test body, but TearDown still runs, with name_
    // still 0.
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
    SoundBankRegistryInit();
    // The block must be enabled before the setter below is called, because SoundSettingsSetS13
    // leaves its word unchanged while the block is disabled.
    g_sound_settings->enabled = 1;
    SoundSettingsSetS13(Secondary() ? 1u : 0u);
    // The name buffer is allocated before the baselines are taken, so its 64 bytes count as part
    // of them. Taken the other way round, every ExpectMemoryBack would be off by this buffer.
    name_ = SoundHeapAlloc(64);
    heap_ = *g_sound_heap_bytes;
    physical_ = *g_sound_output_bytes;
    Write(0, Banks(0));
    Write(1, Banks(1));
  }
  void TearDown() override {
    // A test may have shut the registry down already, and a second shutdown returns 0. The
    // shutdown comes first because it still needs the heap, the files and the locks that are taken
    // down after it.
    if (R().initialised != 0) SoundMode1Shutdown();
    SoundHeapFree(name_);
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  bool Secondary() const { return GetParam(); }
  // The number of halves a load fills, used as the loop bound wherever a test looks into loaded
  // halves; half 1 has no header to read while the secondary package is off.
  uint32_t Halves() const { return Secondary() ? 2 : 1; }
  SoundBankRegistry& R() { return SoundBankRegistryGet(); }
  // Tests call this again after a load to change the files under a loaded bank, which a reload
  // then reads.
  void Write(uint32_t package, const std::vector<BankDesc>& banks) {
    game_.Write("sound/" + tools::SoundPackageFileName(package), tools::WriteSoundPackage(Package(banks)));
  }
  // Copies the text with its terminator into the one shared guest buffer, so the next call
  // overwrites the name. At most 63 bytes are written, which leaves room for 62 characters and the
  // zero.
  uint32_t Name(const std::string& text) {
    for (uint32_t i = 0; i <= text.size() && i < 63; ++i) GuestRef<char>(name_ + i) = i < text.size() ? text[i] : 0;
    return name_;
  }
  uint32_t Load(const std::string& name) { return SoundBankLoadByName(Name(name), 0, 0, 0, 0); }
  // The half must be loaded: its header address is 0 when it is empty.
  SoundBankHeader& H(const SoundBankHalf& half) { return GuestRef<SoundBankHeader>(half.header); }
  SoundBankNode& Node(uint32_t id) { return GuestRef<SoundBankNode>(SoundNodeAt(id)); }
  // Items lie 8 bytes apart. The result is a copy, so it does not follow later changes of the
  // list.
  SoundGroupItem Item(uint32_t items, uint32_t j) { return GuestRef<SoundGroupItem>(items + 8 * j); }
  bool BytesAt(uint32_t address, const std::vector<uint8_t>& expected) {
    return std::memcmp(memory().At<uint8_t>(address), expected.data(), expected.size()) == 0;
  }
  // The slot's halves hold the bank with its resident group, whose node took its chunk's data.
  void ExpectLoaded(const SoundBankSlot& slot, uint32_t bits, uint32_t bank_id) {
    EXPECT_EQ(slot.loaded, 1u);
    // Both halves are visited in either mode, so that a half filled although its package is off is
    // noticed as well.
    for (uint32_t half = 0; half < 2; ++half) {
      const SoundBankHalf& h = slot.halves[half];
      if (half >= Halves()) {
        EXPECT_EQ(h.bank_id, kSoundNoBank) << "the secondary half stays empty without its package";
        continue;
      }
      const uint32_t b = bits | (half != 0 ? kHalfBits : 0);
      EXPECT_EQ(h.bank_id, int32_t(bank_id));
      EXPECT_EQ(h.resident_loaded, 1u);
      EXPECT_EQ(h.current_group, kSoundNoBank);
      // The item is read next, so a wrong count must stop here. The assertion leaves this helper
      // alone; the calling test goes on.
      ASSERT_EQ(h.resident_item_count, 1u);
      const SoundGroupItem item = Item(h.resident_items, 0);
      EXPECT_EQ(item.memory_kind, 1u);
      // The chunk was written with the bank id as its seed, so bytes of Level2 (21) cannot pass
      // for those of Level1 (20).
      EXPECT_TRUE(BytesAt(item.buffer, Bytes(64, uint8_t(bank_id))));
      EXPECT_EQ(Node(Second(b, 1)).word(12), item.buffer + 0) << "the node's data is its chunk's";
      EXPECT_NE(SoundNodePayload(SoundNodeAt(Second(b, 1))), 0u);
      EXPECT_EQ(SoundNodePayload(SoundNodeAt(Second(b, 2))), 0u) << "group A's node waits for its group";
      // Node 0 must still have its payload although the array of records it was made from is
      // released, as the check below demands.
      EXPECT_NE(SoundNodePayload(SoundNodeAt(b | 0)), 0u) << "the first array's resident node";
      EXPECT_EQ(H(h).first_nodes, 0u) << "the first array goes after the load";
      EXPECT_NE(H(h).definitions, 0u);
      EXPECT_NE(H(h).second_block, 0u);
      EXPECT_NE(H(h).group_block, 0u);
    }
  }
  // Looks at both halves in either mode, so a failed or finished operation must not leave the
  // other half filled.
  void ExpectSlotEmpty(const SoundBankSlot& slot) {
    EXPECT_EQ(slot.loaded, 0u);
    for (const SoundBankHalf& h : slot.halves) {
      EXPECT_EQ(h.bank_id, kSoundNoBank);
      EXPECT_EQ(h.header, 0u);
      EXPECT_EQ(h.resident_loaded, 0u);
      EXPECT_EQ(h.current_group, kSoundNoBank);
      EXPECT_EQ(h.resident_items, 0u);
      EXPECT_EQ(h.current_items, 0u);
    }
  }
  // Package directories live on the heap too, so they have to be gone before this is called:
  // through SoundPackageDirUnload, through a shutdown or through a failed load, which drops them
  // itself.
  void ExpectMemoryBack() {
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), heap_) << "the heap holds what a load made";
    EXPECT_EQ(uint32_t(*g_sound_output_bytes), physical_) << "physical memory holds a chunk";
  }

  orvix::test::GameFolder game_;
  uint32_t name_ = 0, heap_ = 0, physical_ = 0;
};

// Each test runs twice, first with the secondary package off and then with it on; the suffix shows
// which run failed.
INSTANTIATE_TEST_SUITE_P(SecondaryPackage, SoundPackageBanksTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "On" : "Off"; });

TEST_P(SoundPackageBanksTest, BanksLoadIntoTheirSlotsWithTheirResidentGroupsAndUnloadToNothing) {
  // The global bank has to come first, as it is refused once a level bank is in place. Checking
  // its slot after the second load also shows that loading the level bank left it intact.
  ASSERT_EQ(Load("Global"), 1u);
  ASSERT_EQ(Load("level1"), 1u) << "names match without letter case";
  ExpectLoaded(R().global_slot, kGlobalBits, 10);
  ExpectLoaded(R().level_slot, 0, 20);
  EXPECT_STREQ(R().global_slot.name, "Global");
  EXPECT_STREQ(R().level_slot.name, "Level1") << "the slot takes the directory's spelling";

  // Asking for a bank that is already there must succeed without allocating, so the heap count is
  // compared around the two calls.
  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(Load("LEVEL1"), 1u) << "the loaded level bank";
  EXPECT_EQ(Load("Global"), 1u) << "a global bank is loaded";
  EXPECT_EQ(uint32_t(*g_sound_heap_bytes), heap) << "neither read anything";

  EXPECT_EQ(SoundGlobalBankUnload(0), 0u) << "the level bank goes first";
  EXPECT_EQ(R().global_slot.loaded, 1u);
  EXPECT_EQ(SoundLevelBankRelease(), 1u);
  ExpectSlotEmpty(R().level_slot);
  EXPECT_EQ(SoundLevelBankUnload(0), 1u) << "no level bank: nothing to do";
  EXPECT_EQ(SoundGlobalBankUnload(0), 1u);
  ExpectSlotEmpty(R().global_slot);
  // The unloads may have read the directories again, so they are released by hand before the heap
  // is compared. Releasing one that is not loaded does no harm and returns 1.
  SoundPackageDirUnload(0);
  SoundPackageDirUnload(1);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, ALevelBankReplacesTheOtherAndAGlobalBankWaitsForTheLevelSlot) {
  ASSERT_EQ(Load("Level1"), 1u);
  EXPECT_EQ(Load("Global"), 0u) << "not while a level bank is loaded";
  EXPECT_EQ(R().global_slot.loaded, 0u);
  // Level2 goes in without an explicit unload of Level1. The bank id 21 and the chunk bytes seeded
  // with it prove the replacement, since the node ids are the same in both.
  ASSERT_EQ(Load("Level2"), 1u);
  ExpectLoaded(R().level_slot, 0, 21);
  EXPECT_STREQ(R().level_slot.name, "Level2");

  EXPECT_EQ(SoundBankUnloadByName(Name("Missing"), 0), 0u);
  EXPECT_EQ(R().primary_directory_loaded, 0u) << "a missing name drops the directories";
  EXPECT_EQ(R().level_slot.loaded, 1u);
  EXPECT_EQ(SoundLevelBankRelease(), 1u) << "the directories are read again";
  SoundPackageDirUnload(0);
  SoundPackageDirUnload(1);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, TheSwitchReplacesTheCurrentGroupInEveryHalf) {
  EXPECT_EQ(SoundGroupSwitch(kGroupA), 0u) << "no bank loaded";
  ASSERT_EQ(Load("Global"), 1u);
  ASSERT_EQ(SoundGroupSwitch(kGroupA), 1u) << "only the global bank: its slot";
  // Without a level bank the switch acts on the global slot. This choice of A is checked again at
  // the end of the test, after the level slot has gone through A and B.
  EXPECT_EQ(R().global_slot.halves[0].current_group, kGroupA);
  ASSERT_EQ(Load("Level1"), 1u);
  ASSERT_EQ(SoundGroupSwitch(kGroupA), 1u) << "the level slot first";
  for (uint32_t half = 0; half < Halves(); ++half) {
    const SoundBankHalf& h = R().level_slot.halves[half];
    const uint32_t bits = half != 0 ? kHalfBits : 0;
    EXPECT_EQ(h.current_group, kGroupA);
    ASSERT_EQ(h.current_item_count, 1u);
    EXPECT_EQ(Node(Second(bits, 2)).word(12), Item(h.current_items, 0).buffer + 8);
    // The seed is bank id 20 plus 1, the one Bank gives to group A's chunk.
    EXPECT_TRUE(BytesAt(Item(h.current_items, 0).buffer, Bytes(32, 21)));
  }
  // The list address and the heap count must both survive a switch to the group that is already
  // current, which shows that it was not unloaded and read again.
  const uint32_t items = R().level_slot.halves[0].current_items;
  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(SoundGroupSwitch(kGroupA), 1u) << "already current";
  EXPECT_EQ(R().level_slot.halves[0].current_items, items);
  EXPECT_EQ(uint32_t(*g_sound_heap_bytes), heap);

  // Group A has no chunk of kind 0, so group B's 48-byte one must raise the physical count above
  // this value.
  const uint32_t physical = *g_sound_output_bytes;
  ASSERT_EQ(SoundGroupSwitch(kGroupB), 1u);
  for (uint32_t half = 0; half < Halves(); ++half) {
    const SoundBankHalf& h = R().level_slot.halves[half];
    const uint32_t bits = half != 0 ? kHalfBits : 0;
    EXPECT_EQ(h.current_group, kGroupB);
    // One item per chunk, in the order of the group's chunk list, including the two chunks that
    // serve no node.
    ASSERT_EQ(h.current_item_count, 3u);
    EXPECT_EQ(Item(h.current_items, 2).memory_kind, 0u);
    EXPECT_EQ(Node(Second(bits, 3)).word(12), Item(h.current_items, 0).buffer + 4) << "the first chunk of its kind";
    EXPECT_EQ(SoundNodePayload(SoundNodeAt(Second(bits, 2))), 0u) << "group A's node let go";
    EXPECT_NE(SoundNodePayload(SoundNodeAt(Second(bits, 1))), 0u) << "the resident node stays";
  }
  EXPECT_GT(uint32_t(*g_sound_output_bytes), physical);
  EXPECT_EQ(R().global_slot.halves[0].current_group, kGroupA) << "the global slot keeps its group";
}

TEST_P(SoundPackageBanksTest, RefusedGroupRequestsLeaveTheLoadedGroupsAsTheyAre) {
  ASSERT_EQ(Load("Level1"), 1u);
  // A reference into the registry, so the checks after each refused call read the slot's present
  // state.
  const SoundBankHalf& h = R().level_slot.halves[0];
  const uint32_t resident = h.resident_items;
  EXPECT_EQ(SoundGroupHalfLoad(kSoundResidentGroup, 0, 0), 0u) << "the resident group is loaded";
  EXPECT_EQ(SoundGroupHalfUnload(kGroupA, 0, 0), 0u) << "no current group";
  ASSERT_EQ(SoundGroupLoad(kGroupA, 0), 1u);
  const uint32_t current = h.current_items;
  EXPECT_EQ(SoundGroupHalfLoad(kGroupB, 0, 0), 0u) << "a current group is loaded";
  EXPECT_EQ(SoundGroupHalfLoad(kSoundResidentGroup, 0, 0), 0u);
  EXPECT_EQ(SoundGroupHalfUnload(kSoundNoBank, 0, 0), 0u);
  EXPECT_EQ(SoundGroupHalfUnload(kGroupB, 0, 0), 0u) << "not the current group";
  EXPECT_EQ(SoundGroupHalfUnload(kSoundResidentGroup, 0, 0), 0u) << "the resident group stays under a current one";
  EXPECT_EQ(SoundGroupHalfLoad(9, 0, 1), 0u) << "no such group";
  // The addresses taken before the refused calls must be unchanged; the same group id alone would
  // not show that a list was freed and made again.
  EXPECT_EQ(h.resident_items, resident);
  EXPECT_EQ(h.current_items, current);
  EXPECT_EQ(h.current_group, kGroupA);
  EXPECT_EQ(h.resident_loaded, 1u);
  EXPECT_EQ(SoundGroupUnload(kGroupA, 0), 1u);
  EXPECT_EQ(h.current_group, kSoundNoBank);
  EXPECT_EQ(h.current_items, 0u);
  EXPECT_EQ(h.current_item_count, 0u);
}

TEST_P(SoundPackageBanksTest, TheReloadReadsTheBanksAgainIntoTheirKeptHeadersAndRestoresTheGroups) {
  ASSERT_EQ(Load("Global"), 1u);
  // With no level bank loaded yet this sets the global slot's group, and the switch after Level1
  // sets the level slot's. The two slots end up with different groups, so the reload has to
  // restore each one's own.
  ASSERT_EQ(SoundGroupSwitch(kGroupB), 1u);
  ASSERT_EQ(Load("Level1"), 1u);
  ASSERT_EQ(SoundGroupSwitch(kGroupA), 1u);
  // Indexed by slot and half. Half 1 is filled and read under the same Halves() bound, so it stays
  // untouched while the secondary package is off.
  uint32_t headers[2][2], blocks[2][2];
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t half = 0; half < Halves(); ++half) {
      headers[s][half] = R().slot(s).halves[half].header;
      blocks[s][half] = H(R().slot(s).halves[half]).second_block;
    }
  }
  SoundMode1Reload();
  for (uint32_t s = 0; s < 2; ++s) {
    for (uint32_t half = 0; half < Halves(); ++half) {
      const SoundBankHalf& h = R().slot(s).halves[half];
      EXPECT_EQ(h.header, headers[s][half]) << "the kept header";
      EXPECT_EQ(H(h).second_block, blocks[s][half]) << "the same size keeps the second-array block";
      EXPECT_EQ(h.current_group, s == kSoundBankSlotGlobal ? kGroupB : kGroupA);
      EXPECT_EQ(h.resident_loaded, 1u);
      EXPECT_EQ(H(h).first_nodes, 0u);
    }
  }
  EXPECT_STREQ(R().level_slot.name, "Level1");
  EXPECT_EQ(R().level_slot.loaded, 1u);
}

TEST_P(SoundPackageBanksTest, TheReloadWithOnlyTheGlobalBankLeavesTheLevelSlotAlone) {
  ASSERT_EQ(Load("Global"), 1u);
  ASSERT_EQ(SoundGroupSwitch(kGroupB), 1u);
  const uint32_t header = R().global_slot.halves[0].header;
  SoundMode1Reload();
  EXPECT_EQ(R().global_slot.loaded, 1u);
  EXPECT_EQ(R().global_slot.halves[0].header, header);
  EXPECT_EQ(R().global_slot.halves[0].current_group, kGroupB);
  ExpectSlotEmpty(R().level_slot);
  EXPECT_EQ(SoundGlobalBankUnload(0), 1u);
  SoundPackageDirUnload(0);
  SoundPackageDirUnload(1);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, AReloadFromDamagedFilesLeavesTheSlotsEmptyAndTheShutdownFreesEverything) {
  ASSERT_EQ(Load("Global"), 1u);
  ASSERT_EQ(Load("Level1"), 1u);
  for (uint32_t package = 0; package < 2; ++package) {
    std::vector<BankDesc> banks = Banks(package);
    // One byte more than the 64-byte buffer of Level1's resident chunk. Both packages get the
    // damage, so the outcome is the same in either mode, while the global bank in the same files
    // stays good.
    banks[1].groups[0].chunks[0].read_bytes = 65;
    Write(package, banks);
  }
  SoundMode1Reload();
  EXPECT_EQ(R().global_slot.loaded, 1u);
  EXPECT_EQ(R().level_slot.loaded, 0u) << "its resident group no longer loads";
  EXPECT_EQ(SoundMode1Shutdown(), 1u);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, AReloadOfABankGoneFromThePackagesFreesWhatItsUnloadKept) {
  ASSERT_EQ(Load("Level1"), 1u);
  for (uint32_t package = 0; package < 2; ++package) {
    std::vector<BankDesc> banks = Banks(package);
    // Index 1 is Level1; Global and Level2 remain. The reload then cannot find the bank whose
    // header it kept, and the heap check at the end shows whether that header was freed.
    banks.erase(banks.begin() + 1);
    Write(package, banks);
  }
  SoundMode1Reload();
  ExpectSlotEmpty(R().level_slot);
  EXPECT_EQ(SoundMode1Shutdown(), 1u);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, AReloadOfADamagedSectionFreesWhatItsUnloadKept) {
  ASSERT_EQ(Load("Level1"), 1u);
  for (uint32_t package = 0; package < 2; ++package) {
    std::vector<BankDesc> banks = Banks(package);
    // 50 bytes hold the 44-byte section header but not the two definitions of 104 bytes behind it,
    // so the section is refused after its header fits.
    banks[1].bank.section_size = 50;
    Write(package, banks);
  }
  SoundMode1Reload();
  ExpectSlotEmpty(R().level_slot);
  EXPECT_EQ(SoundMode1Shutdown(), 1u);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, TheReloadWithNoBankOnlyDropsTheDirectories) {
  // A directory is the one thing on the heap here, so the last check proves that the reload freed
  // it.
  ASSERT_NE(SoundPackageDirLoad(0), 0u);
  SoundMode1Reload();
  EXPECT_EQ(R().primary_directory_loaded, 0u);
  ExpectSlotEmpty(R().global_slot);
  ExpectSlotEmpty(R().level_slot);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, TheShutdownUnloadsBothBanksOnceAndRefusesEverythingAfter) {
  ASSERT_EQ(Load("Global"), 1u);
  ASSERT_EQ(Load("Level1"), 1u);
  ASSERT_EQ(SoundGroupSwitch(kGroupA), 1u);
  EXPECT_EQ(SoundMode1Shutdown(), 1u);
  EXPECT_EQ(R().initialised, 0u);
  ExpectSlotEmpty(R().global_slot);
  ExpectSlotEmpty(R().level_slot);
  for (uint32_t p : {0u, 1u}) {
    // The same version value and empty entries that a directory has right after the registry is
    // set up.
    EXPECT_EQ(R().directory(p).version, 0xFFFFFFFEu);
    EXPECT_EQ(R().directory(p).entries, 0u);
    EXPECT_EQ(R().directory_loaded(p), 0u);
  }
  ExpectMemoryBack();
  EXPECT_EQ(SoundMode1Shutdown(), 0u) << "the second shutdown";
  EXPECT_EQ(Load("Level1"), 0u) << "not initialised";
  EXPECT_EQ(SoundGroupLoad(kGroupA, 0), 0u);
  EXPECT_EQ(SoundGroupUnload(kGroupA, 0), 0u);
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, LoadedBanksBringTheirCompanionSectionsAndTakeThemAway) {
  // Both words are set before the first load, since it is the load that attaches the bank's
  // companion section.
  g_sound_settings->valid_s1 = 1;
  g_sound_settings->s0 = 1;
  game_.Write("sound/companion.CM4",
              tools::WriteSoundCompanionFile(tools::SoundCompanionFileOf(
                  {tools::SoundCompanionSectionOf("Global", {{1, 10}}), tools::SoundCompanionSectionOf("Level1", {{2, 20}})})));
  ASSERT_EQ(Load("Global"), 1u);
  const uint32_t map = *g_sound_companion_map;
  ASSERT_NE(map, 0u);
  ASSERT_EQ(Load("Level1"), 1u);
  EXPECT_EQ(*g_sound_companion_map, map);
  EXPECT_EQ(SoundLevelBankRelease(), 1u);
  EXPECT_EQ(*g_sound_companion_map, map) << "the global bank's key stays";
  EXPECT_EQ(SoundGlobalBankUnload(0), 1u);
  EXPECT_EQ(*g_sound_companion_map, 0u) << "the last detach destroys the map";

  // The same two banks once more, this time let go by the shutdown instead of by single unloads.
  ASSERT_EQ(Load("Global"), 1u);
  ASSERT_EQ(Load("Level1"), 1u);
  EXPECT_EQ(SoundMode1Shutdown(), 1u);
  EXPECT_EQ(*g_sound_companion_map, 0u) << "the shutdown drops the map";
  ExpectMemoryBack();
}

TEST_P(SoundPackageBanksTest, ABankWithoutItsCompanionSectionStaysLoadedButTheLoadFails) {
  g_sound_settings->valid_s1 = 1;
  g_sound_settings->s0 = 1;
  EXPECT_EQ(Load("Level1"), 0u) << "no companion file";
  EXPECT_EQ(R().level_slot.loaded, 1u);
  EXPECT_EQ(R().level_slot.halves[0].bank_id, 20);
  EXPECT_EQ(R().level_slot.halves[0].resident_loaded, 1u);
  EXPECT_EQ(R().primary_directory_loaded, 0u) << "the directories go all the same";
  // Written after the failed load, so the release meets a section that was not there when the bank
  // came in.
  game_.Write("sound/companion.CM4", tools::WriteSoundCompanionFile(tools::SoundCompanionFileOf(
                                         {tools::SoundCompanionSectionOf("Level1", {{2, 20}})})));
  EXPECT_EQ(SoundLevelBankRelease(), 1u) << "its unload reads the directories again";
  EXPECT_EQ(*g_sound_companion_map, 0u) << "the detach leaves the map empty";
  ExpectSlotEmpty(R().level_slot);
  SoundPackageDirUnload(0);
  SoundPackageDirUnload(1);
  ExpectMemoryBack();
}

// A damage to Level1's banks in both packages; the load must fail.
struct Damage {
  const char* what;
  // Runs on Level1 of each package in turn. Ids are taken from the bank it is given, because those
  // of the secondary package carry the half bit.
  std::function<void(BankDesc&)> apply;
};

TEST_P(SoundPackageBanksTest, DamagedResidentGroupsAreRefusedWithTheSlotEmptyAndTheMemoryBack) {
  // Each case breaks one limit of a 64-byte chunk or of a half with nodes 0 to 4. A data offset of
  // 64 is the first byte past the chunk, the index 1 | 50 = 51 lies past the last node, and
  // 0xFFFFFFF0 is negative as a signed seek.
  const std::vector<Damage> damages = {
      {"a chunk reading past its buffer", [](BankDesc& d) { d.groups[0].chunks[0].read_bytes = 65; }},
      {"a chunk past the file", [](BankDesc& d) { d.groups[0].chunks[0].file_offset = 0x7FFFFF00; }},
      {"a chunk at a negative seek", [](BankDesc& d) { d.groups[0].chunks[0].file_offset = 0xFFFFFFF0; }},
      {"node data at its chunk's end", [](BankDesc& d) { d.groups[0].nodes[0].data_offset = 64; }},
      {"a node past the half's nodes", [](BankDesc& d) { d.groups[0].nodes[0].id |= 50; }},
      {"a node whose kind has no chunk",
       [](BankDesc& d) { d.bank.section.second_nodes[0] = tools::WriteSoundSampleNode(d.groups[0].nodes[0].id, 1); }},
      {"a node without chunks", [](BankDesc& d) { d.groups[0].chunks.clear(); }},
      {"no resident group", [](BankDesc& d) { d.groups[0].id = 7; }},
      {"a chunk too large to allocate", [](BankDesc& d) { d.groups[0].chunks[0].buffer_size = 0xFFFFFF00; }},
  };
  for (const Damage& damage : damages) {
    for (uint32_t package = 0; package < 2; ++package) {
      // Fresh banks for each case, so that damages do not add up.
      std::vector<BankDesc> banks = Banks(package);
      damage.apply(banks[1]);
      Write(package, banks);
    }
    EXPECT_EQ(Load("Level1"), 0u) << damage.what;
    ExpectSlotEmpty(R().level_slot);
    EXPECT_EQ(R().primary_directory_loaded, 0u) << damage.what << ": a failed load drops the directories";
    // No directory is released by hand here: the failed load has to do it, and the next case
    // relies on it to read the rewritten file.
    ExpectMemoryBack();
  }
}

TEST_P(SoundPackageBanksTest, ADamagedGroupFailsItsSwitchAndLeavesNothingBehind) {
  for (uint32_t package = 0; package < 2; ++package) {
    std::vector<BankDesc> banks = Banks(package);
    // Its first node is made before the last one's data is found outside the chunk.
    banks[1].groups[1].nodes.push_back({Second(package != 0 ? kHalfBits : 0, 3), 1000});
    Write(package, banks);
  }
  // The load succeeds because the damage sits in group A and the resident group is intact.
  ASSERT_EQ(Load("Level1"), 1u);
  const uint32_t heap = *g_sound_heap_bytes;
  EXPECT_EQ(SoundGroupSwitch(kGroupA), 0u);
  for (const SoundBankHalf& h : R().level_slot.halves) {
    EXPECT_EQ(h.current_group, kSoundNoBank);
    EXPECT_EQ(h.current_items, 0u);
    EXPECT_EQ(h.current_item_count, 0u);
  }
  EXPECT_EQ(SoundNodePayload(SoundNodeAt(Second(0, 2))), 0u) << "no node keeps data of a failed load";
  // With the secondary package off there is no such node, and the payload must read as 0 then too.
  EXPECT_EQ(SoundNodePayload(SoundNodeAt(Second(kHalfBits, 2))), 0u);
  EXPECT_EQ(uint32_t(*g_sound_heap_bytes), heap);
  ASSERT_EQ(SoundGroupSwitch(kGroupB), 1u) << "another group still loads";
}

TEST_P(SoundPackageBanksTest, ABankMissingFromThePackageInUseIsRefused) {
  std::vector<BankDesc> banks = Banks(1);
  banks.erase(banks.begin() + 1);
  Write(1, banks);
  EXPECT_EQ(Load("Level1"), Secondary() ? 0u : 1u);
  if (Secondary()) {
    // Package 0 still has Level1, so its half could load; the failure of the secondary half must
    // leave both halves empty.
    ExpectSlotEmpty(R().level_slot);
    ExpectMemoryBack();
  }
}

}  // namespace
}  // namespace tarn::sound
