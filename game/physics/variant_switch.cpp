/*
 * Moves a body's slot block to another variant by building the new actors in a temporary block on
 * the guest stack, handing velocities over, freeing the old block and copying the temporary one
 * into its place. Parent indices in the actor tables link each variant to the one numbered just
 * below it. A higher target walks those links down from each new actor; a lower target folds
 * children into parents one variant at a time. The table checks run before the build, so the
 * hand-over loops index without repeating them. Both directions end in the same posting helper,
 * which skips slots without a kit actor.
 */
#include "game/physics/variant_switch.h"

#include <array>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/actor_queries.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_posting.h"
#include "game/physics/report_blocks.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace {

namespace kit = orvix::physics;
using core::GuestRef;
using math::Vec3f;

constexpr Vec3f kZeroVector{kPhysicsZero, kPhysicsZero, kPhysicsZero};

// The motion one actor hands on.
struct MotionSlot {
  Vec3f linear = kZeroVector;
  Vec3f angular = kZeroVector;
  // Weight of this entry in the next merge level; after a level it is the mean of the children's
  // masses, not their sum.
  float mass = kPhysicsZero;
};

// Running totals for one parent during a merge level. The two vectors are sums of mass times
// velocity and become velocities only after division by mass; children also counts contributors
// whose mass is zero.
struct MergeAccumulator {
  Vec3f linear = kZeroVector;
  Vec3f angular = kZeroVector;
  float mass = kPhysicsZero;
  int32_t children = 0;
};

// One non-null array is enough for the block to count as built, so a variant without actors but
// with shapes still qualifies.
bool HasArrays(const VariantSlots& s) { return s.actor_slots != 0 || s.shape_slots != 0 || s.joint_slots != 0; }

uint8_t ActorCount(uint32_t definition, uint8_t variant) { return VariantCounts(definition, variant).actors; }

// The parent byte of actor entry index of the variant; the caller keeps index below its count.
uint8_t ParentOf(uint32_t definition, uint8_t variant, uint32_t index) {
  const BodyVariant& v = GuestRef<BodyVariant>(DefinitionVariant(definition, variant));
  return GuestRef<ActorDescriptor>(v.actor_entries + index * uint32_t(sizeof(ActorDescriptor))).parent &
         kActorDescriptorParentMask;
}

// A variant with zero actors passes without an entry table, because no entry of it would ever be
// read.
bool EntriesPresent(uint32_t definition, uint8_t variant) {
  const uint32_t v = DefinitionVariant(definition, variant);
  return v != 0 && (GuestRef<BodyVariant>(v).actor_count == 0 || GuestRef<BodyVariant>(v).actor_entries != 0);
}

// Actor slot index of the array, 0 for a missing array or an index past count.
uint32_t ActorSlot(uint32_t array, uint32_t count, uint32_t index) {
  if (array == 0 || index >= count) return 0;
  return GuestRef<be<uint32_t>>(array + 4 * index);
}

// Follows actor j of variant new back to its ancestor in variant old; false when a link leaves the
// actors of the variant it names.
bool SplitAncestor(uint32_t definition, uint8_t old_variant, uint8_t new_variant, uint32_t j, uint32_t* ancestor) {
  // With old 0, new 3 and j 5, this read gives an index into variant 2; the loop then passes
  // variants 2 and 1 and leaves an index into variant 0. For neighbouring variants the loop does
  // not run and this first parent is the answer.
  uint32_t p = ParentOf(definition, new_variant, j);
  for (int k = int(new_variant) - 1; k > int(old_variant); --k) {
    if (p >= ActorCount(definition, uint8_t(k)) || !EntriesPresent(definition, uint8_t(k))) return false;
    p = ParentOf(definition, uint8_t(k), p);
  }
  // The last index is only compared with the old actor count; the old variant's own entries are
  // not read on this path.
  if (p >= ActorCount(definition, old_variant)) return false;
  *ancestor = p;
  return true;
}

