// Mode 0's bank store and sound groups over bank files of the sound data writer: names, the
// bank states and their requests, reads in chunks through the work list, reader failures and
// retries, groups sharing banks by reference counts, and the loader step within a fake clock's
// budget.
#include "game/sound/core/sound_banks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_tree.h"
#include "game/sound/core/sound_events.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_settings_block.h"
#include "orvix/console/heaps.h"
#include "orvix/console/threads.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/game/sound/sound_bank_files.h"
#include "tests/support/game_folder.h"
#include "tests/support/log_capture.h"
#include "tools/sound_data/sound_data_writer.h"

namespace tarn::sound {

// A guest thread entry receives nothing but a 32-bit argument, so a test parks its closures here
// and passes an index. The slot must be filled before the thread is created and must stay
// unchanged until that thread has ended.
std::function<void()> g_bank_thread_bodies[2];
// The argument picks the body: 0 runs the first closure and 1 the second. The mask keeps other
// values inside the two-element array, so 3 would also run slot 1.
uint32_t SoundBankTestThread(uint32_t which) {
  g_bank_thread_bodies[which & 1]();
  return 0;
}
// Needed for TARN_GUEST_ADDRESS to yield the entry address that the mutex test hands to
// GuestCreateThread.
TARN_GUEST_FUNCTION(SoundBankTestThread);

namespace {

// Fake time in milliseconds. It moves just when StepCounter is called, so the outcome of a budget
// test depends on how often the code reads the clock and not on the speed of the machine.
int64_t g_clock = 0;
uint32_t g_clock_reads = 0;
constexpr int64_t kTicksPerStep = 1;  // each counter read moves the clock on 1 ms

// Advances first and then reports, so the first read after SetUp gives 1. Because reading costs
// time, a loop that polls for a deadline is sure to reach it.
uint32_t StepCounter(int64_t& value) {
  ++g_clock_reads;
  g_clock += kTicksPerStep;
  value = g_clock;
  return 1;
}
// 1000 counts a second makes one StepCounter tick exactly 1 ms, the unit in which the loader's
// budget is given.
uint32_t MillisecondFrequency(int64_t& value) {
  value = 1000;
  return 1;
}

// Ids go up in twos: Ids(1, 3) gives 1, 3, 5 and Ids(100, 2) gives 100, 102. Definitions from 1
// are therefore odd and nodes from 100 even, so the two kinds do not collide, and the gaps leave
// ids that no bank holds.
std::vector<uint32_t> Ids(uint32_t first, uint32_t n) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < n; ++i) ids.push_back(first + 2 * i);
  return ids;
}
// Shares the numbering of Ids, which is why tests look for 102, and not 101, as the second node of
// a bank.
std::vector<std::vector<uint8_t>> Nodes(uint32_t first, uint32_t n) {
  std::vector<std::vector<uint8_t>> nodes;
  for (const uint32_t id : Ids(first, n)) nodes.push_back(tools::WriteSoundPlainNode(id, 8));
  return nodes;
}

