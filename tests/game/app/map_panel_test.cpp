// The tactical map panel update: its pass, the channel and camera it sets up, the walks of lists
// 16, 17 and 3, and the HUD clock and pre-pass before the walk.
#include "game/app/map_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "bridge/guest_function.h"
#include "game/app/grow_vector.h"
#include "game/app/map_objects.h"
#include "game/app/world_list_entries.h"
#include "game/render/loaded_record.h"
#include "game/render/render_object.h"
#include "tests/game/app/hud_test_support.h"

namespace tarn::app {
namespace {

// Fixture for the whole panel update. It builds a panel with a known camera, fills the world's
// object lists through small helpers, and reads the results back from the renderer's lists and the
// global map view state.
class MapPanelTest : public test::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // The walks go through these three lists on each update, so they must be valid empty vectors
    // before a test pushes objects or runs an update without adding any.
    for (uint32_t kind : {kKindListLights, kKindListRenderNodes, kKindListParts}) WorldListMakeEmpty(w().kind_lists[kind]);
    panel_ = NewPanel(0x0001);
    // The panel's camera stands at the origin looking along +x (view space looks along +y), so
    // that the map objects 20 units away lie in its view volume.
    const float rows[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Row 1, the view's y axis, is world (1, 0, 0), which makes the camera look along +x. Row 3 is
    // the camera position, and tests move the camera by writing m[3][0] and m[3][1].
    for (uint32_t i = 0; i < 4; ++i) {
      for (uint32_t j = 0; j < 4; ++j) Node().m[i][j] = rows[i][j];
    }
  }
  // ASSERT_TRUE needs a function returning void, and a failure here leaves only this helper; the
  // calling test goes on.
  void AddTo(uint32_t kind, uint32_t object) { ASSERT_TRUE(GrowVectorPush(WorldKindListAddress(world_, kind), object)); }
  // The position in the list is the slot index, which becomes the panel's channel. A 0 leaves that
  // slot without a panel but still counts it, so later panels keep their index.
  void SetSlots(std::initializer_list<uint32_t> panels) {
    uint8_t k = 0;
    for (uint32_t panel : panels) Slot(k++).view = panel;
    w().view_slots.count = k;
  }
  // An object of list 16 with its render item, shown to panels of channel mask 1.
  uint32_t MapObject(uint8_t flags8, uint16_t state = 0, uint32_t type = objects::ObjectTypeBits::kRenderObject) {
    // The defaults make an object that passes the walk: its mask of 1 matches the fixture's panel
    // and its box lies in front of the camera. Tests then spoil one property at a time.
    const uint32_t object = NewObject({0, 0, 0}, type);
    auto& o = At<objects::GameObject>(object);
    o.flags8 = flags8;
    o.state = state;
    o.render = NewZeroed(sizeof(render::RenderObject));
    o.bounds = NewZeroed(sizeof(objects::ObjectBounds));
    At<objects::ObjectBounds>(o.bounds).world.min = {20, 0, 0};
    At<objects::ObjectBounds>(o.bounds).world.max = {21, 1, 1};
    // Placing the object at the root means that its cell is classified as soon as the root is.
    o.box_written = kMapRoot;
    At<render::RenderObject>(o.render).map_channel_mask = 1;
    // The item points at the object's own bounds record, so there is no second box to keep in
    // step.
    At<render::RenderObject>(o.render).bounds = o.bounds;
    AddTo(kKindListRenderNodes, object);
    return object;
  }
  render::RenderObject& Item(uint32_t object) { return At<render::RenderObject>(At<objects::GameObject>(object).render); }
  // Copies the 4-byte big-endian entries into host integers, so a whole list can be compared in
  // content and order at once.
  std::vector<uint32_t> Words(const core::ShortArray& list) {
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < list.count; ++k) words.push_back(At<orvix::be<uint32_t>>(list.data + 4 * k));
    return words;
  }
  bool Called(std::string_view routine) {
    const std::vector<std::string_view> routines = Routines();
    return std::find(routines.begin(), routines.end(), routine) != routines.end();
  }
  // Follows two handles, from the panel's view to its panel view. Height and camera node are set
  // on that second record, while the channel mask and period belong to the first.
  render::ViewRecord& PanelView() { return View(View(panel_).panel_view); }
  math::Matrix44& Node() { return At<math::Matrix44>(PanelView().node); }

