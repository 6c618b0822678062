// The script frame of the registered job table: a scripted object in the world's group lists has
// its periodic thread run once per frame through JobRunMain, the natives' object tick being the
// hook the script frame job calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "game/app/engine_startup.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/job_queue.h"
#include "game/app/script_runtime.h"
#include "game/app/world.h"
#include "game/app/world_controller.h"
#include "game/app/world_create.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lists.h"
#include "game/core/heap.h"
#include "game/math/bit_set.h"
#include "game/natives/script_objects_tick.h"
#include "game/objects/game_object.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/native_call.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "tests/game/app/engine_test_support.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::natives {
namespace {

using namespace std::chrono_literals;
using objects::GameObject;
using Bits = objects::ObjectTypeBits;

// The slot in the VM's native table that the test overwrites with its counter; the assembled
// script calls the same number.
constexpr uint32_t kCountNative = 120;
// Eight bytes below the end of the synthetic range that follows the guest's code, so the address
// lies outside that code.
constexpr uint32_t kCountRoutine =
    orvix::ppc::kCodeBase + orvix::ppc::kCodeSize + orvix::runtime::kSyntheticCodeRange - 8;

// Atomic, so the count is right whichever thread the job runs the script on.
std::atomic<uint32_t> g_runs{0};
std::atomic<uint32_t> g_last_self{0};

class ScriptFrameTest : public app::test::EngineTest {
 protected:
  // The order matters: the controller's memory is in place before start-up, and the VM is read
  // from its singleton only after the script runtime was created. The counting native goes in
  // last, so nothing in the set-up can replace it.
  void SetUp() override {
    EngineTest::SetUp();
    *app::kWorldController = Zeroed(sizeof(app::WorldController));
    // Both are globals that outlive a fixture, so a value from an earlier test must not count
    // here.
    g_runs = 0;
    g_last_self = 0;
    app::EngineStartup();
    app::ScriptRuntimeCreate();
    queue_ = orvix::load_shared_be(*app::g_job_system);
    ASSERT_NE(queue_, 0u);
    world_ = app::WorldCreate(1);
    ASSERT_NE(world_, 0u);
    *app::kCurrentWorld = world_;
    const uint32_t vm = *script::kGameSingleton;
    ASSERT_NE(vm, 0u);
    // The routine takes no arguments. It reads the running object from the VM, which lets the test
    // tell whose thread called it.
    table_.RegisterFunction(kCountRoutine, [](PPCContext&, uint8_t*) {
      g_runs.fetch_add(1);
      g_last_self = uint32_t(At<script::ScriptVm>(*script::kGameSingleton).self_object);
    });
    At<script::ScriptVm>(vm).natives[kCountNative] = kCountRoutine;
  }
  void TearDown() override {
    *app::kWorldController = 0;
    EngineTest::TearDown();
  }
  template <typename T>
  static T& At(uint32_t address) {
    return core::GuestRef<T>(address);
  }

  // A class whose state 0 calls the counting native and ends the run.
  uint32_t CountingClass() {
    tools::ScriptAssembler a;
    a.FunctionHead(0);
    a.NativeCall(kCountNative, script::kNoArgumentCode, script::NativeResultKind::kInt, false);
    a.Node(script::VmSlot::kGotoState, 0x0100);
    std::string error;
    const auto code = a.Finish(&error);
    EXPECT_TRUE(code) << error;
    const uint32_t function = Zeroed(uint32_t(code->size()));
    // Copied byte by byte, so the code keeps the assembler's byte order whatever the host's is.
    for (size_t i = 0; i < code->size(); ++i) At<uint8_t>(function + uint32_t(i)) = (*code)[i];
    const uint32_t slots = Zeroed(4);
    At<orvix::be<uint32_t>>(slots) = function;
    const uint32_t d = Zeroed(sizeof(script::ComponentDescriptor));
    script::ComponentDescriptor& c = At<script::ComponentDescriptor>(d);
    script::ClassTable& classes = *script::g_class_table;
    // The serial is the index the class is about to get in the table, so it must be read before
    // the count goes up.
    c.serial = uint16_t(uint32_t(classes.count));
    classes.classes[classes.count] = d;
    classes.count = classes.count + 1;
    c.slots_a = slots;
    c.slot_count_a = 1;
    // The descriptor has one slot, state 0, so its bit set is sized for one bit.
    math::BitSetInit(d + uint32_t(offsetof(script::ComponentDescriptor, slot_bits_a)), 1);
    return d;
  }

