// Scenes: their Bullet world, the group filtering that decides every pair of shapes, contact
// reporting between actor groups, and the step with the reports it owes.
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <set>
#include <vector>

#include "kit_internal.h"
#include "orvix/physics/kit_counters.h"
#include "kit_log.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"

namespace orvix::physics {

namespace {

// Every operation works word by word, and kSwapAnd also crosses the halves: word 0 of a meets word
// 2 of b, and word 1 meets word 3. With a.bits0 = 4 and b.bits2 = 6, bits0 of the result is 4.
// Exchanging a and b there moves the same values into the opposite words.
KitGroupsMask Apply(uint32_t op, const KitGroupsMask& a, const KitGroupsMask& b) {
  switch (op) {
    case KitFilterOp::kAnd:
      return {a.bits0 & b.bits0, a.bits1 & b.bits1, a.bits2 & b.bits2, a.bits3 & b.bits3};
    case KitFilterOp::kOr:
      return {a.bits0 | b.bits0, a.bits1 | b.bits1, a.bits2 | b.bits2, a.bits3 | b.bits3};
    case KitFilterOp::kXor:
      return {a.bits0 ^ b.bits0, a.bits1 ^ b.bits1, a.bits2 ^ b.bits2, a.bits3 ^ b.bits3};
    case KitFilterOp::kNand:
      return {~(a.bits0 & b.bits0), ~(a.bits1 & b.bits1), ~(a.bits2 & b.bits2), ~(a.bits3 & b.bits3)};
    case KitFilterOp::kNor:
      return {~(a.bits0 | b.bits0), ~(a.bits1 | b.bits1), ~(a.bits2 | b.bits2), ~(a.bits3 | b.bits3)};
    case KitFilterOp::kNxor:
      return {~(a.bits0 ^ b.bits0), ~(a.bits1 ^ b.bits1), ~(a.bits2 ^ b.bits2), ~(a.bits3 ^ b.bits3)};
    case KitFilterOp::kSwapAnd:
      return {a.bits0 & b.bits2, a.bits1 & b.bits3, a.bits2 & b.bits0, a.bits3 & b.bits1};
  }
  // An op outside the list gives an all-zero mask. KitSceneSetFilterOps refuses such values before
  // they reach the scene.
  return {};
}

// One key for both orders of two groups, smaller group in the high half: groups 5 and 2 give 2 <<
// 16 | 5 = 131077, and so do 2 and 5. Both groups must fit in 16 bits, or different pairs would
// share a key. The setter and the getter check groups against kKitGroupCount first.
uint32_t GroupPairKey(uint32_t g0, uint32_t g1) { return std::min(g0, g1) << 16 | std::max(g0, g1); }

// The same idea for handles, which need their full 32 bits: each table keyed by a pair of shapes
// or actors is written and read through this order, so callers may name the two either way round.
std::pair<uint32_t, uint32_t> Ordered(uint32_t a, uint32_t b) { return {std::min(a, b), std::max(a, b)}; }

// The kit shape of a collision shape met while Bullet walks a compound: the child itself, or the
// mesh child a triangle came from.
const KitShapeObject* ShapeOfWrapper(const btCollisionObjectWrapper* wrapper) {
  // The walk starts at the innermost wrapper and goes outwards, so the nearest kit shape wins. A
  // lone triangle belongs to no kit shape itself, and the loop then moves on to the wrapper of the
  // mesh that holds it.
  for (; wrapper != nullptr; wrapper = wrapper->m_parent) {
    if (const KitShapeObject* shape = ShapeOfBulletShape(wrapper->getCollisionShape())) return shape;
  }
  return nullptr;
}

// Pairs of children of two actors: Bullet asks for each, every step.
bool ChildPairCollides(const btCollisionShape* a, const btCollisionShape* b) {
  const KitShapeObject* sa = ShapeOfBulletShape(a);
  const KitShapeObject* sb = ShapeOfBulletShape(b);
  // A collision shape that no kit shape stands behind cannot be filtered by kit rules, so it is
  // left to collide.
  if (sa == nullptr || sb == nullptr) return true;
  // The scene comes from the first shape alone. If that handle no longer finds a scene, the pair
  // does not collide.
  const KitSceneObject* scene = PeekScene(sa->scene);
  return scene != nullptr && ShapePairCollides(*scene, *sa, *sb);
}

// Contact points name the two kit shapes that made them (in the part ids, which nothing else reads
// once the point exists), and take their combined material.
bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int,
                  const btCollisionObjectWrapper* w1, int, int) {
  // Bullet runs this callback only for objects that carry its custom material flag, and at the
  // moment a point is added or replaced in a manifold. Material changes made later therefore do
  // not reach points that already exist through this function.
  const KitShapeObject* s0 = ShapeOfWrapper(w0);
  const KitShapeObject* s1 = ShapeOfWrapper(w1);
  // The handle goes through int and comes back as uint32_t in PairContacts with no bits lost. 0
  // stands for a side with no kit shape.
  point.m_partId0 = s0 != nullptr ? int(s0->handle) : 0;
  point.m_partId1 = s1 != nullptr ? int(s1->handle) : 0;
  if (s0 != nullptr && s1 != nullptr) {
    // Both shapes are in the scene of the world whose step asks: the actor names it without a look-up.
    const KitActorObject* actor = ActorOfBody(w0->getCollisionObject());
    const KitSceneObject* scene = actor != nullptr && actor->scene_object != nullptr ? actor->scene_object
                                                                                     : PeekScene(s0->scene);
    if (scene != nullptr) CombineMaterialsAtContact(point, *scene, *s0, *s1);
  }
  return true;
}

// Actor pairs: collision-disabled actors and pairs of actors that cannot move meet nothing.
bool ActorPairPasses(const KitActorObject& aa, const KitActorObject& ab, const btCollisionObject& a,
                     const btCollisionObject& b) {
  // The two flag words are joined first, so one actor with collision disabled is enough to refuse
  // the pair.
  if ((aa.actor_flags | ab.actor_flags) & KitActorFlag::kDisableCollision) return false;
  // Either table can refuse the pair: an ignore flag on the groups is not lifted by the flags of
  // the two actors. An actor without a scene object skips both tables and goes straight to the
  // shape question.
  if (const KitSceneObject* scene = aa.scene_object) {
    const auto it = scene->group_pair_flags.find(GroupPairKey(aa.group, ab.group));
    if (it != scene->group_pair_flags.end() && (it->second & KitContactPairFlag::kIgnorePair)) return false;
    const auto pair_it = scene->actor_pair_flags.find(Ordered(aa.handle, ab.handle));
    if (pair_it != scene->actor_pair_flags.end() && (pair_it->second & KitContactPairFlag::kIgnorePair)) return false;
  }
  // Two bodies of a lone shape each: no compound asks for their shape pair, so it is asked here.
  return a.getCollisionShape()->isCompound() || b.getCollisionShape()->isCompound() ||
         ChildPairCollides(a.getCollisionShape(), b.getCollisionShape());
}

// A pair's verdict is kept in the pair (the generation in the high word, a mark and the verdict in
// the low one) until KitPairFilterGeneration moves; a word Bullet wrote there matches no mark.
constexpr uintptr_t kVerdictMark = 0x56455200;
// The generation is shifted up by 32 bits and stored in a pointer-sized field, so a 32-bit pointer
// would have no room for it.
static_assert(sizeof(void*) == 8, "the verdict needs a 64-bit word");

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  const KitActorObject* aa = ActorOfBody(a);
  const KitActorObject* ab = ActorOfBody(b);
  if (aa != nullptr && ab != nullptr) {
    // Bullet calls this for each overlapping broadphase pair on every substep, which is why the
    // table look-ups of ActorPairPasses are done once per generation and not once per call.
    // Whatever changes an answer of ActorPairPasses has to move the generation or discard the
    // pair, or the old verdict stays in force.
    const uintptr_t generation = KitPairFilterGeneration();
    const auto kept = reinterpret_cast<uintptr_t>(pair.m_internalInfo1);
    bool passes;
    // The mask drops bit 0, which holds the verdict, before the mark is compared; the mark itself
    // has that bit clear. The low word is thus kVerdictMark + 1 for a pair that passes and
    // kVerdictMark for one that does not, and both count as a kept verdict.
    if ((kept >> 32) == generation && (kept & 0xFFFFFFFEu) == kVerdictMark) {
      passes = (kept & 1) != 0;
    } else {
      passes = ActorPairPasses(*aa, *ab, *a, *b);
      pair.m_internalInfo1 = reinterpret_cast<void*>(generation << 32 | kVerdictMark | uintptr_t(passes));
    }
    // Returning here skips the narrow phase altogether, so the pair gets no new contacts, but a
    // manifold it already had is not emptied either. That is why the setters below refresh the
    // pairs of the actors concerned.
    if (!passes) return;
  }
  // Pairs with a side that is no kit actor arrive here without any kit filtering.
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// The three hooks are Bullet globals shared by every world in the process, so they must not assume
// a particular scene; each finds its scene from the shapes or actors it is given.
struct CallbacksInstalled {
  CallbacksInstalled() {
    gCompoundCompoundChildShapePairCallback = &ChildPairCollides;
    gCompoundChildShapePairCallback = &ChildPairCollides;
    gContactAddedCallback = &ContactAdded;
  }
};

// Enough for joints and stacks to hold without visible give.
constexpr int kSolverIterations = 20;

// The function-local static runs the constructor on the first call only, so later scenes do not
// install the hooks again.
void InstallCallbacks() { static CallbacksInstalled installed; }

void BeforeSubstep(btDynamicsWorld* world, btScalar dt) {
  // The world's user info is the raw scene pointer given in KitSdkCreateScene, so the scene object
  // must stay at one address for as long as its world can step.
  auto* scene = static_cast<KitSceneObject*>(world->getWorldUserInfo());
  // This runs at the start of each substep, before Bullet integrates forces, and dt is the length
  // of that substep and not the elapsed time of the call. A call that is cut into three substeps
  // applies the effectors three times.
  ApplyEffectors(*scene, dt);
  CapAngularVelocities(*scene);
}

// Contacts between the actors of one pair after a step, shape pair by shape pair.
struct ShapePairContacts {
  // Handles in the order of the pair's actors: shape[0] belongs to the actor with the smaller
  // handle.
  uint32_t shape[2] = {0, 0};
  std::vector<std::pair<btVector3, std::vector<std::pair<btVector3, float>>>> patches;  // normal, points
};
struct ActorPairContacts {
  // The smaller handle comes first, as in PairManifold::key, and the normals and forces follow
  // that order too.
  uint32_t actor[2] = {0, 0};
  std::vector<ShapePairContacts> shapes;
  btVector3 normal_force{0, 0, 0};
  btVector3 friction_force{0, 0, 0};
};

// A manifold with contacts between two actors, under the pair's key (smaller actor first).
struct PairManifold {
  std::pair<uint32_t, uint32_t> key;
  // The dispatcher's index of the manifold, not a pointer. It holds only while no manifold is
  // added or removed, so the list is used up within the same CollectContactReports call.
  int manifold = 0;
};

// The step's touching manifolds sorted by pair, each pair's in the dispatcher's order. Only the
// pairs that are reported need their contacts gathered (PairContacts).
std::vector<PairManifold> TouchingManifolds(KitSceneObject& scene) {
  std::vector<PairManifold> found;
  btDispatcher* dispatcher = scene.world->getDispatcher();
  found.reserve(size_t(dispatcher->getNumManifolds()));
  for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
    const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
    // Bullet keeps a manifold while the bounds of two bodies overlap, even with no contact point
    // in it. Such a pair is near but not touching.
    if (manifold->getNumContacts() == 0) continue;
    const uint32_t a0 = KitActorOfCollisionObject(manifold->getBody0());
    const uint32_t a1 = KitActorOfCollisionObject(manifold->getBody1());
    if (a0 == 0 || a1 == 0) continue;
    found.push_back({{std::min(a0, a1), std::max(a0, a1)}, m});
  }
  // Sorting by key places all manifolds of a pair side by side, which the duplicate test and the
  // equal_range in CollectContactReports depend on. A stable sort keeps the order of points in a
  // report tied to the dispatcher's order.
  std::stable_sort(found.begin(), found.end(), [](const PairManifold& a, const PairManifold& b) { return a.key < b.key; });
  return found;
}

