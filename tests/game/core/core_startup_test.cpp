// Core start-up and shutdown over a title's data archive, and the collector's walk over the core
// services' roots with every service live, through the shared collector harness.
#include "game/core/core_startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/module.h"
#include "game/core/archive_open.h"
#include "game/core/core_math.h"
#include "game/core/core_roots.h"
#include "game/core/crc32_table.h"
#include "game/core/data_archive_reader.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/core/lsbl_table.h"
#include "game/core/movie_threads.h"
#include "game/core/object_directory.h"
#include "game/core/obstacle_map.h"
#include "game/core/resource_registry.h"
#include "game/core/system_notify.h"
#include "game/input/gamepad_devices.h"
#include "game/input/input_records.h"
#include "orvix/console/files.h"
#include "orvix/console/streams.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/lsbl_table/lsbl_table_writer.h"

namespace tarn::core {
namespace {

using orvix::be;

// Distinct from the filler resources 0x100 to 0x103 that OpenTitleArchive adds, as the type is
// from their 0x0010, so lookups by id and by type can hit only the location table.
inline constexpr uint32_t kLocationTableId = 0x51;
inline constexpr uint16_t kLocationTableType = 0x0001;

// Fixture that can start the whole core, give it an archive and measure the heap. Each test ends
// by comparing UsedBytes with empty_heap_, so a block that a service does not give back shows up
// as a difference.
class CoreStartupTest : public test::CollectorTest {
 protected:
  // The functions are registered before the static initialisers and before any test calls
  // CoreStartup, since handlers and class tables are reached by guest address. The text table is
  // on disk by then too.
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    input::InputClassTablesStaticInit();
    input::GamepadClassTablesStaticInit();
    LocaleStaticInit();
    tools::LsblTableWriter text;
    text.Add(1, u"1");
    folder_.Write("Text/English.lsbl", text.Build());
    // What an empty heap counts as used (its own bookkeeping), once it exists.
    HeapFreeLocked(NewLocked(16));
    // Measured after one allocation and its release, so it holds no block of a test and can serve
    // as the value to return to.
    empty_heap_ = UsedBytes();
  }
  // The archive is closed first because its handles are read out of the directory record in guest
  // memory. This also covers a test that an assertion ended early; after CoreShutdown the
  // directory is 0 and nothing is left to do.
  void TearDown() override {
    CloseArchive();
    CollectorTest::TearDown();
  }

  // Writes a title archive with a location table and opens it as the application does after
  // start-up: the directory from its header and index, then the location table acquired.
  void OpenTitleArchive() {
    tools::DataArchiveWriter w;
    w.AddLocationTable(kLocationTableId, kLocationTableType);
    // Four fillers of 64 bytes, each filled with its own index: resource 0x102 holds 64 bytes of
    // value 2.
    for (uint32_t i = 0; i < 4; ++i) w.Add(0x100 + i, 0x0010, {i}, std::vector<uint8_t>(64, uint8_t(i)));
    std::vector<uint8_t> bytes = w.Build();
    // Pads a shorter archive with zeros to 4096 bytes; a longer one keeps its size.
    bytes.resize(std::max<size_t>(bytes.size(), 4096), 0);
    folder_.Write("Data.bin", bytes);
    const uint32_t path = NewString("game:\\Data.bin");
    ASSERT_EQ(StartupFileLoad(*g_object_directory, path, 1), 1);
    // The string counts as used heap, so leaving it would upset the comparison after shutdown.
    HeapFreeLocked(path);
    ASSERT_TRUE(ObjectDirectoryLoad());
    const uint32_t load = *g_resource_registry + uint32_t(offsetof(ResourceRegistry, load_handlers));
    // Registered before the acquire, so that the table has a routine to build it when the pending
    // requests run.
    ASSERT_TRUE(ResourceHandlerRegister(load, kLocationTableType, TARN_GUEST_ADDRESS(LocationTableLoad)));
    // Frees the table that CoreStartup made and clears the slot, so that a value found there at
    // the end can only have come from the acquire.
    LocationTableFree(*g_location_table, 1);
    *g_location_table = 0;
    // The slot's own address is passed as the place for the result, which is checked only after
    // RegistryRunPending.
    ASSERT_EQ(RegistryAcquireById(*g_resource_registry, kLocationTableId, 0, 0, g_location_table.address()), 1u);
    RegistryRunPending(*g_resource_registry);
    ASSERT_NE(*g_location_table, 0u);
  }

