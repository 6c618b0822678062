// Package files of the package writer read through the file layer: directories loaded once,
// searched by name and released; bank sections loaded into both slots and halves, kept for a
// reload into the same memory, unloaded; damaged files refused with the half empty and the heap
// back at its start; and the lookups by id over what was loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_bank_sections.h"
#include "game/sound/manager/sound_container_records.h"
#include "game/sound/manager/sound_lookups.h"
#include "game/sound/manager/sound_manager_settings.h"
#include "game/sound/manager/sound_node_make.h"
#include "game/sound/manager/sound_package_directory.h"
#include "game/sound/manager/sound_package_records.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/game_folder.h"
#include "tools/sound_data/sound_data_writer.h"
#include "tools/sound_data/sound_package_writer.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Writes the highest byte first, the byte order of the guest: 0xC0DE000A becomes C0 DE 00 0A. The
// shift is signed so that the loop can end when it goes below zero.
void Put(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A group block: the records {id, node list, node count, chunk list, chunk count} then the lists.
std::vector<uint8_t> GroupBlock(const std::vector<std::vector<uint32_t>>& records, uint32_t tail_bytes) {
  // A record is five words, 20 bytes, so with two records the tail starts at offset 40, and the
  // offsets inside the records have to count from the start of the block. Two records and a tail
  // of 24 make 64 bytes.
  std::vector<uint8_t> out;
  for (const auto& r : records) {
    for (const uint32_t w : r) Put(out, w);
  }
  out.resize(out.size() + tail_bytes, 0x33);
  return out;
}

// Definitions and first nodes count up from first_id, second nodes from first_id + 0x100, so an id
// read back tells which array it came from. With first_id 10 the first nodes are 10 and 11, the
// second ones 0x10A and 0x10B.
tools::SoundSectionDesc Section(uint32_t first_id, uint32_t defs, uint32_t first, uint32_t second, uint32_t blob) {
  tools::SoundSectionDesc s;
  // Ties the header to its section: first_id 10 gives 0xC0DE000A. The sum wraps for ids with the
  // half bit, which is harmless as the tests compare the word for package 0.
  s.header_word = 0xC0DE0000 + first_id;
  for (uint32_t i = 0; i < defs; ++i) s.definitions.push_back(tools::WriteSoundPackageDefinition(first_id + i, 3));
  for (uint32_t i = 0; i < first; ++i) s.first_nodes.push_back(tools::WriteSoundPlainNode(first_id + i, 8));
  for (uint32_t i = 0; i < second; ++i) s.second_nodes.push_back(tools::WriteSoundPlainNode(first_id + 0x100 + i, 8));
  s.blob.assign(blob, 0x5A);
  return s;
}

// A bank with global set to 1 goes to the global slot and one with 0 to the level slot; the
// package number, not the bank, picks the half.
tools::SoundPackageBankDesc Bank(const std::string& name, uint32_t global, uint32_t id, tools::SoundSectionDesc section) {
  tools::SoundPackageBankDesc b;
  b.name = name;
  b.global = global;
  b.bank_id = id;
  b.section = std::move(section);
  return b;
}

// Works below the bank operations: tests load and unload single halves and directories themselves.
// TearDown does not shut the registry down, so a test has to unload what it loaded before it
// compares the heap.
class SoundPackageFilesTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_output_bytes = 0;
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    test::SoundBankFilesIn("game:\\sound\\");
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
    SoundBankRegistryInit();
    g_sound_settings->enabled = 1;
    // The secondary option starts as not given. Halves of package 1 can be loaded all the same,
    // because the tests pass the package number directly.
    g_sound_settings->valid_s13 = 0;
    // Allocated before heap_ is taken, so that the buffer belongs to the baseline.
    name_ = SoundHeapAlloc(64);
    heap_ = *g_sound_heap_bytes;
  }
  void TearDown() override {
    SoundHeapFree(name_);
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  SoundBankRegistry& R() { return SoundBankRegistryGet(); }
  void Write(uint32_t package, const tools::SoundPackageDesc& desc) { WriteBytes(package, tools::WriteSoundPackage(desc)); }
  // Takes raw bytes, for files that the package writer would not produce, such as one cut inside
  // its header.
  void WriteBytes(uint32_t package, const std::vector<uint8_t>& bytes) {
    game_.Write("sound/" + tools::SoundPackageFileName(package), bytes);
  }
  void Remove(uint32_t package) { std::filesystem::remove(game_.path() / "sound" / tools::SoundPackageFileName(package)); }
  // Fills the shared guest buffer, terminator included, for names of up to 62 characters. The next
  // call overwrites it, so two names cannot be held at once.
  uint32_t Name(const std::string& text) {
    for (uint32_t i = 0; i <= text.size() && i < 63; ++i) GuestRef<char>(name_ + i) = i < text.size() ? text[i] : 0;
    return name_;
  }
  // Gives the entry's address or 0. The search loads the directory itself when needed, so a first
  // call may add to the heap.
  uint32_t Find(const std::string& text, uint32_t package) { return SoundBankDirFind(Name(text), package); }
  SoundBankHeader& H(const SoundBankHalf& half) { return GuestRef<SoundBankHeader>(half.header); }
  // Both directories released: the heap must be back where the test started.
  void ExpectHeapBack() {
    // Both are released whether loaded or not, since releasing an unloaded directory succeeds. The
    // halves must have been unloaded before, as their blocks are on the same heap.
    SoundPackageDirUnload(0);
    SoundPackageDirUnload(1);
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), heap_) << "the heap holds what a load made";
  }
  void ExpectHalfEmpty(const SoundBankHalf& half) {
    EXPECT_EQ(half.bank_id, kSoundNoBank);
    EXPECT_EQ(half.header, 0u);
    EXPECT_EQ(half.nodes, 0u);
    EXPECT_EQ(half.node_count, 0u);
  }

  orvix::test::GameFolder game_;
  uint32_t name_ = 0, heap_ = 0;
};

