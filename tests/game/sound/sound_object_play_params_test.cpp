// The spatial part of a play-parameter block from an instance's provider, asked through guest
// callbacks: no object, the object itself, an attachment point by the object's frame or given
// directly, and one listener entry per core listener within the record's listener area.
#include "game/sound/core/sound_instance_evaluate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_param_quads.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/core/sound_tree_map.h"
#include "game/sound/manager/sound_output_params.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/sound/sound_image_constants.h"
#include "tests/game/sound/sound_instance_fixture.h"

namespace tarn::sound {

// What the provider's callbacks give, and what they were asked.
struct TestProvider {
  // Each vector is what one guest callback writes out: u, f and r go through callbacks 9 to 11, k
  // and d through record[0] and record[1]. All start at zero, so a test sets the ones its case
  // depends on.
  std::array<float, 3> position{}, velocity{}, u{}, f{}, r{}, k{}, d{};
  // Keeps the order of the calls as well as their names. The axis, point-velocity and hearing
  // callbacks add nothing here, so an expected list can be shorter than the real run of calls.
  std::vector<std::string> asked;
  std::vector<uint32_t> heard_nodes;
  uint32_t pair = 0;
  size_t deaf = 2;  // the listener asked in this place is not heard
};
// A global because the callbacks are plain functions reached by guest address and get no pointer
// to the test. It outlives a test, so SetUp and the case loops assign a fresh TestProvider.
TestProvider g_provider;

namespace {
void Put(uint32_t out, const std::array<float, 3>& v) {
  // Components are stored big-endian, four bytes apart, because the code under test reads them
  // from guest memory.
  for (uint32_t i = 0; i < 3; ++i) core::GuestRef<be<float>>(out + 4 * i) = v[i];
}
}  // namespace

void SoundPlayParamsTestPosition(uint32_t, uint32_t out) {
  g_provider.asked.push_back("position");
  Put(out, g_provider.position);
}
TARN_GUEST_FUNCTION(SoundPlayParamsTestPosition);
void SoundPlayParamsTestVelocity(uint32_t, uint32_t out) {
  g_provider.asked.push_back("velocity");
  Put(out, g_provider.velocity);
}
TARN_GUEST_FUNCTION(SoundPlayParamsTestVelocity);
void SoundPlayParamsTestExtra(uint32_t key, uint32_t area) {
  g_provider.asked.push_back("extra");
  // The key is mixed into the word so that the test can tell which key arrived: key 5 gives
  // 0xE0000005.
  core::GuestRef<be<uint32_t>>(area) = 0xE0000000u + key;
}
TARN_GUEST_FUNCTION(SoundPlayParamsTestExtra);
void SoundPlayParamsTestU(uint32_t, uint32_t out) { Put(out, g_provider.u); }
TARN_GUEST_FUNCTION(SoundPlayParamsTestU);
void SoundPlayParamsTestF(uint32_t, uint32_t out) { Put(out, g_provider.f); }
TARN_GUEST_FUNCTION(SoundPlayParamsTestF);
void SoundPlayParamsTestR(uint32_t, uint32_t out) { Put(out, g_provider.r); }
TARN_GUEST_FUNCTION(SoundPlayParamsTestR);
void SoundPlayParamsTestPoint(uint32_t, uint32_t point, uint32_t out) {
  // The point's number goes into the log, so a test sees which point was passed on and not just
  // that one was asked.
  g_provider.asked.push_back("point " + std::to_string(point));
  Put(out, g_provider.k);
}
TARN_GUEST_FUNCTION(SoundPlayParamsTestPoint);
void SoundPlayParamsTestPointVelocity(uint32_t, uint32_t, uint32_t out) { Put(out, g_provider.d); }
TARN_GUEST_FUNCTION(SoundPlayParamsTestPointVelocity);
// Hears every listener node but the second one asked.
uint32_t SoundPlayParamsTestHears(uint32_t, uint32_t node, uint32_t pair) {
  // The node is pushed before the size is compared, so places count from 1. With deaf = 2 the
  // second call answers 0; with deaf = 0 no call matches and every listener is heard.
  g_provider.heard_nodes.push_back(node);
  g_provider.pair = pair;
  // The answer is 7 and not 1 so that a test can see it stored unchanged in the entry's enabled
  // word, apart from the 1 written when there is no object.
  return g_provider.heard_nodes.size() == g_provider.deaf ? 0 : 7;
}
TARN_GUEST_FUNCTION(SoundPlayParamsTestHears);
// The provider's own distance model for the key: four floats, all given.
uint32_t SoundPlayParamsTestModel(uint32_t key, uint32_t quad) {
  g_provider.asked.push_back("model " + std::to_string(key));
  // The distance model test builds its expected record from the same four numbers, so the two
  // arrays must be changed together.
  const float q[4] = {1.0f, 2.0f, 4.0f, 8.0f};
  for (uint32_t i = 0; i < 4; ++i) core::GuestRef<be<float>>(quad + 4 * i) = q[i];
  return 1;
}
TARN_GUEST_FUNCTION(SoundPlayParamsTestModel);

namespace {

// The owner is the handle whose map entry carries the test callbacks; the key is what those
// callbacks receive. They differ, so a mix-up of the two shows in the logged key.
constexpr int32_t kOwner = 9;
constexpr int32_t kKey = 5;
constexpr uint32_t kSentinel = 0x5EE5EE5E;

// Builds one provider entry in the handle map and one zeroed parameter block in guest memory. A
// test adjusts the entry, the listener list or g_provider, runs Fill, and then reads the block
// through P() and Entry() and the questions through g_provider.
class SoundObjectPlayParamsTest : public SoundInstanceFixture {
 protected:
  void SetUp() override {
    SoundInstanceFixture::SetUp();
    g_provider = TestProvider{};
    // The map header must be set up before the first E() below, which adds the owner's entry to
    // it.
    SoundTreeHeaderInit(SoundHandleMapHeader());
    *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
    handle_ = orvix::console::GuestMalloc(4);
    // callbacks[1] and record[3] are not set here: the tests that need extra data or a directly
    // given point fill them in themselves.
    SoundObjectEntry& e = E();
    e.callbacks[0] = TARN_GUEST_ADDRESS(SoundPlayParamsTestPosition);
    e.callbacks[2] = TARN_GUEST_ADDRESS(SoundPlayParamsTestVelocity);
    e.callbacks[8] = TARN_GUEST_ADDRESS(SoundPlayParamsTestHears);
    e.callbacks[9] = TARN_GUEST_ADDRESS(SoundPlayParamsTestU);
    e.callbacks[10] = TARN_GUEST_ADDRESS(SoundPlayParamsTestF);
    e.callbacks[11] = TARN_GUEST_ADDRESS(SoundPlayParamsTestR);
    e.record[0] = TARN_GUEST_ADDRESS(SoundPlayParamsTestPoint);
    e.record[1] = TARN_GUEST_ADDRESS(SoundPlayParamsTestPointVelocity);
    block_ = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
    SoundMemFill(block_, 0, sizeof(SoundPlayParams));
    // The switch values after the listener area must stay as they are.
    P().switches.present = 1;
    // A recognisable non-zero mark, since a stray zero written over a zeroed field would go
    // unnoticed.
    for (auto& w : P().switches.values) w = kSentinel;
  }
  void TearDown() override {
    // The nodes come from the sound heap, so they go back before the base fixture is torn down,
    // and the list is emptied so that it does not keep pointing at them.
    for (uint32_t node : nodes_) SoundHeapFree(node);
    *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
    // The accessor gives the address of the header inside the map object, while the delete call
    // takes the object itself, hence the subtraction of the header's offset.
    SoundHandleMapDelete(SoundHandleMapHeader() - uint32_t(offsetof(SoundMapObject, header)), 0);
    SoundInstanceFixture::TearDown();
  }
  SoundObjectEntry& E() {
    // The lookup reads its key from guest memory, so the handle is written first. Repeated calls
    // find the same entry, and the reference goes straight to guest memory, so changes made
    // through it reach the next Fill.
    At<be<int32_t>>(handle_) = kOwner;
    return At<SoundObjectEntry>(SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle_));
  }
  // Looks up whatever handle_ holds, so it relies on an earlier E() having stored kOwner; SetUp
  // sees to that.
  uint32_t Element() { return SoundHandleMapFindOrAdd(SoundHandleMapHeader(), handle_); }
  // Appends at the tail, so list order equals creation order. Payloads restart at 0x1000 on each
  // call; a test that wants a new set must empty the list and nodes_ first.
  void AddListeners(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t node = SoundHeapAlloc(sizeof(SoundCoreListNode));
      At<SoundCoreListNode>(node) =
          SoundCoreListNode{0x1000 + i, 0, g_sound_core_listener_list->last, g_sound_core_listener_list.address()};
      // In an empty list the new node becomes both first and last; otherwise the old last node is
      // linked forward to it.
      if (g_sound_core_listener_list->last != 0)
        At<SoundCoreListNode>(g_sound_core_listener_list->last).next = node;
      else
        g_sound_core_listener_list->first = node;
      g_sound_core_listener_list->last = node;
      nodes_.push_back(node);
    }
  }
  // Goes through the guest call path, with -1 passed as 0xFFFFFFFF. The owner is the same each
  // time: key -1 stands for no object, point -1 with a real key for the object itself, and a point
  // from 0 up for an attachment point.
  void Fill(int32_t point, int32_t key) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundInstanceParamsEvaluate), uint32_t(point), uint32_t(key),
                              uint32_t(kOwner), block_);
  }
  SoundPlayParams& P() { return At<SoundPlayParams>(block_); }
  SoundPlayListenerEntry Entry(uint32_t k) {
    // Entries are eight bytes each. The result is a copy, so it must be fetched again after
    // another Fill.
    return At<SoundPlayListenerEntry>(block_ + uint32_t(offsetof(SoundPlayParams, listener)) + 8 * k);
  }
  void ExpectVector(const be<float> (&v)[3], std::array<float, 3> want) {
    // Exact comparison is fine because the tests use values a float holds exactly, such as 1.5 and
    // 1.25.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(float(v[i]), want[i]) << "component " << i;
  }

  uint32_t handle_ = 0, block_ = 0;
  std::vector<uint32_t> nodes_;
};