  // The runtime library's and the system's handles of the archive outlive guest memory.
  void CloseArchive() {
    // May be called repeatedly and without a directory. Each handle is set to its own invalid
    // value once closed, kInvalidHandleValue for one and -1 for the other, so TearDown after a
    // test's own call closes nothing twice.
    const uint32_t dir = *g_object_directory;
    if (dir == 0) return;
    IdRegistry& d = At<IdRegistry>(dir);
    if (d.file_handle != orvix::console::kInvalidHandleValue) {
      orvix::console::GuestCloseHandle(d.file_handle);
      d.file_handle = orvix::console::kInvalidHandleValue;
    }
    if (d.startup_descriptor != -1) {
      orvix::console::GuestClose(d.startup_descriptor);
      d.startup_descriptor = -1;
    }
  }

  // Returns a heap block that the caller frees. The loop runs one step past the text to write the
  // terminator: the 14 characters of game:\Data.bin take 15 bytes.
  uint32_t NewString(const std::string& text) {
    const uint32_t s = NewLocked(uint32_t(text.size() + 1));
    EXPECT_NE(s, 0u);
    for (size_t i = 0; i <= text.size(); ++i) At<char>(s + uint32_t(i)) = i < text.size() ? text[i] : 0;
    return s;
  }

  // The summary record lives in a guest stack frame, since HeapSummary takes a guest address and a
  // heap block would add to the very number being measured.
  uint32_t UsedBytes() {
    bridge::GuestStackFrame frame;
    auto summary = frame.Local<HeapSummaryRecord>();
    HeapSummary(summary.address());
    return summary->used_bytes;
  }

  bool Marked(uint32_t object) { return Block(BlockOfPayload(object)).header.get().marked(); }
  // A directly mapped block keeps its address through a collection, so the address checks must
  // treat it apart.
  bool Moves(uint32_t object) { return !Block(BlockOfPayload(object)).directly_mapped(); }

