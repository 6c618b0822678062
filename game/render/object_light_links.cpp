/*
 * Maintains the links between render objects and lights. An object holds an array of links sorted
 * by light kind and distance, with per-kind counts packed into light_bits and an XOR signature
 * beside it. A light with kOwnsLists may in turn hold two parallel arrays, its objects and one
 * value for each, matched by index. ObjectAttach fills both sides; ObjectDetach,
 * ObjectFlushPending and ObjectAttachMaskSet drop links and use LightUnlinkObject for the light's
 * side. That side is touched only for objects with kLightLinked set.
 */
#include "game/render/object_light_links.h"

#include <cmath>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/flags_test.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/scene/ptr_array_object_reset.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;

namespace {

RenderObject& Object(uint32_t object) { return GuestRef<RenderObject>(object); }
LoadedRecord& Light(uint32_t light) { return GuestRef<LoadedRecord>(light); }
uint32_t LinkAddress(uint32_t links, uint32_t i) { return links + i * uint32_t(sizeof(LightLink)); }
// Reads the array's address from the object on each use, so it stays right after ObjectAttach has
// reallocated the array.
LightLink& Link(uint32_t object, uint32_t i) { return GuestRef<LightLink>(LinkAddress(Object(object).lights, i)); }

bool BacksLinks(uint32_t light) { return (Light(light).flags & LightFlags::kOwnsLists) != 0; }

bool InGroups(uint8_t group, uint16_t mask) {
  // Groups count from 1, so group 3 tests bit 2 of the mask, 0x4. Group 0 belongs to no mask, and
  // the range test keeps the shift within the known groups.
  return group != 0 && group <= kLightGroupCount && (mask & (1u << (group - 1))) != 0;
}

// Adds delta to the kind's count, wrapping within its bits.
void CountKind(uint32_t object, uint8_t kind, uint32_t delta) {
  LightCountField f;
  if (!LightCountFieldOf(kind, &f)) return;
  const uint32_t bits = Object(object).light_bits;
  // Masking keeps a carry out of the neighbouring fields. A two-bit count of 3 plus 1 becomes 0,
  // and adding ~0 to a three-bit count of 4 gives 3.
  const uint32_t n = ((bits >> f.shift) + delta) & f.mask;
  Object(object).light_bits = (bits & ~(f.mask << f.shift)) | (n << f.shift);
}

math::Vec3 ObjectPosition(uint32_t object) {
  const RenderObject& o = Object(object);
  // Unlike a position-only or matrix transform, a missing one is accepted here and gives a
  // value-initialised vector.
  if (o.transform == 0u) return {};
  if (o.flags & RenderObjectFlags::kPositionOnly) return GuestRef<math::Vec3>(o.transform);
  const math::Matrix44& m = GuestRef<math::Matrix44>(o.transform);
  return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

math::Vec3 LightPosition(uint32_t light) {
  const uint32_t matrix = Light(light).matrix;
  if (matrix == 0) return {};
  const math::Matrix44& m = GuestRef<math::Matrix44>(matrix);
  return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// Removes link i, moving the later ones down.
void RemoveLink(uint32_t object, uint32_t i) {
  RenderObject& o = Object(object);
  // Needs i below light_count, or the subtraction wraps. Removing link 1 of 5 moves three links,
  // and the ranges overlap, hence a memmove. Capacity, light_bits and the signature are not
  // touched.
  const uint32_t later = o.light_count - 1u - i;
  if (later != 0) orvix::console::GuestMemmove(LinkAddress(o.lights, i), LinkAddress(o.lights, i + 1), later * uint32_t(sizeof(LightLink)));
  o.light_count = uint8_t(o.light_count - 1);
}

// Swap-removes entry i of a word array.
void ShortArrayTakeOut(core::ShortArray& a, uint32_t i) {
  // Lowering the count first makes it the index of the last word, which then fills the gap. Taking
  // entry 0 out of A, B, C leaves C, B, so order is not kept.
  a.count = uint16_t(a.count - 1);
  GuestRef<orvix::be<uint32_t>>(a.data + 4 * i) = uint32_t(GuestRef<orvix::be<uint32_t>>(a.data + 4 * a.count));
}

}  // namespace

bool LightCountFieldOf(uint8_t kind, LightCountField* field) {
  switch (kind) {
    // The three counts sit side by side: kind 2 in bits 2 to 4, kind 1 in bits 5 to 7, kind 3 in
    // bits 8 and 9. Other kinds are linked without being counted.
    case 1: *field = {5, 0x7}; return true;
    case 2: *field = {2, 0x7}; return true;
    case 3: *field = {8, 0x3}; return true;
    default: return false;
  }
}

void ObjectAttach(uint32_t object, uint32_t light, uint32_t value) {
  if (object == 0 || light == 0) return;
  const LoadedRecord& l = Light(light);
  if (l.type == kUnlinkedLightKind || !(l.flags & LightFlags::kLinkable)) return;
  // Room is made before the group and duplicate tests, so a light that is then turned away may
  // still have enlarged the array.
  if (Object(object).light_count >= Object(object).light_capacity) {
    // The count is one byte: a capacity past 248 would wrap to 0 and shrink the list under it.
    if (Object(object).light_count >= kLightLinkLimit) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ObjectAttach: object {:#010x} holds {} lights, no more are linked", object,
                      Object(object).light_count);
      return;
    }
    const uint32_t capacity = Object(object).light_capacity + kLightLinkGrowth;
    const uint32_t grown = core::HeapReallocLocked(Object(object).lights, capacity * uint32_t(sizeof(LightLink)));
    // The object's pointer and capacity are replaced only after success, so a failed allocation
    // leaves its existing links in use.
    if (grown == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "ObjectAttach: no room for {} light links", capacity);
      return;
    }
    Object(object).lights = grown;
    Object(object).light_capacity = uint8_t(capacity);
  }
  if (!InGroups(l.state, Object(object).light_mask)) return;
  const uint32_t count = Object(object).light_count;
  for (uint32_t i = 0; i < count; ++i) {
    // Attaching a light twice changes nothing: no count, signature or stored distance is updated.
    if (Link(object, i).light == light) return;
  }
  const math::Vec3 p = ObjectPosition(object), q = LightPosition(light);
  const float dx = float(p.x) - float(q.x), dy = float(p.y) - float(q.y), dz = float(p.z) - float(q.z);
  const float d2 = std::fma(dz, dz, std::fma(dx, dx, dy * dy));
  uint32_t at = 0;
  // Higher kinds come first, nearer lights first within a kind, and equals keep their order of
  // arrival. With kind 3 at 10, kind 2 at 4 and kind 2 at 25, a kind 2 light at 9 goes to index 2.
  for (; at < count; ++at) {
    const LightLink& k = Link(object, at);
    const uint8_t kind = Light(k.light).type;
    if (kind < l.type || (kind == l.type && float(k.distance_squared) > d2)) break;
  }
  // Copies from the end backwards so that no link is overwritten before it has moved. The slot at
  // count exists because of the growth step above.
  for (uint32_t i = count; i > at; --i) Link(object, i) = Link(object, i - 1);
  Link(object, at) = {d2, light};
  Object(object).light_count = uint8_t(count + 1);
  // XOR does not depend on order and cancels itself, so ObjectDetach removes a light by applying
  // the same address again.
  Object(object).light_signature = Object(object).light_signature ^ light;
  CountKind(object, l.type, 1);
  const uint32_t set = Object(object).mesh_set;
  // From here on only the light's side is concerned. The object keeps its link whether or not the
  // light records it.
  if (!BacksLinks(light) || !(Object(object).flags & RenderObjectFlags::kLightLinked) || set == 0 ||
      GuestRef<MeshSet>(set).count == 0) {
    return;
  }
  // The two lists stay in step: a value that cannot follow takes its object back out.
  if (!core::ShortArrayPushWord(light + uint32_t(offsetof(LoadedRecord, first_list)), object)) return;
  if (!core::ShortArrayPushWord(light + uint32_t(offsetof(LoadedRecord, second_list)), value)) {
    // The object was pushed last, so lowering the count is enough to remove it.
    Light(light).first_list.count = uint16_t(Light(light).first_list.count - 1);
  }
}