// Whether the switch reads only inside the variants' tables: every split chain stays within the
// actors of each variant it passes, every merge level within the working tables.
bool SwitchInBounds(uint32_t definition, uint8_t old_variant, uint8_t new_variant) {
  if (new_variant > old_variant) {
    if (DefinitionVariant(definition, new_variant) == 0) return true;  // nothing is handed over
    if (!EntriesPresent(definition, new_variant)) return false;
    const uint32_t n = ActorCount(definition, new_variant);
    for (uint32_t j = 0; j < n; ++j) {
      uint32_t ancestor = 0;
      if (!SplitAncestor(definition, old_variant, new_variant, j, &ancestor)) {
        ORVIX_LOG_ERROR(PhysicsLog(), "variant switch {} -> {}: actor {} has no ancestor among the old actors",
                        old_variant, new_variant, j);
        return false;
      }
    }
    return true;
  }
  // The counter is a signed int because new_variant may be 0: it must reach -1 to end the loop,
  // which a uint8_t would wrap past. Both end variants are checked, since the working table also
  // holds the old actors and the final ones.
  for (int k = int(old_variant); k >= int(new_variant); --k) {
    if (ActorCount(definition, uint8_t(k)) > kVariantMergeActorLimit || !EntriesPresent(definition, uint8_t(k))) {
      ORVIX_LOG_ERROR(PhysicsLog(), "variant switch {} -> {}: variant {} has {} actors, past the merge's {}",
                      old_variant, new_variant, k, ActorCount(definition, uint8_t(k)), kVariantMergeActorLimit);
      return false;
    }
  }
  return true;
}

// One guest vector that the queries fill and the posts read.
using Scratch = bridge::GuestLocal<math::Vec3>;

// Runs one velocity query through the guest scratch vector and returns a host copy, so the next
// query may overwrite the scratch. An empty slot yields zero without a call.
Vec3f Query(void (*query)(uint32_t, uint32_t), uint32_t actor_ref, const Scratch& v) {
  if (actor_ref == 0) return kZeroVector;
  query(actor_ref, v.address());
  return math::Load(*v);
}

// Without a kit actor the mass stays zero, so the entry adds nothing to the weighted velocities
// but still lowers its parent's mean mass: masses 4 and 0 give 2.
MotionSlot ActorMotion(uint32_t actor_ref, const Scratch& v) {
  MotionSlot m;
  m.linear = Query(ObjectVirtualFloatQueryB, actor_ref, v);
  m.angular = Query(ObjectVirtualScalarQuery, actor_ref, v);
  const uint32_t actor = actor_ref != 0 ? uint32_t(GuestRef<PhysicsActorRecord>(actor_ref).actor) : 0;
  m.mass = actor != 0 ? kit::KitActorGetMass(actor) : kPhysicsZero;
  return m;
}

// Commands 48 and 49 for the record's kit actor; none for an empty slot or a record without one.
void PostMotion(uint32_t actor_ref, const Vec3f& linear, const Vec3f& angular, const Scratch& v) {
  if (actor_ref == 0 || GuestRef<PhysicsActorRecord>(actor_ref).actor == 0) return;
  math::Store(*v, linear);
  PhysicsPostVectorCommand48(actor_ref, v.address());
  math::Store(*v, angular);
  PhysicsPostVectorCommand49(actor_ref, v.address());
}

void SplitHandOver(const VariantSlots& old_slots, const VariantSlots& fresh, uint32_t definition, uint8_t old_variant,
                   uint8_t new_variant) {
  if (DefinitionVariant(definition, new_variant) == 0) return;
  bridge::GuestStackFrame frame;
  const Scratch v = frame.Local<math::Vec3>();
  const uint32_t old_count = ActorCount(definition, old_variant), new_count = ActorCount(definition, new_variant);
  for (uint32_t j = 0; j < new_count; ++j) {
    uint32_t p = 0;
    // The result is not tested here because the bounds check already followed the same chain for
    // each j.
    SplitAncestor(definition, old_variant, new_variant, j, &p);
    const uint32_t source = ActorSlot(old_slots.actor_slots, old_count, p);
    const uint32_t target = ActorSlot(fresh.actor_slots, new_count, j);
    // The linear velocity is loaded into a host value before the angular query reuses the same
    // scratch vector.
    const Vec3f linear = Query(ObjectVirtualFloatQueryB, source, v);
    PostMotion(target, linear, Query(ObjectVirtualScalarQuery, source, v), v);
  }
}

Vec3f MultiplyAdd(const Vec3f& sum, float m, const Vec3f& v) {
  return {std::fma(m, v.x, sum.x), std::fma(m, v.y, sum.y), std::fma(m, v.z, sum.z)};
}

