#include "game/render/marks/mark_frame_update.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/guest_view.h"
#include "game/core/shape_manager.h"
#include "game/math/float_util.h"
#include "game/math/types.h"
#include "game/math/vector_row.h"
#include "game/physics/physics_shape_pose.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/marks/mark_pool.h"
#include "game/render/marks/mark_vertex.h"
#include "game/render/render_object.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using core::MarkVertex;
using core::ShapeBlock;
using core::ShapeDrawEntry;
using core::ShapeManager;
using core::ShapeNode;

inline constexpr uint32_t kQuadVertices = 6;
inline constexpr uint32_t kTriangleVertices = 3;
inline constexpr uint8_t kFullVisibility = 255;
inline constexpr uint32_t kQuadOrder[kQuadVertices] = {0, 1, 3, 1, 2, 3};
inline constexpr uint32_t kTriangleOrder[kTriangleVertices] = {0, 1, 2};

// The walk reads its records through one view of guest memory (core::GuestView): its vertex stores
// would otherwise have every record's address translated again after them.
template <typename Record>
Record& At(const core::GuestView& g, const scene::RecordVector& pool, uint32_t index) {
  return g.At<Record>(pool.data + index * uint32_t(sizeof(Record)));
}

// A pool of Records as the walk read it: its record stores could otherwise be taken to change the
// pool's words, and have them read and swapped again at every record. Records all on one side of
// the high view's seam are one host span, each an offset into it rather than a translation.
template <typename Record>
struct PoolWords {
  uint32_t data;
  uint32_t count;
  uint8_t* span = nullptr;

  PoolWords(const core::GuestView& g, const scene::RecordVector& pool) : data(pool.data), count(pool.count) {
    const uint64_t bytes = uint64_t(count) * sizeof(Record);
    if (count != 0 && data + bytes <= 0x100000000ull && !orvix::memory::CrossesHighViewStart(data, bytes)) {
      span = &g.At<uint8_t>(data);
    }
  }
  bool Holds(int32_t index) const { return index >= 0 && uint32_t(index) < count; }
  // For an index below count.
  Record& At(const core::GuestView& g, uint32_t index) const {
    if (span != nullptr) return *reinterpret_cast<Record*>(span + size_t(index) * sizeof(Record));
    return g.At<Record>(data + index * uint32_t(sizeof(Record)));
  }
};

// The rows of the matrix that carries an attached mark's quads, one host vector each (the fourth
// lane unused). Each lane sums the same products in the same order as its scalar form would, so
// the carried points and axes round as the scalar sums do.
struct Frame {
  math::Row4 row[4];
};

math::Vec3f Rotate(const Frame& f, const math::Vec3f& v) {
  const math::Row4 r = v.x * f.row[0] + v.y * f.row[1] + v.z * f.row[2];
  return {r[0], r[1], r[2]};
}

Frame FrameOf(const math::Matrix44& m) {
  Frame f;
  for (int r = 0; r < 4; ++r) f.row[r] = math::LoadRow(m, r);
  return f;
}
Frame Identity(math::Vec3f position) {
  Frame f;
  f.row[0] = math::Row4{1, 0, 0, 0};
  f.row[1] = math::Row4{0, 1, 0, 0};
  f.row[2] = math::Row4{0, 0, 1, 0};
  f.row[3] = math::Row4{position.x, position.y, position.z, 0};
  return f;
}

// The owner's matrix; a position-only owner carries its marks with unturned axes. Written into
// out: a frame returned by value is copied out of the stack before its stores land.
void OwnerFrame(const RenderObject& owner, Frame& out) {
  const uint32_t transform = owner.transform;
  if (transform == 0) {
    out = Identity({0, 0, 0});
  } else if ((owner.flags & RenderObjectFlags::kPositionOnly) != 0) {
    out = Identity({0, 0, 0});
    const math::Vec3& p = GuestRef<math::Vec3>(transform);
    out.row[3] = math::Row4{p.x, p.y, p.z, 0};
  } else {
    out = FrameOf(GuestRef<math::Matrix44>(transform));
  }
}