// The contacts of one pair from its manifolds [first, last).
ActorPairContacts PairContacts(KitSceneObject& scene, const PairManifold* first, const PairManifold* last, float dt) {
  ActorPairContacts pair;
  pair.actor[0] = first->key.first;
  pair.actor[1] = first->key.second;
  btDispatcher* dispatcher = scene.world->getDispatcher();
  for (const PairManifold* f = first; f != last; ++f) {
    const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(f->manifold);
    // Bullet chooses which body comes first without regard to the handles. If actor 9 is body 0
    // and actor 4 is body 1, the key is (4, 9), and shapes, normal and contact position must
    // change sides to match it.
    const bool swap = KitActorOfCollisionObject(manifold->getBody0()) > KitActorOfCollisionObject(manifold->getBody1());
    for (int i = 0; i < manifold->getNumContacts(); ++i) {
      const btManifoldPoint& p = manifold->getContactPoint(i);
      uint32_t s0 = uint32_t(p.m_partId0), s1 = uint32_t(p.m_partId1);
      btVector3 normal = p.m_normalWorldOnB;  // from shape 1 towards shape 0
      if (swap) {
        std::swap(s0, s1);
        normal = -normal;
      }
      // Several manifolds, or several points of one manifold, can belong to the same two shapes.
      // They are gathered under a single entry, found by a linear search.
      auto it = std::find_if(pair.shapes.begin(), pair.shapes.end(),
                             [&](const ShapePairContacts& c) { return c.shape[0] == s0 && c.shape[1] == s1; });
      if (it == pair.shapes.end()) {
        pair.shapes.push_back(ShapePairContacts{{s0, s1}, {}});
        it = pair.shapes.end() - 1;
      }
      // A shape pair gets one patch at most. It takes the normal of its first point, and later
      // points join it whatever their own normal is; the force sum below still uses the normal of
      // each point.
      if (it->patches.empty()) it->patches.push_back({normal, {}});
      // The position is the one on the surface of the actor with the smaller handle: point A
      // normally, point B when the sides were swapped. The distance is negative where the shapes
      // overlap.
      it->patches.front().second.push_back({swap ? p.getPositionWorldOnB() : p.getPositionWorldOnA(), p.getDistance()});
      // The solver leaves impulses, and dividing by the time step turns them into forces: an
      // impulse of 0.5 over 0.02 s is a force of 25. With a dt of 0 there is no such quotient and
      // the sums stay zero.
      if (dt > 0) {
        pair.normal_force += normal * (p.getAppliedImpulse() / dt);
        pair.friction_force += (p.m_lateralFrictionDir1 * p.m_appliedImpulseLateral1 +
                                p.m_lateralFrictionDir2 * p.m_appliedImpulseLateral2) /
                               dt;
      }
    }
  }
  return pair;
}

