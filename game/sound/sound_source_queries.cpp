/*
 * Answers the sound engine's questions about a key: where it lies, how it moves and is turned, and
 * which parameters it carries. Each exported query takes the sound lock, then reads the manager
 * and listener record through global words that may be null. SourcePoint turns a key into a point
 * and OwnerOf into a game object; both search the manager's physics and shape source lists before
 * falling back to the key as an object address. Nearest then picks the listener element whose
 * matrix rows turn the offset, while the parameter queries go on to the object's sound component.
 * Results are written to a guest address or returned as a plain word.
 */
#include "game/sound/sound_source_queries.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/shared_float.h"
#include "game/math/types.h"
#include "game/objects/object_services.h"
#include "game/objects/small_object_services.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/world_entry_lookup.h"
#include "game/objects/sound_records.h"
#include "game/objects/game_object.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_queries.h"
#include "game/physics/physics_body.h"
#include "game/physics/shape_entry.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_key_values.h"
#include "game/sound/sound_shuffle_bags.h"
#include "game/sound/sound_proximity.h"
#include "game/sound/sound_request_records.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// A vector in plain floats for the arithmetic here. Its default is the zero vector, which several
// queries write out when they find no answer.
struct Point {
  float x = kSoundZero, y = kSoundZero, z = kSoundZero;
};

constexpr uint32_t kNoKey = 0xFFFFFFFF;
// Exclusive limit: index 127 is still looked up, 128 answers 0 at once.
constexpr uint32_t kByteParamLimit = 128;
// Inclusive, unlike the limit above: keys 6 to 13 make eight, one for each bag.
constexpr uint32_t kVariantLastKey = 13;
// The indexes refreshed from the world entry of the body's marker before they are read.
constexpr uint32_t kEntryByteParamA = 3, kEntryByteParamB = 4;

// What the sound reads of a world entry: the byte it hands to indexes 3 and 4.
struct SoundWorldEntry {
  be<uint16_t> id;
  uint8_t bytes2[3];
  uint8_t sound_param;
};
// The struct is laid over guest memory, so the byte must stay at 2 + 3 = 5; a field added before
// it would make the query read a different byte.
static_assert(offsetof(SoundWorldEntry, sound_param) == 5);

// Reads guest memory with no test of its own, so a caller must rule out address 0 first.
const objects::GameObject& Object(uint32_t o) { return GuestRef<objects::GameObject>(o); }
// Decides how the transform is read: with the bit set it holds rows 16 bytes apart, without it the
// position comes first.
bool FullMatrix(uint32_t o) { return (Object(o).type & objects::ObjectTypeBits::kFullTransform) != 0; }

// The object's position: the translation row of a full matrix, else the transform's start; false
// without a transform. Whole-word loads: the script job moves objects while the emitter job reads.
bool PositionOf(uint32_t o, Point* p) {
  const uint32_t t = Object(o).transform;
  if (t == 0) return false;
  math::Vec3 v;
  // Row 3 starts at 3 * 16 = 48 bytes. The last argument counts words, not bytes.
  core::SharedWordsCopy(&v, &GuestRef<math::Vec3>(FullMatrix(o) ? t + 48 : t), sizeof(math::Vec3) / 4);
  *p = {v.x, v.y, v.z};
  return true;
}
// Row k of the object's full matrix.
Point Row(uint32_t o, uint32_t k) {
  // Only for an object that passes FullMatrix; a transform without the bit holds no rows to read.
  const math::Vec3& v = GuestRef<math::Vec3>(Object(o).transform + 16 * k);
  return {v.x, v.y, v.z};
}

float Distance(const Point& a, const Point& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

void Write(uint32_t out, const Point& p) { GuestRef<math::Vec3>(out) = math::Vec3{p.x, p.y, p.z}; }

// Stops at the first match. A zero word in the list is an empty entry and is skipped, so match is
// handed a real record only.
template <class Match>
bool Listed(const core::ShortArray& list, Match match) {
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    const uint32_t r = SoundListWord(list, i);
    if (r != 0 && match(GuestRef<SoundSourceRecord>(r))) return true;
  }
  return false;
}

