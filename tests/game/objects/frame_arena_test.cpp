// The frame arena: allocation within the page and its tag, the view snapshot, and material
// commands posted and applied to an engine object's parameter block.
#include "game/objects/frame_arena.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "game/objects/object_alloc.h"
#include "game/render/material_param_block.h"
#include "game/render/material_param_setters.h"
#include "game/render/resources/texture.h"
#include "game/render/view_record.h"
#include "game/scene/format_size.h"
#include "tests/support/frame_arena_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::objects {
namespace {

using orvix::be;

// Tests blocks cut from the arena's page, view snapshots placed in such blocks, and material
// commands, which go through a command buffer with a cursor and limit of its own. The page cursor
// joins a tag with an offset into the page, so tests set it to kTag | offset, and a snapshot's
// handle has the same form. Commands are posted first and then applied or discarded; either way
// the buffer ends up empty and the object references the commands held are given back.
class FrameArenaAllocTest : public test::FrameArenaTest {};

TEST_F(FrameArenaAllocTest, BlocksEndAtTheAdvancedCursor) {
  A().cursor = kTag | 0x100;
  EXPECT_EQ(ArenaAlloc(arena_, 8), page_ + 0x100);
  EXPECT_EQ(ArenaAlloc(arena_, 8), page_ + 0x108) << "two blocks of 8 bytes lie side by side";
  // The cursor stands at 0x110 here. The 6 bytes are rounded up to 8, which moves it to 0x118, and
  // the block is counted back from there: 0x118 - 6 = 0x112. A size of 0 then leaves the cursor
  // alone and yields 0x118.
  EXPECT_EQ(ArenaAlloc(arena_, 6), page_ + 0x112) << "6 bytes start 2 bytes after the cursor";
  EXPECT_EQ(A().cursor, kTag | 0x118);
  EXPECT_EQ(ArenaAlloc(arena_, 0), page_ + 0x118);
}

TEST_F(FrameArenaAllocTest, ABlockPastThePageIsRefusedAndTheTagIsKept) {
  orvix::test::LogCapture log;
  // Leaves 16 bytes in the page: too few for 32, enough for the 8 asked for at the end.
  A().cursor = kTag | (kPageBytes - 16);
  EXPECT_EQ(ArenaAlloc(arena_, 32), 0u);
  // Rounding this size up to a multiple of 8 in 32 bits would give 0, which would seem to fit.
  EXPECT_EQ(ArenaAlloc(arena_, 0xFFFFFFFF), 0u) << "a size near 4 GiB does not wrap to a small block";
  EXPECT_EQ(A().cursor, kTag | (kPageBytes - 16)) << "the overflow does not carry into the tag";
  EXPECT_EQ(log.Count("pass the arena page's end"), 1u) << "the second refusal is counted, not written again";
  EXPECT_EQ(ArenaAlloc(arena_, 8), page_ + kPageBytes - 16) << "what fits is still handed out";
}

TEST_F(FrameArenaAllocTest, ACursorOfAnotherTagStillAllocates) {
  orvix::test::LogCapture log;
  A().cursor = kOtherTag | 0x40;
  // The offset part alone decides the address. The foreign tag is logged but does not refuse the
  // block.
  EXPECT_EQ(ArenaAlloc(arena_, 16), page_ + 0x40);
  EXPECT_EQ(log.Count("is not of the arena's tag"), 1u);
  EXPECT_EQ(ArenaAlloc(0, 16), 0u);
}

class ViewSnapshotTest : public test::FrameArenaTest {
 protected:
  void SetUp() override {
    test::FrameArenaTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    view_ = NewZeroed(sizeof(render::ViewRecord));
    render::ViewRecord& v = At<render::ViewRecord>(view_);
    v.flag_word = 0x7;
    v.height = 200;
    v.height_fraction = 0.5f;
    v.width = 320;
    record_ = NewZeroed(sizeof(render::ViewRenderRecord));
    render::ViewRenderRecord& r = At<render::ViewRenderRecord>(record_);
    r.ref_count = 2;
    r.inverse_dirty = render::kFieldOfViewProjection;
    r.param_a = 60.0f;
    camera_ = NewZeroed(sizeof(math::Matrix44));
    // The elements run from 1 to 16, all different, so the later byte comparison also catches
    // swapped rows or columns.
    for (uint32_t i = 0; i < 16; ++i) At<math::Matrix44>(camera_).m[i / 4][i % 4] = float(i + 1);
    r.inverse_target = camera_;
    v.render_record = record_;
    A().cursor = kTag | 0x200;
  }
  ViewSnapshot& Snapshot(uint32_t handle) { return At<ViewSnapshot>(PageAt(handle)); }
  render::ViewRecord& ViewCopy(uint32_t handle) {
    return At<render::ViewRecord>(PageAt(handle) + uint32_t(offsetof(ViewSnapshot, view)));
  }

