/*
 * Builds the drawable cards of one grid cell. InstanceCellBuildVertices locks the slot's buffers,
 * reads the template quad, derives the atlas tiling and the cell's quantisation frame, then writes
 * either whole cards per instance (layout E) or one shared card plus a record per instance (layout
 * S). The cell's draw record is filled last, so an early return leaves it as it was. Reseeding the
 * random generator before the instances are written makes the tile choice depend only on the
 * instances' order, so adding or reordering draws changes the look of existing cells.
 */
#include "game/types/instance_cards.h"

#include <algorithm>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/core/shape_manager.h"
#include "game/math/float_util.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_object.h"
#include "game/render/resources/instance_slots.h"
#include "game/scene/mesh_set.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/crt_random.h"
#include "orvix/console/graphics.h"

namespace tarn::types {

using core::GuestRef;
using orvix::be;

bridge::PlacedGuestGlobal<be<float>> g_instance_height_scale{"types.instance_height_scale"};

namespace {

constexpr uint32_t kNormalFieldBits = 10;
constexpr uint32_t kNormalFieldMask = (1u << kNormalFieldBits) - 1;
constexpr uint32_t kInstanceBytesCopied = 8;
constexpr uint32_t kInstanceRecordBytesWritten = 20;  // the last four bytes of a record are not written
// Corners in the order they are written; with 6 vertices the card is two triangles.
constexpr uint32_t kCornerOrder[] = {0, 1, 3, 2};
// Corners 0 and 1 are the left side of the card, 2 and 3 the right, so the two triangles share the
// diagonal from 0 to 3 and wind the same way.
constexpr uint32_t kTriangleOrder[] = {0, 1, 3, 0, 3, 2};

// A quantised template vertex: the position DequantizePosition reads, then u and v.
struct QuantisedQuadVertex {
  render::QuantisedPosition position;
  be<int16_t> u, v;
};
static_assert(sizeof(QuantisedQuadVertex) == kQuantisedQuadVertexBytes);
static_assert(sizeof(QuadVertex) == kQuadVertexBytes, "a float template vertex is a QuadVertex");

uint8_t* HostBytes(uint32_t address) { return &GuestRef<uint8_t>(address); }

// A buffer record's buffer, locked for its usable size while this lives.
class LockedBuffer {
 public:
  // A zero record, a record without a buffer and a failed lock all end with address 0, which
  // callers must test before writing. The size may be set even when the lock failed.
  explicit LockedBuffer(uint32_t record) {
    if (record == 0) return;
    const render::GpuBufferRecord& r = GuestRef<render::GpuBufferRecord>(record);
    buffer_ = r.resource;
    size_ = r.extra;
    if (buffer_ != 0) address_ = orvix::console::GpuVertexBufferLock(buffer_, 0, size_, 0);
  }
  ~LockedBuffer() {
    if (address_ != 0) orvix::console::GpuVertexBufferUnlock(buffer_);
  }
  // A copy would unlock the same buffer a second time.
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;
  uint32_t address() const { return address_; }
  uint32_t size() const { return size_; }

