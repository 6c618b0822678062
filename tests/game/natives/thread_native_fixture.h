// The natives' fixture for a script thread: a message board with a message being delivered to a
// recipient (its arguments staged before the post), and a game clock with a chosen frame delta.
#pragma once

#include <gtest/gtest.h>

#include "game/core/game_clock.h"
#include "game/script/message_board.h"
#include "tests/support/native_fixture.h"

namespace tarn::test {

class ThreadNativeTest : public WorldNativeTest {
 protected:
  void SetUp() override {
    WorldNativeTest::SetUp();
    *script::g_message_board = script::MessageBoardCreate();
    ASSERT_NE(board(), 0u);
    clock_ = NewZeroed(sizeof(core::GameClock));
    SetFrameDelta(0.1f);
    *core::g_game_clock = clock_;
  }
  void TearDown() override {
    *core::g_game_clock = 0;
    *script::g_message_board = 0;
    WorldNativeTest::TearDown();
  }
  uint32_t board() { return *script::g_message_board; }
  script::MessageBoard& Board() { return At<script::MessageBoard>(board()); }
  void SetFrameDelta(float seconds) { core::GameClockFrameDeltaStore(At<core::GameClock>(clock_), seconds); }

  // Posts a message to recipient with what is staged and makes it the one being delivered.
  int32_t PostAndDeliver(uint32_t recipient) {
    EXPECT_GT(script::MessagePost(recipient, 0, 0, 0, 0, 0, 0.0f), 0);
    const int32_t index = int32_t(Board().message_count) - 1;
    Board().current_message_index = index;
    Board().current_message = MessageAddress(index);
    return index;
  }
  uint32_t MessageAddress(int32_t index) {
    return board() + uint32_t(offsetof(script::MessageBoard, messages)) + uint32_t(index) * sizeof(script::MessageRecord);
  }
  script::MessageRecord& Message(int32_t index) { return Board().messages[index]; }
  void EndDelivery() {
    Board().current_message_index = -1;
    Board().current_message = board() + uint32_t(offsetof(script::MessageBoard, null_message));
  }

  uint32_t clock_ = 0;
};

}  // namespace tarn::test
