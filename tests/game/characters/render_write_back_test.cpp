// What the render side hands back after drawing, and the effect visibility jobs: the shared walk
// of two job threads over list 18, the visibility test's countdown, children and depth bound, the
// hold, and the tree job that rearms the walk.
#include "game/characters/render_write_back.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "game/app/frame_job_hooks.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/heap.h"
#include "game/core/short_array.h"
#include "game/core/step_order_log.h"
#include "game/objects/frame_arena.h"
#include "game/objects/object_snapshot.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/material_set.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/particles/batch_binding.h"
#include "orvix/console/thread_local_storage.h"
#include "tests/support/frame_arena_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using app::WorldRecord;
using objects::ObjectTypeBits;
using orvix::be;
using render::BatchInstance;

// Holds a live world and one shared batch source whose flag makes instances that play it due once
// their countdown is 0. Tests hang instances on objects through bindings, then either put the
// objects in list 18 and run RunEffectFrame or call the node test directly. The walk counter is a
// global that the jobs share, so SetUp zeroes it for each test.
class WriteBackTest : public test::FrameArenaTest {
 protected:
  void SetUp() override {
    FrameArenaTest::SetUp();
    if (HasFatalFailure()) return;
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    const uint32_t slot = orvix::console::KeTlsAlloc();
    ASSERT_NE(slot, orvix::console::kTlsOutOfIndexes);
    A().thread_slot = slot;
    world_ = NewZeroed(sizeof(WorldRecord));
    *app::kCurrentWorld = world_;
    *g_effect_walk_taken = 0;
    source_ = NewZeroed(sizeof(render::BatchSource));
    At<render::BatchSource>(source_).flags = kEffectAlwaysEvaluated;
  }
  void TearDown() override {
    // A test may end with the thread value at 1, as the write-back test does, so it is put back
    // here.
    orvix::console::KeTlsSetValue(A().thread_slot, 0);
    *app::kCurrentWorld = 0;
    *render::g_world_copy_reference = 0;
    FrameArenaTest::TearDown();
  }
  WorldRecord& W() { return At<WorldRecord>(world_); }
  void SetThreadValue(uint32_t v) { orvix::console::KeTlsSetValue(A().thread_slot, v); }

  // An instance playing source (0 for none) with a countdown.
  uint32_t NewInstance(uint32_t source, uint8_t countdown = 0) {
    const uint32_t instance = NewZeroed(sizeof(BatchInstance));
    At<BatchInstance>(instance).source = source;
    At<BatchInstance>(instance).visibility_countdown = countdown;
    return instance;
  }
  BatchInstance& I(uint32_t instance) { return At<BatchInstance>(instance); }
  uint32_t Binding(uint32_t instance) {
    const uint32_t binding = NewZeroed(sizeof(scene::BatchBinding));
    At<scene::BatchBinding>(binding).instance = instance;
    return binding;
  }
  // The child gets a fresh binding on each call, so one instance can hang in several places, even
  // below its own descendant as the cycle test needs.
  void AddChild(uint32_t parent, uint32_t slot, uint32_t child) { I(parent).child_bindings[slot] = Binding(child); }
  // An effect-carrying object whose tree's root is instance.
  uint32_t NewEffectObject(uint32_t instance) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    Object(object).type = ObjectTypeBits::kEffectTree;
    Extension(object).batch_binding = Binding(instance);
    return object;
  }
  // World list 18 holding entries, tagged_count of them tagged.
  void SetEffects(const std::vector<uint32_t>& entries, uint32_t tagged_count = 0) {
    app::WorldListRecord& l = W().kind_lists[app::kKindListEffects];
    // One word more than the entries, so an empty list still has storage. tagged_count is taken as
    // given: the caller must pass the number of tagged words in entries, since the walk's length
    // is count minus that number.
    l.data = NewZeroed(4 * uint32_t(entries.size() + 1));
    l.capacity = uint32_t(entries.size() + 1);
    l.count = uint32_t(entries.size());
    l.tagged_count = tagged_count;
    for (uint32_t i = 0; i < entries.size(); ++i) At<be<uint32_t>>(l.data + 4 * i) = entries[i];
  }
  // One frame of the three jobs: the two visibility jobs at once, then the tree job.
  void RunEffectFrame() {
    // Both threads take positions from one shared counter, so between them they cover the list
    // once. They must be joined before the tree job starts, because that job sets the counter back
    // to 0 and a thread still walking would take positions a second time.
    std::thread a([this] { app::CallHook("WorldCharacterStep", app::g_frame_job_hooks.world_character_step, world_); });
    std::thread b([this] { app::CallHook("WorldCharacterStep", app::g_frame_job_hooks.world_character_step, world_); });
    a.join();
    b.join();
    app::CallHook("EffectTreeUpdate", app::g_frame_job_hooks.effect_tree_update);
  }

  uint32_t world_ = 0;
  uint32_t source_ = 0;
};

