// The start-up initialiser table: what the game's globals hold before main, and what the exit
// routines release, last registered first.
#include "game/app/initializer_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/app/static_globals.h"
#include "game/core/heap.h"
#include "game/render/batches/shader_defines.h"
#include "game/render/device_lock.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/shader_keys.h"
#include "game/script/script_vm.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/chrono/clock.h"
#include "orvix/console/heaps.h"
#include "orvix/console/xstart.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_vm_fixture.h"

namespace tarn::app {
namespace {

using orvix::be;
using orvix::console::GuestCriticalSection;

// The two recorders are at file scope because the routines that fill them are captureless and
// cannot reach a test's locals. Their contents outlive a test, so a test clears its recorder
// before the run it checks.
std::vector<int> g_exit_order;
std::vector<uint32_t> g_notified;
void PendingNotification(uint32_t argument) { g_notified.push_back(argument); }
TARN_GUEST_FUNCTION(PendingNotification);

// Each test starts with the initialiser table already run over guest memory. A test can run the
// exit routines itself to look at what they leave behind; TearDown runs them again in any case,
// before the base fixture goes.
class StartupTablesTest : public test::ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    // Draining the list first means that a later run inside a test covers just what the start-up
    // initialisers and the test itself registered.
    orvix::console::GuestRunExitRoutines();  // what the fixture's set-up registered
    // The image's data page of the locks that live at their own addresses.
    CommitOrFail(render::kBatchSourceLock.address() & ~0xFFFFu, 0x10000);
    // Runs after the commit above, so the page of the fixed-address lock is backed before an
    // initialiser can touch it.
    for (const orvix::console::StartupInitializer init : StartupInitializers()) init();
  }
  void TearDown() override {
    orvix::console::GuestRunExitRoutines();
    ScriptVmTest::TearDown();
  }

  // Takes the guest address of a section that nobody holds. One entry must give a recursion count
  // of 1, and leaving must bring back the free state: lock count -1 and no owner. The address is
  // printed in hex, since callers pass many sections through here.
  void ExpectEnterAndLeave(uint32_t section) {
    orvix::console::RtlEnterCriticalSection(section);
    EXPECT_EQ(At<GuestCriticalSection>(section).recursion_count, 1) << std::hex << section;
    orvix::console::RtlLeaveCriticalSection(section);
    EXPECT_EQ(At<GuestCriticalSection>(section).lock_count, -1) << std::hex << section;
    EXPECT_EQ(At<GuestCriticalSection>(section).owning_thread, 0u) << std::hex << section;
  }
};

// The material shaders' defines are built from these strings and the mode selectors.
TEST_F(StartupTablesTest, TheShaderDefineStringsAndModeSelectorsAreSetUp) {
  EXPECT_STREQ(render::g_shader_define_strings->names[0], "VS_MODE");
  EXPECT_STREQ(render::g_shader_define_strings->values[15], "15");
  // The selectors start at different values. Vertex is 0, but pixel mode 0 is stored as 6, so
  // memory that was merely zeroed would fail the second check.
  EXPECT_EQ(uint32_t(*render::g_vertex_define_selector), 0u);
  EXPECT_EQ(uint32_t(*render::g_pixel_define_selector), 6u) << "pixel mode 0";
}

TEST_F(StartupTablesTest, EveryLockCanBeEnteredAndLeftAndTheDeviceLockCountIsZero) {
  EXPECT_EQ(render::g_device_lock->ownership_count, 0u);
  ExpectEnterAndLeave(render::g_device_lock.address() + uint32_t(offsetof(render::DeviceLock, section)));
  ExpectEnterAndLeave(core::g_heap_lock.address());
  ExpectEnterAndLeave(render::kBatchSourceLock.address());
  // StartupLock takes a byte offset, not an index, hence the multiplication: lock 2 is at twice
  // the section size.
  for (uint32_t i = 0; i < kStartupLockCount; ++i) ExpectEnterAndLeave(StartupLock(i * sizeof(GuestCriticalSection)));
  for (uint32_t i = 0; i < kPhysicsLockCount; ++i) {
    // The stride is the whole record, and the lock's offset within it is added afterwards.
    ExpectEnterAndLeave(g_physics_lock_table.address() + i * uint32_t(sizeof(PhysicsLockRecord)) +
                        uint32_t(offsetof(PhysicsLockRecord, lock)));
  }
}