  uint32_t panel_ = 0;
};

TEST_F(MapPanelTest, ThePassChecksTheChainAndThePeriod) {
  // The value passed to the pass matters here: 0x300 shares no bit with option word 1, while the
  // later 7 does.
  View(panel_).option_word = 1;
  const uint32_t entry = Add(TARN_GUEST_ADDRESS(MapPanelPass), panel_, 0, 1, 0x80000000);
  EXPECT_EQ(MapPanelPass(world_, entry, 0x300), 0x300u) << "a chain that is off passes through";
  EXPECT_EQ(g_map_view->map_active, 0);
  View(panel_).update_period = 2;
  // With a period of 2, frame 3 is not due and frame 4 is. A pass that is not due returns 1
  // instead of its argument and leaves the panel mask untouched.
  SetFrame(3);
  EXPECT_EQ(MapPanelPass(world_, entry, 7), 1u) << "not due";
  EXPECT_EQ(g_hud_pass_state->map_panel_mask, 0);
  SetFrame(4);
  EXPECT_EQ(MapPanelPass(world_, entry, 7), 7u);
  EXPECT_EQ(g_hud_pass_state->map_panel_mask, 1);
  // map_active shows that the update itself ran, not just that the pass returned its argument.
  EXPECT_EQ(g_map_view->map_active, 1);
}

TEST_F(MapPanelTest, AViewSlotsPanelTakesItsChannelAndSetsUpTheCamera) {
  // The panel stands third, behind another panel and an empty slot, so its channel is 2 and its
  // mask bit 1 << 2 = 4. The empty slot must not shift the index.
  SetSlots({NewPanel(), 0, panel_});
  // The fractions tell truncation from rounding down: 12.7 becomes 12, and -3.9 becomes -3 where a
  // floor would give -4.
  Node().m[3][0] = 12.7f;
  Node().m[3][1] = -3.9f;
  w().saved_view[1][2] = 77.0f;
  MapPanelUpdate(world_, panel_, 1, 0x80000000, 0, 0);
  EXPECT_EQ(w().active_view_mask, 1u << 2);
  EXPECT_EQ(R().query_channel, 2);
  // The view block holds raw words, so the float has to be recovered from its bit pattern.
  EXPECT_EQ(std::bit_cast<float>(uint32_t(R().view_block[5])), 77.0f);
  const MapViewState& v = *g_map_view;
  EXPECT_EQ(v.channel, 2u);
  EXPECT_EQ(v.tree, tree_);
  EXPECT_EQ(v.point_x, 12);
  EXPECT_EQ(v.point_y, -3);
  EXPECT_EQ(v.radius, 10) << "(1 / focal)² × height, below K4";
  EXPECT_EQ(v.age_period, 1);
  EXPECT_EQ(v.scale_a, kMapScales[0][0]);
  EXPECT_EQ(R().map_camera.node, PanelView().node);
  // The view state keeps the address of the camera record inside the renderer, not of the panel's
  // node, so the expected value is the renderer's address plus the member's offset.
  const uint32_t camera = renderer_ + uint32_t(offsetof(render::SceneRenderer, map_camera));
  EXPECT_EQ(v.camera, camera);
  EXPECT_EQ(std::memcmp(&R().view_matrix, &R().map_camera.matrix, sizeof(math::Matrix44)), 0)
      << "the camera's matrix is the view's";
  // The mark is looked up at channel 2, the panel's slot index; a classification under another
  // channel would leave this byte at 0.
  EXPECT_EQ(At<MapTree>(tree_).nodes[kMapRoot].marks[2], 2) << "classified: the root covers the square";
}