// Runs the bank store on guest memory with real files in a temporary game folder and a fake clock.
// No loader thread is started: tests call the file service and the pump themselves, so they can
// stop between two steps and look at the state in between.
class SoundBanksTest : public test::GuestKernelTest {
 protected:
  // The order matters: clock, locks and file system have to stand before the bank system starts,
  // and the id table goes in before it so that the table's bytes can be told apart from those of
  // the banks.
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // Kept so that TearDown can put it back; the time source is a global that would otherwise
    // still point at the fake clock in later tests.
    saved_clock_ = g_sound_time_source;
    g_sound_time_source = {StepCounter, MillisecondFrequency};
    g_clock = 0;
    g_clock_reads = 0;
    // Both locks are given up by this thread straight after creation. The mutex A test depends on
    // that, since another thread must be able to take the lock while this one runs the test.
    SoundLocksCreate();
    SoundUnlockB();
    SoundUnlockA();
    test::SoundBankFilesIn("game:\\sound\\");
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);
    *g_sound_mode = 0;
    IdTableInstall();
    // The id table outlives a bank system shutdown, so leak checks compare the heap counter with
    // this figure and not with zero.
    id_table_bytes_ = *g_sound_heap_bytes;
    ASSERT_EQ(SoundBankSystemStart(), 1u);
  }
  // Undoes SetUp roughly in reverse: banks first, since they use the files and locks, then file
  // slots, settings, clock and locks.
  void TearDown() override {
    // Some tests shut the bank system down themselves to check the heap counter; the flag avoids a
    // second shutdown.
    if (g_sound_bank_state->started != 0) SoundBankSystemShutdown();
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    // Gives back the id table made by IdTableInstall; the offset of 0 checked next shows that the
    // settings no longer refer to it.
    SoundSettingsRelease();
    EXPECT_EQ(g_sound_settings->table20.offset, 0u);
    *g_sound_mode = kSoundNoMode;
    g_sound_time_source = saved_clock_;
    if (g_sound_lock_state->initialised != 0) SoundLocksDestroy();
    GuestKernelTest::TearDown();
  }
  template <typename T>
  T& At(uint32_t a) {
    // A live reference into guest memory: a write through it is what the sound code reads next.
    // Tests use this to force states that would take long to reach by requests.
    return *memory().At<T>(a);
  }
  // Makes a new guest copy on each call, one byte longer than the text for its terminator, and
  // leaves it allocated. These copies do not count in g_sound_heap_bytes, so Text can be called
  // between two readings of that counter.
  uint32_t Text(const std::string& text) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    orvix::test::WriteGuestName(memory(), at, text);
    return at;
  }
  // The file name has to match what the loader builds from the bank name under game:\sound\, so
  // bank "amb" is written as sound/amb.bn4. Writing again under the same name replaces what the
  // next load reads.
  void WriteBank(const std::string& name, const tools::SoundBankDesc& desc) {
    game_.Write("sound/" + name + ".bn4", tools::WriteSoundBank(desc));
  }
  // The default bank has definitions 1, 3, 5 and nodes 100, 102. Since banks written this way all
  // hold node 100, the bank that comes first in the list decides what the id table resolves to.
  void WriteBank(const std::string& name, uint32_t definitions = 3) {
    WriteBank(name, tools::SoundBankOf(Ids(1, definitions), Nodes(100, 2)));
  }
  SoundBankDescriptor& B(uint32_t bank) { return At<SoundBankDescriptor>(bank); }
  uint32_t WorkCount() { return uint32_t(int32_t(g_sound_bank_state->work.count)); }
  // Work steps, with the file layer served between them, until the bank has left the load
  // states (bounded); the number of steps taken.
  uint32_t WorkUntilSettled(uint32_t bank) {
    // Counts pump calls, not bytes or chunks; tests use the number to show that a load was spread
    // over several steps.
    uint32_t steps = 0;
    // The file service runs before the pump so that a read it completes can be picked up in the
    // same round. The bound turns a load that hangs into a failed check in the caller; the loop
    // itself reports nothing.
    while (SoundBankLoadProgress(bank) == kSoundStatusPending && steps < kWorkSteps) {
      SoundAsyncFileService();
      SoundLoaderPump();
      // A short sleep every 64 rounds lets other threads run, so that the loop does not use up its
      // bound while a read is still under way.
      if (++steps % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return steps;
  }
  static constexpr uint32_t kWorkSteps = 200000;
  // The id table's one entry names node 100, the first node of every bank written here.
  void IdTableInstall() {
    g_sound_settings->enabled = 1;
    // 24 bytes hold the 8-byte table pair followed by one 16-byte entry, which is why the entry is
    // written at source + 8 and the pair points there.
    const uint32_t source = orvix::console::GuestMalloc(24);
    // Id 5 maps to node 100. Resolved looks the entry up again by the same 5, so the two numbers
    // have to change together.
    At<SoundIdSource20>(source + 8) = SoundIdSource20{5, 100, 0.0f, 0.0f};
    At<SoundTablePair>(source) = SoundTablePair{source + 8, 1};
    SoundIdTableReplace20(source);
  }
  // The node address that id 5 currently stands for, or 0 when no loaded bank has node 100. The
  // entry is looked up afresh on each call. Tests write 0xDEAD here first when they need proof
  // that it was resolved anew.
  be<uint32_t>& Resolved() { return At<SoundIdEntry20>(SoundFindEntry20(5)).resolved; }

  orvix::test::GameFolder game_;
  uint32_t id_table_bytes_ = 0;
  SoundTimeSource saved_clock_{};
};

// The name is the key of the bank list, so two spellings that fold to the same four characters
// must give one descriptor and not two.
TEST_F(SoundBanksTest, NamesIgnoreCaseAndKeepFourCharacters) {
  const uint32_t a = SoundBankFindOrCreate(Text("Amb"), 1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(B(a).state, kSoundBankUnloaded);
  EXPECT_EQ(SoundBankFindOrCreate(Text("aMB"), 0), a);
  EXPECT_EQ(SoundBankFindOrCreate(Text("vox"), 0), 0u) << "no creation without the flag";
  // "MUSIC" is stored as "MUSI" and "musix" is cut to "musi", which matches it without regard to
  // case. The final count of 2 is therefore Amb and MUSI; the refused "vox" has left no descriptor
  // behind.
  const uint32_t long1 = SoundBankFindOrCreate(Text("MUSIC"), 1);
  EXPECT_EQ(std::string(B(long1).name), "MUSI");
  EXPECT_EQ(SoundBankFindOrCreate(Text("musix"), 1), long1) << "two long names with the same first four";
  EXPECT_EQ(g_sound_bank_state->banks.count, 2);
}

// Follows one bank through its whole life: queued, read, loaded, unload cancelled, unloaded, read
// again, and freed by a shutdown while loaded.
TEST_F(SoundBanksTest, ABankIsReadInPiecesThroughTheWorkListAndAgainAfterAnUnload) {
  WriteBank("amb", 400);  // 41,600 bytes of definitions: two chunks
  const uint32_t bank = SoundBankRequestLoad(Text("AMB"), 0);
  ASSERT_NE(bank, 0u);
  EXPECT_EQ(B(bank).state, kSoundBankLoadQueued);
  // A repeated request answers 0 and not the bank, so a caller cannot take 0 to mean that the bank
  // is unknown.
  EXPECT_EQ(SoundBankRequestLoad(Text("amb"), 0), 0u) << "already queued";
  EXPECT_EQ(SoundBankLoadProgress(bank), kSoundStatusPending);
  const uint32_t steps = WorkUntilSettled(bank);
  // Four is the least for this file: one step for the header, one for the tables and one for each
  // of its two nodes.
  EXPECT_GE(steps, 4u) << "the header, the tables and each node in steps of their own";
  ASSERT_EQ(SoundBankLoadProgress(bank), kSoundStatusLoaded);
  EXPECT_EQ(B(bank).loaded, 1u);
  EXPECT_EQ(WorkCount(), 0u);
  EXPECT_EQ(Resolved(), B(bank).nodes) << "the id table is resolved once the bank is in";
  EXPECT_EQ(At<SoundBankFileHeader>(B(bank).header).definition_count, 400u);
  // The first, second and last definition are sampled. Number 399 starts at byte 41,496 of 41,600,
  // so its id of 799 and its pattern byte are right only if the last chunk landed at the correct
  // offset.
  for (const uint32_t i : {0u, 1u, 399u}) {
    EXPECT_EQ(At<be<uint32_t>>(B(bank).definitions + 104 * i), 1 + 2 * i);
    EXPECT_EQ(At<uint8_t>(B(bank).definitions + 104 * i + 50), tools::SoundBankPatternByte(i, 50));
  }
  // Nodes lie back to back, 108 bytes apart, so the second node's id is found at offset 108.
  EXPECT_EQ(At<be<uint32_t>>(B(bank).nodes + 108), 102u);

  ASSERT_EQ(SoundBankRequestUnload(Text("amb")), bank);
  EXPECT_EQ(B(bank).state, kSoundBankUnloadQueued);
  // Unlike the duplicate request above, this one answers the bank, because it changes something:
  // the queued unload is taken off the list and the data stays in memory.
  EXPECT_EQ(SoundBankRequestLoad(Text("amb"), 0), bank) << "a queued unload is cancelled";
  EXPECT_EQ(B(bank).state, kSoundBankLoaded);
  EXPECT_EQ(WorkCount(), 0u) << "and needs no file access";
  EXPECT_EQ(SoundBankUnloadBlocking(Text("amb")), 1u);
  EXPECT_EQ(B(bank).state, kSoundBankUnloaded);
  EXPECT_EQ(B(bank).nodes, 0u);
  EXPECT_EQ(B(bank).definitions, 0u) << "the unload frees the definitions too";
  EXPECT_EQ(SoundBankLoadProgress(bank), kSoundStatusOther) << "an unloaded bank is reported";
  SoundBankRequestLoad(Text("amb"), 0);
  WorkUntilSettled(bank);
  EXPECT_EQ(SoundBankLoadProgress(bank), kSoundStatusLoaded);
  // The bank is loaded at this point on purpose, so the shutdown has to free its tables and nodes
  // without an unload request having come first.
  EXPECT_EQ(SoundBankSystemShutdown(), 1u);
  EXPECT_EQ(*g_sound_heap_bytes, id_table_bytes_) << "banks, tables, reader and unloader freed";
}

// Looks for leaks and wrong sizes at the edges: empty tables, an empty block, and blocks whose
// sizes differ by a single byte. Both the engine heap and the data byte counter have to return to
// their earlier values.
TEST_F(SoundBanksTest, BankFilesOfEveryShapeLoadThroughThePumpAndUnloadToTheStartingCounters) {
  struct Case {
    const char* what;
    uint32_t definitions, nodes;
    std::vector<uint32_t> blocks;  // sizes; kinds alternate 1 and 0
  };
  const std::vector<Case> cases = {
      {"blocks of 0, 0x8000 and 0x8001 bytes", 2, 2, {0, 0x8000, 0x8001}},
      {"no blocks", 2, 2, {}},
      {"no nodes", 2, 0, {0x10}},
      {"no definitions", 0, 2, {0x10}},
  };
  // The value goes into the load request as its second argument. Both settings run the same cases,
  // and the check after the unload demands that no definitions_copy remains in either.
  for (const uint32_t keep : {0u, 1u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (keep != 0 ? ", kept copies" : ""));
      tools::SoundBankDesc desc = tools::SoundBankOf(Ids(1, c.definitions), Nodes(100, c.nodes));
      for (uint32_t i = 0; i < c.blocks.size(); ++i) {
        std::vector<uint8_t> bytes(c.blocks[i]);
        // The pattern depends on position and block: byte 2 of block 0 is 26 and byte 2 of block 1
        // is 27. A block loaded into its neighbour's place therefore shows up in the comparison.
        for (uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 13 + i);
        desc.blocks.push_back({i % 2 == 0 ? 1u : 0u, bytes});
      }
      WriteBank("shp", desc);
      // The first round makes the descriptor, which the bank list keeps; the second is measured.
      for (int round = 0; round < 2; ++round) {
        // Taken before the request, so that whatever the load itself allocates is part of the
        // measurement.
        const uint32_t heap = *g_sound_heap_bytes, data = *g_sound_output_bytes;
        const uint32_t bank = SoundBankRequestLoad(Text("shp"), keep);
        ASSERT_NE(bank, 0u);
        EXPECT_GT(WorkUntilSettled(bank), 1u) << "step by step";
        ASSERT_EQ(B(bank).state, kSoundBankLoaded);
        for (uint32_t i = 0; i < c.blocks.size(); ++i) {
          // Entries are 8 bytes apart. Once the bank is loaded the shared word holds the address
          // of the block's data, so the size to compare has to come from the test case.
          const SoundBlockEntry& e = At<SoundBlockEntry>(B(bank).blocks + 8 * i);
          // Holds for the block of 0 bytes too: it must still be given an address.
          ASSERT_NE(e.size_or_address, 0u);
          EXPECT_EQ(std::vector<uint8_t>(&At<uint8_t>(e.size_or_address), &At<uint8_t>(e.size_or_address) + c.blocks[i]),
                    desc.blocks[i].bytes);
        }
        ASSERT_EQ(SoundBankRequestUnload(Text("shp")), bank);
        // An unload needs no file service between its steps, so the pump alone is called; the step
        // count keeps a stuck unload from hanging the test.
        uint32_t steps = 0;
        while (SoundBankUnloadProgress(bank) == kSoundUnloadPending && steps++ < kWorkSteps) SoundLoaderPump();
        EXPECT_EQ(B(bank).state, kSoundBankUnloaded);
        EXPECT_EQ(B(bank).header, 0u);
        EXPECT_EQ(B(bank).definitions_copy, 0u);
        if (round == 1) {
          EXPECT_EQ(*g_sound_heap_bytes, heap) << "the engine heap back to its start";
          EXPECT_EQ(*g_sound_output_bytes, data) << "the data bytes too";
        }
      }
    }
  }
}

TEST_F(SoundBanksTest, RequestsThatMeetQueuedOrRunningWorkChangeStateWithoutAnExtraRead) {
  WriteBank("sfx");
  // Loaded, then unloaded before any step: the queued load is cancelled, nothing is read.
  const uint32_t bank = SoundBankRequestLoad(Text("sfx"), 0);
  // The bank is answered although nothing had been read: cancelling a queued load counts as a
  // successful unload.
  EXPECT_EQ(SoundBankRequestUnload(Text("sfx")), bank);
  EXPECT_EQ(B(bank).state, kSoundBankUnloaded);
  EXPECT_EQ(WorkCount(), 0u);
  // The pump runs on an empty list here. If the cancelled request had been left behind, this call
  // would start the read and the header would no longer be 0.
  SoundLoaderPump();
  EXPECT_EQ(B(bank).header, 0u);

  // Unloaded while it is being read, then loaded again: the read is aborted, the bank passes
  // through unloading and is read once more.
  SoundBankRequestLoad(Text("sfx"), 0);
  // One pump call is enough to take the request from the queue and start the read, but not to
  // finish it, which leaves the bank in the middle of loading.
  SoundLoaderPump();
  ASSERT_EQ(B(bank).state, kSoundBankLoading);
  EXPECT_EQ(SoundBankRequestUnload(Text("sfx")), bank);
  EXPECT_EQ(B(bank).state, kSoundBankUnloading);
  EXPECT_EQ(SoundBankRequestLoad(Text("sfx"), 0), bank);
  // The bank cannot go straight back to loading, because the aborted read still has to be torn
  // down. This state remembers that a load is wanted afterwards, and it reports as pending so that
  // WorkUntilSettled keeps going.
  EXPECT_EQ(B(bank).state, kSoundBankReloadQueued);
  EXPECT_EQ(SoundBankLoadProgress(bank), kSoundStatusPending);
  WorkUntilSettled(bank);
  EXPECT_EQ(SoundBankLoadProgress(bank), kSoundStatusLoaded);
  EXPECT_EQ(WorkCount(), 0u);
}

TEST_F(SoundBanksTest, AFailedReadLeavesStateFourAndALaterRequestRetries) {
  struct Case {
    const char* what;
    bool write;
    tools::SoundBankDesc desc;
    size_t cut;  // bytes cut off the end
  };
  // The failures come at different depths: opening the file, checking the version, reading the
  // tables and reading the header. Cutting 1 byte leaves a good header whose tables no longer fit,
  // while cutting 9 from an empty bank damages the header itself.
  const std::vector<Case> cases = {
      {"no file", false, tools::SoundBankOf({}), 0},
      {"wrong version", true, tools::SoundBankOf(Ids(1, 2), Nodes(9, 1), {}, 0x00020000), 0},
      {"tables past the end", true, tools::SoundBankOf(Ids(1, 2), Nodes(9, 1)), 1},
      {"short header", true, tools::SoundBankOf({}), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The index comes from the address of the case within the vector, giving b0 to b3, so the loop
    // variable must stay a reference. A name per case keeps the descriptors apart.
    const std::string name = "b" + std::to_string(&c - cases.data());
    if (c.write) {
      std::vector<uint8_t> bytes = tools::WriteSoundBank(c.desc);
      bytes.resize(bytes.size() - c.cut);
      game_.Write("sound/" + name + ".bn4", bytes);
    }
    // Even for a missing file the request is accepted and answers the bank; the failure appears
    // later, in the state.
    const uint32_t bank = SoundBankRequestLoad(Text(name), 0);
    ASSERT_NE(bank, 0u);
    WorkUntilSettled(bank);
    EXPECT_EQ(B(bank).state, kSoundBankLoadFailed);
    EXPECT_EQ(SoundBankLoadProgress(bank), kSoundStatusFailed);
    EXPECT_EQ(B(bank).header, 0u) << "no partial tables";
    EXPECT_EQ(B(bank).nodes, 0u);
    EXPECT_EQ(WorkCount(), 0u) << "the request is removed";
    // Puts a good file in place of the bad one, so that the retry can succeed with the same
    // descriptor.
    WriteBank(name);
    ASSERT_EQ(SoundBankRequestLoad(Text(name), 0), bank) << "a failed bank is queued again";
    WorkUntilSettled(bank);
    EXPECT_EQ(SoundBankLoadProgress(bank), kSoundStatusLoaded);
  }
  // Checked after all four failures and retries together, so memory lost on any failure path would
  // show here.
  EXPECT_EQ(SoundBankSystemShutdown(), 1u);
  EXPECT_EQ(*g_sound_heap_bytes, id_table_bytes_);
}

TEST_F(SoundBanksTest, AReloadWithoutGroupsReadsEveryLoadedBankAgain) {
  WriteBank("amb");
  WriteBank("sfx");
  const uint32_t amb = SoundBankRequestLoad(Text("amb"), 0);
  WorkUntilSettled(amb);
  const uint32_t sfx = SoundBankRequestLoad(Text("sfx"), 0);  // still queued at the reload
  // No group table is installed in this fixture, so the loader mode that the dispatch goes by is
  // set by hand.
  g_sound_bank_state->loader_state = kSoundLoaderNoGroups;
  Resolved() = 0xDEAD;
  // The test does no pumping after this call, so the dispatch has to finish the work itself,
  // including the load of sfx that was waiting in the queue.
  SoundBankReloadDispatch();
  // Both banks contain node 100; amb was created first and so supplies the address.
  EXPECT_EQ(Resolved(), B(amb).nodes) << "resolved again in the first bank of the list";
  EXPECT_EQ(SoundBankLoadProgress(amb), kSoundStatusLoaded);
  EXPECT_EQ(SoundBankLoadProgress(sfx), kSoundStatusLoaded);
  EXPECT_EQ(WorkCount(), 0u);
}

TEST_F(SoundBanksTest, AnUnloadRequestMovesEachStateAsItsTableSays) {
  struct Case {
    uint32_t state;
    bool queued_load;  // a load request {0, bank} waits in the queue
    uint32_t after;
    bool answered;
    int32_t queue_change;
  };
  // The states with a pending load lose a request, a loaded bank gains one, and a failed bank has
  // nothing to free and is simply reset. A bank already unloading or unloaded answers 0, and so
  // does the unknown state 9, which must be left as it is.
  const Case cases[] = {
      {kSoundBankLoadQueued, true, kSoundBankUnloaded, true, -1},
      {kSoundBankLoaded, false, kSoundBankUnloadQueued, true, +1},
      {kSoundBankLoadFailed, false, kSoundBankUnloaded, true, 0},
      {kSoundBankReloadQueued, true, kSoundBankUnloading, true, -1},
      {kSoundBankUnloadQueued, false, kSoundBankUnloadQueued, false, 0},
      {kSoundBankUnloading, false, kSoundBankUnloading, false, 0},
      {kSoundBankUnloaded, false, kSoundBankUnloaded, false, 0},
      {9, false, 9, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string name = "s" + std::to_string(c.state);
    const uint32_t bank = SoundBankFindOrCreate(Text(name), 1);
    if (c.queued_load) {
      // A genuine request is queued first, because the two cancelling rows have to find it in the
      // list. The state is overwritten only after that.
      ASSERT_EQ(SoundBankRequestLoad(Text(name), 0), bank);
    }
    B(bank).state = c.state;
    // Read after the load was queued, so a change of -1 means that this very request was removed.
    const int32_t before = int32_t(WorkCount());
    EXPECT_EQ(SoundBankRequestUnload(Text(name)), c.answered ? bank : 0u);
    EXPECT_EQ(B(bank).state, c.after);
    EXPECT_EQ(int32_t(WorkCount()) - before, c.queue_change);
    // Empties the list, since the row for a loaded bank leaves an unload waiting that would
    // otherwise be carried into the next row.
    SoundListFreeAll(SoundWorkListAddress());
  }
  EXPECT_EQ(SoundBankRequestUnload(Text("none")), 0u) << "a name without a bank";
  EXPECT_EQ(SoundBankUnloadProgress(0), kSoundStatusOther);
}

// Two requests are brought to their ends behind the pump's back, so that its next call finds both
// finished. A pump that removed one request per call would leave the second behind.
TEST_F(SoundBanksTest, ThePumpWorksOffEveryFinishedRequestAtTheHeadInOneCall) {
  WriteBank("amb");
  WriteBank("sfx");
  const uint32_t sfx = SoundBankRequestLoad(Text("sfx"), 0);
  WorkUntilSettled(sfx);
  const uint32_t amb = SoundBankRequestLoad(Text("amb"), 0);
  SoundLoaderPump();
  ASSERT_EQ(B(amb).state, kSoundBankLoading);
  // The running load is torn down; behind it, sfx's unload whose unloader has already ended.
  ASSERT_EQ(SoundBankRequestUnload(Text("amb")), amb);
  EXPECT_EQ(B(amb).state, kSoundBankUnloading);
  // The unload request is built by hand and placed behind amb's, which is still at the head. The
  // state set afterwards makes sfx look like a bank whose unloader is already running.
  SoundRequestListAppend(SoundWorkListAddress(), [&] {
    const uint32_t r = orvix::console::GuestMalloc(8);
    At<SoundRequest>(r) = SoundRequest{kSoundRequestUnload, sfx};
    return r;
  }());
  B(sfx).state = kSoundBankUnloading;
  // The teardown and the unload each take steps: both are run to their ends, unpolled.
  const uint32_t loader = g_sound_bank_state->reader, unloader = g_sound_bank_state->unloader;
  // Stepping the loader directly skips the pump's polling, so the teardown completes while its
  // request stays in the list. The limit of 64 keeps a loader that gets stuck from looping for
  // good.
  for (int i = 0; i < 64 && At<SoundBankLoader>(loader).state != kSoundLoadTornDown; ++i) SoundBankLoadStep(loader);
  ASSERT_EQ(At<SoundBankLoader>(loader).state, kSoundLoadTornDown);
  SoundBankUnloaderStart(unloader, sfx);
  // State 4 is the one in which the unloader has ended; the assertion below makes sure the loop
  // stopped for that reason and not because of its limit.
  for (int i = 0; i < 64 && At<SoundBankUnloader>(unloader).state != 4; ++i) SoundBankReleaseStep(unloader);
  ASSERT_EQ(At<SoundBankUnloader>(unloader).state, 4u);
  ASSERT_EQ(WorkCount(), 2u);
  SoundLoaderPump();
  EXPECT_EQ(WorkCount(), 0u) << "both finished requests are removed by one call";
  EXPECT_EQ(B(amb).state, kSoundBankUnloaded);
  EXPECT_EQ(B(sfx).state, kSoundBankUnloaded);
  EXPECT_EQ(B(sfx).loaded, 0u);
  // With amb torn down and sfx unloaded, id 5 must go back to 0, as its old address pointed into
  // freed nodes.
  EXPECT_EQ(Resolved(), 0u) << "no bank left to resolve the id table";
}

TEST_F(SoundBanksTest, NodeLookupFollowsTheDataModeAndOnlyLoadedBanks) {
  WriteBank("amb");
  const uint32_t amb = SoundBankRequestLoad(Text("amb"), 0);
  EXPECT_EQ(SoundNodeLookup(100), 0u) << "mode 0 without a loaded bank";
  // A load is queued at this moment, yet the loader is not busy: the answer depends on the loader
  // mode as well as on the work list.
  EXPECT_EQ(SoundLoaderBusy(), 0u) << "no loader mode set";
  g_sound_bank_state->loader_state = kSoundLoaderNoGroups;
  EXPECT_EQ(SoundLoaderBusy(), 1u);
  SoundLoaderPump();
  // While the bank is read its definitions are reached by index, never past their count.
  ASSERT_EQ(B(amb).state, kSoundBankLoading);
  WorkUntilSettled(amb);
  EXPECT_EQ(SoundLoaderBusy(), 0u);
  EXPECT_EQ(SoundNodeLookup(102), B(amb).nodes + kSoundBankNodeBytes);
  // Id 7 is in none of the banks, so the search runs to the end of the list and answers 0.
  EXPECT_EQ(SoundNodeFindInBanks(7), 0u);
  // The bank stays loaded throughout, so the 0 comes from the mode and not from missing data.
  for (const uint32_t mode : {1u, 5u}) {
    *g_sound_mode = mode;
    EXPECT_EQ(SoundNodeLookup(102), 0u) << mode;
  }
  *g_sound_mode = 0;
  // Clears the flag and leaves the state and nodes alone, which shows that the lookup goes by this
  // flag. It is set again before the teardown.
  B(amb).loaded = 0;
  EXPECT_EQ(SoundNodeLookup(102), 0u) << "a bank that is not loaded is passed over";
  B(amb).loaded = 1;
}

// Steps the load by hand, since the definitions can be reached this way only between their arrival
// and the end of the read. WorkUntilSettled would run past that window.
TEST_F(SoundBanksTest, TheLoadingBanksDefinitionsAreReachedOnlyBelowTheirCount) {
  WriteBank("amb", 3);
  EXPECT_EQ(SoundLoadingBankDefAt(0), 0u) << "no bank being loaded";
  const uint32_t amb = SoundBankRequestLoad(Text("amb"), 0);
  bool checked = false;
  for (uint32_t i = 0; i < kWorkSteps && B(amb).state != kSoundBankLoaded; ++i) {
    SoundAsyncFileService();
    SoundLoaderPump();
    if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Until the loader hands the bank back (at its finish, before the pump polls it).
    if (B(amb).definitions != 0 && B(amb).header != 0 && SoundStreamRequestSource(g_sound_bank_state->reader) == amb) {
      // Records that the window was seen at least once; without it the checks inside the condition
      // could be skipped and the test would still pass.
      checked = true;
      // Index 2 is the last of three definitions, and index 3 equals the count, so both sides of
      // the limit are covered.
      EXPECT_EQ(SoundLoadingBankDefAt(2), B(amb).definitions + 2 * kSoundDefinitionBytes);
      EXPECT_EQ(SoundLoadingBankDefAt(3), 0u) << "at the count";
      // As a signed number this index is -1 and would slip under the count; it has to be compared
      // as unsigned.
      EXPECT_EQ(SoundLoadingBankDefAt(0xFFFFFFFF), 0u);
    }
  }
  EXPECT_TRUE(checked) << "the definitions were in while the bank was read";
  EXPECT_EQ(B(amb).state, kSoundBankLoaded);
}

TEST_F(SoundBanksTest, ABlockingUnloadThatCannotEndStopsAtItsBound) {
  WriteBank("amb");
  const uint32_t amb = SoundBankRequestLoad(Text("amb"), 0);
  WorkUntilSettled(amb);
  // Without its unloader the request is dropped and the bank stays queued for unload.
  const uint32_t unloader = g_sound_bank_state->unloader;
  // Taking the unloader away makes the unload impossible to finish, so the blocking call can end
  // only by giving up. It then answers 0.
  g_sound_bank_state->unloader = 0;
  EXPECT_EQ(SoundBankUnloadBlocking(Text("amb")), 0u);
  EXPECT_EQ(SoundBankUnloadProgress(amb), kSoundUnloadPending);
  g_sound_bank_state->unloader = unloader;
  // The bank was left queued for unload, a state in which a further unload request is refused.
  // Setting it back to loaded lets the second attempt go through, now that the unloader is back in
  // place.
  B(amb).state = kSoundBankLoaded;
  EXPECT_EQ(SoundBankUnloadBlocking(Text("amb")), 1u);
  EXPECT_EQ(SoundBankUnloadProgress(amb), kSoundUnloadDone);
}

TEST_F(SoundBanksTest, AReloadPassesOverBanksThatAreNeitherLoadedNorOnTheirWay) {
  WriteBank("amb");
  const uint32_t amb = SoundBankRequestLoad(Text("amb"), 0);
  WorkUntilSettled(amb);
  // No file was written for vox. If the reload asked for it, the load would fail and the state
  // would change, so an unchanged state proves that it was passed over.
  const uint32_t idle = SoundBankFindOrCreate(Text("vox"), 1);
  const uint32_t unloading = SoundBankFindOrCreate(Text("sfx"), 1);
  B(unloading).state = kSoundBankUnloading;
  SoundBankReloadPass();
  EXPECT_EQ(B(idle).state, kSoundBankUnloaded) << "no file is asked for";
  EXPECT_EQ(B(unloading).state, kSoundBankUnloading);
  EXPECT_EQ(B(amb).state, kSoundBankLoaded);
  EXPECT_EQ(WorkCount(), 0u);
}

// Adds a group table on top of the bank tests. Group requests raise and lower a count on each
// bank, and just the changes between zero and non-zero lead to bank requests.
class SoundGroupsTest : public SoundBanksTest {
 protected:
  // A table in guest memory as the data file holds it once relocated: groups of bank names.
  uint32_t Table(const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
    // A group takes 48 bytes and a bank element 16. The extra 4 bytes keep the allocation from
    // being of size 0 when the list is empty.
    const uint32_t entries = orvix::console::GuestMalloc(uint32_t(48 * groups.size() + 4));
    for (uint32_t i = 0; i < groups.size(); ++i) {
      SoundGroup& g = At<SoundGroup>(entries + 48 * i);
      // The fill supplies the terminator, because std::string::copy writes none.
      std::fill(std::begin(g.name), std::end(g.name), 0);
      groups[i].first.copy(g.name, sizeof(g.name));
      const auto& banks = groups[i].second;
      g.count = int32_t(banks.size());
      g.elements = orvix::console::GuestMalloc(uint32_t(16 * banks.size() + 4));
      for (uint32_t j = 0; j < banks.size(); ++j) {
        SoundGroupElement& e = At<SoundGroupElement>(g.elements + 16 * j);
        std::fill(std::begin(e.bank), std::end(e.bank), 0);
        banks[j].copy(e.bank, sizeof(e.bank) - 1);
        // A value that cannot be mistaken for a cleared word, so a test can tell whether
        // installing the table resets it.
        e.load_bank = 0xDEAD;
      }
    }
    const uint32_t pair = orvix::console::GuestMalloc(8);
    At<be<uint32_t>>(pair) = entries;
    At<be<int32_t>>(pair + 4) = int32_t(groups.size());
    return pair;
  }
  // Looks up without creating, so the answer is 0 until a group request or a load has made the
  // descriptor.
  uint32_t Bank(const std::string& name) { return SoundBankFindOrCreate(Text(name), 0); }
  // Loader passes as the loader thread runs them, until nothing is pending (bounded).
  void RunLoader() {
    // Both conditions are needed: a group request that has only been queued does not yet show as
    // loader work, and a busy loader may have no group requests left.
    for (int i = 0; i < 20000 && (SoundLoaderBusy() != 0 || g_sound_bank_state->group_requests.head != 0); ++i) {
      SoundAsyncFileService();
      SoundGroupRequestsProcessThunk();
      // The budget is in fake milliseconds, and since each clock read costs 1 ms, it also limits
      // how often the loop can check the time in one call.
      SoundLoaderRun(1000.0f);
      if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  void SetUp() override {
    SoundBanksTest::SetUp();
    for (const char* name : {"amb", "sfx", "vox"}) WriteBank(name);
    // Music and Level share the bank sfx, which the counting tests rely on. The mixed case of the
    // names checks that groups and banks are matched without regard to it.
    SoundGroupTableInstall(Table({{"Music", {"AMB", "SFX"}}, {"Level", {"sfx", "VOX"}}, {"Empty", {}}}));
    ASSERT_EQ(g_sound_bank_state->loader_state, kSoundLoaderGroups);
  }
};

TEST_F(SoundGroupsTest, GroupsSharingABankCountItAndLoadItOnce) {
  // With 1 as second argument the request waits until the queue is processed, which is why the
  // state has not changed yet; with 0, as for LEVEL below, it is applied at once.
  const uint32_t music = SoundGroupLoadRequestThunk(Text("music"), 1);
  ASSERT_NE(music, 0u);
  EXPECT_EQ(At<SoundGroup>(music).state, kSoundGroupUnloaded) << "queued only";
  RunLoader();
  ASSERT_EQ(SoundBankSetLoadProgressB(music), kSoundStatusLoaded);
  const uint32_t level = SoundBankSetRequestLoad(Text("LEVEL"), 0);
  RunLoader();
  EXPECT_EQ(SoundGroupLoadStatus(level), kSoundStatusLoaded);
  // One count from each group. Unloading Music takes it from 2 to 1 and the bank stays; unloading
  // Level takes it to 0 and the bank goes.
  EXPECT_EQ(B(Bank("sfx")).load_count, 2);
  EXPECT_EQ(B(Bank("sfx")).state, kSoundBankLoaded);
  EXPECT_EQ(Resolved(), B(Bank("amb")).nodes);

  SoundGroupUnloadRequest(Text("music"), 0);
  RunLoader();
  EXPECT_EQ(SoundGroupUnloadStatusThunk(music), kSoundUnloadDone);
  EXPECT_EQ(B(Bank("sfx")).state, kSoundBankLoaded) << "still used by the other group";
  EXPECT_EQ(B(Bank("amb")).state, kSoundBankUnloaded);
  SoundBankSetRequestUnloadB(Text("level"), 0);
  RunLoader();
  EXPECT_EQ(B(Bank("sfx")).state, kSoundBankUnloaded);
  EXPECT_EQ(B(Bank("sfx")).load_count, 0);
  EXPECT_EQ(SoundGroupUnloadStatus(level), kSoundUnloadDone);
}

TEST_F(SoundGroupsTest, RequestsThatCancelOrRepeatIssueNoBankRequest) {
  // Load and unload are both queued before processing starts. The counts of amb and sfx end where
  // they began, so no bank request is made, though the group still passes through unloading and
  // needs a step to settle.
  const uint32_t music = SoundBankSetRequestLoad(Text("Music"), 1);
  SoundGroupUnloadRequest(Text("Music"), 1);
  SoundGroupRequestsProcess();
  EXPECT_EQ(WorkCount(), 0u) << "+1 and -1 cancel";
  EXPECT_EQ(At<SoundGroup>(music).state, kSoundGroupUnloading);
  SoundGroupsStep();
  EXPECT_EQ(At<SoundGroup>(music).state, kSoundGroupUnloaded);

  SoundBankSetRequestLoad(Text("Music"), 0);
  const uint32_t queued = WorkCount();
  EXPECT_EQ(SoundBankSetRequestLoad(Text("Music"), 0), music);
  EXPECT_EQ(WorkCount(), queued) << "a load of a loading group is dropped";
  EXPECT_EQ(g_sound_bank_state->group_requests.count, 0);
  EXPECT_EQ(SoundBankSetRequestLoad(Text("nothing"), 0), 0u);
  // 0 and 1 are the accepted values of the second argument; 2 is refused with 0 even though the
  // group exists.
  EXPECT_EQ(SoundBankSetRequestLoad(Text("Music"), 2), 0u);

  const uint32_t empty = SoundGroupFind(Text("empty"));
  SoundBankSetRequestLoad(Text("empty"), 0);
  SoundGroupsStep();
  EXPECT_EQ(At<SoundGroup>(empty).state, kSoundGroupLoaded) << "a group without banks loads at once";
}

TEST_F(SoundGroupsTest, AGroupWhoseBankFailsGivesItsBanksBackAndRetries) {
  // Three bytes are too few for a header, so vox fails while sfx, the other bank of the group, can
  // still load.
  game_.Write("sound/vox.bn4", {1, 2, 3});
  const uint32_t level = SoundBankSetRequestLoad(Text("level"), 0);
  SoundGroupsStep();
  // Steps the groups alone until the state leaves loading, to catch the moment of failure before
  // RunLoader carries the unload through.
  for (int i = 0; i < 20000 && At<SoundGroup>(level).state == kSoundGroupLoading; ++i) {
    SoundAsyncFileService();
    SoundGroupsStep();
  }
  EXPECT_EQ(SoundGroupUnloadStatus(level), kSoundUnloadPending) << "a failed load unloads the group";
  EXPECT_EQ(SoundGroupLoadStatus(level), kSoundStatusOther) << "which is no longer loading";
  RunLoader();
  EXPECT_EQ(SoundGroupUnloadStatus(level), kSoundUnloadDone);
  EXPECT_EQ(B(Bank("vox")).state, kSoundBankUnloaded);
  EXPECT_EQ(B(Bank("sfx")).state, kSoundBankUnloaded);
  // The good bank must give its count back too, or it would stay in memory with no group using it.
  EXPECT_EQ(B(Bank("sfx")).load_count, 0);
  WriteBank("vox");
  SoundBankSetRequestLoad(Text("level"), 0);
  RunLoader();
  EXPECT_EQ(SoundGroupLoadStatus(level), kSoundStatusLoaded);
}

TEST_F(SoundGroupsTest, TheLoaderThreadsRequestProcessingWaitsForMutexA) {
  SoundBankSetRequestLoad(Text("music"), 1);
  // Flags shared by the test thread and two guest threads, hence atomic. Each goes from 0 to 1
  // once and marks a point that another thread waits for.
  std::atomic<int> held{0}, release{0}, processed{0};
  // Ends after 10 seconds even if the flag is never set, so a lock that is not handed over shows
  // as a failure and not as a hang.
  const auto wait_for = [](const std::atomic<int>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (flag.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return flag.load() != 0;
  };
  // Another thread holds mutex A, as the ambient layer does while it walks the bank list.
  g_bank_thread_bodies[0] = [&] {
    // If the lock cannot be taken, held stays 0 and the assertion on it below stops the test.
    if (!SoundLockA()) return;
    held = 1;
    wait_for(release);
    SoundUnlockA();
  };
  // The loader thread, holding only the front end's lock (none here).
  g_bank_thread_bodies[1] = [&] {
    SoundGroupRequestsProcessThunk();
    processed = 1;
  };
  const uint32_t entry = TARN_GUEST_ADDRESS(SoundBankTestThread);
  const uint32_t holder = orvix::console::GuestCreateThread(0, 0, entry, 0, 0, 0);
  ASSERT_TRUE(wait_for(held));
  const uint32_t loader = orvix::console::GuestCreateThread(0, 0, entry, 1, 0, 0);
  // Gives the loader thread time to reach the lock. With the lock ignored, processed would
  // normally be 1 by the end of the pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(processed.load(), 0) << "the banks are not touched while another thread holds mutex A";
  // The descriptors of amb and sfx are made when the request is applied, so a count of 0 shows
  // that the bank list has not been touched.
  EXPECT_EQ(g_sound_bank_state->banks.count, 0);
  release = 1;
  EXPECT_EQ(orvix::console::GuestWaitForSingleObject(holder, 10000), orvix::console::kWaitObject0);
  EXPECT_EQ(orvix::console::GuestWaitForSingleObject(loader, 10000), orvix::console::kWaitObject0);
  EXPECT_EQ(processed.load(), 1);
  EXPECT_EQ(g_sound_bank_state->banks.count, 2) << "then the requests are applied";
  // The closures capture local variables by reference, so they are dropped before those go out of
  // scope. Both threads have ended by now, as the waits above confirm.
  g_bank_thread_bodies[0] = g_bank_thread_bodies[1] = nullptr;
}

TEST_F(SoundGroupsTest, TheLoaderKeepsToItsBudgetAndTheZeroBudgetRunsOneStep) {
  WriteBank("amb", 2000);  // 208,000 bytes of definitions: many steps
  SoundBankSetRequestLoad(Text("music"), 0);
  g_clock_reads = 0;
  SoundLoaderRun(kSoundZero);
  // The step has moved the bank to loading without reading the clock at all, so a budget of zero
  // cannot stop the loader from making progress.
  EXPECT_EQ(g_clock_reads, 0u) << "no timer for a single step";
  const uint32_t bank = Bank("amb");
  EXPECT_EQ(B(bank).state, kSoundBankLoading);
  // 3 ms: the timer's creation and each elapsed read move the clock on 1 ms.
  SoundLoaderRun(3.0f);
  EXPECT_EQ(B(bank).state, kSoundBankLoading) << "the budget ends the run before the work";
  // One read creates the timer, and the elapsed times then come out as 1, 2 and 3 ms. The third
  // reaches the budget, which makes four reads at most.
  EXPECT_LE(g_clock_reads, 4u);
  RunLoader();
  EXPECT_EQ(B(bank).state, kSoundBankLoaded);
}

TEST_F(SoundGroupsTest, ATableWithoutGroupsOrWithBrokenNamesLeavesOnlyBankWork) {
  const uint32_t broken = Table({{"Music", {"AMB"}}});
  const uint32_t entries = At<be<uint32_t>>(broken);
  // Fills the whole field so that no terminator is left; reading such a name as a string would run
  // on into the next fields.
  for (uint32_t i = 0; i < kSoundGroupNameBytes; ++i) At<char>(entries + i) = 'x';
  SoundGroupTableInstall(broken);
  EXPECT_EQ(g_sound_bank_state->group_table, 0u) << "a name that runs past its field";
  EXPECT_EQ(g_sound_bank_state->loader_state, kSoundLoaderNoGroups);
  const uint32_t negative = Table({{"Music", {"AMB"}}});
  // A negative bank count is refused in the same way as a broken name, before anything can use it
  // as a loop limit or size.
  At<SoundGroup>(At<be<uint32_t>>(negative)).count = -1;
  SoundGroupTableInstall(negative);
  EXPECT_EQ(g_sound_bank_state->group_table, 0u);
  // An empty table is well formed but gives the same loader mode as a refused one.
  SoundGroupTableInstall(Table({}));
  EXPECT_EQ(g_sound_bank_state->loader_state, kSoundLoaderNoGroups);
  // With no groups the loader runs bank work alone.
  const uint32_t bank = SoundBankRequestLoad(Text("amb"), 0);
  RunLoader();
  EXPECT_EQ(B(bank).state, kSoundBankLoaded);
  SoundGroupTableInstall(Table({{"Music", {"AMB"}}}));
  const uint32_t music = SoundGroupFind(Text("MUSIC"));
  ASSERT_NE(music, 0u);
  const SoundGroupElement& e = At<SoundGroupElement>(At<SoundGroup>(music).elements);
  // Table put 0xDEAD into this word, so the 0 comes from the install.
  EXPECT_EQ(e.load_bank, 0u) << "the element words are cleared";
  EXPECT_EQ(At<SoundGroup>(music).state, kSoundGroupUnloaded);
  SoundGroupTableRelease();
  EXPECT_EQ(g_sound_bank_state->group_table, 0u);
}

TEST_F(SoundGroupsTest, AppliedRequestsMoveTheSetsStateAsItsTableSays) {
  struct Case {
    uint32_t action, state, result, after;
  };
  // The result is 1 in exactly the rows where the state changes. States 0 and 6 and action 2 lie
  // outside the known values and must be ignored.
  const Case cases[] = {
      {kSoundRequestUnload, kSoundGroupLoading, 1, kSoundGroupUnloading},
      {kSoundRequestUnload, kSoundGroupLoaded, 1, kSoundGroupUnloading},
      {kSoundRequestUnload, kSoundGroupLoadFailed, 1, kSoundGroupUnloading},
      {kSoundRequestUnload, kSoundGroupUnloading, 0, kSoundGroupUnloading},
      {kSoundRequestUnload, kSoundGroupUnloaded, 0, kSoundGroupUnloaded},
      {kSoundRequestUnload, 0, 0, 0},
      {kSoundRequestLoad, kSoundGroupLoadFailed, 1, kSoundGroupLoading},
      {kSoundRequestLoad, kSoundGroupUnloading, 1, kSoundGroupLoading},
      {kSoundRequestLoad, kSoundGroupUnloaded, 1, kSoundGroupLoading},
      {kSoundRequestLoad, kSoundGroupLoading, 0, kSoundGroupLoading},
      {kSoundRequestLoad, kSoundGroupLoaded, 0, kSoundGroupLoaded},
      {kSoundRequestLoad, 6, 0, 6},
      {2, kSoundGroupLoaded, 0, kSoundGroupLoaded},
  };
  const uint32_t music = SoundGroupFind(Text("music"));
  const uint32_t request = orvix::console::GuestMalloc(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + " in state " + std::to_string(c.state));
    // The state is forced for each row, and the request is passed in directly without going
    // through the queue, so a row does not depend on the one before.
    At<SoundGroup>(music).state = c.state;
    At<SoundRequest>(request) = SoundRequest{c.action, music};
    EXPECT_EQ(SoundBankSetApplyRequest(request), c.result);
    EXPECT_EQ(At<SoundGroup>(music).state, c.after);
  }
}

TEST_F(SoundGroupsTest, AReloadUnloadsAndLoadsEveryLoadedSetAgain) {
  const uint32_t music = SoundBankSetRequestLoad(Text("music"), 0);
  RunLoader();
  ASSERT_EQ(SoundGroupLoadStatus(music), kSoundStatusLoaded);
  const uint32_t level = SoundGroupFind(Text("level"));
  Resolved() = 0xDEAD;
  // Returns with the sets loaded again, without the test running the loader in between.
  SoundBankSetReloadPass();
  EXPECT_EQ(SoundGroupLoadStatus(music), kSoundStatusLoaded);
  EXPECT_EQ(At<SoundGroup>(level).state, kSoundGroupUnloaded) << "an unloaded set stays so";
  EXPECT_EQ(B(Bank("amb")).state, kSoundBankLoaded);
  // The count is 1 and not 2, so the reload has lowered it for the unload before raising it for
  // the new load.
  EXPECT_EQ(B(Bank("amb")).load_count, 1);
  EXPECT_EQ(Resolved(), B(Bank("amb")).nodes) << "the banks were read again";
  EXPECT_EQ(SoundLoaderBusy(), 0u);
  EXPECT_EQ(SoundBankSetLoadProgressB(music), kSoundStatusLoaded);
}

TEST_F(SoundBanksTest, DefinitionsThatStartThemselvesFromABankFileEndWithinTheBoundAndLeaveNothing) {
  // Three definitions whose links the loader resolves to themselves: a stop-then-play whose child
  // is itself, a switch whose default is itself and a group that lists itself (from the blob).
  tools::SoundBankDesc desc = tools::SoundBankOf(Ids(1, 3), Nodes(100, 2));
  // The big-endian word 2, the index of the third definition. Read as that definition's list of
  // members, it makes the group contain itself.
  desc.blob = {0, 0, 0, 2};
  std::vector<uint8_t> file = tools::WriteSoundBank(desc);
  // Clears a definition from offset 4 on, which keeps the id in its first word, and then sets the
  // listed words. The writer's filler pattern would otherwise remain in fields that the loader
  // interprets.
  const auto definition = [&](uint32_t index, const std::vector<std::pair<uint32_t, uint32_t>>& words) {
    const size_t at = tools::kSoundBankHeaderBytes + index * tools::kSoundBankDefinitionBytes;
    for (uint32_t offset = 4; offset < tools::kSoundBankDefinitionBytes; offset += 4) tools::PatchWord(file, at + offset, 0);
    for (const auto& [offset, value] : words) tools::PatchWord(file, at + offset, value);
  };
  definition(0, {{4, 4}, {8, 0xFFFFFFFF}, {12, 0}, {24, 1}});  // child: index 0
  definition(1, {{4, 11}, {16, 1}});                            // default: index 1, no table
  definition(2, {{4, 12}, {8, 0}, {12, 1}});                    // list at blob offset 0: index 2
  game_.Write("sound/loop.bn4", file);
  const uint32_t bank = SoundBankRequestLoad(Text("loop"), 0);
  WorkUntilSettled(bank);
  ASSERT_EQ(B(bank).state, kSoundBankLoaded);
  const uint32_t defs = B(bank).definitions;
  const uint32_t holder = defs, choice = defs + kSoundDefinitionBytes, group = defs + 2 * kSoundDefinitionBytes;
  // In the file these words were indexes; the loader has replaced them with guest addresses. Each
  // link must point back at its own definition, or the starts below would not recurse at all.
  ASSERT_EQ(At<be<uint32_t>>(holder + 12), holder);
  ASSERT_EQ(At<be<uint32_t>>(choice + 16), choice);
  ASSERT_EQ(At<be<uint32_t>>(At<be<uint32_t>>(group + 8)), group);
  for (const uint32_t d : {holder, choice, group}) ASSERT_EQ(At<SoundNode>(d).resolved, 1u);

  constexpr int32_t kKey = 7, kOwner = 11;
  *g_sound_instance_list = SoundInstanceList{0, 0, 0};
  SoundInstanceSlotsReset();
  SoundTreeHeaderInit(SoundHandleMapHeader());
  // Three words: the definition to start at 0, the result at 4 and the owner at 8. Pointers to the
  // last two are passed on their own, as slot + 4 and slot + 8.
  const uint32_t slot = orvix::console::GuestMalloc(12);
  At<be<int32_t>>(slot + 8) = kOwner;
  ASSERT_NE(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), slot + 8), 0u) << "the owner, without a switch callback";
  struct Case {
    const char* what;
    uint32_t definition;
  };
  const Case cases[] = {{"stop-then-play", holder}, {"switch", choice}, {"group", group}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t heap = *g_sound_heap_bytes;
    const int32_t ids = *g_sound_instance_id_counter;
    At<be<uint32_t>>(slot) = c.definition;
    // A value other than 0 beforehand shows that the failed start has written the 0 checked below.
    At<be<uint32_t>>(slot + 4) = 0xDEAD;
    // Made anew for each case, so the count of exactly one report applies to this start alone.
    orvix::test::LogCapture log;
    EXPECT_EQ(SoundActionDispatch(-1, kKey, kOwner, slot, 0, 0, 0, 0, 0, 0, slot + 4, 0), 0u);
    EXPECT_EQ(At<be<uint32_t>>(slot + 4), 0u);
    EXPECT_EQ(log.Count("nest deeper than"), 1u) << "one report where the start is cut";
    // The counter goes up as instances are made, so the difference is the number of attempts. It
    // must be above 0, to show that the start really ran, and within the limit, to show that the
    // recursion was cut.
    const int32_t made = *g_sound_instance_id_counter - ids;
    EXPECT_GT(made, 0);
    EXPECT_LE(made, kSoundInstanceLimit) << "the start ends within the instance limit";
    EXPECT_EQ(g_sound_instance_list->count, 0);
    EXPECT_EQ(g_sound_instance_list->first, 0u);
    // Compared with the value from just before the start, so what the owner entry and the slot
    // took does not matter.
    EXPECT_EQ(*g_sound_heap_bytes, heap) << "every instance made on the way is released";
  }
}

}  // namespace
}  // namespace tarn::sound