void ObjectDetach(uint32_t object, uint32_t light) {
  if (object == 0 || light == 0) return;
  const uint8_t kind = Light(light).type;
  if (kind == kUnlinkedLightKind) return;
  const uint32_t count = Object(object).lights != 0u ? Object(object).light_count : 0u;
  uint32_t i = 0;
  while (i < count && Link(object, i).light != light) ++i;
  // A light that is not linked leaves the counts and the signature alone; applying the XOR anyway
  // would add it.
  if (i == count) return;
  CountKind(object, kind, ~0u);  // minus one, wrapped by the field
  RemoveLink(object, i);
  // Attaching may have skipped the light's lists, for instance for want of a mesh set.
  // LightUnlinkObject does nothing when the object is not in them.
  if (BacksLinks(light) && (Object(object).flags & RenderObjectFlags::kLightLinked)) LightUnlinkObject(light, object);
  Object(object).light_signature = Object(object).light_signature ^ light;
}

void ObjectFlushPending(uint32_t object) {
  RenderObject& o = Object(object);
  if ((o.flags & RenderObjectFlags::kLightLinked) && o.lights != 0u) {
    // The lights are told first, because light_count is what bounds this walk. Clearing it before
    // the loop would leave the object in their lists.
    for (uint32_t i = 0; i < o.light_count; ++i) {
      const uint32_t light = Link(object, i).light;
      if (light != 0 && BacksLinks(light)) LightUnlinkObject(light, object);
    }
  }
  // Only the count goes to 0: the array and its capacity stay for later attachments, as do the
  // bits of light_bits outside kLightCountBits.
  o.light_count = 0;
  o.light_bits = o.light_bits & ~kLightCountBits;
  o.light_signature = 0;
}