TEST_F(MapPanelTest, ARangeNotBelowK4UsesTheViewVolumeAndWideModeItsScales) {
  SetSlots({panel_});
  // Mask 0x801 keeps the ordinary bit 0 and adds 0x800, the bit that selects the wide scales and
  // an age period of 2.
  View(panel_).map_channel_mask = 0x801;
  // A height of 2000 lifts the range past K4. The radius then stays 0 and the view volume takes
  // over from the square around the point.
  PanelView().height_value = 2000.0f;
  // A plain C++ cast of NaN to an integer is undefined, so the conversion needs a defined result,
  // and the test pins it to the smallest int32_t.
  Node().m[3][0] = std::numeric_limits<float>::quiet_NaN();
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  const MapViewState& v = *g_map_view;
  EXPECT_EQ(v.radius, 0);
  EXPECT_EQ(v.point_x, std::numeric_limits<int32_t>::min()) << "NaN converts to the smallest";
  EXPECT_EQ(v.age_period, 2);
  EXPECT_EQ(v.scale_a, kMapScales[1][0]);
  EXPECT_EQ(render::g_map_view_volume->centre_matrix,
            renderer_ + uint32_t(offsetof(render::SceneRenderer, map_camera) + offsetof(render::MapCameraRecord, matrix)))
      << "the volume is set up on the map camera";
}

TEST_F(MapPanelTest, APanelOfNoViewSlotUsesTheMainChannel) {
  // Only another panel holds a slot, so the search for panel_ finds none and no bit of the active
  // mask is set.
  SetSlots({NewPanel()});
  const uint32_t object = MapObject(objects::ObjectFlagBits::kShown);
  // A nonzero start value makes any write to the channel bits show. If it is still 0x10 after the
  // update, the visibility decision did not touch this item.
  Item(object).channel_bits = 0x10;
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  EXPECT_EQ(w().active_view_mask, 0u);
  EXPECT_EQ(R().query_channel, render::kMainViewChannel);
  EXPECT_EQ(Words(R().render_objects), (std::vector<uint32_t>{At<objects::GameObject>(object).render}))
      << "still walked and queued";
  EXPECT_EQ(Item(object).channel_bits, 0x10u) << "MapObjectVisible is skipped";
  EXPECT_FALSE(Called("QueryChannelCollect")) << "no flush";
}

// The items the update queues are the candidates of the panel's scene render, which empties them
// for the next frame; the storage stays.
TEST_F(MapPanelTest, TheQueuedItemsAreTheScenesObjectsUntilTheFrameEntry) {
  SetSlots({panel_});
  // With kKeepShown the two items are queued without a visibility decision, so the test depends
  // only on how the list is filled and emptied.
  const uint32_t first = MapObject(objects::ObjectFlagBits::kShown, objects::ObjectStateBits::kKeepShown);
  const uint32_t second = MapObject(objects::ObjectFlagBits::kShown, objects::ObjectStateBits::kKeepShown);
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  const std::vector<uint32_t> items{At<objects::GameObject>(first).render, At<objects::GameObject>(second).render};
  EXPECT_EQ(Words(R().render_objects), items);
  // Taken before the scene pass to show that emptying resets the count but keeps the allocation
  // for the next frame.
  const uint16_t capacity = R().render_objects.capacity;
  View(panel_).zoom = kPanelZoomFixed;
  EXPECT_EQ(PanelScenePass(world_, Add(TARN_GUEST_ADDRESS(PanelScenePass), panel_), 1), 1u);
  EXPECT_EQ(R().render_objects.count, 0);
  EXPECT_EQ(R().render_objects.capacity, capacity);
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  // If the scene pass had not emptied the list, it would now hold four entries, each item twice.
  EXPECT_EQ(Words(R().render_objects), items) << "queued again, not after the last frame's";
}