TEST_F(SoundPackageFilesTest, TheRegistryStartsEmptyWithItsNamesAndTheInitialisedWord) {
  EXPECT_EQ(R().initialised, 1u);
  for (uint32_t p : {0u, 1u}) {
    EXPECT_EQ(R().directory(p).version, 0xFFFFFFFEu);
    EXPECT_EQ(R().directory(p).entries, 0u);
    EXPECT_EQ(R().directory_loaded(p), 0u);
  }
  for (const SoundBankSlot* slot : {&R().global_slot, &R().level_slot}) {
    EXPECT_EQ(slot->loaded, 0u);
    EXPECT_STREQ(slot->name, kSoundBankDefaultSlotName);
    for (const SoundBankHalf& h : slot->halves) {
      ExpectHalfEmpty(h);
      EXPECT_EQ(h.current_group, kSoundNoBank);
    }
  }
  const uint32_t buffer = SoundHeapAlloc(kSoundPackageNameBytes);
  // The 7 shows that any number other than 0 is taken as the secondary package and gets its file
  // name.
  for (uint32_t p : {0u, 1u, 7u}) {
    ASSERT_EQ(SoundPackageNameBuild(buffer, p), 1u);
    const std::string name(memory().At<char>(buffer));
    EXPECT_EQ(name, tools::SoundPackageFileName(p == 0 ? 0 : 1));
    EXPECT_EQ(name.substr(name.size() - 4), p == 0 ? ".SM4" : ".LM4");
  }
  SoundHeapFree(buffer);
}

// The secondary package holds the localised data: its option is the localised-data setting.
TEST_F(SoundPackageFilesTest, TheSecondaryPackageIsUsedWhileTheLocalisedSettingIsGiven) {
  // Written straight into the block, without the valid word that SetUp cleared, so the value alone
  // must not turn the option on.
  g_sound_settings->s13 = 1;
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "a word never given by a setter";
  SoundSettingsSetS13(1);
  EXPECT_EQ(SoundMgrBankVariantOption(), 1u);
  g_sound_settings->enabled = 0;
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u) << "a disabled block";
  SoundSettingsSetS13(0);
  // The word keeps its 1 because the setter was called on a disabled block. The same call after
  // enabling it has to take effect, as the last check shows.
  EXPECT_EQ(g_sound_settings->s13, 1u) << "the setter waits for the block";
  g_sound_settings->enabled = 1;
  SoundSettingsSetS13(0);
  EXPECT_EQ(SoundMgrBankVariantOption(), 0u);
}