// The pose of the node's physics handle; false when the pose could not be written (the handle has
// no kit actor), which would leave the matrix undefined: the mark is not drawn this frame.
bool PoseFrame(uint32_t handle, Frame& out) {
  bridge::GuestStackFrame stack;
  auto pose = stack.Local<math::Matrix44>();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) pose->m[r][c] = r == c ? 1.0f : 0.0f;
  }
  if (!physics::PhysicsShapePose(handle, pose.address())) return false;
  out = FrameOf(*pose);
  return true;
}

// A vertex as two host vectors of its big-endian bytes: position and colour, then u, v and the
// packed axes. The walk copies, fades and places whole vertices in them, swapping the bytes only
// of what it computes on.
struct VertexBytes {
  __m128i front;
  __m128i back;
};
static_assert(offsetof(MarkVertex, position) == 0 && offsetof(MarkVertex, colour) == 12);
static_assert(offsetof(MarkVertex, tangent) == 24 && offsetof(MarkVertex, bitangent) == 28);

[[gnu::always_inline]] inline VertexBytes LoadVertex(const MarkVertex& v) {
  const auto* p = reinterpret_cast<const __m128i*>(&v);
  return {_mm_loadu_si128(p), _mm_loadu_si128(p + 1)};
}
[[gnu::always_inline]] inline void StoreVertex(MarkVertex& v, const VertexBytes& bytes) {
  auto* p = reinterpret_cast<__m128i*>(&v);
  _mm_storeu_si128(p, bytes.front);
  _mm_storeu_si128(p + 1, bytes.back);
}

// A front's four words: generic shuffles of them take the instructions of the walk's target.
using Lanes = int32_t __attribute__((vector_size(16)));

// The walk's vector steps that a processor with byte shuffles and blends does in one instruction
// and SSE2 builds from several: the byte swaps of the placed positions, two a carried vertex, were
// most of the placement's work. The walk is compiled for each (UpdateBatchSse2, UpdateBatchAvx2),
// the one run chosen once.
struct Sse2Ops {
  [[gnu::always_inline]] static __m128i SwapLanes(__m128i x) { return math::SwapLaneBytes(x); }
  // The front's position lanes with the colour lane of colour.
  [[gnu::always_inline]] static __m128i WithColourOf(__m128i front, __m128i colour) {
    const __m128i lane = _mm_set_epi32(-1, 0, 0, 0);
    return _mm_or_si128(_mm_andnot_si128(lane, front), _mm_and_si128(lane, colour));
  }
};
// Inlined into the walk compiled for them only, where each generic shuffle is one instruction.
struct Avx2Ops {
  [[gnu::always_inline]] static __m128i SwapLanes(__m128i x) {
    using Bytes = char __attribute__((vector_size(16)));
    const Bytes b = (Bytes)x;
    return (__m128i)__builtin_shufflevector(b, b, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  }
  [[gnu::always_inline]] static __m128i WithColourOf(__m128i front, __m128i colour) {
    return (__m128i)__builtin_shufflevector((Lanes)front, (Lanes)colour, 0, 1, 2, 7);
  }
};

// All MarkColourFaded keeps of f, its low 16 bits, in the 16-bit lane of the big-endian colour's
// two alpha bytes (the drawn alpha byte 12, the base alpha byte 13).
[[gnu::always_inline]] inline __m128i FadeLane(uint32_t f) { return _mm_set_epi16(0, int16_t(f), 0, 0, 0, 0, 0, 0); }

// MarkColourFaded on the front's colour word: the new drawn alpha, the low byte of (base × f) / 256,
// is the high byte of the low 16 bits of base × f.
[[gnu::always_inline]] inline __m128i FadeFront(__m128i front, __m128i fade) {
  const __m128i drawn = _mm_srli_epi16(_mm_mullo_epi16(_mm_srli_epi16(front, 8), fade), 8);
  return _mm_or_si128(_mm_andnot_si128(_mm_set_epi32(0xFF, 0, 0, 0), front), drawn);
}

// The faded colour stored back into the quad's vertex: the only field of it the update changes.
[[gnu::always_inline]] inline void StoreColour(MarkVertex& v, __m128i front) {
  const uint32_t bytes = uint32_t(((Lanes)front)[3]);
  v.colour = __builtin_bswap32(bytes);
}

// Lane i of p in every lane: one shuffle, where a lane taken as a scalar is often two.
template <int i>
[[gnu::always_inline]] inline math::Row4 Broadcast(math::Row4 p) {
  return __builtin_shufflevector(p, p, i, i, i, i);
}

// The front carried by the frame, its colour passed through: the placed lanes and p's colour lane
// swapped back together.
template <typename Ops>
[[gnu::always_inline]] inline __m128i PlaceFront(const Frame& f, __m128i front) {
  const math::Row4 p = (math::Row4)Ops::SwapLanes(front);
  const math::Row4 placed =
      Broadcast<0>(p) * f.row[0] + Broadcast<1>(p) * f.row[1] + Broadcast<2>(p) * f.row[2] + f.row[3];
  return Ops::SwapLanes(Ops::WithColourOf((__m128i)placed, (__m128i)p));
}

// The back with u, v and the axes' kept bits of its own and the carried axes' fields.
[[gnu::always_inline]] inline __m128i CarryBack(__m128i back, __m128i axes) {
  const uint32_t kept = __builtin_bswap32(core::kPackedVectorKeptBits);
  return _mm_or_si128(_mm_and_si128(back, _mm_set_epi32(int32_t(kept), int32_t(kept), -1, -1)), axes);
}

// A frame that carries marks, with the axes it packed last: the marks of one owner mostly share
// their first vertex's axes, so that a run of them packs them once.
struct Carrier {
  Frame frame;
  bool packed = false;
  uint32_t tangent = 0;    // the words the axes were packed from
  uint32_t bitangent = 0;
  __m128i axes;            // the packed fields, big-endian, in the back half's axis lanes