  uint32_t view_ = 0;
  uint32_t record_ = 0;
  uint32_t camera_ = 0;
};

TEST_F(ViewSnapshotTest, TheSnapshotHoldsItsOwnCopiesOfTheViewItsRenderRecordAndCamera) {
  // The 0 selects the arena whose cursor A() shows, whereas ArenaAlloc takes the arena's address.
  const uint32_t h = ViewSnapshotCreate(0, view_);
  ASSERT_EQ(h, kTag | 0x200);
  EXPECT_EQ(A().cursor, kTag | (0x200 + uint32_t(sizeof(ViewSnapshot))));
  const uint32_t s = PageAt(h);
  ViewSnapshot& snapshot = Snapshot(h);
  EXPECT_EQ(snapshot.magic, 0x5649u);
  EXPECT_EQ(snapshot.zero, 0u);
  EXPECT_EQ(ArenaHandleResolve(0, h), s + 4) << "the handle resolves to the view copy";

  render::ViewRecord& copy = ViewCopy(h);
  EXPECT_EQ(copy.flag_word, 0x7u) << "the copy is taken before the source's bit is cleared";
  // Creating the snapshot clears bit 0x4 in the source, 0x7 to 0x3, and the copy still has it.
  EXPECT_EQ(At<render::ViewRecord>(view_).flag_word, 0x3u);
  EXPECT_EQ(copy.width, 320u);
  // Within the snapshot the view copy starts at 4, the render record at 468 and the camera at 556.
  // The copied pointers name these places instead of the source blocks, so later changes to the
  // source do not reach the snapshot.
  EXPECT_EQ(copy.render_record, s + 468);
  EXPECT_NE(float(copy.pixel_size_factor), 0.0f) << "the copy's parameters follow its own render record";
  EXPECT_EQ(float(At<render::ViewRecord>(view_).pixel_size_factor), 0.0f);

  EXPECT_EQ(At<render::ViewRenderRecord>(record_).ref_count, 2u) << "the source's count ends where it started";
  // The copy shows 3 while the source is back at 2, which fits a reference held on the source
  // during the copying.
  EXPECT_EQ(snapshot.render.ref_count, 3u);
  EXPECT_FLOAT_EQ(float(snapshot.render.param_a), 60.0f);
  EXPECT_EQ(snapshot.render.inverse_target, s + 556);
  EXPECT_EQ(std::memcmp(&snapshot.camera, &At<math::Matrix44>(camera_), sizeof(math::Matrix44)), 0);
}

TEST_F(ViewSnapshotTest, ARenderRecordHeldWithoutACountIsNotFreedUnderTheView) {
  // Taking and dropping a reference here goes from 0 to 1 and back to 0. Reaching 0 that way must
  // not free the record, because the view still points to it.
  At<render::ViewRenderRecord>(record_).ref_count = 0;
  At<render::ViewRenderRecord>(record_).inverse_target = 0;
  At<render::ViewRenderRecord>(record_).matrix.m[3][1] = 9.0f;
  const uint32_t h = ViewSnapshotCreate(0, view_);
  ASSERT_NE(h, render::kNoArenaHandle);
  EXPECT_EQ(At<render::ViewRenderRecord>(record_).ref_count, 0u);
  EXPECT_FLOAT_EQ(float(At<render::ViewRenderRecord>(record_).param_a), 60.0f) << "the record is still there";
  EXPECT_EQ(Snapshot(h).render.ref_count, 1u) << "the copy carries a count of at least 1";
  EXPECT_EQ(Snapshot(h).render.inverse_target, 0u) << "no camera pointer: the copy reads its own matrix";
  EXPECT_FLOAT_EQ(float(Snapshot(h).camera.m[3][1]), 9.0f);
}

TEST_F(ViewSnapshotTest, NoSnapshotWithoutARenderRecordOrRoom) {
  orvix::test::LogCapture log;
  At<render::ViewRecord>(view_).render_record = 0;
  EXPECT_EQ(ViewSnapshotCreate(0, view_), render::kNoArenaHandle);
  At<render::ViewRecord>(view_).render_record = record_;
  // The camera starts at 556 and takes 64 bytes, so a snapshot needs at least 620 and can't fit
  // into the 600 left.
  A().cursor = kTag | (kPageBytes - 600);
  EXPECT_EQ(ViewSnapshotCreate(0, view_), render::kNoArenaHandle);
  EXPECT_EQ(A().cursor, kTag | (kPageBytes - 600));
  EXPECT_EQ(At<render::ViewRecord>(view_).flag_word, 0x7u) << "a refused snapshot leaves the view alone";
  EXPECT_EQ(log.Count("ViewSnapshotCreate"), 2u);
}

// Gives each test an engine object with one reference and a 16-byte payload block. The object's
// two parameter lists are created on demand, so the fixture frees them itself.
class MaterialCommandTest : public test::FrameArenaTest {
 protected:
  void SetUp() override {
    test::FrameArenaTest::SetUp();
    if (HasFatalFailure()) return;
    object_ = NewEngineObject(1);
    data_ = NewZeroed(16);
  }
  void TearDown() override {
    // The lists are found through the object's block, so they have to go before the base class
    // takes the heap down.
    FreeLists();
    test::FrameArenaTest::TearDown();
  }
  void FreeLists() {
    // The object is still 0 when SetUp stopped early, and then there is no block to look into.
    if (object_ == 0) return;
    for (auto* list : {&Block(object_).vertex_params, &Block(object_).pixel_params}) {
      // The pointer is cleared after the free, so a second call, such as TearDown after a test
      // that already freed the lists, finds nothing to free.
      if (*list != 0u) core::HeapFreeLocked(*list);
      *list = 0;
    }
  }
  void Post(uint8_t kind, uint8_t flags, std::array<uint32_t, 4> words, uint32_t object = 0) {
    // The same payload block is overwritten by each post. Tests that queue several commands before
    // applying them therefore rely on the post copying the words.
    for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(data_ + 4 * i) = words[i];
    MaterialCommandPost(0, object != 0 ? object : object_, kind, flags, data_);
  }
  // The four payload words of the list's element of that id; all ~0 when there is none.
  std::array<uint32_t, 4> Element(bool first_list, uint8_t id) {
    const uint32_t block = object_ + kParamBlock;
    const uint32_t e = first_list ? render::FindElementAt20(block, id) : render::FindElementAt24(block, id);
    if (e == 0) return {~0u, ~0u, ~0u, ~0u};
    std::array<uint32_t, 4> words{};
    for (uint32_t i = 0; i < 4; ++i) words[i] = At<be<uint32_t>>(render::ParamElementPayload(e) + 4 * i);
    return words;
  }
  // The elements of both lists together.
  size_t Elements() {
    size_t n = 0;
    for (const uint32_t list : {uint32_t(Block(object_).vertex_params), uint32_t(Block(object_).pixel_params)}) {
      // A list that was never added to has address 0 and counts as empty.
      if (list != 0) n += At<render::ParamElementList>(list).item_count;
    }
    return n;
  }