TEST_F(SoundPackageFilesTest, ADirectoryLoadsOnceAndIsSearchedWithoutLetterCase) {
  tools::SoundPackageDesc p;
  // The id comes from the number of banks before the push, so the three get 5, 6 and 7. The first
  // and third names differ in letter case alone, which makes the order of the search visible.
  for (const char* name : {"Alpha", "beta", "ALPHA"}) p.banks.push_back(Bank(name, 0, uint32_t(p.banks.size()) + 5, Section(1, 0, 0, 0, 0)));
  Write(0, p);
  const uint32_t pair = SoundPackageDirLoad(0);
  ASSERT_NE(pair, 0u);
  EXPECT_EQ(R().directory_loaded(0), 1u);
  EXPECT_EQ(R().primary_directory.count, 3u);
  // The returned address is that of a pair of words whose first one is the address of the entries.
  EXPECT_EQ(GuestRef<be<uint32_t>>(pair), R().primary_directory.entries);
  // With the file gone, a second load can succeed only from memory. The same removal makes the
  // load after the release fail, which proves that the release really dropped the directory.
  Remove(0);
  EXPECT_EQ(SoundPackageDirLoad(0), pair) << "a loaded directory does not touch the file";
  const uint32_t first = R().primary_directory.entries;
  EXPECT_EQ(Find("alpha", 0), first) << "the first match in directory order wins";
  // Entries are 52 bytes each, so this is the second one.
  EXPECT_EQ(Find("BETA", 0), first + 52);
  EXPECT_EQ(Find("gamma", 0), 0u);
  // The beginning of a stored name must not count as a match, and neither must an empty name.
  EXPECT_EQ(Find("alph", 0), 0u);
  EXPECT_EQ(Find("", 0), 0u);
  EXPECT_EQ(SoundPackageDirUnload(0), 1u);
  EXPECT_EQ(R().primary_directory.entries, 0u);
  EXPECT_EQ(SoundPackageDirLoad(0), 0u) << "the next load starts again from the file";
  EXPECT_EQ(SoundPackageDirUnload(1), 1u) << "a directory never loaded";
  ExpectHeapBack();
}

TEST_F(SoundPackageFilesTest, NamesOfThirtySixCharactersNeedNoTerminator) {
  // Exactly as long as the name field, so the stored name has no zero behind it. The comparison
  // must stop at 36 characters and still tell a name of 37 or 35 from it.
  const std::string full(36, 'n');
  tools::SoundPackageDesc p;
  p.banks.push_back(Bank(full, 0, 1, Section(1, 0, 0, 0, 0)));
  Write(1, p);
  EXPECT_NE(Find(full, 1), 0u);
  EXPECT_EQ(Find(full + "x", 1), 0u);
  EXPECT_EQ(Find(std::string(35, 'n'), 1), 0u);
  ExpectHeapBack();
}

TEST_F(SoundPackageFilesTest, AnEmptyDirectoryLoadsAndFindsNothing) {
  Write(0, tools::SoundPackageDesc{});
  // The address is not 0, which is how an empty directory differs from one that failed to load.
  EXPECT_NE(SoundPackageDirLoad(0), 0u);
  EXPECT_EQ(Find("any", 0), 0u);
  EXPECT_EQ(SoundPackageDirUnload(0), 1u);
  ExpectHeapBack();
}

TEST_F(SoundPackageFilesTest, DamagedDirectoriesAreRefusedAndLeaveNothingLoaded) {
  tools::SoundPackageDesc good;
  good.banks.push_back(Bank("one", 0, 1, Section(1, 0, 0, 0, 0)));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Starts from a copy of the good package each time, so every file has one damage. The changed
  // fields are written as given instead of being derived from the banks.
  auto with = [&](auto change) {
    tools::SoundPackageDesc d = good;
    change(d);
    return tools::WriteSoundPackage(d);
  };
  cases.push_back({"another minor version", with([](auto& d) { d.version = tools::kSoundPackageVersion + 1; })});
  cases.push_back({"another major version", with([](auto& d) { d.version = tools::kSoundPackageVersion + 0x10000; })});
  // 0x4EC4EC4F entries of 52 bytes wrap to 4 bytes in 32 bits.
  cases.push_back({"a count whose bytes wrap", with([](auto& d) { d.entry_count = 0x4EC4EC4F; })});
  cases.push_back({"a count past the file", with([](auto& d) { d.entry_count = 2; })});
  cases.push_back({"an offset past the file", with([](auto& d) { d.directory_offset = 0x10000; })});
  cases.push_back({"an offset that wraps", with([](auto& d) { d.directory_offset = 0xFFFFFFF0; })});
  std::vector<uint8_t> cut = with([](auto&) {});
  // Eleven bytes end inside the header, so even the first read comes up short.
  cut.resize(11);
  cases.push_back({"a header cut short", cut});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(0, c.bytes);
    EXPECT_EQ(SoundPackageDirLoad(0), 0u);
    EXPECT_EQ(R().directory_loaded(0), 0u);
    EXPECT_EQ(R().primary_directory.entries, 0u);
    EXPECT_EQ(R().primary_directory.count, 0u);
    // This search tries to load the directory once more, so the heap check after it covers two
    // refused attempts.
    EXPECT_EQ(Find("one", 0), 0u);
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), heap_);
  }
  Remove(0);
  EXPECT_EQ(SoundPackageDirLoad(0), 0u) << "no file";
  ExpectHeapBack();
}