void PutWord(uint8_t*& out, uint32_t word) {
  // Guest memory is big-endian, so each word is stored in that order whatever the host uses. The
  // pointer is taken by reference and moves on, which lets the writer below emit fields one after
  // another.
  store_be<uint32_t>(out, word);
  out += 4;
}
void PutFloat(uint8_t*& out, float value) {
  // The bits are copied, not converted: the guest reads back the same float from the word.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  PutWord(out, bits);
}

// The pair record and its stream in one guest block.
uint32_t WriteContactPair(const ActorPairContacts& pair) {
  // This count must match the writes below word for word, or the stream runs past its block. It is
  // one word for the number of shape pairs, three for each shape pair, four for each patch and
  // four for each point. One shape pair with one patch of two points takes 1 + 3 + 4 + 8 = 16
  // words, or 64 bytes.
  uint32_t words = 1;
  for (const ShapePairContacts& s : pair.shapes) {
    words += 3;
    for (const auto& patch : s.patches) words += 4 + 4 * uint32_t(patch.second.size());
  }
  const uint32_t block = ScratchBlock(sizeof(KitContactPairRecord) + words * 4);
  // Without a block there is no report; the caller drops the event.
  if (block == 0) return 0;
  memory::Memory* memory = memory::Memory::active();
  KitContactPairRecord& record = *memory->At<KitContactPairRecord>(block);
  record.actors[0] = pair.actor[0];
  record.actors[1] = pair.actor[1];
  // The stream follows the record directly, so the record and everything it points to are one
  // allocation with one lifetime.
  record.stream = block + sizeof(KitContactPairRecord);
  for (int k = 0; k < 3; ++k) {
    record.sum_normal_force[k] = pair.normal_force[k];
    record.sum_friction_force[k] = pair.friction_force[k];
  }
  uint8_t* out = memory->TranslateVirtual(block + sizeof(KitContactPairRecord));
  // A pair that has stopped touching comes here without shapes, and its stream is this single
  // word, 0.
  PutWord(out, uint32_t(pair.shapes.size()));
  for (const ShapePairContacts& s : pair.shapes) {
    PutWord(out, s.shape[0]);
    PutWord(out, s.shape[1]);
    PutWord(out, uint32_t(s.patches.size()));
    for (const auto& [normal, points] : s.patches) {
      for (int k = 0; k < 3; ++k) PutFloat(out, normal[k]);
      PutWord(out, uint32_t(points.size()));
      for (const auto& [point, separation] : points) {
        for (int k = 0; k < 3; ++k) PutFloat(out, point[k]);
        PutFloat(out, separation);
      }
    }
  }
  return block;
}