TEST_F(StartupTablesTest, LockTableRecordsHoldFlagZeroAndTheTimerScaleInSinglePrecision) {
  // The frequency is narrowed to float before the division. The comparison below is exact, so the
  // initialiser has to arrive at the same rounded value.
  const float expected = kPhysicsTimerNumerator / float(orvix::chrono::Clock::guest_tick_frequency());
  for (uint32_t i = 0; i < kPhysicsLockCount; ++i) {
    const PhysicsLockRecord& r = g_physics_lock_table->records[i];
    EXPECT_EQ(r.timing, 0) << i;
    EXPECT_EQ(float(r.timer_scale), expected) << i;
  }
}

TEST_F(StartupTablesTest, ManagerRecordHoldsItsWordsAndTheNineHandlersInSlotOrder) {
  const sound::SoundEngineManagerBlock& block = *sound::g_sound_engine_manager;
  const sound::SoundEngineManager& m = block.record;
  // The order here is the slot order, as entry i is compared with callbacks[i]. The array must
  // stay as long as the handler count, or the loop below would read past its end.
  const uint32_t handlers[] = {
      TARN_GUEST_ADDRESS(SoundMgrOpsCreate), TARN_GUEST_ADDRESS(SoundCbVoiceStop),
      TARN_GUEST_ADDRESS(SoundCbSlotParams), TARN_GUEST_ADDRESS(SoundCbVoicePause),
      TARN_GUEST_ADDRESS(SoundCbVoiceResume), TARN_GUEST_ADDRESS(SoundMgrOpsQueryFloat),
      TARN_GUEST_ADDRESS(SoundCbVoiceIsPlaying), TARN_GUEST_ADDRESS(SoundCbVoiceQuery),
      TARN_GUEST_ADDRESS(SoundCbVoiceCheck),
  };
  for (uint32_t i = 0; i < sound::kSoundManagerHandlerCount; ++i) EXPECT_EQ(m.callbacks[i], handlers[i]) << i;
  EXPECT_EQ(block.device_slot, 0u);
  EXPECT_EQ(m.started, 0u);
  EXPECT_EQ(m.scheduler.initialised, 0u);
  EXPECT_EQ(m.scheduler.slots, 0u);
  EXPECT_EQ(m.scheduler.requests.head, 0u);
  for (const uint32_t w : {uint32_t(m.mixer), uint32_t(m.converter), uint32_t(m.word92), uint32_t(m.format_word),
                           uint32_t(m.speaker_mode_aux)}) {
    EXPECT_EQ(w, 0u);
  }
  EXPECT_EQ(m.output_scale, 65536);
  EXPECT_EQ(m.start_flag_a, 1u);
  EXPECT_EQ(m.speaker_mode, 1u);
  // Before the engine's locks exist a handler takes nothing and does nothing.
  for (const uint32_t h : handlers) {
    // The handlers are called through the same guest addresses that were compared above, with the
    // manager record as their argument. Checking the count after each call ties a failure to one
    // handler.
    bridge::GuestInvoke<void>(h, sound::SoundEngineManagerRecordAddress());
    EXPECT_EQ(sound::g_sound_lock_state->count_b, 0);
  }
}