// One level bank and one global bank in each package.
class SoundPackageSectionsTest : public SoundPackageFilesTest {
 protected:
  void SetUp() override {
    SoundPackageFilesTest::SetUp();
    for (uint32_t package : {0u, 1u}) {
      tools::SoundPackageDesc p;
      // Package 1 gives 0x40000000, the half bit, so its ids differ from those of package 0 in
      // that bit alone.
      const uint32_t h = package << 30;
      // Three definitions, two first and two second nodes and a 24-byte blob. The numbers are
      // chosen so that each block has a size of its own, which the allocation test depends on.
      tools::SoundSectionDesc level = Section(h | 10, 3, 2, 2, 24);
      level.group_count = 2;
      // Group -1 with one node and one chunk, group 4 with empty lists at stray offsets.
      level.group_block = GroupBlock({{0xFFFFFFFF, 40, 1, 48, 1}, {4, 0x999, 0, 0x777, 0}}, 24);
      p.banks.push_back(Bank("Level", 0, 70 + package, level));
      tools::SoundSectionDesc global = Section(h | 0x80000000u | 10, 2, 1, 1, 0);
      // The global bank shares definition id 11 with the level bank.
      global.definitions[1] = tools::WriteSoundPackageDefinition(h | 11, 3);
      // Bytes behind the blob without groups are not read.
      global.group_block.assign(40, 0x77);
      p.banks.push_back(Bank("Global", 1, 90 + package, global));
      // One bank with a blob but no nodes and one with nothing at all, for the cases where a block
      // must not be made.
      p.banks.push_back(Bank("Blobonly", 0, 50, Section(h | 0x300, 1, 0, 0, 16)));
      p.banks.push_back(Bank("Empty", 0, 51, Section(h | 0x400, 0, 0, 0, 0)));
      Write(package, p);
    }
  }
  uint32_t Entry(const std::string& name, uint32_t package) {
    // A failed search is reported and the test goes on with entry 0, which SoundBankHalfLoad
    // refuses.
    const uint32_t e = Find(name, package);
    EXPECT_NE(e, 0u) << name;
    return e;
  }
  uint32_t Load(const std::string& name, uint32_t package) { return SoundBankHalfLoad(Entry(name, package), package, 0, 0); }
  // With keep set to 1 the half is emptied but its header stays in place for a reload; otherwise
  // the header and its blocks are freed.
  uint32_t Unload(const std::string& name, uint32_t package, uint32_t keep = 0) {
    return SoundBankHalfUnload(Entry(name, package), package, keep);
  }
};

TEST_F(SoundPackageSectionsTest, ASectionLoadsItsBlocksNodesAndGroupsIntoItsHalf) {
  ASSERT_EQ(Load("level", 0), 1u);
  const SoundBankHalf& half = R().level_slot.halves[0];
  EXPECT_EQ(half.bank_id, 70);
  const SoundBankHeader& h = H(half);
  EXPECT_EQ(h.header_word, 0xC0DE000Au);
  EXPECT_EQ(h.definition_count, 3u);
  // Definitions are 104 bytes apart; the third has id 10 + 2 = 12.
  EXPECT_EQ(GuestRef<SoundDefRecord>(h.definitions + 104 * 2).id, 12u);
  ASSERT_EQ(half.node_count, 4u);
  // One node array for both record arrays, the first array's nodes in front: ids 10 and 11, then
  // 0x10A and 0x10B.
  const uint32_t ids[] = {10, 11, 0x10A, 0x10B};
  for (uint32_t i = 0; i < 4; ++i) {
    const SoundBankNode& n = GuestRef<SoundBankNode>(half.nodes + 108 * i);
    EXPECT_EQ(n.word(1), ids[i]);
    EXPECT_EQ(n.word(2), 8u) << "made from its record";
    EXPECT_NE(n.word(4), 0u);
  }
  EXPECT_NE(h.first_nodes, 0u) << "the first array stays until the bank operation releases it";
  EXPECT_EQ(GuestRef<SoundNodeRecord>(h.second_block + 112).word(1), 0x10Bu);
  // The blob follows the two second records in the same block, 2 * 112 = 224. The check below
  // reads its last byte, number 23, to catch a short read.
  EXPECT_EQ(h.blob_offset, 224u);
  EXPECT_EQ(GuestRef<uint8_t>(h.second_block + 224 + 23), 0x5A);
  ASSERT_EQ(h.group_count, 2u);
  const SoundGroupRecord& resident = GuestRef<SoundGroupRecord>(h.group_block);
  const SoundGroupRecord& empty = GuestRef<SoundGroupRecord>(h.group_block + 20);
  EXPECT_EQ(resident.group_id, kSoundResidentGroup);
  // The file holds offsets from the start of the group block, and the load turns them into
  // addresses: 40 becomes the block's address plus 40.
  EXPECT_EQ(resident.node_list, h.group_block + 40);
  EXPECT_EQ(resident.chunk_list, h.group_block + 48);
  EXPECT_EQ(empty.node_list, 0u) << "an empty list has no address whatever its offset";
  EXPECT_EQ(empty.chunk_list, 0u);
  EXPECT_EQ(R().global_slot.halves[0].bank_id, kSoundNoBank);

  ASSERT_EQ(Load("global", 0), 1u);
  const SoundBankHalf& g = R().global_slot.halves[0];
  EXPECT_EQ(g.bank_id, 90);
  EXPECT_EQ(H(g).group_block, 0u) << "no groups, no group block, though bytes remain";
  EXPECT_EQ(H(g).blob_size, 0u);
  // Package 1 fills the second half of the level slot while the first is in use, so halves are
  // taken independently.
  ASSERT_EQ(Load("level", 1), 1u);
  EXPECT_EQ(R().level_slot.halves[1].bank_id, 71);

  EXPECT_EQ(Load("level", 0), 0u) << "the half is taken";
  EXPECT_EQ(Load("global", 0), 0u) << "the global half is taken";
  // Another bank, but the same slot and half, so it is refused like a second load of the first
  // bank.
  EXPECT_EQ(Load("blobonly", 0), 0u) << "the level half is taken";
  EXPECT_EQ(SoundBankHalfLoad(0, 0, 0, 0), 0u);

  EXPECT_EQ(Unload("level", 0), 1u);
  // The order of these calls matters: the global half is still loaded here. Unloading an empty
  // level half gives 0, while the empty global half further down gives 1.
  EXPECT_EQ(Unload("level", 0), 0u) << "an empty level half beside a loaded global one";
  EXPECT_EQ(Unload("global", 0), 1u);
  EXPECT_EQ(Unload("global", 0), 1u) << "the global slot's own half, though empty";
  EXPECT_EQ(Unload("level", 1), 1u);
  ExpectHalfEmpty(R().level_slot.halves[0]);
  ExpectHalfEmpty(R().global_slot.halves[0]);
  ExpectHalfEmpty(R().level_slot.halves[1]);
  ExpectHeapBack();
}