TEST_F(SoundObjectPlayParamsTest, NoObjectTakesTheDefaultsAndEveryListenerHears) {
  AddListeners(3);
  // Stale values are planted in flags, level and position, so the checks below pass only if the
  // evaluation writes the defaults itself.
  P().flags = 0xF0;
  P().level = -5;
  for (auto& c : P().position) c = 9.0f;
  Fill(-1, -1);
  ExpectVector(P().position, {0, 0, 0});
  ExpectVector(P().velocity, {0, 0, 0});
  EXPECT_EQ(P().pan, 64);
  EXPECT_EQ(P().flags, kSoundPlayDirect | kSoundPlayNoDoppler);
  EXPECT_EQ(P().level, 0) << "direct values are not placed";
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Entry(k).listener, 0x1000u + k) << "one entry per listener, in list order";
    EXPECT_EQ(Entry(k).enabled, 1u);
  }
  EXPECT_EQ(P().switches.present, 0u) << "the switch values are asked again";
  EXPECT_EQ(P().switches.values[0], kSentinel);
  EXPECT_TRUE(g_provider.asked.empty()) << "no provider callback";
  EXPECT_TRUE(g_provider.heard_nodes.empty());
}

TEST_F(SoundObjectPlayParamsTest, TheObjectItselfTakesItsPositionVelocityAndExtraData) {
  g_provider.position = {1, 2, 3};
  g_provider.velocity = {4, 5, 6};
  Fill(-1, kKey);
  ExpectVector(P().position, {1, 2, 3});
  ExpectVector(P().velocity, {4, 5, 6});
  EXPECT_EQ(P().flags, 0u) << "Doppler on, no extra data";
  EXPECT_EQ(P().pan, 64);
  EXPECT_EQ(P().level, 0);
  EXPECT_EQ(g_provider.asked, (std::vector<std::string>{"position", "velocity"}));

  // With this callback set, the extra data is asked for before the position, and Doppler is
  // switched off although the velocity is still asked.
  E().callbacks[1] = TARN_GUEST_ADDRESS(SoundPlayParamsTestExtra);
  g_provider.asked.clear();
  Fill(-1, kKey);
  EXPECT_EQ(P().flags, kSoundPlayNoDoppler);
  EXPECT_EQ(At<be<uint32_t>>(block_ + uint32_t(offsetof(SoundPlayParams, word_override_count))), 0xE0000000u + kKey);
  EXPECT_EQ(g_provider.asked, (std::vector<std::string>{"extra", "position", "velocity"}));
}

