// The render side's snapshot of the world: arena copies, the groups' active flag, the render
// records of the listed objects, the world copy with its copied lists, views and pass entries,
// and a page without room for the copy.
#include "game/characters/render_snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/app/frame_job_hooks.h"
#include "game/app/hud_passes.h"
#include "game/app/render_records.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_lookups.h"
#include "game/app/world_record.h"
#include "game/objects/frame_arena.h"
#include "game/objects/object_snapshot.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object.h"
#include "game/render/view_record.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "orvix/console/thread_local_storage.h"
#include "tests/support/frame_arena_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::characters {
namespace {

using app::WorldRecord;
using objects::ObjectTypeBits;
using orvix::be;

// Runs the render snapshot against a world built in test memory. The helpers fill the live record
// and its lists, BuildAsTheJob makes the copy, and RenderSideWorld reads back which world a render
// thread gets. The arena's thread slot tells the two sides apart: the thread holds 1 while it acts
// as the render side and 0 the rest of the time, so one test thread can play both.
class RenderSnapshotTest : public test::FrameArenaTest {
 protected:
  void SetUp() override {
    FrameArenaTest::SetUp();
    // A fatal failure in the base SetUp ends just that function, so without this check the lines
    // below would go on with an arena that was not set up.
    if (HasFatalFailure()) return;
    // The global's address is rounded down to a 64 KB boundary and one block of that size is
    // committed: 0x82A41234 would give 0x82A40000 to 0x82A4FFFF. This has to come before the write
    // to kCurrentWorld below.
    CommitOrFail(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000);
    const uint32_t slot = orvix::console::KeTlsAlloc();  // slots belong to the test's memory
    ASSERT_NE(slot, orvix::console::kTlsOutOfIndexes);
    A().thread_slot = slot;
    world_ = NewZeroed(sizeof(WorldRecord));
    WorldRecord& w = At<WorldRecord>(world_);
    w.active_view_mask = 0x8001;
    w.slot_mask_excluded = 1;  // near the end of the record
    w.batch_mesh = 0x12345678;  // the last field the render side reads
    *app::kCurrentWorld = world_;
    *render::g_world_copy_reference = kOtherTag;  // last frame's
  }
  void TearDown() override {
    orvix::console::KeTlsSetValue(A().thread_slot, 0);
    *app::kCurrentWorld = 0;
    FrameArenaTest::TearDown();
  }
  // As the render snapshot job runs it: its thread's slot value set.
  void BuildAsTheJob() {
    // The value is set just around the call, so the checks that follow run with 0 again and see
    // the world as other threads do.
    orvix::console::KeTlsSetValue(A().thread_slot, 1);
    app::CallHook("WorldRenderSnapshot", app::g_frame_job_hooks.world_render_snapshot, world_);
    orvix::console::KeTlsSetValue(A().thread_slot, 0);
  }
  // CurrentWorld as a render-side job sees it.
  uint32_t RenderSideWorld() {
    orvix::console::KeTlsSetValue(A().thread_slot, 1);
    const uint32_t world = app::CurrentWorld();
    orvix::console::KeTlsSetValue(A().thread_slot, 0);
    return world;
  }
  WorldRecord& W() { return At<WorldRecord>(world_); }
  bool InPage(uint32_t address) { return address >= page_ && address < page_ + kPageBytes; }