TEST_F(SoundPackageSectionsTest, SectionsWithoutSecondRecordsOrNodesGetNoBlocksForThem) {
  ASSERT_EQ(Load("blobonly", 0), 1u);
  const SoundBankHalf& half = R().level_slot.halves[0];
  EXPECT_NE(H(half).second_block, 0u) << "the blob alone gets a block";
  // Without second records in front of it the blob starts at offset 0 of its block.
  EXPECT_EQ(H(half).blob_offset, 0u);
  EXPECT_EQ(half.nodes, 0u);
  EXPECT_EQ(half.node_count, 0u);
  EXPECT_EQ(Unload("blobonly", 0), 1u);
  // The half is still loaded and has a header; it is the header's block addresses that stay 0.
  ASSERT_EQ(Load("empty", 0), 1u);
  EXPECT_EQ(H(half).second_block, 0u);
  EXPECT_EQ(H(half).definitions, 0u);
  EXPECT_EQ(H(half).first_nodes, 0u);
  EXPECT_EQ(half.nodes, 0u);
  EXPECT_EQ(Unload("empty", 0), 1u);
  ExpectHeapBack();
}

TEST_F(SoundPackageFilesTest, NodesWhoseDataComesWithAGroupAreNotMadeAtLoad) {
  tools::SoundSectionDesc s = Section(10, 0, 2, 1, 0);
  // Type 6 in the first array and type 1 in the second, both waiting for a group's data, next to a
  // type 8 node that is made at once.
  s.first_nodes[1] = tools::WriteSoundPlainNode(11, 6);
  s.second_nodes[0] = tools::WriteSoundPlainNode(0x2000010A, 1);
  tools::SoundPackageDesc p;
  p.banks.push_back(Bank("grouped", 0, 4, s));
  Write(0, p);
  ASSERT_EQ(SoundBankHalfLoad(Find("grouped", 0), 0, 0, 0), 1u);
  const SoundBankHalf& half = R().level_slot.halves[0];
  // Nodes that wait are counted and have their place in the array. They carry their id but no
  // payload, so a group can find them later.
  ASSERT_EQ(half.node_count, 3u);
  EXPECT_NE(SoundNodePayload(half.nodes), 0u);
  for (uint32_t i : {1u, 2u}) {
    EXPECT_EQ(SoundNodePayload(half.nodes + 108 * i), 0u) << i;
    EXPECT_EQ(GuestRef<SoundBankNode>(half.nodes + 108 * i).word(1), i == 1 ? 11u : 0x2000010Au);
  }
  EXPECT_EQ(SoundBankHalfUnload(Find("grouped", 0), 0, 0), 1u);
  ExpectHeapBack();
}

