/*
 * Turns the kit's pair notifications into touch links on game objects and contact records in their
 * bodies' lists. ContactReportInstall puts ContactReportNotify in a class table and points the
 * report at it. A notification goes from the pair's actors through their user data to actor
 * records and owner objects, and stops there unless one side's body collects. It then updates the
 * touch records and walks the stream of shape pairs, patches and points with ContactStreamReader,
 * FillRecord completing each record appended. The reader's failure flag ends all three nested
 * loops.
 */
#include "game/physics/contact_report.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/byte_array.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_system.h"
#include "orvix/memory/memory.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<orvix::physics::KitContactReportClass> g_contact_report_class{
    "physics.contact_report_class"};

namespace {

namespace kit = orvix::physics;
using core::GuestRef;

constexpr uint32_t kPatchCountMask = 0xFFFF;
constexpr uint32_t kStreamFlagsShift = 16;
constexpr uint32_t kSignBit = 0x80000000;

// Reads the kit's contact stream word by word; every word is checked to lie in readable guest
// memory, and the first that does not ends the walk.
class ContactStreamReader {
 public:
  explicit ContactStreamReader(uint32_t at) : at_(at) {}
  bool ok() const { return ok_; }
  // A failed read is final: this and later calls return 0 without moving, so callers must test
  // ok() before they use what they read.
  uint32_t Word() {
    if (!ok_ || !Readable()) {
      ok_ = false;
      return 0;
    }
    const uint32_t word = GuestRef<be<uint32_t>>(at_);
    at_ += 4;
    return word;
  }
  float Float() { return std::bit_cast<float>(Word()); }
  void Skip(uint32_t words) {
    for (uint32_t i = 0; i < words && ok_; ++i) Word();
  }

 private:
  // Commits are whole pages: one check covers the rest of the page.
  bool Readable() {
    // Without this test at_ + 4 could wrap: 0xFFFFFFFE + 4 is 2, which would pass as lying below
    // checked_end_.
    if (at_ > UINT32_MAX - 4) return false;
    if (at_ + 4 <= checked_end_ && at_ >= checked_begin_) return true;
    if (!core::GuestReadable(at_, 4)) return false;
    checked_begin_ = at_ & ~(orvix::memory::kPageSize - 1);
    checked_end_ = checked_begin_ + orvix::memory::kPageSize;  // 0 on the last page: checked each time
    return true;
  }

  uint32_t at_;
  uint32_t checked_begin_ = 0, checked_end_ = 0;
  bool ok_ = true;
};

// The side of a pair that collects: its body's contact list, or 0.
uint32_t CollectingList(uint32_t object) {
  if (object == 0) return 0;
  const uint32_t body = objects::GetLinkedObjectIfIdle(object);
  if (body == 0) return 0;
  const PhysicsBody& b = GuestRef<PhysicsBody>(body);
  // A collecting body without a list has nowhere to put its contacts.
  if (b.contact_kind != kContactKindCollects) return 0;
  return core::GuestRecordOrNull<core::ByteArray>(b.contacts) != nullptr ? uint32_t(b.contacts) : 0;
}

void UpdateTouch(uint32_t object, uint32_t other, uint32_t events) {
  objects::ObjectRecord216* t = ObjectTouchRecord(object);
  if (t == nullptr) return;
  // An end event clears the link only if it names the partner now recorded. Another event for that
  // same partner writes nothing.
  if ((events & kit::KitContactPairFlag::kEndTouch) != 0 && t->touched == other) {
    t->touching = 0;
    t->touched = 0;
  } else if (t->touched != other) {
    t->touching = 1;
    t->touched = other;
  }
}

// The kit's material index is translated through the global map; an index past the map's end gives
// kNoMaterialId instead of a read outside it.
uint16_t MaterialId(uint32_t shape) {
  const uint16_t index = kit::KitShapeGetMaterial(shape);
  return index < kPhysicsMaterialMapSize ? uint16_t(g_physics_material_map->entries[index]) : kNoMaterialId;
}

bool ActorHasShape(uint32_t actor, uint32_t shape) {
  const std::vector<uint32_t> shapes = kit::KitActorGetShapes(actor);
  return std::find(shapes.begin(), shapes.end(), shape) != shapes.end();
}

// What every record of one shape pair shares.
struct ShapePairFields {
  uint16_t materials[2];
  uint8_t shape_entries[2];
  uint8_t actor_tags[2];
  uint32_t objects[2];
};

void FillRecord(ContactRecord& r, const ShapePairFields& f, const math::Vec3f& point, const math::Vec3f& normal,
                uint32_t separation, const uint32_t actors[2]) {
  math::Store(r.point, point);
  math::Store(r.normal, normal);
  // The sign bit is forced on, so the stored separation is never positive: 0.5 (0x3F000000)
  // becomes -0.5 (0xBF000000), and a negative value stays as it is.
  r.separation = std::bit_cast<float>(separation | kSignBit);
  for (int side = 0; side < 2; ++side) {
    r.materials[side][0] = f.materials[side];
    // A shape supplies one material id, so the side's other id places are filled with the none
    // value.
    for (uint32_t i = 1; i < kContactMaterialIds; ++i) r.materials[side][i] = kNoMaterialId;
    r.shape_entries[side] = f.shape_entries[side];
    r.actor_tags[side] = f.actor_tags[side];
    r.objects[side] = f.objects[side];
  }
  for (int side = 0; side < 2; ++side) {
    const kit::KitVec3 v = kit::KitActorGetPointVelocity(actors[side], {point.x, point.y, point.z});
    math::Store(r.velocities[side], {v.x, v.y, v.z});
  }
}

}  // namespace