// The point of a tracked source of the key (the shape list's replacing the physics list's), or of
// the key as a usable game object with a transform.
bool SourcePoint(const SoundManager& m, uint32_t key, bool physics_key_may_be_0, Point* p) {
  bridge::GuestStackFrame frame;
  // The physics queries below write through a guest address, so the buffer has to live in the
  // guest frame and not in a host local.
  const auto buffer = frame.Local<math::Vec3>();
  *buffer = math::Vec3{kSoundZero, kSoundZero, kSoundZero};
  bool found = false;
  if (Listed(m.physics_sources, [&](const SoundSourceRecord& r) {
        return (physics_key_may_be_0 || r.source_key != 0) && r.source_key == key;
      })) {
    physics::ObjectVirtualFloatQuery(key, buffer.address());
    found = true;
  }
  // Searched even after a physics hit. Both queries fill the same buffer, so running this one
  // second is what lets the shape point win; swapping the two blocks would reverse that.
  if (Listed(m.shape_sources, [&](const SoundSourceRecord& r) { return r.source_key != 0 && r.source_key == key; })) {
    physics::ShapeKindEval(key, &*buffer);
    found = true;
  }
  if (found) {
    *p = {buffer->x, buffer->y, buffer->z};
    return true;
  }
  // A key in neither list is taken as an object address from here on. The test for 0 must stay
  // first, since the other two read the object.
  if (key == 0 || (Object(key).flags8 & kSoundObjectNoPosition) != 0 ||
      (Object(key).type & objects::ObjectTypeBits::kPlaced) == 0) {
    return false;
  }
  return PositionOf(key, p);
}

// These lists hold the elements themselves, one after the other, whereas the source lists hold
// record addresses. There is no range check: i must be below SoundListHeld.
const SoundListenerElement& Element(const core::ShortArray& list, uint32_t i) {
  return GuestRef<SoundListenerElement>(list.data + uint32_t(sizeof(SoundListenerElement)) * i);
}

// The index of the element nearest to p among those eligible (lowest index on a tie), -1 for none.
template <class Eligible>
int32_t Nearest(const core::ShortArray& list, const Point& p, Eligible eligible) {
  // -1 also marks that nothing has been measured yet, so the first eligible element is taken
  // whatever its distance and the starting best_distance is never compared.
  int32_t best = -1;
  float best_distance = kSoundZero;
  for (uint32_t i = 0; i < SoundListHeld(list); ++i) {
    const SoundListenerElement& e = Element(list, i);
    Point q;
    // Order matters: an element without an object is dropped before its position is read. One
    // without a transform cannot be measured and is passed over too.
    if (e.object == 0 || !eligible(e) || !PositionOf(e.object, &q)) continue;
    const float d = Distance(p, q);
    // The strict comparison keeps the earlier element on a tie: distances 5, 3, 3 give index 1.
    if (best == -1 || d < best_distance) {
      // Counts skipped elements too, so the result can go straight back to Element.
      best = int32_t(i);
      best_distance = d;
    }
  }
  return best;
}