TEST_F(SoundObjectPlayParamsTest, AnAttachmentPointIsPlacedInTheObjectsFrameForEachListenerCount) {
  struct Case {
    uint32_t listeners, entries;  // entries: whole entries written, the listeners asked
  };
  // Eight listeners still give three entries, since the listener area has room for three; a fourth
  // would run into the switch values.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{8, 3}}) {
    SCOPED_TRACE(c.listeners);
    // Drops the nodes of the previous round. The list must be empty before AddListeners, or the
    // first new node would be linked to a freed one.
    for (uint32_t node : nodes_) SoundHeapFree(node);
    nodes_.clear();
    *g_sound_core_listener_list = SoundCoreList{0, 0, 0};
    AddListeners(c.listeners);
    g_provider = TestProvider{};
    // With unit axes the offset {1, 2, 3} keeps its components, so position becomes 10+1, 20+2,
    // 30+3. The velocity is the point's plus the object's: 0.5+1, 0.25+1, 2+1.
    g_provider.u = {1, 0, 0};
    g_provider.f = {0, 1, 0};
    g_provider.r = {0, 0, 1};
    g_provider.k = {1, 2, 3};
    g_provider.position = {10, 20, 30};
    g_provider.d = {0.5f, 0.25f, 2};
    g_provider.velocity = {1, 1, 1};
    Fill(2, kKey);
    ExpectVector(P().position, {11, 22, 33});
    ExpectVector(P().velocity, {1.5f, 1.25f, 3});
    EXPECT_EQ(g_provider.asked, (std::vector<std::string>{"point 2", "position", "velocity"}));
    EXPECT_EQ(P().flags & (kSoundPlayDirect | kSoundPlayNoDoppler), 0u) << "positioned, with Doppler";
    EXPECT_EQ(P().level, 0) << "the output parameters give the level at the listener";
    // Stops the test on a mismatch, because the loop below indexes heard_nodes up to c.entries.
    ASSERT_EQ(g_provider.heard_nodes.size(), c.entries) << "a listener without room is not asked";
    for (uint32_t k = 0; k < c.entries; ++k) {
      EXPECT_EQ(Entry(k).listener, 0x1000 + k);
      EXPECT_EQ(Entry(k).enabled, k == 1 ? 0u : 7u) << "the provider's answer";
      EXPECT_EQ(g_provider.heard_nodes[k], nodes_[k]);
    }
    // Without listeners the hearing callback is not called and pair stays 0, so there is nothing
    // to compare.
    if (c.entries > 0) { EXPECT_EQ(g_provider.pair, Element()) << "the provider's {handle, entry} pair"; }
    EXPECT_EQ(P().switches.present, 0u);
    for (const auto& w : P().switches.values) EXPECT_EQ(uint32_t(w), kSentinel) << "no entry reaches the switch values";
    EXPECT_EQ(P().distance_override_count, kSoundSlotOverrideEntries) << "the key's records are filled";
    EXPECT_EQ(P().flags & kSoundPlayOwnModel, 0u) << "the provider gives no model";
  }
}