 private:
  uint32_t buffer_ = 0;
  uint32_t size_ = 0;
  uint32_t address_ = 0;
};

// Unlocks the mesh's buffer when it goes.
struct MeshUnlock {
  // Must be created only after the lock has succeeded, because the destructor unlocks without a
  // test.
  uint32_t buffer;
  ~MeshUnlock() { orvix::console::GpuVertexBufferUnlock(buffer); }
};

void Pack(PackedPair& out, float a, float b) { scene::QuantizeFloatPair16(out, a, b); }

// Truncates towards zero and keeps the low ten bits, so negative values stay in two's complement:
// -1.0 gives -511, stored as 0x201, and 0.5 gives 255. Without the mask a negative component would
// spill its sign bits into the neighbouring fields.
uint32_t NormalField(float component) {
  return uint32_t(math::TruncateToInt32Saturated(component * kNormalScale10)) & kNormalFieldMask;
}

// The tile of one random draw: column and row among nu × nv tiles. A draw of kGuestRandMax gives
// the tile just past the atlas.
struct Tile {
  uint32_t column, row;
};
Tile DrawTile(uint32_t nu, uint32_t tiles) {
  // Scales the draw to a tile number counted row by row: with nu 4 and 8 tiles, t = 5 is column 1,
  // row 1.
  const uint32_t t = uint32_t(orvix::console::GuestRand()) * tiles / uint32_t(orvix::console::kGuestRandMax);
  return {t % nu, t / nu};
}

// What every instance of one build shares: the template corners, the tile counts across and down,
// their product, and the size of one tile as a fraction of the atlas.
struct CardFrame {
  QuadVertex quad[kCardCorners];
  uint32_t nu, nv, tiles;
  float tw, th;
};

// Writes the single card that all instances of layout S share. Its texture coordinates cover one
// tile from the origin; the tile's place in the atlas comes from each instance's record.
void WriteCardS(const CardFrame& f, uint32_t a, bool two_triangles) {
  // Per corner: texture u, v inside one tile and the weight; 0 and 2 are the upper corners.
  const float tex_u[] = {kLowConst, kLowConst, f.tw, f.tw};
  const float tex_v[] = {f.th, kLowConst, f.th, kLowConst};
  const float weight[] = {kHighConst, kLowConst, kHighConst, kLowConst};
  // A pair the packer refuses keeps the value of the corner written before it.
  CardVertexS corner[kCardCorners];
  CardVertexS scratch{};
  // The corners are packed once in the fixed order and kept by corner number, so the triangle
  // order can repeat corners 0 and 3 without packing them again.
  for (uint32_t c : kCornerOrder) {
    Pack(scratch.texture, tex_u[c], tex_v[c]);
    Pack(scratch.weight, weight[c], kLowConst);
    Pack(scratch.offset, f.quad[c].position[0], f.quad[c].position[2]);
    corner[c] = scratch;
  }
  const uint32_t* order = two_triangles ? kTriangleOrder : kCornerOrder;
  const uint32_t count = two_triangles ? kCardTriangleVertices : kCardCorners;
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(HostBytes(a + i * uint32_t(sizeof(CardVertexS))), &corner[order[i]], sizeof(CardVertexS));
  }
}

// The caller passes the same scratch for every instance, so a tile pair that the packer refuses
// keeps the value of the instance before it. Takes one random draw per instance.
void WriteInstanceS(const CardFrame& f, const CellInstance& instance, CardInstanceS& scratch, uint32_t at) {
  std::memcpy(scratch.instance, &instance, kInstanceBytesCopied);
  const math::Vec3f n = core::UnpackPackedNormal(uint32_t(instance.packed_normal));
  const float components[] = {n.x, n.y, n.z};
  for (uint32_t i = 0; i < 3; ++i) {
    // Truncated, not rounded: 0.5 gives 16383. The cast through uint16_t keeps the low 16 bits of
    // a negative value.
    scratch.normal[i] = int16_t(uint16_t(math::TruncateToInt32Saturated(components[i] * kNormalScale16)));
  }
  scratch.height_factor = instance.height_factor;
  const Tile tile = DrawTile(f.nu, f.tiles);
  Pack(scratch.tile, float(tile.column) * f.tw, float(tile.row) * f.th);
  std::memcpy(HostBytes(at), &scratch, kInstanceRecordBytesWritten);
}

// Writes four complete vertices, since this layout has no second buffer to hold the per-instance
// values. Takes two random draws per instance, the tile first and the mirror second; swapping them
// would change every rebuilt cell.
void WriteInstanceE(const CardFrame& f, const CellInstance& instance, CardVertexE& scratch, uint32_t at) {
  std::memcpy(scratch.instance, &instance, kInstanceBytesCopied);
  const math::Vec3f n = core::UnpackPackedNormal(uint32_t(instance.packed_normal));
  scratch.normal = NormalField(n.x) | NormalField(n.y) << kNormalFieldBits | NormalField(n.z) << (2 * kNormalFieldBits);
  const float s = float(instance.height_factor) * float(*g_instance_height_scale);
  const Tile tile = DrawTile(f.nu, f.tiles);
  const float u_lo = float(tile.column) * f.tw, u_hi = u_lo + f.tw;
  const float v_lo = float(tile.row) * f.th, v_hi = v_lo + f.th;
  // Gives 0 for draws below half of kGuestRandMax and 1 or, at the maximum, 2 above it, so about
  // half the cards swap their left and right u.
  const uint32_t mirror = uint32_t(2 * orvix::console::GuestRand()) / uint32_t(orvix::console::kGuestRandMax);
  const float u_left = mirror != 0 ? u_hi : u_lo, u_right = mirror != 0 ? u_lo : u_hi;
  // Per corner: texture u, v, weight, and whether the height scale lifts it.
  const float tex_u[] = {u_left, u_left, u_right, u_right};
  const float tex_v[] = {v_hi, v_lo, v_hi, v_lo};
  const float weight[] = {kHighConst, kLowConst, kHighConst, kLowConst};
  const bool lifted[] = {true, false, true, false};
  uint32_t slot = 0;
  for (uint32_t c : kCornerOrder) {
    const QuadVertex& q = f.quad[c];
    Pack(scratch.texture, tex_u[c], tex_v[c]);
    Pack(scratch.weight, weight[c], kLowConst);
    // Only the upper corners are scaled by the height, so a card grows upwards while its lower
    // edge stays where the template has it.
    Pack(scratch.offset, q.position[0], lifted[c] ? s * q.position[2] : float(q.position[2]));
    std::memcpy(HostBytes(at + slot++ * sizeof(CardVertexE)), &scratch, sizeof(CardVertexE));
  }
}

}  // namespace