TEST_F(StartupTablesTest, ConstantsStringsAndTheHandlerTableAreInPlace) {
  for (const be<float>& lane : g_interface_vector->lanes) EXPECT_EQ(float(lane), 3.0f);
  // PowerPC vector loads ignore the low four bits of an address, so a misaligned vector would be
  // read from the wrong place without any fault.
  EXPECT_EQ(g_interface_vector.address() % 16, 0u);
  for (const ui::ElementNarrowString& s : g_markup_strings->strings) {
    EXPECT_EQ(s.capacity, ui::kNarrowStringInPlaceCapacity);
    EXPECT_EQ(s.length, 0u);
  }
  const sound::SoundString& engine = sound::g_sound_engine->engine_string;
  ASSERT_NE(engine.text, 0u);
  EXPECT_EQ(engine.capacity, sizeof(sound::kSoundEngineStringText)) << "the text and its terminator";
  EXPECT_EQ(script::g_vm_handler_table->entries[uint32_t(script::VmSlot::kCallNative)].routine,
            TARN_GUEST_ADDRESS(VmOpCallNative));
}

TEST_F(StartupTablesTest, ExitRoutinesRunLastRegisteredFirst) {
  const uint32_t first = RegisterRaw([](PPCContext&, uint8_t*) { g_exit_order.push_back(1); });
  const uint32_t second = RegisterRaw([](PPCContext&, uint8_t*) { g_exit_order.push_back(2); });
  // The start-up routines run in the same pass as these two, but only these two write to the list.
  // Registered as 1 then 2, they must leave 2, 1.
  g_exit_order.clear();
  orvix::console::GuestAtexit(first);
  orvix::console::GuestAtexit(second);
  orvix::console::GuestRunExitRoutines();
  EXPECT_EQ(g_exit_order, (std::vector<int>{2, 1}));
}

TEST_F(StartupTablesTest, ExitReleasesWhatTheContainersHoldAndTheEngineHeapComesBackToZero) {
  sound::SoundEngineGlobals& g = *sound::g_sound_engine;
  // A list of three nodes, an array block, a map of two objects, and the output state's block.
  uint32_t next = 0;
  // Each node is put in front of the one before. The first allocated ends the chain with next 0,
  // and the last becomes the head stored below with count 3.
  for (int i = 0; i < 3; ++i) {
    const uint32_t node = sound::SoundHeapAlloc(16);
    At<sound::SoundListNode>(node).next = next;
    next = node;
  }
  sound::SoundList& active_groups = sound::g_sound_bank_state->active_groups;
  active_groups = {next, 0, 3};
  const uint32_t block = sound::SoundHeapAlloc(64);
  // The array has 8 bytes in use out of a 64-byte block, so the three pointers differ and the
  // release has to go by the start of the block.
  g.platform_arrays[1].first = block;
  g.platform_arrays[1].last = block + 8;
  g.platform_arrays[1].end = block + 64;
  const uint32_t handle = sound::SoundHeapAlloc(4);
  // One guest cell carries both keys in turn. The count of 2 asserted below shows that 3 and 1
  // made separate entries.
  for (const int32_t h : {3, 1}) {
    At<orvix::be<int32_t>>(handle) = h;
    ASSERT_NE(sound::SoundHandleMapFindOrAdd(sound::SoundHandleMapHeader(), handle), 0u);
  }
  // The cell belongs to the test and no exit routine knows of it, so it must go back here for the
  // heap total to reach zero.
  sound::SoundHeapFree(handle);
  const sound::SoundMapObject& handle_map = *sound::g_sound_handle_map;
  ASSERT_EQ(handle_map.header.count, 2u);
  // Two notifications the voices posted that the output thread never made, and a node with no
  // routine.
  g_notified.clear();
  const uint32_t queue = sound::g_sound_deferred_calls.address();
  ASSERT_TRUE(sound::SoundPairListAppend(queue, TARN_GUEST_ADDRESS(PendingNotification), 7));
  ASSERT_TRUE(sound::SoundPairListAppend(queue, 0, 11));
  ASSERT_TRUE(sound::SoundPairListAppend(queue, TARN_GUEST_ADDRESS(PendingNotification), 9));
  ASSERT_EQ(sound::g_sound_deferred_calls->count, 3u);
  // An initialised scheduler: word 0 is its flag, the slot table its block.
  sound::g_sound_engine_manager->record.scheduler.initialised = 1;
  sound::g_sound_engine_manager->record.scheduler.slots = sound::SoundHeapAlloc(32);
  // Without this check, a zero total after the exit run could simply mean that nothing had been
  // counted.
  ASSERT_NE(*sound::g_sound_heap_bytes, 0u);

  orvix::console::GuestRunExitRoutines();
  // The total returns to zero only if the nodes, the array block, the map's objects, the slot
  // table and the engine string were all given back.
  EXPECT_EQ(*sound::g_sound_heap_bytes, 0u);
  EXPECT_EQ(active_groups.head, 0u);
  EXPECT_EQ(active_groups.count, 0);
  EXPECT_EQ(g.platform_arrays[1].first, 0u);
  EXPECT_EQ(g.platform_arrays[1].end, 0u);
  const uint32_t header = sound::g_sound_handle_map.address() + uint32_t(offsetof(sound::SoundMapObject, header));
  EXPECT_EQ(header, 0x825D0BC8u);
  // An empty map has no root, and both its ends point at its own header, so a walk from leftmost
  // stops at once.
  EXPECT_EQ(handle_map.header.leftmost, header);
  EXPECT_EQ(handle_map.header.rightmost, header);
  EXPECT_EQ(handle_map.header.root, 0u);
  EXPECT_EQ(handle_map.class_table, sound::g_sound_base_data_class.address());
  EXPECT_EQ(g.engine_string.text, 0u);
  EXPECT_EQ(sound::g_sound_engine_manager->record.scheduler.slots, 0u);
  EXPECT_EQ(sound::g_sound_engine_manager->record.scheduler.initialised, 0u);
  // The entry with routine 0 and argument 11 is skipped without ending the walk, and the others
  // run oldest first, unlike the exit routines themselves.
  EXPECT_EQ(g_notified, (std::vector<uint32_t>{7, 9})) << "the manager hears each queued notification once";
  EXPECT_EQ(sound::g_sound_deferred_calls->head, 0u);
  EXPECT_EQ(sound::g_sound_deferred_calls->count, 0u);
}