void CollectContactReports(KitSceneObject& scene, float dt, std::vector<KitPendingReport>* reports) {
  const std::vector<PairManifold> manifolds = TouchingManifolds(scene);
  std::vector<std::pair<uint32_t, uint32_t>> touching;
  // Equal keys are neighbours in the sorted list, so comparing with the last entry removes the
  // repeats, and touching comes out sorted as well. set_union and the binary searches below need
  // that order.
  for (const PairManifold& m : manifolds) {
    if (touching.empty() || touching.back() != m.key) touching.push_back(m.key);
  }
  // Without a report nothing is told; the touching pairs are still kept for the next step.
  std::vector<std::pair<uint32_t, uint32_t>> all;
  if (scene.contact_report != 0) {
    all.reserve(touching.size() + scene.touching.size());
    // Both lists are needed because a pair that has parted is found only in the old one. With
    // (1,2) and (1,3) before, and (1,3) and (2,4) now, the union has three pairs: (1,2) ends,
    // (1,3) goes on touching and (2,4) starts.
    std::set_union(touching.begin(), touching.end(), scene.touching.begin(), scene.touching.end(),
                   std::back_inserter(all));
  }
  constexpr uint32_t kTouchEvents =
      KitContactPairFlag::kStartTouch | KitContactPairFlag::kTouch | KitContactPairFlag::kEndTouch;
  // The keys come sorted: an actor's pairs with the actors after it follow one another.
  uint32_t first = 0;
  const KitActorObject* a0 = nullptr;
  for (const auto& key : all) {
    if (key.first != first || a0 == nullptr) a0 = PeekActor(first = key.first);
    const KitActorObject* a1 = PeekActor(key.second);
    // An actor released since the last step can still be named in the old list. Its pair is passed
    // over, so no end of touch is reported for it.
    if (a0 == nullptr || a1 == nullptr) continue;
    const auto it = scene.group_pair_flags.find(GroupPairKey(a0->group, a1->group));
    const auto pair_it = scene.actor_pair_flags.find(key);
    // A pair's own flags add to its groups'.
    const uint32_t flags = (it != scene.group_pair_flags.end() ? it->second : 0) |
                           (pair_it != scene.actor_pair_flags.end() ? pair_it->second : 0);
    // Checked before the searches, because pairs for which no touch event was asked need no
    // further work.
    if ((flags & kTouchEvents) == 0) continue;
    const bool was = std::binary_search(scene.touching.begin(), scene.touching.end(), key);
    const bool is = std::binary_search(touching.begin(), touching.end(), key);
    uint32_t events = 0;
    if (is && !was) events |= KitContactPairFlag::kStartTouch;
    if (is) events |= KitContactPairFlag::kTouch;
    if (was && !is) events |= KitContactPairFlag::kEndTouch;
    // Only events that were asked for remain. A new contact raises both start and touch, and a
    // pair flagged for start alone is told of start alone.
    events &= flags;
    if (events == 0) continue;
    ActorPairContacts contacts;
    if (is) {
      // Only keys are compared, so the manifold index 0 in the probe has no effect. The range
      // cannot be empty, since the key was just found in touching, and touching was built from
      // these same manifolds.
      const auto range = std::equal_range(manifolds.begin(), manifolds.end(), PairManifold{key, 0},
                                          [](const PairManifold& a, const PairManifold& b) { return a.key < b.key; });
      contacts = PairContacts(scene, &*range.first, &*range.first + (range.second - range.first), dt);
    } else {
      contacts.actor[0] = key.first;
      contacts.actor[1] = key.second;
    }
    const uint32_t block = WriteContactPair(contacts);
    if (block == 0) continue;
    KitPendingReport r;
    r.report = scene.contact_report;
    // A byte offset into the guest's class table, from which ReportRoutine reads the address of
    // the routine to call.
    r.slot = offsetof(KitContactReportClass, on_contact_notify);
    r.args[0] = block;
    r.args[1] = events;
    r.arg_count = 2;
    r.block = block;
    reports->push_back(r);
  }
  // Done whether or not anything was reported, so an event that found no block is not raised again
  // on the next step.
  scene.touching = std::move(touching);
}

// The actors whose broadphase bounds meet a box.
struct NearbyActors : btBroadphaseAabbCallback {
  std::vector<uint32_t> found;
  bool process(const btBroadphaseProxy* proxy) override {
    // Objects that belong to no kit actor are left out. Broadphase bounds are a coarse test, so
    // the actors found here are candidates, and CollectTriggerReports tests their shapes one by
    // one.
    if (const uint32_t actor = KitActorOfCollisionObject(static_cast<const btCollisionObject*>(proxy->m_clientObject))) {
      found.push_back(actor);
    }
    return true;
  }
};

