// The card vertex builder, judged by a decoder of its own: every vertex of layout E and every card
// vertex and instance record of layout S against the corner table, the tile of each instance's
// random draws and its mirror; the buffers' limits (nothing past the usable size), rebuilds that
// reproduce every byte, quantised templates, spans wider than the atlas, and the refusals that
// leave a cell untouched.
#include "game/types/instance_cards.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/shape_manager.h"
#include "game/render/resources/instance_slots.h"
#include "game/scene/mesh_vertices.h"
#include "game/types/image_data.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/graphics.h"
#include "tests/game/types/instance_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::test {
namespace {

using namespace types;
using orvix::be;

// The model helper stores this word as the single element of part 0, and a built draw item must
// carry it as its material.
constexpr uint32_t kMaterial = 0x4000'0040;
// With height factors of 4 + j this gives heights of 1.0, 1.25, 1.5 and so on, which a float holds
// exactly.
constexpr float kHeightScale = 0.25f;
// Fills each target buffer before a build, so a byte that still holds it counts as not written. A
// byte expected to be written must therefore not come out as 0xEE.
constexpr uint8_t kSentinel = 0xEE;

struct Corner {
  float x, y, z, u, v;
};
// The template quad: corners 0 to 3, its texture span 0.5 by 0.25 (two by four tiles).
constexpr Corner kQuad[4] = {{-1, 0, 2, 0, 0.25f}, {-1, 0, 0, 0, 0}, {1, 0, 2, 0.5f, 0.25f}, {1, 0, 0, 0.5f, 0}};

float Unpacked(int16_t v) { return float(v) / scene::kPackScale; }
// Rounds to the nearest step instead of truncating. Exact comparisons depend on this matching the
// builder's own packing.
int16_t PackedOf(float v) { return int16_t(std::nearbyint(v * scene::kPackScale)); }

struct Pair {
  int16_t a, b;
};
// Reads two big-endian halves. Going through uint16_t before int16_t keeps the sign: bytes FF F9
// give 0xFFF9, which is -7.
Pair ReadPair(const uint8_t* p) {
  return {int16_t(uint16_t(p[0] << 8 | p[1])), int16_t(uint16_t(p[2] << 8 | p[3]))};
}

class InstanceCardsTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    *g_instance_height_scale = kHeightScale;
  }

  // A template model whose part 0 mesh holds the quad in stride-byte vertices of float fields.
  uint32_t Template(uint32_t stride = 28, const Corner* quad = kQuad) {
    // The mesh starts zeroed, so its flags lack kQuantised and the builder reads the vertices as
    // plain floats.
    const uint32_t mesh = Zeroed(sizeof(scene::MeshResource));
    const uint32_t vb = NewBuffer(4 * stride);
    At<scene::MeshResource>(mesh).vertex_buffer = vb;
    At<scene::MeshResource>(mesh).vertex_stride = uint8_t(stride);
    const uint32_t at = Lock(vb);
    for (uint32_t i = 0; i < 4; ++i) {
      const float f[5] = {quad[i].x, quad[i].y, quad[i].z, quad[i].u, quad[i].v};
      // Position lies at bytes 0 to 11 of a vertex, u at 12 and v at 16. At stride 28 the last
      // eight bytes belong to no field the test sets.
      for (uint32_t k = 0; k < 5; ++k) At<be<float>>(at + i * stride + 4 * k) = f[k];
    }
    Unlock(vb);
    return Model(mesh);
  }
  // Links model to mesh set to part 0, which holds both the mesh and the material list. The
  // quantised test calls this directly with a mesh it fills itself.
  uint32_t Model(uint32_t mesh) {
    const uint32_t model = Zeroed(sizeof(render::RenderObject));
    // The parts follow the set's header in the same block, so the size is the header up to parts
    // plus room for one part.
    const uint32_t set = Zeroed(uint32_t(offsetof(scene::MeshSet, parts) + sizeof(scene::MeshPart)));
    At<scene::MeshSet>(set).count = 1;
    At<scene::MeshSet>(set).part_count = 1;
    const uint32_t objects = Zeroed(4);
    At<be<uint32_t>>(objects) = kMaterial;
    scene::MeshPart& part = At<scene::MeshPart>(scene::MeshPartAddress(set, 0));
    part.resource = mesh;
    part.element_count = 1;
    part.elements = objects;
    At<render::RenderObject>(model).mesh_set = set;
    return model;
  }
  // Returns the address of the buffer's bytes. Each caller must pair it with Unlock before the
  // record goes to a build or to Bytes, which take their own locks.
  uint32_t Lock(uint32_t record) {
    return orvix::console::GpuVertexBufferLock(At<render::GpuBufferRecord>(record).resource, 0, 0, 0);
  }
  void Unlock(uint32_t record) { orvix::console::GpuVertexBufferUnlock(At<render::GpuBufferRecord>(record).resource); }
  // Copies the full size, not the usable size, so a test can also inspect the bytes behind the
  // limit.
  std::vector<uint8_t> Bytes(uint32_t record) {
    const uint32_t size = At<render::GpuBufferRecord>(record).size;
    const uint32_t at = Lock(record);
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), &At<uint8_t>(at), size);
    Unlock(record);
    return out;
  }
  // The sentinel covers the whole size even when usable is smaller; otherwise a write past the
  // usable part would go unseen.
  uint32_t Filled(uint32_t size, uint32_t usable = 0) {
    const uint32_t record = NewBuffer(size, usable);
    const uint32_t at = Lock(record);
    std::memset(&At<uint8_t>(at), kSentinel, size);
    Unlock(record);
    return record;
  }
  // A one-cell grid at (32, 48) with a height range of 2 to 10, its cell holding n instances.
  uint32_t Grid(uint16_t n) {
    const uint32_t grid = InstanceGridCreate(0);
    const uint32_t box = Zeroed(24);
    // Low corner first, then high corner. The box spans exactly one cell edge in x and y, which
    // makes one column and one row.
    const float b[6] = {32, 48, 2, 32 + kCellEdge, 48 + kCellEdge, 10};
    for (uint32_t i = 0; i < 6; ++i) At<be<float>>(box + 4 * i) = b[i];
    InstanceGridBuild(grid, box);
    // The array header sits inside cell 0, so its address is the cell's address plus the field's
    // offset.
    const uint32_t items = At<InstanceGrid>(grid).cells.data + offsetof(GridCell, items);
    EXPECT_TRUE(ShortArrayEnsure128(items, n));
    // Growing the array changes its capacity but not its count, so the count has to be set here
    // for the builder to see the instances.
    At<core::ShortArray>(items).count = n;
    for (uint32_t j = 0; j < n; ++j) {
      CellInstance& c = At<CellInstance>(At<core::ShortArray>(items).data + j * sizeof(CellInstance));
      // The values differ per instance, so a record taken from the wrong instance shows up:
      // instance 2 stands at (200, -14, 2).
      c.position[0] = int16_t(100 * j), c.position[1] = int16_t(-7 * j), c.position[2] = int16_t(j);
      c.position_scale = uint16_t(1000 + j);
      // Signed 10-bit x, y, z: 200, -100 and j.
      c.packed_normal = (200u & 0x3FF) | ((uint32_t(-100) & 0x3FF) << 10) | ((j & 0x3FF) << 20);
      c.height_factor = uint16_t(4 + j);
      c.spare = 0xBEEF;
    }
    return grid;
  }
  GridCell& Cell(uint32_t grid) { return At<GridCell>(At<InstanceGrid>(grid).cells.data); }
  const CellInstance& Instance(uint32_t grid, uint32_t j) {
    return At<CellInstance>(Cell(grid).items.data + j * sizeof(CellInstance));
  }
};

