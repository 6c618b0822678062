// The polled operations through the class table: every state that waits on a pending answer,
// the cancel in each state range, -1 while another operation owns the manager, no user, no
// device, and the device selector.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <string>

#include "tests/game/save/save_fixture.h"

namespace tarn::save::test {
namespace {

using orvix::console::ContentRequestMode;

// Each test starts with \"one\" at index 0 and \"two\" at index 1, while \"three\" is a name not
// yet saved. Load uses the first entry, Delete the second and Save the new name.
class SaveStatesTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    ASSERT_EQ(SaveWrite(manager_, Name(u"one")), kSaveDone);
    ASSERT_EQ(SaveWrite(manager_, Name(u"two")), kSaveDone);
    ASSERT_EQ(SaveListCount(manager_), 2);
    name_ = Name(u"three");
  }

 public:
  // These are public because the case tables take their addresses as &SaveStatesTest::Refresh from
  // test classes derived from this one, where a protected member could not be named that way.
  int32_t Refresh() { return SaveClassCall<int32_t>(manager_, kSlotListRefreshStep); }
  int32_t Load() { return SaveClassCall<int32_t>(manager_, kSlotLoadStep, int32_t(0), 0u, 0u, int32_t(1)); }
  int32_t Save() { return SaveClassCall<int32_t>(manager_, kSlotWorkerStart, name_); }
  int32_t Delete() { return SaveClassCall<int32_t>(manager_, kSlotDeleteStep, int32_t(1)); }
  // Steps op, holding each content request pending for a few polls, until it reaches state; the
  // state reached.
  uint32_t StepTo(const std::function<int32_t()>& op, uint32_t state) {
    // Each turn releases the answer held so far and makes the next request stay pending, so op
    // moves on without running past the state wanted. If op ends early the loop stops, and the
    // caller's comparison with the returned state fails. If the state is already reached, op is
    // not called.
    for (int i = 0; i < 1000 && M().state != state; ++i) {
      orvix::console::ContentReleasePendingForTesting();
      orvix::console::ContentRequestModeForTesting(ContentRequestMode::kStayPending, 1);
      if (op() != kSaveInProgress) break;
    }
    return M().state;
  }
 protected:
  uint32_t name_ = 0;
};

TEST_F(SaveStatesTest, EveryPolledStateWaitsOnAPendingAnswerAndThenMovesOn) {
  struct Case {
    const char* what;
    std::function<int32_t(SaveStatesTest&)> op;
    std::vector<uint32_t> waiting_states;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"refresh", &SaveStatesTest::Refresh, {2, 4}, kSaveDone},
      {"load", &SaveStatesTest::Load, {9}, kSaveDone},
      {"save", &SaveStatesTest::Save, {14}, kSaveDone},
      {"delete", &SaveStatesTest::Delete, {19}, kSaveDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each waiting state gets a run of its own, finished by the Poll below. The refresh has two: 2
    // while enumerating and 4 while a package is being opened.
    for (const uint32_t state : c.waiting_states) {
      ASSERT_EQ(StepTo([&] { return c.op(*this); }, state), state);
      orvix::console::ContentRequestModeForTesting(ContentRequestMode::kStayPending, 0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.op(*this), kSaveInProgress);
        EXPECT_EQ(uint32_t(M().state), state) << "a pending answer keeps the state";
      }
      // The held answer is released and the mode set back to normal before polling, or the
      // operation would go on waiting.
      orvix::console::ContentReleasePendingForTesting();
      orvix::console::ContentRequestModeForTesting(ContentRequestMode::kNormal, 0);
      EXPECT_EQ(Poll([&] { return c.op(*this); }), c.result);
      EXPECT_EQ(uint32_t(M().state), 0u);
      EXPECT_EQ(uint32_t(M().completion.event), 0u);
    }
  }
  // A save's worker state waits for the thread.
  ASSERT_EQ(Save(), kSaveInProgress);
  bool saw_worker_state = false;
  const int32_t result = Poll([&] {
    const int32_t r = Save();
    // The state is read after each poll and kept with |=, since 15 is seen only while the thread
    // is running and later polls read 0.
    saw_worker_state |= M().state == 15;
    return r;
  });
  EXPECT_EQ(result, kSaveDone);
  EXPECT_TRUE(saw_worker_state);
  EXPECT_EQ(uint32_t(M().worker_thread), 0u);
}