  // The frame to be written anew; its axes are packed again.
  Frame& Reload() {
    packed = false;
    return frame;
  }
  // Inlined for the repeat, so that a quad's vertices stay in registers across it.
  [[gnu::always_inline]] __m128i AxesOf(const MarkVertex& first) {
    const uint32_t t = first.tangent, b = first.bitangent;
    if (packed && t == tangent && b == bitangent) return axes;
    Pack(t, b);
    return axes;
  }
  [[gnu::noinline]] void Pack(uint32_t t, uint32_t b) {
    const uint32_t pt = MarkPackVector(Rotate(frame, core::UnpackPackedNormal(t)), 0);
    const uint32_t pb = MarkPackVector(Rotate(frame, core::UnpackPackedNormal(b)), 0);
    axes = _mm_set_epi32(int32_t(__builtin_bswap32(pb)), int32_t(__builtin_bswap32(pt)), 0, 0);
    tangent = t;
    bitangent = b;
    packed = true;
  }
};

// The owners' frames of a walk: marks whose owners share a matrix read and convert it once. The
// walk forgets it when it calls out (a pose, a removal), which writes guest memory.
struct OwnerCarriers {
  Carrier carrier;
  bool known = false;
  uint32_t transform = 0;
  uint32_t position_only = 0;

  Carrier& For(const RenderObject& owner) {
    const uint32_t t = owner.transform;
    const uint32_t p = owner.flags & RenderObjectFlags::kPositionOnly;
    if (known && t == transform && p == position_only) return carrier;
    OwnerFrame(owner, carrier.Reload());
    known = true;
    transform = t;
    position_only = p;
    return carrier;
  }
  void Forget() { known = false; }
};

struct Writer {
  MarkVertex* vertices;  // the locked buffer, checked once as a whole
  uint32_t limit;        // vertices written + needed must stay below it
  uint32_t capacity;     // vertices the buffer holds
  uint32_t written = 0;
  uint32_t refused = 0;