void CollectTriggerReports(KitSceneObject& scene, std::vector<KitPendingReport>* reports) {
  // No trigger and no overlap owed a leave: nothing to find or report.
  if (scene.trigger_shapes == 0 && scene.trigger_overlaps.empty()) return;
  // Keys are (trigger, other shape) and are not put in handle order, because the two have
  // different roles in the report.
  std::set<std::pair<uint32_t, uint32_t>> overlaps;
  for (const uint32_t actor : scene.actors) {
    const KitActorObject* a = PeekActor(actor);
    if (a == nullptr) continue;
    for (const uint32_t trigger : a->shapes) {
      const KitShapeObject* t = PeekShape(trigger);
      if (t == nullptr || (t->desc.flags & KitShapeFlag::kTriggerEnable) == 0) continue;
      btVector3 lo, hi;
      // The box encloses the trigger shape alone, in world space, so one actor with several
      // triggers makes a separate query for each.
      t->shape->getAabb(ShapeWorldTransform(*t), lo, hi);
      NearbyActors nearby;
      scene.world->getBroadphase()->aabbTest(lo, hi, nearby);
      for (const uint32_t other_actor : nearby.found) {
        const KitActorObject* o = PeekActor(other_actor);
        // The query also finds the trigger's own actor, whose shapes must not set it off.
        if (o == nullptr || other_actor == actor || (o->actor_flags & KitActorFlag::kDisableCollision)) continue;
        for (const uint32_t other : o->shapes) {
          const KitShapeObject* s = PeekShape(other);
          // Triggers do not set off other triggers, and shapes with collision disabled are
          // ignored.
          if (s == nullptr || (s->desc.flags & (KitShapeFlag::kTriggerEnable | KitShapeFlag::kDisableCollision)))
            continue;
          // The trigger's mask goes first. The two sides of the filter can have different
          // operations and constants, so the order can change the answer.
          if (!GroupsMaskPasses(scene, t->desc.groups_mask, s->desc.groups_mask)) continue;
          if (CollisionShapesTouch(scene, t->shape.get(), ShapeWorldTransform(*t), s->shape.get(),
                                   ShapeWorldTransform(*s)))
            overlaps.insert({trigger, other});
        }
      }
    }
  }
  // The overlaps of the last step are added so that pairs that have separated are visited too and
  // can be reported as leaving.
  std::set<std::pair<uint32_t, uint32_t>> all = overlaps;
  all.insert(scene.trigger_overlaps.begin(), scene.trigger_overlaps.end());
  for (const auto& key : all) {
    const KitShapeObject* t = PeekShape(key.first);
    // If either shape has been released meanwhile, the pair ends without a leave report.
    if (t == nullptr || PeekShape(key.second) == nullptr) continue;
    const bool was = scene.trigger_overlaps.count(key) != 0, is = overlaps.count(key) != 0;
    uint32_t status = 0;
    if (is && !was) status = KitShapeFlag::kTriggerOnEnter;
    if (is && was) status = KitShapeFlag::kTriggerOnStay;
    if (!is && was) status = KitShapeFlag::kTriggerOnLeave;
    // The shape's own flags say which of enter, stay and leave it wants; a trigger flagged for
    // enter only gives status 0 on later steps and is skipped.
    status &= t->desc.flags;
    if (status == 0 || scene.trigger_report == 0) continue;
    KitPendingReport r;
    r.report = scene.trigger_report;
    r.slot = offsetof(KitTriggerReportClass, on_trigger);
    r.args[0] = key.first;
    r.args[1] = key.second;
    r.args[2] = status;
    r.arg_count = 3;
    reports->push_back(r);
  }
  // Stored even when no report is set, so a report installed later does not get an enter for
  // shapes that already overlap.
  scene.trigger_overlaps = std::move(overlaps);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool GroupsMaskPasses(const KitSceneObject& scene, const KitGroupsMask& a, const KitGroupsMask& b) {
  // The test is ((a op0 constant0) op2 (b op1 constant1)), reduced to whether any bit is left.
  // With both constants zero, op0 and op1 set to kOr and op2 to kAnd, masks 1 and 2 leave no bit,
  // so the pair passes only if filter_bool is false; masks 3 and 2 leave bit 2 and pass only if it
  // is true.
  const KitGroupsMask left = Apply(scene.filter_ops[0], a, scene.filter_constant[0]);
  const KitGroupsMask right = Apply(scene.filter_ops[1], b, scene.filter_constant[1]);
  const KitGroupsMask r = Apply(scene.filter_ops[2], left, right);
  const bool any = (r.bits0 | r.bits1 | r.bits2 | r.bits3) != 0;
  return any == scene.filter_bool;
}

bool ShapePairCollides(const KitSceneObject& scene, const KitShapeObject& a, const KitShapeObject& b) {
  // A flag from kKitShapePairFlags on either shape refuses the pair before any table is searched.
  if ((a.desc.flags | b.desc.flags) & kKitShapePairFlags) return false;
  const auto it = scene.shape_pair_flags.find(Ordered(a.handle, b.handle));
  if (it != scene.shape_pair_flags.end() && (it->second & KitContactPairFlag::kIgnorePair)) return false;
  return GroupsMaskPasses(scene, a.desc.groups_mask, b.desc.groups_mask);
}

KitSceneObject* FindScene(uint32_t scene, const char* call) {
  return KitObjectGet<KitSceneObject>(scene, KitObjectKind::kScene, call);
}
KitSceneObject* PeekScene(uint32_t scene) { return FindScene(scene, nullptr); }

btDiscreteDynamicsWorld* KitSceneWorld(uint32_t scene) {
  KitSceneObject* s = PeekScene(scene);
  // The world stays the property of the scene, and the pointer dies with it in KitSdkReleaseScene.
  return s != nullptr ? s->world.get() : nullptr;
}

uint32_t KitSdkCreateScene(uint32_t sdk, const KitSceneDesc& desc) {
  KitLock lock;
  KitRecordCall("SdkCreateScene", sdk,
                {desc.gravity.x, desc.gravity.y, desc.gravity.z, desc.max_timestep, double(desc.max_iterations),
                 double(desc.timestep_method), double(desc.broad_phase), double(desc.sim_type), double(desc.flags),
                 desc.ground_plane ? 1.0 : 0.0, desc.bounds_planes ? 1.0 : 0.0, desc.collision_detection ? 1.0 : 0.0,
                 desc.max_bounds ? 1.0 : 0.0});
  if (KitObjectFind(sdk, KitObjectKind::kSdk, "SdkCreateScene") == nullptr) return 0;
  // Written as !(x > 0) so that NaN, for which every comparison is false, is refused along with
  // zero and negative steps. Infinity passes that test and is caught by isfinite.
  if (!Finite(desc.gravity) || !(desc.max_timestep > 0) || !std::isfinite(desc.max_timestep)) {
    ORVIX_LOG_WARN(KitLog(), "SdkCreateScene: gravity or time step not usable: refused");
    return 0;
  }
  InstallCallbacks();
  auto s = std::make_unique<KitSceneObject>();
  s->desc = desc;
  s->sdk = sdk;
  s->config = std::make_unique<btDefaultCollisionConfiguration>();
  // Several contact points from one convex-plane or convex-convex test, so that a box lands flat.
  s->config->setPlaneConvexMultipointIterations();
  s->config->setConvexConvexMultipointIterations();
  // The world only borrows the configuration, dispatcher, broadphase and solver, so the scene owns
  // them and they must outlive the world.
  s->dispatcher = std::make_unique<btCollisionDispatcher>(s->config.get());
  s->dispatcher->setNearCallback(&NearCallback);
  s->broadphase = std::make_unique<btDbvtBroadphase>();
  s->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  s->world = std::make_unique<btDiscreteDynamicsWorld>(s->dispatcher.get(), s->broadphase.get(), s->solver.get(),
                                                       s->config.get());
  s->world->setGravity(ToBt(desc.gravity));
  // The final true makes this a pre-tick callback: BeforeSubstep runs ahead of each substep
  // instead of after it.
  s->world->setInternalTickCallback(&BeforeSubstep, s.get(), true);
  // This is the solver's own iteration count. desc.max_iterations is a different limit, on the
  // substeps of one fetch.
  s->world->getSolverInfo().m_numIterations = kSolverIterations;
  // Taken before the move, which leaves s empty, because the default material is still to be added
  // through it.
  KitSceneObject* raw = s.get();
  const uint32_t handle = KitObjectAdd(KitObjectKind::kScene, std::move(s));
  if (handle == 0) return 0;
  // Material 0: the default material.
  auto material = std::make_unique<KitMaterialObject>();
  material->scene = handle;
  material->desc.dynamic_friction = 0.5f;
  material->desc.static_friction = 0.5f;
  KitMaterialObject* default_material = material.get();
  const uint32_t default_handle = KitObjectAdd(KitObjectKind::kMaterial, std::move(material));
  // The slot is pushed even if the material got no handle, so index 0 stays reserved for the
  // default and later materials do not slide into it.
  raw->materials.push_back({default_handle, default_handle != 0 ? default_material : nullptr});
  return handle;
}

// Joints and effectors go before actors, since a Bullet constraint refers to its bodies and must
// not outlive them. The loops always take the last entry and rely on each release call to remove
// it from the list; without that they would not end. The scene itself goes last because the
// releases still work on it.
void KitSdkReleaseScene(uint32_t sdk, uint32_t scene) {
  KitLock lock;
  KitRecordCall("SdkReleaseScene", sdk, {double(scene)});
  KitSceneObject* s = FindScene(scene, "SdkReleaseScene");
  if (KitObjectFind(sdk, KitObjectKind::kSdk, "SdkReleaseScene") == nullptr || s == nullptr) return;
  while (!s->joints.empty()) ReleaseJointObject(*s, s->joints.back());
  while (!s->effectors.empty()) ReleaseEffectorObject(*s, s->effectors.back());
  // Each actor takes the collision skeletons only its shapes held.
  while (!s->actors.empty()) ReleaseActor(*s, s->actors.back());
  for (const KitSceneObject::MaterialSlot& material : s->materials) {
    // A slot with handle 0 holds its place in the list but has no object to remove.
    if (material.handle != 0) KitObjectRemove(material.handle);
  }
  KitObjectRemove(scene);
}

void KitSceneSetFilterOps(uint32_t scene, uint32_t op0, uint32_t op1, uint32_t op2) {
  KitLock lock;
  KitRecordCall("SceneSetFilterOps", scene, {double(op0), double(op1), double(op2)});
  KitSceneObject* s = FindScene(scene, "SceneSetFilterOps");
  if (s == nullptr) return;
  // All three are checked before any is stored, so a refused call leaves the previous filter
  // whole.
  if (op0 > KitFilterOp::kSwapAnd || op1 > KitFilterOp::kSwapAnd || op2 > KitFilterOp::kSwapAnd) {
    ORVIX_LOG_WARN(KitLog(), "SceneSetFilterOps: ({}, {}, {}) names no operation", op0, op1, op2);
    return;
  }
  s->filter_ops[0] = op0;
  s->filter_ops[1] = op1;
  s->filter_ops[2] = op2;
  // The filter takes part in every shape pair of the scene, so a change can turn the verdict of
  // any of them and each actor's pairs are refreshed.
  for (const uint32_t actor : s->actors) {
    if (KitActorObject* a = PeekActor(actor)) RefreshActorPairs(*a);
  }
}

void KitSceneSetFilterBool(uint32_t scene, bool flag) {
  KitLock lock;
  KitRecordCall("SceneSetFilterBool", scene, {flag ? 1.0 : 0.0});
  if (KitSceneObject* s = FindScene(scene, "SceneSetFilterBool")) {
    s->filter_bool = flag;
    for (const uint32_t actor : s->actors) {
      if (KitActorObject* a = PeekActor(actor)) RefreshActorPairs(*a);
    }
  }
}

namespace {
void SetFilterConstant(uint32_t scene, int which, const KitGroupsMask& mask, const char* call) {
  KitLock lock;
  KitRecordCall(call, scene, {double(mask.bits0), double(mask.bits1), double(mask.bits2), double(mask.bits3)});
  if (KitSceneObject* s = FindScene(scene, call)) {
    // Constant 0 is combined with the first mask of a test and constant 1 with the second; which
    // is used as an index unchecked, and the two callers pass 0 and 1.
    s->filter_constant[which] = mask;
    for (const uint32_t actor : s->actors) {
      if (KitActorObject* a = PeekActor(actor)) RefreshActorPairs(*a);
    }
  }
}
}  // namespace

void KitSceneSetFilterConstant0(uint32_t scene, const KitGroupsMask& mask) {
  SetFilterConstant(scene, 0, mask, "SceneSetFilterConstant0");
}
void KitSceneSetFilterConstant1(uint32_t scene, const KitGroupsMask& mask) {
  SetFilterConstant(scene, 1, mask, "SceneSetFilterConstant1");
}

bool KitSceneGroupsMaskPasses(uint32_t scene, const KitGroupsMask& a, const KitGroupsMask& b) {
  KitLock lock;
  const KitSceneObject* s = FindScene(scene, "SceneGroupsMaskPasses");
  // An unknown scene answers false, the same as a pair that is filtered out.
  return s != nullptr && GroupsMaskPasses(*s, a, b);
}

void KitSceneSetGravity(uint32_t scene, KitVec3 gravity) {
  KitLock lock;
  KitRecordCall("SceneSetGravity", scene, {gravity.x, gravity.y, gravity.z});
  KitSceneObject* s = FindScene(scene, "SceneSetGravity");
  if (s == nullptr || RefuseNonFinite(Finite(gravity), "SceneSetGravity", scene)) return;
  s->desc.gravity = gravity;
  // Bullet hands a new world gravity only to the bodies that are awake, so the loop below is what
  // reaches the sleeping ones.
  s->world->setGravity(ToBt(gravity));
  // Bodies take the world's gravity when they enter it: give it to those already there.
  for (const uint32_t actor : s->actors) {
    KitActorObject* a = PeekActor(actor);
    if (a != nullptr && a->dynamic && !(a->body_flags & KitBodyFlag::kDisableGravity))
      a->body->setGravity(ToBt(gravity));
  }
}

KitVec3 KitSceneGetGravity(uint32_t scene) {
  KitLock lock;
  const KitSceneObject* s = FindScene(scene, "SceneGetGravity");
  return s != nullptr ? s->desc.gravity : KitVec3{};
}

void KitSceneSetActorGroupPairFlags(uint32_t scene, uint32_t group0, uint32_t group1, uint32_t flags) {
  KitLock lock;
  KitRecordCall("SceneSetActorGroupPairFlags", scene, {double(group0), double(group1), double(flags)});
  KitSceneObject* s = FindScene(scene, "SceneSetActorGroupPairFlags");
  if (s == nullptr) return;
  if (group0 >= kKitGroupCount || group1 >= kKitGroupCount) {
    ORVIX_LOG_WARN(KitLog(), "SceneSetActorGroupPairFlags: groups ({}, {}) past the last", group0, group1);
    return;
  }
  // The reference creates the entry with 0 if there was none, so old is right for a pair never set
  // before. Setting flags to 0 keeps an entry of 0, which reads the same as no entry.
  uint32_t& pair = s->group_pair_flags[GroupPairKey(group0, group1)];
  const uint32_t old = pair;
  pair = flags;
  // The near callback skips ignored pairs, which leaves the contacts cached before them: drop those.
  if (((old ^ flags) & KitContactPairFlag::kIgnorePair) == 0) return;
  for (const uint32_t actor : s->actors) {
    KitActorObject* a = PeekActor(actor);
    if (a != nullptr && (a->group == group0 || a->group == group1)) RefreshActorPairs(*a);
  }
}

uint32_t KitSceneGetActorGroupPairFlags(uint32_t scene, uint32_t group0, uint32_t group1) {
  KitLock lock;
  const KitSceneObject* s = FindScene(scene, "SceneGetActorGroupPairFlags");
  if (s == nullptr || group0 >= kKitGroupCount || group1 >= kKitGroupCount) return 0;
  const auto it = s->group_pair_flags.find(GroupPairKey(group0, group1));
  return it != s->group_pair_flags.end() ? it->second : 0;
}

void KitSceneSetShapePairFlags(uint32_t scene, uint32_t shape0, uint32_t shape1, uint32_t flags) {
  KitLock lock;
  KitRecordCall("SceneSetShapePairFlags", scene, {double(shape0), double(shape1), double(flags)});
  KitSceneObject* s = FindScene(scene, "SceneSetShapePairFlags");
  KitShapeObject* a = FindShape(shape0, "SceneSetShapePairFlags");
  KitShapeObject* b = FindShape(shape1, "SceneSetShapePairFlags");
  if (s == nullptr || a == nullptr || b == nullptr) return;
  const auto it = s->shape_pair_flags.find(Ordered(shape0, shape1));
  // A missing entry counts as 0, so setting 0 on a pair without flags ends here. That also makes
  // the erase below valid: with flags at 0, getting past this line means the iterator points at an
  // entry.
  if ((it != s->shape_pair_flags.end() ? it->second : 0) == flags) return;
  if (flags == 0) {
    s->shape_pair_flags.erase(it);
  } else {
    s->shape_pair_flags[Ordered(shape0, shape1)] = flags;
  }
  for (const uint32_t actor : {a->actor, b->actor}) {
    if (KitActorObject* owner = PeekActor(actor)) RefreshActorPairs(*owner);
  }
}

uint32_t KitSceneGetShapePairFlags(uint32_t scene, uint32_t shape0, uint32_t shape1) {
  KitLock lock;
  const KitSceneObject* s = FindScene(scene, "SceneGetShapePairFlags");
  if (s == nullptr) return 0;
  const auto it = s->shape_pair_flags.find(Ordered(shape0, shape1));
  return it != s->shape_pair_flags.end() ? it->second : 0;
}

void KitSceneSetActorPairFlags(uint32_t scene, uint32_t actor0, uint32_t actor1, uint32_t flags) {
  KitLock lock;
  KitRecordCall("SceneSetActorPairFlags", scene, {double(actor0), double(actor1), double(flags)});
  KitSceneObject* s = FindScene(scene, "SceneSetActorPairFlags");
  KitActorObject* a = FindActor(actor0, "SceneSetActorPairFlags");
  KitActorObject* b = FindActor(actor1, "SceneSetActorPairFlags");
  // Both actors must belong to this very scene, since their handles become a key in its table.
  if (s == nullptr || a == nullptr || b == nullptr || a->scene != scene || b->scene != scene) return;
  const auto key = Ordered(actor0, actor1);
  const auto it = s->actor_pair_flags.find(key);
  const uint32_t old = it != s->actor_pair_flags.end() ? it->second : 0;
  if (old == flags) return;
  if (flags == 0) {
    // The iterator is valid here for the reason given for shape pairs: old was not 0, so there is
    // an entry.
    s->actor_pair_flags.erase(it);
  } else {
    s->actor_pair_flags[key] = flags;
  }
  // Contacts cached before an ignore flag would otherwise outlive it.
  if (((old ^ flags) & KitContactPairFlag::kIgnorePair) == 0) return;
  RefreshActorPairs(*a);
  RefreshActorPairs(*b);
}

uint32_t KitSceneGetActorPairFlags(uint32_t scene, uint32_t actor0, uint32_t actor1) {
  KitLock lock;
  const KitSceneObject* s = FindScene(scene, "SceneGetActorPairFlags");
  if (s == nullptr) return 0;
  const auto it = s->actor_pair_flags.find(Ordered(actor0, actor1));
  return it != s->actor_pair_flags.end() ? it->second : 0;
}

void KitSceneSetUserContactReport(uint32_t scene, uint32_t report) {
  KitLock lock;
  KitRecordCall("SceneSetUserContactReport", scene, {double(report)});
  // 0 turns contact reports off. Touching pairs are still tracked meanwhile, so a report set later
  // does not take long-standing contacts for new ones.
  if (KitSceneObject* s = FindScene(scene, "SceneSetUserContactReport")) s->contact_report = report;
}

void KitSceneSetUserTriggerReport(uint32_t scene, uint32_t report) {
  KitLock lock;
  KitRecordCall("SceneSetUserTriggerReport", scene, {double(report)});
  if (KitSceneObject* s = FindScene(scene, "SceneSetUserTriggerReport")) s->trigger_report = report;
}

void KitSceneSetUserNotify(uint32_t scene, uint32_t report) {
  KitLock lock;
  KitRecordCall("SceneSetUserNotify", scene, {double(report)});
  if (KitSceneObject* s = FindScene(scene, "SceneSetUserNotify")) s->notify = report;
}

namespace {
std::atomic<uint64_t> g_steps_taken{0};
}  // namespace

// Needs no KitLock: the value is a lone atomic count, and relaxed order is enough because no other
// data is read on the strength of it.
uint64_t KitStepsTaken() { return g_steps_taken.load(std::memory_order_relaxed); }

void KitSceneSimulate(uint32_t scene, float elapsed) {
  KitLock lock;
  KitRecordCall("SceneSimulate", scene, {elapsed});
  KitSceneObject* s = FindScene(scene, "SceneSimulate");
  if (s == nullptr) return;
  // Written so that NaN is refused too. Zero is accepted and still counts as a recorded step.
  if (!(elapsed >= 0) || !std::isfinite(elapsed)) {
    ORVIX_LOG_WARN(KitLog(), "SceneSimulate: elapsed time {} not usable: no step", elapsed);
    return;
  }
  // Nothing moves yet: the world is stepped in KitSceneFetchResults. Two calls before one fetch
  // add up, so 0.01 and 0.02 are stepped as 0.03 in a single fetch.
  s->pending += elapsed;
  s->step_recorded = true;
}

namespace {

// The forces and torques added to a body since its last step.
struct HeldForce {
  btRigidBody* body;
  btVector3 force, torque;
};

std::vector<HeldForce> HeldForces(btDiscreteDynamicsWorld& world) {
  std::vector<HeldForce> held;
  const btCollisionObjectArray& objects = world.getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) {
    btRigidBody* b = btRigidBody::upcast(objects[i]);
    // Only bodies with something to restore are listed. upcast gives null for collision objects
    // that are not rigid bodies.
    if (b != nullptr && (!b->getTotalForce().isZero() || !b->getTotalTorque().isZero())) {
      held.push_back({b, b->getTotalForce(), b->getTotalTorque()});
    }
  }
  return held;
}

// The world clears every body's forces after a call that ran no step; they are put back for the
// step that runs. They were taken with the body's factors applied, which are 0 or 1 an axis, so
// applying them again leaves them as they were.
void KeepForces(const std::vector<HeldForce>& held) {
  for (const HeldForce& h : held) {
    h.body->applyCentralForce(h.force);
    h.body->applyTorque(h.torque);
  }
}

}  // namespace