uint32_t MeshReadQuadVertices(uint32_t mesh, QuadVertex quad[kCardCorners]) {
  const scene::MeshResource& m = GuestRef<scene::MeshResource>(mesh);
  const bool quantised = (m.flags & scene::MeshResourceFlags::kQuantised) != 0;
  const uint32_t stride = m.vertex_stride;
  const uint32_t needed = quantised ? kQuantisedQuadVertexBytes : kQuadVertexBytes;
  const uint32_t record = m.vertex_buffer;
  if (record == 0) return 0;
  const render::GpuBufferRecord& r = GuestRef<render::GpuBufferRecord>(record);
  // The upper bound on the stride protects the scratch copy below, and four strides must fit in
  // the buffer. Testing the stride first also keeps the product small: at most 4 × 72 = 288.
  if (stride < needed || stride > kQuadScratchBytes || uint32_t(r.size) < kCardCorners * stride) {
    ORVIX_LOG_ERROR(TypesLog(), "MeshReadQuadVertices: mesh {:#010x} has no quad of {}-byte vertices in {} bytes", mesh,
                    stride, uint32_t(r.size));
    return 0;
  }
  const uint32_t address = scene::MeshLockVertices(mesh, 0);
  if (address == 0) return 0;
  // Declared after the lock has succeeded, so it unlocks on the way out and not after a failed
  // lock.
  const MeshUnlock unlock{r.resource};
  // Runs before the loop because each quantised corner then goes through DequantizePosition.
  if (quantised) scene::MeshDequantSetup(mesh);
  uint8_t scratch[kQuadScratchBytes] = {};
  for (uint32_t i = 0; i < kCardCorners; ++i) {
    std::memcpy(scratch, HostBytes(address + i * stride), stride);
    QuadVertex& q = quad[i];
    if (quantised) {
      QuantisedQuadVertex v;
      std::memcpy(&v, scratch, sizeof v);
      const math::Vec3f p = render::DequantizePosition(v.position);
      q.position[0] = p.x;
      q.position[1] = p.y;
      q.position[2] = p.z;
      // The stored integers count in steps of 1/2048, so 1024 becomes 0.5.
      q.u = float(v.u) * kTexCoordScale;
      q.v = float(v.v) * kTexCoordScale;
    } else {
      std::memcpy(&q, scratch, sizeof q);
    }
  }
  return kCardCorners;
}