objects::ObjectRecord216* ObjectTouchRecord(uint32_t object) {
  const objects::GameObject* o = core::GuestRecordOrNull<objects::GameObject>(object);
  if (o == nullptr || (o->type & objects::ObjectTypeBits::kRecord216) == 0) return nullptr;
  const objects::ObjectExtension* ext = core::GuestRecordOrNull<objects::ObjectExtension>(o->ext);
  return ext != nullptr ? core::GuestRecordOrNull<objects::ObjectRecord216>(ext->record216) : nullptr;
}

void ContactReportNotify(uint32_t, uint32_t pair, uint32_t events) {
  const kit::KitContactPairRecord* p = core::GuestRecordOrNull<kit::KitContactPairRecord>(pair);
  if (p == nullptr) return;
  const uint32_t actors[2] = {p->actors[0], p->actors[1]};
  const PhysicsActorRecord* records[2];
  for (int side = 0; side < 2; ++side) {
    // Both actors need a record before anything is changed; if either lacks one, the touch links
    // and lists stay as they were.
    records[side] = core::GuestRecordOrNull<PhysicsActorRecord>(kit::KitActorGetUserData(actors[side]));
    if (records[side] == nullptr) return;
  }
  const uint32_t a = records[0]->owner, b = records[1]->owner;
  const uint32_t lists[2] = {CollectingList(a), CollectingList(b)};
  // This test precedes the touch update, so a pair with no collecting side leaves the touch
  // records alone too.
  if (lists[0] == 0 && lists[1] == 0) return;
  // Two actors of one object, or an actor without an owner, make no touch link, though their
  // contacts can still be recorded.
  if (a != 0 && b != 0 && a != b) {
    UpdateTouch(a, b, events);
    UpdateTouch(b, a, events);
  }

  ContactStreamReader stream(p->stream);
  const uint32_t shape_pairs = stream.Word();
  for (uint32_t sp = 0; sp < shape_pairs && stream.ok(); ++sp) {
    // Braced initializers run left to right, which keeps these two reads in stream order; the
    // vectors below rely on the same rule.
    const uint32_t shapes[2] = {stream.Word(), stream.Word()};
    const uint32_t head = stream.Word();
    // The head word packs two halves: 0x00020003 means 3 patches with stream flags 2.
    const uint32_t patches = head & kPatchCountMask;
    const uint32_t flags = head >> kStreamFlagsShift;
    // A pair that is not to be recorded is still read to its end, because the next pair's words
    // start only after its patches and points.
    const bool record = (flags & kit::KitContactStreamFlag::kInvalidPair) == 0 && shapes[0] != 0 && shapes[1] != 0;
    ShapePairFields fields{};
    if (record) {
      // The membership test comes before the shape handles are used for the material and record
      // lookups.
      if (!ActorHasShape(actors[0], shapes[0]) || !ActorHasShape(actors[1], shapes[1])) return;
      for (int side = 0; side < 2; ++side) {
        fields.materials[side] = MaterialId(shapes[side]);
        const PhysicsShapeRecord* s = KitShapeRecord(shapes[side]);
        fields.shape_entries[side] = s != nullptr ? s->slot_index : kNoShapeEntry;
        fields.actor_tags[side] = records[side]->slot_index;
      }
      fields.objects[0] = a;
      fields.objects[1] = b;
    }
    for (uint32_t patch = 0; patch < patches && stream.ok(); ++patch) {
      const math::Vec3f normal{stream.Float(), stream.Float(), stream.Float()};
      const uint32_t points = stream.Word();
      for (uint32_t point = 0; point < points && stream.ok(); ++point) {
        const math::Vec3f at{stream.Float(), stream.Float(), stream.Float()};
        const uint32_t separation = stream.Word();
        if (flags & kit::KitContactStreamFlag::kPerPointMaterial) stream.Skip(1);
        if (flags & kit::KitContactStreamFlag::kPointForce) stream.Skip(1);
        // The optional words depend on the raw separation word: with its sign bit set two index
        // words follow, otherwise one. A wrong count here would shift all later reads.
        if (flags & kit::KitContactStreamFlag::kFeatureIndices) stream.Skip((separation & kSignBit) ? 2 : 1);
        // If the stream failed within this point, its values are partly zeros, so the point is
        // dropped.
        if (!record || !stream.ok()) continue;
        for (const uint32_t list : lists) {
          // The limit is tested per list, so a full list on one side does not keep the point from
          // the other.
          if (list == 0 || GuestRef<core::ByteArray>(list).count >= kContactListLimit) continue;
          const uint32_t element = ContactRecordAppend(list);
          if (element != 0) FillRecord(GuestRef<ContactRecord>(element), fields, at, normal, separation, actors);
        }
      }
    }
  }
}
TARN_GUEST_FUNCTION(ContactReportNotify);

void ContactReportInstall() {
  // The routine is entered in the table before the report is pointed at it, so the report never
  // names a table without its handler.
  g_contact_report_class->on_contact_notify = TARN_GUEST_ADDRESS(ContactReportNotify);
  g_contact_report->class_table = g_contact_report_class.address();
}

}  // namespace tarn::physics
