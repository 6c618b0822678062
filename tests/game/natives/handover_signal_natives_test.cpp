// The application and script-signal natives through the VM's native call: the hand-over fields,
// the controller word, the script global slots with indexes past the array, and signals sent
// from one object to another, taken by code range in the next frame and read back in order.
#include "game/natives/handover_signal_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "bridge/guest_function.h"
#include "game/app/app_object.h"
#include "game/app/native_build_list.h"
#include "game/app/world_controller.h"
#include "game/app/world_switch.h"
#include "game/objects/game_object.h"
#include "game/script/component_set.h"
#include "game/script/event_queue.h"
#include "game/script/native_bindings.h"
#include "game/script/script_vm.h"
#include "game/script/script_runner.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// Runs signals from one scripted object to another and checks the natives that write application,
// controller and script global state. Data is pushed first and goes with the next signal sent; the
// receiver must then be made current before it can take a signal and pop its data. Frame moves
// time on by expiring what is due and raising the tick. The tests of application and controller
// state place their own object in a global and clear it again when done with it.
#define NATIVE(name) TARN_GUEST_ADDRESS(name)

class HandOverSignalNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The slots sit at a fixed guest address, so the 64 KiB block around it has to be committed
    // before a test can touch them.
    CommitOrFail(kScriptGlobalSlots.address() & ~0xFFFFu, 0x10000);
    *script::g_event_queue = script::EventQueueCreate();
    ASSERT_NE(*script::g_event_queue, 0u);
    *script::g_script_tick_counter = 100;
    sender_ = Scripted();
    receiver_ = Scripted();
    SetCurrent(sender_);
  }
  // A signal needs a component set on its receiver, so both parties get one here. An object
  // without one is used later to show that the send is dropped.
  uint32_t Scripted() {
    const uint32_t object = NewObject(objects::ObjectTypeBits::kPlaced);
    Extension(object).component_set = script::ComponentSetCreate(1);
    EXPECT_NE(objects::GameObjectComponentSet(object), 0u);
    return object;
  }
  // The number of signals waiting for an object is kept in the reset_word of its component set.
  uint32_t Waiting(uint32_t object) {
    return At<script::ComponentSet>(objects::GameObjectComponentSet(object)).reset_word;
  }
  // The script runtime's frame: the signals due this tick expire, then the tick advances.
  void Frame() {
    // Expiry comes before the tick moves. A signal sent at tick 100 with 0 ticks is gone after one
    // frame, while one sent with 1 tick is due at 101 and can still be taken after that frame.
    script::EventsExpire(uint16_t(uint32_t(*script::g_script_tick_counter)));
    *script::g_script_tick_counter = *script::g_script_tick_counter + 1;
  }
  uint32_t sender_ = 0;
  uint32_t receiver_ = 0;
};

TEST_F(HandOverSignalNativesTest, ASignalWithDataReachesAnotherObjectInTheNextFrame) {
  Call(NATIVE(NativePushSignalWord), {0xABCDu});
  Call(NATIVE(NativePushSignalFloat), {1.5f});
  Call(NATIVE(NativePushSignalVector), {NewVec({1, 2, 3})});
  // The three pushes before this send belong to signal 5. Signal 3 is sent right after it and
  // carries no data.
  Call(NATIVE(NativeSendSignal), {receiver_, 5u, 1u});
  Call(NATIVE(NativeSendSignal), {receiver_, 3u, 1u});
  EXPECT_EQ(Waiting(receiver_), 2u);
  Frame();

  SetCurrent(receiver_);
  // The older signal 5 lies outside 3 to 4, so it is passed over and keeps waiting; the next call
  // without a range takes it.
  EXPECT_EQ(int32_t(Call(NATIVE(NativeReceiveSignalInRange), {3, 4})), 3) << "the second one, in range";
  EXPECT_EQ(int32_t(Call(NATIVE(NativeReceiveSignal), {})), 5);
  EXPECT_EQ(Call(NATIVE(NativeGetSignalSender), {}), sender_);
  // Data comes back in the order it was pushed, so the pops must match the pushes in type and
  // sequence.
  EXPECT_EQ(Call(NATIVE(NativePopSignalWord), {}), 0xABCDu);
  EXPECT_EQ(CallFloat(NATIVE(NativePopSignalFloat), {}), 1.5f);
  const uint32_t out = NewVec({0, 0, 0});
  Call(NATIVE(NativePopSignalVector), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{1, 2, 3}));
  EXPECT_EQ(int32_t(Call(NATIVE(NativeReceiveSignal), {})), -1) << "none waits";
  SetCurrent(sender_);
  EXPECT_EQ(int32_t(Call(NATIVE(NativeReceiveSignal), {})), -1);
}

