// The engine's position queries of the front end, called through their guest addresses on real
// game objects and listener records: an emitter key's point carried next to the main listener
// object, and a source's point relative to its nearest candidate; keys 0 and -1, unusable objects,
// a missing main listener object or matrix give the zero vector, a null output is not written.
#include "game/sound/sound_source_queries.h"

#include <gtest/gtest.h>

#include <array>

#include "bridge/guest_invoke.h"
#include "game/math/types.h"
#include "game/app/world_controller.h"
#include "game/objects/small_object_services.h"
#include "game/physics/physics_body.h"
#include "game/objects/sound_records.h"
#include "game/sound/sound_shuffle_bags.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/sound_key_values.h"
#include "tests/game/sound/sound_front_end_fixture.h"

namespace tarn::sound::test {
namespace {

using V = std::array<float, 3>;

// Builds listener records in guest memory and runs the position queries on them. Tests fill the
// record's objects list for the emitter query and its candidates list for the two relative
// queries, then compare the vector written to the shared output slot.
class SoundSourceQueriesTest : public SoundFrontEndTest {
 protected:
  void SetUp() override {
    SoundFrontEndTest::SetUp();
    record_ = New(sizeof(SoundListenerRecord));
    *g_sound_listener_record = record_;
    out_ = New(sizeof(math::Vec3));
  }
  // A listener object with a full matrix of the given rows at (x, y, z).
  uint32_t Turned(V at, V r0 = {1, 0, 0}, V r1 = {0, 1, 0}, V r2 = {0, 0, 1}) {
    // Passing true to Object is what yields a full matrix here; objects made without it serve as
    // the no-matrix cases below. The rows are written 16 bytes apart, and the loop stops after
    // three so that it sets only the axes.
    const uint32_t o = Object(at[0], at[1], at[2], true);
    const uint32_t t = At<objects::GameObject>(o).transform;
    const V rows[3] = {r0, r1, r2};
    for (uint32_t k = 0; k < 3; ++k) At<math::Vec3>(t + 16 * k) = math::Vec3{rows[k][0], rows[k][1], rows[k][2]};
    return o;
  }
  // Replaces the list with fresh storage on each call, so a test can swap set-ups midway. The
  // order given matters: the emitter query treats element 0 of the objects list as the main one,
  // and ties between candidates go by index.
  void Elements(core::ShortArray& list, std::vector<std::pair<uint32_t, uint32_t>> objects_and_flags) {
    const uint32_t data = New(uint32_t(sizeof(SoundListenerElement) * objects_and_flags.size()));
    for (uint32_t i = 0; i < objects_and_flags.size(); ++i) {
      // Elements lie 12 bytes apart, which has to agree with sizeof(SoundListenerElement) used for
      // the allocation above.
      At<SoundListenerElement>(data + 12 * i) = SoundListenerElement{objects_and_flags[i].first, i, objects_and_flags[i].second};
    }
    list = core::ShortArray{data, uint16_t(objects_and_flags.size()), uint16_t(objects_and_flags.size())};
  }
  SoundListenerRecord& L() { return At<SoundListenerRecord>(record_); }
  V Query(uint32_t routine, uint32_t key) {
    // The 9s tell an output left alone from one written as zero; without them a routine that
    // writes nothing could pass on the previous call's result.
    At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
    bridge::GuestInvoke<void>(routine, key, out_);
    const math::Vec3& v = At<math::Vec3>(out_);
    return {v.x, v.y, v.z};
  }
  V Position(uint32_t key) { return Query(TARN_GUEST_ADDRESS(SoundEmitterPositionQuery), key); }
  V Relative(uint32_t key) { return Query(TARN_GUEST_ADDRESS(SoundSourceRelativePosition), key); }
  V RelativeLocked(uint32_t key) { return Query(TARN_GUEST_ADDRESS(SoundSourceRelativePositionLocked), key); }

