// What the input tests share: the collector harness with the program's routines in the
// indirect-call table, the base class tables, a game clock that the test sets, and guest records
// of the manager, devices, controls, mixers and curve resources made from host values. A mixer's
// class table is the fixture's own: its output records the levels it was sent.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "bridge/module.h"
#include "game/core/game_clock.h"
#include "game/core/heap.h"
#include "game/input/input_manager.h"
#include "game/input/input_records.h"
#include "game/input/vibration_mixer.h"
#include "game/math/curves/curve_resource.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::input::test {

// The levels sent by the fixture mixers' output, in order.
std::vector<std::pair<float, float>>& SentLevels();
// The fixture mixers' class table: {delete, VibrationMixerMark, the recording output}.
uint32_t FixtureMixerTable();

class InputTest : public tarn::test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    InputClassTablesStaticInit();
    const uint32_t clock = Zeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock;
    SentLevels().clear();
  }

  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }

  void SetClock(double seconds) { At<core::GameClock>(*core::g_game_clock).accumulated_seconds = seconds; }

  // The global manager, built by InputManagerInit.
  uint32_t NewManager() {
    const uint32_t manager = InputManagerInit(Zeroed(sizeof(InputManager)));
    *g_input_manager = manager;
    return manager;
  }
  InputManager& Manager(uint32_t manager) { return At<InputManager>(manager); }

  // An enabled base device; in a slot of the global manager when slot < 5.
  uint32_t NewDevice(uint32_t slot = kNoDeviceSlot) {
    const uint32_t device = Zeroed(sizeof(InputDevice));
    At<InputDevice>(device).class_table = g_input_device_base_table.address();
    At<InputDevice>(device).enabled = kInputEnabled;
    if (slot < kInputDeviceSlotCount) At<InputManager>(*g_input_manager).devices[slot] = device;
    return device;
  }
  InputDevice& Device(uint32_t device) { return At<InputDevice>(device); }

  uint32_t NewControl(InputControlKind kind) {
    const uint32_t control = Zeroed(sizeof(InputControl));
    InputControl& c = At<InputControl>(control);
    c.class_table = g_input_control_base_table.address();
    c.kind = uint8_t(kind);
    return control;
  }
  InputControl& Control(uint32_t control) { return At<InputControl>(control); }

  // A mixer as its constructor leaves it, with motor maxima of 0xFFFF.
  uint32_t NewMixer() {
    const uint32_t mixer = Zeroed(sizeof(VibrationMixer));
    VibrationMixer& m = At<VibrationMixer>(mixer);
    m.class_table = FixtureMixerTable();
    for (uint8_t j = 0; j < kVibrationEffectLimit; ++j) m.free_ids[j] = j;
    m.free_top = kVibrationEffectLimit - 1;
    m.left_motor_max = 0xFFFF;
    m.right_motor_max = 0xFFFF;
    return mixer;
  }
  VibrationMixer& Mixer(uint32_t mixer) { return At<VibrationMixer>(mixer); }

  // Resources are made with one reference, the test's own, so that their counts stay readable
  // after the mixer gives its references back.
  uint32_t NewConstantResource(float value) {
    const uint32_t resource = Zeroed(sizeof(math::CurveResource));
    At<math::CurveResource>(resource).reference_count = 1;
    math::CurveRecord& curve = At<math::CurveResource>(resource).curve;
    curve.kind = uint8_t(math::CurveKind::kConstant);
    curve.data = std::bit_cast<uint32_t>(value);
    return resource;
  }
  // A resource whose curve is the identity on [0, 1] (a key table owned by the resource).
  uint32_t NewRampResource() {
    const uint32_t resource = Zeroed(sizeof(math::CurveResource));
    At<math::CurveResource>(resource).reference_count = 1;
    const uint32_t keys = core::NewLocked(2 * sizeof(math::CurveKey));
    At<math::CurveKey>(keys) = {0.0f, 0.0f};
    At<math::CurveKey>(keys + sizeof(math::CurveKey)) = {1.0f, 1.0f};
    const uint32_t table = core::NewLocked(sizeof(core::ShortArray));
    At<core::ShortArray>(table) = {keys, 2, 2};
    math::CurveRecord& curve = At<math::CurveResource>(resource).curve;
    curve = {uint8_t(math::CurveKind::kKeyTable), 1, 0, 0, table};
    return resource;
  }
  uint16_t References(uint32_t resource) { return At<math::CurveResource>(resource).reference_count; }

  // Whether the heap block of the payload is in use.
  bool InUse(uint32_t payload) {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    const tarn::test::WalkedBlock* block = walk.Find(core::BlockOfPayload(payload));
    return block != nullptr && block->in_use && !block->fast;
  }
};

}  // namespace tarn::input::test
