/*
 * Posts notifications to the kernel's queue, lets the game's listener take them and checks the
 * events, flags and launch data that result. Each test starts with a reset queue and a new key
 * table, which is read in place in guest memory through the address in g_key_table. A post has no
 * effect on the game's side until SystemNotifyPump runs. The pump also replaces the events of the
 * frame before, so results have to be read before the next one.
 */
#include "game/core/system_notify.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "orvix/console/notifications.h"
#include "orvix/kernel/notification_queue.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

using orvix::kernel::notifications;
using orvix::kernel::NotificationQueue;

class SystemNotifyTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    // notifications() gives each test the same queue, so posts left by an earlier test would
    // otherwise arrive in this one.
    notifications().Reset();
    *g_system_notify_flag = 0;
    SystemNotifyInit();
    ASSERT_NE(*g_key_table, 0u);
  }
  void TearDown() override {
    // The table lives in the game heap, so it is released before the base TearDown. The shutdown
    // test has already done this by then, so the call must also accept an absent table.
    SystemNotifyShutdown();
    notifications().Reset();
    GameHeapTest::TearDown();
  }

  KeyTable& Table() { return At<KeyTable>(*g_key_table); }
  // The current frame's events.
  std::vector<SystemEvent> Events() {
    std::vector<SystemEvent> out;
    // Events lie 8 bytes apart, so event 1 is at data + 8. The copies stay usable after the next
    // pump rewrites the storage.
    for (uint32_t i = 0; i < Table().events.count; ++i) out.push_back(At<SystemEvent>(Table().events.data + 8 * i));
    return out;
  }
  static std::array<uint8_t, 4> Flags(const SystemEvent& e) {
    return {e.value.flags[0], e.value.flags[1], e.value.flags[2], e.value.flags[3]};
  }

  // Fills the record with its own indexes, so a shifted copy shows in a later memcmp, then writes
  // the title big-endian into bytes 16 to 19: 0x01020304 gives 1, 2, 3, 4.
  static NotificationQueue::HandOverRecord Record(uint32_t title) {
    NotificationQueue::HandOverRecord r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i);
    r[16] = uint8_t(title >> 24);
    r[17] = uint8_t(title >> 16);
    r[18] = uint8_t(title >> 8);
    r[19] = uint8_t(title);
    return r;
  }
};

TEST_F(SystemNotifyTest, StartUpListensWithRoomForTenEvents) {
  EXPECT_NE(Table().listener, 0u);
  EXPECT_EQ(Table().ready, 1);
  EXPECT_EQ(Table().events.capacity, kNotifyEventCapacity);
  EXPECT_EQ(Table().events.count, 0);
  const uint32_t table = *g_key_table;
  SystemNotifyInit();
  EXPECT_EQ(*g_key_table, table) << "a second start-up keeps the table";
}

TEST_F(SystemNotifyTest, EachHandledNotificationBecomesItsEvent) {
  struct Case {
    uint32_t id;
    uint32_t parameter;
    uint32_t kind;
    bool flags;
    std::array<uint8_t, 4> value;  // the flags, or the word's bytes
  };
  // Parameter 5 is binary 101, so its event has flags {1, 0, 1, 0}, lowest bit first; 0x0B is 1011
  // and gives {1, 1, 0, 1}. Rows marked false expect the parameter itself as big-endian bytes.
  const Case cases[] = {
      {kNotifySignInChanged, 1, 0, false, {0, 0, 0, 1}},
      {kNotifyStorageDevicesChanged, 0x5, 1, true, {1, 0, 1, 0}},
      {kNotifyUiShown, 0x01020304, 2, false, {1, 2, 3, 4}},
      {kNotifyControllerChanged, 0x0B, 3, true, {1, 1, 0, 1}},
      {kNotifyLiveLinkChanged, 7, 4, false, {0, 0, 0, 7}},
  };
  for (const Case& c : cases) {
    notifications().Post(c.id, c.parameter);
    SystemNotifyPump();
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u) << c.id;
    EXPECT_EQ(events[0].kind, c.kind);
    EXPECT_EQ(Flags(events[0]), c.value) << "notification " << c.id;
    EXPECT_EQ(KeyTableFind(c.kind), Table().events.data);
    EXPECT_EQ(KeyTableFind(c.kind + 1), 0u);
  }
}

TEST_F(SystemNotifyTest, SignInSetsTheFlagOnlyForParameterOne) {
  notifications().Post(kNotifySignInChanged, 1);
  SystemNotifyPump();
  EXPECT_EQ(*g_system_notify_flag, 1);
  // Parameter 0 clears the flag and still makes an event, whose word is 0.
  notifications().Post(kNotifySignInChanged, 0);
  SystemNotifyPump();
  EXPECT_EQ(*g_system_notify_flag, 0);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].value.word, 0u);
}