  uint32_t record_ = 0, out_ = 0;
};

const V kZero = {0, 0, 0};
using Block = std::array<float, 4>;

TEST_F(SoundSourceQueriesTest, AnEmitterKeyIsCarriedFromItsNearestListenerObjectToTheMainOne) {
  const uint32_t main = Turned({100, 0, 0}), side = Turned({0, 0, 0});
  const uint32_t near_main = Object(101, 2, 3), near_side = Object(1, 2, 3);
  // With main as the sole element the point comes back unchanged, though near_side is about 99
  // units from it: distance alone does not rule an emitter out.
  Elements(L().objects, {{main, 0}});
  EXPECT_EQ(Position(near_side), (V{1, 2, 3})) << "one listener object: the point itself";
  Elements(L().objects, {{main, 0}, {side, 0}});
  EXPECT_EQ(Position(near_main), (V{101, 2, 3})) << "the main object nearest";
  // The offset from side is (1, 2, 3); added to main at (100, 0, 0) it gives (101, 2, 3).
  EXPECT_EQ(Position(near_side), (V{101, 2, 3})) << "same rows: the offset from the side object, next to the main";
  // 50 units from both main and side. Had side won, the offset (50, 0, 0) would have been carried
  // to (150, 0, 0).
  const uint32_t halfway = Object(50, 0, 0);
  EXPECT_EQ(Position(halfway), (V{50, 0, 0})) << "a tie goes to the main object";
  // A turned side object: its rows take the offset into its axes, the main object's back out.
  const uint32_t turned = Turned({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  Elements(L().objects, {{main, 0}, {turned, 0}});
  // With d = (1, 2, 3), w = 1*(0, 1, 0) + 2*(-1, 0, 0) + 3*(0, 0, 1) = (-2, 1, 3). The main
  // object's rows are the identity, so w is simply added to (100, 0, 0).
  EXPECT_EQ(Position(near_side), (V{100 - 2, 1, 3})) << "w = d.x RS[0] + d.y RS[1] + d.z RS[2]";
  const uint32_t flat = Object(0, 0, 0);
  // The main object still has a full matrix, but the query does not fall back to it once flat is
  // chosen as nearest.
  Elements(L().objects, {{main, 0}, {flat, 0}});
  EXPECT_EQ(Position(near_side), kZero) << "the nearest has no full matrix";
}

TEST_F(SoundSourceQueriesTest, AnEmitterKeyWithoutAPointOrAMainListenerObjectGivesTheZeroVector) {
  const uint32_t main = Turned({100, 0, 0});
  Elements(L().objects, {{main, 0}});
  const uint32_t hidden = Object(1, 2, 3);
  // Bit 0x08 of flags8 makes an object unusable to these queries; other tests use 0x10 to the same
  // effect.
  At<objects::GameObject>(hidden).flags8 = 0x08;
  const uint32_t no_transform = Object(1, 2, 3);
  At<objects::GameObject>(no_transform).transform = 0;
  for (const uint32_t key : {0u, 0xFFFFFFFFu, hidden, no_transform}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Position(key), kZero);
  }
  const uint32_t plain = Object(1, 2, 3);
  // A usable object in slot 1 does not step in for the null in slot 0.
  Elements(L().objects, {{0, 0}, {main, 0}});
  EXPECT_EQ(Position(plain), kZero) << "no main listener object";
  // Only the count is cleared; the data pointer still leads to the old elements, so the count
  // alone must stop the search.
  L().objects.count = 0;
  EXPECT_EQ(Position(plain), kZero) << "no listener objects";
  // Query would pass out_ as the output, so the routine is invoked directly with a null one. The 9
  // must survive in out_, and the call must return normally.
  At<math::Vec3>(out_) = math::Vec3{9, 9, 9};
  bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(SoundEmitterPositionQuery), plain, 0u);
  EXPECT_EQ(float(At<math::Vec3>(out_).x), 9.0f);
}

TEST_F(SoundSourceQueriesTest, ASourceIsSeenFromItsNearestCandidateInThatCandidatesAxes) {
  // The same quarter turn as in the emitter test, so that a result in world axes, (1, 2, 3),
  // cannot be mistaken for one in the candidate's axes, (-2, 1, 3).
  const uint32_t turned = Turned({10, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  const uint32_t far = Turned({1000, 0, 0});
  Elements(L().candidates, {{far, 0}, {turned, 0}});
  const uint32_t source = Object(11, 2, 3);  // d = (1, 2, 3)
  EXPECT_EQ(Relative(source), (V{-2, 1, 3})) << "d.x R0 + d.y R1 + d.z R2";
  EXPECT_EQ(RelativeLocked(source), (V{-2, 1, 3}));
  EXPECT_EQ(Relative(Object(10, 0, 0)), kZero) << "at the candidate: zero whatever its rotation";

  // Excluding the nearest candidate separates the two forms: the locked one moves on to far, whose
  // identity rows leave the plain offset 11 - 1000 = -989 in x.
  Elements(L().candidates, {{far, 0}, {turned, kSoundListenerExcluded}});
  EXPECT_EQ(Relative(source), (V{-2, 1, 3})) << "the plain form may choose an excluded candidate";
  EXPECT_EQ(RelativeLocked(source), (V{11 - 1000, 2, 3})) << "the locked form never does";

  // The offsets from the two candidates are (-1, 2, 3) and (1, 2, 3), both of squared length 14.
  // Choosing the second would give (-2, 1, 3).
  const uint32_t twin = Turned({12, 0, 0});
  Elements(L().candidates, {{twin, 0}, {Turned({10, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), 0}});
  EXPECT_EQ(Relative(source), (V{-1, 2, 3})) << "a tie keeps the lower index";
}

TEST_F(SoundSourceQueriesTest, ASourceWithoutAPointOrAFullMatrixCandidateGivesTheZeroVector) {
  const uint32_t source = Object(1, 2, 3);
  EXPECT_EQ(Relative(source), kZero) << "no candidates";
  Elements(L().candidates, {{Object(0, 0, 0), 0}});
  EXPECT_EQ(Relative(source), kZero) << "a candidate without a full matrix";
  // Unlike the objects list, where a null first element gives zero, slot 0 has no special role
  // among candidates.
  Elements(L().candidates, {{0, 0}, {Turned({0, 0, 0}), 0}});
  EXPECT_EQ(Relative(source), (V{1, 2, 3})) << "a null element is skipped by both forms";
  EXPECT_EQ(RelativeLocked(source), (V{1, 2, 3}));
  Elements(L().candidates, {{Turned({0, 0, 0}), kSoundListenerExcluded}});
  EXPECT_EQ(RelativeLocked(source), kZero) << "every candidate excluded";
  At<objects::GameObject>(source).flags8 = 0x10;
  EXPECT_EQ(Relative(source), kZero) << "an unusable object";
  EXPECT_EQ(Relative(0xFFFFFFFF), kZero);
  *g_sound_listener_record = 0;
  // A new object is needed because source was made unusable above. With the record in place the
  // plain form would answer (1, 2, 3) from the excluded candidate at the origin, so the zero here
  // comes from the missing record.
  EXPECT_EQ(Relative(Object(1, 2, 3)), kZero) << "no listener record";
}

// The parameter queries, through their guest addresses, on objects with sound components.
class SoundParamQueriesTest : public SoundSourceQueriesTest {
 protected:
  void SetUp() override {
    SoundSourceQueriesTest::SetUp();
    // Room for the four 4-byte floats of a parameter block.
    block_out_ = New(16);
  }
  // A usable object whose component has a parameter record holding block (disabled when asked).
  uint32_t WithBlock(Block b, bool disabled = false) {
    // The queries reach the block by way of object, component, record_a and floats, so each link
    // is built here. byte24 switches the record off while leaving its floats in place.
    const uint32_t o = Object(0, 0, 0);
    const uint32_t c = Component(o);
    const uint32_t r = New(sizeof(objects::StreamRecord168));
    for (uint32_t i = 0; i < 4; ++i) At<objects::StreamRecord168>(r).floats[i] = b[i];
    At<objects::StreamRecord168>(r).byte24 = disabled ? 1 : 0;
    At<objects::SoundEmitter>(c).record_a = r;
    return o;
  }
  // A source key: the address of a guest record that is no game object of its own.
  uint32_t SourceKey() { return New(sizeof(objects::GameObject)); }
  // A source record of the physics or shape list: key owned by owner.
  void Source(core::ShortArray& list, uint32_t key, uint32_t owner) {
    // Adds a record at the end of the list; the one-argument overload of the same name runs a
    // query instead. Push order is significant, since some queries take the first match for a key
    // and others the last.
    const uint32_t r = New(sizeof(SoundSourceRecord));
    At<SoundSourceRecord>(r).source_key = key;
    At<SoundSourceRecord>(r).owner = owner;
    Push(list, r);
  }
  // Equality covers both members, so an expected result of 0 with kUntouched also proves that the
  // block was not written.
  struct Answer {
    uint32_t result;
    Block block;
    bool operator==(const Answer&) const = default;
  };
  Answer Ask(uint32_t routine, uint32_t key) {
    // Must hold the same values as kUntouched, which the tests compare against when a query
    // refuses.
    At<std::array<be<float>, 4>>(block_out_) = {9.f, 9.f, 9.f, 9.f};
    const uint32_t result = bridge::GuestInvoke<uint32_t>(routine, key, block_out_);
    const auto& b = At<std::array<be<float>, 4>>(block_out_);
    return {result, {b[0], b[1], b[2], b[3]}};
  }
  Answer Source(uint32_t key) { return Ask(TARN_GUEST_ADDRESS(SoundSourceParamBlockQuery), key); }
  Answer Channel(uint32_t key) { return Ask(TARN_GUEST_ADDRESS(SoundChannelParamBlockQuery), key); }
  // Kind 0 reads the table's words and kind 1 its bytes; the value is returned directly, with no
  // output pointer.
  uint32_t Word(uint32_t key, uint32_t index, uint32_t kind) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundEmitterWordParamQuery), key, index, kind);
  }

  uint32_t block_out_ = 0;
};

const Block kUntouched = {9, 9, 9, 9};

TEST_F(SoundParamQueriesTest, ASourcesBlockFallsBackToTheListenerDefaultThenTheBuiltIn) {
  const Block b = {1, 2, 3, 4};
  EXPECT_EQ(Source(WithBlock(b)), (Answer{1, b}));
  EXPECT_EQ(Channel(WithBlock(b)), (Answer{1, b}));
  // A disabled record and a missing one differ while the listener has no valid default: the
  // disabled one yields nothing, the missing one yields the built-in block. Once the default is
  // valid, both yield that.
  const uint32_t disabled = WithBlock(b, true);
  EXPECT_EQ(Source(disabled), (Answer{0, kUntouched})) << "disabled, no listener default";
  EXPECT_EQ(Channel(disabled), (Answer{0, kUntouched}));
  const uint32_t bare = Object(0, 0, 0);
  Component(bare);
  EXPECT_EQ(Source(bare), (Answer{1, {kSoundUnit, kSoundParamDefaultA, kSoundUnit, kSoundParamDefaultB}}));
  EXPECT_EQ(Channel(bare), (Answer{0, kUntouched})) << "the channel query has no fallbacks";
  for (uint32_t i = 0; i < 4; ++i) L().default_block[i] = float(10 + i);
  // The floats count only once this is set, which is why the earlier checks in this test could run
  // without a listener default.
  L().default_valid = 1;
  EXPECT_EQ(Source(disabled), (Answer{1, {10, 11, 12, 13}}));
  EXPECT_EQ(Source(bare), (Answer{1, {10, 11, 12, 13}}));
}

TEST_F(SoundParamQueriesTest, KeyNoneUnusableOrComponentlessObjectsGetNoBlock) {
  const uint32_t plain = Object(0, 0, 0);
  const uint32_t unusable = WithBlock({1, 2, 3, 4});
  At<objects::GameObject>(unusable).flags8 = 0x08;
  // Here key 0xFFFFFFFF gets no block, whereas the word and byte queries answer it from the
  // manager's values.
  for (const uint32_t key : {0xFFFFFFFFu, 0u, plain, unusable}) {
    EXPECT_EQ(Source(key), (Answer{0, kUntouched})) << key;
    EXPECT_EQ(Channel(key), (Answer{0, kUntouched})) << key;
  }
  // A null output makes the result 0 even for an object whose block would otherwise be returned
  // with 1.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundSourceParamBlockQuery), WithBlock({1, 2, 3, 4}), 0u), 0u);
}

TEST_F(SoundParamQueriesTest, AKeyResolvesToTheOwnerOfItsSourceRecords) {
  // The blocks differ so that the answer shows which record was chosen.
  const Block a = {1, 1, 1, 1}, b = {2, 2, 2, 2}, c = {3, 3, 3, 3};
  const uint32_t key = SourceKey();
  Source(M().physics_sources, key, WithBlock(a));
  Source(M().physics_sources, key, WithBlock(b));
  EXPECT_EQ(Source(key), (Answer{1, b})) << "the physics list's last match";
  EXPECT_EQ(Channel(key), (Answer{1, b}));
  Source(M().shape_sources, key, WithBlock(c));
  Source(M().shape_sources, key, WithBlock(a));
  EXPECT_EQ(Source(key), (Answer{1, a})) << "the shape list's last match overrides the physics list's";
  // The physics match b still wins although two shape records now exist for the same key; the
  // source query above has already moved on to a.
  EXPECT_EQ(Channel(key), (Answer{1, b})) << "the channel query searches shapes only without a physics match";
  const uint32_t shape_only = SourceKey();
  Source(M().shape_sources, shape_only, WithBlock(c));
  Source(M().shape_sources, shape_only, WithBlock(a));
  EXPECT_EQ(Channel(shape_only), (Answer{1, c})) << "the channel query takes the shape list's first match";
}

TEST_F(SoundParamQueriesTest, TheWordQueryReadsTheParameterTableLimited) {
  const uint32_t o = Object(0, 0, 0);
  const uint32_t table = New(sizeof(SoundParamTable));
  // Stored above the limit to show clamping: 5000 reads as 1000, while 999 below passes unchanged.
  // Index 8 is past the end for both kinds and reads as 0.
  At<SoundParamTable>(table).words[2] = 5000;
  At<SoundParamTable>(table).words[7] = 999;
  At<SoundParamTable>(table).bytes[3] = 0x42;
  At<objects::SoundEmitter>(Component(o)).block = table;
  EXPECT_EQ(Word(o, 2, 0), 1000u);
  EXPECT_EQ(Word(o, 7, 0), 999u);
  EXPECT_EQ(Word(o, 8, 0), 0u);
  EXPECT_EQ(Word(o, 3, 1), 0x42u);
  // 0x100 cut to a byte is kind 0, so this reads words[3], which was not set, rather than the 0x42
  // in bytes[3].
  EXPECT_EQ(Word(o, 3, 0x100), 0u) << "the kind is a byte";
  EXPECT_EQ(Word(o, 8, 1), 0u);
  const uint32_t key = SourceKey();
  Source(M().shape_sources, key, o);
  EXPECT_EQ(Word(key, 3, 1), 0x42u) << "through the shape list's owner";
  // The shape record still leads to o, yet the physics match settles the lookup even with owner 0,
  // so the answer drops from 0x42 to 0.
  Source(M().physics_sources, key, 0);
  EXPECT_EQ(Word(key, 3, 1), 0u) << "a record with owner 0 is no object";
  At<objects::GameObject>(o).flags8 = 0x10;
  EXPECT_EQ(Word(o, 3, 1), 0u) << "unusable";
  EXPECT_EQ(Word(0, 3, 1), 0u);
  const uint32_t bare = Object(0, 0, 0);
  Component(bare);
  EXPECT_EQ(Word(bare, 2, 0), 0u) << "no table";
  // Index 21 lies beyond the eight table entries; that limit does not apply to key none, which
  // bypasses the table.
  SoundTypedValueSet(0, 21, 77, kSoundTypedInt);
  EXPECT_EQ(Word(0xFFFFFFFF, 21, 0), 77u) << "key none asks the manager's typed values";
}

TEST_F(SoundParamQueriesTest, AxisQueriesGiveTheKeysRowsOrTheUnitAxisOrLeaveOutAlone) {
  const uint32_t axes[3] = {TARN_GUEST_ADDRESS(SoundEmitterAxisXQuery), TARN_GUEST_ADDRESS(SoundEmitterAxisYQuery),
                            TARN_GUEST_ADDRESS(SoundEmitterAxisZQuery)};
  // The X and Z rows differ from the unit axes, so reading a matrix can be told from the key 0
  // default.
  const V rows[3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
  const uint32_t turned = Turned({5, 5, 5}, rows[0], rows[1], rows[2]);
  const uint32_t key = SourceKey();
  // This first owner has no full matrix; if the query took it, the output would stay at 9s instead
  // of giving the turned rows.
  Source(M().shape_sources, key, Object(0, 0, 0));
  Source(M().shape_sources, key, turned);
  const uint32_t unusable = Turned({0, 0, 0});
  At<objects::GameObject>(unusable).flags8 = 0x08;
  const V unchanged = {9, 9, 9};
  for (uint32_t k = 0; k < 3; ++k) {
    V unit = kZero;
    unit[k] = 1;
    // Key 0 yields a usable axis here, not the zero vector of the position queries, while key none
    // leaves the output unwritten.
    EXPECT_EQ(Query(axes[k], 0), unit) << k;
    EXPECT_EQ(Query(axes[k], turned), rows[k]) << k;
    EXPECT_EQ(Query(axes[k], key), rows[k]) << "the shape list's last owner, row " << k;
    EXPECT_EQ(Query(axes[k], 0xFFFFFFFF), unchanged) << k;
    EXPECT_EQ(Query(axes[k], Object(1, 2, 3)), unchanged) << "no full matrix, row " << k;
    EXPECT_EQ(Query(axes[k], unusable), unchanged) << k;
  }
}

TEST_F(SoundParamQueriesTest, VelocityOfNoObjectOrAnObjectWithoutABodyIsZero) {
  const uint32_t velocity = TARN_GUEST_ADDRESS(SoundEmitterVelocityQuery);
  const uint32_t unusable = Object(0, 0, 0);
  At<objects::GameObject>(unusable).flags8 = 0x10;
  // The last key is a usable object that merely lacks a body. In contrast to the axis queries, key
  // none is written as zero, not skipped.
  for (const uint32_t key : {0u, 0xFFFFFFFFu, unusable, Turned({1, 2, 3})}) EXPECT_EQ(Query(velocity, key), kZero) << key;
  // Has no expectation: the check is that a null output lets the call return.
  bridge::GuestInvoke<void>(velocity, Turned({1, 2, 3}), 0u);
}

TEST_F(SoundParamQueriesTest, TheByteQueryReadsTheComponentThenTheManagersValues) {
  const uint32_t data = New(2 * sizeof(SoundKeyValue));
  // 1270 does not fit in a byte; reading it back whole below shows that the query's result is not
  // cut to eight bits.
  At<SoundKeyValue>(data) = SoundKeyValue{14, {}, 140};
  At<SoundKeyValue>(data + 8) = SoundKeyValue{127, {}, 1270};
  M().key_values = {data, 2, 2};
  const auto byte = [](uint32_t key, uint32_t index) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundEmitterByteParamQuery), key, index);
  };
  const uint32_t plain = Object(0, 0, 0);
  EXPECT_EQ(byte(plain, 14), 140u) << "no component: the manager's key value";
  EXPECT_EQ(byte(plain, 6), SoundVariantPick(manager_, 6)) << "no component: variant bag 0";
  EXPECT_EQ(byte(0xFFFFFFFF, 127), 1270u);
  EXPECT_EQ(byte(0xFFFFFFFF, 128), 0u);
  const uint32_t o = Object(0, 0, 0);
  const uint32_t c = Component(o);
  // The same key as the manager's 140, with another value, so the answer of 7 shows that the
  // component comes first.
  objects::SetByteKeyValue(c, 14, 7);
  EXPECT_EQ(byte(o, 14), 7u);
  EXPECT_EQ(byte(o, 127), 1270u) << "a key the component lacks";
  const uint32_t key = SourceKey();
  Source(M().shape_sources, key, o);
  Source(M().shape_sources, key, plain);
  // The last owner, plain, has no component and would have given the manager's 140. The axis
  // queries take the last shape owner instead.
  EXPECT_EQ(byte(key, 14), 7u) << "the shape list's first owner";
  At<objects::GameObject>(o).flags8 = 0x08;
  // An unusable object gets 0 and not the manager's 140, unlike a usable object without a
  // component.
  EXPECT_EQ(byte(o, 14), 0u) << "unusable";
  EXPECT_EQ(byte(0, 14), 0u);
}