  // A one-word list of the world holding entries (bit 0 tags one), with room for capacity.
  void SetList(uint32_t kind, std::vector<uint32_t> entries, uint32_t capacity = 8) {
    app::WorldListRecord& l = W().kind_lists[kind];
    // Storage goes by capacity, not by the number of entries, because the snapshot copies the full
    // capacity. The loop below does not check that entries fits into it.
    l.data = NewZeroed(4 * capacity);
    l.capacity = capacity;
    l.count = uint32_t(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) At<be<uint32_t>>(l.data + 4 * i) = entries[i];
  }
  // An object of the type with a render object (kRenderObject) and no render record.
  uint32_t NewListed(uint32_t type) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    Object(object).type = type;
    Object(object).arena_handle = render::kNoArenaHandle;
    if (type & ObjectTypeBits::kRenderObject) Object(object).render = NewZeroed(sizeof(render::RenderObject));
    return object;
  }
  // A view with a render record, as the view snapshot copies it.
  uint32_t NewView() {
    const uint32_t view = NewZeroed(sizeof(render::ViewRecord));
    render::ViewRecord& v = At<render::ViewRecord>(view);
    v.width = 320;
    v.height = 200;
    v.height_fraction = 0.5f;
    const uint32_t record = NewZeroed(sizeof(render::ViewRenderRecord));
    At<render::ViewRenderRecord>(record).ref_count = 1;
    v.render_record = record;
    return view;
  }

  uint32_t world_ = 0;
};

