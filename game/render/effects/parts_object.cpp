/*
 * Creates, loads, copies, restarts, measures and frees parts objects, each one heap block holding
 * a header and its part records. Records are named by 32-bit guest addresses and turned into
 * references where they are used. A new object has reset parts, which are filled by PartLoad from
 * the load stream or by PartsObjectRefresh from a template or another instance. Instances share
 * their template through a counted holder, but a copied part gets a target of its own, so
 * PartTargetFree can free targets part by part. The two attach calls keep the owner address and
 * the matrix bit equal in the header and in its parts.
 */
#include "game/render/effects/parts_object.h"

#include <algorithm>
#include <cmath>

#include "game/core/core_log.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/math/shapes.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"
#include "game/render/lights/light_copy.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/light_load.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/resources/font_load.h"
#include "game/scene/trails/motion_history.h"
#include "game/scene/trails/trail_records.h"

namespace tarn::render {

namespace {

using core::GuestRef;

// Title floats: a fresh part's zero and one, and the bounds' limits.
constexpr uint32_t kPartZeroK = 0x8209A474;
constexpr uint32_t kPartOneK = 0x8209A484;
// These are addresses too, read through TitleK. In PartsObjectBounds the limit starts the running
// minimum and its negative the running maximum; the half size also serves as the maximum of an
// object without parts.
constexpr uint32_t kBoundsLimitK = 0x8209ADB8;
constexpr uint32_t kBoundsHalfSizeK = 0x82043FAC;
constexpr uint32_t kBoundsEmptyMinimumK = 0x8209ADFC;

PartsObject& Object(uint32_t object) { return GuestRef<PartsObject>(object); }
PartRecord& Part(uint32_t part) { return GuestRef<PartRecord>(part); }

// Overwrites the target without freeing it, so the part must not own one when this is called. The
// id is left alone; PartLoad and PartCopy write it.
void ResetPart(PartRecord& p) {
  p.flags = 0;
  p.kind = 0;
  p.target = 0;
  p.owner_transform = 0;
  // +16 to +32 zero, +36 to +48 one: the direction's last component is the first one.
  const float zero = TitleK(kPartZeroK), one = TitleK(kPartOneK);
  for (auto& f : p.offset) f = zero;
  p.direction[0] = zero;
  p.direction[1] = zero;
  p.direction[2] = one;
  for (auto& f : p.third) f = one;
  p.flags = p.flags & ~PartRecordFlags::kWantsBlock;
}

void Components(const math::Vec3& v, float (&out)[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The game clock's seconds truncated toward zero.
int64_t StartStamp() {
  const uint32_t clock = *core::g_game_clock;
  if (clock == 0) return 0;
  const double seconds = GuestRef<core::GameClock>(clock).accumulated_seconds;
  // The negated comparison also catches NaN, which fails every ordering test. The limit lies just
  // under 2^63, so the cast below cannot overflow: 12.9 gives 12, -12.9 gives -12, and 1e19 gives
  // 0.
  if (!(std::fabs(seconds) < 9.0e18)) return 0;
  return int64_t(seconds);
}

// Frees the part's target by its kind and clears it; mesh parts are not owned.
void PartTargetFree(uint32_t part, uint32_t) {
  PartRecord& p = Part(part);
  const uint32_t target = p.target;
  if (target == 0) return;
  switch (uint32_t(p.kind)) {
    case PartKind::kParticleSystem:
      ParticleSystemFree(target);
      break;
    case PartKind::kLoadedRecord:
      // The owner is the light's link object already; freeing needs nothing more of it.
      LoadedRecordFree(target);
      break;
    case PartKind::kPoint:
      core::HeapFreeLocked(target);
      break;
    case PartKind::kHistory:
      scene::TrailEmitterDelete(target);
      break;
    default:
      break;
  }
  // Cleared for every kind, so a second call finds 0 and returns. A mesh part's target is only
  // forgotten here, not freed.
  p.target = 0;
}

// A new emitter with source's stored settings, stopped, with no blocks and no links yet, sharing its
// resource; 0 when the heap has no room.
uint32_t TrailEmitterCopy(uint32_t source) {
  const uint32_t emitter = scene::TrailEmitterCreate();
  if (emitter == 0) return 0;
  scene::TrailEmitter& n = GuestRef<scene::TrailEmitter>(emitter);
  const scene::TrailEmitter& s = GuestRef<scene::TrailEmitter>(source);
  n.colour_start = uint32_t(s.colour_start);
  n.colour_end = uint32_t(s.colour_end);
  // The copy takes the lifetime for param_a as well: param_a is only stored and copied.
  n.param_a = float(s.lifetime);
  n.lifetime = float(s.lifetime);
  // Only the number of links is taken. The source's links name parts of another object, so
  // PartsObjectRefresh fills in the copy's own links once all parts are copied.
  n.link_count = uint8_t(std::min<uint32_t>(s.link_count, scene::kTrailMaxLinks));
  n.flags = uint16_t(s.flags & ~scene::TrailFlags::kEmitting);
  n.param_b = float(s.param_b);
  n.spread = float(s.spread);
  n.block_count = 0;
  n.param_c = float(s.param_c);
  if (const uint32_t resource = s.resource; resource != 0) {
    // The resource begins with a 16-bit reference count. It is raised because source and copy now
    // both hold the resource.
    orvix::be<uint16_t>& count = GuestRef<orvix::be<uint16_t>>(resource);
    count = uint16_t(count + 1);
    n.resource = resource;
  }
  return emitter;
}

}  // namespace

uint32_t PartsObjectCreate(uint8_t count) {
  // Header and parts share one allocation: three parts take 24 + 3 * 56 = 192 bytes, and a count
  // of 0 gives the bare header.
  const uint32_t object = core::NewLocked(kPartsObjectHeaderSize + uint32_t(sizeof(PartRecord)) * count);
  if (object == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PartsObjectCreate: no room for {} parts", count);
    return 0;
  }
  PartsObject& o = Object(object);
  o.flags = 0;
  o.holder = 0;
  o.owner_transform = 0;
  // Going through an unsigned 64-bit value keeps the bit pattern of a negative stamp, so the two
  // halves put together again give the same signed number.
  const uint64_t stamp = uint64_t(StartStamp());
  o.start_high = uint32_t(stamp >> 32);
  o.start_low = uint32_t(stamp);
  o.suspended = 0;
  o.settings = kPartsObjectInitialSettings;
  o.part_count = count;
  for (uint32_t i = 0; i < count; ++i) ResetPart(Part(PartsObjectPart(object, i)));
  return object;
}

void PartsPropagateWord(uint32_t object, uint32_t transform) {
  PartsObject& o = Object(object);
  // The bit says how owner_transform is to be read, so bit and address change together, in the
  // header and in each part. The bit is set even when transform is 0.
  o.flags = uint16_t(o.flags | PartsObjectFlagBits::kFullMatrix);
  o.owner_transform = transform;
  for (uint32_t i = 0; i < o.part_count; ++i) {
    PartRecord& p = Part(PartsObjectPart(object, i));
    p.owner_transform = uint32_t(o.owner_transform);
    p.flags = p.flags | PartRecordFlags::kFullMatrix;
  }
}

// The stored order is kind, id, nine floats, then the kind's own data. The part is reset first, so
// a target it already owned would be lost: load only into a part without one. Flags are not stored
// and start from 0.
void PartLoad(uint32_t part, uint32_t, uint32_t object) {
  PartRecord& p = Part(part);
  ResetPart(p);
  core::LoadStream s = core::LoadStream::Open();
  p.kind = s.U32();
  p.id = s.U32();
  for (auto& f : p.offset) f = s.F32();
  for (auto& f : p.direction) f = s.F32();
  for (auto& f : p.third) f = s.F32();
  const uint32_t kind = p.kind;
  uint32_t definition_id = 0;
  switch (kind) {
    case PartKind::kParticleSystem:
      // The id is taken even without a system, so that the next part reads from its own place.
      definition_id = s.Id();
      p.target = ParticleSystemCreate();
      break;
    case PartKind::kLoadedRecord:
      p.target = LoadedRecordCreate();
      // Without the light its stored form cannot be passed over: nothing after it can be read.
      if (p.target == 0) s.End("a light with no room to hold it");
      break;
    case PartKind::kPoint:
      p.target = scene::MotionHistoryAlloc();
      break;
    case PartKind::kHistory:
      p.target = scene::TrailEmitterCreate();
      if (p.target == 0) s.End("a trail emitter with no room to hold it");
      break;
    default:
      break;
  }
  // Committed before the calls below, because the light's stored form follows this part's fields
  // in the stream and is read by its own loader, not through s.
  s.Commit();
  if (const uint32_t target = p.target; target != 0) {
    if (kind == PartKind::kParticleSystem) ParticleSystemAcquireDefinition(target, definition_id);
    if (kind == PartKind::kLoadedRecord) TypedLoadDispatch(target);
    if (kind == PartKind::kHistory) scene::TrailEmitterLoad(target, object);
  }
  BatchRecordRemove(part, 0);
}

void PartsAttachPosition(uint32_t object, uint32_t position) {
  PartsObject& o = Object(object);
  // With the bit left set, the bare position would be taken for a whole ObjectTransform.
  o.flags = uint16_t(o.flags & ~PartsObjectFlagBits::kFullMatrix);
  o.owner_transform = position;
  for (uint32_t i = 0; i < o.part_count; ++i) {
    PartRecord& p = Part(PartsObjectPart(object, i));
    p.owner_transform = uint32_t(o.owner_transform);
    p.flags = p.flags & ~PartRecordFlags::kFullMatrix;
  }
}

uint32_t PartsObjectPointPart(uint32_t object, uint32_t id) {
  const PartsObject& o = Object(object);
  for (uint32_t i = 0; i < o.part_count; ++i) {
    const uint32_t part = PartsObjectPart(object, i);
    const PartRecord& r = Part(part);
    if (uint32_t(r.id) != id) continue;
    // The first part with the id decides. If it is not a point part the answer is 0, even when a
    // later part with the same id is one.
    return uint32_t(r.kind) == PartKind::kPoint ? part : 0;
  }
  return 0;
}

void PartsObjectSetTemplate(uint32_t object, uint32_t holder) {
  PartsObject& o = Object(object);
  const uint32_t old = o.holder;
  // Setting the same holder again must not touch the count: releasing first could drop the last
  // reference to the very holder being kept.
  if (old == holder) return;
  if (old != 0) PartsObjectHolderRelease(old);
  o.holder = holder;
  if (holder != 0) {
    PartsObjectHolder& h = GuestRef<PartsObjectHolder>(holder);
    h.ref_count = uint16_t(h.ref_count + 1);
  }
}

// The header's holder, flags and owner come from src, while the parts come from the template's
// object when there is one. If src has no holder, dst ends without one too, and
// PartsObjectResetFromTemplate then cannot restart it. The settings word is not copied here.
void PartsObjectRefresh(uint32_t dst, uint32_t src, uint32_t owner) {
  uint32_t from = src;
  if (const uint32_t holder = Object(src).holder; holder != 0) {
    if (const uint32_t object = GuestRef<PartsObjectHolder>(holder).object; object != 0) from = object;
  }
  PartsObjectSetTemplate(dst, Object(src).holder);
  Object(dst).flags = uint16_t(Object(src).flags);
  Object(dst).owner_transform = uint32_t(Object(src).owner_transform);
  // The smaller count bounds both passes: with 5 parts in dst and 3 in the source, parts 3 and 4
  // of dst keep what they had.
  const auto count = [&] { return std::min<uint32_t>(Object(dst).part_count, Object(from).part_count); };
  for (uint32_t i = 0; i < count(); ++i) PartCopy(PartsObjectPart(dst, i), PartsObjectPart(from, i), owner);
  // Links name parts by id: each one goes to dst's own part of the id its source link reaches.
  for (uint32_t i = 0; i < count(); ++i) {
    // This needs a second pass, since a trail part may stand before the point part it links to,
    // and PartCopy has to write that part's id and kind first.
    const PartRecord& d = Part(PartsObjectPart(dst, i));
    const uint32_t source = Part(PartsObjectPart(from, i)).target;
    if (uint32_t(d.kind) != PartKind::kHistory || d.target == 0 || source == 0) continue;
    scene::TrailEmitter& e = GuestRef<scene::TrailEmitter>(d.target);
    const scene::TrailEmitter& f = GuestRef<scene::TrailEmitter>(source);
    const uint32_t links = std::min<uint32_t>(e.link_count, scene::kTrailMaxLinks);
    for (uint32_t j = 0; j < links; ++j) {
      const uint32_t link = f.links[j];
      // A source link is the address of a part in the source object. If that part has id 7, the
      // new link is dst's point part with id 7, or 0 when dst has none.
      e.links[j] = link != 0 ? PartsObjectPointPart(dst, Part(link).id) : 0u;
    }
  }
}

// dst and src must be different parts, because the free below clears dst's target before src's is
// read. After it the target is 0, and stays 0 if the new one cannot be created.
void PartCopy(uint32_t dst, uint32_t src, uint32_t owner) {
  // A target left from an earlier copy would be lost.
  PartTargetFree(dst, owner);
  PartRecord& d = Part(dst);
  const PartRecord& s = Part(src);
  d.kind = uint32_t(s.kind);
  d.id = uint32_t(s.id);
  d.flags = uint32_t(s.flags);
  d.owner_transform = uint32_t(s.owner_transform);
  const uint32_t source = s.target;
  switch (uint32_t(d.kind)) {
    case PartKind::kParticleSystem:
      if (source != 0) {
        d.target = ParticleSystemCreate();
        if (d.target != 0) ParticleSystemCopy(d.target, source);
      }
      break;
    case PartKind::kLoadedRecord:
      d.target = LoadedRecordCreate();
      if (d.target != 0 && source != 0) LoadedObjectUpdate(d.target, source, 0);
      break;
    case PartKind::kPoint:
      // A point part starts with a new history of its own; the source's recorded positions are not
      // carried over.
      d.target = scene::MotionHistoryAlloc();
      break;
    case PartKind::kHistory:
      if (source != 0) d.target = TrailEmitterCopy(source);
      break;
    // A mesh part ends up here: its kind, id, flags and vectors are copied, but its target stays
    // 0.
    default:
      break;
  }
  for (uint32_t k = 0; k < 3; ++k) {
    d.offset[k] = float(s.offset[k]);
    d.direction[k] = float(s.direction[k]);
    d.third[k] = float(s.third[k]);
  }
}

// Kind, id, flags and owner stay the part's own. Only particle systems and trail emitters are
// restarted; lights and point histories go on as they are.
void PartResetFromTemplate(uint32_t part, uint32_t template_part) {
  PartRecord& p = Part(part);
  const PartRecord& q = Part(template_part);
  for (uint32_t k = 0; k < 3; ++k) {
    p.offset[k] = float(q.offset[k]);
    p.direction[k] = float(q.direction[k]);
    p.third[k] = float(q.third[k]);
  }
  const uint32_t target = p.target;
  if (target == 0) return;
  if (p.kind == PartKind::kParticleSystem) ParticleSystemReset(target);
  if (p.kind == PartKind::kHistory) scene::TrailEmitterReset(target);
}

void PartsObjectResetFromTemplate(uint32_t object) {
  PartsObject& o = Object(object);
  const uint32_t holder = o.holder;
  const uint32_t from = holder != 0 ? uint32_t(GuestRef<PartsObjectHolder>(holder).object) : 0u;
  // A template itself has none: there is nothing to restart from.
  if (from == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "PartsObjectResetFromTemplate: the parts object {:#x} has no template", object);
    return;
  }
  // Replaces the whole word, so bits set in this instance since it was made are lost.
  o.settings = uint16_t(Object(from).settings);
  const auto count = [&] { return std::min<uint32_t>(Object(object).part_count, Object(from).part_count); };
  for (uint32_t i = 0; i < count(); ++i) PartResetFromTemplate(PartsObjectPart(object, i), PartsObjectPart(from, i));
}

void PartsObjectBounds(uint32_t object, uint32_t out) {
  math::Aabb& box = GuestRef<math::Aabb>(out);
  const float h = TitleK(kBoundsHalfSizeK);
  const uint32_t count = Object(object).part_count;
  if (count == 0) {
    const float low = TitleK(kBoundsEmptyMinimumK);
    box.min = {low, low, low};
    box.max = {h, h, h};
    return;
  }
  // Starting from the reversed range lets the first measured part set both ends. If every part is
  // skipped below, the box is stored still reversed, with m as minimum and -m as maximum.
  const float m = TitleK(kBoundsLimitK);
  float lo[3] = {m, m, m};
  float hi[3] = {-m, -m, -m};
  for (uint32_t i = 0; i < count; ++i) {
    const PartRecord& p = Part(PartsObjectPart(object, i));
    float part_lo[3], part_hi[3];
    if (p.kind == PartKind::kLoadedRecord) {
      const uint32_t light = p.target;
      const uint32_t matrix = light != 0 ? uint32_t(GuestRef<LoadedRecord>(light).matrix) : 0u;
      if (matrix == 0) continue;  // no light, or one placed nowhere
      // out serves as the light's box until the result is stored.
      LoadedFloatEval(light, out, matrix + uint32_t(offsetof(math::Matrix44, m[3])),
                      matrix + uint32_t(offsetof(math::Matrix44, m[1])));
      Components(box.min, part_lo);
      Components(box.max, part_hi);
    } else {
      for (uint32_t k = 0; k < 3; ++k) {
        // Any part other than a light counts as a cube around its offset: offsets 2 and 5 along x
        // give a box from 2 - h to 5 + h.
        part_lo[k] = float(p.offset[k]) - h;
        part_hi[k] = float(p.offset[k]) + h;
      }
    }
    for (uint32_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], part_lo[k]);
      hi[k] = std::max(hi[k], part_hi[k]);
    }
  }
  box.min = {lo[0], lo[1], lo[2]};
  box.max = {hi[0], hi[1], hi[2]};
}

void PartsObjectDestroyParts(uint32_t object, uint32_t owner) {
  // The records and their count stay in place with targets of 0, so destroying the parts twice
  // does no harm.
  for (uint32_t i = 0; i < Object(object).part_count; ++i) PartTargetFree(PartsObjectPart(object, i), owner);
}

// The targets and the holder are reached through the object's own fields, so its memory must be
// freed last. object must not be 0, as nothing here tests for it.
void RenderNodeDelete(uint32_t object, uint32_t owner) {
  PartsObjectDestroyParts(object, owner);
  if (const uint32_t holder = Object(object).holder; holder != 0) PartsObjectHolderRelease(holder);
  core::HeapFreeLocked(object);
}

}  // namespace tarn::render
