/*
 * Steps a channel in guest memory through GameSlotStep and compares the states of its eight
 * entries before and after. Every entry starts out running, so a stop shows as a change to idle
 * and an entry left alone keeps its state. The first test also records the call itself, and the
 * second places a value behind the channel to detect writes past its entries.
 */
#include "game/math/device_channel.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/core/least_form_calls.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

class DeviceChannelTest : public test::MathMemoryTest {
 protected:
  DeviceChannel* NewChannel(uint8_t count) {
    DeviceChannel* c = New<DeviceChannel>();
    c->entry_count = count;
    // Fills the whole set whatever the count is, so entries beyond the count can be seen to stay
    // untouched.
    for (uint32_t k = 0; k < kDeviceChannelEntries; ++k) c->entries[k].state = kChannelRunning;
    return c;
  }
  std::vector<uint32_t> States(const DeviceChannel* c) {
    std::vector<uint32_t> states;
    for (const DeviceChannelEntry& e : c->entries) states.push_back(e.state);
    return states;
  }
};

TEST_F(DeviceChannelTest, EveryChannelWithATimeNotAboveZeroStopsTheEntriesAtOnce) {
  struct Case {
    uint32_t id;
    float time;
    bool stops;
  };
  // 0x1FF stops the entries as 0xFF does, and negative zero counts as not above zero.
  for (const Case c : {Case{0xFF, 0.0f, true}, Case{0xFFFFFFFF, -1.0f, true}, Case{0x1FF, -0.0f, true},
                       Case{0xFF, 0.5f, false}, Case{3, 0.0f, false}}) {
    DeviceChannel* channel = NewChannel(3);
    std::vector<core::LeastFormCall> calls;
    auto* previous = core::LeastFormCallsInstall(&calls);
    GameSlotStep(last_address(), c.id, c.time);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // recorder pointing at a local vector.
    core::LeastFormCallsInstall(previous);

    const uint32_t stopped = c.stops ? kChannelIdle : kChannelRunning;
    EXPECT_EQ(States(channel), (std::vector<uint32_t>{stopped, stopped, stopped, 1, 1, 1, 1, 1}))
        << std::hex << c.id << " " << c.time;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (core::LeastFormCall{"GameSlotStep", {last_address(), c.id, std::bit_cast<uint32_t>(c.time)}}));
  }
}

TEST_F(DeviceChannelTest, AnEntryCountPastTheSetStopsOnlyItsEightEntries) {
  DeviceChannel* channel = NewChannel(200);
  // Taken before the next New, which would change last_address.
  const uint32_t address = last_address();
  uint32_t* after = New<uint32_t>();
  *after = 0x12345678;
  GameSlotStep(address, kEveryChannel, 0.0f);
  EXPECT_EQ(States(channel), std::vector<uint32_t>(kDeviceChannelEntries, kChannelIdle));
  EXPECT_EQ(*after, 0x12345678u);
}

}  // namespace
}  // namespace tarn::math