TEST_F(SaveStatesTest, FailedAnswersEndEachOperationWithItsCode) {
  struct Case {
    const char* what;
    std::function<int32_t(SaveStatesTest&)> op;
    uint32_t state;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"refresh enumeration", &SaveStatesTest::Refresh, 2, kSaveListFailed},
      {"load", &SaveStatesTest::Load, 9, kSaveLoadStepFailed},
      {"save", &SaveStatesTest::Save, 14, kSaveWriteFailed},
      {"delete", &SaveStatesTest::Delete, 19, kSaveDeleteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The list is rebuilt from the disk so that the load and the delete find their indexes
    // whatever the case before left behind.
    ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
    orvix::console::ContentRequestModeForTesting(ContentRequestMode::kFail, 1);
    // The first call still answers in progress: a failed request is noticed only when a later poll
    // collects its answer.
    ASSERT_EQ(c.op(*this), kSaveInProgress);
    ASSERT_EQ(uint32_t(M().state), c.state);
    EXPECT_EQ(Poll([&] { return c.op(*this); }), c.result);
    EXPECT_EQ(uint32_t(M().state), 0u);
    EXPECT_EQ(uint32_t(M().completion.event), 0u);
    EXPECT_EQ(uint32_t(M().enumeration_buffer), 0u);
  }
  // A package that does not open during a refresh leaves its entry unread; the refresh goes on.
  ASSERT_EQ(StepTo([&] { return Refresh(); }, 3), 3u);
  orvix::console::ContentRequestModeForTesting(ContentRequestMode::kFail, 1);  // the first package's open
  // The refresh was stepped to state 3 first, past the enumeration, so the single failure falls on
  // the opening of the first package. Set any earlier, it would have ended the whole refresh.
  EXPECT_EQ(Poll([&] { return Refresh(); }), kSaveDone);
  ASSERT_EQ(SaveListCount(manager_), 2);
  EXPECT_EQ(Entry(0).not_loaded, 1);
  EXPECT_EQ(uint32_t(Entry(0).words.capacity), 0u);
  EXPECT_EQ(Entry(1).not_loaded, 0);
}

TEST_F(SaveStatesTest, ACancelInEachRangeReturnsToIdleWithAnEmptyList) {
  struct Case {
    const char* what;
    std::function<int32_t(SaveStatesTest&)> op;
    uint32_t state;
  };
  const std::vector<Case> cases = {
      {"refresh enumerating", &SaveStatesTest::Refresh, 2},
      {"refresh opening", &SaveStatesTest::Refresh, 4},
      {"refresh between packages", &SaveStatesTest::Refresh, 3},
      {"load", &SaveStatesTest::Load, 9},
      {"save creating", &SaveStatesTest::Save, 14},
      {"delete", &SaveStatesTest::Delete, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cancel of the case before emptied the list, and load and delete need entries at indexes
    // 0 and 1.
    ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
    ASSERT_EQ(StepTo([&] { return c.op(*this); }, c.state), c.state);
    SaveClassCall<void>(manager_, kSlotOperationCancel);
    EXPECT_EQ(uint32_t(M().state), 0u);
    EXPECT_EQ(M().cancel, 0);
    EXPECT_EQ(SaveListCount(manager_), 0);
    EXPECT_EQ(uint32_t(M().completion.event), 0u);
    EXPECT_EQ(uint32_t(M().enumeration_buffer), 0u);
    // Nothing stays open under the root name: a new operation can open a package.
    orvix::console::ContentRequestModeForTesting(ContentRequestMode::kNormal, 0);
    ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
    EXPECT_EQ(Poll([&] { return Load(); }), kSaveDone);
  }
  // With nothing in progress the cancel leaves the list alone.
  SaveOperationCancel(manager_);
  EXPECT_GT(SaveListCount(manager_), 0);
}

// The worker's writes wait until the test lets them go (for at most 20 s).
std::atomic<bool> g_writes_held{false};
// Runs on the worker's thread while the test's thread changes the flag, hence the atomic. The time
// limit counts from the start of each write, so a test that stops early cannot hang the worker for
// good. The real write follows, and the save completes.
ssize_t HeldWrite(int fd, const void* b, size_t n, off_t at) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_writes_held.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ::pwrite(fd, b, n, at);
}