// The decoder's expectations for one instance's tile and mirror from the generator of seed 1.
struct Draws {
  uint32_t column, row, mirror;
};
// Replays the builder's draws, so the order matters: one draw for the tile, then one for the
// mirror if the layout has it. It reseeds the shared generator, which makes the result independent
// of earlier draws.
std::vector<Draws> ExpectedDraws(uint32_t n, bool with_mirror, uint32_t nu, uint32_t nv) {
  orvix::console::GuestSrand(1);
  std::vector<Draws> out;
  for (uint32_t j = 0; j < n; ++j) {
    // With 2 by 4 tiles a draw of 16384 gives 131072 / 32767 = 4, so column 0 and row 2. The top
    // draw, 32767, gives 8, which is row 4, one past the last row.
    const uint32_t t = uint32_t(orvix::console::GuestRand()) * (nu * nv) / 32767;
    // Draws up to 16383 give 0 and those from 16384 give 1. The top draw gives 2, which the
    // callers treat as mirrored too, since they test for nonzero.
    const uint32_t mirror = with_mirror ? uint32_t(2 * orvix::console::GuestRand()) / 32767 : 0;
    out.push_back({t % nu, t / nu, mirror});
  }
  return out;
}

TEST_F(InstanceCardsTest, LayoutEGivesEachInstanceFourVerticesByTheCornerTableWithItsTileAndMirror) {
  const uint32_t model = Template();
  const uint32_t grid = Grid(6);
  const uint32_t a = Filled(6 * kCardBytesE);
  // A zero second buffer selects layout E, where each instance gets its own four vertices in A.
  InstanceCellBuildVertices(grid, 0, 3, a, 0, 0x7777, 0x42, model);
  const std::vector<uint8_t> bytes = Bytes(a);
  const float tw = 0.5f, th = 0.25f;  // tiles: two across, four up
  const std::vector<Draws> draws = ExpectedDraws(6, true, 2, 4);
  bool mirrored = false, plain = false;
  for (uint32_t j = 0; j < 6; ++j) {
    SCOPED_TRACE("instance " + std::to_string(j));
    const CellInstance& inst = Instance(grid, j);
    const math::Vec3f n = core::UnpackPackedNormal(uint32_t(inst.packed_normal));
    const float s = float(inst.height_factor) * kHeightScale;
    const float u_lo = float(draws[j].column) * tw, v_lo = float(draws[j].row) * th;
    // A mirror swaps the left and right u and leaves v alone. In column 1 the plain card runs from
    // 0.5 to 1.0, the mirrored one from 1.0 to 0.5.
    const float u_left = draws[j].mirror ? u_lo + tw : u_lo, u_right = draws[j].mirror ? u_lo : u_lo + tw;
    (draws[j].mirror ? mirrored : plain) = true;
    // Written in corner order 0, 1, 3, 2.
    const uint32_t corners[4] = {0, 1, 3, 2};
    // This table is indexed by written position i, not by corner, whereas kQuad below is indexed
    // by corner c.
    const float tex[4][2] = {{u_left, v_lo + th}, {u_left, v_lo}, {u_right, v_lo}, {u_right, v_lo + th}};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint8_t* v = bytes.data() + 96 * j + 24 * i;
      const uint32_t c = corners[i];
      // The first eight bytes are the instance's position and position scale, copied unchanged in
      // their stored byte order.
      EXPECT_EQ(std::memcmp(v, &inst, 8), 0) << "vertex " << i;
      const uint32_t normal = uint32_t(v[8]) << 24 | v[9] << 16 | v[10] << 8 | v[11];
      const float comps[3] = {n.x, n.y, n.z};
      for (uint32_t k = 0; k < 3; ++k) {
        // The component is scaled, truncated toward zero and cut to ten bits. Both sides are
        // masked so that negative values compare as the same bit pattern.
        EXPECT_EQ((normal >> (10 * k)) & 0x3FF, uint32_t(int32_t(comps[k] * kNormalScale10)) & 0x3FF) << "component " << k;
      }
      EXPECT_EQ(normal >> 30, 0u);
      const Pair t = ReadPair(v + 12), w = ReadPair(v + 16), o = ReadPair(v + 20);
      EXPECT_EQ(t.a, PackedOf(tex[i][0])) << "vertex " << i;
      EXPECT_EQ(t.b, PackedOf(tex[i][1])) << "vertex " << i;
      const bool upper = c == 0 || c == 2;
      EXPECT_EQ(Unpacked(w.a), upper ? 1.0f : 0.0f);
      EXPECT_EQ(w.b, 0);
      EXPECT_EQ(o.a, PackedOf(kQuad[c].x));
      // The upper corners have z = 2, so instance 0 with height 1.0 gives 2.0 and instance 5 with
      // 2.25 gives 4.5. The lower corners have z = 0.
      EXPECT_EQ(o.b, PackedOf(upper ? s * kQuad[c].z : kQuad[c].z)) << "only the upper corners carry the height";
    }
  }
  EXPECT_TRUE(mirrored && plain) << "seed 1 mirrors some instances and not others";

  const render::CellDrawItem& d = Cell(grid).draw;
  EXPECT_EQ(d.render_object, 0u);
  EXPECT_EQ(d.material, kMaterial);
  EXPECT_EQ(d.buffer_a, a);
  EXPECT_EQ(d.slot_word, 0x7777u);
  EXPECT_EQ(d.buffer_b, 0u);
  EXPECT_EQ(float(d.centre[0]), 32 + kCellEdge / 2);
  EXPECT_EQ(float(d.centre[1]), 48 + kCellEdge / 2);
  // Midway between the grid's heights of 2 and 10.
  EXPECT_EQ(float(d.centre[2]), 6.0f);
  EXPECT_EQ(float(d.radius), kCellEdge * kRadiusScale) << "the cell's edge is its largest extent";
  // Six instances count four vertices and two primitives each, as the third word is nonzero.
  EXPECT_EQ(d.vertex_count, 24u);
  EXPECT_EQ(d.primitive_count, 12u);
  EXPECT_EQ(d.slot_index, 3u);
  EXPECT_EQ(d.parameter, 0x42u);
  // The builder leaves this global record describing the cell's box, against which the instance
  // positions are decoded, and not the template's.
  const render::PositionDequantRecord& q = *render::g_position_dequant;
  EXPECT_EQ(float(q.centre[2]), 6.0f);
  EXPECT_EQ(float(q.scale), kCellEdge * kQuantScale);
}

