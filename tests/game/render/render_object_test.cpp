// Render objects: a fresh record's values, re-flagging (the parts that kPose, kLightList, kExtra and
// kPartBuffers carry, the bits that other bits drop, the lights that let go of an object without
// kLightLinked, the fade, the held byte, the scene list reset), destruction, and the collector's
// relocation of everything the record owns.
#include "game/render/render_object.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/mesh_set.h"
#include "game/render/object_light_links.h"
#include "game/render/object_part_buffers.h"
#include "game/render/part_slot_array.h"
#include "game/render/pose_record.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Flags = RenderObjectFlags;

// The tests hold guest addresses as plain integers and reach the records through O or At, so a C++
// reference taken from them is good only until a collection moves the block. Tests that compare
// UsedBytes at the start and the end use that balance to show that every block they made was given
// back.
class RenderObjectTest : public test::CollectorTest {
 protected:
  // The check for a null block is not fatal: a failed allocation is recorded and 0 is still
  // returned, so the test goes on with address 0. The zero fill matters to callers, which set only
  // the fields they need and count on the rest being 0.
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  RenderObject& O(uint32_t object) { return At<RenderObject>(object); }
  // The summary block is itself on the heap while the heap is measured, so its size is part of
  // each reading and cancels out when two readings are compared. The figure is copied out before
  // the block is freed, and the freeing keeps one reading from adding to the next.
  uint32_t UsedBytes() {
    const uint32_t summary = NewZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t used = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return used;
  }
};