  bool Fits(uint32_t need) const { return written + need < limit && written + need <= capacity; }
};

std::span<const uint32_t> OrderOf(uint32_t kind) {
  if (kind == core::MarkQuadKind::kQuad) return kQuadOrder;
  if (kind == core::MarkQuadKind::kTriangle) return kTriangleOrder;
  return {};
}

// Writes one quad of kCount vertices (a triangle's three, a quad's four) at out in its order,
// faded and, for a carried mark, placed, and stores the faded colours back into the quad: a
// triangle takes vertex 0's faded word on all three. The vertices and the frame are held in
// locals, all of them inlined and unrolled: a vertex store may alias any guest record, which would
// have them read back after it.
template <typename Ops, uint32_t kCount, size_t kOrder>
[[gnu::always_inline]] inline void WriteQuad(ShapeBlock& quad, __m128i fade, Carrier* carrier,
                                             const uint32_t (&order)[kOrder], MarkVertex* out) {
  VertexBytes v[kCount];
#pragma GCC unroll 6
  for (uint32_t i = 0; i < kCount; ++i) v[i] = LoadVertex(quad.vertices[i]);
  v[0].front = FadeFront(v[0].front, fade);
#pragma GCC unroll 6
  for (uint32_t i = 1; i < kCount; ++i) {
    v[i].front =
        kCount == kTriangleVertices ? Ops::WithColourOf(v[i].front, v[0].front) : FadeFront(v[i].front, fade);
  }
#pragma GCC unroll 6
  for (uint32_t i = 0; i < kCount; ++i) StoreColour(quad.vertices[i], v[i].front);
  if (carrier != nullptr) {
    const __m128i axes = carrier->AxesOf(quad.vertices[0]);
    const Frame frame = carrier->frame;
#pragma GCC unroll 6
    for (uint32_t i = 0; i < kCount; ++i) {
      v[i].front = PlaceFront<Ops>(frame, v[i].front);
      v[i].back = CarryBack(v[i].back, axes);
    }
  }
#pragma GCC unroll 6
  for (size_t k = 0; k < kOrder; ++k) StoreVertex(out[k], v[order[k]]);
}

// Writes the node's quads; the vertex count the batch gets for them.
template <typename Ops>
[[gnu::always_inline]] inline uint32_t WriteQuads(const core::GuestView& g, const PoolWords<ShapeBlock>& blocks,
                                                  const ShapeNode& node, uint32_t f, Carrier* carrier, Writer& w) {
  const __m128i fade = FadeLane(f);
  uint32_t added = 0;
  int32_t q = node.blocks;
  for (uint32_t steps = 0; blocks.Holds(q) && steps < blocks.count; ++steps) {
    ShapeBlock& quad = blocks.At(g, uint32_t(q));
    q = quad.next;
    const uint32_t kind = quad.kind;
    const uint32_t need = uint32_t(OrderOf(kind).size());
    if (need == 0) continue;
    if (!w.Fits(need)) {
      w.refused += need;
      continue;
    }
    MarkVertex* out = w.vertices + w.written;
    if (kind == core::MarkQuadKind::kQuad) {
      WriteQuad<Ops, 4>(quad, fade, carrier, kQuadOrder, out);
    } else {
      WriteQuad<Ops, 3>(quad, fade, carrier, kTriangleOrder, out);
    }
    w.written += need;
    added += need;
  }
  return added;
}

// What the walk reads of a node's class, kept for the next node: a batch's marks mostly share
// their class.
struct ClassWords {
  bool known = false;
  uint32_t entry = 0;
  bool in_batch = false;
  float fade_start = 0;
  float fade_scale = 0;