  uint32_t object_ = 0;
  uint32_t data_ = 0;
};

TEST_F(MaterialCommandTest, APostQueuesTheCommandAndHoldsTheObject) {
  Post(4, 3, {1, 2, 3, 4});
  const MaterialCommand& c = At<MaterialCommand>(A().command_base);
  EXPECT_EQ(c.kind, 4u);
  EXPECT_EQ(c.flags, 3u);
  EXPECT_EQ(c.data_size, 16u);
  EXPECT_EQ(c.object, object_);
  // The payload follows the 12-byte command header, and the offset is counted from the buffer's
  // base. Header and 16 data bytes together move the cursor to 28.
  EXPECT_EQ(c.data_offset, 12u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(At<be<uint32_t>>(A().command_base + 12 + 4 * i), i + 1);
  EXPECT_EQ(A().command_cursor, 28u);
  EXPECT_EQ(Count(object_), 2u);
}

TEST_F(MaterialCommandTest, ACommandWithoutRoomIsDroppedUnreferenced) {
  orvix::test::LogCapture log;
  // The first command ends at 28. A second would end at 56, past the limit of 40.
  A().command_limit = 40;  // room for one command and 12 bytes
  // A marker word right at the limit, which a command written without the check would overwrite.
  At<be<uint32_t>>(A().command_base + 40) = 0xC0FFEE;
  Post(8, 0, {1, 2, 3, 4});
  Post(8, 0, {5, 6, 7, 8});
  EXPECT_EQ(A().command_cursor, 28u);
  EXPECT_EQ(Count(object_), 2u) << "only the queued command holds a reference";
  // The dropped command leaves no partial header behind either.
  EXPECT_EQ(At<be<uint32_t>>(A().command_base + 28), 0u);
  EXPECT_EQ(At<be<uint32_t>>(A().command_base + 40), 0xC0FFEEu) << "nothing is written past the limit";
  EXPECT_EQ(log.Count("dropped"), 1u);
  // Adding 28 to this cursor wraps to 0xC, which is below 40 and would look like room.
  A().command_cursor = 0xFFFFFFF0;  // a cursor past the limit must not wrap into room
  Post(8, 0, {5, 6, 7, 8});
  EXPECT_EQ(Count(object_), 2u);
}

// One command applied to a parameter block that may already hold type-0 vectors; what each list
// then holds, the block's option bits and the elements it adds.
struct ApplyCase {
  const char* name;
  uint8_t kind;
  uint8_t flags;
  bool vectors_present;  // type-0 vectors {10, 11, 12, 13} in both lists before
  std::array<uint32_t, 4> first;   // the first list's type-0 (or added type) element after
  std::array<uint32_t, 4> second;  // the second list's
  uint8_t added_id;                // the id the kinds 2 to 5 add (checked in first/second)
  uint32_t options;                // the block's word +12 after, from 0x01002001
  size_t added;
};

constexpr std::array<uint32_t, 4> kNone = {~0u, ~0u, ~0u, ~0u};
constexpr std::array<uint32_t, 4> kOld = {10, 11, 12, 13};
constexpr std::array<uint32_t, 4> kData = {1, 2, 3, 4};
constexpr uint32_t kOptions = 0x01002001;

// Flag bit 0x2 selects the first list and bit 0x1 the second. Kind 0 replaces the first three
// words of an existing vector, so 10, 11, 12, 13 becomes 1, 2, 3, 13, and kind 1 replaces only the
// fourth. Where the element is absent, all four words are added. Kinds 2 to 5 rewrite the option
// bits 0x01002000 and keep bit 0x1: type 2 clears both, type 6 leaves 0x2000, and types 7 and 8
// leave 0x01000000.
const ApplyCase kApplyCases[] = {
    {"vector into the second list's element", 0, 1, true, kOld, {1, 2, 3, 13}, 0, kOptions, 0},
    {"vector into both lists' elements", 0, 3, true, {1, 2, 3, 13}, {1, 2, 3, 13}, 0, kOptions, 0},
    {"vector added to both lists", 0, 3, false, kData, kData, 0, kOptions, 2},
    {"w into the first list's element", 1, 2, true, {10, 11, 12, 4}, kOld, 0, kOptions, 0},
    {"w added to the first list", 1, 2, false, kData, kNone, 0, kOptions, 1},
    {"w without the first list's bit does nothing", 1, 1, true, kOld, kOld, 0, kOptions, 0},
    {"type 2 into the second list", 2, 1, false, kNone, kData, 2, 0x00000001, 1},
    {"type 6 with no list still sets 0x2000", 3, 0, false, kNone, kNone, 6, 0x00002001, 0},
    {"type 8 into both lists", 4, 3, false, kData, kData, 8, 0x01000001, 2},
    {"type 7 into the first list", 5, 2, false, kData, kNone, 7, 0x01000001, 1},
    {"kind 12 changes nothing", 12, 3, true, kOld, kOld, 0, kOptions, 0},
};

TEST_F(MaterialCommandTest, EachKindChangesItsPartOfTheBlockAndReleasesTheObject) {
  for (const ApplyCase& c : kApplyCases) {
    SCOPED_TRACE(c.name);
    object_ = NewEngineObject(1);
    Block(object_).options = kOptions;
    if (c.vectors_present) {
      // The payload block serves for the old vectors first and is overwritten by Post below, so
      // the lists must hold copies.
      for (uint32_t i = 0; i < 4; ++i) At<be<uint32_t>>(data_ + 4 * i) = kOld[i];
      render::ParamListAddAt20(object_ + kParamBlock, 0, data_);
      render::ParamListAddAt24(object_ + kParamBlock, 0, data_);
    }
    // Counted after the old vectors are in, so the difference shows only what the command added.
    const size_t before = Elements();
    Post(c.kind, c.flags, kData);
    MaterialCommandsApply(arena_);
    EXPECT_EQ(Element(true, c.added_id), c.first);
    EXPECT_EQ(Element(false, c.added_id), c.second);
    EXPECT_EQ(Block(object_).options, c.options);
    EXPECT_EQ(Elements() - before, c.added);
    EXPECT_EQ(Count(object_), 1u) << "the command's reference is given back";
    EXPECT_EQ(A().command_cursor, 0u);
    // Must come before the next round replaces object_, as the lists are reachable only through
    // it.
    FreeLists();
  }
}

TEST_F(MaterialCommandTest, TheTextureCommandDropsThePostersReference) {
  const uint32_t texture = NewZeroed(sizeof(render::TextureRecord));
  At<render::TextureRecord>(texture).ref_count = 3;
  // Payload words are raw 32-bit values, so floats are passed as their bit patterns.
  const uint32_t half = std::bit_cast<uint32_t>(0.5f), two = std::bit_cast<uint32_t>(2.0f);
  Post(6, 0, {texture, 0x80000005, 0, 0});
  // Texture 0 means there is no reference to drop, so this command must leave the texture's count
  // alone.
  Post(6, 0, {0, 7, 0, 0});
  Post(7, 0, {3, half, two, 0});
  Post(8, 0, {4, two, 0, 0});
  Post(9, 0, {5, two, half, 0});
  // The object's own reference and one for each of the five queued commands.
  EXPECT_EQ(Count(object_), 6u);
  MaterialCommandsApply(arena_);
  EXPECT_EQ(At<render::TextureRecord>(texture).ref_count, 2u) << "one reference dropped, none for texture 0";
  EXPECT_EQ(Count(object_), 1u);
  EXPECT_EQ(A().command_cursor, 0u);
}

TEST_F(MaterialCommandTest, AnEmptyBufferStaysEmptyAndADiscardAppliesNothing) {
  MaterialCommandsApply(arena_);
  EXPECT_EQ(A().command_cursor, 0u);

  const uint32_t texture = NewZeroed(sizeof(render::TextureRecord));
  At<render::TextureRecord>(texture).ref_count = 2;
  Post(6, 0, {texture, 0, 0, 0});
  Post(0, 3, {1, 2, 3, 4});
  MaterialCommandsDiscard(arena_);
  EXPECT_EQ(Elements(), 0u) << "the discarded vector is not added";
  // A discard still drops the reference that came with the texture command, 2 to 1, although
  // nothing is applied.
  EXPECT_EQ(At<render::TextureRecord>(texture).ref_count, 1u);
  EXPECT_EQ(Count(object_), 1u);
  EXPECT_EQ(A().command_cursor, 0u);
}

TEST_F(MaterialCommandTest, ACommandWhoseDataLiesPastTheBufferEndsTheWalk) {
  orvix::test::LogCapture log;
  Post(0, 3, {1, 2, 3, 4});
  Post(0, 3, {5, 6, 7, 8});
  // The 16 data bytes would start 8 bytes before the buffer's end and run 8 past it. Only the
  // first command is changed; the second is intact but is not reached, because the walk stops at
  // the first bad one.
  At<MaterialCommand>(A().command_base).data_offset = kCommandBytes - 8;
  MaterialCommandsApply(arena_);
  EXPECT_EQ(Elements(), 0u) << "neither command is applied";
  EXPECT_EQ(log.Count("pass the"), 1u);
  EXPECT_EQ(A().command_cursor, 0u);
}

}  // namespace
}  // namespace tarn::objects