TEST_F(SoundPackageSectionsTest, AKeptHeaderIsReloadedIntoTheSameBlocks) {
  const uint32_t entry = Entry("level", 0);
  ASSERT_EQ(SoundBankHalfLoad(entry, 0, 0, 0), 1u);
  SoundBankHalf& half = R().level_slot.halves[0];
  const uint32_t header = half.header;
  // The half load leaves the first array in place, so the test releases it by hand, as a bank
  // operation does after a load. The field is cleared with it, which keeps the later unload from
  // meeting a freed address.
  SoundHeapFreeAndClear(header + uint32_t(offsetof(SoundBankHeader, first_nodes)));
  // A mark in a runtime field: the kept definitions must come back with it reset to 0, so that
  // nothing of the old load carries over.
  GuestRef<SoundDefRecord>(H(half).definitions).runtime = 5;
  ASSERT_EQ(SoundBankHalfUnload(entry, 0, 1), 1u);
  EXPECT_EQ(half.bank_id, kSoundNoBank);
  EXPECT_EQ(half.header, header) << "kept";
  EXPECT_EQ(GuestRef<SoundDefRecord>(H(half).definitions).runtime, 0u);
  // Block addresses are noted after the unload, to be compared with those after the reload.
  const uint32_t definitions = H(half).definitions, second = H(half).second_block;
  const uint32_t size = GuestRef<SoundBankDirEntry>(entry).section_size;
  // The header is taken off the half before it is passed in again, so the caller holds its address
  // in the meantime.
  half.header = 0;
  ASSERT_EQ(SoundBankHalfLoad(entry, 0, header, size), 1u);
  EXPECT_EQ(half.header, header);
  EXPECT_EQ(H(half).definitions, definitions);
  EXPECT_EQ(H(half).second_block, second) << "the same size keeps the block";
  EXPECT_EQ(half.node_count, 4u);
  // The kept block has been read anew with offsets from the file, so they must have been turned
  // into addresses again.
  EXPECT_EQ(GuestRef<SoundGroupRecord>(H(half).group_block).node_list, H(half).group_block + 40);
  ASSERT_EQ(SoundBankHalfUnload(entry, 0, 0), 1u);
  ExpectHeapBack();
}

TEST_F(SoundPackageSectionsTest, AKeptHeaderWhoseCountsChangedLoadsFresh) {
  ASSERT_EQ(Load("level", 0), 1u);
  SoundBankHalf& half = R().level_slot.halves[0];
  // The old section size is read while the old directory is loaded. The load into the kept header
  // needs it to compare with the new size.
  const uint32_t header = half.header, size = GuestRef<SoundBankDirEntry>(Entry("level", 0)).section_size;
  ASSERT_EQ(Unload("level", 0, 1), 1u);
  SoundHeapFreeAndClear(header + uint32_t(offsetof(SoundBankHeader, first_nodes)));
  // The file changes under the kept header: more definitions and nodes, a larger blob.
  SoundPackageDirUnload(0);
  tools::SoundPackageDesc p;
  // Nine definitions, three first and four second nodes and 200 blob bytes instead of 3, 2, 2 and
  // 24, so none of the old blocks is large enough.
  p.banks.push_back(Bank("level", 0, 77, Section(10, 9, 3, 4, 200)));
  Write(0, p);
  half.header = 0;
  // Entry reads the directory again, from the new file, while header and size still describe the
  // old section.
  ASSERT_EQ(SoundBankHalfLoad(Entry("level", 0), 0, header, size), 1u);
  EXPECT_EQ(H(half).definition_count, 9u);
  EXPECT_EQ(half.node_count, 7u);
  // The ninth definition, 10 + 8 = 18, lies past the end of the old block of three.
  EXPECT_EQ(GuestRef<SoundDefRecord>(H(half).definitions + 104 * 8).id, 18u);
  EXPECT_EQ(GuestRef<SoundNodeRecord>(H(half).second_block + 112 * 3).word(1), 0x10Du);
  // Four second records take 4 * 112 = 448 bytes, and byte 199 is the blob's last.
  EXPECT_EQ(GuestRef<uint8_t>(H(half).second_block + 448 + 199), 0x5A);
  EXPECT_EQ(half.bank_id, 77);
  ASSERT_EQ(Unload("level", 0), 1u);
  ExpectHeapBack();
}