TEST_F(HandOverSignalNativesTest, ASignalNotTakenBeforeItsTickExpires) {
  Call(NATIVE(NativeSendSignal), {receiver_, 1u, 0u});
  // This signal is due at tick 102. The three frames expire ticks 100, 101 and 102, so it survives
  // the first and is gone after the third.
  Call(NATIVE(NativeSendSignal), {receiver_, 2u, 2u});
  Frame();
  SetCurrent(receiver_);
  EXPECT_EQ(Waiting(receiver_), 1u) << "the one due this tick went";
  Frame();
  Frame();
  EXPECT_EQ(int32_t(Call(NATIVE(NativeReceiveSignal), {})), -1);
}

TEST_F(HandOverSignalNativesTest, AVectorAcrossTheRingsEndReadsBackWhole) {
  script::EventQueue& q = At<script::EventQueue>(*script::g_event_queue);
  // Equal indexes mean an empty ring. Starting at the last slot puts x there and makes y and z
  // continue from the ring's start.
  q.arg_read_index = q.arg_write_index = 2047;
  Call(NATIVE(NativePushSignalVector), {NewVec({7, 8, 9})});
  Call(NATIVE(NativeSendSignal), {receiver_, 4u, 5u});
  // No frame runs in between: a signal can be taken in the same tick in which it was sent.
  SetCurrent(receiver_);
  ASSERT_EQ(int32_t(Call(NATIVE(NativeReceiveSignal), {})), 4);
  const uint32_t out = NewVec({0, 0, 0});
  Call(NATIVE(NativePopSignalVector), {out});
  EXPECT_EQ(Vec(out), (math::Vec3f{7, 8, 9}));
}

TEST_F(HandOverSignalNativesTest, SendsThatDoNotFitAreDropped) {
  Call(NATIVE(NativeSendSignal), {NewObject(objects::ObjectTypeBits::kPlaced), 1u, 1u});  // no receiver set
  Call(NATIVE(NativeSendSignal), {0u, 1u, 1u});
  EXPECT_EQ(Waiting(receiver_), 0u);
  // Of the 600 sends, 511 are kept and 89 dropped. Their 50 ticks keep them from expiring while
  // they are counted.
  for (int k = 0; k < 600; ++k) Call(NATIVE(NativeSendSignal), {receiver_, 1u, 50u});
  EXPECT_EQ(Waiting(receiver_), script::kEventRingSize - 1) << "the ring holds 511; the rest are dropped";
  Frame();
  SetCurrent(receiver_);
  for (int k = 0; k < 2100; ++k) Call(NATIVE(NativePushSignalWord), {uint32_t(k)});
  Call(NATIVE(NativeSendSignal), {sender_, 9u, 1u});
  EXPECT_EQ(Waiting(sender_), 0u) << "data longer than the ring: the signal is dropped";
}