// Where key lies relative to the chosen candidate, turned by its rows; the zero vector otherwise.
template <class Eligible>
void RelativePosition(uint32_t key, uint32_t out, Eligible eligible) {
  SoundLockScope lock;
  if (out == 0) return;
  // Stays zero unless every step below succeeds; each failure simply falls through to the write at
  // the end.
  Point result;
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  const auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  Point p;
  if (m != nullptr && r != nullptr && key != kNoKey && SourcePoint(*m, key, false, &p)) {
    const int32_t best = Nearest(r->candidates, p, eligible);
    const uint32_t chosen = best == -1 ? 0 : uint32_t(Element(r->candidates, uint32_t(best)).object);
    Point q;
    // The matrix is tested only after the nearest candidate is chosen. If that one has none, the
    // answer is zero; the next nearest is not tried.
    if (chosen != 0 && FullMatrix(chosen) && PositionOf(chosen, &q)) {
      const Point d{p.x - q.x, p.y - q.y, p.z - q.z};
      const Point r0 = Row(chosen, 0), r1 = Row(chosen, 1), r2 = Row(chosen, 2);
      // Computes d.x * r0 + d.y * r1 + d.z * r2. With rows (0,1,0), (-1,0,0), (0,0,1) an offset of
      // (2,0,0) becomes (0,2,0). The terms are added z, y, x; float sums depend on order, so
      // reordering can change the last bits.
      result = {(d.z * r2.x + d.y * r1.x) + d.x * r0.x, (d.z * r2.y + d.y * r1.y) + d.x * r0.y,
                (d.z * r2.z + d.y * r1.z) + d.x * r0.z};
    }
  }
  Write(out, result);
}

// The game object a key stands for: the owner of the last physics record of the key, then that of
// the shape list's first (first_shape) or last record when the physics list has none, else the key.
uint32_t OwnerOf(const SoundManager& m, uint32_t key, bool shape_after_physics, bool first_shape) {
  // The result can be 0 when a matching record has owner 0, so callers test it before use.
  uint32_t object = key;
  bool physics = false;
  for (uint32_t i = 0; i < SoundListHeld(m.physics_sources); ++i) {
    const uint32_t r = SoundListWord(m.physics_sources, i);
    if (r != 0 && GuestRef<SoundSourceRecord>(r).source_key == key) {
      object = GuestRef<SoundSourceRecord>(r).owner;
      physics = true;
    }
  }
  // Only SoundSourceParamBlockQuery passes shape_after_physics as true. For it a shape match
  // replaces the physics owner; for the others a physics match ends the search.
  if (physics && !shape_after_physics) return object;
  for (uint32_t i = 0; i < SoundListHeld(m.shape_sources); ++i) {
    const uint32_t r = SoundListWord(m.shape_sources, i);
    if (r != 0 && GuestRef<SoundSourceRecord>(r).source_key == key) {
      object = GuestRef<SoundSourceRecord>(r).owner;
      // With two matching records owned by A and then B, first_shape gives A; without it the loop
      // runs on and gives B.
      if (first_shape) break;
    }
  }
  return object;
}

bool Usable(uint32_t o) { return o != 0 && (Object(o).flags8 & kSoundObjectNoPosition) == 0; }

// The component's parameter record when its block is enabled, else 0.
uint32_t EnabledParamRecord(uint32_t component) {
  // The component must not be 0. A byte24 of 0 means enabled, and any other value makes the record
  // count as absent.
  const uint32_t record = GuestRef<objects::SoundEmitter>(component).record_a;
  return record != 0 && GuestRef<objects::StreamRecord168>(record).byte24 == 0 ? record : 0;
}

// Copies four floats, 16 bytes, without testing out; both callers turn a null out away beforehand.
void CopyBlock(const be<float> (&from)[4], uint32_t out) {
  auto& to = GuestRef<std::array<be<float>, 4>>(out);
  for (uint32_t i = 0; i < 4; ++i) to[i] = from[i];
}

// Would match a record whose source key is 0, so both callers deal with key 0 before asking.
bool PhysicsSource(const SoundManager& m, uint32_t key) {
  return Listed(m.physics_sources, [key](const SoundSourceRecord& r) { return r.source_key == key; });
}

// The main listener is by position in the list: element 0 of the record's objects. 0 when there is
// no record or the list is empty.
uint32_t MainListenerObject() {
  const auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  return r != nullptr && SoundListHeld(r->objects) != 0 ? uint32_t(Element(r->objects, 0).object) : 0;
}

