// Render states through the device's own tables: the save stacks, their refusals, the paired
// save, the toggled state, the one-register constant path and the stored state numbering.
#include "game/render/device_state.h"

#include <gtest/gtest.h>

#include <bit>

#include "game/render/saved_render_states.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::render::test {
namespace {

class DeviceStateTest : public RenderDeviceTest {
 protected:
  RenderStateSaveStack& Stack(uint32_t s) { return Record().save_stacks[s]; }
  void SetValue(uint32_t s, uint32_t value) { StateValues()[s / 4] = value; }
  uint32_t Value(uint32_t s) { return StateValues()[s / 4]; }
};

TEST_F(DeviceStateTest, PushesAndPopsOfOneStateRestoreInReverseOrder) {
  SetValue(40, 1);
  CallStateTableEntry(record_, 40);
  SetValue(40, 2);
  CallStateTableEntry(record_, 40);
  EXPECT_EQ(Stack(40).count, 2u);
  EXPECT_EQ(Stack(40).values[0], 1u);
  EXPECT_EQ(Stack(40).values[1], 2u);
  RenderStateSavePop(record_, 40);
  EXPECT_EQ(Value(40), 2u);
  RenderStateSavePop(record_, 40);
  EXPECT_EQ(Value(40), 1u);
  EXPECT_EQ(Stack(40).count, 0u);
  const std::vector<StateCall> expected = {{device_, 40, kNoSampler, 2}, {device_, 40, kNoSampler, 1}};
  EXPECT_EQ(StateCalls(), expected);
}

TEST_F(DeviceStateTest, NeighbouringStatesKeepStacksOfTheirOwn) {
  SetValue(40, 7);
  SetValue(44, 9);
  CallStateTableEntry(record_, 40);
  CallStateTableEntry(record_, 44);
  CallStateTableEntry(record_, 44);
  EXPECT_EQ(Stack(40).count, 1u);
  EXPECT_EQ(Stack(44).count, 2u);
  SetValue(40, 0);
  RenderStateSavePop(record_, 40);
  EXPECT_EQ(Value(40), 7u);
  EXPECT_EQ(Stack(44).count, 2u);
}

// What the unguarded push and pop would do: a ninth push writes into the unused stacks after the
// state's, the 36th into the next state's count; an empty pop sets the state to the count word and
// leaves 0xFFFFFFFF; offsets from 402 reach the saved render-target stack.
TEST_F(DeviceStateTest, PushesAndPopsThatWouldRunOutOfTheirStackAreRefused) {
  SetValue(40, 5);
  for (uint32_t i = 0; i < kSaveStackDepth + 28; ++i) CallStateTableEntry(record_, 40);
  EXPECT_EQ(Stack(40).count, kSaveStackDepth);
  EXPECT_EQ(Stack(41).count, 0u);
  EXPECT_EQ(Stack(44).count, 0u);
  for (uint32_t i = 0; i < kSaveStackDepth; ++i) RenderStateSavePop(record_, 40);
  StateCalls().clear();
  RenderStateSavePop(record_, 40);
  EXPECT_EQ(Stack(40).count, 0u);
  EXPECT_TRUE(StateCalls().empty());

  Record().render_target_count = 1;
  for (const uint32_t s : {402u, 404u, 41u, 0xFFFFFFFCu}) {
    SCOPED_TRACE(s);
    CallStateTableEntry(record_, s);
    RenderStateSavePop(record_, s);
  }
  EXPECT_EQ(Record().render_target_count, 1u);
  EXPECT_TRUE(StateCalls().empty());
}

// A draw's own saves: a push its stack refused (full, or no stack) is not popped, so that the
// caller's saved value is neither set nor taken off.
TEST_F(DeviceStateTest, ADrawsSavesPopOnlyWhatTheyPushed) {
  SetValue(40, 5);
  SavedRenderStates saved(record_);
  saved.Push(40);
  SetValue(40, 6);
  saved.Pop(40);
  EXPECT_EQ(Value(40), 5u);
  EXPECT_EQ(Stack(40).count, 0u);

  for (uint32_t i = 0; i < kSaveStackDepth; ++i) CallStateTableEntry(record_, 40);  // the caller's
  SetValue(40, 7);
  saved.Push(40);
  saved.Pop(40);
  saved.Drop(40);
  EXPECT_EQ(Stack(40).count, kSaveStackDepth);
  EXPECT_EQ(Value(40), 7u);

  Record().render_target_count = 1;
  StateCalls().clear();
  for (const uint32_t s : {41u, 404u, 0xFFFFFFFCu}) {
    SCOPED_TRACE(s);
    saved.Push(s);
    saved.Pop(s);
  }
  EXPECT_EQ(Record().render_target_count, 1u);
  EXPECT_TRUE(StateCalls().empty());
}

TEST_F(DeviceStateTest, AStateWithoutARoutineIsNotCalled) {
  SetValue(52, 3);
  CallStateTableEntry(record_, 52);
  RenderStateSavePop(record_, 52);  // no setter for 52 in the table
  EXPECT_EQ(Stack(52).count, 0u);
  EXPECT_TRUE(StateCalls().empty());
  Device().get_state[52 / 4] = 0;
  CallStateTableEntry(record_, 52);
  EXPECT_EQ(Stack(52).count, 1u);
  EXPECT_EQ(Stack(52).values[0], 0u) << "no getter: 0";
}

TEST_F(DeviceStateTest, ThePairedSaveKeepsTheValueBeforeTheChange) {
  SetValue(60, 4);
  const uint32_t save = Zeroed(sizeof(RenderStateSave));
  EXPECT_EQ(CallStateTableEntryPair(save, 60, 1), save);
  EXPECT_EQ(At<RenderStateSave>(save).state, 60u);
  EXPECT_EQ(At<RenderStateSave>(save).previous, 4u);
  EXPECT_EQ(Value(60), 1u);
}

TEST_F(DeviceStateTest, TheToggledStateIsClearedFirstUnlessItIsCleared) {
  struct Case {
    uint8_t value;
    std::vector<StateCall> calls;
  };
  const Case cases[] = {{0, {{device_, 312, kNoSampler, 0}}},
                        {5, {{device_, 312, kNoSampler, 0}, {device_, 312, kNoSampler, 5}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.value));
    StateCalls().clear();
    DeviceStateToggle408(record_, c.value);
    EXPECT_EQ(StateCalls(), c.calls);
  }
}

TEST_F(DeviceStateTest, OneConstantRegisterGoesIntoTheShadowWithItsGroupMarked) {
  const uint32_t data = Zeroed(32);
  const float values[] = {1.5f, -2.0f, 3.25f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
  for (uint32_t i = 0; i < 8; ++i) At<orvix::be<float>>(data + 4 * i) = values[i];
  orvix::console::GpuDevice& d = Device();
  SetVsConstantsCached(record_, 9, data, 1);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(d.constants[9][c], std::bit_cast<uint32_t>(values[c]));
  EXPECT_EQ(d.constants[8][0], 0u);
  EXPECT_EQ(d.constants[10][0], 0u);
  EXPECT_EQ(uint64_t(d.constant_dirty[0]), uint64_t(1) << 61);

  // More than one register: the library's setter, which takes them from the data.
  d.constant_dirty[0] = 0;
  SetVsConstantsCached(record_, 20, data, 2);
  EXPECT_EQ(d.constants[21][0], std::bit_cast<uint32_t>(values[4]));
  EXPECT_EQ(uint64_t(d.constant_dirty[0]), uint64_t(1) << (63 - 5));

  d.constant_dirty[0] = 0;
  SetVsConstantsCached(record_, orvix::console::kGpuPixelConstantFirst, data, 1);
  EXPECT_EQ(uint64_t(d.constant_dirty[0]), 0u);
  EXPECT_EQ(uint64_t(d.constant_dirty[1]), 0u);
  EXPECT_EQ(d.constants[orvix::console::kGpuPixelConstantFirst][0], 0u);
}

TEST_F(DeviceStateTest, StoredStateNumbersMapToConsoleOffsets) {
  struct Case {
    uint32_t stored, console;
  };
  const Case cases[] = {{7, 40},     {9, kNoConsoleState}, {0, kNoConsoleState}, {59, 140},
                        {128, 244},  {168, 212},           {171, 80},            {206, 64},
                        {209, 92},   {210, kNoConsoleState}, {0xFFFFFFFF, kNoConsoleState}};
  for (const Case& c : cases) EXPECT_EQ(RenderStateIdMap(c.stored), c.console) << c.stored;
}

}  // namespace
}  // namespace tarn::render::test
