// The bank file loader over bank files of the sound data writer, read through the stream and the
// file layer: block sizes around the staging slot, empty tables, kept copies, the unload machine
// back to the starting heap counters, damaged files refused before any allocation, reloads with
// larger counts, the poll's answers and the shutdown.
#include "game/sound/manager/sound_bank_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_stream.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/game_folder.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound {
namespace {

// Bound on each stepping loop, so that a machine which does not reach its end fails an assertion
// instead of hanging the run.
constexpr uint32_t kStepLimit = 200000;

// Byte i is i * 7 + seed + (i >> 8), cut to 8 bits. Without the last term the bytes would repeat
// after 256, and a piece copied a whole staging slot off would still compare equal. With seed 1,
// byte 0 is 0x01, byte 0x100 is 0x02 and byte 0x8000 is 0x81.
std::vector<uint8_t> Pattern(uint32_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + seed + (i >> 8));
  return bytes;
}

// Ascending ids without duplicates: Ids(3) gives 10, 12, 14. The tests recompute the id of entry i
// as 10 + 2 * i, so a change here must be made there too.
std::vector<uint32_t> Ids(uint32_t n) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < n; ++i) ids.push_back(10 + 2 * i);
  return ids;
}

// Holds a loader and an unloader in the guest heap for one test. Load and Unload drive the two
// machines to their ends by hand, step by step, so a test can also stop between steps and look at
// the state.
class SoundBankLoaderTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_output_bytes = 0;
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    // The directory has to be the one Write puts its files in, "sound/" under the game folder;
    // otherwise the loads would end as if there were no file.
    test::SoundBankFilesIn("game:\\sound\\");
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
    // Both objects are allocated before a test reads the heap counter, so they are part of its
    // starting value and do not disturb the comparison at its end.
    loader_ = SoundHeapAlloc(sizeof(SoundBankLoader));
    unloader_ = SoundHeapAlloc(sizeof(SoundBankUnloader));
    ASSERT_EQ(SoundBankLoaderCreate(loader_), loader_);
    SoundBankUnloaderInit(unloader_);
  }
  void TearDown() override {
    // The shutdown works on the loader's own memory and may have a load to tear down, so it comes
    // before the loader is freed and before the file slots are closed.
    SoundBankLoaderShutdown(loader_);
    SoundHeapFree(loader_);
    SoundHeapFree(unloader_);
    // Closes by index over the whole slot table, whether or not the test opened a file in that
    // slot.
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  // A view into guest memory, not a copy: a reference taken before a step shows what the step
  // wrote. It must not be read after its block is freed.
  template <typename T>
  T& At(uint32_t a) {
    return *memory().At<T>(a);
  }
  SoundBankLoader& Ld() { return At<SoundBankLoader>(loader_); }
  SoundBankDescriptor& D(uint32_t bank) { return At<SoundBankDescriptor>(bank); }
  // A new descriptor that the caller frees. The zero fill ends the name, marks the bank as not
  // loaded and leaves its table addresses at 0. Characters after the seventh are dropped, so
  // longer names would not match the file that Write made.
  uint32_t Bank(const std::string& name, uint32_t keep) {
    const uint32_t bank = SoundHeapAlloc(sizeof(SoundBankDescriptor));
    SoundMemFill(bank, 0, sizeof(SoundBankDescriptor));
    for (uint32_t i = 0; i < name.size() && i < 7; ++i) D(bank).name[i] = name[i];
    D(bank).keep_copies = keep;
    return bank;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) { game_.Write("sound/" + name + ".bn4", bytes); }
  // Steps the load, the file layer served between steps, until the poll reports its end (bounded).
  uint32_t Load(uint32_t bank, uint32_t* steps = nullptr) {
    // The result is kSoundLoaderRunning if the step limit is reached, which the callers' checks
    // report as a failure. The poll hands out an end once, so by the time this returns the loader
    // already answers idle.
    SoundStreamRequestStart(loader_, bank);
    uint32_t n = 0, result = kSoundLoaderRunning;
    while (result == kSoundLoaderRunning && n < kStepLimit) {
      SoundAsyncFileService();
      SoundBankLoadStep(loader_);
      result = SoundStreamRequestPoll(loader_);
      // A short sleep at every 64th step gives other threads time to run; without it the loop
      // could use up its step limit before the file data arrives.
      if (++n % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (steps != nullptr) *steps = n;
    return result;
  }
  // Where a load stands, for failure messages.
  std::string Where() {
    const SoundBankLoader& l = Ld();
    return "state " + std::to_string(l.state) + ", block " + std::to_string(l.block_index) + ", slots " +
           std::to_string(l.read_slot) + "/" + std::to_string(l.submit_slot) + ", read " + std::to_string(l.read_got) +
           " of " + std::to_string(l.read_wanted) + (l.read_done != 0 ? " done" : "") +
           (l.transfer_idle != 0 ? ", no copy" : ", a copy running");
  }
  // The node records of a file (they follow its definitions).
  static std::vector<uint8_t> FileNodeRecords(const std::vector<uint8_t>& file, uint32_t definitions, uint32_t nodes) {
    // A file starts with 28 header bytes, then 104 for each definition and 112 for each node
    // record. With 3 definitions and 2 nodes the records start at 28 + 312 = 340 and end before
    // 564.
    const size_t at = 28 + 104 * size_t(definitions);
    return std::vector<uint8_t>(file.begin() + at, file.begin() + at + 112 * size_t(nodes));
  }
  // The definition records as the file holds them.
  static std::vector<uint8_t> FileDefinitions(uint32_t n) {
    // Written from a bank that has definitions alone. The result can be compared with banks that
    // also hold nodes and blocks, as long as a definition's bytes depend on its id and not on the
    // other tables.
    const std::vector<uint8_t> file = tools::WriteSoundBank(tools::SoundBankOf(Ids(n)));
    return std::vector<uint8_t>(file.begin() + 28, file.begin() + 28 + 104 * n);
  }
  // The poll answers 1 while the release runs and 2 once at its end, so this call uses up the 2.
  // False means the step limit ran out.
  bool Unload(uint32_t bank) {
    SoundBankUnloaderStart(unloader_, bank);
    for (uint32_t i = 0; i < kStepLimit; ++i) {
      SoundBankReleaseStep(unloader_);
      if (SoundBankReleasePoll(unloader_) == 2) return true;
    }
    return false;
  }
  // With n = 0 nothing is read, so the address does not matter and the result equals an empty
  // pattern.
  std::vector<uint8_t> Bytes(uint32_t at, uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = At<uint8_t>(at + i);
    return out;
  }

  orvix::test::GameFolder game_;
  // Guest addresses, not host pointers; they are turned into references by At at the point of use.
  uint32_t loader_ = 0, unloader_ = 0;
};

TEST_F(SoundBankLoaderTest, BanksLoadWhateverTheirBlocksAndTablesAndUnloadToTheStartingCounters) {
  struct Case {
    const char* what;
    uint32_t definitions, nodes;
    std::vector<uint32_t> blocks;  // sizes; kinds alternate 1 and 0
    uint32_t blob;
  };
  // The sizes sit around the staging slot of 0x8000 bytes: 0x8000 fills one slot, 0x8001 needs a
  // second one for its last byte, and 0x12345 needs three. The other cases leave out one table or
  // all of them.
  const std::vector<Case> cases = {
      {"no blocks", 3, 2, {}, 64},
      {"an empty block", 3, 2, {0}, 64},
      {"one slot", 2, 1, {0x8000}, 16},
      {"one slot and a byte", 2, 1, {0x8001}, 16},
      {"several blocks", 1, 3, {0x8001, 0x10, 0, 0x12345}, 0},
      {"no nodes", 4, 0, {0x100}, 8},
      {"no definitions", 0, 2, {0x100}, 8},
      {"nothing at all", 0, 0, {}, 0},
  };
  for (const uint32_t keep : {0u, 1u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (keep != 0 ? ", kept copies" : ""));
      tools::SoundBankDesc desc;
      desc.definition_ids = Ids(c.definitions);
      for (uint32_t i = 0; i < c.nodes; ++i) desc.nodes.push_back(tools::WriteSoundPlainNode(100 + i, 8));
      for (uint32_t i = 0; i < c.blocks.size(); ++i) desc.blocks.push_back({i % 2 == 0 ? 1u : 0u, Pattern(c.blocks[i], i)});
      desc.blob = Pattern(c.blob, 99);
      Write("amb", tools::WriteSoundBank(desc));
      // Read before the descriptor is allocated, so the comparison at the end of the case covers
      // the descriptor as well as what the load took.
      const uint32_t heap = *g_sound_heap_bytes, physical = *g_sound_output_bytes;
      const uint32_t bank = Bank("amb", keep);
      uint32_t steps = 0;
      ASSERT_EQ(Load(bank, &steps), kSoundLoaderDone) << Where();
      EXPECT_EQ(Ld().state, kSoundLoadLoaded);
      EXPECT_EQ(Ld().stream, kSoundNoStream) << "the finish closes the stream";
      EXPECT_EQ(Ld().slot0_buffer, 0u);
      EXPECT_GE(steps, c.nodes) << "one node a step";
      // This reference is read again after the unload to see the addresses cleared, which is why
      // the descriptor is freed only after those checks.
      const SoundBankDescriptor& b = D(bank);
      ASSERT_NE(b.header, 0u);
      EXPECT_EQ(At<SoundBankFileHeader>(b.header).node_count, c.nodes);
      for (uint32_t i = 0; i < c.definitions; ++i) EXPECT_EQ(At<be<uint32_t>>(b.definitions + 104 * i), 10 + 2 * i);
      // A node takes 112 bytes as a record in the file but 108 in memory, so the two tables are
      // walked with different strides.
      for (uint32_t i = 0; i < c.nodes; ++i) {
        EXPECT_EQ(At<be<uint32_t>>(b.nodes + 108 * i), 100 + i);
        EXPECT_EQ(At<be<uint32_t>>(b.nodes + 108 * i + 4), 8u) << "made from its record";
      }
      if (c.blob != 0) {
        EXPECT_EQ(Bytes(b.blob, c.blob), desc.blob);
      }
      uint32_t pieces = 0;
      for (uint32_t i = 0; i < c.blocks.size(); ++i) {
        // An entry is 8 bytes. Its second word holds the block's size in the file and the block's
        // address once the load is done. An empty block also gets an address other than 0.
        const SoundBlockEntry& e = At<SoundBlockEntry>(b.blocks + 8 * i);
        EXPECT_EQ(e.kind, desc.blocks[i].kind);
        ASSERT_NE(e.size_or_address, 0u);
        EXPECT_EQ(Bytes(e.size_or_address, c.blocks[i]), desc.blocks[i].bytes) << "block " << i;
        // Blocks of kind 0 start on a 2048-byte boundary. Kinds alternate from 1 here, so this
        // concerns the blocks at odd indexes, such as those of 0x10 and 0x12345 bytes in "several
        // blocks".
        if (e.kind == 0) {
          EXPECT_EQ(e.size_or_address % 2048, 0u);
        }
        // Rounds up to whole slots: 0x8000 gives 0xFFFF / 0x8000 = 1 and 0x8001 gives 0x10000 /
        // 0x8000 = 2. An empty block still counts as one piece.
        pieces += c.blocks[i] == 0 ? 1 : (c.blocks[i] + 0x7FFF) / 0x8000;
      }
      EXPECT_GE(steps, pieces) << "a piece per staging slot, each a step at least";
      if (keep != 0) {
        // The address points 4 bytes into its allocation, just after a word with the number of
        // definitions. That is why it is not 0 even for a bank without definitions.
        ASSERT_NE(b.definitions_copy, 0u);
        EXPECT_EQ(At<be<uint32_t>>(b.definitions_copy - 4), c.definitions) << "its count word";
        EXPECT_EQ(Bytes(b.definitions_copy, 104 * c.definitions), FileDefinitions(c.definitions)) << "as in the file";
        if (c.blob != 0) {
          EXPECT_EQ(Bytes(b.blob_copy, c.blob), desc.blob);
        }
        if (c.nodes != 0) {
          EXPECT_EQ(Bytes(b.node_records_copy, 112 * c.nodes), FileNodeRecords(tools::WriteSoundBank(desc), c.definitions, c.nodes))
              << "the node records copied as the file holds them";
        }
        // The kept entries still hold sizes, while the entries in b.blocks were overwritten with
        // addresses. A copy taken after that overwrite would fail here.
        for (uint32_t i = 0; i < c.blocks.size(); ++i) {
          EXPECT_EQ(At<SoundBlockEntry>(b.blocks_copy + 8 * i).size_or_address, c.blocks[i]) << "sizes as in the file";
        }
      }
      EXPECT_EQ(SoundStreamRequestPoll(loader_), kSoundLoaderIdle) << "the end is answered once";

      ASSERT_TRUE(Unload(bank));
      EXPECT_EQ(b.header, 0u);
      EXPECT_EQ(b.nodes, 0u);
      EXPECT_EQ(b.blocks, 0u);
      EXPECT_EQ(b.definitions_copy, 0u);
      SoundHeapFree(bank);
      EXPECT_EQ(*g_sound_heap_bytes, heap) << "the heap back where it started";
      EXPECT_EQ(*g_sound_output_bytes, physical) << "physical memory too";
    }
  }
}

TEST_F(SoundBankLoaderTest, DamagedFilesAreRefusedBeforeTheirTablesAreAllocated) {
  // The intact bank that each case starts from. Its tables and blob take 28 + 208 + 112 + 8 + 4096
  // = 4452 bytes, so a file cut to 4096 ends inside the blob.
  tools::SoundBankDesc good;
  good.definition_ids = Ids(2);
  good.nodes = {tools::WriteSoundPlainNode(100, 8)};
  good.blocks = {{1, Pattern(0x9000, 1)}};
  good.blob = Pattern(0x1000, 2);  // the tables and the blob pass the second sector
  struct Case {
    const char* what;
    tools::SoundBankDesc desc;
    size_t keep;  // bytes of the file kept
  };
  // Two marks at the very top of size_t, which no real file length reaches: write the file uncut,
  // or write none. The default of the helper below is the same value as kWhole.
  static constexpr size_t kWhole = SIZE_MAX, kNoFile = SIZE_MAX - 1;
  std::vector<Case> cases;
  // Changes a fresh copy of the good bank, so a case carries its own damage and nothing from the
  // cases before it.
  const auto with = [&](const char* what, auto change, size_t keep = SIZE_MAX) {
    tools::SoundBankDesc d = good;
    change(d);
    cases.push_back({what, d, keep});
  };
  // For the cases whose damage is the file's length alone; the header then still describes the
  // full bank.
  const auto same = [](tools::SoundBankDesc&) {};
  with("wrong version", [](tools::SoundBankDesc& d) { d.version = 0x00020000; });
  with("too many definitions", [](tools::SoundBankDesc& d) { d.definition_count = 0x10000; });
  with("too many nodes", [](tools::SoundBankDesc& d) { d.node_count = 0x10000; });
  with("too many blocks", [](tools::SoundBankDesc& d) { d.block_count = 0x100000; });
  with("too large a blob", [](tools::SoundBankDesc& d) { d.blob_size = 0xFFFFFF00; });
  // 104 × 0x9D89D8A and 112 × 0x2492493 wrap to small sums in 32 bits.
  with("wrapping definitions", [](tools::SoundBankDesc& d) { d.definition_count = 0x9D89D8A; });
  // In 32 bits 112 * 0x2492493 is 2^32 + 80, which leaves 80. For the definitions above, 104 *
  // 0x9D89D8A leaves 16. Sums done in 32 bits would let both pass as fitting the file.
  with("wrapping nodes", [](tools::SoundBankDesc& d) { d.node_count = 0x2492493; });
  // The block table alone, 8 * 0x20000000, wraps to 0. With 348 bytes for the header, definitions
  // and node record, the blob size then brings a 32-bit total to 347, which would look like a
  // small bank.
  with("wrapping sum", [](tools::SoundBankDesc& d) {
    d.blob_size = 0xFFFFFFFF;
    d.block_count = 0x20000000;
  });
  with("a block past the file", same, tools::WriteSoundBank(good).size() - 2048);
  with("tables past the file", same, 4096);
  with("an empty file", same, 0);
  with("a part of a sector", same, tools::WriteSoundBank(good).size() - 1);
  with("no file", same, kNoFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The index makes the name, b0, b1 and so on, so the case without a file asks for a name that
    // was never written and cannot pick up an earlier case's file. The subtraction needs c to be a
    // reference into the vector.
    const std::string name = "b" + std::to_string(&c - cases.data());
    if (c.keep != kNoFile) {
      std::vector<uint8_t> bytes = tools::WriteSoundBank(c.desc);
      if (c.keep != kWhole) bytes.resize(c.keep);
      Write(name, bytes);
    }
    const uint32_t heap = *g_sound_heap_bytes;
    const uint32_t bank = Bank(name, 1);
    // Nothing larger than the file may be asked of the heap.
    SoundHeapSetFailureFilter([](uint32_t size) { return size > 0x20000; });
    EXPECT_EQ(Load(bank), kSoundLoaderFailed);
    // Cleared before the checks, since the filter would otherwise stay in force for the following
    // cases.
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(Ld().state, kSoundLoadTornDown);
    EXPECT_EQ(Ld().teardown_phase, kSoundTeardownFinished);
    EXPECT_EQ(Ld().bank, 0u);
    EXPECT_EQ(Ld().stream, kSoundNoStream);
    // The teardown frees the header, nodes, blocks and blob and clears their addresses. The
    // definitions and the kept copies stay with the bank, ready for another load.
    const SoundBankDescriptor& b = D(bank);
    EXPECT_EQ(b.header, 0u);
    EXPECT_EQ(b.nodes, 0u);
    EXPECT_EQ(b.blocks, 0u);
    EXPECT_EQ(b.blob, 0u);
    // What the teardown leaves to the bank: the definitions and the kept copies.
    for (be<uint32_t>* word : {&D(bank).definitions, &D(bank).node_records_copy, &D(bank).blocks_copy, &D(bank).blob_copy}) {
      SoundHeapFree(*word);
      *word = 0;
    }
    // The allocation starts at the count word, 4 bytes before the stored address. Without the test
    // for 0, a bank that has no copy would pass 0xFFFFFFFC to the free.
    if (b.definitions_copy != 0) SoundHeapFree(b.definitions_copy - 4);
    SoundHeapFree(bank);
    SoundHeapFree(Ld().slot0_buffer);
    SoundHeapFree(Ld().slot1_buffer);
    // The same loader runs the next case, and a start keeps staging buffers whose address is not
    // 0. Left as they are, these words would have it write into freed memory.
    Ld().slot0_buffer = 0;
    Ld().slot1_buffer = 0;
    EXPECT_EQ(*g_sound_heap_bytes, heap);
  }
}

TEST_F(SoundBankLoaderTest, AReloadWithLargerCountsReallocatesWhatTheBankKept) {
  // This first load is meant to fail late, after the definitions and the copies were allocated for
  // the small counts. The second load then finds addresses in the descriptor that are set but
  // whose blocks are too small.
  tools::SoundBankDesc small;
  small.definition_ids = Ids(2);
  small.nodes = {tools::WriteSoundPlainNode(100, 8)};
  small.blocks = {{1, Pattern(0x1000, 1)}};
  small.blob = Pattern(2100, 3);
  std::vector<uint8_t> bytes = tools::WriteSoundBank(small);
  bytes.resize(bytes.size() - 2048);  // fails at the block: the definitions and copies stay
  Write("vox", bytes);
  const uint32_t bank = Bank("vox", 1);
  ASSERT_EQ(Load(bank), kSoundLoaderFailed);
  ASSERT_NE(D(bank).definitions, 0u);
  ASSERT_NE(D(bank).definitions_copy, 0u);

  // Definitions grow from 2 to 300, nodes from 1 to 20 and blocks from 1 to 3, while the blob
  // shrinks from 2100 to 1024 bytes. The same descriptor is used again without being cleared.
  tools::SoundBankDesc large;
  large.definition_ids = Ids(300);
  for (uint32_t i = 0; i < 20; ++i) large.nodes.push_back(tools::WriteSoundPlainNode(100 + i, 8));
  large.blocks = {{1, Pattern(0x100, 1)}, {1, Pattern(0x100, 2)}, {1, Pattern(0x100, 3)}};
  large.blob = Pattern(0x400, 4);
  Write("vox", tools::WriteSoundBank(large));
  ASSERT_EQ(Load(bank), kSoundLoaderDone);
  const SoundBankDescriptor& b = D(bank);
  // Checks the size of the allocation, not just the contents: 300 definitions need 31200 bytes,
  // where the first load needed 208. Writing past a kept block could still read back correctly.
  EXPECT_GE(SoundHeapBlockSize(b.definitions), 300u * 104);
  EXPECT_EQ(At<be<uint32_t>>(b.definitions + 104 * 299), 10u + 2 * 299);
  EXPECT_EQ(At<be<uint32_t>>(b.definitions_copy - 4), 300u);
  EXPECT_EQ(Bytes(b.definitions_copy, 300 * 104), FileDefinitions(300));
  EXPECT_GE(SoundHeapBlockSize(b.node_records_copy), 20u * 112);
  EXPECT_GE(SoundHeapBlockSize(b.blocks_copy), 3u * 8);
  EXPECT_EQ(Bytes(b.blob_copy, 0x400), large.blob);
  EXPECT_TRUE(Unload(bank));
  SoundHeapFree(bank);
}

TEST_F(SoundBankLoaderTest, ANodesDataMustLieInsideTheFirstBlockOfItsKind) {
  // Type-6 records with their data offsets; the first block of their kind (1) is the second entry,
  // and a later, larger block of that kind does not count.
  const std::vector<uint32_t> offsets = {0, 0xFF, 0x100, 0x800, 0xFFFFFFF0};
  // The limit is the 0x100 bytes of the second block. 0xFF is the last offset accepted and 0x100
  // the first refused; 0x800 would fit the third block only, and 0xFFFFFFF0 added to an address in
  // 32 bits would wrap to 16 bytes before the block.
  tools::SoundBankDesc desc;
  desc.definition_ids = Ids(1);
  for (uint32_t i = 0; i < offsets.size(); ++i) {
    desc.nodes.push_back(tools::WriteSoundPlainNode(100 + i, 6));
    // Words of a record are counted from 1, so word w starts at byte 4 * (w - 1).
    tools::PatchWord(desc.nodes.back(), 4 * (kSoundNodeDataOffsetWord - 1), offsets[i]);
  }
  desc.blocks = {{0, Pattern(0x40, 1)}, {1, Pattern(0x100, 2)}, {1, Pattern(0x1000, 3)}};
  desc.blob = Pattern(16, 4);
  Write("pcm", tools::WriteSoundBank(desc));
  const uint32_t heap = *g_sound_heap_bytes, physical = *g_sound_output_bytes;
  g_sound_report_tables->slots[kSoundNodeOutsideBlobCategory] = 2;  // armed: a report settles it to 1
  const uint32_t bank = Bank("pcm", 0);
  ASSERT_EQ(Load(bank), kSoundLoaderDone) << "a node refused does not stop the load";
  const SoundBankDescriptor& b = D(bank);
  const uint32_t samples = At<SoundBlockEntry>(b.blocks + 8).size_or_address;
  // A refused node keeps its place in the array with its type and address at 0, so the nodes after
  // it keep their indexes.
  for (uint32_t i = 0; i < offsets.size(); ++i) {
    SCOPED_TRACE(offsets[i]);
    const SoundBankNode& n = At<SoundBankNode>(b.nodes + kSoundBankNodeBytes * i);
    if (offsets[i] < 0x100) {
      EXPECT_EQ(n.word(2), 6u);
      EXPECT_EQ(n.word(12), samples + offsets[i]) << "its data address";
    } else {
      EXPECT_EQ(n.word(2), 0u) << "not made";
      EXPECT_EQ(n.word(12), 0u);
    }
  }
  EXPECT_EQ(g_sound_report_tables->slots[kSoundNodeOutsideBlobCategory], 1u) << "reported";
  ASSERT_TRUE(Unload(bank));
  SoundHeapFree(bank);
  EXPECT_EQ(*g_sound_heap_bytes, heap);
  EXPECT_EQ(*g_sound_output_bytes, physical);
}

TEST_F(SoundBankLoaderTest, PollStartAndShutdownFollowTheLoadersStates) {
  EXPECT_EQ(SoundStreamRequestPoll(loader_), kSoundLoaderIdle) << "an idle loader";
  EXPECT_EQ(Ld().done, 1u);

  // A bank already loaded ends at the first step, with no file.
  const uint32_t loaded = Bank("gone", 0);
  // No file of this name is written, so the load can succeed only by way of this flag. The start
  // takes its staging buffers all the same.
  D(loaded).loaded = 1;
  SoundStreamRequestStart(loader_, loaded);
  EXPECT_NE(Ld().slot0_buffer, 0u);
  EXPECT_EQ(SoundStreamRequestPoll(loader_), kSoundLoaderRunning);
  SoundBankLoadStep(loader_);
  EXPECT_EQ(Ld().state, kSoundLoadLoaded);
  EXPECT_EQ(SoundStreamRequestPoll(loader_), kSoundLoaderDone);
  EXPECT_EQ(SoundStreamRequestPoll(loader_), kSoundLoaderIdle);

  // Staging buffers an earlier load left are kept by the next start.
  SoundStreamRequestStart(loader_, loaded);
  const uint32_t slot0 = Ld().slot0_buffer;
  SoundStreamRequestStart(loader_, loaded);
  EXPECT_EQ(Ld().slot0_buffer, slot0);

  // Shutdown during a load tears it down; on an idle loader it runs no step.
  Write("amb", tools::WriteSoundBank(tools::SoundBankOf(Ids(3), {tools::WriteSoundPlainNode(7, 8)}, {{1, Pattern(0x20000, 1)}})));
  const uint32_t bank = Bank("amb", 0);
  SoundStreamRequestStart(loader_, bank);
  // Relies on the load states being numbered in the order they are passed. The 0x20000 bytes of
  // the block fill four staging slots, so the load is still under way when the loop stops; the
  // check after it makes sure that no state was skipped.
  for (uint32_t i = 0; i < kStepLimit && Ld().state < kSoundLoadStageBlock; ++i) {
    SoundAsyncFileService();
    SoundBankLoadStep(loader_);
  }
  ASSERT_EQ(Ld().state, kSoundLoadStageBlock);
  // One call takes the running load all the way to torn down; the test serves no file and makes no
  // step in between.
  SoundBankLoaderShutdown(loader_);
  EXPECT_EQ(Ld().state, kSoundLoadTornDown);
  EXPECT_EQ(Ld().slot0_buffer, 0u);
  EXPECT_EQ(D(bank).blocks, 0u);
  EXPECT_NE(D(bank).definitions, 0u) << "kept for the next load";
  SoundHeapFree(D(bank).definitions);
  D(bank).definitions = 0;
  SoundBankLoaderShutdown(loader_);
  EXPECT_EQ(Ld().state, kSoundLoadTornDown) << "a torn-down loader stays so";
  // Puts the torn-down loader back to idle, so the shutdown meets the other branch: it sets the
  // teardown state and leaves it there.
  SoundStreamRequestInit(loader_, 1);
  SoundBankLoaderShutdown(loader_);
  EXPECT_EQ(Ld().state, kSoundLoadTeardown) << "idle: set to 19, no step";

  // Staging buffers that cannot be had send the started load into its teardown.
  SoundHeapSetFailureFilter([](uint32_t size) { return size == kSoundBankSlotBytes; });
  SoundStreamRequestStart(loader_, bank);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(Ld().state, kSoundLoadTeardown);
  uint32_t result = kSoundLoaderRunning;
  // The file layer is not served here: no file was opened, so the teardown can reach its end by
  // steps alone.
  for (uint32_t i = 0; i < kStepLimit && result == kSoundLoaderRunning; ++i) {
    SoundBankLoadStep(loader_);
    result = SoundStreamRequestPoll(loader_);
  }
  EXPECT_EQ(result, kSoundLoaderFailed);
  SoundHeapFree(bank);
  SoundHeapFree(loaded);
}


// A ring of 64 bytes, so that the read step asks for 32 at most: each request comes in pieces.
class SoundBankReadStepTest : public SoundBankLoaderTest {
 protected:
  static constexpr uint32_t kRing = 64;
  // Replaces the file side with a stream made by hand: slot -1, an empty ring, and bytes put in by
  // the test. How much is held at each step is therefore exact and does not depend on the timing
  // of reads.
  void SetUp() override {
    SoundBankLoaderTest::SetUp();
    stream_ = SoundHeapAlloc(sizeof(SoundStream));
    ring_ = SoundHeapAlloc(kRing);
    dest_ = SoundHeapAlloc(kWanted);
    SoundMemFill(stream_, 0, sizeof(SoundStream));
    SoundMemFill(dest_, 0, kWanted);
    St().slot = -1;
    St().ring = ring_;
    St().capacity = kRing;
    g_sound_report_tables->slots[kSoundLoadStreamReport] = 2;
  }
  // The loader must let go of the stream and the request before the blocks are freed, because the
  // base class then shuts the loader down and would find it pointing at freed memory.
  void TearDown() override {
    Ld().stream = kSoundNoStream;
    Ld().read_wanted = 0;
    for (uint32_t block : {stream_, ring_, dest_}) SoundHeapFree(block);
    SoundBankLoaderTest::TearDown();
  }
  SoundStream& St() { return At<SoundStream>(stream_); }
  // Sets the loader up as if it had just asked for the first 100 bytes of a file, with no load
  // started. read_base stays at the start of the destination while read_dest moves on with each
  // piece.
  void Request() {
    SoundBankLoader& l = Ld();
    l.state = kSoundLoadAwaitHeader;
    l.stream = stream_;
    l.read_wanted = kWanted;
    l.read_got = 0;
    l.read_base = dest_;
    l.read_dest = dest_;
    l.read_done = 0;
    l.file_pos = 0;
  }
  // The next n bytes of the file arrive in the ring.
  void Arrive(uint32_t n) {
    // fed_ runs on across calls, so byte k of everything fed is k * 5 + 3 wherever it lands in the
    // ring. After 40 bytes, another 40 start at position 40 and wrap round to end at 16. The bytes
    // held must stay within the 64 of the ring.
    for (uint32_t i = 0; i < n; ++i) {
      At<uint8_t>(ring_ + St().write_position) = uint8_t(fed_++ * 5 + 3);
      St().write_position = (St().write_position + 1) % kRing;
    }
    St().held = St().held + n;
  }
  // The slot is set to 2 beforehand, and a report turns it to 1. It has to be set again before
  // another report can be seen.
  bool Reported() { return g_sound_report_tables->slots[kSoundLoadStreamReport] == 1; }

  // Not a multiple of 32, so the request ends with a short piece: 32 + 32 + 32 + 4.
  static constexpr uint32_t kWanted = 100;
  uint32_t stream_ = 0, ring_ = 0, dest_ = 0, fed_ = 0;
};

TEST_F(SoundBankReadStepTest, PiecesAddUpToTheRequestWithoutGaps) {
  SoundBankReadStep(loader_);
  EXPECT_EQ(Ld().read_done, 1u) << "no request: nothing changes";
  Request();
  struct Piece {
    const char* what;
    uint32_t arrives;
    uint32_t stream_state;
    uint32_t got_after;  // bytes of the request in after the step
  };
  // The stream answers 0 (handed), 4 (not yet), 0 and 1 (handed, the last of its request).
  const Piece pieces[] = {
      {"a first piece of 32", 40, kSoundStreamNew, 32},
      {"8 held: not yet", 0, kSoundStreamNew, 32},
      {"a second piece", 40, kSoundStreamNew, 64},
      {"the stream's request read", 20, kSoundStreamIdle, 96},
      {"the last 4 bytes", 0, kSoundStreamIdle, 0},
  };
  // Bytes held before and after the steps: 40 to 8, 8 to 8, 48 to 16, 36 to 4, 4 to 0. The second
  // row hands out nothing because 8 is less than the 32 asked for. In the last row read_got is 0,
  // not 100, because a finished request is cleared.
  for (const Piece& p : pieces) {
    SCOPED_TRACE(p.what);
    Arrive(p.arrives);
    St().state = p.stream_state;
    SoundBankReadStep(loader_);
    EXPECT_EQ(Ld().state, kSoundLoadAwaitHeader);
    EXPECT_EQ(Ld().read_got, p.got_after);
    if (p.got_after != 0) {
      EXPECT_EQ(Ld().read_done, 0u);
      EXPECT_EQ(Ld().read_dest, dest_ + p.got_after) << "the destination follows what arrived";
      EXPECT_EQ(Ld().file_pos, p.got_after);
    }
  }
  EXPECT_EQ(Ld().read_done, 1u);
  EXPECT_EQ(Ld().read_wanted, 0u);
  EXPECT_EQ(Ld().read_dest, 0u);
  EXPECT_EQ(Ld().read_base, 0u);
  EXPECT_EQ(Ld().file_pos, kWanted);
  // The second and third pieces come from a ring that wrapped, so comparing the whole destination
  // shows a piece put in the wrong place as well as a lost byte.
  for (uint32_t i = 0; i < kWanted; ++i) ASSERT_EQ(At<uint8_t>(dest_ + i), uint8_t(i * 5 + 3)) << "byte " << i;
  EXPECT_FALSE(Reported());
}

// A ring too small for the ask (status 2) cannot come from this stream: the step asks for half
// its ring at most.
TEST_F(SoundBankReadStepTest, AShortEndOrAFailedStreamIsAReadFailure) {
  struct Case {
    const char* what;
    uint32_t held;
    uint32_t stream_state;
  };
  const Case cases[] = {
      {"status 3: the stream's request ended with 10 of 32 held", 10, kSoundStreamIdle},
      {"status 1: the stream's last 32 bytes, the request 68 short", 32, kSoundStreamIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts again with an empty ring, as the bytes and position of the previous case would change
    // how much is held. The assignment clears the ring's address and size too, so they are set
    // again.
    St() = SoundStream{};
    St().slot = -1;
    St().ring = ring_;
    St().capacity = kRing;
    g_sound_report_tables->slots[kSoundLoadStreamReport] = 2;
    // The previous case left the loader in its teardown; this puts it back to waiting for the
    // header.
    Request();
    Arrive(c.held);
    St().state = c.stream_state;
    SoundBankReadStep(loader_);
    EXPECT_EQ(Ld().state, kSoundLoadTeardown);
    EXPECT_EQ(Ld().read_done, 1u);
    EXPECT_TRUE(Reported()) << "a read failure";
  }
}

// What a refused load leaves to the bank (its definitions and kept copies) and the loader (its
// staging buffers), freed so that the heap's counters can be compared.
void FreeWhatARefusedLoadLeaves(SoundBankDescriptor& b, SoundBankLoader& l) {
  for (be<uint32_t>* word : {&b.definitions, &b.node_records_copy, &b.blocks_copy, &b.blob_copy}) {
    SoundHeapFree(*word);
    *word = 0;
  }
  // Tested first because the address freed is 4 below the stored one; the other words are passed
  // on as they are.
  if (b.definitions_copy != 0) SoundHeapFree(b.definitions_copy - 4);
  b.definitions_copy = 0;
  for (be<uint32_t>* word : {&l.slot0_buffer, &l.slot1_buffer}) {
    SoundHeapFree(*word);
    *word = 0;
  }
}

// Fails the first allocation of a load, then the second, and so on, until a load makes fewer than
// k of them. If a load made 12, the passes 1 to 12 would each fail one and pass 13 would end the
// loop.
TEST_F(SoundBankLoaderTest, EveryFailedAllocationEndsTheLoadWithNothingLeft) {
  tools::SoundBankDesc desc;
  desc.definition_ids = Ids(3);
  desc.nodes = {tools::WriteSoundPlainNode(100, 8), tools::WriteSoundPlainNode(101, 8)};
  desc.blocks = {{1, Pattern(0x9000, 1)}, {0, Pattern(0x100, 2)}};
  desc.blob = Pattern(0x200, 3);
  Write("amb", tools::WriteSoundBank(desc));
  bool completed = false;
  uint32_t failed_loads = 0;
  for (uint32_t k = 1; k < 400 && !completed; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    const uint32_t heap = *g_sound_heap_bytes, physical = *g_sound_output_bytes;
    const uint32_t bank = Bank("amb", 1);
    // The count is shared with the filter, so it can still be read after the filter has been
    // replaced. The descriptor is allocated before the filter is set and is not counted.
    auto seen = std::make_shared<uint32_t>(0);
    // True for the k-th request alone. What is allocated after the failure succeeds, so the pass
    // shows the effect of a single failure.
    SoundHeapSetFailureFilter([seen, k](uint32_t) { return ++*seen == k; });
    const uint32_t result = Load(bank);
    SoundHeapSetFailureFilter({});
    completed = *seen < k;  // every allocation of the load was had
    if (result == kSoundLoaderDone) {
      ASSERT_TRUE(Unload(bank));
    } else {
      ASSERT_EQ(result, kSoundLoaderFailed) << Where();
      ++failed_loads;
      EXPECT_EQ(Ld().stream, kSoundNoStream);
      EXPECT_EQ(D(bank).header, 0u);
      EXPECT_EQ(D(bank).nodes, 0u);
      EXPECT_EQ(D(bank).blocks, 0u);
      EXPECT_EQ(D(bank).blob, 0u);
    }
    FreeWhatARefusedLoadLeaves(D(bank), Ld());
    SoundHeapFree(bank);
    EXPECT_EQ(*g_sound_heap_bytes, heap);
    EXPECT_EQ(*g_sound_output_bytes, physical);
  }
  EXPECT_TRUE(completed) << "the load's allocations are bounded";
  EXPECT_GE(failed_loads, 10u) << "the header, tables, copies, blob, blocks and staging all fail somewhere";
}

// The version is checked first (category 9); counts that the file cannot hold, or whose byte
// sizes wrap in 32 bits, are a read failure (13) before anything is allocated, never out of
// memory (10).
TEST_F(SoundBankLoaderTest, RefusedHeadersSettleTheirOwnCategory) {
  struct Case {
    const char* what;
    void (*change)(tools::SoundBankDesc&);
    uint32_t category;
  };
  // With one definition, the sum that wraps is 28 + 104 + 16 + 0xFFFFFFF0, which is 132 in 32
  // bits. In the last case the file is 2048 bytes long and the header claims a blob of 1917, so
  // the data would end at 2049.
  const Case cases[] = {
      {"another version", [](tools::SoundBankDesc& d) { d.version = 0x00010007; }, kSoundLoadVersionReport},
      {"definitions whose bytes wrap", [](tools::SoundBankDesc& d) { d.definition_count = 0x9D89D8A; }, kSoundLoadStreamReport},
      {"node records whose bytes wrap", [](tools::SoundBankDesc& d) { d.node_count = 0x2492493; }, kSoundLoadStreamReport},
      {"a sum that wraps", [](tools::SoundBankDesc& d) { d.blob_size = 0xFFFFFFF0; d.block_count = 2; }, kSoundLoadStreamReport},
      {"data one byte past the file", [](tools::SoundBankDesc& d) { d.blob_size = 2048 - 28 - 104 + 1; }, kSoundLoadStreamReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::SoundBankDesc desc;
    desc.definition_ids = Ids(1);
    desc.blob = Pattern(16, 1);
    // Runs after the bank is filled in, so the changed header field stands against tables and a
    // blob that are really small.
    c.change(desc);
    Write("hdr", tools::WriteSoundBank(desc));
    // All three are set again for each case, because the case before turned one of them to 1. A
    // slot still at 2 afterwards shows that its category was not reported.
    for (uint32_t category : {kSoundLoadVersionReport, kSoundLoadMemoryReport, kSoundLoadStreamReport}) {
      g_sound_report_tables->slots[category] = 2;
    }
    const uint32_t heap = *g_sound_heap_bytes;
    const uint32_t bank = Bank("hdr", 1);
    EXPECT_EQ(Load(bank), kSoundLoaderFailed);
    EXPECT_EQ(g_sound_report_tables->slots[c.category], 1u);
    EXPECT_EQ(g_sound_report_tables->slots[kSoundLoadMemoryReport], 2u) << "not out of memory";
    EXPECT_EQ(D(bank).definitions, 0u) << "refused before the tables were allocated";
    EXPECT_EQ(D(bank).definitions_copy, 0u);
    FreeWhatARefusedLoadLeaves(D(bank), Ld());
    SoundHeapFree(bank);
    EXPECT_EQ(*g_sound_heap_bytes, heap);
  }
}

// Steps the release by hand instead of through Unload, so that its state, its index and the poll's
// answer can be checked between steps.
TEST_F(SoundBankLoaderTest, TheReleaseJobFreesOneItemAStepThenTheArray) {
  for (const uint32_t items : {0u, 1u, 3u}) {
    SCOPED_TRACE(std::to_string(items) + " items");
    tools::SoundBankDesc desc;
    desc.definition_ids = Ids(2);
    desc.nodes = {tools::WriteSoundPlainNode(100, 8)};
    for (uint32_t i = 0; i < items; ++i) desc.blocks.push_back({1, Pattern(0x40 + i, i)});
    desc.blob = Pattern(0x20, 9);
    Write("amb", tools::WriteSoundBank(desc));
    const uint32_t heap = *g_sound_heap_bytes, physical = *g_sound_output_bytes;
    const uint32_t bank = Bank("amb", 0);
    ASSERT_EQ(Load(bank), kSoundLoaderDone) << Where();
    // A bank without blocks has no array at all, its address being 0, yet the release still passes
    // through state 3 once.
    EXPECT_EQ(D(bank).blocks != 0, items != 0);
    SoundBankUnloaderStart(unloader_, bank);
    const SoundBankUnloader& u = At<SoundBankUnloader>(unloader_);
    uint32_t in_state3 = 0, steps = 0;
    // The state is tested before the poll, so the poll inside the loop answers 1 throughout. The
    // single answer of 2 is left for the check after the loop.
    while (u.state != 4 && steps++ < kStepLimit) {
      EXPECT_EQ(SoundBankReleasePoll(unloader_), 1u) << "still running";
      // With 3 items this state is seen four times, with block_index 0, 1, 2 and 3. The last step
      // finds no item left and frees the array.
      if (u.state == 3) {
        ++in_state3;
        EXPECT_EQ(u.block_index, in_state3 - 1) << "one item a step";
      }
      SoundBankReleaseStep(unloader_);
      // The bank stops counting as loaded when the release leaves its first state, before its
      // blocks are freed.
      if (u.state >= 1) {
        EXPECT_EQ(D(bank).loaded, 0u);
      }
    }
    EXPECT_EQ(in_state3, items + 1) << "each item, then the array";
    EXPECT_EQ(D(bank).blocks, 0u);
    EXPECT_EQ(D(bank).header, 0u) << "the finish";
    EXPECT_EQ(SoundBankReleasePoll(unloader_), 2u);
    EXPECT_EQ(SoundBankReleasePoll(unloader_), 0u);
    SoundBankReleaseStep(unloader_);
    EXPECT_EQ(u.state, 4u) << "a finished job does nothing";
    EXPECT_EQ(SoundBankReleasePoll(unloader_), 0u);
    SoundHeapFree(bank);
    EXPECT_EQ(*g_sound_heap_bytes, heap);
    EXPECT_EQ(*g_sound_output_bytes, physical);
  }
}

}  // namespace
}  // namespace tarn::sound