// A provider's own distance model for the key lies over the second and third entries: only the
// first listener is written and asked, and the model stays whole.
TEST_F(SoundObjectPlayParamsTest, AKeysOwnDistanceModelLeavesRoomForTheFirstListenerOnly) {
  E().current_parameter_callback = TARN_GUEST_ADDRESS(SoundPlayParamsTestModel);
  AddListeners(3);
  Fill(-1, kKey);
  EXPECT_NE(P().flags & kSoundPlayOwnModel, 0u);
  EXPECT_EQ(g_provider.asked, (std::vector<std::string>{"position", "velocity", "model 5"}));
  ASSERT_EQ(g_provider.heard_nodes.size(), 1u);
  EXPECT_EQ(Entry(0).listener, 0x1000u);
  EXPECT_EQ(SoundPlayParamsListenerEntries(P()), 0u) << "the caller's count at +40 is 0 here";
  // The evaluation leaves this count to the caller. With 3 given, the provider's own model still
  // holds the result down to 1.
  P().listener_count = 3;
  EXPECT_EQ(SoundPlayParamsListenerEntries(P()), 1u);
  bridge::GuestStackFrame frame;
  const auto model = frame.Local<SoundParamRecord>();
  const auto quad = frame.Local<be<float>[4]>();
  const float q[4] = {1.0f, 2.0f, 4.0f, 8.0f};
  for (uint32_t i = 0; i < 4; ++i) (*quad)[i] = q[i];
  // Converts the same quad with the engine's routine, so the check does not depend on how a record
  // encodes its four words.
  SoundParamQuadToRecord(quad.address(), model.address());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(int32_t(P().distance.words[i]), int32_t(model->words[i])) << i;

  // Without an object nothing is asked of the provider, and every listener has its entry.
  g_provider = TestProvider{};
  P().flags = 0;
  Fill(-1, -1);
  EXPECT_TRUE(g_provider.asked.empty());
  EXPECT_EQ(Entry(2).listener, 0x1002u);
}