TEST_F(InstanceCardsTest, LayoutSWritesOneCardAndOneRecordPerInstance) {
  const uint32_t model = Template();
  for (uint32_t third : {0u, 0x5151u}) {
    SCOPED_TRACE("third word " + std::to_string(third));
    const uint32_t grid = Grid(4);
    // Room for six vertices in both rounds, so the four-vertex card leaves bytes from 4 * 12 = 48
    // on untouched.
    const uint32_t a = Filled(6 * sizeof(CardVertexS));
    const uint32_t b = Filled(4 * sizeof(CardInstanceS));
    InstanceCellBuildVertices(grid, 0, 1, a, b, third, 9, model);
    const std::vector<uint8_t> card = Bytes(a), records = Bytes(b);
    const float tw = 0.5f, th = 0.25f;
    // Indexed by corner here. The shared card always shows the tile at the origin; each instance's
    // record adds its own tile offset.
    const float tex[4][2] = {{0, th}, {0, 0}, {tw, th}, {tw, 0}};
    // A zero third word gives two triangles that share the diagonal from corner 0 to 3. Otherwise
    // the four corners are written once, going round the quad.
    const std::vector<uint32_t> order = third == 0 ? std::vector<uint32_t>{0, 1, 3, 0, 3, 2}
                                                   : std::vector<uint32_t>{0, 1, 3, 2};
    for (uint32_t i = 0; i < order.size(); ++i) {
      const uint32_t c = order[i];
      const uint8_t* v = card.data() + 12 * i;
      const Pair t = ReadPair(v), w = ReadPair(v + 4), o = ReadPair(v + 8);
      EXPECT_EQ(t.a, PackedOf(tex[c][0])) << "vertex " << i;
      EXPECT_EQ(t.b, PackedOf(tex[c][1])) << "vertex " << i;
      EXPECT_EQ(Unpacked(w.a), (c == 0 || c == 2) ? 1.0f : 0.0f);
      EXPECT_EQ(o.a, PackedOf(kQuad[c].x));
      EXPECT_EQ(o.b, PackedOf(kQuad[c].z)) << "the card carries no height";
    }
    if (third != 0) {
      EXPECT_EQ(card[48], kSentinel) << "four vertices only";
    }
    // Layout S has no mirror, so each instance takes one draw. Asking for mirrors here would shift
    // the sequence from instance 1 on.
    const std::vector<Draws> draws = ExpectedDraws(4, false, 2, 4);
    for (uint32_t j = 0; j < 4; ++j) {
      const uint8_t* r = records.data() + 24 * j;
      const CellInstance& inst = Instance(grid, j);
      const math::Vec3f n = core::UnpackPackedNormal(uint32_t(inst.packed_normal));
      EXPECT_EQ(std::memcmp(r, &inst, 8), 0);
      const float comps[3] = {n.x, n.y, n.z};
      for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(int16_t(uint16_t(r[8 + 2 * k] << 8 | r[9 + 2 * k])), int16_t(int32_t(comps[k] * kNormalScale16)));
      }
      EXPECT_EQ(uint16_t(r[14] << 8 | r[15]), inst.height_factor);
      const Pair tile = ReadPair(r + 16);
      EXPECT_EQ(tile.a, PackedOf(float(draws[j].column) * tw)) << "instance " << j;
      EXPECT_EQ(tile.b, PackedOf(float(draws[j].row) * th)) << "instance " << j;
      for (uint32_t k = 20; k < 24; ++k) EXPECT_EQ(r[k], kSentinel) << "the last four bytes are not written";
    }
    const render::CellDrawItem& d = Cell(grid).draw;
    EXPECT_EQ(d.buffer_b, b);
    // The vertex count covers the one shared card, while the primitive count grows with the
    // instances: 4 * 2 for triangles, 4 * 1 for quads.
    EXPECT_EQ(d.vertex_count, third == 0 ? 6u : 4u);
    EXPECT_EQ(d.primitive_count, third == 0 ? 8u : 4u);
  }
}

