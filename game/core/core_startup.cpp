/*
 * Creates the core services in CoreStartup, leaving their addresses in global slots, and takes
 * them down in CoreShutdown, which tests and clears those slots. Two allocators are in play: the
 * clock rate and the game clock come from GuestMalloc and go back through GuestFree, while the
 * heap's blocks are allocated and freed under the heap lock. The clock rate has to exist before
 * the game clock, which stores its address. Owners release what they hold before their own record
 * is freed.
 */
#include "game/core/core_startup.h"

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/core_math.h"
#include "game/core/core_registries.h"
#include "game/core/crc32_table.h"
#include "game/core/data_archive_reader.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/locale.h"
#include "game/core/lsbl_table.h"
#include "game/core/object_directory.h"
#include "game/core/obstacle_map.h"
#include "game/core/resource_registry.h"
#include "game/core/start_data_block.h"
#include "game/core/system_notify.h"
#include "game/input/gamepad_devices.h"
#include "game/input/input_manager.h"
#include "game/input/input_records.h"
#include "game/math/ptr_array.h"
#include "orvix/console/heaps.h"
#include "orvix/console/performance_counter.h"
#include "orvix/console/virtual_memory.h"

namespace tarn::core {

bridge::PlacedGuestGlobal<orvix::guest_ptr<ClockRate>> g_clock_rate{"core.clock_rate"};

namespace {

using orvix::be;

// What the performance counter calls write: a 64-bit value, high word first.
struct CounterValue {
  be<uint32_t> high;
  be<uint32_t> low;
};

inline constexpr uint32_t kDeleteRecord = 1;  // class-table slot 0's flags: free the record

void FreeUnderLock(uint32_t block) {
  HeapLockScope lock;
  HeapFree(block);
}

uint32_t ClockRateCreate() {
  const uint32_t r = orvix::console::GuestMalloc(kClockRateAllocation);
  if (r == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Core start-up: no room for the clock rate");
    return 0;
  }
  ClockRate& rate = GuestRef<ClockRate>(r);
  rate.flag = 0;
  bridge::GuestStackFrame frame;
  auto frequency = frame.Local<CounterValue>();
  orvix::console::GuestQueryPerformanceFrequency(frequency.address());
  // Only the low word is used, so the frequency is taken to fit 32 bits; a low word of 50000000
  // gives a rate of 50000000.0.
  rate.rate = float(double(uint32_t(frequency->low)));
  return r;
}

uint32_t GameClockCreate(uint32_t rate) {
  const uint32_t c = orvix::console::GuestMalloc(kGameClockAllocation);
  if (c == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "Core start-up: no room for the game clock");
    return 0;
  }
  GameClock& clock = GuestRef<GameClock>(c);
  clock.frame_delta = kGameClockInitialDelta;
  clock.rate = rate;
  bridge::GuestStackFrame frame;
  auto count = frame.Local<CounterValue>();
  orvix::console::GuestQueryPerformanceCounter(count.address());
  clock.base_high = count->high;
  clock.base_low = count->low;
  clock.accumulated_seconds = kGameClockInitialSeconds;
  // Base and previous count start equal, so the time elapsed between them begins at zero.
  clock.previous_high = count->high;
  clock.previous_low = count->low;
  clock.start_value = kGameClockInitialValue;
  clock.time_scale = kGameClockTimeScale;
  clock.frame_counter = 0;
  clock.paused = 0;
  return c;
}

uint32_t InputManagerCreate() {
  uint32_t m;
  {
    HeapLockScope lock;
    m = HeapNew(kInputManagerAllocation);
  }
  if (m == 0) return 0;
  input::InputManagerInit(m);
  // Written after InputManagerInit, so that this class table is the one that stands in the
  // record's first word.
  GuestRef<be<uint32_t>>(m) = input::g_gamepad_manager_table.address();
  return m;
}

void LocaleFree() {
  const uint32_t l = *g_locale;
  if (l == 0) return;
  Locale& locale = GuestRef<Locale>(l);
  if (locale.table != 0) {
    LsblTableClose(locale.table);
    locale.table = 0;
  }
  if (locale.default_name != 0) FreeUnderLock(locale.default_name);
  FreeUnderLock(l);
  *g_locale = 0;
}

void CurveSlotTableFree() {
  const uint32_t s = *g_curve_slot_table;
  if (s != 0) {
    // The objects in the slots are released while the table that lists them is still there.
    math::PtrArrayReleaseAll(s);
    FreeUnderLock(s);
  }
  *g_curve_slot_table = 0;
}

void InputManagerFree() {
  const uint32_t m = *input::g_input_manager;
  if (m == 0) return;
  // The flag asks the class's delete slot to free the record as well, so the block is not freed a
  // second time here.
  bridge::GuestInvoke<uint32_t>(input::ClassSlotTarget(m, input::kManagerSlotDelete), m, kDeleteRecord);
  *input::g_input_manager = 0;
}

void ArchiveReaderFree() {
  const uint32_t r = *g_archive_reader;
  if (r == 0) return;
  ArchiveReader& reader = GuestRef<ArchiveReader>(r);
  if (reader.records.data != 0) {
    FreeUnderLock(reader.records.data);
    reader.records = {0, 0, 0};
  }
  // The page region is virtual memory, not a heap block; a release with size 0 gives back the
  // whole region.
  if (reader.page_pool.base != 0) orvix::console::GuestVirtualFree(reader.page_pool.base, 0, orvix::console::kMemRelease);
  FreeUnderLock(r);
  *g_archive_reader = 0;
}

}  // namespace