TEST_F(WriteBackTest, TheRenderSidesFieldsGoBackToTheLiveRecords) {
  const auto listed = [this](uint32_t type) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    Object(object).type = type;
    Object(object).render = NewZeroed(sizeof(render::RenderObject));
    render::RenderObject& r = At<render::RenderObject>(Object(object).render);
    r.flags2 = 0x0001;
    r.channel_bits = 0x10;
    r.visible_mark = 0x00;
    r.level_shown = 0x55;
    Object(object).arena_handle = objects::ObjectSnapshotWrite(arena_, object);
    EXPECT_NE(Object(object).arena_handle, 0u);
    return object;
  };
  const uint32_t drawn = listed(ObjectTypeBits::kRenderObject);
  const uint32_t light = listed(ObjectTypeBits::kRenderObject | ObjectTypeBits::kLoadedRecord);
  const uint32_t no_render_bit = listed(0);
  const uint32_t stale = listed(ObjectTypeBits::kRenderObject);
  // The offset stays right and just the tag changes, so the handle still leads to readable page
  // memory and has to be turned down by its tag.
  Object(stale).arena_handle = kOtherTag | (Object(stale).arena_handle & render::kArenaOffsetMask);
  for (const uint32_t o : {drawn, light, stale}) {
    render::RenderObject& record = At<render::RenderObject>(PageAt(Object(o).arena_handle) + 92);
    record.flags2 = 0x0042;
    record.channel_bits = 0x80000003;
    record.visible_mark = 0xFF;
    record.level_shown = 0x99;  // not handed back
  }
  const uint32_t copy = objects::ArenaAlloc(arena_, sizeof(WorldRecord));
  ASSERT_NE(copy, 0u);
  At<WorldRecord>(copy).active_view_mask = 0x6;
  At<WorldRecord>(copy).present_only = 1;
  *render::g_world_copy_reference = kTag | (copy - page_);
  W().active_view_mask = 0x1;

  // With 0 in the slot the pass must do nothing, even though changed records and a valid world
  // copy are waiting. This comes first because the run below overwrites the same fields.
  SetThreadValue(0);
  app::CallHook("WorldPostPresentPass", app::g_frame_job_hooks.world_post_present_pass, world_);
  EXPECT_EQ(At<render::RenderObject>(Object(drawn).render).flags2, 0x0001u) << "outside the render side";
  EXPECT_EQ(W().active_view_mask, 0x1u);

  orvix::test::LogCapture log;
  SetThreadValue(1);
  // The job is handed the copy, not the live world. The pass has to find the live record itself,
  // which the last two checks read.
  app::CallHook("WorldPostPresentPass", app::g_frame_job_hooks.world_post_present_pass, copy);
  const render::RenderObject& back = At<render::RenderObject>(Object(drawn).render);
  EXPECT_EQ(back.flags2, 0x0042u);
  EXPECT_EQ(back.channel_bits, 0x80000003u);
  EXPECT_EQ(back.visible_mark, 0xFFu);
  EXPECT_EQ(back.level_shown, 0x55u);
  // Each is left alone for its own reason: light carries the loaded record bit next to the render
  // bit, no_render_bit lacks the render bit, and stale has another frame's tag. Just the last one
  // is reported, hence the count of 1 below.
  for (const uint32_t o : {light, no_render_bit, stale}) {
    EXPECT_EQ(At<render::RenderObject>(Object(o).render).flags2, 0x0001u) << "left alone: " << o;
  }
  EXPECT_EQ(log.Count("is stale"), 1u) << "the stale record, with its debug break";
  EXPECT_EQ(W().active_view_mask, 0x6u);
  EXPECT_EQ(W().present_only, 1u);
}