// Two listeners of the manager, one per core listener: the object's record is placed at the first
// (level by the default distance model, pan along its second axis) and the loudest level is the
// best of the listeners that hear it.
TEST_F(SoundObjectPlayParamsTest, TwoListenersHearTheObjectAsTheOutputRoutinesGiveIt) {
  SoundImageConstantsSet();
  SoundListenerListInit();
  *g_sound_no_listener_warned = 1;
  // The description is zeroed first, so the listener stands at {x, 0, 0} and the axis components
  // not set below are 0.
  const auto listener_at = [&](float x) {
    const uint32_t d = orvix::console::GuestMalloc(4 * kSoundListenerDescriptionWords);
    SoundMemFill(d, 0, 4 * kSoundListenerDescriptionWords);
    be<float>* w = &At<be<float>>(d);
    w[0] = x;
    w[8] = 1.0f;  // front +z
    w[9] = 1.0f;  // second axis +x
    return SoundManagerListenerCreate(d);
  };
  const uint32_t first = listener_at(0), second = listener_at(100);
  AddListeners(2);
  // The placeholder payloads are replaced by real manager listeners, which the output routines
  // need in order to place the object.
  At<SoundCoreListNode>(nodes_[0]).payload = first;
  At<SoundCoreListNode>(nodes_[1]).payload = second;
  // Levels are decibels in 16.16 fixed point: distance 2 gives -20 * log10(2) = -6.0206 dB, stored
  // as -394566.
  const auto db = [](double v) { return int32_t(std::lround(v * 65536.0)); };
  // The title's inverse-distance law, read from its table within 0.15 dB.
  const auto at = [&db](double distance) { return db(-20.0 * std::log10(distance)); };
  constexpr int32_t kStep = 0x2666;
  struct Case {
    const char* what;
    std::array<float, 3> at;
    size_t deaf;      // which listener asked (1 or 2) does not hear; 0 none
    int32_t level;    // at the first listener
    int pan;
    int32_t loudest;
  };
  // The second listener stands at x = 100. An object at 99 is therefore 99 units from the first
  // but 1 from the second, so the loudest level is 0 dB; an object at 2 is 98 units from the
  // second, hence at(98) when the first is deaf.
  const Case cases[] = {
      {"two units to the right", {2, 0, 0}, 0, at(2), 128, at(2)},
      {"four units to the left", {-4, 0, 0}, 0, at(4), 0, at(4)},
      {"eight units ahead", {0, 0, 8}, 0, at(8), 64, at(8)},
      {"at the second listener", {99, 0, 0}, 0, at(99), 128, db(0)},
      {"the second does not hear", {99, 0, 0}, 2, at(99), 128, at(99)},
      {"the first does not hear", {2, 0, 0}, 1, db(0), 64, at(98)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_provider = TestProvider{};
    g_provider.deaf = c.deaf;
    g_provider.position = c.at;
    SoundMemFill(block_, 0, sizeof(SoundPlayParams));
    P().pitch = 0x10000;
    // Set by hand after the wipe, since Fill does not provide it and a count of 0 would leave no
    // listener entries to use.
    P().listener_count = 2;
    Fill(-1, kKey);
    ASSERT_EQ(g_provider.heard_nodes, nodes_);
    const uint32_t out = orvix::console::GuestMalloc(sizeof(SoundVoiceOutput));
    SoundOutputParamsCompute(block_, out, kSoundOutputPan, 0);
    EXPECT_NEAR(int32_t(At<SoundVoiceOutput>(out).level), c.level, kStep);
    // The pan is the top byte of the position word: 0 is left, 64 the middle and 128 right.
    EXPECT_NEAR(int(uint32_t(At<SoundVoiceOutput>(out).position) >> 24), c.pan, 1);
    EXPECT_NEAR(SoundLoudestListenerLevel(block_), c.loudest, kStep);
  }
  while (g_sound_manager_listeners->first != 0) SoundManagerListenerDestroy(g_sound_manager_listeners->first);
}

TEST_F(SoundObjectPlayParamsTest, ADirectPointGivesItsVectorsAsTheyAre) {
  // A non-zero record[3] marks the point's vectors as final. Were the object's position still
  // added, the result would be {107, 108, 109}.
  E().record[3] = 1;
  g_provider.k = {7, 8, 9};
  g_provider.d = {-1, -2, -3};
  g_provider.position = {100, 100, 100};
  Fill(0, kKey);
  ExpectVector(P().position, {7, 8, 9});
  ExpectVector(P().velocity, {-1, -2, -3});
  EXPECT_EQ(P().pan, 64);
  EXPECT_EQ(g_provider.asked, (std::vector<std::string>{"point 0"})) << "the object's frame is not asked";
}

TEST_F(SoundObjectPlayParamsTest, AProviderWithoutCallbacksGivesZerosAndNothingIsCalled) {
  SoundObjectEntry& e = E();
  for (auto& w : e.callbacks) w = 0;
  for (auto& w : e.record) w = 0;
  AddListeners(2);
  for (auto& c : P().position) c = 9.0f;
  // Covers both the object itself and an attachment point, which take different callbacks.
  for (const int32_t point : {-1, 4}) {
    Fill(point, kKey);
    ExpectVector(P().position, {0, 0, 0});
    ExpectVector(P().velocity, {0, 0, 0});
    EXPECT_EQ(Entry(0).listener, 0x1000u);
    // With no hearing callback the entry is still written but stays disabled, unlike the case
    // without an object, where it is enabled with 1.
    EXPECT_EQ(Entry(0).enabled, 0u);
  }
}

}  // namespace
}  // namespace tarn::sound