  const ClassWords& Of(const core::GuestView& g, const PoolWords<ShapeDrawEntry>& entries, uint32_t index,
                       uint32_t batch) {
    if (known && index == entry) return *this;
    const ShapeDrawEntry& cls = entries.At(g, index);
    known = true;
    entry = index;
    in_batch = cls.head == batch;
    fade_start = cls.p[core::MarkClassParameter::kFadeStart];
    fade_scale = cls.fade_scale;
    return *this;
  }
};

// The fade value: the owner's opacity, faded by the class below its fade start, times the alpha
// scale; the low word of its 64-bit truncation.
uint32_t FadeValue(const RenderObject& owner, const ClassWords& cls, float life) {
  float a = kMarkOpacityScale * float(uint16_t(owner.weight_product));
  if (life < cls.fade_start) a = a * (life * cls.fade_scale);
  return uint32_t(uint64_t(math::TruncateToInt64Saturated(double(a * kMarkAlphaScale))));
}

// Ages and writes the live marks of batch class `batch`.
template <typename Ops>
[[gnu::always_inline]] inline void UpdateBatch(const core::GuestView& view, uint32_t manager, uint32_t batch,
                                               uint32_t b, float elapsed, Writer& writer) {
  // Copies the vertex stores cannot change.
  const core::GuestView g = view;
  Writer w = writer;
  ShapeManager& m = g.At<ShapeManager>(manager);
  const float decay = m.decay_rate;
  const uint32_t high_water = m.high_water;
  // The walk changes nodes only: the class table and the batch's count are read and summed here,
  // and the count stored once.
  const PoolWords<ShapeDrawEntry> entries(g, m.entries);
  ClassWords classes;
  // Removals change records, not pools; after a pose, which calls out, the pools are read again.
  PoolWords<ShapeNode> nodes(g, m.nodes);
  PoolWords<ShapeBlock> blocks(g, m.blocks);
  const float ageing = (kMarkBaseAgeingRate + decay) * elapsed;
  uint32_t batch_vertices = 0;
  OwnerCarriers owners;
  Carrier pose;
  for (uint32_t n = 0; n < high_water; ++n) {
    ShapeNode& node = nodes.At(g, n);
    if (node.object == 0u || node.entry >= entries.count) continue;
    const ClassWords& cls = classes.Of(g, entries, node.entry, batch);
    if (!cls.in_batch) continue;
    float life = float(node.life) - ageing;
    node.life = life;
    if (life < core::kMarkDeathThreshold) {
      owners.Forget();
      ChainNodeRemove(manager, int32_t(n));
      continue;
    }
    const RenderObject& owner = g.At<RenderObject>(node.object);
    const uint8_t visibility = owner.visible_mark;
    if (visibility < kMarkOwnerDrawnVisibility) {
      life = life - kMarkHiddenAgeing * decay * float(kFullVisibility - visibility) * elapsed;
      node.life = life;
      if (life < core::kMarkDeathThreshold) {
        owners.Forget();
        ChainNodeRemove(manager, int32_t(n));
      }
      continue;
    }
    const uint32_t f = FadeValue(owner, cls, life);
    Carrier* carrier = nullptr;
    if ((node.flags & core::MarkNodeFlags::kAttached) != 0) {
      if (node.physics_handle != 0u) {
        owners.Forget();
        const bool posed = PoseFrame(node.physics_handle, pose.Reload());
        nodes = PoolWords<ShapeNode>(g, m.nodes);
        blocks = PoolWords<ShapeBlock>(g, m.blocks);
        if (!posed) continue;
        carrier = &pose;
      } else {
        carrier = &owners.For(owner);
      }
    }
    batch_vertices += WriteQuads<Ops>(g, blocks, node, f, carrier, w);
  }
  writer = w;
  ShapeDrawEntry& counts = At<ShapeDrawEntry>(g, m.entries, batch);
  counts.vertex_counts[b] = counts.vertex_counts[b] + batch_vertices;
}

void UpdateBatchSse2(const core::GuestView& g, uint32_t manager, uint32_t batch, uint32_t b, float elapsed,
                     Writer& w) {
  UpdateBatch<Sse2Ops>(g, manager, batch, b, elapsed, w);
}
[[gnu::target("avx2")]] void UpdateBatchAvx2(const core::GuestView& g, uint32_t manager, uint32_t batch,
                                             uint32_t b, float elapsed, Writer& w) {
  UpdateBatch<Avx2Ops>(g, manager, batch, b, elapsed, w);
}

// Checked once: the processor and the system's saved state both allow the kernel's instructions.
// The AVX2 target adds no fused multiply-add: both walks round as the scalar sums do.
MarkWalkKernel WidestKernel() {
  static const MarkWalkKernel widest =
      __builtin_cpu_supports("avx2") ? MarkWalkKernel::kAvx2 : MarkWalkKernel::kSse2;
  return widest;
}

// Lowered past trailing free nodes; never above the pool.
void LowerHighWater(const core::GuestView& g, ShapeManager& m) {
  uint32_t h = std::min<uint32_t>(m.high_water, m.nodes.count);
  while (h > 0 && At<ShapeNode>(g, m.nodes, h - 1).object == 0u) --h;
  m.high_water = h;
}

float NextDecayRate(float r, uint32_t live, uint32_t written, uint32_t refused) {
  const float l = float(live) * kMarkDecayLiveFactor;
  const float v = (float(written) + float(refused) * float(refused)) * kMarkDecayVertexFactor;
  const float next = r * kMarkDecayRetention + (l * l + v * v) * kMarkDecayGain;
  return next > kMarkDecayMaximum ? kMarkDecayMaximum : next;
}

}  // namespace