TEST_F(WriteBackTest, TwoJobThreadsVisitEachObjectOnceAFrame) {
  constexpr uint32_t kObjects = 10;
  // It must not reach 0 within the three frames, since a due instance is rearmed and that would
  // hide the number of visits. From 5 it goes to 4, 3 and 2, so a second visit in one frame would
  // show as a lower value.
  constexpr uint8_t kCountdown = 5;  // each visit takes one off
  std::vector<uint32_t> roots, entries;
  for (uint32_t i = 0; i < kObjects; ++i) {
    roots.push_back(NewInstance(source_, kCountdown));
    entries.push_back(NewEffectObject(roots.back()));
  }
  // Two tagged entries among them: the walk covers count minus tagged positions, so the two live
  // entries after the ten wait for the list's compaction.
  entries.insert(entries.begin() + 3, 0x40000001);
  entries.insert(entries.begin() + 7, 0x40000011);
  const uint32_t behind[] = {NewInstance(source_, kCountdown), NewInstance(source_, kCountdown)};
  for (const uint32_t b : behind) entries.push_back(NewEffectObject(b));
  // The list has 14 entries, 2 of them tagged, so the walk covers 14 - 2 = 12 positions. Those
  // hold the ten roots and both tagged words; positions 12 and 13 are the objects behind.
  SetEffects(entries, 2);
  std::vector<core::StepOrderEntry> calls;
  core::StepOrderLogInstall(&calls);
  for (uint8_t frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    RunEffectFrame();
    for (uint32_t i = 0; i < kObjects; ++i) EXPECT_EQ(I(roots[i]).visibility_countdown, kCountdown - frame) << i;
    EXPECT_EQ(*g_effect_walk_taken, 0u) << "rearmed for the next frame";
  }
  core::StepOrderLogInstall(nullptr);
  for (const uint32_t b : behind) EXPECT_EQ(I(b).visibility_countdown, kCountdown) << "past the walked range";
  uint32_t updates = 0;
  for (const core::StepOrderEntry& c : calls) updates += c.step == "BatchInstanceQueueDraw" ? 1 : 0;
  EXPECT_EQ(updates, 3 * kObjects) << "the tree job walks the same range";
}

TEST_F(WriteBackTest, AnEmptyListEndsBothWalksAtOnce) {
  SetEffects({});
  std::vector<core::StepOrderEntry> calls;
  core::StepOrderLogInstall(&calls);
  RunEffectFrame();
  core::StepOrderLogInstall(nullptr);
  EXPECT_EQ(*g_effect_walk_taken, 0u);
  // Comparing the whole log shows that the tree job still runs once on an empty list and queues
  // nothing.
  EXPECT_EQ(calls, (std::vector<core::StepOrderEntry>{{"EffectTreeUpdate", {0, 0, 0}}}));
}