TEST_F(MapPanelTest, SlotsFrom31OnSetNoChannelBit) {
  // The test needs slot indexes up to 39, so it installs its own zeroed array and sets data,
  // capacity and count together.
  const uint32_t slots = NewZeroed(40 * sizeof(ViewSlotRecord));
  w().view_slots.data = slots;
  w().view_slots.capacity = 40;
  w().view_slots.count = 40;
  // 30 is the last slot with a mask bit and 31 the first without. 33 guards against a shift count
  // that wraps: reduced to 5 bits it would be 1 and set the bit of channel 1.
  for (uint32_t k : {30u, 31u, 33u}) {
    SCOPED_TRACE(k);
    for (uint32_t j = 0; j < 40; ++j) Slot(j).view = j == k ? panel_ : 0;
    // Cleared each round so that a bit left by slot 30 can't pass for the result of slot 31 or 33.
    w().active_view_mask = 0;
    MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
    EXPECT_EQ(w().active_view_mask, k < 31 ? 1u << k : 0u);
    // This holds for slot 30 as well: it gets its bit in the active mask, yet the root's marks
    // stay 0 in every channel.
    for (uint32_t c = 0; c < kMapChannelCount; ++c) {
      ASSERT_EQ(At<MapTree>(tree_).nodes[kMapRoot].marks[c], 0) << "no channel's marks: " << c;
    }
  }
}

// One object per way through the walk: two are queued and three dropped, for a missing kShown
// flag, an invalid cell and a channel mask that doesn't meet the panel's.
TEST_F(MapPanelTest, TheRenderNodeListWalk) {
  SetSlots({panel_});
  using Flags = objects::ObjectFlagBits;
  const uint32_t not_eligible = MapObject(0);
  const uint32_t always = MapObject(Flags::kShown, objects::ObjectStateBits::kKeepShown);
  const uint32_t seen = MapObject(Flags::kShown);
  const uint32_t no_cell = MapObject(Flags::kShown);
  At<objects::GameObject>(no_cell).box_written = MapCellBits::kInvalid;
  const uint32_t other_panel = MapObject(Flags::kShown);
  Item(other_panel).map_channel_mask = 2;
  // Starts with every low bit set so that the expected 0 proves the walk clears the channel bits
  // of a kept item.
  Item(always).channel_bits = 0xFF;
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  const auto item = [&](uint32_t object) { return uint32_t(At<objects::GameObject>(object).render); };
  EXPECT_EQ(Words(R().render_objects), (std::vector<uint32_t>{item(always), item(seen)}));
  EXPECT_EQ(Item(always).channel_bits, 0u);
  EXPECT_EQ(Item(always).map_flags, render::RenderObjectMapBits::kAlwaysBits);
  // The distance is taken to the nearest point of the box, (20, 0, 0), so 20² = 400. Its centre
  // would give 420.75.
  EXPECT_EQ(Item(always).view_distance_squared, 400.0f) << "the squared distance from the camera point";
  EXPECT_EQ(Item(seen).channel_bits, render::kDrawnNow) << "MapObjectVisible ran for channel 0";
  EXPECT_EQ(Item(seen).drawing_object, seen);
  // The ineligible object's item was never handed to the visibility decision, so its
  // drawing_object keeps the zero it was created with.
  EXPECT_EQ(Item(not_eligible).drawing_object, 0u);
}

TEST_F(MapPanelTest, WideModeDrawsOnlyWhatIsInRange) {
  SetSlots({panel_});
  View(panel_).map_channel_mask = 0x801;
  // The item carries only 0x800, so it meets the panel through the wide bit alone.
  Item(MapObject(objects::ObjectFlagBits::kShown)).map_channel_mask = 0x800;
  // (1 / focal)² × height = 10: range squared 100, the object 20 away.
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  EXPECT_EQ(R().render_objects.count, 0);
  // The object's squared distance is 400, beyond the first range of 100. The larger height widens
  // the range enough to take it in, with nothing else changed.
  PanelView().height_value = 30.0f;
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  EXPECT_EQ(R().render_objects.count, 1);
}

