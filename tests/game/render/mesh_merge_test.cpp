// The mesh merge: members' vertices in the group's space (exact for floats, within one step for
// quantised positions), directions through the normal matrix and saturated, colour streams, the
// rebased index buffer, the distinct objects in their order, the group's new mesh set, bounds and
// back-references, the limits that leave a group unmerged with nothing left made, and the list
// build's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/render/resources/buffer_records.h"
#include "game/render/resources/instance_slots.h"
#include "game/render/scene_record.h"
#include "game/scene/meshgroups/mesh_geometry.h"
#include "game/scene/meshgroups/mesh_group_merge.h"
#include "game/scene/meshgroups/mesh_positions_quantize.h"
#include "game/scene/node_records.h"
#include "game/scene/shadows/group_proxy.h"
#include "game/types/vertex_stream_set.h"
#include "orvix/console/virtual_memory.h"
#include "tests/game/render/mesh_merge_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::scene {
namespace {

using math::Mat4f;
using math::Vec3f;
using test::SubMeshDesc;
using Word = orvix::be<uint32_t>;

// Rows of a quarter turn about z (x to y) and of a stretch along x, with translations.
Mat4f QuarterTurn(float x, float y, float z) { return {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}; }
// With s = 2 and the translation (2, 4, 6), the point (1, 2, 3) goes to (4, 6, 9).
Mat4f StretchX(float s, float x, float y, float z) {
  return {{{s, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// The position expected of a merged vertex: the row vector p through m, with the group's centre
// taken off the translation. For QuarterTurn(0, 0, 0) and the centre (1, 2, 3), the point (1, 2,
// 3) gives (-2 - 1, 1 - 2, 3 - 3) = (-3, -1, 0).
Vec3f Placed(const Mat4f& m, Vec3f p, Vec3f centre) {
  Vec3f r;
  float* out[3] = {&r.x, &r.y, &r.z};
  // Indexing from centre.x reads y and z as the next two floats, so Vec3f must keep its three
  // components in a row.
  for (int j = 0; j < 3; ++j) *out[j] = p.x * m[0][j] + p.y * m[1][j] + p.z * m[2][j] + (m[3][j] - (&centre.x)[j]);
  return r;
}

// Hides the fixture of the same name in namespace test and adds the call that most of the tests
// below share: build a group from members and find what the merge made.
class MeshMergeTest : public test::MeshMergeTest {
 protected:
  // size is what MeshGroupBuild returned: the bytes of merged vertices and indices. resource stays
  // 0 when the group did not merge, so tests assert on it before they read any buffer.
  struct Merged {
    uint32_t size = 0, group = 0, resource = 0;
  };
  // Builds the group of the members and, when it merged, finds its resource.
  Merged Build(const std::vector<Member>& members) {
    Merged m;
    m.group = NewGroup(members);
    // The scratch block is allocated at the first build of a test and used again by later ones, so
    // a merge must not count on finding it zeroed.
    scratch_ = scratch_ != 0 ? scratch_ : Zeroed(kMeshMergeScratchBytes);
    m.size = MeshGroupBuild(m.group, scratch_);
    const uint32_t set = At<MeshGroup>(m.group).mesh_set;
    // The merged set is read through part 0, where the tests expect the whole merged geometry.
    if (set != 0) m.resource = At<MeshPart>(MeshPartAddress(set, 0)).resource;
    return m;
  }
  // A resource the merge made that nothing holds.
  void Discard(uint32_t resource) {
    // The count is set to 1 so that the release that follows is the last one and gives the
    // resource back.
    R(resource).ref_count = 1;
    MeshResourceRelease(resource);
  }
  uint32_t scratch_ = 0;
};

// Float vertex i of the test meshes: position (i, 2i, 3i), words 0x100i + k, colour 0xC0 00 00 i,
// directions (1, 2, 3) and (0, 1, 0).
void FillFloat(uint32_t i, MergeFloatVertex& v) {
  // The values differ by vertex and by axis, so a vertex out of place or a swapped axis shows up.
  // Vertex 2 has the position (2, 4, 6), the words 0x200 to 0x205 and the colour 0xC0000002.
  v.position = {float(i), float(2 * i), float(3 * i)};
  for (uint32_t k = 0; k < 6; ++k) v.words[k] = 0x100 * i + k;
  v.colour = 0xC0000000u + i;
  v.direction_a = {1.0f, 2.0f, 3.0f};
  v.direction_b = {0.0f, 1.0f, 0.0f};
}

// Two members share one mesh and one object but differ in transform and in where their colours
// come from. Each merged vertex is compared with Placed, then the counts, bounds, transform and
// references of the result are checked.
TEST_F(MeshMergeTest, FloatVerticesAreTheMembersTransformedIntoTheGroupExactly) {
  const uint32_t mesh = NewFloatMesh(3, {{0, 3, 0, 1}}, {0, 1, 2},
                                     [&](uint32_t i, uint32_t a) { FillFloat(i, At<MergeFloatVertex>(a)); });
  const uint32_t object = NewEngineObject();
  // The second member is stretched: its directions go through the inverse transpose.
  const Mat4f ma = QuarterTurn(0, 0, 0), mb = StretchX(2, 2, 4, 6);
  const Member a = NewMember(mesh, {object}, ma), b = NewMember(mesh, {object}, mb);
  // b's colours come from its stream: word 7 + n.
  const uint32_t colours = render::VertexBufferRecordCreate(3 * 4, render::kGpuBufferFlagDynamic);
  const uint32_t data = orvix::console::GpuVertexBufferLock(Buffer(colours), 0, 0, 0);
  for (uint32_t n = 0; n < 3; ++n) At<Word>(data + 4 * n) = 7 + n;
  orvix::console::GpuVertexBufferUnlock(Buffer(colours));
  // part_buffers points to an array of buffer records, one word for each part. These members have
  // one part, so one word is enough.
  const uint32_t holder = Zeroed(4);
  At<Word>(holder) = colours;
  // The flag tells the merge to look at part_buffers, so flag and pointer are set together. Member
  // a keeps neither and takes its colours from the mesh.
  At<render::RenderObject>(b.render_object).flags = render::RenderObjectFlags::kPartBuffers;
  At<render::RenderObject>(b.render_object).part_buffers = holder;

  const Merged m = Build({a, b});
  ASSERT_NE(m.resource, 0u);
  // Six 64-byte vertices and six 2-byte indices: 384 + 12 = 396 bytes.
  EXPECT_EQ(m.size, 6u * 64 + 6u * 2);
  // Halfway between the two translations, (0, 0, 0) and (2, 4, 6). Merged positions are relative
  // to this point.
  const Vec3f centre{1, 2, 3};
  const uint32_t v = LockVertices(m.resource);
  // Both start far outside the data, so the first vertex replaces them. They gather the bounds
  // expected of the merged resource.
  Vec3f low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
  for (uint32_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // Members follow each other in the buffer: k = 0 to 2 are a's vertices, 3 to 5 are b's, so k =
    // 4 is b's vertex 1.
    const uint32_t i = k % 3;
    const MergeFloatVertex& out = At<MergeFloatVertex>(v + 64 * k);
    const Vec3f want = Placed(k < 3 ? ma : mb, {float(i), float(2 * i), float(3 * i)}, centre);
    EXPECT_EQ(float(out.position.x), want.x);
    EXPECT_EQ(float(out.position.y), want.y);
    EXPECT_EQ(float(out.position.z), want.z);
    low = {std::min(low.x, want.x), std::min(low.y, want.y), std::min(low.z, want.z)};
    high = {std::max(high.x, want.x), std::max(high.y, want.y), std::max(high.z, want.z)};
    // The quarter turn takes (1, 2, 3) to (-2, 1, 3). The stretch doubles x, so its inverse
    // transpose halves it: (0.5, 2, 3). The results are not brought to unit length.
    const Vec3f da = k < 3 ? Vec3f{-2, 1, 3} : Vec3f{0.5f, 2, 3};
    EXPECT_EQ(float(out.direction_a.x), da.x);
    EXPECT_EQ(float(out.direction_a.y), da.y);
    EXPECT_EQ(float(out.direction_a.z), da.z);
    // The second direction, (0, 1, 0), turns to (-1, 0, 0) under a and is left alone by the
    // stretch of b.
    EXPECT_EQ(float(out.direction_b.x), k < 3 ? -1.0f : 0.0f);
    for (uint32_t w = 0; w < 6; ++w) EXPECT_EQ(uint32_t(out.words[w]), 0x100 * i + w);
    // a's colours are the mesh's own; b's are 7, 8 and 9 from its stream, although both members
    // draw the same mesh.
    EXPECT_EQ(uint32_t(out.colour), k < 3 ? 0xC0000000u + i : 7 + i);
  }
  UnlockVertices(m.resource);
  // b's indices 0, 1, 2 are raised by the three vertices of a that lie before them.
  EXPECT_EQ(Indices(m.resource), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));

  const MeshResource& r = R(m.resource);
  // Both members draw the same object, so their triangles share one sub-mesh instead of getting
  // one each.
  EXPECT_EQ(r.sub_mesh_count, 1u);
  EXPECT_EQ(uint32_t(Sub(m.resource, 0).vertex_count), 6u);
  EXPECT_EQ(uint32_t(Sub(m.resource, 0).primitive_count), 2u);
  EXPECT_EQ(uint32_t(r.vertex_count), 6u);
  // The resource's bounds are in the group's space, around the centre. The group record's bounds,
  // checked below, are the same box with the centre added back.
  EXPECT_EQ(float(r.low_x), low.x);
  EXPECT_EQ(float(r.high_z), high.z);
  const MeshGroup& g = At<MeshGroup>(m.group);
  EXPECT_EQ(float(g.bounds.min.x), low.x + centre.x);
  EXPECT_EQ(float(g.bounds.max.z), high.z + centre.z);
  // The group's transform only moves by the centre: rotation and stretch are already in the
  // vertices, and having them here too would apply them twice.
  EXPECT_EQ(float(g.transform.m[3][1]), 2.0f);
  EXPECT_EQ(float(g.transform.m[0][0]), 1.0f);
  EXPECT_EQ(g.flags & MeshGroupFlags::kIndexedObjects, MeshGroupFlags::kIndexedObjects);
  // Both render objects point back to the group, which is how an object is known to be drawn by a
  // merged one.
  EXPECT_EQ(uint32_t(At<render::RenderObject>(a.render_object).pointer_array), m.group);
  EXPECT_EQ(uint32_t(At<render::RenderObject>(b.render_object).pointer_array), m.group);
  // One owner each: the group holds the mesh set, and the set's part holds the resource.
  EXPECT_EQ(At<MeshSet>(g.mesh_set).ref_count, 1u);
  EXPECT_EQ(R(m.resource).ref_count, 1u);
  EXPECT_EQ(At<render::MaterialSet>(object).count, 4u) << "the test, two members and the merged part";
}

// With the flag set the transform block is a bare Vec3, so the merge has to supply identity rows
// itself instead of reading a matrix from it. The mesh is one point at (1, 2, 3).
TEST_F(MeshMergeTest, APositionOnlyMemberIsPlacedByItsPosition) {
  const uint32_t mesh = NewFloatMesh(1, {{0, 1, 0, 1, PrimitiveType::kPointList}}, {0},
                                     [&](uint32_t i, uint32_t a) { FillFloat(i + 1, At<MergeFloatVertex>(a)); });
  const uint32_t object = NewEngineObject();
  const Member a = NewMember(mesh, {object}, Translation(4, 0, 0), true);
  const Member b = NewMember(mesh, {object}, Translation(0, 0, 0), true);
  const Merged m = Build({a, b});
  ASSERT_NE(m.resource, 0u);
  const uint32_t v = LockVertices(m.resource);
  // The centre is (2, 0, 0), halfway between the members, so the two points land at x = 3 and x =
  // -1.
  EXPECT_EQ(float(At<MergeFloatVertex>(v).position.x), 1.0f + 4.0f - 2.0f);
  EXPECT_EQ(float(At<MergeFloatVertex>(v + 64).position.x), 1.0f - 2.0f);
  EXPECT_EQ(float(At<MergeFloatVertex>(v).direction_a.y), 2.0f) << "identity rows";
  UnlockVertices(m.resource);
}

// After a real merge, the shadow pass borrows the first member's render object to draw the whole
// group, then has to leave object and group as it found them. The test looks at both between begin
// and end, and again after the end.
TEST_F(MeshMergeTest, AMergedGroupServesTheShadowPassesThroughItsOwnFields) {
  const uint32_t mesh = NewFloatMesh(3, {{0, 3, 0, 1}}, {0, 1, 2},
                                     [&](uint32_t i, uint32_t a) { FillFloat(i, At<MergeFloatVertex>(a)); });
  const uint32_t object = NewEngineObject();
  const Member a = NewMember(mesh, {object}, Translation(0, 0, 0)), b = NewMember(mesh, {object}, Translation(2, 0, 0));
  const uint32_t list = Zeroed(sizeof(MeshGroupList));
  const uint32_t group = NewGroup({a, b});
  // The owner and slot get values that a zeroed record would not have, so the checks at the end
  // can tell that the pass kept them.
  At<MeshGroup>(group).owner = list;
  At<MeshGroup>(group).slot_index = 5;
  // This test calls MeshGroupBuild itself, since the group needs its owner and slot before the
  // merge; so it makes the scratch itself too.
  scratch_ = Zeroed(kMeshMergeScratchBytes);
  ASSERT_NE(MeshGroupBuild(group, scratch_), 0u);
  const MeshGroup& g = At<MeshGroup>(group);
  const uint32_t merged = g.mesh_set;
  const render::RenderObject& ro = At<render::RenderObject>(a.render_object);
  // Copied out by value: ro refers to the live record, whose pointers change while the proxy is in
  // use.
  const uint32_t own_set = ro.mesh_set, own_transform = ro.transform, own_bounds = ro.bounds;

  *g_frame_stamp = 1u;  // not the group's: its members answer
  EXPECT_EQ(NodeListAllDrawable(group, 0), 1u);
  // The mark is put on the second member, so clearing it shows that the call goes through the
  // members and does not stop at the first.
  At<render::RenderObject>(b.render_object).flags2 = render::CasterMarks::kGroupMember;
  NodeListClearMark(group, 0);
  EXPECT_EQ(At<render::RenderObject>(b.render_object).flags2, 0u);
  // The first member's render object comes back as the proxy. Its transform and bounds now point
  // inside the group record, so that record must stay in place until GroupProxyEnd.
  EXPECT_EQ(GroupProxyBegin(group, a.render_object), a.render_object);
  EXPECT_EQ(uint32_t(ro.mesh_set), merged);
  EXPECT_EQ(uint32_t(ro.transform), group + uint32_t(offsetof(MeshGroup, transform)));
  EXPECT_EQ(uint32_t(ro.bounds), group + uint32_t(offsetof(MeshGroup, bounds)));
  GroupProxyEnd(group);
  *g_frame_stamp = 0u;

  // The member draws its own mesh set with its own transform and bounds again; a pointer left into
  // the group would make it draw the whole group.
  EXPECT_EQ(uint32_t(ro.mesh_set), own_set);
  EXPECT_EQ(uint32_t(ro.transform), own_transform);
  EXPECT_EQ(uint32_t(ro.bounds), own_bounds);
  EXPECT_EQ(uint32_t(g.owner), list);
  EXPECT_EQ(int32_t(g.slot_index), 5);
  EXPECT_EQ(uint32_t(g.mesh_set), merged);
  // The loan of the mesh set leaves its count as it was, so the group still holds the one
  // reference.
  EXPECT_EQ(At<MeshSet>(merged).ref_count, 1u);
  EXPECT_EQ(g.flags, MeshGroupFlags::kIndexedObjects) << "the merge's bit kept, the pass's cleared";
  EXPECT_EQ(uint32_t(g.members.count), 2u);
  // The member list is intact too: its second word, 4 bytes in, still names b.
  EXPECT_EQ(uint32_t(At<Word>(g.members.data + 4)), b.game_object);
}

// Quantised vertex i: components within the source box (−4, −4, −4) to (4, 4, 4), scale words
// below full, directions (300, −200, 100) packed or (1000, −2000, 3000, 0).
constexpr int16_t kComponents[4][4] = {
    {32767, 0, 0, 32767}, {-16384, 8192, 100, 32767}, {0, 0, 0, 0}, {1000, -20000, 30000, 16384}};

// Positions are decoded from the source, moved in floats by Placed, and compared with what the
// merged buffer decodes to. Re-encoding against a new box loses up to a step, so positions are
// compared within a tolerance, but directions and colours exactly.
TEST_F(MeshMergeTest, QuantisedPositionsComeBackWithinOneStepOfTheHostTransform) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint8_t format, stride;
  } cases[] = {{"packed directions", MeshResourceFlags::kQuantised, VertexFormat::kQuantised, 32},
               {"16-bit directions", MeshResourceFlags::kQuantised, 4, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Asks the merge which layout the flags and format mean, so that filling and checking go
    // through the vertex struct that it uses.
    const MergeVertexLayout layout = MergeVertexLayoutOf(c.flags, c.format);
    const uint32_t mesh = NewMesh(c.flags, c.format, c.stride, 4, {{0, 4, 0, 4, PrimitiveType::kPointList}},
                                  {0, 1, 2, 3}, [&](uint32_t i, uint32_t a) {
                                    auto& p = At<render::QuantisedPosition>(a);
                                    for (int k = 0; k < 3; ++k) p.component[k] = kComponents[i][k];
                                    p.scale = kComponents[i][3];
                                    if (layout == MergeVertexLayout::kPacked) {
                                      At<MergePackedVertex>(a).direction_a = PackDirection({300, -200, 100, 0});
                                      At<MergePackedVertex>(a).colour = 0xAB00 + i;
                                    } else {
                                      auto& s = At<MergeShortVertex>(a);
                                      s.direction_a[0] = 1000;
                                      s.direction_a[1] = -2000;
                                      s.direction_a[2] = 3000;
                                      s.colour = 0xAB00 + i;
                                    }
                                  });
    // The box is a cube from -4 to 4, so the source centre is the origin and half its extent is 4,
    // the factor in the decoding below.
    SetBox(mesh, -4, 4);
    const uint32_t object = NewEngineObject();
    // The translations (10, 0, 0) and (-10, 2, 0) put the group's centre at (0, 1, 0).
    const Mat4f ma = QuarterTurn(10, 0, 0), mb = Translation(-10, 2, 0);
    const Merged m = Build({NewMember(mesh, {object}, ma), NewMember(mesh, {object}, mb)});
    ASSERT_NE(m.resource, 0u);
    // Two members of four points each: 8 x 32 + 16 = 272 bytes with packed directions, 8 x 40 + 16
    // = 336 with 16-bit ones.
    EXPECT_EQ(m.size, 8u * c.stride + 8u * 2);
    const Vec3f centre{0, 1, 0};
    // The merge leaves the box of its result in this shared record. DequantizePosition below is
    // given no box, so the vertices are read before another merge can publish a new one.
    const render::PositionDequantRecord& published = *render::g_position_dequant;
    const MeshResource& r = R(m.resource);
    // The scale is half the longest side of the merged box, used for the three axes alike.
    EXPECT_EQ(float(published.scale), std::max({r.high_x - r.low_x, r.high_y - r.low_y, r.high_z - r.low_z}) / 2);
    const double step = double(published.scale) / 32767.0;
    const uint32_t v = LockVertices(m.resource);
    for (uint32_t k = 0; k < 8; ++k) {
      SCOPED_TRACE(k);
      const int16_t* q = kComponents[k % 4];
      // The source's decoding done by hand: component x scale x 4 / 32767 squared. Vertex 0 has
      // 32767 in both, giving (4, 0, 0); vertex 2 is zero throughout and gives the origin.
      const double unit = 4.0 * q[3] / (32767.0 * 32767.0);
      const Vec3f source{float(q[0] * unit), float(q[1] * unit), float(q[2] * unit)};
      // Vertex 0 of the turned member: (4, 0, 0) turns to (0, 4, 0), and adding (10, 0, 0) less
      // the centre (0, 1, 0) gives (10, 3, 0).
      const Vec3f want = Placed(k < 4 ? ma : mb, source, centre);
      const uint32_t vertex = v + c.stride * k;
      const Vec3f got = render::DequantizePosition(At<render::QuantisedPosition>(vertex));
      // The factor 1.001 leaves a little room for rounding in the float arithmetic on top of the
      // one step allowed.
      EXPECT_LE(std::fabs(double(got.x) - want.x), step * 1.001);
      EXPECT_LE(std::fabs(double(got.y) - want.y), step * 1.001);
      EXPECT_LE(std::fabs(double(got.z) - want.z), step * 1.001);
      const bool turned = k < 4;
      if (layout == MergeVertexLayout::kPacked) {
        const math::Vec4f d = UnpackDirection(At<MergePackedVertex>(vertex).direction_a);
        // The quarter turn makes x the negated old y and y the old x: (300, -200, 100) becomes
        // (200, 300, 100). The 16-bit case goes from (1000, -2000, 3000) to (2000, 1000, 3000) in
        // the same way.
        EXPECT_EQ(d[0], turned ? 200.0f : 300.0f);
        EXPECT_EQ(d[1], turned ? 300.0f : -200.0f);
        EXPECT_EQ(d[2], 100.0f);
        // Neither member has a colour stream, so the colour word comes through from the mesh
        // unchanged.
        EXPECT_EQ(uint32_t(At<MergePackedVertex>(vertex).colour), 0xAB00 + k % 4);
      } else {
        const MergeShortVertex& s = At<MergeShortVertex>(vertex);
        EXPECT_EQ(int16_t(s.direction_a[0]), turned ? 2000 : 1000);
        EXPECT_EQ(int16_t(s.direction_a[1]), turned ? 1000 : -2000);
        EXPECT_EQ(int16_t(s.direction_a[2]), 3000);
        EXPECT_EQ(uint32_t(s.colour), 0xAB00 + k % 4);
      }
    }
    UnlockVertices(m.resource);
  }
}

// Directions can grow when they pass through the normal matrix, and a value past its field has to
// stop at the end of the range. Wrapping instead would turn a direction round.
TEST_F(MeshMergeTest, DirectionsPastTheirRangeSaturate) {
  // A member shrunk to a quarter along x: its normal matrix stretches x four times.
  struct Case {
    const char* name;
    uint8_t format, stride;
    int16_t x;
    // Four times the input, then cut to the field: 20000 becomes 80000 and stops at 32767, while
    // 300 becomes 1200 and stops at 1023. The lower ends are -32768 and -1024, one further out
    // than the upper.
    float want_x;
  } cases[] = {{"16-bit, up", 4, 40, 20000, 32767},
               {"16-bit, down", 4, 40, -20000, -32768},
               {"packed field, up", VertexFormat::kQuantised, 32, 300, 1023},
               {"packed field, down", VertexFormat::kQuantised, 32, -300, -1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool packed = c.format == VertexFormat::kQuantised;
    const uint32_t mesh = NewMesh(MeshResourceFlags::kQuantised, c.format, c.stride, 1,
                                  {{0, 1, 0, 1, PrimitiveType::kPointList}}, {0}, [&](uint32_t, uint32_t a) {
                                    if (packed) {
                                      // The small y next to the large x shows that one saturated
                                      // component does not disturb its neighbour; the shrink is
                                      // along x, so y stays 5.
                                      At<MergePackedVertex>(a).direction_b = PackDirection({float(c.x), 5, -5, 0});
                                    } else {
                                      At<MergeShortVertex>(a).direction_b[0] = c.x;
                                      At<MergeShortVertex>(a).direction_b[1] = 5;
                                    }
                                  });
    SetBox(mesh, -1, 1);
    const uint32_t object = NewEngineObject();
    // A group of one member is not merged, so a second is added just to get a result. The checks
    // read the first merged vertex alone.
    const Merged m = Build(
        {NewMember(mesh, {object}, StretchX(0.25f, 0, 0, 0)), NewMember(mesh, {object}, StretchX(0.25f, 1, 0, 0))});
    ASSERT_NE(m.resource, 0u);
    const uint32_t v = LockVertices(m.resource);
    // Both layouts are brought to the same float vector, so one pair of checks serves all four
    // cases.
    const math::Vec4f d = packed ? UnpackDirection(At<MergePackedVertex>(v).direction_b)
                                 : math::Vec4f{float(int16_t(At<MergeShortVertex>(v).direction_b[0])),
                                               float(int16_t(At<MergeShortVertex>(v).direction_b[1])), 0, 0};
    EXPECT_EQ(d[0], c.want_x);
    EXPECT_EQ(d[1], 5.0f);
    UnlockVertices(m.resource);
  }
}

// The first two fields run from -1024 to 1023 and the third from -512 to 511. Each case packs a
// vector and unpacks it again.
TEST_F(MeshMergeTest, PackedDirectionFieldsKeepTheirSignsAndExtremes) {
  struct Case {
    math::Vec4f in, out;
  } cases[] = {{{1023, -1024, 511, 0}, {1023, -1024, 511, 0}},
               {{-1024, 1023, -512, 0}, {-1024, 1023, -512, 0}},
               {{0.9f, -0.9f, NAN, 0}, {0, 0, 0, 0}},
               {{5000, -5000, 1e9f, 0}, {1023, -1024, 511, 0}}};
  for (const Case& c : cases) {
    const math::Vec4f d = UnpackDirection(PackDirection(c.in));
    // The fourth lane is left out of the comparison.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(d[j], c.out[j]) << c.in[0] << " lane " << j;
  }
}

// Calls the quantiser directly on a resource that has a box and no sub-meshes. The box is 4 x 1 x
// 1, so the axes differ in extent and the shared scale has to come from the longest.
TEST_F(MeshMergeTest, QuantisationPublishesTheBoundsAndEncodesTheCentreAsZero) {
  const uint32_t r = AllocZeroedBlock(0);
  R(r).low_x = -2.0f;
  R(r).low_y = 0.0f;
  R(r).low_z = 4.0f;
  R(r).high_x = 2.0f;
  R(r).high_y = 1.0f;
  R(r).high_z = 5.0f;
  const uint32_t vertices = Zeroed(3 * 32);
  // The vertices are filled with 7s, so one that the quantiser did not write can be told from one
  // that it set to zero.
  for (uint32_t k = 0; k < 3; ++k) At<render::QuantisedPosition>(vertices + 32 * k) = {{7, 7, 7}, 7};
  // An empty scratch still publishes the record and writes nothing.
  const uint32_t scratch = Zeroed(3 * 12);
  // Start and end of the scratch are the same address, so there is no position to encode.
  MeshPositionsQuantize(r, scratch, scratch, vertices, 32);
  const render::PositionDequantRecord& q = *render::g_position_dequant;
  EXPECT_EQ(float(q.centre[0]), 0.0f);
  EXPECT_EQ(float(q.centre[1]), 0.5f);
  EXPECT_EQ(float(q.centre[2]), 4.5f);
  // Half the longest side: x runs from -2 to 2, which gives 2. The shorter sides do not count.
  EXPECT_EQ(float(q.scale), 2.0f);
  EXPECT_EQ(int16_t(At<render::QuantisedPosition>(vertices).scale), 7);

  // The centre, a corner, and a point far outside the bounds (it saturates, it does not wrap).
  At<math::Vec3>(scratch) = {0.0f, 0.5f, 4.5f};
  // This corner lies (2, 0.5, 0.5) from the centre, which the scale of 2 turns into (1, 0.25,
  // 0.25). A quarter of 32767 is 8191.75, expected below as 8192.
  At<math::Vec3>(scratch + 12) = {2.0f, 1.0f, 5.0f};
  At<math::Vec3>(scratch + 24) = {-50.0f, 0.5f, 4.5f};
  // The end is 36 bytes on: three tightly packed 12-byte positions. The vertices they go to are 32
  // bytes apart.
  MeshPositionsQuantize(r, scratch, scratch + 36, vertices, 32);
  const render::QuantisedPosition* p[3];
  for (uint32_t k = 0; k < 3; ++k) p[k] = &At<render::QuantisedPosition>(vertices + 32 * k);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(int16_t(p[0]->component[j]), 0);
  // At the centre there is no offset to scale, so the scale word is 0 along with the components.
  EXPECT_EQ(int16_t(p[0]->scale), 0);
  EXPECT_EQ(int16_t(p[1]->component[0]), 32767);
  EXPECT_EQ(int16_t(p[1]->component[1]), 8192);
  EXPECT_EQ(int16_t(p[1]->scale), 32767);
  const Vec3f corner = render::DequantizePosition(*p[1]);
  // One step of this box is 2 / 32767, so the corner has to come back to within one step.
  EXPECT_NEAR(corner.x, 2.0f, 2.0f / 32767);
  EXPECT_NEAR(corner.y, 1.0f, 2.0f / 32767);
  // The offset is -50 / 2 = -25 half extents. It stops at -32767, the mirror of the upper end, and
  // not at -32768.
  EXPECT_EQ(int16_t(p[2]->component[0]), -32767);
  EXPECT_EQ(int16_t(p[2]->scale), 32767) << "25 half extents out: saturated";
}

TEST_F(MeshMergeTest, IndicesAreRebasedModulo65536) {
  // The second member's sub-mesh starts at vertex 100 and lands at 3: its indices come down.
  const uint32_t small = NewFloatMesh(3, {{0, 3, 0, 1}}, {0, 1, 2});
  // The sub-mesh's first index is 2, so the two leading 9s belong to no triangle and must not
  // reach the merged buffer.
  const uint32_t large = NewFloatMesh(200, {{100, 3, 2, 1}}, {9, 9, 100, 102, 101});
  const uint32_t object = NewEngineObject();
  const Merged m =
      Build({NewMember(small, {object}, Translation(0, 0, 0)), NewMember(large, {object}, Translation(0, 0, 0))});
  ASSERT_NE(m.resource, 0u);
  // The shift for the second member is 3 - 100 = -97, which in 16 bits is an addition of 65439:
  // 100 + 65439 = 65539 wraps to 3. Likewise 102 becomes 5 and 101 becomes 4, with the order kept.
  EXPECT_EQ(Indices(m.resource), (std::vector<uint16_t>{0, 1, 2, 3, 5, 4}));
}

// Sub-meshes are gathered by the object they draw, and each distinct object becomes one slot of
// the merged part and one sub-mesh of the merged resource.
TEST_F(MeshMergeTest, EachObjectGetsABucketAndPlainObjectsComeFirst) {
  // Slot order: a = [late, plain1], b = [plain2, late]; sub-meshes name their slots.
  const uint32_t late = NewEngineObject(0x04), plain1 = NewEngineObject(), plain2 = NewEngineObject(0x02);
  const uint32_t mesh =
      NewFloatMesh(6, {{0, 3, 0, 1, PrimitiveType::kTriangleList, 0}, {3, 3, 3, 1, PrimitiveType::kTriangleList, 1}},
                   {0, 1, 2, 3, 4, 5});
  const Merged m = Build(
      {NewMember(mesh, {late, plain1}, Translation(0, 0, 0)), NewMember(mesh, {plain2, late}, Translation(0, 0, 0))});
  ASSERT_NE(m.resource, 0u);
  const MeshPart& part = At<MeshPart>(MeshPartAddress(At<MeshGroup>(m.group).mesh_set, 0));
  // The members name four objects between them, but late is in both and is listed once.
  ASSERT_EQ(part.element_count, 3u);
  const uint32_t want[] = {plain1, plain2, late};
  for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(uint32_t(At<Word>(part.elements + 4 * j)), want[j]) << j;
  // Bucket 0 (plain1): a's second sub-mesh; 1 (plain2): b's first; 2 (late): a's first, b's second.
  ASSERT_EQ(R(m.resource).sub_mesh_count, 3u);
  const struct {
    uint16_t first_vertex, vertex_count, first_index, primitive_count;
  } buckets[] = {{0, 3, 0, 1}, {3, 3, 3, 1}, {6, 6, 6, 2}};
  for (uint32_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    // Objects and buckets are in the same order, so sub-mesh s draws slot s.
    EXPECT_EQ(Sub(m.resource, s).object_slot, s);
    EXPECT_EQ(uint32_t(Sub(m.resource, s).first_vertex), buckets[s].first_vertex);
    EXPECT_EQ(uint32_t(Sub(m.resource, s).vertex_count), buckets[s].vertex_count);
    EXPECT_EQ(uint32_t(Sub(m.resource, s).first_index), buckets[s].first_index);
    EXPECT_EQ(uint32_t(Sub(m.resource, s).primitive_count), buckets[s].primitive_count);
  }
  // The vertices are laid out bucket by bucket, and the indices follow them. a's second sub-mesh,
  // indices 3, 4, 5 in its mesh, comes first and becomes 0, 1, 2.
  EXPECT_EQ(Indices(m.resource), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// Calls the assembler directly, with a description that gives the member count and no objects.
// Sub-mesh t of the result is then sub-mesh t of each member in turn, whatever objects they draw.
TEST_F(MeshMergeTest, PlainModeConcatenatesEachSubMeshOfEveryMember) {
  const uint32_t mesh =
      NewFloatMesh(6, {{0, 3, 0, 1, PrimitiveType::kTriangleList, 0}, {3, 3, 3, 1, PrimitiveType::kTriangleList, 1}},
                   {0, 1, 2, 5, 4, 3}, [&](uint32_t i, uint32_t a) { FillFloat(i, At<MergeFloatVertex>(a)); });
  const uint32_t other = NewFloatMesh(3, {{0, 3, 0, 1}}, {0, 1, 2});
  const uint32_t items = Zeroed(2 * sizeof(MeshBuildItem));
  const uint32_t desc = Zeroed(sizeof(MeshBuildDesc));
  At<MeshBuildDesc>(desc).member_count = 2;
  const float x[2] = {0.0f, 10.0f};
  for (uint32_t i = 0; i < 2; ++i) {
    MeshBuildItem& it = At<MeshBuildItem>(items + i * sizeof(MeshBuildItem));
    it.resource = mesh;
    // Placed at x = 0 and x = 10, the two copies have their centre at x = 5.
    math::Store(it.transform, Translation(x[i], 0, 0));
  }
  const uint32_t merged = MeshGeometryAssemble(desc, items, Zeroed(kMeshMergeScratchBytes));
  ASSERT_NE(merged, 0u);
  // Two copies of 6 vertices and 6 indices: 768 + 24 = 792 bytes.
  EXPECT_EQ(uint32_t(At<MeshBuildDesc>(desc).result_size), 12u * 64 + 12u * 2);
  ASSERT_EQ(R(merged).sub_mesh_count, 2u);
  for (uint32_t t = 0; t < 2; ++t) {
    EXPECT_EQ(uint32_t(Sub(merged, t).first_vertex), 6 * t);
    EXPECT_EQ(uint32_t(Sub(merged, t).vertex_count), 6u);
    EXPECT_EQ(uint32_t(Sub(merged, t).first_index), 6 * t);
    EXPECT_EQ(uint32_t(Sub(merged, t).primitive_count), 2u);
    EXPECT_EQ(Sub(merged, t).object_slot, t) << "the first member's layout";
  }
  // The merged vertices are a's 0 to 2, b's 0 to 2, a's 3 to 5, b's 3 to 5. So a's second triangle
  // 5, 4, 3 becomes 8, 7, 6, and b's becomes 11, 10, 9.
  EXPECT_EQ(Indices(merged), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 8, 7, 6, 11, 10, 9}));
  const uint32_t v = LockVertices(merged);
  // Merged vertex 3 is the second member's vertex 0, 5 to the right of the centre.
  EXPECT_EQ(float(At<MergeFloatVertex>(v + 3 * 64).position.x), 5.0f);
  EXPECT_EQ(float(At<MergeFloatVertex>(v + 6 * 64).position.x), 3.0f - 5.0f) << "the first member's vertex 3";
  UnlockVertices(merged);
  // The assembler was called without a group, so no mesh set holds the resource and the test has
  // to give it back itself.
  Discard(merged);

  // A member with another sub-mesh count has no sub-mesh t for every t: refused.
  At<MeshBuildItem>(items + sizeof(MeshBuildItem)).resource = other;
  // The capture starts here, after the successful merge, so it counts messages from the refused
  // call alone.
  orvix::test::LogCapture log;
  EXPECT_EQ(MeshGeometryAssemble(desc, items, Zeroed(kMeshMergeScratchBytes)), 0u);
  EXPECT_EQ(log.Count("has 1 sub-meshes, the first one 2"), 1u);
}

// What a group that cannot merge leaves: its bit 8, no mesh set, no back-references, and the heap
// and GPU memory as they were.
class MeshMergeRefusalTest : public MeshMergeTest {
 protected:
  // Builds a group that is expected to be refused, then checks that the call left memory, group
  // and members as they were. logged is part of a message that must appear, or null when the test
  // asks for none.
  void ExpectUnmerged(const std::vector<Member>& members, const char* logged) {
    const uint32_t group = NewGroup(members);
    const uint32_t scratch = Zeroed(kMeshMergeScratchBytes);
    // Measured after the group and its scratch are allocated and just before the build, so any
    // difference comes from the merge.
    const uint32_t used = UsedBytes(), gpu = *render::g_gpu_memory_count;
    orvix::test::LogCapture log;
    EXPECT_EQ(MeshGroupBuild(group, scratch), 0u);
    if (logged != nullptr) {
      EXPECT_GE(log.Count(logged), 1u) << logged;
    }
    EXPECT_EQ(UsedBytes(), used);
    EXPECT_EQ(*render::g_gpu_memory_count, gpu);
    EXPECT_EQ(uint32_t(At<MeshGroup>(group).mesh_set), 0u);
    // The whole flags word is compared: the bit that the merge sets on entry stays after a
    // refusal, and no other bit is set.
    EXPECT_EQ(At<MeshGroup>(group).flags, MeshGroupFlags::kIndexedObjects);
    for (const Member& m : members) EXPECT_EQ(uint32_t(At<render::RenderObject>(m.render_object).pointer_array), 0u);
  }
  // n distinct objects, since the limit on objects counts each distinct one once and repeating one
  // would not reach it.
  std::vector<uint32_t> Objects(uint32_t n) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(NewEngineObject());
    return out;
  }
};

// Each limit is tried at its last allowed value and one past it, split over two members so that
// neither exceeds it alone. 32767 + 32768 = 65,535 merges, 32768 + 32768 = 65,536 does not. Point
// lists are used because a primitive takes a single index, so any count can be hit exactly.
TEST_F(MeshMergeRefusalTest, TheLimitsOfVerticesIndicesAndObjects) {
  const Mat4f at = Translation(0, 0, 0);
  struct Case {
    const char* name;
    uint32_t vertices_a, vertices_b;
    uint8_t type;
    uint16_t primitives_a, primitives_b;
    bool indexed;
    uint32_t objects_a, objects_b;
    bool merges;
  } cases[] = {
      {"65,535 vertices", 32767, 32768, PrimitiveType::kPointList, 1, 1, false, 1, 1, true},
      {"65,536 vertices", 32768, 32768, PrimitiveType::kPointList, 1, 1, false, 1, 1, false},
      {"65,535 indices", 3, 3, PrimitiveType::kPointList, 32767, 32768, true, 1, 1, true},
      {"65,536 indices", 3, 3, PrimitiveType::kPointList, 32768, 32768, true, 1, 1, false},
      {"fans only", 3, 3, PrimitiveType::kTriangleFan, 1, 1, true, 1, 1, false},
      {"64 objects", 3, 3, PrimitiveType::kPointList, 1, 1, false, 32, 32, true},
      {"65 objects", 3, 3, PrimitiveType::kPointList, 1, 1, false, 32, 33, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = [&](uint32_t n, uint16_t primitives) {
      // The indices are all 0, which is a valid vertex in each mesh, so only their number matters.
      std::vector<uint16_t> indices(c.indexed ? primitives : 0, 0);
      return NewMesh(0, VertexFormat::kFloat, 64, n, {{0, uint16_t(n), 0, primitives, c.type}}, indices, {}, c.indexed);
    };
    const uint32_t a = mesh(c.vertices_a, c.primitives_a), b = mesh(c.vertices_b, c.primitives_b);
    const std::vector<Member> members = {NewMember(a, Objects(c.objects_a), at),
                                         NewMember(b, Objects(c.objects_b), at)};
    if (!c.merges) {
      // Memory and references are checked here, but no particular message is asked for.
      ExpectUnmerged(members, nullptr);
      continue;
    }
    const uint32_t group = NewGroup(members);
    EXPECT_NE(MeshGroupBuild(group, Zeroed(kMeshMergeScratchBytes)), 0u);
    EXPECT_NE(uint32_t(At<MeshGroup>(group).mesh_set), 0u);
  }
}

// Each case pairs a mergeable mesh with one that disagrees with its own buffers or with its
// neighbour, and looks for the message that names the reason, so that a refusal on other grounds
// does not pass.
TEST_F(MeshMergeRefusalTest, MembersThatTheMergeCannotReadAreRefused) {
  const Mat4f at = Translation(0, 0, 0);
  const uint32_t object = NewEngineObject();
  const uint32_t good = NewFloatMesh(3, {{0, 3, 0, 1}}, {0, 1, 2});
  struct Case {
    const char* name;
    // A function rather than a mesh, so that each mesh is made when its own case runs.
    std::function<uint32_t()> second;  // the second member's mesh
    const char* logged;
  } cases[] = {
      {"format 12: 40-byte vertices in a 32-byte stride",
       [&] {
         return NewMesh(0x5, VertexFormat::kAlternateQuantised, 32, 3, {{0, 3, 0, 1}}, {0, 1, 2});
       },
       "the merge writes"},
      {"vertices past the buffer",
       [&] {
         // Three vertices from vertex 1 on would end at 4, and the buffer holds 3.
         return NewFloatMesh(3, {{1, 3, 0, 1}}, {0, 1, 2});
       },
       "leaves its vertex buffer"},
      {"indices past the buffer",
       [&] {
         // One triangle from index 1 on needs the indices 1 to 3, and the buffer ends at 2.
         return NewFloatMesh(3, {{0, 3, 1, 1}}, {0, 1, 2});
       },
       "leaves its index buffer"},
      {"no index buffer",
       [&] {
         // A triangle list needs its indices; point lists without an index buffer do merge in
         // other tests.
         return NewFloatMesh(3, {{0, 3, 0, 1}});
       },
       "has no index buffer"},
      {"another layout",
       [&] {
         return NewMesh(0x1, VertexFormat::kAlternateFloat, 64, 3, {{0, 3, 0, 1}}, {0, 1, 2});
       },
       "not the first one's"},
      {"an object slot the part lacks",
       [&] {
         // The member's part has one object, so slot 0 is the last valid one and slot 1 names
         // nothing.
         return NewFloatMesh(3, {{0, 3, 0, 1, PrimitiveType::kTriangleList, 1}}, {0, 1, 2});
       },
       "names object 1 of 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t second = c.second();
    // Format 12 is refused as the first member too.
    const bool first_too = std::string(c.name).starts_with("format");
    // Using the mesh for both members rules out a difference between the two as the reason for the
    // refusal.
    ExpectUnmerged({NewMember(first_too ? second : good, {object}, at), NewMember(second, {object}, at)}, c.logged);
  }
  // A colour stream shorter than the vertices.
  const Member coloured = NewMember(good, {object}, at);
  const uint32_t holder = Zeroed(4);
  // Two colours, 8 bytes, for a mesh of three vertices that needs 12.
  At<Word>(holder) = render::VertexBufferRecordCreate(2 * 4, render::kGpuBufferFlagDynamic);
  At<render::RenderObject>(coloured.render_object).flags = render::RenderObjectFlags::kPartBuffers;
  At<render::RenderObject>(coloured.render_object).part_buffers = holder;
  ExpectUnmerged({NewMember(good, {object}, at), coloured}, "leaves its colour stream");
  // A first member with a stream set, and a single member.
  const uint32_t streamed = NewFloatMesh(3, {{0, 3, 0, 1}}, {0, 1, 2});
  // Here it is the first member that has the stream set, while the second is an ordinary mergeable
  // mesh.
  MeshResourceSetTextureHolder(streamed, types::VertexStreamSetCreate(1, 4));
  ExpectUnmerged({NewMember(streamed, {object}, at), NewMember(good, {object}, at)}, nullptr);
  // A group of one is turned away before the merge marks it, so its flags stay 0; ExpectUnmerged
  // expects the mark and cannot be used here.
  const uint32_t one = NewGroup({NewMember(good, {object}, at)});
  EXPECT_EQ(MeshGroupBuild(one, Zeroed(kMeshMergeScratchBytes)), 0u);
  EXPECT_EQ(At<MeshGroup>(one).flags, 0u) << "not even marked";
}

// The heap is filled completely and then given back 16 bytes at a time, with a merge tried after
// each step. Every failed try has to leave memory and members unchanged, until there is room for
// the merge to succeed.
TEST_F(MeshMergeRefusalTest, AHeapThatRunsOutAnywhereLeavesTheGroupUnmergedAndNothingMade) {
  // Coloured quantised members, so that every allocation of the merge is made.
  const uint32_t mesh =
      NewMesh(MeshResourceFlags::kQuantised, VertexFormat::kQuantised, 32, 3, {{0, 3, 0, 1}}, {0, 1, 2});
  SetBox(mesh, -1, 1);
  const uint32_t object = NewEngineObject();
  const Member a = NewMember(mesh, {object}, Translation(0, 0, 0)), b = NewMember(mesh, {object}, Translation(1, 0, 0));
  const uint32_t holder = Zeroed(4);
  // One 4-byte colour for each of the three vertices, so the stream is long enough and b is not
  // refused for it.
  At<Word>(holder) = render::VertexBufferRecordCreate(3 * 4, render::kGpuBufferFlagDynamic);
  At<render::RenderObject>(b.render_object).flags = render::RenderObjectFlags::kPartBuffers;
  At<render::RenderObject>(b.render_object).part_buffers = holder;
  // The group and scratch are allocated before the heap is filled, since neither could be had
  // afterwards.
  const uint32_t group = NewGroup({a, b});
  const uint32_t scratch = Zeroed(kMeshMergeScratchBytes);

  // The free address space is taken away first, because the loop below ends only when allocations
  // fail. UnblockFreeSpace at the end of the test gives it back.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  std::vector<uint32_t> filler;
  // Each size is allocated until it fails and then halved, from 1 MiB down to 16 bytes. Afterwards
  // there is no room left for even the smallest block.
  for (uint32_t size = 0x100000; size >= 16; size /= 2) {
    while (const uint32_t block = core::NewLocked(size)) filler.push_back(block);
  }
  // The largest block is cut into 16-byte ones: room then comes back 16 bytes at a time, so that
  // the merge's allocations in turn are the one that fails.
  ASSERT_FALSE(filler.empty());
  // The first block taken is among the largest, since sizes only went down. Its room is the only
  // room free when the next loop cuts it up.
  core::HeapFreeLocked(filler.front());
  filler.erase(filler.begin());
  while (const uint32_t block = core::NewLocked(16)) filler.push_back(block);
  uint32_t refusals = 0, size = 0;
  orvix::test::LogCapture log;
  while (!filler.empty()) {
    // Measured again in each round, because the block freed at the end of the previous one has
    // changed the heap.
    const uint32_t used = UsedBytes(), gpu = *render::g_gpu_memory_count;
    size = MeshGroupBuild(group, scratch);
    if (size != 0) break;
    ++refusals;
    EXPECT_EQ(UsedBytes(), used) << "refusal " << refusals;
    EXPECT_EQ(*render::g_gpu_memory_count, gpu) << "refusal " << refusals;
    EXPECT_EQ(uint32_t(At<MeshGroup>(group).mesh_set), 0u);
    EXPECT_EQ(uint32_t(At<render::RenderObject>(a.render_object).pointer_array), 0u);
    // Freed after the checks, so it does not disturb the comparison with used. Blocks go back in
    // the reverse order of their allocation.
    core::HeapFreeLocked(filler.back());
    filler.pop_back();
  }
  // The loop also ends when the filler runs out, so this tells a merge that succeeded from one
  // that never did.
  EXPECT_NE(size, 0u);
  // Each message belongs to a different allocation, so seeing all five shows that the shortage
  // struck at each of these steps at least once.
  for (const char* step : {"the object list", "the items", "a mesh resource", "no vertex buffer", "no index buffer"}) {
    EXPECT_GE(log.Count(step), 1u) << step;
  }
  EXPECT_EQ(uint32_t(At<render::RenderObject>(b.render_object).pointer_array), group);
  // What is left of the filler is freed before the address space is given back.
  for (uint32_t block : filler) core::HeapFreeLocked(block);
  UnblockFreeSpace();
}

// The list build: groups merged in order until the budget, the unmerged ones freed in place.
class MeshGroupListBuildTest : public MeshMergeTest {
 protected:
  // Fills the list's array directly, with capacity equal to count. Room for one entry is taken
  // even when there are no groups, so data is not null.
  uint32_t NewList(const std::vector<uint32_t>& groups) {
    const uint32_t list = Zeroed(sizeof(MeshGroupList));
    core::ShortArray& a = At<MeshGroupList>(list).groups;
    a.data = Zeroed(uint32_t(4 * std::max<size_t>(groups.size(), 1)));
    a.capacity = uint16_t(groups.size());
    a.count = uint16_t(groups.size());
    for (uint32_t i = 0; i < groups.size(); ++i) At<Word>(a.data + 4 * i) = groups[i];
    return list;
  }
  // Reads a slot as it stands now: 0 means that its group was freed and the slot kept.
  uint32_t Slot(uint32_t list, uint32_t i) { return At<Word>(At<MeshGroupList>(list).groups.data + 4 * i); }
};

// Three groups are sized to hit the budget exactly, in front of them a group of one that cannot
// merge. The second case adds one index to the last group, which takes the total 2 bytes over.
TEST_F(MeshGroupListBuildTest, GroupsMergeUpToTheBudgetAndTheListIsCutAtTheOneBeyond) {
  constexpr uint32_t kFloatBytes = 64;
  // 163,840 vertices of 64 bytes are 10,485,760 bytes. The assertion keeps the mesh sizes below in
  // step with the budget, should either change.
  static_assert((65535 + 65535 + 32770) * kFloatBytes == kMeshGroupMergeBudget);
  const Mat4f at = Translation(0, 0, 0);
  const uint32_t object = NewEngineObject();
  const auto points = [&](uint32_t n, bool indexed, uint16_t primitives) {
    // Point lists without indices need no index buffer, so a merged group costs exactly its
    // vertices.
    return NewMesh(0, VertexFormat::kFloat, 64, n, {{0, uint16_t(n), 0, primitives, PrimitiveType::kPointList}},
                   indexed ? std::vector<uint16_t>{0} : std::vector<uint16_t>{});
  };
  const uint32_t m32767 = points(32767, false, 1), m32768 = points(32768, false, 1);
  const uint32_t m16385 = points(16385, false, 1);
  // The second mesh has an index buffer but no primitives, so the two together add a single index,
  // 2 bytes, to the merged group.
  const uint32_t indexed_a = points(16385, true, 1), indexed_b = points(16385, true, 0);
  struct Case {
    const char* name;
    bool over;  // the last group has one index more: 2 bytes past the budget
  } cases[] = {{"exactly the budget", false}, {"2 bytes past it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t single = NewGroup({NewMember(m32767, {object}, at)});
    const uint32_t g1 = NewGroup({NewMember(m32767, {object}, at), NewMember(m32768, {object}, at)});
    // The same two meshes in the other order, so g2 is as large as g1: 65,535 vertices.
    const uint32_t g2 = NewGroup({NewMember(m32768, {object}, at), NewMember(m32767, {object}, at)});
    const std::vector<Member> last = {NewMember(c.over ? indexed_a : m16385, {object}, at),
                                      NewMember(c.over ? indexed_b : m16385, {object}, at)};
    const uint32_t g3 = NewGroup(last);
    const uint32_t list = NewList({single, g1, g2, g3});
    const uint32_t counters = Zeroed(8);
    // The second counter starts at 10, so the test can tell adding to it from overwriting it.
    At<Word>(counters + 4) = 10;
    const uint32_t gpu = *render::g_gpu_memory_count;
    const uint32_t total = MeshGroupListBuild(list, counters, counters + 4);
    // In the second case the last group would bring the total to 10,485,762, so it is dropped
    // whole and the first two remain: 2 x 65,535 x 64 = 8,388,480.
    const uint32_t merged = c.over ? 2 * 65535 * kFloatBytes : kMeshGroupMergeBudget;
    EXPECT_EQ(total, merged);
    EXPECT_EQ(*render::g_gpu_memory_count - gpu, merged) << "a cut group leaves no buffer";
    // The first counter gives the groups merged. The second grows by the members of those groups,
    // two each: 10 + 4 = 14 or 10 + 6 = 16. The group of one adds to neither.
    EXPECT_EQ(uint32_t(At<Word>(counters)), c.over ? 2u : 3u);
    EXPECT_EQ(uint32_t(At<Word>(counters + 4)), c.over ? 14u : 16u);
    const core::ShortArray& groups = At<MeshGroupList>(list).groups;
    // Only the group past the budget shortens the list. The freed group in front still counts as
    // an entry, so positions in the list do not shift.
    EXPECT_EQ(uint32_t(groups.count), c.over ? 3u : 4u);
    EXPECT_EQ(Slot(list, 0), 0u) << "the single member's group is freed, its slot kept";
    EXPECT_EQ(Slot(list, 1), g1);
    EXPECT_EQ(Slot(list, 2), g2);
    if (c.over) {
      // Capacity is cut along with count, and the members of the dropped group no longer point to
      // it.
      EXPECT_EQ(uint32_t(groups.capacity), 3u);
      for (const Member& m : last) EXPECT_EQ(uint32_t(At<render::RenderObject>(m.render_object).pointer_array), 0u);
    } else {
      EXPECT_EQ(Slot(list, 3), g3);
      for (const Member& m : last) EXPECT_EQ(uint32_t(At<render::RenderObject>(m.render_object).pointer_array), g3);
    }
  }
}

// With no groups to merge the build still takes its scratch block, so the heap use before and
// after shows that it is freed on this path too.
TEST_F(MeshGroupListBuildTest, AnEmptyListTakesTheScratchAndGivesItBack) {
  const uint32_t list = NewList({});
  At<MeshGroupList>(list).groups.count = 0;
  const uint32_t counters = Zeroed(8);
  const uint32_t used = UsedBytes();
  EXPECT_EQ(MeshGroupListBuild(list, counters, counters + 4), 0u);
  EXPECT_EQ(UsedBytes(), used);
  EXPECT_EQ(uint32_t(At<Word>(counters)), 0u);
}

}  // namespace
}  // namespace tarn::scene