TEST_F(RenderSnapshotTest, ArenaCopyRoundsToWordsAndRefusesWhatPassesThePage) {
  const uint32_t source = NewZeroed(16);
  for (uint32_t i = 0; i < 16; ++i) At<uint8_t>(source + i) = uint8_t(0xA0 + i);
  struct Case {
    const char* name;
    uint32_t cursor;
    uint32_t size;
    uint32_t advanced;  // bytes the cursor moves; refused when the copy gives 0
    bool refused;
  };
  // Sizes round up to whole words, so 5 takes 8. At offset kPageBytes - 8 a 4-byte copy ends one
  // word before the page's end and passes, while 5 bytes become 8, reach the end and are refused.
  // 0xFFFFFFFE plus 3 wraps to 1, which rounds down to 0, so without a check for the wrap it would
  // pass for an empty copy.
  const Case cases[] = {
      {"nothing", kTag | 0x100, 0, 0, false},
      {"whole words", kTag | 0x100, 8, 8, false},
      {"a partial word", kTag | 0x100, 5, 8, false},
      {"up to the page's last word", kTag | (kPageBytes - 8), 4, 4, false},
      {"a word that would end the page", kTag | (kPageBytes - 4), 4, 0, true},  // the cursor cannot hold it
      {"past the page's end", kTag | (kPageBytes - 8), 5, 0, true},
      {"a size that wraps when rounded", kTag | 0x100, 0xFFFFFFFE, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    A().cursor = c.cursor;
    // A non-zero fill lets the later checks tell written bytes from untouched ones. The min keeps
    // it inside the page: with the cursor at kPageBytes - 4 there are 4 bytes left to fill, not 8.
    orvix::console::GuestMemset(PageAt(c.cursor), 0xEE, std::min<uint32_t>(8, kPageBytes - Offset()));
    orvix::test::LogCapture log;
    const uint32_t copy = ArenaCopy(arena_, source, c.size);
    EXPECT_EQ(A().cursor, c.cursor + c.advanced);
    if (c.refused) {
      EXPECT_EQ(copy, 0u);
      EXPECT_EQ(log.Count("pass the arena page's end") + log.Count("cannot lie in the arena page"), 1u);
      continue;
    }
    EXPECT_EQ(copy, PageAt(c.cursor)) << "the copy starts at the cursor";
    EXPECT_EQ(std::memcmp(memory().At<uint8_t>(copy), memory().At<uint8_t>(source), c.size), 0);
    // For size 5 this reads bytes 5 to 7. They held 0xEE before, so 0 shows that the copy clears
    // the rest of its last word instead of leaving old page contents there.
    for (uint32_t i = c.size; i < c.advanced; ++i) EXPECT_EQ(At<uint8_t>(copy + i), 0u) << "padding " << i;
    if (c.size == 0) {
      EXPECT_EQ(At<uint8_t>(copy), 0xEEu) << "nothing copied";
    }
  }
}

TEST_F(RenderSnapshotTest, ArenaCopyFromUnmappedMemoryLeavesItsBlockAsItWas) {
  A().cursor = kTag | 0x100;
  orvix::console::GuestMemset(PageAt(A().cursor), 0xEE, 8);
  orvix::test::LogCapture log;
  const uint32_t copy = ArenaCopy(arena_, 0x20, 8);  // page 0 is never mapped
  // The block is reserved although nothing could be read: the address is non-zero and the cursor
  // moves by 8, just as for a good copy. The return value does not show the failure; the log line
  // does.
  EXPECT_EQ(copy, PageAt(kTag | 0x100));
  EXPECT_EQ(A().cursor, kTag | 0x108u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(At<uint8_t>(copy + i), 0xEEu) << i;
  EXPECT_EQ(log.Count("are not readable guest memory"), 1u);
}

// The group's flag is found by looking through its member list, not just at the listed object that
// led to it: a comes first and is inactive, so the second case needs the search to go on to b. The
// pass then stamps the group with the frame's number, which lets it skip the group when the next
// listed member leads there again.
TEST_F(RenderSnapshotTest, AGroupIsActiveWhileAMemberIsAndIsDoneOncePerFrame) {
  // Members a (inactive) and b (active when the case says), both list-16 objects of one group.
  const uint32_t group = NewZeroed(sizeof(scene::MeshGroup));
  const uint32_t a = NewListed(ObjectTypeBits::kRenderObject);
  const uint32_t b = NewListed(ObjectTypeBits::kRenderObject);
  scene::MeshGroup& g = At<scene::MeshGroup>(group);
  g.members.data = NewZeroed(8);
  g.members.capacity = 2;
  g.members.count = 2;
  At<be<uint32_t>>(g.members.data) = a;
  At<be<uint32_t>>(g.members.data + 4) = b;
  const uint32_t ungrouped = NewListed(ObjectTypeBits::kRenderObject);
  for (const uint32_t o : {a, b}) At<render::RenderObject>(Object(o).render).pointer_array = group;
  SetList(app::kKindListRenderNodes, {a, b, ungrouped});
  struct Case {
    const char* name;
    bool b_active;
    uint8_t flags_before;
    bool stamped_already;  // the group carries this frame's stamp before the update
    uint8_t flags_after;
  };
  // 0x20 is the active flag and 0x01 another bit that has to survive: 0x21 becomes 0x01, and 0x01
  // becomes 0x21. In the last case b is active yet the flags stay 0x01, because the stamp makes
  // the pass skip the group.
  const Case cases[] = {
      {"no member active clears the flag", false, 0x21, false, 0x01},
      {"an active member sets it", true, 0x01, false, 0x21},
      {"a group done this frame is left alone", true, 0x01, true, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<render::RenderObject>(Object(b).render).flags = c.b_active ? kGroupMemberActive : 0u;
    g.flags = c.flags_before;
    // The pass works with the counter raised by one. With the counter at 7 this frame's stamp is
    // 8, so a group at 8 is done and a group at 7 is still due.
    const uint32_t stamp = *g_group_frame_counter + 1u;
    g.value = c.stamped_already ? stamp : stamp - 1u;
    app::CallHook("WorldNodePass", app::g_frame_job_hooks.world_node_pass, world_);
    EXPECT_EQ(*g_group_frame_counter, stamp);
    EXPECT_EQ(g.value, stamp);
    EXPECT_EQ(g.flags, c.flags_after);
  }
}

TEST_F(RenderSnapshotTest, ListedObjectsGetRenderRecordsOnceInListOrder) {
  const uint32_t light = NewListed(ObjectTypeBits::kLoadedRecord);
  const uint32_t node = NewListed(ObjectTypeBits::kRenderObject);
  const uint32_t effect = NewListed(ObjectTypeBits::kEffectTree);
  const uint32_t parts = NewListed(ObjectTypeBits::kPartsObject);
  const uint32_t tagged = NewListed(ObjectTypeBits::kRenderObject);
  const uint32_t kept = NewListed(ObjectTypeBits::kRenderObject);
  A().cursor = kTag | 0x40;
  Object(kept).arena_handle = kTag | 0x10;  // made earlier this frame
  SetList(app::kKindListLights, {light});
  // These four entries add one record: the tagged word is passed over, kept already has a handle
  // with this frame's tag, and the second node finds the handle that its first entry got.
  SetList(app::kKindListRenderNodes, {node, tagged | app::kWorldListTag, kept, node});
  SetList(app::kKindListParts, {parts});
  SetList(app::kKindListEffects, {effect});
  orvix::test::LogCapture log;
  BuildAsTheJob();

  const render::FrameArenaList& made = A().object_list;
  ASSERT_EQ(made.count, 4u);
  // Effects come before parts although the test fills the parts list first. The order is the
  // builder's own walk over the lists, not the order in which they were set up.
  const uint32_t order[] = {light, node, effect, parts};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(At<be<uint32_t>>(made.data + 4 * i), order[i]) << i;
    EXPECT_TRUE(app::RenderRecordHandleCurrent(Object(order[i]).arena_handle)) << i;
  }
  EXPECT_EQ(Object(kept).arena_handle, kTag | 0x10u);
  EXPECT_EQ(Object(tagged).arena_handle, render::kNoArenaHandle);
  EXPECT_EQ(app::ObjectRenderRecordGet(node), PageAt(Object(node).arena_handle) + app::kPacketRenderRecordOffset);
  EXPECT_EQ(log.Count("GuestDebugBreak"), 0u);
}

TEST_F(RenderSnapshotTest, ALightsCopyNamesTheRenderRecordsOfTheObjectsItReaches) {
  const uint32_t light = NewListed(ObjectTypeBits::kLoadedRecord);
  const uint32_t record = NewZeroed(sizeof(render::LoadedRecord));
  Extension(light).loaded_record = record;
  render::LoadedRecord& r = At<render::LoadedRecord>(record);
  r.slot = render::kNoRecordSlot;
  r.flags = render::LightFlags::kOwnsLists;
  const uint32_t caster = NewListed(ObjectTypeBits::kRenderObject);
  const uint32_t unlisted = NewListed(ObjectTypeBits::kRenderObject);  // in no list: made on the way
  r.first_list = {NewZeroed(12), 3, 3};
  r.second_list = {NewZeroed(12), 3, 3};
  // The two lists run in parallel: entry i of first_list is the render object of the object in
  // entry i of second_list. The 0 in the middle checks that the copy keeps positions instead of
  // closing the gap.
  const uint32_t reached[] = {caster, 0, unlisted};
  for (uint32_t i = 0; i < 3; ++i) {
    At<be<uint32_t>>(r.first_list.data + 4 * i) = reached[i] != 0 ? uint32_t(Object(reached[i]).render) : 0u;
    At<be<uint32_t>>(r.second_list.data + 4 * i) = reached[i];
  }
  const uint32_t live_first = r.first_list.data;
  SetList(app::kKindListLights, {light});
  SetList(app::kKindListRenderNodes, {caster});
  BuildAsTheJob();

  const render::LoadedRecord& copy = At<render::LoadedRecord>(app::ObjectRenderRecordGet(light));
  ASSERT_TRUE(InPage(copy.first_list.data));
  EXPECT_EQ(copy.first_list.count, 3u);
  EXPECT_EQ(At<be<uint32_t>>(copy.first_list.data), app::ObjectRenderRecordGet(caster));
  EXPECT_EQ(At<be<uint32_t>>(copy.first_list.data + 4), 0u);
  // Checked ahead of the comparison below, which two zeros would also pass.
  EXPECT_NE(app::ObjectRenderRecordGet(unlisted), 0u);
  EXPECT_EQ(At<be<uint32_t>>(copy.first_list.data + 8), app::ObjectRenderRecordGet(unlisted));
  EXPECT_EQ(r.first_list.data, live_first) << "the live light keeps its own list";
  EXPECT_EQ(At<be<uint32_t>>(live_first), Object(caster).render);
}

TEST_F(RenderSnapshotTest, TheRenderSideWorksOnACopyThatNamesItsOwnListsViewsAndPasses) {
  const uint32_t light = NewListed(ObjectTypeBits::kLoadedRecord);
  SetList(app::kKindListLights, {light}, 4);
  const uint32_t colour = NewZeroed(sizeof(app::WorldColourRecord));
  At<app::WorldColourRecord>(colour).word = 0xC0105;
  W().lighting.colour = colour;
  const uint32_t views[] = {NewView(), 0, NewView()};
  W().view_slots = {NewZeroed(3 * sizeof(app::ViewSlotRecord)), 4, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    At<app::ViewSlotRecord>(W().view_slots.data + i * uint32_t(sizeof(app::ViewSlotRecord))).view = views[i];
  }
  const uint32_t elsewhere = 0x40404040;
  W().hud_passes = {NewZeroed(4 * sizeof(app::HudPassEntry)), 4, 2};
  At<app::HudPassEntry>(W().hud_passes.data) = {0x111, views[2], views[0], 7, 8};
  At<app::HudPassEntry>(W().hud_passes.data + sizeof(app::HudPassEntry)) = {0x222, elsewhere, 0, 9, views[2]};
  const WorldRecord live = W();
  A().cursor = kTag | 0x40;
  orvix::test::LogCapture log;
  BuildAsTheJob();

  const uint32_t copy = RenderSideWorld();
  ASSERT_TRUE(InPage(copy));
  EXPECT_EQ(app::CurrentWorld(), world_) << "other threads keep the live world";
  const WorldRecord& c = At<WorldRecord>(copy);
  EXPECT_EQ(c.active_view_mask, 0x8001u);
  EXPECT_EQ(c.batch_mesh, 0x12345678u);
  EXPECT_EQ(c.slot_mask_excluded, 1u);
  // List 3 with all its capacity, the colour record.
  ASSERT_TRUE(InPage(c.kind_lists[app::kKindListLights].data));
  EXPECT_EQ(std::memcmp(memory().At<uint8_t>(c.kind_lists[app::kKindListLights].data),
                        memory().At<uint8_t>(live.kind_lists[app::kKindListLights].data), 16),
            0);
  ASSERT_TRUE(InPage(c.lighting.colour));
  EXPECT_EQ(At<app::WorldColourRecord>(c.lighting.colour).word, 0xC0105u);
  // The views become their copies, an empty slot stays empty.
  ASSERT_TRUE(InPage(c.view_slots.data));
  uint32_t copied[3];
  for (uint32_t i = 0; i < 3; ++i) {
    copied[i] = At<app::ViewSlotRecord>(c.view_slots.data + i * uint32_t(sizeof(app::ViewSlotRecord))).view;
  }
  EXPECT_EQ(copied[1], 0u);
  for (const uint32_t i : {0u, 2u}) {
    ASSERT_TRUE(InPage(copied[i])) << i;
    // The copied slot points at the view inside a larger snapshot block. Stepping back by the
    // member's offset gives the start of that block, through which the magic can be read.
    const objects::ViewSnapshot& s =
        At<objects::ViewSnapshot>(copied[i] - uint32_t(offsetof(objects::ViewSnapshot, view)));
    EXPECT_EQ(s.magic, objects::kViewSnapshotMagic);
    EXPECT_EQ(At<render::ViewRecord>(copied[i]).width, 320u);
    EXPECT_TRUE(InPage(At<render::ViewRecord>(copied[i]).render_record));
  }
  // The passes name the copied views; a word that names no view stays.
  ASSERT_TRUE(InPage(c.hud_passes.data));
  const app::HudPassEntry& first = At<app::HudPassEntry>(c.hud_passes.data);
  const app::HudPassEntry& second = At<app::HudPassEntry>(c.hud_passes.data + sizeof(app::HudPassEntry));
  EXPECT_EQ(first.callback, 0x111u);
  EXPECT_EQ(first.panel, copied[2]);
  EXPECT_EQ(first.word_a, copied[0]);
  EXPECT_EQ(first.word_b, 7u);
  EXPECT_EQ(second.panel, elsewhere);
  EXPECT_EQ(second.word_a, 0u) << "matches the empty slot: its copy is empty too";
  EXPECT_EQ(second.word_c, views[2]) << "only the second and third words are references";
  // The live world is as it was.
  EXPECT_EQ(std::memcmp(memory().At<uint8_t>(world_), &live, sizeof(WorldRecord)), 0);
  EXPECT_EQ(At<app::HudPassEntry>(live.hud_passes.data).panel, views[2]);
  EXPECT_EQ(log.Count("GuestDebugBreak"), 0u);
}

TEST_F(RenderSnapshotTest, ACopyThePageCannotHoldLeavesTheRenderSideOnTheLiveWorld) {
  // Count 0 with capacity 64: the copy takes room by capacity, so even a list without passes needs
  // space for 64 entries.
  W().hud_passes = {NewZeroed(64 * sizeof(app::HudPassEntry)), 64, 0};
  struct Case {
    const char* name;
    uint32_t room;  // bytes left in the page
  };
  const Case cases[] = {
      {"no room for the record", kWorldSnapshotBytes - 4},
      {"no room for the pass list after it", kWorldSnapshotBytes + 64 * uint32_t(sizeof(app::HudPassEntry)) - 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rooms are one word short. The first case stops at the world record itself. The second
    // lets the record in and fails on the pass list, when part of the copy already lies in the
    // page and must not be handed out.
    const uint32_t near_end = kTag | (kPageBytes - c.room - 4);  // the record index takes a word first
    A().cursor = near_end;
    *render::g_world_copy_reference = kOtherTag;
    orvix::test::LogCapture log;
    BuildAsTheJob();
    // The reference was set to another value above, so the build itself must have written this
    // one. With no valid handle a render thread falls back to the live world, as the next line
    // checks.
    EXPECT_EQ(*render::g_world_copy_reference, render::kNoArenaHandle);
    EXPECT_EQ(RenderSideWorld(), world_);
    EXPECT_LE(Offset(), kPageBytes) << "nothing past the page";
    EXPECT_EQ(log.Count("render side works on the live world"), 1u);
    EXPECT_EQ(log.Count("pass the arena page's end"), 1u) << "the refused copy, with its debug break";
  }
}

TEST_F(RenderSnapshotTest, NoWorldOrNoArenaCopiesNothing) {
  RenderSnapshotBuild(0);
  EXPECT_EQ(A().cursor, kTag);
  *render::g_render_frame_arena = 0;
  RenderSnapshotBuild(world_);
  *render::g_render_frame_arena = arena_;
  EXPECT_EQ(A().cursor, kTag);
  // Both calls return before they touch the reference, so it still has its value from SetUp. A
  // copy that fails for lack of room replaces it with kNoArenaHandle instead.
  EXPECT_EQ(*render::g_world_copy_reference, kOtherTag);
}

// The generation job rebuilds the arena's two lists through the bound hook: their storage lies at
// the front of the freshly reset page, one after the other, and a snapshot then lists its object.
TEST_F(RenderSnapshotTest, EachGenerationsListsTakeTheirStorageFromTheFreshPage) {
  ASSERT_EQ(app::g_frame_job_hooks.node_pool_rebuild, &objects::NodePoolRebuild);
  A().cursor = kTag;
  const uint32_t lights = app::g_frame_job_hooks.node_pool_rebuild(arena_, 1024);
  // The sizes are in bytes: the second block starts 1024 after the first, and its 8192 bytes hold
  // the 2048 four-byte entries that object_list is given below.
  const uint32_t objects = app::g_frame_job_hooks.node_pool_rebuild(arena_, 8192);
  EXPECT_EQ(lights, page_);
  EXPECT_EQ(objects, page_ + 1024);
  A().object_list = {0, 2048, objects};
  const uint32_t object = NewListed(ObjectTypeBits::kRenderObject);
  // Writing the object's snapshot also appends the object to object_list, in the storage that the
  // rebuild handed out.
  EXPECT_NE(objects::ObjectSnapshotWrite(arena_, object), 0u);
  EXPECT_EQ(A().object_list.count, 1u);
  EXPECT_EQ(At<be<uint32_t>>(objects), object);
}

}  // namespace
}  // namespace tarn::characters
