// The listener callbacks through the guest convention: their answers and defaults over the
// listener object's forms (full matrix, position only, no transform bit, none), the disabled
// manager, the secondary engine listener and null outputs; and from another thread while the sound
// lock is held: the published copy, without waiting for the lock.
#include "game/sound/sound_listener.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/sound/sound_front_end.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using objects::GameObject;
using Floats = std::vector<float>;

// Only the secondary id is stored, in the listener record. kPrimary is written nowhere, so it
// stands for an id that simply differs from secondary_id.
constexpr uint32_t kSecondary = 22;
constexpr uint32_t kPrimary = 11;
constexpr uint32_t kWord = 0xABCD0123;

// Builds a manager, a listener record with one element, a game object and its transform, all
// reached through two globals. A test changes the type bits, the element count or a global and
// then compares the floats written to out_.
class SoundListenerTest : public test::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    tarnbrumo_RegisterFunctions(&function_table());
    SoundLockStaticInit();
    manager_ = core::NewLockedZeroed(sizeof(SoundManager));
    record_ = core::NewLockedZeroed(sizeof(SoundListenerRecord));
    elements_ = core::NewLockedZeroed(sizeof(SoundListenerElement));
    object_ = core::NewLockedZeroed(sizeof(GameObject));
    transform_ = core::NewLockedZeroed(64);
    out_ = core::NewLockedZeroed(64);
    ASSERT_TRUE(manager_ && record_ && elements_ && object_ && transform_ && out_);
    At<SoundManager>(manager_).enabled = 1;
    At<SoundManager>(manager_).listener_word = kWord;
    At<SoundListenerRecord>(record_).secondary_id = kSecondary;
    At<SoundListenerRecord>(record_).objects = {elements_, 1, 1};
    At<SoundListenerElement>(elements_).object = object_;
    At<GameObject>(object_).transform = transform_;
    // The float at byte offset 4 * i holds i + 1, so a value in a result names its source: 13 can
    // come from offset 48 and from nowhere else.
    for (uint32_t i = 0; i < 16; ++i) At<orvix::be<float>>(transform_ + 4 * i) = float(i + 1);
    *g_sound_manager = manager_;
    *g_sound_listener_record = record_;
  }
  void TearDown() override {
    *g_sound_manager = 0;
    *g_sound_listener_record = 0;
    CollectorTest::TearDown();
  }
  void Type(uint32_t type) { At<GameObject>(object_).type = type; }
  Floats Out(uint32_t at, int n) {
    Floats f;
    for (int i = 0; i < n; ++i) f.push_back(At<orvix::be<float>>(at + 4 * uint32_t(i)));
    return f;
  }
  // NaN compares unequal to every float, itself included, so an output that a callback leaves
  // unwritten can't pass an equality check by keeping an old value.
  void Clear() {
    for (uint32_t i = 0; i < 16; ++i) At<orvix::be<uint32_t>>(out_ + 4 * i) = 0x7FC00000u;  // NaN
  }
  // One callback of id and one output; its three floats.
  Floats A(uint32_t routine, uint32_t id) {
    Clear();
    bridge::GuestInvoke<void>(routine, id, out_);
    return Out(out_, 3);
  }
  Floats Host(uint32_t routine) {
    Clear();
    bridge::GuestInvoke<void>(routine, out_);
    return Out(out_, 3);
  }
  // x, y, height, then the word as a float's place holder checked apart.
  Floats Position2D() {
    // Planar x and y go to offset 0, the height to offset 8 and the word to offset 12. The word is
    // not returned; the caller reads it from out_ before the next Clear.
    Clear();
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundListenerGetPosition2D), out_, out_ + 8, out_ + 12);
    return Out(out_, 3);
  }
  // The forward pair lands at offset 0 and the right pair at offset 8, so the full matrix gives
  // {5, 6, 1, 2}: the first two floats of row 1, then those of row 0.
  Floats Axes2D() {
    Clear();
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundListenerGetAxes2D), out_, out_ + 8);
    return Out(out_, 4);
  }

  uint32_t manager_ = 0, record_ = 0, elements_ = 0, object_ = 0, transform_ = 0, out_ = 0;
};