void InstanceCellBuildVertices(uint32_t grid, uint16_t cell_index, uint8_t slot_index, uint32_t buffer_a,
                               uint32_t buffer_b, uint32_t third_word, uint8_t layer_byte, uint32_t template_model) {
  const InstanceGrid& g = GuestRef<InstanceGrid>(grid);
  if (cell_index >= g.cells.count) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceCellBuildVertices: grid {:#010x} has no cell {}", grid, cell_index);
    return;
  }
  const uint32_t set = template_model != 0 ? uint32_t(GuestRef<render::RenderObject>(template_model).mesh_set) : 0u;
  if (set == 0 || GuestRef<scene::MeshSet>(set).part_count == 0) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceCellBuildVertices: template {:#010x} has no mesh part", template_model);
    return;
  }
  const scene::MeshPart& part = GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, 0));
  // A part without a mesh is left silently, before any buffer is locked.
  if (part.resource == 0u) return;
  const bool layout_s = buffer_b != 0;
  // Both locks last until the function returns, so each later return also unlocks them.
  const LockedBuffer a(buffer_a);
  const LockedBuffer b(buffer_b);
  if (a.address() == 0 || (layout_s && b.address() == 0)) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceCellBuildVertices: the buffers of slot {} cannot be locked", slot_index);
    return;
  }
  const uint32_t material = part.element_count != 0 && part.elements != 0u ? uint32_t(GuestRef<be<uint32_t>>(part.elements)) : 0u;

  CardFrame f;
  if (MeshReadQuadVertices(part.resource, f.quad) == 0) return;
  int32_t nu = 0, nv = 0;
  ExtentTileCounts(f.quad, kCardCorners, &nu, &nv);
  // A span wider than the atlas gives no whole tile: it counts as one.
  f.nu = uint32_t(std::max(nu, 1));
  f.nv = uint32_t(std::max(nv, 1));
  // Four tiles across give a width of 0.25. The counts were raised to at least 1 above, so neither
  // division can be by zero.
  f.tw = kHighConst / float(f.nu);
  f.th = kHighConst / float(f.nv);
  f.tiles = f.nu * f.nv;
  orvix::console::GuestSrand(1);

  const uint32_t cell_address = g.cells.data + cell_index * uint32_t(sizeof(GridCell));
  GridCell& cell = GuestRef<GridCell>(cell_address);
  const float cx = (cell.min_x + cell.max_x) * kQuadDepthConst;
  const float cy = (cell.min_y + cell.max_y) * kQuadDepthConst;
  const float cz = (g.min_z + g.max_z) * kQuadDepthConst;
  const float dx = cell.max_x - cell.min_x, dy = cell.max_y - cell.min_y, dz = g.max_z - g.min_z;
  // Takes the longest of the three sides as e, so one scale serves all axes. Sides of 8, 12 and 5
  // give e = 12, a quantisation scale of 6 and a radius of about 10.39, half the diagonal of a
  // cube of side 12.
  const float m = dy - dx >= 0.0f ? dy : dx;
  const float e = dz - m >= 0.0f ? dz : m;
  *render::g_position_dequant = {{cx, cy, cz}, e * kQuantScale};

  const bool two_triangles = third_word == 0;
  const uint32_t k = two_triangles ? kCardTriangleVertices : kCardCorners;
  // The shared card needs 6 × 12 = 72 bytes as triangles or 4 × 12 = 48 as corners.
  if (layout_s && a.size() < k * sizeof(CardVertexS)) {
    ORVIX_LOG_ERROR(TypesLog(), "InstanceCellBuildVertices: buffer A of slot {} holds {} bytes, not a card", slot_index,
                    a.size());
    return;
  }
  // Counts whole instances only: 1000 bytes hold 41 records of 24 bytes in layout S, or 10 cards
  // of 96 bytes in layout E. Instances past the limit are dropped.
  const uint32_t limit = layout_s ? b.size() / uint32_t(sizeof(CardInstanceS)) : a.size() / kCardBytesE;
  const core::ShortArray& items = cell.items;
  const uint32_t w = items.data != 0u ? std::min<uint32_t>(items.count, limit) : 0u;

  if (layout_s) {
    WriteCardS(f, a.address(), two_triangles);
    // Lives outside the loop so that refused pairs keep the previous value; zeroed, so the first
    // instance has a defined one.
    CardInstanceS scratch{};
    for (uint32_t j = 0; j < w; ++j) {
      WriteInstanceS(f, GuestRef<CellInstance>(items.data + j * uint32_t(sizeof(CellInstance))), scratch,
                     b.address() + j * uint32_t(sizeof(CardInstanceS)));
    }
  } else {
    CardVertexE scratch{};
    for (uint32_t j = 0; j < w; ++j) {
      WriteInstanceE(f, GuestRef<CellInstance>(items.data + j * uint32_t(sizeof(CellInstance))), scratch,
                     a.address() + j * kCardBytesE);
    }
  }

  render::CellDrawItem& d = GuestRef<GridCell>(cell_address).draw;
  d.render_object = 0;
  d.material = material;
  d.buffer_a = buffer_a;
  d.slot_word = third_word;
  d.buffer_b = buffer_b;
  d.centre[0] = cx;
  d.centre[1] = cy;
  d.centre[2] = cz;
  d.radius = e * kRadiusScale;
  // In layout S the vertex count is that of the one shared card and the instances show only in the
  // primitive count: 10 instances give 4 vertices and 10 primitives with a third word, 6 and 20
  // without.
  d.vertex_count = uint16_t(layout_s ? k : k * w);
  d.primitive_count = uint16_t(layout_s && !two_triangles ? w : 2 * w);
  d.slot_index = slot_index;
  d.parameter = layer_byte;
}

}  // namespace tarn::types