struct LimitCase {
  uint32_t third;
  uint16_t vertices, primitives;
};

TEST_F(InstanceCardsTest, ABufferWritesNoMoreInstancesThanItsUsableSizeHolds) {
  const uint32_t model = Template();
  // 480 usable bytes hold 480 / 96 = 5 of the ten instances. That counts as 5 * 4 = 20 vertices
  // with a nonzero third word and 5 * 6 = 30 with zero.
  for (const LimitCase& c : {LimitCase{1, 20, 10}, LimitCase{0, 30, 10}}) {
    SCOPED_TRACE("third word " + std::to_string(c.third));
    const uint32_t grid = Grid(10);
    const uint32_t a = Filled(1024, 480);
    InstanceCellBuildVertices(grid, 0, 0, a, 0, c.third, 0, model);
    const std::vector<uint8_t> bytes = Bytes(a);
    // The last usable byte must be written, which shows that the fifth instance was not dropped
    // although it ends exactly at the limit.
    EXPECT_NE(bytes[479], kSentinel);
    for (uint32_t i = 480; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], kSentinel) << "byte " << i;
    EXPECT_EQ(Cell(grid).draw.vertex_count, c.vertices);
    EXPECT_EQ(Cell(grid).draw.primitive_count, c.primitives);
  }
  const uint32_t grid = Grid(10);
  // A holds exactly one six-vertex card. B's 92 usable bytes end 20 bytes into a fourth record;
  // those would cover all its written fields, yet a record counts only if its full 24 bytes fit.
  const uint32_t a = Filled(72), b = Filled(256, 24 * 3 + 20);
  InstanceCellBuildVertices(grid, 0, 0, a, b, 0, 0, model);
  const std::vector<uint8_t> records = Bytes(b);
  EXPECT_EQ(records[24 * 3], kSentinel) << "three records fit B";
  EXPECT_EQ(Cell(grid).draw.primitive_count, 6u);
}