TEST_F(StartupTablesTest, MarkupStringsFreeHeapTextOnlyFromCapacitySixteen) {
  ui::ElementNarrowString& inline_text = g_markup_strings->strings[0];
  // Capacity 15 marks text held inside the record, where a longer string keeps its pointer. The
  // same four bytes are therefore characters here and an address in the next string.
  inline_text.capacity = 15;
  inline_text.length = 3;
  At<be<uint32_t>>(g_markup_strings.address() + uint32_t(offsetof(ui::ElementNarrowString, text))) = 0x12345678;  // text, not a pointer
  ui::ElementNarrowString& heap_text = g_markup_strings->strings[1];
  const uint32_t text = orvix::console::GuestOperatorNew(32);
  ASSERT_NE(text, 0u);
  const uint32_t second = g_markup_strings.address() + uint32_t(sizeof(ui::ElementNarrowString));
  At<be<uint32_t>>(second + uint32_t(offsetof(ui::ElementNarrowString, text))) = text;
  // 16 is the smallest capacity that means heap text, so the two strings sit on either side of the
  // boundary.
  heap_text.capacity = 16;
  heap_text.length = 20;

  {
    orvix::test::LogCapture log;
    orvix::console::GuestRunExitRoutines();
    // The message operands are evaluated only on failure, when there is at least one line, so
    // front() is not reached on an empty list.
    EXPECT_TRUE(log.lines().empty()) << "the inline text is not freed as a block: " << log.lines().front();
  }
  for (const ui::ElementNarrowString& s : g_markup_strings->strings) {
    EXPECT_EQ(s.capacity, 15u);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.text[0], 0);
  }
  // The heap text went back: the heap no longer knows it.
  orvix::test::LogCapture log;
  // This second delete is deliberate. Had the exit run kept the block, the delete would succeed
  // and log nothing; the one complaint proves that it was already freed.
  orvix::console::GuestOperatorDelete(text);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("is not a block of the runtime heap"), std::string::npos);
}

}  // namespace
}  // namespace tarn::app