  orvix::test::GameFolder folder_;
  uint32_t empty_heap_ = 0;
};

TEST_F(CoreStartupTest, StartsEveryServiceInOrderAndShutdownLeavesNoBytesInUse) {
  CoreStartup();
  ASSERT_NE(*g_clock_rate, 0u);
  ASSERT_NE(*g_game_clock, 0u);
  EXPECT_EQ(uint32_t(At<GameClock>(*g_game_clock).rate), uint32_t(*g_clock_rate));
  EXPECT_GT(float(At<ClockRate>(*g_clock_rate).rate), 0.0f);
  // The order check further down takes a lower address as the sign of an earlier allocation.
  const uint32_t manager = *input::g_input_manager;
  ASSERT_NE(manager, 0u);
  EXPECT_EQ(uint32_t(At<input::InputManager>(manager).class_table), input::g_gamepad_manager_table.address());
  // The input manager exists before any registry; the registries exist before the curve loader.
  EXPECT_LT(manager, uint32_t(*g_object_directory));
  EXPECT_NE(*g_resource_registry, 0u);
  EXPECT_NE(uint32_t(*g_archive_reader), 0u);
  EXPECT_NE(*g_location_table, 0u);
  // The handler sits in the registry, so this also shows that the registry existed when the curve
  // loader registered itself.
  EXPECT_EQ(ResourceLoadHandlerFind(*g_resource_registry, 0x0EB2), TARN_GUEST_ADDRESS(CurveResourceLoad));
  EXPECT_NE(*g_curve_slot_table, 0u);
  // Entry 0 of a CRC-32 table is 0 even when filled, so entry 1 is the first that shows the table
  // was built.
  EXPECT_NE(At<Crc32TableRecord>(g_crc32_table.address()).entry[1], 0u);
  EXPECT_NE(*g_locale, 0u);
  EXPECT_NE(*g_key_table, 0u);
  const uint32_t map = *g_obstacle_map_instance;
  EXPECT_NE(map, 0u);

  OpenTitleArchive();
  // A block left over from the set-up would raise the baseline and could hide a leak of the same
  // size.
  EXPECT_LE(empty_heap_, 16u);
  EXPECT_GE(DirectoryFindId(*g_object_directory, 0x102), 0);
  EXPECT_GT(UsedBytes(), empty_heap_);
  // Has to come before CoreShutdown, which clears the directory that holds the handles.
  CloseArchive();

  CoreShutdown();
  EXPECT_EQ(UsedBytes(), empty_heap_);
  EXPECT_EQ(*g_obstacle_map_instance, 0u);
  EXPECT_EQ(*input::g_input_manager, 0u);
  EXPECT_EQ(*g_curve_slot_table, 0u);
  EXPECT_EQ(*g_locale, 0u);
  EXPECT_EQ(*g_key_table, 0u);
  EXPECT_EQ(*g_resource_registry, 0u);
  EXPECT_EQ(*g_object_directory, 0u);
  EXPECT_EQ(uint32_t(*g_archive_reader), 0u);
  EXPECT_EQ(*g_location_table, 0u);
}

TEST_F(CoreStartupTest, ShutdownAfterAFailedInputManagerFreesTheRest) {
  CoreStartup();
  // As if its allocation had failed: the manager is gone and its slot 0.
  const uint32_t manager = *input::g_input_manager;
  // Deletes the manager through its class table, so that its bytes are already given back and the
  // final comparison measures only what CoreShutdown frees.
  bridge::GuestInvoke<uint32_t>(input::ClassSlotTarget(manager, input::kManagerSlotDelete), manager, 1u);
  *input::g_input_manager = 0;
  CoreShutdown();
  EXPECT_EQ(UsedBytes(), empty_heap_);
}

TEST_F(CoreStartupTest, RegistriesDestroyReleasesAReaderWithoutRequestStorage) {
  CoreStartup();
  ArchiveReader& reader = At<ArchiveReader>(*g_archive_reader);
  if (reader.records.data != 0) {
    HeapFreeLocked(reader.records.data);
    // Clears the freed address together with its counts, so that shutdown finds no storage and
    // does not release the block again.
    reader.records = {0, 0, 0};
  }
  // Read now because the reader record is gone after shutdown. UsedBytes speaks for the heap; the
  // pool's pages are checked through the memory's own page state.
  const uint32_t base = reader.page_pool.base;
  ASSERT_NE(base, 0u);
  CoreShutdown();
  EXPECT_EQ(UsedBytes(), empty_heap_);
  EXPECT_EQ(memory().Query(base).state, orvix::memory::PageState::kFree);
}

TEST_F(CoreStartupTest, ACollectionRelocatesAndMarksEveryCoreService) {
  // Allocated before CoreStartup so that the services lie above it, and freed only right before
  // the collection so that nothing refills the gap.
  const uint32_t hole = NewLocked(0x4000);
  CoreStartup();
  OpenTitleArchive();
  const uint32_t dir = *g_object_directory;
  const int32_t element = DirectoryFindId(dir, kLocationTableId);
  ASSERT_GE(element, 0);
  const uint32_t built = DirectoryEntry(dir, uint32_t(element))->object;
  ASSERT_NE(built, 0u);
  // Lookup by address depends on where the object lies, so it is checked here and again after the
  // move; lookup by id should not notice the move.
  ASSERT_EQ(DirectoryFindObject(dir, built), element);
  // Gives the map a circle array of its own, so the later radius check follows a pointer inside
  // the map and not just the map's root.
  ObstacleMapAddCircle(1.0f, 2.0f, 0.5f);
  ObstacleMapRefresh(*g_obstacle_map_instance);
  HeapFreeLocked(hole);

  struct Root {
    const char* name;
    uint32_t before;
    // A function, because the global word it reads changes during the collection.
    std::function<uint32_t()> now;
    // True where the walk itself must leave the record marked. False only means that the mark is
    // not checked.
    bool marked_by_walk;
  };
  std::vector<Root> roots = {
      {"resource registry", 0, [] { return uint32_t(*g_resource_registry); }, false},
      {"object directory", 0, [] { return uint32_t(*g_object_directory); }, true},
      {"archive reader", 0, [] { return uint32_t(*g_archive_reader); }, false},
      {"location table", 0, [] { return uint32_t(*g_location_table); }, true},
      {"input manager", 0, [] { return uint32_t(*input::g_input_manager); }, true},
      {"curve table", 0, [] { return uint32_t(*g_curve_slot_table); }, true},
      {"locale", 0, [] { return uint32_t(*g_locale); }, true},
      {"notification table", 0, [] { return uint32_t(*g_key_table); }, true},
      {"obstacle map", 0, [] { return uint32_t(*g_obstacle_map_instance); }, false},
  };
  for (Root& r : roots) r.before = r.now();
  std::vector<bool> marked(roots.size());
  SetRoots([&] {
    GcRelocateRegistryRoots();
    GcRelocateServiceRoots();
    // Sampled at the end of the root callback, at the current addresses; by the time GcCollect
    // returns the marks are gone.
    for (size_t i = 0; i < roots.size(); ++i) marked[i] = Marked(roots[i].now());
  });
  GcCollect();

  size_t moved_roots = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    const Root& r = roots[i];
    const uint32_t now = r.now();
    if (Moves(now)) {
      ++moved_roots;
      // Compaction moves blocks down into the hole, so a moved record must end up lower than
      // before.
      EXPECT_LT(now, r.before) << r.name << " did not move";
    } else {
      EXPECT_EQ(now, r.before) << r.name;
    }
    if (r.marked_by_walk) {
      EXPECT_TRUE(marked[i]) << r.name << " not marked";
    }
    EXPECT_FALSE(Marked(now)) << r.name << " keeps its mark after the collection";
  }