bool CanRun(MarkWalkKernel kernel) { return kernel == MarkWalkKernel::kSse2 || WidestKernel() == kernel; }

void MarkFrameUpdate(uint32_t manager, float elapsed) { MarkFrameUpdateWith(WidestKernel(), manager, elapsed); }

void MarkFrameUpdateWith(MarkWalkKernel kernel, uint32_t /*manager*/, float elapsed) {
  const uint32_t manager = *core::g_shape_manager_instance;
  // Scripts set the switch from the script job, beside this one (NativeSetShapePassEnabled).
  if (manager == 0 || orvix::load_shared<uint8_t>(&GuestRef<ShapeManager>(manager).disabled) != 0) return;
  const uint32_t record = *g_device_record_pointer;
  DeviceCriticalEnter(record);
  const core::GuestView g;
  ShapeManager& m = g.At<ShapeManager>(manager);
  LowerHighWater(g, m);
  const uint32_t b = m.buffer_index % core::kShapeGpuBufferCount;
  for (uint32_t c = 0; c < m.entries.count; ++c) At<ShapeDrawEntry>(g, m.entries, c).vertex_counts[b] = 0;

  m.write_address = 0;
  const GpuBufferRecord& slot = m.gpu_buffers[b];
  const uint32_t buffer = slot.resource;
  const uint32_t lock_flags = (slot.flags & kMarkBufferNoOverwrite) != 0 ? kMarkNoOverwriteLock : 0u;
  const uint32_t address = buffer != 0 ? orvix::console::GpuVertexBufferLock(buffer, 0, 0, lock_flags) : 0u;
  m.write_address = address;
  if (address == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MarkFrameUpdate: vertex buffer {} did not lock", b);
    DeviceCriticalLeave(record);
    return;
  }
  m.vertices_written = 0;
  // The whole buffer checked once, so that each vertex is written without translating its address.
  const uint32_t capacity = uint32_t(slot.size) / uint32_t(sizeof(MarkVertex));
  if (!core::GuestWritable(address, capacity * uint32_t(sizeof(MarkVertex)))) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MarkFrameUpdate: vertex buffer {} at {:#010x} is not {} writable bytes",
                             b, address, capacity * uint32_t(sizeof(MarkVertex)));
    orvix::console::GpuVertexBufferUnlock(buffer);
    DeviceCriticalLeave(record);
    return;
  }
  Writer w{&GuestRef<MarkVertex>(address), kMarkBufferVertexLimit, capacity};

  const auto update_batch = kernel == MarkWalkKernel::kAvx2 ? &UpdateBatchAvx2 : &UpdateBatchSse2;
  const uint32_t batches = std::min<uint32_t>(m.groups.count, m.groups.capacity);
  for (uint32_t i = 0; i < batches; ++i) {
    const uint32_t batch = GuestRef<core::ShapeDrawGroup>(m.groups.data + i * uint32_t(sizeof(core::ShapeDrawGroup))).head;
    if (batch >= m.entries.count) {
      ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MarkFrameUpdate: batch {} names class {} of {}", i, batch,
                               uint32_t(m.entries.count));
      continue;
    }
    if (At<ShapeDrawEntry>(g, m.entries, batch).node_count == 0u || m.high_water == 0u) continue;
    update_batch(g, manager, batch, b, elapsed, w);
  }
  m.vertices_written = w.written;
  orvix::console::GpuVertexBufferUnlock(buffer);
  // Inside the section: the natives that place marks read the decay rate under it.
  m.decay_rate = NextDecayRate(m.decay_rate, m.live_count, w.written, w.refused);
  m.buffer_index = (b + 1) % core::kShapeGpuBufferCount;
  DeviceCriticalLeave(record);
}

}  // namespace tarn::render