TEST_F(SystemNotifyTest, OneNotificationPerFrameAndAQuietFrameFindsNothing) {
  notifications().Post(kNotifyUiShown, 1);
  notifications().Post(kNotifyLiveLinkChanged, 2);
  SystemNotifyPump();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].kind, 2u);
  SystemNotifyPump();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].kind, 4u);
  SystemNotifyPump();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(KeyTableFind(4), 0u) << "last frame's event is gone";
}

TEST_F(SystemNotifyTest, TheSystemUiByteFollowsItsNotification) {
  *g_system_ui_showing = 0;
  notifications().Post(kNotifyUiShown, 1);
  SystemNotifyPump();
  EXPECT_EQ(*g_system_ui_showing, 1);
  // A pump that finds no notification empties the event list but has to leave this byte alone.
  SystemNotifyPump();
  EXPECT_EQ(*g_system_ui_showing, 1) << "until the system UI is hidden";
  notifications().Post(kNotifyUiShown, 0);
  SystemNotifyPump();
  EXPECT_EQ(*g_system_ui_showing, 0);
}

TEST_F(SystemNotifyTest, UnhandledAndOtherAreaNotificationsMakeNoEvent) {
  notifications().Post(12, 1);
  SystemNotifyPump();
  EXPECT_TRUE(Events().empty());
  notifications().Post(0x04000001, 1);  // an area outside the listener's mask never arrives
  notifications().Post(kNotifyUiShown, 5);
  // One pump reaches the UI notification although a pump takes one at a time: id 12 was used up by
  // the pump before, and the post for the other area takes no place in line.
  SystemNotifyPump();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].kind, 2u);
}

TEST_F(SystemNotifyTest, HandOverOfThisTitleStoresLaunchDataAndPostsItsEvent) {
  // The parameter picks the record, so it is stored under 2 before 2 is posted. The same 2 selects
  // which of the event's four flags is set.
  notifications().SetHandOverRecord(2, Record(kGameTitleId));
  notifications().Post(kNotifyHandOver, 2);
  SystemNotifyPump();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].kind, 5u);
  EXPECT_EQ(Flags(Events()[0]), (std::array<uint8_t, 4>{0, 0, 1, 0}));
  // The buffer is 8 bytes larger than the expected data, so the returned size is that of the
  // stored data and not the buffer's limit.
  uint8_t data[kLaunchDataSize + 8] = {};
  ASSERT_EQ(orvix::console::LaunchDataRead(data, sizeof(data)), kLaunchDataSize);
  const auto record = Record(kGameTitleId);
  EXPECT_EQ(std::memcmp(data + kLaunchTagSize, record.data(), record.size()), 0);
  EXPECT_NE(data[0], 0) << "the hand-over tag opens the launch data";
}

TEST_F(SystemNotifyTest, HandOverWithoutRecordOrOfAnotherTitlePostsNothing) {
  uint8_t stored[kLaunchDataSize];
  const uint32_t size_before = orvix::console::LaunchDataRead(stored, sizeof(stored));
  notifications().Post(kNotifyHandOver, 3);  // no record for parameter 3
  SystemNotifyPump();
  EXPECT_TRUE(Events().empty());
  // Here the lookup succeeds and the title check has to refuse: the record exists but its title is
  // one too high.
  notifications().SetHandOverRecord(7, Record(kGameTitleId + 1));
  notifications().Post(kNotifyHandOver, 7);
  SystemNotifyPump();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(orvix::console::LaunchDataRead(stored, sizeof(stored)), size_before);
}

TEST_F(SystemNotifyTest, HandOverParameterPastThreeGivesNoFlags) {
  // The flags have indexes 0 to 3, so 7 sets none of them, yet the hand-over is accepted and its
  // event posted.
  notifications().SetHandOverRecord(7, Record(kGameTitleId));
  notifications().Post(kNotifyHandOver, 7);
  SystemNotifyPump();
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Flags(Events()[0]), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(SystemNotifyTest, WithoutListenerTheFrameIsEmptiedAndTheFlagKept) {
  *g_system_notify_flag = 1;
  Table().listener = 0;
  notifications().Post(kNotifySignInChanged, 0);
  SystemNotifyPump();
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(*g_system_notify_flag, 1);
}

TEST_F(SystemNotifyTest, ShutdownFreesTheTableAndItsEvents) {
  notifications().Post(kNotifyUiShown, 1);
  SystemNotifyPump();
  SystemNotifyShutdown();
  EXPECT_EQ(*g_key_table, 0u);
  EXPECT_EQ(KeyTableFind(2), 0u);
  SystemNotifyPump();  // no table: nothing happens
}

}  // namespace
}  // namespace tarn::core