TEST_F(InstanceCardsTest, RebuildingACellReproducesEveryByte) {
  const uint32_t model = Template();
  const uint32_t grid = Grid(8);
  const uint32_t a = Filled(8 * kCardBytesE);
  InstanceCellBuildVertices(grid, 0, 0, a, 0, 0, 0, model);
  const std::vector<uint8_t> first = Bytes(a);
  // If the builder went on from the generator's current state instead of reseeding, this extra
  // draw would change the tiles and mirrors of the second build.
  orvix::console::GuestRand();  // the sequence moved on in between
  InstanceCellBuildVertices(grid, 0, 0, a, 0, 0, 0, model);
  EXPECT_EQ(Bytes(a), first);
}

// A quantised template: positions decoded against the mesh's own box, coordinates of 16 bits.
TEST_F(InstanceCardsTest, AQuantisedTemplateIsDecodedAgainstItsMeshsQuantisation) {
  const uint32_t mesh = Zeroed(sizeof(scene::MeshResource));
  scene::MeshResource& m = At<scene::MeshResource>(mesh);
  m.flags = scene::MeshResourceFlags::kQuantised;
  // The half extents are 2, 1 and 2 around the centre (0, 0, 2), so one scale of 2 serves all
  // three axes.
  m.low_x = -2, m.low_y = -1, m.low_z = 0, m.high_x = 2, m.high_y = 1, m.high_z = 4;
  const uint32_t vb = NewBuffer(4 * 16);
  m.vertex_buffer = vb;
  m.vertex_stride = 16;
  // Shorts 0 to 2 are the position, 4 and 5 the texture coordinates. A z of 32767 decodes to 2 + 2
  // = 4 and -32767 to 2 - 2 = 0, the box's top and bottom.
  const int16_t raw[4][6] = {{-16000, 0, 32767, 32767, 0, 512}, {-16000, 0, -32767, 32767, 0, 0},
                             {16000, 0, 32767, 32767, 1024, 512}, {16000, 0, -32767, 32767, 1024, 0}};
  const uint32_t at = Lock(vb);
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t k = 0; k < 6; ++k) At<be<int16_t>>(at + 16 * i + 2 * k) = raw[i][k];
  }
  Unlock(vb);
  QuadVertex quad[4];
  ASSERT_EQ(MeshReadQuadVertices(mesh, quad), 4u);
  const render::PositionDequantRecord& q = *render::g_position_dequant;
  EXPECT_EQ(float(q.centre[2]), 2.0f);
  EXPECT_EQ(float(q.scale), 2.0f) << "the largest half extent";
  for (uint32_t i = 0; i < 4; ++i) {
    const float step = 32767.0f * 2.0f * render::kDequantizeUnit;
    // The comparison is exact, so the expectation uses a fused multiply-add too; rounding the
    // product separately could differ in the last bit.
    EXPECT_EQ(float(quad[i].position[0]), std::fma(float(raw[i][0]), step, 0.0f));
    EXPECT_EQ(float(quad[i].position[2]), std::fma(float(raw[i][2]), step, 2.0f));
    EXPECT_EQ(float(quad[i].u), float(raw[i][4]) * kTexCoordScale);
    EXPECT_EQ(float(quad[i].v), float(raw[i][5]) * kTexCoordScale);
  }
  EXPECT_NEAR(float(quad[0].position[2]), 4.0f, 1e-5f);

  const uint32_t grid = Grid(2);
  const uint32_t a = Filled(2 * kCardBytesE);
  InstanceCellBuildVertices(grid, 0, 0, a, 0, 0, 0, Model(mesh));
  EXPECT_EQ(Cell(grid).draw.vertex_count, 12u);
}