void ObjectAttachMaskSet(uint32_t object, uint16_t mask) {
  RenderObject& o = Object(object);
  const uint16_t old = o.light_mask;
  o.light_mask = mask;
  // The pointer array is reset only for a mask that differs, but the links below are filtered on
  // every call.
  if (o.pointer_array != 0u && old != mask) scene::PtrArrayObjectReset(o.pointer_array);
  if (o.lights == 0u) return;
  // The index advances only past links that stay. After link 1 is removed, the former link 2 sits
  // at 1 and has to be tested next.
  for (uint32_t i = 0; i < o.light_count;) {
    const uint32_t light = Link(object, i).light;
    if (InGroups(Light(light).state, mask)) {
      ++i;
      continue;
    }
    if (BacksLinks(light) && natives::FlagsTestAt0(object, RenderObjectFlags::kLightLinked)) LightUnlinkObject(light, object);
    RemoveLink(object, i);
  }
}

void LightUnlinkObject(uint32_t light, uint32_t object) {
  // Takes out the first match only. Both arrays get the same swap at the same index, so each
  // remaining object still lines up with its value.
  LoadedRecord& l = Light(light);
  const uint32_t count = l.first_list.count;
  uint32_t i = 0;
  while (i < count && GuestRef<orvix::be<uint32_t>>(l.first_list.data + 4 * i) != object) ++i;
  if (i == count) return;
  ShortArrayTakeOut(l.first_list, i);
  // A values list shorter than its objects list is left as it is past its end.
  if (i < l.second_list.count) ShortArrayTakeOut(l.second_list, i);
}

}  // namespace tarn::render