TEST_F(MapPanelTest, PartsAndMarkers) {
  SetSlots({panel_});
  using State = objects::ObjectStateBits;
  // Returns the render item and not the object, because that is what the part list is expected to
  // hold.
  const auto part = [&](uint16_t state, uint8_t flags8, uint16_t mask) {
    const uint32_t object = NewObject({0, 0, 0});
    auto& o = At<objects::GameObject>(object);
    o.state = state;
    o.flags8 = flags8;
    o.render = NewZeroed(sizeof(render::RenderObject));
    At<render::RenderObject>(o.render).map_channel_mask = mask;
    AddTo(kKindListParts, object);
    return uint32_t(o.render);
  };
  // State 0x2000 alone keeps a part out, but kKeepShown overrides it. The three calls below add
  // parts that must be dropped, for that state, the kMarked flag and a mask of 2.
  const uint32_t shown = part(0, 0, 1), kept = part(0x2000 | State::kKeepShown, 0, 1);
  part(0x2000, 0, 1);
  part(0, objects::ObjectFlagBits::kMarked, 1);
  part(0, 0, 2);
  // Markers are reached from the object through its extension to the loaded record, and the record
  // itself is what the marker list receives.
  const auto marker = [&](uint16_t flags) {
    const uint32_t object = NewObject({0, 0, 0});
    auto& o = At<objects::GameObject>(object);
    o.ext = NewZeroed(sizeof(objects::ObjectExtension));
    const uint32_t record = NewZeroed(sizeof(render::LoadedRecord));
    At<render::LoadedRecord>(record).flags = flags;
    At<objects::ObjectExtension>(o.ext).loaded_record = record;
    AddTo(kKindListLights, object);
    return record;
  };
  // Both flag bits are needed: 0x0801 passes, while 0x0800 and 0x0001 each fail alone.
  const uint32_t shown_marker = marker(0x0801);
  marker(0x0800);
  marker(0x0001);
  AddTo(kKindListLights, NewObject({0, 0, 0}));  // no extension: no record
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  // Both lists keep the order in which the objects were added, so the comparison covers order as
  // well as content.
  EXPECT_EQ(Words(R().map_node_list), (std::vector<uint32_t>{shown, kept}));
  EXPECT_EQ(Words(R().map_marker_list), (std::vector<uint32_t>{shown_marker}));
}

TEST_F(MapPanelTest, NothingForAPanelWithoutMapChannels) {
  SetSlots({panel_});
  View(panel_).map_channel_mask = 0;
  // An otherwise eligible object is present, so the empty result comes from the panel's zero mask
  // and not from an empty list.
  MapObject(objects::ObjectFlagBits::kShown);
  MapPanelUpdate(world_, panel_, 0, 0, 0, 0);
  EXPECT_EQ(g_map_view->map_active, 0);
  EXPECT_EQ(R().render_objects.count, 0);
  // The log is empty too, so the update gives up before it reaches any logged routine.
  EXPECT_TRUE(calls_.empty());
}