  // Keeps the loop above from passing on records that merely stayed put: of the nine roots at most
  // two may be directly mapped.
  EXPECT_GE(moved_roots, 7u) << "the small records all lie above the hole";

  // The directory's objects are found at their new addresses, and by id as before.
  const uint32_t moved = DirectoryEntry(*g_object_directory, uint32_t(element))->object;
  EXPECT_NE(moved, built);
  // The directory entry and the global both refer to this one object, so both must have been given
  // the same new address.
  EXPECT_EQ(moved, uint32_t(*g_location_table));
  EXPECT_EQ(DirectoryFindObject(*g_object_directory, moved), element);
  EXPECT_EQ(DirectoryFindObject(*g_object_directory, built), -1);
  EXPECT_EQ(DirectoryFindId(*g_object_directory, kLocationTableId), element);
  EXPECT_EQ(uint32_t(At<ResourceRegistry>(*g_resource_registry).directory), uint32_t(*g_object_directory));
  // What the services hold still reads back.
  EXPECT_EQ(uint32_t(At<input::InputManager>(*input::g_input_manager).class_table),
            input::g_gamepad_manager_table.address());
  EXPECT_EQ(At<be<uint16_t>>(At<Locale>(*g_locale).default_name), u'?');
  EXPECT_EQ(At<KeyTable>(*g_key_table).ready, 1);
  const ObstacleMap& map = At<ObstacleMap>(*g_obstacle_map_instance);
  ASSERT_EQ(int32_t(map.circles.count), 1);
  EXPECT_EQ(float(At<ObstacleCircle>(map.circles.data).radius), 0.5f);
  EXPECT_NE(uint32_t(At<Locale>(*g_locale).table), 0u);

  CloseArchive();
  CoreShutdown();
  EXPECT_EQ(UsedBytes(), empty_heap_);
}

}  // namespace
}  // namespace tarn::core
