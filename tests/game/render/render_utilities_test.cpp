// The render core's matrix routines, the reserve of 32-bit arrays, and its collector steps under
// the shared collector harness.
#include "game/render/render_utilities.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/render/builtin_shaders.h"
#include "game/render/render_layer_table.h"
#include "game/render/resources/texture.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using tarn::test::FieldKind;

// Checks the matrix routines by value and the heap routines by what they do to small object
// graphs. The matrix tests pass between the stored Matrix44 and the Mat4f that is indexed by row
// through math::Load and math::Store. The collector tests place their objects after a block that
// is freed before GcCollect, so that a relocated pointer gets a new value, and call the step under
// test from the SetRoots callback, after MarkRootArray where the test holds a root.
TEST(ViewportMatrixBuildTest, MapsClipSpaceOntoThePixelRectangle) {
  // The halves are whole-number divisions: 1281 gives 640, 3 gives 1, and a height of 1 gives 0.
  // The x of 70000 does not fit in 16 bits; cut down it would be 4464, so the origin check would
  // notice.
  struct Case {
    uint32_t x, y;
    uint16_t width, height;
    float hw, hh;
  } cases[] = {{0, 0, 1280, 720, 640, 360}, {0, 0, 1281, 720, 640, 360}, {70000, 5, 3, 1, 1, 0}};
  for (const Case& c : cases) {
    math::Matrix44 m;
    ViewportMatrixBuild(&m, c.x, c.y, c.width, c.height);
    const math::Mat4f r = math::Load(m);
    EXPECT_EQ(r[0][0], c.hw) << c.width;
    // The scale is negative because clip y points up and pixel y points down: for a height of 720
    // at y 0, clip y 1 lands at 360 - 360 = 0, the top row. In the case of height 1 this compares
    // with -0.0, which equals 0.
    EXPECT_EQ(r[1][1], -c.hh);
    EXPECT_EQ(r[2][2], kDeviceConstantB);
    EXPECT_EQ(r[3][0], float(c.x) + c.hw) << "the x origin is not reduced to 16 bits";
    EXPECT_EQ(r[3][1], float(c.y) + c.hh);
    EXPECT_EQ(r[3][3], kDeviceConstantB);
    EXPECT_EQ(r[0][1], kDeviceConstantA);
  }
}

TEST(ScaleMatrixBuildTest, KeepsOrClearsTheTranslationRow) {
  for (const uint8_t reset : {uint8_t(0), uint8_t(1)}) {
    math::Matrix44 m;
    // Filled with 9s so that an element the build fails to write shows up. The last row holds 5,
    // 6, 7 to be kept or cleared, and an 8 that has to become 1 in both cases.
    math::Store(m, {{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {5, 6, 7, 8}}});
    ScaleMatrixBuild(&m, 2, 3, 4, reset);
    const math::Mat4f r = math::Load(m);
    const math::Mat4f expected = {{{2, 0, 0, 0},
                                   {0, 3, 0, 0},
                                   {0, 0, 4, 0},
                                   {reset ? 0.0f : 5.0f, reset ? 0.0f : 6.0f, reset ? 0.0f : 7.0f, 1}}};
    EXPECT_EQ(r, expected) << int(reset);
  }
}

// Compares exactly, without a tolerance, so the expected values should be ones that a float holds
// exactly, such as 0.5 and 1.5.
void ExpectPoint(const math::Vec3f& p, const math::Vec3f& expected) {
  EXPECT_EQ(p.x, expected.x);
  EXPECT_EQ(p.y, expected.y);
  EXPECT_EQ(p.z, expected.z);
}

TEST(TransformPointProjectiveTest, DividesByW) {
  ExpectPoint(TransformPointProjective(math::kIdentity, {1, 2, 3}), {1, 2, 3});
  // Only the last element differs from the identity, so every point gets w = 2 and (1, 2, 3) comes
  // out halved.
  const math::Mat4f w2 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}}};
  ExpectPoint(TransformPointProjective(w2, {1, 2, 3}), {0.5f, 1, 1.5f});
  // Here w is 0 and x becomes 1 / 0, which is infinity; the function does not guard the division,
  // and callers have to expect that.
  const math::Mat4f w0 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}}};
  EXPECT_TRUE(std::isinf(TransformPointProjective(w0, {1, 2, 3}).x)) << "a w of 0 follows the float rules";
}

class RenderUtilitiesTest : public tarn::test::CollectorTest {
 protected:
  orvix::be<uint32_t>& Word(uint32_t address) { return At<orvix::be<uint32_t>>(address); }
  bool Marked(uint32_t object) { return core::Block(core::BlockOfPayload(object)).header.get().marked(); }
};

TEST_F(RenderUtilitiesTest, ShortArrayReserve32StartsANewArrayAndFreesNothing) {
  const uint32_t array = core::NewLockedZeroed(sizeof(core::ShortArray));
  const uint32_t old = core::NewLocked(16);
  // The fields are data, capacity and count: room for 4 elements, 3 of them in use.
  At<core::ShortArray>(array) = {old, 4, 3};
  ShortArrayReserve32(array, 32);
  const core::ShortArray& a = At<core::ShortArray>(array);
  EXPECT_NE(a.data, old);
  EXPECT_EQ(a.capacity, 32);
  // The count drops from 3 to 0 because no elements are carried over. A caller who still needs
  // them has to keep the old data address before the call.
  EXPECT_EQ(a.count, 0);
  EXPECT_GE(UsableBytes(a.data), 32u * 4);
  EXPECT_TRUE(core::BlockInUse(core::BlockOfPayload(old))) << "the old block is the caller's";
  // A reserve of 0 leaves a null data pointer rather than an empty block. The reference a sees the
  // change, as it refers to the same record.
  ShortArrayReserve32(array, 0);
  EXPECT_EQ(a.data, 0u);
  EXPECT_EQ(a.capacity, 0);
}