TEST_F(WriteBackTest, AnInstanceIsTestedWhenDueAndItsChildrenAlways) {
  struct Case {
    const char* name;
    uint32_t source_flags;
    int32_t live;
    uint8_t countdown;
    uint8_t countdown_after_max;  // 1 after a rearm (0 or 1), else the exact value
    bool tested;
  };
  // An instance is tested when its countdown is 0 and its source is always evaluated or it has
  // live slots. In the third case the countdown is 0 but neither condition holds, so in_view keeps
  // its 0x7 and nothing is rearmed. In the last case 2 drops to 1 and in_view stays as well.
  const Case cases[] = {
      {"always evaluated and due", kEffectAlwaysEvaluated, 0, 0, 1, true},
      {"live slots make it due", 0, 3, 0, 1, true},
      {"neither: never tested itself", 0, 0, 0, 0, false},
      {"a countdown keeps last frame's answer", kEffectAlwaysEvaluated, 0, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t source = NewZeroed(sizeof(render::BatchSource));
    At<render::BatchSource>(source).flags = c.source_flags;
    const uint32_t root = NewInstance(source, c.countdown);
    I(root).live_count = c.live;
    I(root).in_view = 0x7;  // neither answer
    I(root).view_distance_sq = 5.0f;
    // The child plays a source that makes it due, so it is tested even where the root is not: the
    // walk goes down the tree whatever it decided for the parent.
    const uint32_t child = NewInstance(source_, 0);
    AddChild(root, 9, child);
    const uint32_t object = NewEffectObject(root);
    EffectNodeVisibility(object, world_, root);
    EXPECT_EQ(I(root).in_view, c.tested ? 1u : 0x7u) << "no test bits: seen";
    EXPECT_LE(I(root).visibility_countdown, c.countdown_after_max);
    if (!c.tested && c.countdown != 0) {
      EXPECT_EQ(I(root).visibility_countdown, c.countdown - 1);
    }
    EXPECT_EQ(I(root).view_distance_sq, 5.0f) << "an unplaced object is measured by no camera";
    EXPECT_EQ(I(child).in_view, 1u) << "the child is visited";
  }
}

TEST_F(WriteBackTest, ACyclicTreeEndsAtTheDepthBound) {
  const uint32_t root = NewInstance(source_, 0);
  const uint32_t below = NewInstance(source_, 0);
  AddChild(root, 0, below);
  // The two instances name each other, so a walk without a bound would recurse until the stack ran
  // out. That the call below returns is the main check; the in_view values show that the bound
  // still lets it reach both.
  AddChild(below, 15, root);  // back to the root
  const uint32_t object = NewEffectObject(root);
  EffectNodeVisibility(object, world_, root);
  // Each level took one off the countdown of a due instance or rearmed it: both were visited.
  EXPECT_EQ(I(root).in_view, 1u);
  EXPECT_EQ(I(below).in_view, 1u);
}

TEST_F(WriteBackTest, TheHoldSkipsTheTestButNotTheTreeStep) {
  // The hold stops the visibility step for an object, not the tree job. held stays at 3 and is
  // still queued, while running drops to 2 because its object ignores the hold. complete and
  // unplayed stay at 3 and are kept off the queue too, one by its status, the other because it has
  // no source.
  W().step_hold = 1;
  const uint32_t held = NewInstance(source_, 3);
  const uint32_t running = NewInstance(source_, 3);
  const uint32_t complete = NewInstance(source_, 3);
  I(complete).status = render::kBatchComplete;
  const uint32_t unplayed = NewInstance(0, 3);
  const uint32_t ignores = NewEffectObject(running);
  Object(ignores).flags11 = objects::ObjectHoldBits::kIgnoresHold;
  SetEffects({NewEffectObject(held), ignores, NewEffectObject(complete), NewEffectObject(unplayed)});
  std::vector<core::StepOrderEntry> calls;
  core::StepOrderLogInstall(&calls);
  RunEffectFrame();
  core::StepOrderLogInstall(nullptr);
  EXPECT_EQ(I(held).visibility_countdown, 3u);
  EXPECT_EQ(I(running).visibility_countdown, 2u);
  EXPECT_EQ(I(complete).visibility_countdown, 3u);
  EXPECT_EQ(I(unplayed).visibility_countdown, 3u);
  EXPECT_EQ(calls, (std::vector<core::StepOrderEntry>{{"EffectTreeUpdate", {0, 0, 0}},
                                                       {"BatchInstanceQueueDraw", {held, 0, 0}},
                                                       {"BatchInstanceQueueDraw", {running, 0, 0}}}));
}

// The tree job queues, down the child bindings, the bindings of the instances the frame left
// visible: a hidden child's own binding stays off the queue, its visible child does not, and each
// frame's queue starts empty.
TEST_F(WriteBackTest, TheTreeJobQueuesTheVisibleNodesOfEachTreeEveryFrame) {
  const uint32_t renderer = NewZeroed(sizeof(render::SceneRenderer));
  *render::g_renderer = renderer;
  const uint32_t set = NewZeroed(sizeof(render::MaterialSet));
  At<render::MaterialSet>(set).record_count = 1;  // drawn through its material records
  // A template drawn through the set whose child slots 1 and 4 hold the same template.
  const uint32_t drawn = NewZeroed(sizeof(render::BatchSource));
  render::BatchSource& d = At<render::BatchSource>(drawn);
  d.flags = kEffectAlwaysEvaluated;
  d.render_object = set;
  // The template names itself as the child of slots 1 and 4, so one record serves each level of
  // the tree. child_count is 5 because it runs up to the highest slot in use, 4, and takes in the
  // empty slots before it.
  d.child_emitters[1].source = drawn;
  d.child_emitters[4].source = drawn;
  d.child_count_known = 1;
  d.child_count = 5;
  const auto node = [&](uint8_t visible) {
    const uint32_t instance = NewInstance(drawn);
    I(instance).visible = visible;
    // This binding is separate from the ones AddChild and NewEffectObject make for the same
    // instance. The expected list is built from it, so the queue must hold the instance's root
    // binding, not the one it was reached by.
    I(instance).root_binding = Binding(instance);
    return instance;
  };
  const uint32_t root = node(1), hidden = node(0), below_hidden = node(1), second = node(1), unslotted = node(1);
  AddChild(root, 1, hidden);
  AddChild(hidden, 4, below_hidden);
  AddChild(root, 4, second);
  AddChild(root, 2, unslotted);  // its template slot holds no template
  SetEffects({NewEffectObject(root)});
  // Depth first in slot order: the root, then what lies below slot 1, then slot 4. unslotted is
  // missing although it is visible, because slot 2 of the template has no source.
  const std::vector<uint32_t> expected = {I(root).root_binding, I(below_hidden).root_binding, I(second).root_binding};
  core::ShortArray& queue = At<render::SceneRenderer>(renderer).pointer_list_a;
  // Two frames are needed: a queue that was not emptied in between would hold six entries after
  // the second.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    RunEffectFrame();
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < queue.count; ++i) got.push_back(At<be<uint32_t>>(queue.data + 4 * i));
    EXPECT_EQ(got, expected);
  }
  // The queue's array is heap memory, unlike the renderer record that points to it, so it has to
  // be given back separately.
  core::HeapFreeLocked(queue.data);
  *render::g_renderer = 0;
}