void KitSceneFlushStream(uint32_t scene) {
  KitLock lock;
  KitRecordCall("SceneFlushStream", scene, {});
  // The look-up checks the handle, and there is nothing else to do, as KitSceneSimulate holds no
  // queue that would need flushing.
  FindScene(scene, "SceneFlushStream");
}

bool KitSceneCheckResults(uint32_t scene, uint32_t status, bool block) {
  KitLock lock;
  KitRecordCall("SceneCheckResults", scene, {double(status), block ? 1.0 : 0.0});
  const KitSceneObject* s = FindScene(scene, "SceneCheckResults");
  // True as soon as KitSceneSimulate has recorded a step, and it stays true until a fetch takes
  // that step. Neither status nor block changes the answer, and the call never waits for results.
  return s != nullptr && s->step_recorded;
}

bool KitSceneFetchResults(uint32_t scene, uint32_t status, bool block) {
  std::vector<KitPendingReport> reports;
  {
    KitLock lock;
    KitRecordCall("SceneFetchResults", scene, {double(status), block ? 1.0 : 0.0});
    KitSceneObject* s = FindScene(scene, "SceneFetchResults");
    // Each recorded step can be fetched once; a second fetch without a new KitSceneSimulate
    // returns false and reports nothing.
    if (s == nullptr || !s->step_recorded) return false;
    const float elapsed = s->pending;
    s->pending = 0;
    s->step_recorded = false;
    const float step = s->desc.max_timestep;
    // Done before stepping, so that the solver works with the joints as they now stand.
    RebuildChangedJoints(*s);
    ++s->steps;
    g_steps_taken.fetch_add(1, std::memory_order_relaxed);
    if (s->desc.timestep_method == 0) {
      // Whole steps of the fixed length; what is left waits for the next step, and so do the forces
      // added for a call too short for a whole step.
      const int max_steps = int(std::clamp<uint32_t>(s->desc.max_iterations, 1, 1000));
      // Must be read before stepSimulation, which clears the forces even when it runs no substep.
      const std::vector<HeldForce> held = HeldForces(*s->world);
      // With a step of 0.02, an elapsed 0.05 runs two substeps and Bullet keeps 0.01. A further
      // 0.01 then completes one more, while 0.005 would run none, return 0 and have the forces put
      // back.
      if (s->world->stepSimulation(elapsed, max_steps, step) == 0) KeepForces(held);
    } else if (elapsed > 0) {
      // A maximum of 0 substeps selects a single step as long as the elapsed time. With no elapsed
      // time the world is not called at all, so added forces stay on the bodies without any help.
      s->world->stepSimulation(elapsed, 0, elapsed);
    }
    CollectContactReports(*s, step, &reports);
    CollectTriggerReports(*s, &reports);
    CollectBrokenJoints(*s, &reports);
  }
  // Outside the inner block, so this function's KitLock is released before the reports are
  // delivered. The reports are held by value in the local vector and do not depend on the scene
  // pointer, which must not be used after the lock is gone.
  DeliverReports(reports);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reports.

uint32_t ScratchBlock(uint32_t size) { return console::GuestMalloc(size); }

// Two reads lead to the routine: the report object gives its class table, and the word at slot
// bytes into the table gives the address. 0 means there is no routine to call, whether because the
// report is unset, a read is not accessible or the table holds 0 there.
uint32_t ReportRoutine(uint32_t report, uint32_t slot) {
  memory::Memory* memory = memory::Memory::active();
  if (memory == nullptr || report == 0 || !memory->IsAccessible(report, 4)) return 0;
  const uint32_t table = memory->At<KitReportObject>(report)->class_table;
  // With a table at 0xFFFFFFF0 the limit is 0xB, so slot 0x10, whose sum would wrap round to
  // address 0, is refused.
  if (table == 0 || slot > UINT32_MAX - 4 - table || !memory->IsAccessible(table + slot, 4)) return 0;
  // The table entry is big-endian in guest memory, and the be type converts it to a host value on
  // reading.
  return *memory->At<be<uint32_t>>(table + slot);
}

}  // namespace orvix::physics