// A texture span wider than the atlas gives no whole tile: it counts as one, the whole atlas.
TEST_F(InstanceCardsTest, ASpanWiderThanTheAtlasCountsAsOneTile) {
  // Spans of 1.5 and 3 fit zero whole times into the atlas. Without the floor of one tile per axis
  // there would be no tile to choose from.
  const Corner wide[4] = {{-1, 0, 1, 0, 3}, {-1, 0, 0, 0, 0}, {1, 0, 1, 1.5f, 3}, {1, 0, 0, 1.5f, 0}};
  const uint32_t model = Template(20, wide);
  const uint32_t grid = Grid(3);
  const uint32_t a = Filled(6 * sizeof(CardVertexS)), b = Filled(3 * sizeof(CardInstanceS));
  InstanceCellBuildVertices(grid, 0, 0, a, b, 1, 0, model);
  const std::vector<uint8_t> card = Bytes(a), records = Bytes(b);
  // Vertex 2 starts at byte 24, and in the four-vertex order 0, 1, 3, 2 it is corner 3.
  EXPECT_EQ(ReadPair(card.data() + 24).a, PackedOf(1.0f)) << "corner 3's u is the whole width";
  EXPECT_EQ(ReadPair(card.data()).b, PackedOf(1.0f)) << "corner 0's v is the whole height";
  for (uint32_t j = 0; j < 3; ++j) {
    const Pair tile = ReadPair(records.data() + 24 * j + 16);
    EXPECT_EQ(tile.a, 0) << "one column";
    // With a single tile the draw divided by 32767 is 0 except for 32767 itself, which gives tile
    // 1: column 1 % 1 = 0, row 1.
    EXPECT_TRUE(tile.b == 0 || tile.b == PackedOf(1.0f)) << "row 0, or 1 for the top draw";
  }
}