// Row k of the key's orientation into out; key 0 gives the unit axis k, and out stays as it is
// for key -1 or a key without one.
void AxisQuery(uint32_t key, uint32_t out, uint32_t k) {
  SoundLockScope lock;
  if (out == 0) return;
  if (key == 0) {
    Point axis;
    (&axis.x)[k] = kSoundUnit;
    // Answered before the manager is looked up, so key 0 gets its axis even when there is no
    // manager.
    return Write(out, axis);
  }
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  if (m == nullptr || key == kNoKey) return;
  // A physics source answers from its own pose, and its owner's matrix is then not consulted.
  if (PhysicsSource(*m, key)) {
    bridge::GuestStackFrame frame;
    const auto pose = frame.Local<math::Matrix44>();
    physics::ObjectVectorQuery(key, pose.address());
    return Write(out, Point{pose->m[k][0], pose->m[k][1], pose->m[k][2]});
  }
  const uint32_t object = OwnerOf(*m, key, false, false);
  if (Usable(object) && FullMatrix(object)) Write(out, Row(object, k));
}

}  // namespace

void SoundEmitterPositionQuery(uint32_t key, uint32_t out) {
  SoundLockScope lock;
  if (out == 0) return;
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  const auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  Point p, p0;
  const uint32_t main = r != nullptr && SoundListHeld(r->objects) != 0 ? uint32_t(Element(r->objects, 0).object) : 0;
  // Key -1 and a main listener object of 0 are no objects: nothing to place or to place by.
  if (m == nullptr || key == 0 || key == kNoKey || !SourcePoint(*m, key, true, &p) || main == 0 ||
      !PositionOf(main, &p0)) {
    return Write(out, Point{});
  }
  // Every element may compete here, the main one included.
  const int32_t best = Nearest(r->objects, p, [](const SoundListenerElement&) { return true; });
  // Index 0 is the main listener itself, so the point needs no carrying over and goes out as it
  // is.
  if (best <= 0) return Write(out, p);
  const uint32_t s = Element(r->objects, uint32_t(best)).object;
  Point ps;
  if (!FullMatrix(s) || !FullMatrix(main) || !PositionOf(s, &ps)) return Write(out, Point{});
  const Point d{p.x - ps.x, p.y - ps.y, p.z - ps.z};
  const Point rs[3] = {Row(s, 0), Row(s, 1), Row(s, 2)};
  // The offset from the nearest listener, combined with that listener's rows in the same way as in
  // RelativePosition.
  const float w[3] = {d.x * rs[0].x + d.y * rs[1].x + d.z * rs[2].x, d.x * rs[0].y + d.y * rs[1].y + d.z * rs[2].y,
                      d.x * rs[0].z + d.y * rs[1].z + d.z * rs[2].z};
  const Point r0[3] = {Row(main, 0), Row(main, 1), Row(main, 2)};
  // Here w is dotted with each row of the main listener, the reverse of the step above. If both
  // listeners are turned alike, with unit rows at right angles, the two steps cancel: a point 2
  // along x from the nearest ends up 2 along x from the main one.
  Write(out, Point{p0.x + w[0] * r0[0].x + w[1] * r0[0].y + w[2] * r0[0].z,
                   p0.y + w[0] * r0[1].x + w[1] * r0[1].y + w[2] * r0[1].z,
                   p0.z + w[0] * r0[2].x + w[1] * r0[2].y + w[2] * r0[2].z});
}
TARN_GUEST_FUNCTION(SoundEmitterPositionQuery);

// It reads the source lists that the opens change: it takes the sound lock as its twin does.
void SoundSourceRelativePosition(uint32_t key, uint32_t out) {
  RelativePosition(key, out, [](const SoundListenerElement&) { return true; });
}
TARN_GUEST_FUNCTION(SoundSourceRelativePosition);

// Differs from its twin in the filter, not in locking: an excluded candidate is skipped even when
// nearest, and the next nearest is used.
void SoundSourceRelativePositionLocked(uint32_t key, uint32_t out) {
  RelativePosition(key, out, [](const SoundListenerElement& e) { return (e.flags & kSoundListenerExcluded) == 0; });
}
TARN_GUEST_FUNCTION(SoundSourceRelativePositionLocked);

