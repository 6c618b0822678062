// The activation update's own steps on a world (the list worker runs on the caller here): free
// slots of the object list, the groups' objects, the anchors and the view, the range values and
// render parameters, the batch instances, and the render settings by world id.
#include "game/objects/game_frame_update.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "game/app/static_globals.h"
#include "game/app/world_views.h"
#include "game/characters/object_sets.h"
#include "game/core/step_order_log.h"
#include "game/render/batch_instance.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/view_record.h"
#include "game/render/text_mesh_state.h"
#include "game/render/world_render_settings.h"
#include "game/scene/particles/batch_binding.h"
#include "tests/game/app/world_list_fixture.h"

namespace tarn::objects {
namespace {

using app::test::Bits;
using orvix::be;

// Each test builds lists, sources, views or lighting values in guest memory, runs one or more
// whole frame updates through Activate, and reads the same records back. SetUp creates the locks
// and sends the step order log to calls_ before a test can run an update. TearDown takes the log
// away again and clears the device pointer before the base fixture goes, since these are globals
// that outlive a test.
class ActivationUpdateTest : public app::test::WorldListTest {
 protected:
  void SetUp() override {
    WorldListTest::SetUp();
    render::DeviceLockStaticInit();
    app::StartupLocksStaticInit();
    // The log that was installed before is kept so that TearDown can put it back. Otherwise the
    // global would go on pointing at calls_, which dies with the fixture.
    previous_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    *render::g_device_record_pointer = 0;
    WorldListTest::TearDown();
  }