TEST_F(SaveStatesTest, ACancelWhileTheWorkerWritesWaitsForItAndReportsFailure) {
  g_writes_held = true;
  orvix::console::SetFileWriteCallForTesting(&HeldWrite);
  int32_t result = kSaveInProgress;
  for (int i = 0; i < 1000 && M().state != 15 && result == kSaveInProgress; ++i) result = Save();
  ASSERT_EQ(uint32_t(M().state), 15u);
  // The name is 0 here and in the cancel below; with the worker already running the call only
  // polls, so the name no longer matters.
  EXPECT_EQ(SaveClassCall<int32_t>(manager_, kSlotWorkerStart, 0u), kSaveInProgress) << "the worker runs";
  std::atomic<bool> released{false};
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The order matters: released is set before the writes are let go, so once the worker can end,
    // released is already true. The other way round, the cancel could return in between and the
    // check below would fail by chance.
    released = true;
    g_writes_held = false;
  });
  // The flag is set by hand, and not through the cancel call, so that the code returned by the
  // cancelled step can be checked. That step blocks until the worker ends, about 50 ms here.
  M().cancel = 1;
  EXPECT_EQ(SaveClassCall<int32_t>(manager_, kSlotWorkerStart, 0u), kSaveWriteFailed);
  EXPECT_TRUE(released.load()) << "the cancel returned only after the worker could end";
  M().cancel = 0;
  release.join();
  EXPECT_EQ(uint32_t(M().state), 0u);
  EXPECT_EQ(uint32_t(M().worker_thread), 0u);
  orvix::console::SetFileWriteCallForTesting(nullptr);
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  // The count is 3 although the save reported failure: \"three\" was written in full, and only the
  // result was given up.
  EXPECT_EQ(SaveListCount(manager_), 3) << "the worker finished its save before the cancel returned";
}

TEST_F(SaveStatesTest, AnotherOperationsStateIsRefusedWithoutChange) {
  ASSERT_EQ(StepTo([&] { return Load(); }, 9), 9u);
  const uint16_t count = M().list.count;
  EXPECT_EQ(Refresh(), kSaveBusy);
  EXPECT_EQ(Save(), kSaveBusy);
  EXPECT_EQ(Delete(), kSaveBusy);
  EXPECT_EQ(uint32_t(M().state), 9u);
  EXPECT_EQ(uint32_t(M().list.count), count);
  orvix::console::ContentReleasePendingForTesting();
  EXPECT_EQ(Poll([&] { return Load(); }), kSaveDone);
  ASSERT_EQ(StepTo([&] { return Refresh(); }, 3), 3u);
  EXPECT_EQ(Delete(), kSaveBusy);
  EXPECT_EQ(Load(), kSaveBusy);
  EXPECT_EQ(uint32_t(M().state), 3u);
  for (const uint32_t other : {1u, 7u, 8u, 10u, 12u, 13u, 16u, 17u, 18u, 20u, 22u}) {
    M().state = other;
    // The ranges are 1 to 7 for the refresh, 8 to 12 for the load, 13 to 17 for the save and 18 to
    // 22 for the delete. State 10, for example, goes to Load and 20 to Delete, and each owner must
    // answer in progress, not busy.
    EXPECT_EQ(other <= 7 ? Refresh() : other <= 12 ? Load() : other <= 17 ? Save() : Delete(), kSaveInProgress)
        << other << ": a state of its own range that does nothing";
  }
  // 23 lies past the last range, so no operation owns it and all four refuse. It is set back to 0
  // by hand, as none of them would leave it.
  M().state = 23;
  EXPECT_EQ(Refresh(), kSaveBusy);
  EXPECT_EQ(Load(), kSaveBusy);
  EXPECT_EQ(Save(), kSaveBusy);
  EXPECT_EQ(Delete(), kSaveBusy);
  M().state = 0;
}