TEST_F(RenderUtilitiesTest, RefCFieldsAreRelocatedMarkedOnceAndTheirSecondWordFollowsInside) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t inner = NewObject(4, 64);
  const uint32_t record = NewObject(5, 16);
  // The pointer leads inside the 64-byte object, so relocation has to find the block around it and
  // keep the distance of 24 bytes.
  Word(record + 4) = inner + 24;  // into the middle of inner
  const uint32_t holder = NewObject(6, 16);
  Word(holder) = record;
  Word(holder + 8) = 5000;  // a number, not a pointer
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(holder, FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    // Takes the address of the word that holds the pointer. The holder's first word lies at its
    // own address, so the root value serves directly.
    GcRelocateMarkRefC(Root(root));
    GcRelocateMarkRefC(Root(root));  // a second visit leaves the record as it is
    GcRelocateMarkRefC(Root(root) + 8);
  });
  core::GcCollect();
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  const uint32_t moved = Word(Root(root));
  EXPECT_NE(moved, record);
  EXPECT_EQ(Id(moved), 5u);
  const uint32_t interior = Word(moved + 4);
  EXPECT_NE(interior, inner + 24);
  // Going back 24 bytes must reach the start of the moved object, where its id is read; a pointer
  // reset to the block's start would fail here.
  EXPECT_EQ(Id(interior - 24), 4u) << "the second word still points 24 bytes into its block";
  EXPECT_EQ(Word(Root(root) + 8), 5000u) << "values below 8192 stay";
}

TEST_F(RenderUtilitiesTest, RenderObjectArraysRelocateTheirDataAndElements) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t data = core::NewLockedZeroed(16);
  const uint32_t array = NewObject(7, 16);
  // Capacity 4 and count 0: there is no element to visit, which leaves the data pointer as the one
  // word the step has to update.
  At<core::ShortArray>(array) = {data, 4, 0};
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(array, FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcMarkRenderObjectArray(Root(root));
  });
  core::GcCollect();
  const core::ShortArray& a = At<core::ShortArray>(Root(root));
  EXPECT_NE(a.data, data) << "count 0: only the data pointer moves";
  EXPECT_FALSE(Marked(a.data)) << "the data block itself is not marked";
}

TEST_F(RenderUtilitiesTest, TheGlobalsWordPairsAreRelocatedNotMarked) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t first = NewObject(8, 16), second = NewObject(9, 16);
  // The array counts pairs of 8 bytes, so the count of 2 set below covers all 16 bytes, four words
  // in total.
  const uint32_t pairs = core::NewLockedZeroed(16);
  Word(pairs) = first;
  Word(pairs + 4) = second;
  Word(pairs + 8) = 100;
  // The same object as in the first pair, so both words must end up with the same new address.
  Word(pairs + 12) = second;
  core::HeapFreeLocked(hole);
  *g_render_word_pairs = {pairs, 2, 2};
  // No root is added and MarkRootArray is not called: the step reaches the pairs through the
  // global itself and relocates both its data pointer and the words behind it.
  SetRoots([&] { GcRelocateRenderGlobals(); });
  core::GcCollect();
  const uint32_t moved = g_render_word_pairs->data;
  EXPECT_NE(moved, pairs);
  EXPECT_EQ(Id(Word(moved)), 8u);
  EXPECT_EQ(Id(Word(moved + 4)), 9u);
  EXPECT_EQ(Word(moved + 8), 100u);
  EXPECT_EQ(Word(moved + 12), Word(moved + 4));
  EXPECT_FALSE(Marked(Word(moved))) << "the pairs' targets are not marked";
}

TEST_F(RenderUtilitiesTest, TheLayerTableMarksItsBlocksObjectAndTextures) {
  const uint32_t hole = core::NewLocked(4096);
  const uint32_t table = core::NewLockedZeroed(sizeof(RenderLayerTable));
  const uint32_t texture = core::NewLockedZeroed(sizeof(TextureRecord));
  const uint32_t layers = core::NewLockedZeroed(8);
  const uint32_t object = NewObject(10, 16);
  // Valid only until the collection moves the table, so the checks take a new reference, m, from
  // the root.
  RenderLayerTable& t = At<RenderLayerTable>(table);
  Word(layers) = texture;
  // An empty layer: the step has to skip the 0 and leave it as it is, while still handling the
  // texture before it.
  Word(layers + 4) = 0;
  t.layers = {layers, 2, 2, {}};
  t.collected_object = object;
  t.resource_blocks[0] = 3;  // a number: stays
  core::HeapFreeLocked(hole);
  const size_t root = AddRoot(table, FieldKind::kWord);
  SetRoots([&] {
    MarkRootArray();
    GcMarkRenderLayerTable(Root(root));
  });
  core::GcCollect();
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
  const RenderLayerTable& m = At<RenderLayerTable>(Root(root));
  EXPECT_NE(m.layers.data, layers);
  // The pointer array and the texture it leads to are separate blocks, so both addresses have to
  // change.
  EXPECT_NE(Word(m.layers.data), texture);
  EXPECT_EQ(Word(m.layers.data + 4), 0u);
  EXPECT_NE(m.collected_object, object);
  EXPECT_EQ(Id(m.collected_object), 10u);
  EXPECT_EQ(m.resource_blocks[0], 3u);
}

}  // namespace
}  // namespace tarn::render