TEST_F(InstanceCardsTest, RefusedBuildsLeaveTheCellUntouchedAndTheBuffersUnlocked) {
  orvix::test::LogCapture log;
  struct Case {
    const char* name;
    uint32_t stride;
    // Zero makes all 256 bytes usable. The 60 bytes of the third case fall short of a six-vertex
    // card's 72.
    uint32_t a_usable;
    bool layout_s;
    uint16_t cell;
  };
  const Case cases[] = {
      {"stride past the scratch", 76, 0, false, 0},
      {"stride too short for floats", 16, 0, false, 0},
      {"card does not fit A", 28, 60, true, 0},
      {"no such cell", 28, 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t model = Template(c.stride);
    const uint32_t grid = Grid(2);
    const uint32_t a = Filled(256, c.a_usable);
    const uint32_t b = c.layout_s ? Filled(256) : 0u;
    InstanceCellBuildVertices(grid, c.cell, 0, a, b, 0, 0, model);
    for (uint8_t byte : Bytes(a)) ASSERT_EQ(byte, kSentinel);
    // The grid's cell starts with no buffer, so zero means the draw item was never filled. In the
    // last case this is cell 0, which a build for the absent cell 1 must not touch either.
    EXPECT_EQ(Cell(grid).draw.buffer_a, 0u);
    EXPECT_NE(Lock(a), 0u) << "A was unlocked";
    Unlock(a);
    if (b != 0) {
      EXPECT_NE(Lock(b), 0u) << "B was unlocked";
      Unlock(b);
    }
  }
}

}  // namespace
}  // namespace tarn::test