// The table passes the same new word with different old words, because some rules look at what
// changed. For example 0x00020040 over 0x00000040 newly sets 0x20000 and is stored as 0x00020000,
// while the same word over 0x00020000 sets nothing but 0x40 and is stored whole.
TEST_F(RenderObjectTest, FlagBitsAndTheirSideEffects) {
  struct Case {
    const char* name;
    uint32_t old_flags, new_flags, stored;
  } cases[] = {
      {"the same word stays", 0x00000001, 0x00000001, 0x00000001},
      {"a newly set 0x20000 drops 0x40", 0x00000040, 0x00020040, 0x00020000},
      {"0x20000 already set keeps 0x40", 0x00020000, 0x00020040, 0x00020040},
      {"full weight never keeps 0x100", 0x00000100, 0x00000500, 0x00000400},
      {"without kLightLinked 0x2000 goes too", 0x00000800, 0x00002000, 0x00000000},
      {"with kLightLinked 0x2000 stays", 0x00000000, 0x00002800, 0x00002800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = NewZeroed(sizeof(RenderObject));
    // The old word is written straight into the record, since sending it through ObjectListUpdate
    // would apply the rules to it before the case begins.
    O(object).flags = c.old_flags;
    O(object).weight = 3;
    O(object).held_byte = 9;
    ObjectListUpdate(object, c.new_flags);
    EXPECT_EQ(uint32_t(O(object).flags), c.stored);
    EXPECT_EQ(O(object).held_byte, 0) << "kept only with kHoldsByte";
    // The zeroed record starts with a scale of 0, so the words without kFullWeight must leave 0
    // there, and 0x00000500 is the case that must bring in kFullWeightScale.
    EXPECT_EQ(O(object).weight_scale, (c.new_flags & Flags::kFullWeight) ? kFullWeightScale : 0);
    // The first call only stores the bit. The byte is written after it, so the second call, with
    // an unchanged word, is the one that has to leave 9 in place.
    ObjectListUpdate(object, Flags::kHoldsByte);
    O(object).held_byte = 9;
    ObjectListUpdate(object, Flags::kHoldsByte);
    EXPECT_EQ(O(object).held_byte, 9);
  }
}

TEST_F(RenderObjectTest, TheLightListComesAndGoesWithItsBit) {
  const uint32_t before = UsedBytes();
  const uint32_t object = NewZeroed(sizeof(RenderObject));
  O(object).light_mask = 0xFF;
  // With kLightLinked already stored, the next update adds kLightList alone, so the list that
  // appears is due to that bit.
  O(object).flags = Flags::kLightLinked;
  const uint32_t set = NewZeroed(kMeshSetHeaderSize);
  At<MeshSet>(set).count = 1;
  O(object).mesh_set = set;
  ObjectListUpdate(object, Flags::kLightLinked | Flags::kLightList);
  const uint32_t links = O(object).lights;
  ASSERT_NE(links, 0u);
  EXPECT_EQ(O(object).light_capacity, 8);
  ObjectListUpdate(object, Flags::kLightLinked | Flags::kLightList);
  EXPECT_EQ(uint32_t(O(object).lights), links) << "made once";
  const uint32_t light = NewZeroed(sizeof(LoadedRecord));
  // The type, the state and both flag bits are set before ObjectAttach so that the light takes the
  // object into its own lists. The count of 1 asserted below confirms it, and without it the later
  // drop to 0 would prove nothing.
  At<LoadedRecord>(light).type = 1;
  At<LoadedRecord>(light).state = 1;
  At<LoadedRecord>(light).flags = LightFlags::kLinkable | LightFlags::kOwnsLists;
  ObjectAttach(object, light, 5);
  ASSERT_EQ(At<LoadedRecord>(light).first_list.count, 1u);
  // Without kLightLinked the light lets the object go; the object keeps its link.
  ObjectListUpdate(object, Flags::kLightList);
  EXPECT_EQ(At<LoadedRecord>(light).first_list.count, 0u);
  EXPECT_EQ(At<LoadedRecord>(light).second_list.count, 0u);
  EXPECT_EQ(O(object).light_count, 1);
  // Clearing kLightList must free the link block and also zero the capacity, the count and the
  // signature, so that no field still describes a list that is gone.
  ObjectListUpdate(object, 0);
  EXPECT_EQ(uint32_t(O(object).lights), 0u);
  EXPECT_EQ(O(object).light_capacity, 0);
  EXPECT_EQ(O(object).light_count, 0) << "flushed before the list went";
  EXPECT_EQ(uint32_t(O(object).light_signature), 0u);
  ObjectListUpdate(object, 0);  // a second clear does nothing
  // The light's two list arrays belong to the light, and dropping the object from them leaves them
  // allocated, so they are freed by hand. The braced list reads both data addresses before the
  // loop body first runs, which is why the light's record can be freed ahead of them.
  for (const uint32_t block : {object, set, light, uint32_t(At<LoadedRecord>(light).first_list.data),
                               uint32_t(At<LoadedRecord>(light).second_list.data)}) {
    core::HeapFreeLocked(block);
  }
  EXPECT_EQ(UsedBytes(), before);
}

// A node whose fields the update may write hold other values, and what it may link: one light that
// lists it and a scene list.
struct LinkedNode {
  // Zero stands for a part that Make did not build, and Outcome skips such parts. The order here
  // is also the order of the tags Outcome gives out.
  uint32_t node = 0, set = 0, links = 0, light = 0, group = 0, members = 0;
};

// Make builds a node with chosen flags and links, and Outcome turns everything reachable from it
// into a list of words without real addresses. Two nodes made with the same arguments can then go
// through different update functions and be compared with one equality check.
class RenderObjectUpdatePathTest : public RenderObjectTest {
 protected:
  LinkedNode Make(uint32_t old_flags, bool lit, bool grouped) {
    LinkedNode f;
    f.node = NewZeroed(sizeof(RenderObject));
    RenderObject& r = O(f.node);
    if (lit) {
      r.light_mask = 0xFF;
      r.flags = Flags::kLightLinked;
      // The light lists only an object that draws a mesh set.
      f.set = NewZeroed(kMeshSetHeaderSize);
      At<MeshSet>(f.set).count = 1;
      r.mesh_set = f.set;
      // The list is made by the real update so that its block has the size and capacity
      // ObjectAttach expects. This call and the attach both write to the node, so they have to
      // come before the test values further down.
      ObjectListUpdate(f.node, Flags::kLightLinked | Flags::kLightList);
      f.links = r.lights;
      f.light = NewZeroed(sizeof(LoadedRecord));
      At<LoadedRecord>(f.light).type = 1;
      At<LoadedRecord>(f.light).state = 1;
      At<LoadedRecord>(f.light).flags = LightFlags::kLinkable | LightFlags::kOwnsLists;
      ObjectAttach(f.node, f.light, 5);
      EXPECT_EQ(At<LoadedRecord>(f.light).first_list.count, 1u);
    }
    if (grouped) {
      // The member array needs a real block, because a reset of the scene list shows as its data
      // address turning to 0, and an address that was 0 from the start would hide it.
      f.group = NewZeroed(sizeof(scene::MeshGroup));
      f.members = NewZeroed(4);
      At<scene::MeshGroup>(f.group).members.data = f.members;
      r.pointer_array = f.group;
    }
    // These values go in last, over whatever the updates in the lit branch wrote. They differ from
    // the usual results, such as a fade of 1.0 or a held byte of 0, so a write that one path makes
    // and the other misses shows up in Outcome.
    r.weight = 3;
    r.weight_scale = 7;
    r.weight_product = 0x1234;
    r.fade = 0.25f;
    r.held_byte = 9;
    r.light_signature = 0x5A5A5A5A;  // not the light's address: the same in every fixture
    // The flag word is stored directly, which allows words the rules would not let through. It can
    // also lack kLightLinked while the light still lists the node, and that is a state the update
    // then has to deal with.
    r.flags = old_flags;
    return f;
  }

  // Every word of the node, of its links and of the scene list's array, and the light's list counts,
  // with the fixture's own addresses replaced by tags so that two fixtures compare.
  std::vector<uint32_t> Outcome(const LinkedNode& f) {
    std::vector<uint32_t> words;
    const auto add = [&](uint32_t record, uint32_t size) {
      // Whole words are compared instead of named fields, so byte and halfword members and padding
      // are covered, and a field added to the record later is included without a change here.
      for (uint32_t at = 0; at < size; at += 4) words.push_back(At<orvix::be<uint32_t>>(record + at));
    };
    add(f.node, sizeof(RenderObject));
    // The block is read through the address Make saved, not through the node. That holds because a
    // lit case keeps kLightList in both its old and its new word, so neither update frees the
    // list.
    if (f.links != 0) add(f.links, kLightLinkGrowth * uint32_t(sizeof(LightLink)));
    if (f.group != 0) add(f.group, sizeof(scene::MeshGroup));
    if (f.light != 0) {
      const LoadedRecord& l = At<LoadedRecord>(f.light);
      // Only the counts are taken from the light. The data addresses of its lists are not among
      // the tagged ones and can differ between two fixtures that behaved alike.
      words.insert(words.end(), {l.first_list.count, l.second_list.count});
    }
    const uint32_t own[] = {f.node, f.set, f.links, f.light, f.group, f.members};
    for (uint32_t& w : words) {
      // A word equal to one of the fixture's addresses becomes 0xADD00000 plus its place in the
      // array: the node gives 0xADD00000, the light, at index 3, gives 0xADD00003. Parts that were
      // not made are skipped, since their 0 would otherwise match every zero word.
      for (uint32_t tag = 0; tag < std::size(own); ++tag) {
        if (own[tag] != 0 && w == own[tag]) w = 0xADD00000 + tag;
      }
    }
    return words;
  }
};

// The update of a word that keeps every part's bit takes its own path: it must leave every byte the
// full update leaves and make the same calls to the light and the scene list.
TEST_F(RenderObjectUpdatePathTest, AWordKeepingThePartBitsEndsAsTheFullUpdateEnds) {
  const uint32_t words[] = {
      0,
      Flags::kCulled,
      Flags::kFullWeight,
      Flags::kFullWeight | Flags::kCulled,  // a word stored without the rules
      Flags::kLightLinked | Flags::kKeepFade | Flags::kCulled,
      Flags::kKeepFade,  // likewise
      Flags::kHoldsByte | Flags::kLightLinked,
      Flags::kPose | Flags::kExtra | Flags::kSeparate | Flags::kDropsSeparate | Flags::kPartBuffers,
      Flags::kFrozen | Flags::kPendingWork | Flags::kOptionA | Flags::kCulled,
  };
  // Nine base words, lit or not, grouped or not, and four new words for each make 144 pairs of
  // updates.
  for (const uint32_t base : words) {
    for (const bool lit : {false, true}) {
      const uint32_t old = lit ? base | Flags::kLightList : base;
      for (const bool grouped : {false, true}) {
        // The exclusive or sets a bit the old word lacks and clears one it has, so both directions
        // occur across the base words: kCulled becomes 0 and 0 becomes kCulled. None of the
        // toggled bits is a part's bit, which keeps every pair on the path under test.
        for (const uint32_t next : {old, old ^ Flags::kCulled, old ^ Flags::kLightLinked, old ^ Flags::kHoldsByte}) {
          SCOPED_TRACE(testing::Message() << std::hex << "old " << old << " new " << next << " lit " << lit
                                          << " grouped " << grouped);
          // Each update changes its node, the light and the group in place, so the two functions
          // need separate fixtures built from the same arguments.
          const LinkedNode own_path = Make(old, lit, grouped), all_steps = Make(old, lit, grouped);
          ObjectListUpdate(own_path.node, next);
          ObjectListUpdateAllSteps(all_steps.node, next);
          EXPECT_EQ(Outcome(own_path), Outcome(all_steps));
        }
      }
    }
  }
}

// The record starts with flags of 0, so the new word is exactly the set of changed bits. In
// 0x00000101 the change of 0x1 brings the reset even though 0x100 changes along with it.
TEST_F(RenderObjectTest, TheSceneListIsResetByAnyChangeButBit0x100) {
  struct Case {
    uint32_t new_flags;
    bool reset;
  } cases[] = {{0x00000100, false}, {0x00000000, false}, {0x00000001, true}, {0x00000101, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_flags);
    const uint32_t object = NewZeroed(sizeof(RenderObject));
    const uint32_t group = NewZeroed(sizeof(scene::MeshGroup));
    // The array only has to exist: the reset is recognised by this address becoming 0, so it must
    // not be 0 beforehand.
    At<scene::MeshGroup>(group).members.data = NewZeroed(4);
    O(object).pointer_array = group;
    ObjectListUpdate(object, c.new_flags);
    EXPECT_EQ(At<scene::MeshGroup>(group).members.data == 0u, c.reset);
  }
}

TEST_F(RenderObjectTest, TheCollectorRelocatesTheLightLinks) {
  // This block is allocated ahead of the others and freed before the collection, which leaves room
  // below them to slide into. If nothing moved, old and new addresses would be equal and the test
  // could not tell a relocated pointer from one that was never touched.
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t light = NewZeroed(sizeof(LoadedRecord));
  const uint32_t links = NewZeroed(8 * sizeof(LightLink));
  // Only the entry at +8 gets a light. The first one stays zero but is covered by the count of 2,
  // so the collector also has to pass a link without a light and leave it at 0.
  At<LightLink>(links + 8) = {1.0f, light};
  const uint32_t object = NewZeroed(sizeof(RenderObject));
  O(object).lights = links;
  O(object).light_count = 2;
  O(object).light_capacity = 8;
  core::HeapFreeLocked(hole);
  uint32_t moved = object;
  // The root callback relocates the object first and hands the result to GcMarkRenderObject, which
  // then deals with what the record points to. The result is kept in moved because the old address
  // is stale after the collection, and all later reads go through moved.
  SetRoots([&] {
    moved = core::GcRelocatePointer(object, 0);
    GcMarkRenderObject(moved);
  });
  core::GcCollect();
  ASSERT_LT(moved, object);
  EXPECT_LT(uint32_t(O(moved).lights), links);
  EXPECT_LT(uint32_t(At<LightLink>(O(moved).lights + 8).light), light);
  EXPECT_EQ(uint32_t(At<LightLink>(O(moved).lights).light), 0u);
}

TEST_F(RenderObjectTest, AFreshObjectHasItsInitialValues) {
  const uint32_t before = UsedBytes();
  const uint32_t object = RenderObjectCreate();
  ASSERT_NE(object, 0u);
  const RenderObject& r = O(object);
  EXPECT_EQ(uint32_t(r.flags), 0u);
  // The fields are joined with a bitwise or, so one comparison with 0 fails if any of them is not
  // 0. The cast on the first operand makes the whole expression plain integer arithmetic on values
  // in host order.
  EXPECT_EQ(uint32_t(r.mesh_set) | r.transform | r.bounds | r.pose | r.lights | r.extra | r.part_buffers, 0u);
  EXPECT_EQ(uint32_t(r.assigned_mesh_set) | r.pointer_array | r.scratch | r.drawing_object | r.options, 0u);
  EXPECT_EQ(r.weight, 255);
  EXPECT_EQ(r.weight_scale, 255);
  // The product matches the two weights above: 255 times 255 is 65025.
  EXPECT_EQ(r.weight_product, 65025);
  EXPECT_EQ(r.light_mask, 0x00FF);
  EXPECT_EQ(r.level_shown, 1);
  EXPECT_EQ(r.level_wanted, 1);
  EXPECT_EQ(r.size_measure, 255);
  EXPECT_EQ(r.level_index, 0);
  EXPECT_EQ(float(r.fade), 1.0f);
  EXPECT_EQ(float(r.view_distance_squared), 0.0f);
  EXPECT_EQ(r.map_flags, 0x0C00) << "only bits 0x1FC0 of the initial 0x0C00 are kept";
  EXPECT_EQ(r.map_channel_mask, 0xFFFF) << "every map may draw it";
  EXPECT_EQ(uint32_t(r.channel_bits) | r.last_summary | r.light_bits | r.pose_bits | r.light_signature, 0u);
  EXPECT_EQ(int32_t(r.shape_chain), kNoShapeChain);
  EXPECT_EQ(r.light_count, 0);
  EXPECT_EQ(r.light_capacity, 0);
  // RenderObjectDestroy gives back what the record owns but not the record's block, so r can still
  // be read on the next line and the block is freed separately.
  RenderObjectDestroy(object);
  EXPECT_EQ(int32_t(r.shape_chain), kNoShapeChain) << "a fresh record has no chain to clear";
  core::HeapFreeLocked(object);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(RenderObjectTest, ARecordInitialisedOverOldBytesIsNotMarked) {
  // The caller's block may hold anything; the scene draws would record a marked object's elements.
  const uint32_t object = core::NewLocked(sizeof(RenderObject));
  ASSERT_NE(object, 0u);
  // Every field starts as all ones, so a value the init does not write cannot pass for a cleared
  // one. The destroy call below relies on this too: a part's address left at 0xFFFFFFFF would look
  // like something to release.
  orvix::console::GuestMemset(object, 0xFF, sizeof(RenderObject));
  RenderObjectInit(object);
  EXPECT_EQ(O(object).byte95, 0);
  RenderObjectDestroy(object);
  core::HeapFreeLocked(object);
}

TEST_F(RenderObjectTest, EachFlagDrivenPartIsMadeAndFreedByItsBit) {
  const uint32_t before = UsedBytes();
  const uint32_t object = RenderObjectCreate();
  // The reference stays usable for the whole test because no collection runs here that could move
  // the record.
  RenderObject& r = O(object);
  ObjectListUpdate(object, Flags::kPose);
  const uint32_t pose = r.pose;
  ASSERT_NE(pose, 0u);
  EXPECT_EQ(At<PoseRecord>(pose).node_count | At<PoseRecord>(pose).part_slots, 0);
  EXPECT_EQ(uint32_t(At<PoseRecord>(pose).node_matrices) | At<PoseRecord>(pose).part_blocks, 0u);
  ObjectListUpdate(object, Flags::kPose);
  EXPECT_EQ(uint32_t(r.pose), pose) << "setting the bit twice makes one record";

  // Part blocks go first when the pose record goes.
  PoseNodeMatricesResize(pose, 3);
  At<PoseRecord>(pose).part_blocks = NewZeroed(4);
  // Two bits are set so that the update can be seen to clear only the one that describes the
  // pose's part blocks and to leave the unrelated one alone.
  r.flags2 = RenderObjectFlags2::kPosePartBlocks | RenderObjectFlags2::kHiddenByRequest;
  ObjectListUpdate(object, 0);
  EXPECT_EQ(uint32_t(r.pose), 0u);
  EXPECT_EQ(r.flags2, RenderObjectFlags2::kHiddenByRequest);

  // The extra record has a longer life than the pose: its bit creates it, clearing the bit leaves
  // it in place, and it goes only when the object is destroyed. Code that tests r.extra therefore
  // cannot take a nonzero address to mean that kExtra is set.
  ObjectListUpdate(object, Flags::kExtra);
  const uint32_t extra = r.extra;
  ASSERT_NE(extra, 0u);
  EXPECT_EQ(float(At<ObjectExtraRecord>(extra).extra_scale), 1.0f);
  EXPECT_EQ(uint32_t(At<ObjectExtraRecord>(extra).extra_target), 0u);
  ObjectListUpdate(object, 0);
  EXPECT_EQ(uint32_t(r.extra), extra) << "clearing the bit keeps the record";
  ObjectListUpdate(object, Flags::kExtra);
  EXPECT_EQ(uint32_t(r.extra), extra) << "and setting it again reuses it";

  // kKeepFade is passed together with kLightLinked because it is dropped without it. The fade is
  // written once the bit is stored, and the repeated word must then leave 0.25 alone.
  ObjectListUpdate(object, Flags::kLightLinked | Flags::kKeepFade);
  r.fade = 0.25f;
  ObjectListUpdate(object, Flags::kLightLinked | Flags::kKeepFade);
  EXPECT_EQ(float(r.fade), 0.25f);
  ObjectListUpdate(object, Flags::kKeepFade);
  EXPECT_EQ(uint32_t(r.flags), 0u) << "without kLightLinked kKeepFade goes too";
  EXPECT_EQ(float(r.fade), 1.0f) << "so the fade is reset in the same call";

  RenderObjectDestroy(object);
  EXPECT_EQ(uint32_t(r.extra), 0u);
  core::HeapFreeLocked(object);
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(RenderObjectTest, DestructionReleasesEveryPartAndBothMeshSets) {
  const uint32_t before = UsedBytes();
  const uint32_t set = MeshSetCreate(2, 1);
  ASSERT_NE(set, 0u);
  // The object holds the set twice, through mesh_set and assigned_mesh_set, and each field stands
  // for one reference. With a count of 1 the first of the two releases would already free the set.
  At<MeshSet>(set).ref_count = 2;
  const uint32_t object = RenderObjectCreate();
  RenderObject& r = O(object);
  r.mesh_set = set;
  r.assigned_mesh_set = set;
  ObjectListUpdate(object, Flags::kPose | Flags::kLightList | Flags::kExtra);
  ObjectListPendingUpdateB(object, 4);
  ObjectListPendingUpdate(object, 2);
  PoseUnitsGrow(r.pose);
  // The array has two entries, one with a block of its own and one left at 0. Destruction has to
  // free the inner block as well as the array, and cope with the empty entry.
  const uint32_t blocks = NewZeroed(2 * 4);
  At<orvix::be<uint32_t>>(blocks) = NewZeroed(32);
  At<PoseRecord>(r.pose).part_blocks = blocks;
  r.scratch = NewZeroed(48);
  const uint32_t buffer = NewZeroed(sizeof(PartBuffer));
  At<MeshPart>(MeshPartAddress(set, 1)).resource = 0;
  // kPartBuffers was not in the word given to ObjectListUpdate. The checks below expect this call
  // to fill slot 1 and to set the bit itself.
  ObjectPartBufferSet(object, 1, buffer);
  EXPECT_EQ(PartSlot(r.part_buffers, 1), buffer) << "a buffer of no values fits a part of no vertices";
  EXPECT_TRUE(r.flags & Flags::kPartBuffers);
  // The record's block outlives this call, so the fields can be checked for zero before it is
  // freed.
  RenderObjectDestroy(object);
  EXPECT_EQ(uint32_t(r.mesh_set) | r.assigned_mesh_set | r.pose | r.lights | r.extra | r.part_buffers | r.scratch, 0u);
  EXPECT_EQ(uint32_t(r.flags), 0u);
  core::HeapFreeLocked(object);
  EXPECT_EQ(UsedBytes(), before) << "the set went with its last reference";
}

TEST_F(RenderObjectTest, TheCollectorRelocatesEverythingTheObjectOwns) {
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t set = MeshSetCreate(2, 1);
  At<MeshSet>(set).ref_count = 1;
  const uint32_t object = RenderObjectCreate();
  const uint32_t drawer = NewZeroed(16);
  RenderObject& r = O(object);
  r.mesh_set = set;
  ObjectListUpdate(object, Flags::kPose | Flags::kExtra);
  ObjectListPendingUpdateB(object, 2);
  // The old addresses are copied out now, because after the collection r refers to the place the
  // record has left.
  const uint32_t pose = r.pose, nodes = At<PoseRecord>(pose).node_matrices, extra = r.extra;
  const uint32_t slots = PartSlotArrayCreate(2);
  const uint32_t buffer = NewZeroed(sizeof(PartBuffer));
  // Slot 0 is left empty so that the collector is seen to keep a 0 as 0 while it relocates the
  // buffer in slot 1. The array is stored without passing kPartBuffers, so it has to be found
  // through the pointer.
  PartSlotField(slots, 1) = buffer;
  r.part_buffers = slots;
  r.drawing_object = drawer;
  core::HeapFreeLocked(hole);
  uint32_t moved = object;
  SetRoots([&] {
    moved = core::GcRelocatePointer(object, 0);
    GcMarkRenderObject(moved);
  });
  core::GcCollect();
  // This one is fatal because the checks after it read through the new address and only mean
  // something if the object really moved.
  ASSERT_LT(moved, object);
  const RenderObject& m = O(moved);
  EXPECT_LT(uint32_t(m.mesh_set), set);
  EXPECT_LT(uint32_t(m.pose), pose);
  EXPECT_LT(uint32_t(At<PoseRecord>(m.pose).node_matrices), nodes);
  EXPECT_LT(uint32_t(m.extra), extra);
  EXPECT_LT(uint32_t(m.part_buffers), slots);
  EXPECT_LT(PartSlot(m.part_buffers, 1), buffer);
  EXPECT_EQ(PartSlot(m.part_buffers, 0), 0u);
  EXPECT_LT(uint32_t(m.drawing_object), drawer);
}

}  // namespace
}  // namespace tarn::render