TEST_F(SoundListenerTest, AnswersFollowTheListenerObjectsFormAndOtherwiseTheDefaults) {
  enum Form { kFull, kPositionOnly, kUnplaced, kNoObject, kDisabled, kNoRecord };
  // Transform floats are 1..16: rows 0 and 1 at +0 and +16, the matrix position at +48.
  const Floats row0{1, 2, 3}, row1{5, 6, 7}, at48{13, 14, 15}, at0{1, 2, 3}, zero{0, 0, 0};
  const Floats fwd{0, 1, 0}, right{1, 0, 0};
  // In the position-only form the position comes from the start of the transform, and the two
  // forward routines differ: SoundListenerGetForward gives the default {0, 1, 0}, while
  // SoundHostGetListenerForward still gives row 1.
  const struct Case {
    const char* name;
    Form form;
    Floats position, forward, right, host_position, host_forward, xyz, axes;
  } cases[] = {
      {"full matrix", kFull, at48, row1, row0, at48, row1, at48, {5, 6, 1, 2}},
      {"position only", kPositionOnly, at0, fwd, right, at0, row1, at0, {0, 1, 1, 0}},
      {"no transform bit", kUnplaced, zero, fwd, right, zero, fwd, zero, {0, 1, 1, 0}},
      {"no listener object", kNoObject, zero, fwd, right, zero, fwd, zero, {0, 1, 1, 0}},
      {"disabled manager", kDisabled, zero, fwd, right, zero, fwd, zero, {0, 1, 1, 0}},
      {"no listener record", kNoRecord, zero, fwd, right, zero, fwd, zero, {0, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last three forms keep the object placed, so their defaults must come from the missing
    // element, the disabled manager or the missing record and not from the type bits.
    Type(c.form == kFull ? objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform
                         : c.form == kUnplaced ? 0 : objects::ObjectTypeBits::kPlaced);
    // Count, enabled flag and record global are all set again on every pass, so no case inherits
    // the state of the one before.
    At<SoundListenerRecord>(record_).objects.count = c.form == kNoObject ? 0 : 1;
    At<SoundManager>(manager_).enabled = c.form == kDisabled ? 0 : 1;
    *g_sound_listener_record = c.form == kNoRecord ? 0 : record_;
    EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetPosition), kPrimary), c.position);
    EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetVelocity), kPrimary), zero);
    EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetForward), kPrimary), c.forward);
    EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetRight), kPrimary), c.right);
    EXPECT_EQ(Host(TARN_GUEST_ADDRESS(SoundHostGetListenerPosition)), c.host_position);
    EXPECT_EQ(Host(TARN_GUEST_ADDRESS(SoundHostGetListenerForward)), c.host_forward);
    EXPECT_EQ(Position2D(), c.xyz);
    // This must stay ahead of Axes2D, whose Clear overwrites offset 12 with the NaN pattern.
    EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(out_ + 12)), kWord) << "the word is copied whatever follows";
    EXPECT_EQ(Axes2D(), c.axes);
  }
}

TEST_F(SoundListenerTest, TheSecondaryEngineListenerGetsTheDefaults) {
  Type(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetPosition), kSecondary), (Floats{0, 0, 0}));
  EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetForward), kSecondary), (Floats{0, 1, 0}));
  EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetRight), kSecondary), (Floats{1, 0, 0}));
  // Same object, same type bits, other id: the matrix row comes back, so the defaults above are
  // due to the id alone.
  EXPECT_EQ(A(TARN_GUEST_ADDRESS(SoundListenerGetForward), kPrimary), (Floats{5, 6, 7}));
}

TEST_F(SoundListenerTest, NullOutputsAreNotWrittenAndThePlanarPositionNeedsAllThree) {
  Type(objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform);
  for (uint32_t routine : {TARN_GUEST_ADDRESS(SoundListenerGetPosition), TARN_GUEST_ADDRESS(SoundListenerGetForward)}) {
    bridge::GuestInvoke<void>(routine, kPrimary, 0u);  // nothing at address 0
  }
  Clear();
  // Each row leaves out a different output. The other two are valid, so a routine that tested its
  // pointers one at a time would write them and be caught.
  const uint32_t nowhere[][3] = {{0, out_ + 8, out_ + 12}, {out_, 0, out_ + 12}, {out_, out_ + 8, 0}};
  for (const auto& outs : nowhere) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundListenerGetPosition2D), outs[0], outs[1], outs[2]);
    EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(out_ + 12)), 0x7FC00000u) << "not even the word";
    EXPECT_TRUE(std::isnan(Out(out_, 1)[0]));
  }
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundListenerGetAxes2D), out_, 0u);
  EXPECT_TRUE(std::isnan(Out(out_, 1)[0]));
}

TEST_F(SoundListenerTest, AnotherThreadNeverWaitsForTheHeldLockAndReadsThePublishedCopy) {
  Type(objects::ObjectTypeBits::kPlaced);
  Floats seen;
  // Runs the getter on a second thread and joins it, so seen is complete before the test reads it.
  auto ask = [&] {
    std::thread t([&] {
      SoundListenerGetPosition(kPrimary, out_ + 32);
      seen = Out(out_ + 32, 3);
    });
    t.join();  // returns although this thread may hold the sound lock
  };
  {
    // Publication has to come before the transform changes: the copy then holds x = 1 and the live
    // transform x = 90, so the answer shows which one was read.
    SoundLockScope lock;
    SoundListenerPublish();
    At<orvix::be<float>>(transform_) = 90.0f;  // the live record moves on under the lock
    ask();
    EXPECT_EQ(seen, (Floats{1, 2, 3})) << "the copy published under the lock";
  }
  ask();
  EXPECT_EQ(seen, (Floats{90, 2, 3})) << "with the lock free the live record";
}

}  // namespace
}  // namespace tarn::sound