TEST_F(WriteBackTest, AnEffectWithoutARenderObjectIsTestedByABoxOfItsRadius) {
  render::BatchSource& d = At<render::BatchSource>(source_);
  d.flags = kEffectAlwaysEvaluated | 0x04000000;  // a visibility test wanted
  d.param820 = 2.0f;
  const uint32_t root = NewInstance(source_, 0);
  const uint32_t boxed = NewEffectObject(root);
  Object(boxed).type = Object(boxed).type | ObjectTypeBits::kBoundsBox;
  objects::ObjectBounds& b = SetBounds(boxed, objects::kBoundsBoxBytes);
  b.world.min = {0.0f, 2.0f, 4.0f};
  b.world.max = {2.0f, 4.0f, 8.0f};
  I(root).in_view = 0x7;
  EffectNodeVisibility(boxed, world_, root);
  // The radius replaces the old half extents: x and y grow from 1 to 2 on each side of the centre,
  // while z had 2 already and keeps its 4 to 8.
  const float expected[6] = {-1.0f, 1.0f, 4.0f, 3.0f, 5.0f, 8.0f};  // the centre (1, 3, 6) +- 2
  const float got[6] = {b.world.min.x, b.world.min.y, b.world.min.z, b.world.max.x, b.world.max.y, b.world.max.z};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  EXPECT_NE(Object(boxed).box_written & objects::kBoxWritten, 0u);
  EXPECT_EQ(I(root).in_view, 0u) << "a world without views sees nothing";

  // This instance plays the same source, so a visibility test is wanted here too, but its object
  // lacks the bounds bit and has no box to test.
  const uint32_t unbounded_root = NewInstance(source_, 0);
  I(unbounded_root).in_view = 0x7;
  EffectNodeVisibility(NewEffectObject(unbounded_root), world_, unbounded_root);
  EXPECT_EQ(I(unbounded_root).in_view, 0u) << "without bounds there is nothing to see";
}

}  // namespace
}  // namespace tarn::characters