TEST_F(SoundPackageFilesTest, DamagedSectionsAreRefusedWithTheHalfEmpty) {
  struct Case {
    const char* what;
    std::function<void(tools::SoundPackageBankDesc&)> change;
  };
  // Some counts are chosen to wrap in 32 bits: 0x02762763 definitions of 104 bytes come to 56, and
  // 0x02492493 records of 112 bytes to 80. Small results like these would pass a check made after
  // the multiplication. A section size of 44 + 104 leaves room for the header and one of the two
  // definitions.
  const std::vector<Case> cases = {
      {"definitions whose bytes wrap", [](auto& b) { b.section.definition_count = 0x02762763; }},
      {"first records whose bytes wrap", [](auto& b) { b.section.first_node_count = 0x02492493; }},
      {"second records and blob that wrap", [](auto& b) { b.section.blob_size = 0xFFFFFF00; }},
      {"second records past the section", [](auto& b) { b.section.second_node_count = 9; }},
      {"a blob outside its block", [](auto& b) { b.section.blob_offset = 0x1000; }},
      {"group records past the group block", [](auto& b) { b.section.group_count = 3; }},
      {"groups with no block left", [](auto& b) {
         // The count stays at 1 with no bytes behind it, so the record itself has to be refused.
         b.section.group_block.clear();
         b.section.group_count = 1;
       }},
      {"a node list past the group block", [](auto& b) { b.section.group_block[7] = 0xF0; }},
      {"a chunk list that wraps", [](auto& b) {
         // Bytes 12 to 15 of the record are the chunk list's offset, which becomes 0xFFFFFFFF;
         // adding a list size to it wraps.
         for (int i = 12; i < 16; ++i) b.section.group_block[i] = 0xFF;
       }},
      {"a section past the file", [](auto& b) { b.section_size = 0x100000; }},
      {"a section offset past the file", [](auto& b) { b.section_offset = 0x7FFFFF00; }},
      {"a section cut short of its counts", [](auto& b) { b.section_size = 44 + 104; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::SoundPackageBankDesc bank = Bank("bad", 0, 3, Section(10, 2, 2, 1, 8));
    bank.section.group_count = 1;
    // One 20-byte record and a 24-byte tail, 44 bytes in all, with the lists at 20 and 28. Three
    // records would need 60, and a node list at 0xF0 starts far behind the end.
    bank.section.group_block = GroupBlock({{0xFFFFFFFF, 20, 1, 28, 1}}, 24);
    c.change(bank);
    tools::SoundPackageDesc p;
    p.banks.push_back(bank);
    Write(0, p);
    // The directory itself is sound, so the refusal below comes from the section. This also loads
    // the directory before the heap count is taken.
    ASSERT_NE(Find("bad", 0), 0u);
    const uint32_t before = *g_sound_heap_bytes;
    EXPECT_EQ(SoundBankHalfLoad(Find("bad", 0), 0, 0, 0), 0u);
    ExpectHalfEmpty(R().level_slot.halves[0]);
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), before);
    // The next case rewrites the file, and a directory still loaded would hide the change.
    SoundPackageDirUnload(0);
  }
  ExpectHeapBack();
}

TEST_F(SoundPackageSectionsTest, AFailedAllocationLeavesTheHalfEmptyAndTheHeapBack) {
  // Every block of the level section in turn: header, definitions, first and second records,
  // group block, node array.
  const uint32_t entry = Entry("level", 0);
  // For the level section: header 44, definitions 3 * 104 = 312, first records 2 * 112 = 224,
  // second records with blob 224 + 24 = 248, group block 64, nodes 4 * 108 = 432. No two are
  // equal, so each size makes exactly one allocation fail.
  for (const uint32_t size : {44u, 312u, 224u, 248u, 64u, 432u}) {
    SCOPED_TRACE(size);
    const uint32_t before = *g_sound_heap_bytes;
    SoundHeapSetFailureFilter([size](uint32_t n) { return n == size; });
    EXPECT_EQ(SoundBankHalfLoad(entry, 0, 0, 0), 0u);
    // Cleared before anything else is allocated, or the failure would spill over into the next
    // round.
    SoundHeapSetFailureFilter({});
    ExpectHalfEmpty(R().level_slot.halves[0]);
    EXPECT_EQ(uint32_t(*g_sound_heap_bytes), before);
  }
  ExpectHeapBack();
}