  // A placed object at position, busy (animated) so that its frame step leaves its state alone.
  uint32_t NewPlaced(float x, float y, float z) {
    const uint32_t object = NewObject(Bits::kPlaced | Bits::kAnimation);
    // The transform is a bare position of three floats and not a full matrix, so code that reads
    // axis rows must not be run on these objects.
    Obj(object).transform = NewZeroed(sizeof(math::Vec3));
    At<math::Vec3>(Obj(object).transform) = {x, y, z};
    return object;
  }
  app::WorldListPair& Entry(uint32_t i) {
    // The address is worked out from the list's current data on each call; a reference from here
    // should not be held while the list may grow.
    return At<app::WorldListPair>(W().placed_list.data + i * app::kPairEntry);
  }
  void Activate() { GameFrameUpdate(world_, 0); }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

TEST_F(ActivationUpdateTest, NullObjectEntriesBecomeCountedFreeSlotsAndLiveOnesTakeTheirTypeWord) {
  // Entries 0 to 3 will be a live object, a null, an already free slot and another null, so one
  // pass of the update meets each kind.
  const uint32_t live = NewPlaced(0, 0, 0);
  const uint32_t gone = NewPlaced(0, 0, 0);
  PushPair(Placed(), live, 0);
  PushPair(Placed(), 0, 0);       // below the mark
  PushTagged(Placed(), gone, 7);  // free already
  PushPair(Placed(), 0, 0);       // at the mark
  // The count starts at 1 for entry 2, which is free before the update. Entries 1 and 3 are freed
  // by it, which brings the count to 3.
  Record(Placed()).tagged_count = 1;
  // With the mark at 3, entry 1 lies below it and entry 3 on it. Entry 2 is below as well but was
  // not freed by this update, so the count below the mark comes to 1.
  Record(Placed()).sweep_write = 3;
  Activate();
  // The pair was pushed with a type word of 0, so a match shows that the update filled it in.
  EXPECT_EQ(uint32_t(Entry(0).type_word), uint32_t(Obj(live).type));
  // A freed null entry holds the bare tag, whereas entry 2 keeps its object address under the tag.
  EXPECT_EQ(uint32_t(Entry(1).object), app::kWorldListTag);
  EXPECT_EQ(uint32_t(Entry(2).object), gone | app::kWorldListTag) << "a free slot is left alone";
  EXPECT_EQ(uint32_t(Entry(2).type_word), 7u);
  EXPECT_EQ(uint32_t(Entry(3).object), app::kWorldListTag);
  EXPECT_EQ(uint32_t(Record(Placed()).tagged_count), 3u);
  EXPECT_EQ(uint32_t(Record(Placed()).tagged_below_write), 1u) << "only the entry below the mark counts there";
}

TEST_F(ActivationUpdateTest, EveryObjectOfTheGroupsTakesItsFrameStep) {
  // Unlike the objects of NewPlaced, this one is not animated, so its frame step does change its
  // state and leaves a trace to check.
  const uint32_t idle = NewObject(Bits::kPlaced);
  // The set needs 8 bytes past its empty size for two held addresses of 4 bytes each.
  const uint32_t group = NewZeroed(characters::ObjectSetBytes(0) + 8);
  // The walk has to step over the null member 0 and still reach member 1; stopping at the first
  // null would leave the idle object untouched.
  At<characters::ObjectSet>(group).entry_count = 2;
  At<be<uint32_t>>(characters::ObjectSetHeldAddress(group, 1)) = idle;  // member 0 is null
  W().character_slots[5] = group;
  W().character_slots[6] = NewZeroed(characters::ObjectSetBytes(0));  // no members
  Activate();
  EXPECT_NE(Obj(idle).state & ObjectStateBits::kDormant, 0) << "the idle object asked for the idle bits";
}

TEST_F(ActivationUpdateTest, AnchorsAreCompactedAndTheFirstActiveViewLooksFromTheFirstAnchor) {
  const uint32_t first = NewPlaced(1.0f, 2.0f, 3.0f);
  const uint32_t second = NewPlaced(4.0f, 5.0f, 6.0f);
  // The middle source has no object. Compacting must close the gap and keep each radius with its
  // object, giving {first, 11} and {second, 13}.
  W().second_sources[0] = {first, 11.0f};
  W().second_sources[1] = {0, 12.0f};
  W().second_sources[2] = {second, 13.0f};
  W().second_source_count = 3;
  // A stale count of 9 shows that the update sets the count anew, here to 2, and does not add to
  // it.
  W().source_count = 9;
  const uint32_t view = NewZeroed(sizeof(render::ViewRecord));
  const uint32_t record = NewZeroed(sizeof(render::ViewRenderRecord));
  At<render::ViewRecord>(view).render_record = record;
  ASSERT_NE(app::WorldViewSlotAdd(world_, view), app::kNoViewSlot);

  Activate();  // the view is not active: it stays where it is
  const math::Matrix44& m = At<render::ViewRenderRecord>(record).matrix;
  // Row 3 of the matrix is the position. It would hold 1.0 in x if the inactive view had been
  // placed at the first anchor.
  EXPECT_EQ(float(m.m[3][0]), 0.0f);
  ASSERT_EQ(int32_t(W().source_count), 2);
  EXPECT_EQ(uint32_t(W().sources[0].object), first);
  EXPECT_EQ(float(W().sources[0].radius), 11.0f);
  EXPECT_EQ(uint32_t(W().sources[1].object), second);
  EXPECT_EQ(float(W().sources[1].radius), 13.0f);

  // The world reset of the update dropped the inactive view: an active one takes its place.
  const uint32_t active = NewZeroed(sizeof(render::ViewRecord));
  const uint32_t active_record = NewZeroed(sizeof(render::ViewRenderRecord));
  At<render::ViewRecord>(active).render_record = active_record;
  // The active flag is the only difference from the first view, so it alone accounts for the view
  // being moved.
  At<render::ViewRecord>(active).flags = render::ViewFlagBits::kActive;
  ASSERT_NE(app::WorldViewSlotAdd(world_, active), app::kNoViewSlot);
  Activate();
  // This reference stays bound to guest memory, so the last check below sees the record as it is
  // after the third update.
  const math::Matrix44& placed = At<render::ViewRenderRecord>(active_record).matrix;
  EXPECT_EQ(float(placed.m[3][0]), 1.0f);
  EXPECT_EQ(float(placed.m[3][1]), 2.0f);
  EXPECT_EQ(float(placed.m[3][2]), 3.0f);

  // A view that looks from a matrix of its own has that one moved.
  const uint32_t target = NewZeroed(sizeof(math::Matrix44));
  // With inverse_target set, the update writes the position to that matrix and leaves the record's
  // own one alone.
  At<render::ViewRenderRecord>(active_record).inverse_target = target;
  // The anchor moves so that old and new positions can be told apart: the target must show z = 9
  // while the record's matrix still shows 3.
  At<math::Vec3>(Obj(first).transform) = {7.0f, 8.0f, 9.0f};
  Activate();
  EXPECT_EQ(float(At<math::Matrix44>(target).m[3][2]), 9.0f);
  EXPECT_EQ(float(placed.m[3][2]), 3.0f);
}

TEST_F(ActivationUpdateTest, RangeValuesReachTheEngineAndTheFontTableTheTextStyle) {
  W().lighting.texture_id = 0x1111;
  for (uint32_t i = 0; i < app::kWorldPairCount; ++i) {
    // Pair i is (i, 0x100 + i), so a swapped or shifted copy cannot match; pair 1, for example, is
    // (1, 0x101).
    W().lighting.pairs[i][0] = i;
    W().lighting.pairs[i][1] = 0x100 + i;
  }
  const uint32_t state = render::TextMeshStateCreate();
  ASSERT_NE(state, 0u);
  *render::g_text_mesh_state = state;
  Activate();
  // The style lives inside the state, so it must not be read after the state is destroyed below.
  // The global pointer is cleared before that, so that it never names a destroyed state.
  const render::TextStyleBlock& style = At<render::TextMeshState>(state).style;
  EXPECT_EQ(int32_t(style.default_font_id), 0x1111);
  for (uint32_t i = 0; i < render::kTextStylePairs; ++i) {
    EXPECT_EQ(int32_t(style.pairs[i].key), int32_t(i));
    EXPECT_EQ(int32_t(style.pairs[i].font_id), int32_t(0x100 + i));
  }
  *render::g_text_mesh_state = 0;
  render::TextMeshStateDestroy(state);
  const render::EngineWorldSettings& s = *render::g_engine_world_settings;
  for (uint32_t i = 0; i < kRangeValueCount; ++i) {
    // The values fall in equal steps from the base: entry 0 is the base itself and entry 1 is one
    // step less. The same value must appear in the world's two arrays and in the engine's
    // settings.
    const float value = kBandScaleBase - float(i) * kBandScaleStep;
    EXPECT_EQ(float(W().band_scales[i]), value);
    EXPECT_EQ(float(W().activity_floats[i]), value);
    EXPECT_EQ(float(s.range_pair[i]), value);
  }
}

TEST_F(ActivationUpdateTest, BatchDrawnObjectsGetAnInstanceOnceAndHaveItRebuilt) {
  // Makes an object drawn as an effect tree, with the given binding in its holder, and lists it as
  // placed so that the update visits it.
  auto batch_object = [&](uint32_t binding) {
    const uint32_t object = NewObject(Bits::kEffectTree);
    Holder(object).batch_binding = binding;
    PushPair(Placed(), object, 0);
    return object;
  };
  const uint32_t fresh = NewZeroed(sizeof(scene::BatchBinding));
  const uint32_t built = NewZeroed(sizeof(scene::BatchBinding));
  // This instance exists before the update, while the fresh binding has 0 in its instance field.
  // The update must create one only for the fresh binding.
  const uint32_t existing = render::BatchInstanceCreate(built);
  ASSERT_NE(existing, 0u);
  At<scene::BatchBinding>(built).instance = existing;
  batch_object(fresh);
  batch_object(built);
  batch_object(0);  // drawn through no binding: passed over
  Activate();
  const uint32_t created = At<scene::BatchBinding>(fresh).instance;
  ASSERT_NE(created, 0u);
  // The new instance points back to its binding, so the link is checked in both directions.
  EXPECT_EQ(uint32_t(At<render::BatchInstance>(created).root_binding), fresh);
  EXPECT_EQ(uint32_t(At<scene::BatchBinding>(built).instance), existing) << "rebuilt, not created again";
}

TEST_F(ActivationUpdateTest, RenderModesAndActiveRangeByWorldId) {
  struct Case {
    uint32_t id;
    uint8_t first, second;
    float active_range;
  };
  const float d = render::kDeviceConstantB;
  const Case cases[] = {
      {0x8A0066B1, 1, 0, kActiveRangeE},  {0x8404EF87, 1, 0, kActiveRangeF}, {0x990060E6, 1, 0, kActiveRangeF},
      {0xAB006125, 1, 0, kActiveRangeF},  {0xAA0004CD, 0, 0, kActiveRangeE}, {WorldIds::kDark, 12, 12, d},
      {0x6500B28B, 0, 12, d},             {0x84053548, 0, 12, d},            {0x8C019ACF, 0, 12, d},
      {0x9E01009C, 0, 12, d},             {0xA302F571, 0, 12, d},            {0xCF015329, 0, 12, d},
      {0xCF01EC83, 0, 12, d},             {WorldIds::kNone, 0, 0, d},        {0x12345678, 0, 0, d},
  };
  // Modes and range are looked up by id alone, without a world. The range does not follow from the
  // modes: 0x8A0066B1 and 0xAA0004CD share a range but differ in the first mode. The last id
  // matches no special case and shows the defaults of 0, 0 and d.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const RenderModes modes = WorldRenderModes(c.id);
    EXPECT_EQ(modes.first, c.first);
    EXPECT_EQ(modes.second, c.second);
    EXPECT_EQ(WorldActiveRange(c.id), c.active_range);
  }
}

TEST_F(ActivationUpdateTest, TheColourRangeIsSetUnlessTheWorldIdKeepsIt) {
  const uint32_t device = NewZeroed(sizeof(render::DeviceRecord));
  *render::g_device_record_pointer = device;
  render::DeviceRecord& r = At<render::DeviceRecord>(device);
  // Here d is a double, so the two rates below are divided in double and rounded to float once;
  // dividing floats could differ in the last bit.
  const double d = render::kDeviceConstantB;
  for (const uint32_t id : {WorldIds::kNone, WorldIds::kDark, 0x8A0066B1u}) {
    SCOPED_TRACE(id);
    // The colour is reset on each pass, so an unchanged value means that this update did not write
    // it.
    r.fade_colour = 0x01020304;
    W().data_word = id;
    Activate();
    const render::EngineWorldSettings& s = *render::g_engine_world_settings;
    // The expected values come from the lookups tested above, so this loop only checks that the
    // update reads the id from the world's data word and applies the result.
    EXPECT_EQ(s.render_modes[0], WorldRenderModes(id).first);
    EXPECT_EQ(s.render_modes[1], WorldRenderModes(id).second);
    EXPECT_EQ(float(s.active_range), WorldActiveRange(id));
    if (id != 0x8A0066B1u) {
      EXPECT_EQ(uint32_t(r.fade_colour), 0x01020304u);
      continue;
    }
    EXPECT_EQ(uint32_t(r.fade_colour), 0xFF000000u);
    EXPECT_EQ(r.fade_mode, 1);
    EXPECT_EQ(float(r.hold_level), float(d));
    EXPECT_EQ(float(r.fade_level), float(d));
    // Each rate is the level divided by a distance, so the two rates differ only through their
    // distances.
    EXPECT_EQ(float(r.fade_rate), float(d / kColourRangeFirstDistance));
    EXPECT_EQ(float(r.hold_rate), float(d / kColourRangeSecondDistance));
  }
}

}  // namespace
}  // namespace tarn::objects