TEST_F(SaveStatesTest, NoUserNoDeviceAndIndexesOutOfRangeEndAtOnce) {
  // An index past the end gives the same code in both forms, unlike a failed open, for which the
  // polled load has a code of its own.
  EXPECT_EQ(SaveClassCall<int32_t>(manager_, kSlotLoadStep, int32_t(2), 0u, 0u, int32_t(1)), kSaveLoadFailed);
  EXPECT_EQ(SaveLoad(manager_, 2, 0, 0, 1), kSaveLoadFailed);
  EXPECT_EQ(SaveLoad(manager_, -1, 0, 0, 1), kSaveLoadFailed);
  *g_active_user_index = -1;
  EXPECT_EQ(Refresh(), kSaveListFailed);
  EXPECT_EQ(SaveListCount(manager_), 2) << "no user: the list stays";
  EXPECT_EQ(Save(), kSaveDone);
  EXPECT_EQ(Delete(), kSaveDeleteFailed);
  EXPECT_EQ(uint32_t(M().state), 0u);
  *g_active_user_index = 0;
  // The user is restored first, so the missing device is the only cause. The list is cleared here
  // but was kept without a user, which is why the count of 2 is checked earlier.
  M().device_id = 0;
  EXPECT_EQ(Refresh(), kSaveListFailed);
  EXPECT_EQ(SaveListCount(manager_), 0) << "no device: the list is cleared";
  EXPECT_EQ(SaveListRefresh(manager_), kSaveListFailed);
  EXPECT_EQ(uint32_t(M().state), 0u);
}

TEST_F(SaveStatesTest, TheSelectorChoosesADeviceOrLeavesThePreviousOne) {
  orvix::console::ContentSelectorForTesting(orvix::console::kContentDeviceMemoryUnit, 10);
  // The call returns 0 when a device was chosen and 1 when the selector was cancelled or refused,
  // and just the first changes device_id.
  EXPECT_EQ(SaveDeviceSelect(manager_, 0, 0x200, 0), 0);
  EXPECT_EQ(uint32_t(M().device_id), orvix::console::kContentDeviceMemoryUnit);
  orvix::console::ContentSelectorForTesting(0, 10);
  EXPECT_EQ(SaveDeviceSelect(manager_, 0, 0x200, 0), 1) << "cancelled";
  EXPECT_EQ(uint32_t(M().device_id), orvix::console::kContentDeviceMemoryUnit);
  EXPECT_EQ(SaveDeviceSelect(manager_, 9, 0x200, 0), 1) << "a user the selector refuses";

  // A save without a device shows the selector first; a cancelled one leaves the save without a
  // package to write.
  M().device_id = 0;
  orvix::console::ContentSelectorForTesting(0, 5);
  EXPECT_EQ(SaveWrite(manager_, name_), kSaveWriteFailed);
  EXPECT_EQ(uint32_t(M().device_id), 0u);
  // The choice is set anew for the polled save because it serves one showing; the third save sets
  // none and so meets the default selector.
  orvix::console::ContentSelectorForTesting(0, 5);
  EXPECT_EQ(Poll([&] { return Save(); }), kSaveWriteFailed);
  EXPECT_EQ(uint32_t(M().state), 0u);
  EXPECT_EQ(Poll([&] { return Save(); }), kSaveDone) << "the default selector picks the hard drive";
  EXPECT_EQ(uint32_t(M().device_id), kDevice);
}

}  // namespace
}  // namespace tarn::save::test