  // A placed object of the world with one periodic thread (every tick) of the class, in group g.
  uint32_t ScriptedObject(uint32_t d, uint8_t group) {
    const uint32_t set = script::ComponentSetCreate(1);
    EXPECT_NE(set, 0u);
    // A result of 0 means the class took entry 0. The entry written below and bit 0 of both masks
    // rely on that.
    EXPECT_EQ(script::ComponentSetFindOrAdd(set, d, 0), 0);
    script::ComponentSet& s = At<script::ComponentSet>(set);
    s.group = group;
    // The entries lie behind the set's header, so the size of a set with no entries is also the
    // offset of entry 0.
    script::ComponentEntry& e = At<script::ComponentEntry>(set + script::ComponentSetBytes(0));
    e = {0, 0, 0, script::EntrySlotByte::kNoSlot, script::kEntryNotWaiting, 0};
    s.entry_mask = 1;
    s.active_mask = 1;
    const uint32_t object = core::NewLockedZeroed(sizeof(GameObject));
    const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
    GameObject& o = At<GameObject>(object);
    o.count = 1;
    // The type bits announce the extension and the component set, so they must agree with the
    // pointers stored here.
    o.type = Bits::kComponentSet | Bits::kExtension;
    o.ext = ext;
    o.activity_index = 0xFFFF;
    o.view_index = 0xFFFF;
    At<objects::ObjectExtension>(ext).component_set = set;
    // The object is complete by now: its extension and set are linked before the world or its
    // lists can reach it.
    app::WorldInsertObject(world_, object);
    app::WorldAddObjectToLists(world_, object);
    return object;
  }

  uint32_t queue_ = 0;
  uint32_t world_ = 0;
};

TEST_F(ScriptFrameTest, APeriodicThreadOfAWorldObjectRunsOnceInEveryFrame) {
  app::test::Watchdog watchdog(120s);
  ASSERT_EQ(app::g_frame_job_hooks.script_objects_tick, &ScriptObjectsTick) << "the natives bind the tick";
  const uint32_t object = ScriptedObject(CountingClass(), 3);
  // Read before the first frame, since the check at the end needs only the difference and not a
  // counter that starts at 0.
  const uint32_t ticks = *script::g_script_tick_counter;
  constexpr uint32_t kFrames = 40;
  // The count is checked after each frame and not only at the end, where one missed run and one
  // doubled run would still add up to 40.
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    app::JobRunMain(queue_, 0);
    // The group list is rebuilt by the frame's kind-list job before the script frame walks it.
    ASSERT_EQ(g_runs, frame + 1);
  }
  EXPECT_EQ(g_last_self, object);
  EXPECT_EQ(*script::g_script_tick_counter, ticks + kFrames) << "the tick counter steps after each object tick";
  // The object was put in group 3, so its list is the third behind the first group list. A count
  // of 1 after 40 frames shows that the rebuilding does not add it again.
  const app::WorldListRecord& list =
      At<app::WorldListRecord>(app::WorldKindListAddress(world_, app::kKindListGroupFirst + 3));
  EXPECT_EQ(list.count, 1u);
  // A restricted frame (the hold) runs no script frame.
  app::JobRunMain(queue_, 1);
  EXPECT_EQ(g_runs, kFrames);
}

}  // namespace
}  // namespace tarn::natives