void SoundEmitterVelocityQuery(uint32_t key, uint32_t out) {
  SoundLockScope lock;
  if (out == 0) return;
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  // Key -1 is no object: it has no velocity.
  if (m == nullptr || key == kNoKey || !Usable(key)) return Write(out, Point{});
  bridge::GuestStackFrame frame;
  const auto local = frame.Local<math::Vec3>();
  *local = math::Vec3{kSoundZero, kSoundZero, kSoundZero};
  // The source's own velocity wins, and the main listener test further down does not apply to it.
  if (PhysicsSource(*m, key)) {
    physics::ObjectVirtualFloatQueryB(key, local.address());
    return Write(out, Point{local->x, local->y, local->z});
  }
  const uint32_t object = OwnerOf(*m, key, false, false);
  const uint32_t body = object != 0 ? objects::GetLinkedObjectIfIdle(object) : 0;
  if (body == 0 || object == MainListenerObject()) return Write(out, Point{});
  physics::ObjectVirtualStateQuery(body, local.address(), object);
  Write(out, Point{local->x, local->y, local->z});
}
TARN_GUEST_FUNCTION(SoundEmitterVelocityQuery);

void SoundEmitterAxisXQuery(uint32_t key, uint32_t out) { AxisQuery(key, out, 0); }
TARN_GUEST_FUNCTION(SoundEmitterAxisXQuery);
void SoundEmitterAxisYQuery(uint32_t key, uint32_t out) { AxisQuery(key, out, 1); }
TARN_GUEST_FUNCTION(SoundEmitterAxisYQuery);
void SoundEmitterAxisZQuery(uint32_t key, uint32_t out) { AxisQuery(key, out, 2); }
TARN_GUEST_FUNCTION(SoundEmitterAxisZQuery);

uint32_t SoundEmitterByteParamQuery(uint32_t key, uint32_t index) {
  SoundLockScope lock;
  if (index >= kByteParamLimit) return 0;
  // Goes straight to the key values, so indexes 6 to 13 draw no shuffled variant for key -1.
  if (key == kNoKey) return SoundKeyValueGet(0, index, 0);
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  if (m == nullptr) return 0;
  const uint32_t object = OwnerOf(*m, key, false, true);
  if (!Usable(object)) return 0;
  const uint32_t component = objects::ObjectSoundComponentGet(object);
  bridge::GuestStackFrame frame;
  const auto value = frame.Local<be<uint32_t>>();
  *value = 0;
  if (index == kEntryByteParamA || index == kEntryByteParamB) {
    const uint32_t body = component != 0 ? objects::GetLinkedObjectIfIdle(object) : 0;
    const uint32_t entry =
        body != 0 ? objects::FindGlobalEntryById16(0, GuestRef<physics::PhysicsBody>(body).report_marker) : 0;
    // No fallback for indexes 3 and 4: without a world entry the answer is 0, even if the
    // component still holds an earlier value.
    if (entry == 0) return 0;
    // A found entry implies a component, because the body is only looked up when there is one. The
    // value is stored first and then read back, so the component keeps it after the query.
    objects::SetByteKeyValue(component, uint8_t(index), GuestRef<SoundWorldEntry>(entry).sound_param);
    return objects::GetByteKeyValue(component, uint8_t(index), value.address()) != 0 ? uint32_t(*value) : 0;
  }
  // A value set on the component takes precedence over the shuffled variant and the manager's key
  // value.
  if (component != 0 && objects::GetByteKeyValue(component, uint8_t(index), value.address()) != 0) return *value;
  // Index 9, for example, is served by bag 3 with its 5 variants. Asking does not use a variant
  // up, so repeated queries agree until a channel open advances the bags.
  if (index >= uint32_t(kSoundVariantFirstKey) && index <= kVariantLastKey) {
    return SoundVariantPick(*g_sound_manager, int32_t(index));
  }
  return SoundKeyValueGet(0, index, 0);
}
TARN_GUEST_FUNCTION(SoundEmitterByteParamQuery);