void CoreStartup() {
  const uint32_t rate = ClockRateCreate();
  *g_clock_rate = rate;
  // Published as a shared word: the frame's jobs on other threads read the clock.
  orvix::store_shared_be(reinterpret_cast<orvix::be<uint32_t>&>(*g_game_clock), rate != 0 ? GameClockCreate(rate) : 0u);
  *input::g_input_manager = InputManagerCreate();
  CoreRegistriesCreate();
  CoreMathInit();
  Crc32TableInit();
  LocaleStartup();
  SystemNotifyInit();
  // A map that is there already is kept.
  if (*g_obstacle_map_instance == 0) *g_obstacle_map_instance = ObstacleMapCreate();
  *g_start_data_block = DataBlockNewEmpty();
}

void CoreShutdown() {
  if (const uint32_t block = *g_start_data_block; block != 0) DataBlockRelease(block, 1);
  *g_start_data_block = 0;
  if (*g_obstacle_map_instance != 0) {
    ObstacleMapDestroy();
    *g_obstacle_map_instance = 0;
  }
  SystemNotifyShutdown();
  LocaleFree();
  CurveSlotTableFree();
  CoreRegistriesDestroy();
  InputManagerFree();
  // The clock goes before the rate record whose address it holds.
  if (*g_game_clock != 0) orvix::console::GuestFree(*g_game_clock);
  *g_game_clock = 0;
  if (*g_clock_rate != 0) orvix::console::GuestFree(*g_clock_rate);
  *g_clock_rate = 0;
}

void CoreRegistriesDestroy() {
  if (const uint32_t registry = *g_resource_registry; registry != 0) {
    // The bulk list hangs from the registry record, so it goes first.
    ResourceBulkListFree(registry);
    FreeUnderLock(registry);
    *g_resource_registry = 0;
  }
  if (const uint32_t directory = *g_object_directory; directory != 0) {
    ObjectDirectoryFreeTables(directory);
    FreeUnderLock(directory);
    *g_object_directory = 0;
  }
  ArchiveReaderFree();
  if (const uint32_t table = *g_location_table; table != 0) {
    LocationTableFree(table, 1);
    *g_location_table = 0;
  }
}

void LocationTableFree(uint32_t table, uint32_t /*flag*/) {
  LocationTable& t = GuestRef<LocationTable>(table);
  // One lock covers both frees, hence HeapFree is called directly rather than through
  // FreeUnderLock, which would take the lock again.
  HeapLockScope lock;
  // With a count of 0 the words pointer is not touched, and only the record is freed.
  if (t.count != 0) {
    HeapFree(t.words);
    t.words = 0;
    t.count = 0;
  }
  HeapFree(table);
}

}  // namespace tarn::core