TEST_F(HandOverSignalNativesTest, HandOverFields) {
  const uint32_t app_object = NewZeroed(sizeof(app::AppObject));
  *app::kAppObject = app_object;
  app::AppObject& a = At<app::AppObject>(app_object);
  std::memcpy(a.target_path, "old", 4);
  a.target_given = 1;
  // With a name address of 0 the given flag is cleared but the old path text stays, so the flag
  // and not the text tells whether a name was passed.
  Call(NATIVE(NativeRequestHandOver), {0u, 3u});
  EXPECT_EQ(a.hand_over_requested, 1);
  EXPECT_EQ(a.target_given, 0);
  EXPECT_STREQ(a.target_path, "old");
  EXPECT_EQ(a.keep_picture, 3);
  EXPECT_EQ(a.reserved, 0);
  // The lengths cover a short name, the longest that fits and one that is cut to 127 characters.
  for (const size_t length : {size_t(5), size_t(127), size_t(200)}) {
    const std::string name(length, 'n');
    const uint32_t text = NewZeroed(uint32_t(length + 1));
    std::memcpy(&At<char>(text), name.c_str(), length + 1);
    // The byte for the last terminator is filled with a non-zero value before each call, so a 0
    // found there must have been written by the native.
    At<uint8_t>(app_object + 283) = 0xEE;
    Call(NATIVE(NativeRequestHandOver), {text, 0u});
    EXPECT_EQ(std::string(a.target_path), name.substr(0, 127)) << length;
    EXPECT_EQ(a.target_given, 1);
  }
  EXPECT_EQ(At<uint8_t>(app_object + 283), 0) << "a 127-character name ends at +283";
  Call(NATIVE(NativeRequestHandOver), {0xFFFFFFF0u, 1u});
  EXPECT_EQ(a.target_given, 0) << "a name guest memory does not hold is none";
  // The native stands at the game data's id of the VM's native table.
  script::BuildNameTable(vm_);
  // The table is built first, so this checks which native scripts reach through the id, and not
  // just that the native works when called directly.
  EXPECT_EQ(At<script::ScriptVm>(vm_).natives[app::kNativeRequestHandOverId], NATIVE(NativeRequestHandOver));
  *app::kAppObject = 0;
}

TEST_F(HandOverSignalNativesTest, ControllerWordAndGlobalSlots) {
  *app::kWorldController = app::WorldControllerCreate();
  Call(NATIVE(NativeSetWorldControllerWord), {5u});
  EXPECT_EQ(At<app::WorldController>(*app::kWorldController).record_word_c, 5u);
  // This variant reads the word from its second argument; the 99 must not reach the controller.
  Call(NATIVE(NativeSetWorldControllerWordSecond), {99u, 6u});
  EXPECT_EQ(At<app::WorldController>(*app::kWorldController).record_word_c, 6u);
  *app::kWorldController = 0;
  Call(NATIVE(NativeSetWorldControllerWord), {7u});  // no controller: nothing

  Call(NATIVE(NativeSetScriptGlobalFloat), {5u, 1.5f});
  // A float is stored as its bit pattern, so the integer getter returns the bits of 1.5 and not a
  // converted number.
  EXPECT_EQ(Call(NATIVE(NativeGetScriptGlobal), {5u}), std::bit_cast<uint32_t>(1.5f));
  // Index 768 is the last one inside the array.
  Call(NATIVE(NativeSetScriptGlobal), {768u, 9u});
  EXPECT_EQ(CallFloat(NATIVE(NativeGetScriptGlobalFloat), {768u}), std::bit_cast<float>(9u));
  // The word just after the array is remembered so that a write through index 769 would show. The
  // larger indexes test wrap-around: 0x40000000 times 4 is 0 in 32 bits and would land on slot 0,
  // and 0xFFFFFFFF would land one word before the array.
  const uint32_t after = At<orvix::be<uint32_t>>(kScriptGlobalSlots.address() + 4 * kScriptGlobalSlotCount);
  for (const uint32_t index : {769u, 0x40000000u, 0xFFFFFFFFu}) {
    Call(NATIVE(NativeSetScriptGlobal), {index, 1u});
    EXPECT_EQ(Call(NATIVE(NativeGetScriptGlobal), {index}), 0u) << index;
  }
  EXPECT_EQ(At<orvix::be<uint32_t>>(kScriptGlobalSlots.address() + 4 * kScriptGlobalSlotCount), after);
}

}  // namespace
}  // namespace tarn::natives