TEST_F(SoundParamQueriesTest, ByteIndexesThreeAndFourComeFromTheBodysWorldEntry) {
  const auto byte = [](uint32_t key, uint32_t index) {
    return bridge::GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(SoundEmitterByteParamQuery), key, index);
  };
  const uint32_t o = Object(0, 0, 0);
  const uint32_t c = Component(o);
  // A decoy: if the query read the stored value for index 3, it would return 99.
  objects::SetByteKeyValue(c, 3, 99);
  EXPECT_EQ(byte(o, 3), 0u) << "no body: the stored value is not read";
  const uint32_t body = New(sizeof(physics::PhysicsBody));
  // The marker is the link to the world entry; the entry built below starts with the same 0x0042.
  At<physics::PhysicsBody>(body).report_marker = 0x0042;
  At<objects::GameObject>(o).type = At<objects::GameObject>(o).type | objects::ObjectTypeBits::kPhysicsRep;
  At<objects::GameObject>(o).physics = body;
  // Its physics_record is not filled in yet, so the next check sees a controller that has no entry
  // for the body.
  const uint32_t controller = New(sizeof(app::WorldController));
  *app::kWorldController = controller;
  EXPECT_EQ(byte(o, 4), 0u) << "no world entry";
  const uint32_t entry = New(8);
  // The entry holds its marker as a big-endian 16-bit value at offset 0 and the answer, 0x33, in
  // the byte at offset 5.
  At<be<uint16_t>>(entry) = 0x0042;
  At<uint8_t>(entry + 5) = 0x33;
  const uint32_t list = New(sizeof(core::ShortArray));
  const uint32_t slots = New(4);
  At<be<uint32_t>>(slots) = entry;
  // The list holds guest pointers to entries, not the entries themselves, hence the separate
  // one-slot array.
  At<core::ShortArray>(list) = core::ShortArray{slots, 1, 1};
  At<app::WorldController>(controller).physics_record = list;
  EXPECT_EQ(byte(o, 3), 0x33u);
  EXPECT_EQ(byte(o, 4), 0x33u);
  // The test itself never sets key 4, so finding it here shows that the query writes its answer
  // back to the component.
  ASSERT_EQ(objects::GetByteKeyValue(c, 4, block_out_), 1u) << "stored in the component";
  EXPECT_EQ(uint32_t(At<be<uint32_t>>(block_out_)), 0x33u);
  // The entry and the stored 0x33 are both still present, but a nonzero kind makes the query
  // answer 0 without using either.
  At<physics::PhysicsBody>(body).kind = 1;
  EXPECT_EQ(byte(o, 3), 0u) << "a busy body";
  *app::kWorldController = 0;
}

}  // namespace
}  // namespace tarn::sound::test