// Each level reads sources as children and writes it back as parents. Two children of masses 1 and
// 3 with linear x 4 and 8 sum to 28 over mass 4, so the parent gets x 7 and mass 2.
void MergeHandOver(const VariantSlots& old_slots, const VariantSlots& fresh, uint32_t definition, uint8_t old_variant,
                   uint8_t new_variant) {
  bridge::GuestStackFrame frame;
  const Scratch v = frame.Local<math::Vec3>();
  std::array<MotionSlot, kVariantMergeActorLimit> sources{};
  uint32_t children = ActorCount(definition, old_variant);
  for (uint32_t i = 0; i < children; ++i) sources[i] = ActorMotion(ActorSlot(old_slots.actor_slots, children, i), v);
  uint8_t child_variant = old_variant;
  for (int k = int(old_variant) - 1; k >= int(new_variant); --k) {
    const uint32_t parents = ActorCount(definition, uint8_t(k));
    std::array<MergeAccumulator, kVariantMergeActorLimit> sums{};
    for (uint32_t c = 0; c < children; ++c) {
      const uint32_t p = ParentOf(definition, child_variant, c);
      // A child whose parent index lies outside the next variant is left out of the merge; it does
      // not stop the switch.
      if (p >= parents) continue;
      const MotionSlot& s = sources[c];
      MergeAccumulator& a = sums[p];
      a.linear = MultiplyAdd(a.linear, s.mass, s.linear);
      a.angular = MultiplyAdd(a.angular, s.mass, s.angular);
      a.mass += s.mass;
      a.children += 1;
    }
    for (uint32_t p = 0; p < parents; ++p) {
      const MergeAccumulator& a = sums[p];
      // No child, or children without mass: the parent keeps what its slot held.
      if (a.mass == kPhysicsZero) continue;
      const float r = kPhysicsUnit / a.mass;
      // Overwriting sources in place works because the loop above has already read every child of
      // this level.
      sources[p] = {Scale(a.linear, r), Scale(a.angular, r), a.mass / float(a.children)};
    }
    children = parents;
    child_variant = uint8_t(k);
  }
  const uint32_t new_count = ActorCount(definition, new_variant);
  for (uint32_t i = 0; i < new_count; ++i) {
    PostMotion(ActorSlot(fresh.actor_slots, new_count, i), sources[i].linear, sources[i].angular, v);
  }
}

}  // namespace

void PhysicsBodySwitchVariant(uint32_t slots, uint32_t definition, uint8_t new_variant, uint32_t object) {
  if (!HasArrays(GuestRef<VariantSlots>(slots))) PhysicsBodyBuildVariant(slots, definition, new_variant, object);
  // Read after the possible first build, so a block just built into new_variant ends at the
  // equality test below.
  const uint8_t old_variant = GuestRef<VariantSlots>(slots).variant;
  if (old_variant == new_variant) return;
  // Must precede the build: a refusal here leaves no new actors to undo.
  if (!SwitchInBounds(definition, old_variant, new_variant)) return;

  bridge::GuestStackFrame frame;
  auto fresh = frame.Local<VariantSlots>();
  // Set before the build; the whole block is later copied over the body's.
  fresh->drive = 1;
  fresh->report_marker = kReportMarkerNone;
  PhysicsBodyBuildVariant(fresh.address(), definition, new_variant, object);
  if (new_variant > old_variant) {
    SplitHandOver(GuestRef<VariantSlots>(slots), *fresh, definition, old_variant, new_variant);
  } else {
    MergeHandOver(GuestRef<VariantSlots>(slots), *fresh, definition, old_variant, new_variant);
  }
  // Freed only after the hand-over, which still queries the old actors, and before the copy below,
  // which overwrites the old array addresses that the release needs.
  PhysicsBodyFreeVariant(slots, definition);
  GuestRef<VariantSlots>(slots) = *fresh;
  // The build noted the stack block as the variant's last; the body's block holds it now.
  if (const uint32_t v = DefinitionVariant(definition, new_variant); v != 0 && GuestRef<BodyVariant>(v).last_built == fresh.address()) {
    GuestRef<BodyVariant>(v).last_built = slots;
  }
}
TARN_GUEST_FUNCTION(PhysicsBodySwitchVariant);

}  // namespace tarn::physics