// The two clocks react differently. The first takes hud_step, which a pause or a hold replaces
// with the paused step; the second ignores both. An overlong frame falls back to a fixed step, but
// for the first clock the pause wins.
TEST_F(MapPanelTest, HudClocks) {
  struct Case {
    const char* name;
    uint8_t first_pause, step_hold;
    float frame;
    float step, second;
  };
  const Case cases[] = {
      {"running", 0, 0, 0.02f, 0.02f, 0.02f},
      {"paused", 1, 0, 0.02f, kHudPausedStep, 0.02f},
      {"held", 0, 1, 0.02f, kHudPausedStep, 0.02f},
      {"a long frame", 0, 0, 0.5f, kHudFallbackStep, kHudFallbackStep},
      {"a long frame while paused", 1, 0, 0.5f, kHudPausedStep, kHudFallbackStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w().first_pause = c.first_pause;
    w().step_hold = c.step_hold;
    At<core::GameClock>(clock_).frame_delta = c.frame;
    // The clocks accumulate, so each case starts again from 1 and 2. The different values also
    // reveal a swap of the two.
    R().hud_clocks[0] = 1.0f;
    R().hud_clocks[1] = 2.0f;
    R().map_draw_bytes[0] = 1;
    R().map_draw_bytes[1] = 1;
    HudClockStep(world_, 1);
    EXPECT_EQ(R().hud_step, c.step);
    // The comparison is exact, so the expected value is formed by the same float addition instead
    // of a rounded literal.
    EXPECT_EQ(R().hud_clocks[0], 1.0f + c.step);
    EXPECT_EQ(R().hud_clocks[1], 2.0f + c.second);
    EXPECT_EQ(R().map_draw_bytes[0], 0) << "the pre-pass ran";
    EXPECT_EQ(R().map_draw_bytes[1], 0);
  }
}

TEST_F(MapPanelTest, ThePrePassCollectsUpToFourMarkedRecords) {
  // A light whose render set carries owner (0 for none), and one linked to another light through
  // a game object's light holder.
  const auto with_set = [&](uint32_t light, uint32_t owner) {
    At<render::LoadedRecord>(light).render_set = NewZeroed(sizeof(render::RenderSet));
    At<render::RenderSet>(At<render::LoadedRecord>(light).render_set).word0 = owner;
    return light;
  };
  // The parent is not stored directly. The record links to a game object whose extension holds the
  // parent record, so the chain built here is record, link object, extension, parent.
  const auto record = [&](uint8_t type, uint32_t parent, uint16_t flags) {
    const uint32_t r = NewZeroed(sizeof(render::LoadedRecord));
    At<render::LoadedRecord>(r).type = type;
    At<render::LoadedRecord>(r).flags = flags;
    if (parent != 0) {
      const uint32_t link = NewZeroed(sizeof(objects::GameObject));
      At<objects::GameObject>(link).ext = NewZeroed(sizeof(objects::ObjectExtension));
      At<objects::ObjectExtension>(At<objects::GameObject>(link).ext).loaded_record = parent;
      At<render::LoadedRecord>(r).link_object = link;
    }
    return r;
  };
  const auto object_with = [&](uint32_t r) {
    const uint32_t object = NewObject({0, 0, 0});
    At<objects::GameObject>(object).ext = NewZeroed(sizeof(objects::ObjectExtension));
    At<objects::ObjectExtension>(At<objects::GameObject>(object).ext).loaded_record = r;
    AddTo(kKindListLights, object);
  };
  const uint32_t root = with_set(record(render::kMarkerRecordType, 0, 0), 0x0A0);
  const uint32_t ownerless = with_set(record(render::kMarkerRecordType, 0, 0), 0);
  const uint32_t activated = record(render::kMarkerRecordType, root, render::LoadedRecordFlags::kActivate);
  const uint32_t child = record(render::kMarkerRecordType, root, 0);
  const uint32_t other_type = record(3, 0, 0);
  const uint32_t no_owner = record(render::kMarkerRecordType, ownerless, 0);
  std::vector<uint32_t> tops;
  for (int k = 0; k < 5; ++k) tops.push_back(with_set(record(render::kMarkerRecordType, 0, 0), 0x0B0));
  // Walking the list, activated and child both lead to root, which also appears twice itself but
  // is stored once. Type 3 and the ownerless chain add nothing. The first three tops fill the four
  // places, and the last two find no room.
  for (uint32_t r : {activated, child, other_type, no_owner, root, root, tops[0], tops[1], tops[2], tops[3], tops[4]}) {
    object_with(r);
  }
  HudPrePass(world_);
  EXPECT_EQ(w().marked_count, 4);
  const uint32_t expected[4] = {root, tops[0], tops[1], tops[2]};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(w().marked_objects[k], expected[k]) << k;
  const std::vector<std::string_view> routines = Routines();
  // The refresh runs once for each of the 11 objects, including duplicates, rejected records and
  // those after the fourth place is taken, so a full table must not end the loop early.
  EXPECT_EQ(std::count(routines.begin(), routines.end(), "NodeRecordRefresh"), 11);
  const std::vector<core::StepOrderEntry> activations = [&] {
    std::vector<core::StepOrderEntry> found;
    for (const auto& call : calls_) if (call.step == "NodeRecordActivate") found.push_back(call);
    return found;
  }();
  // Activation depends on the record's own kActivate flag and gets that record, not the root it
  // leads to.
  EXPECT_EQ(activations, (std::vector<core::StepOrderEntry>{{"NodeRecordActivate", {activated, 0, 0}}}));
}

}  // namespace
}  // namespace tarn::app