uint32_t SoundSourceParamBlockQuery(uint32_t key, uint32_t out) {
  SoundLockScope lock;
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  if (m == nullptr || key == kNoKey || out == 0) return 0;
  const uint32_t object = OwnerOf(*m, key, true, false);
  const uint32_t component = Usable(object) ? objects::ObjectSoundComponentGet(object) : 0;
  if (component == 0) return 0;
  const auto* listener = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  const bool listener_default = listener != nullptr && listener->default_valid != 0;
  // No record at all always yields a block and 1, the built-in one if the listener record has no
  // valid default.
  if (GuestRef<objects::SoundEmitter>(component).record_a == 0) {
    if (listener_default) {
      CopyBlock(listener->default_block, out);
    } else {
      const be<float> builtin[4] = {kSoundUnit, kSoundParamDefaultA, kSoundUnit, kSoundParamDefaultB};
      CopyBlock(builtin, out);
    }
    return 1;
  }
  if (const uint32_t record = EnabledParamRecord(component); record != 0) {
    CopyBlock(GuestRef<objects::StreamRecord168>(record).floats, out);
    return 1;
  }
  // Reached when the record exists but is disabled. The listener's default still serves, but the
  // built-in block does not: without a default the answer is 0 and out is untouched.
  if (!listener_default) return 0;
  CopyBlock(listener->default_block, out);
  return 1;
}
TARN_GUEST_FUNCTION(SoundSourceParamBlockQuery);

// SoundFrontEndStartup hands this function to the engine for the channel entries. Unlike
// SoundSourceParamBlockQuery it has no defaults, so a 0 tells the caller that nothing was written.
uint32_t SoundChannelParamBlockQuery(uint32_t key, uint32_t out) {
  SoundLockScope lock;
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  if (m == nullptr || key == kNoKey || out == 0) return 0;
  const uint32_t object = OwnerOf(*m, key, false, true);
  const uint32_t component = Usable(object) ? objects::ObjectSoundComponentGet(object) : 0;
  const uint32_t record = component != 0 ? EnabledParamRecord(component) : 0;
  if (record == 0) return 0;
  CopyBlock(GuestRef<objects::StreamRecord168>(record).floats, out);
  return 1;
}
TARN_GUEST_FUNCTION(SoundChannelParamBlockQuery);

uint32_t SoundEmitterWordParamQuery(uint32_t key, uint32_t index, uint32_t kind) {
  SoundLockScope lock;
  // Only the low byte of kind counts: 256 selects a word just as 0 does.
  const bool word = uint8_t(kind) == 0;
  // These values come back as the manager gives them; the limit of 1000 and the index check below
  // are for the component's table only.
  if (key == kNoKey) return word ? SoundTypedValueGetInt(0, index, 0) : SoundTypedValueGetBool(0, index, 0);
  const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager);
  if (m == nullptr || !Usable(key)) return 0;
  // A matching record with owner 0 resolves to no object, so to no table.
  const uint32_t object = OwnerOf(*m, key, false, true);
  const uint32_t component = object != 0 ? objects::ObjectSoundComponentGet(object) : 0;
  const uint32_t table = component != 0 ? uint32_t(GuestRef<objects::SoundEmitter>(component).block) : 0;
  if (table == 0 || index >= kSoundParamTableEntries) return 0;
  const auto& t = GuestRef<SoundParamTable>(table);
  // A stored word of 1500 comes back as 1000; bytes are returned as stored.
  return word ? std::min<uint32_t>(t.words[index], kSoundParamWordLimit) : t.bytes[index];
}
TARN_GUEST_FUNCTION(SoundEmitterWordParamQuery);

}  // namespace tarn::sound
