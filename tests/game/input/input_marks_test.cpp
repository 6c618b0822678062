// The input records across a collection: the manager, its devices, their controls and mixers move
// with the compaction, every pointer between them follows, and marked records are visited once.
#include "game/input/input_marks.h"

#include <gtest/gtest.h>

#include "bridge/guest_invoke.h"
#include "game/core/heap_collector.h"
#include "game/input/input_device.h"
#include "tests/game/input/input_test_support.h"

namespace tarn::input {
namespace {

class InputMarksTest : public test::InputTest {};

TEST_F(InputMarksTest, TheInputRecordsSurviveACollection) {
  // This block is allocated before the records and freed before the collection, which leaves a gap
  // for the compaction to move them into. Without it the checks for changed addresses would fail.
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t manager = NewManager();
  const uint32_t device = NewDevice(1);
  const uint32_t second = NewDevice(4);
  const uint32_t axis = NewControl(InputControlKind::kAxis);
  const uint32_t button = NewControl(InputControlKind::kButton);
  InputDeviceAddControl(device, axis);
  InputDeviceAddControl(device, button);
  InputDeviceAttachMixer(device, NewMixer());
  Manager(manager).devices[3] = 100;  // a plain number: neither relocated nor marked
  InputManagerPostEvent(manager, InputEventWord::Make(kInputEventChanged, 1, 1).word);
  Control(axis).value.axis = 0.75f;
  core::HeapFreeLocked(hole);

  const size_t root = AddRoot(manager, tarn::test::FieldKind::kWord);
  bool visited_again = true;
  // The root array is marked first, and the manager's address is then read back through the root,
  // so the mark works on the address the root holds at that point rather than on the captured one.
  SetRoots([&] {
    MarkRootArray();
    const uint32_t m = Root(root);
    // This call goes through the mark slot of the manager's class table, so it also proves that
    // the table leads to the right routine.
    bridge::GuestInvoke(ClassSlotTarget(m, kManagerSlotMark), m);
    InputManagerMark(m);  // a second visit changes nothing
    // GcVisitObject returns false for an object that has already been visited, so false here means
    // the mark above had recorded the manager.
    visited_again = core::GcVisitObject(m);
  });
  core::GcCollect();
  EXPECT_FALSE(visited_again);
  const uint32_t moved = Root(root);
  ASSERT_NE(moved, manager);
  ASSERT_EQ(*g_input_manager, manager) << "the global is the root walk's business";
  *g_input_manager = moved;

  const InputManager& m = Manager(moved);
  EXPECT_EQ(m.devices[3], 100u);
  EXPECT_EQ(m.devices[0] | m.devices[2], 0u);
  const uint32_t d = m.devices[1];
  ASSERT_NE(d, device);
  EXPECT_NE(m.devices[4], second);
  EXPECT_EQ(Device(m.devices[4]).class_table, g_input_device_base_table.address());
  // The queued word is still readable, so the queue's buffer came through the collection along
  // with the manager.
  EXPECT_EQ(InputQueueGet(moved, 0, kButtonQueue), InputEventWord::Make(kInputEventChanged, 1, 1).word);

  const InputDevice& dev = Device(d);
  ASSERT_EQ(dev.controls.count, 2);
  const uint32_t moved_axis = InputDeviceFindControl(d, 0);
  const uint32_t moved_button = InputDeviceFindControl(d, 1);
  ASSERT_NE(moved_axis, 0u);
  ASSERT_NE(moved_button, 0u);
  EXPECT_NE(moved_axis, axis);
  EXPECT_EQ(Control(moved_axis).owner, d) << "the controls' base mark relocated their owner";
  EXPECT_EQ(Control(moved_button).owner, d);
  EXPECT_EQ(Control(moved_axis).value.axis, 0.75f);
  EXPECT_EQ(Mixer(dev.mixer).owner, d);
  EXPECT_EQ(InputControlValue(0, 1, 0), 0);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

TEST_F(InputMarksTest, FieldsInNoMovedBlockKeepTheirValueAndAreStillMarked) {
  // No gap is opened before this collection, so the records stay where they are and the addresses
  // taken here can be compared afterwards.
  const uint32_t manager = NewManager();
  const uint32_t device = NewDevice(0);
  const uint32_t control = NewControl(InputControlKind::kButton);
  InputDeviceAddControl(device, control);
  Device(device).mixer = 200;  // a number
  std::vector<uint32_t> marked;
  SetRoots([&] {
    InputManagerMark(manager);
    for (uint32_t object : {manager, device, control}) {
      // A false result shows that InputManagerMark had already reached the object. One it had
      // missed would be visited here for the first time and be absent from the list.
      if (!core::GcVisitObject(object)) marked.push_back(object);
    }
  });
  core::GcCollect();
  EXPECT_EQ(marked, (std::vector<uint32_t>{manager, device, control}));
  EXPECT_EQ(Manager(manager).devices[0], device);
  EXPECT_EQ(Device(device).mixer, 200u);
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::input