TEST_F(SoundPackageSectionsTest, LookupsByIdFindTheLoadedRecords) {
  SoundSettingsSetS13(0);
  ASSERT_EQ(Load("level", 0), 1u);
  ASSERT_EQ(Load("global", 0), 1u);
  ASSERT_EQ(Load("level", 1), 1u);
  const uint32_t out = SoundHeapAlloc(4);
  // The lookup returns the address of a guest word that holds the result, hence the extra read.
  const auto find = [&](uint32_t id) { return uint32_t(GuestRef<be<uint32_t>>(SoundDefFindById(out, id))); };
  const SoundBankHalf& level = R().level_slot.halves[0];
  const SoundBankHalf& global = R().global_slot.halves[0];
  const SoundBankHalf& level1 = R().level_slot.halves[1];
  // Id 11 is in both banks. In each it is the second definition, so the base address shows which
  // bank answered.
  EXPECT_EQ(find(11), H(level).definitions + 104) << "the level bank before the global one";
  EXPECT_EQ(find(0x8000000Au), H(global).definitions);
  EXPECT_EQ(find(0x4000000Cu), 0u) << "the secondary option is off";
  SoundSettingsSetS13(1);
  // The bank was loaded all along; turning the option on is what makes the search look at it. Id
  // 0x4000000C is its third definition, at 2 * 104 = 208.
  EXPECT_EQ(find(0x4000000Cu), H(level1).definitions + 208);
  EXPECT_EQ(find(99), 0u);

  // Here the id is a place, not a stored value: the top bits choose slot and half and the low bits
  // are the index. So 2 is the third definition, although the id stored in it is 12.
  EXPECT_EQ(SoundDefAtId(2), H(level).definitions + 208);
  EXPECT_EQ(SoundDefAtId(0x80000001u), H(global).definitions + 104);
  EXPECT_EQ(SoundDefAtId(3), 0u) << "one past the definitions";
  EXPECT_EQ(SoundDefAtId(0xFFFF), 0u);
  EXPECT_EQ(SoundDefAtId(0xC0000000u), 0u) << "a half without a header";

  EXPECT_EQ(SoundNodeRecordAtId(1), H(level).first_nodes + 112);
  // The index counts through both arrays. With two first records, 0x20000002 is entry 0 of the
  // second array and 0x20000003 entry 1, while an index that does not fit the array its bit names
  // gives 0.
  EXPECT_EQ(SoundNodeRecordAtId(0x20000002u), H(level).second_block) << "index = first count";
  EXPECT_EQ(SoundNodeRecordAtId(0x20000003u), H(level).second_block + 112);
  EXPECT_EQ(SoundNodeRecordAtId(0x20000004u), 0u) << "past the second array";
  EXPECT_EQ(SoundNodeRecordAtId(0x20000001u), 0u) << "below the first count";
  EXPECT_EQ(SoundNodeRecordAtId(2), 0u) << "past the first array";
  SoundHeapFreeAndClear(R().level_slot.halves[0].header + uint32_t(offsetof(SoundBankHeader, first_nodes)));
  EXPECT_EQ(SoundNodeRecordAtId(0), 0u) << "the first array was released";

  EXPECT_EQ(SoundNodeFind(10), 0u) << "the slots are not marked loaded";
  // A half load does not mark its slot as loaded, and SoundNodeFind passes over slots without the
  // mark, so the test sets it by hand.
  R().global_slot.loaded = 1;
  R().level_slot.loaded = 1;
  // Searched by stored id: 0x10A is the third node, at 2 * 108 = 216.
  EXPECT_EQ(SoundNodeFind(0x10A), level.nodes + 216);
  EXPECT_EQ(SoundNodeFind(0x4000010A), level1.nodes + 216);
  // A global node with a level node's id is found first.
  GuestRef<SoundBankNode>(global.nodes).word(1) = 0x10A;
  EXPECT_EQ(SoundNodeFind(0x10A), global.nodes);
  *g_sound_mode = 1;
  EXPECT_EQ(SoundNodeLookup(0x10A), global.nodes);
  EXPECT_EQ(SoundNodeLookup(0x12345), 0u);

  // The index alone is enough here, without the second-array bit: 3 is the last of the four nodes.
  EXPECT_EQ(SoundNodeAt(3), level.nodes + 3 * 108);
  EXPECT_EQ(SoundNodeAt(4), 0u) << "at the count";
  EXPECT_EQ(SoundNodeAt(0x80000001u), global.nodes + 108);
  EXPECT_EQ(SoundNodeAt(0x80000002u), 0u);
  EXPECT_EQ(SoundNodeAt(kSoundNoNodeId), 0u);
  EXPECT_EQ(SoundNodeAt(0x40000003u), level1.nodes + 324) << "the level slot's second half";
  EXPECT_EQ(SoundNodeAt(0x40000004u), 0u) << "at its count";
  EXPECT_EQ(SoundNodeAt(0xC0000000u), 0u) << "a half without nodes, index 0";
  EXPECT_EQ(SoundNodeAt(0x8000FFFFu), 0u) << "the largest index";
  *g_sound_mode = kSoundNoMode;
  SoundHeapFree(out);
  // Unloading is left to the test, one call for each half loaded above; the blocks would otherwise
  // still be counted in the heap check.
  EXPECT_EQ(Unload("level", 0), 1u);
  EXPECT_EQ(Unload("global", 0), 1u);
  EXPECT_EQ(Unload("level", 1), 1u);
  ExpectHeapBack();
}

}  // namespace
}  // namespace tarn::sound
