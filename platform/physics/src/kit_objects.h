// What the kit's layers share inside the library: the one lock around Bullet, the kit object
// records with their host objects, the Bullet world of a scene, the actor body and the kit shape of
// a Bullet child shape, and the call record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "orvix/physics/kit.h"

class btCollisionObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;
class btRigidBody;

namespace orvix::physics {

// Every host object behind a kit object record derives from this; the record's address is its handle.
struct KitObject {
  virtual ~KitObject() = default;
  uint32_t handle = 0;
};

// The lock every kit call holds while it reads or changes kit state. Never held while guest code
// runs.
std::mutex& KitMutex();
// Readies the object registry for the active guest memory (made, or started over for another
// memory) as the outermost kit call takes the lock: the calls under it then reach the registry
// as it stands, without asking again for every object they look up.
void KitHoldRegistry() noexcept;
// How many kit calls the calling thread is inside: a layer calls another layer's calls, and only
// the outermost takes the mutex (a recursive mutex costs every call its owner bookkeeping).
inline uint32_t& KitLockDepth() {
  thread_local uint32_t depth = 0;
  return depth;
}

// Enters and leaves the kit on the calling thread: the outermost entry takes the mutex and readies
// the registry, the last leave lets the mutex go. Inline: every kit call enters.
inline void KitEnter() {
  if (KitLockDepth() == 0) {
    KitMutex().lock();
    KitHoldRegistry();
  }
  ++KitLockDepth();
}
inline void KitLeave() {
  if (--KitLockDepth() == 0) KitMutex().unlock();
}

// Whether some actor's body settings (its flags, mass or inertia) wait to be applied to its Bullet
// body: the game sets them one by one after making an actor, and one apply of them all gives the
// same body as one apply each.
inline bool& KitBodiesPendingFlag() {
  static bool pending = false;
  return pending;
}
void KitApplyPendingBodies();

// The lock of a kit call. Whatever the call reads or does may depend on the body settings, so it
// applies those pending first; kKeepPending is for the calls that neither read nor change what the
// apply does (the settings themselves, damping, sleep thresholds, groups, user data).
class KitLock {
 public:
  enum Pending { kApplyPending, kKeepPending };
  explicit KitLock(Pending pending = kApplyPending) {
    if (pending == kApplyPending && KitBodiesPendingFlag()) [[unlikely]] KitApplyPendingBodies();
  }
  KitLock(const KitLock&) = delete;
  KitLock& operator=(const KitLock&) = delete;

 private:
  // A member, so that the mutex is let go when the apply throws.
  struct Hold {
    Hold() { KitEnter(); }
    ~Hold() { KitLeave(); }
  } hold_;
};

// A new kit object record of kind for object (the registry keeps it): its class table is the
// kind's own unless class_table is given (a table of registered routines that guest code calls).
// The record comes from the console allocator; 0 when guest memory has no room.
uint32_t KitObjectAdd(KitObjectKind kind, std::unique_ptr<KitObject> object, uint32_t class_table = 0);
// The host object of handle when it is a live object of kind, else null (logged with call's name).
KitObject* KitObjectFind(uint32_t handle, KitObjectKind kind, const char* call);
template <typename T>
T* KitObjectGet(uint32_t handle, KitObjectKind kind, const char* call) {
  return static_cast<T*>(KitObjectFind(handle, kind, call));
}
// Drops the object and gives its record back (after a while, so that a stale handle keeps naming
// nothing for some time).
void KitObjectRemove(uint32_t handle);
// Once no object is left: the guest records kept for reuse and the kinds' class tables go back
// to the runtime heap.
void KitRecordsGiveBack();
// Once no controller is left: the controller layer's tables and its kept records likewise.
void KitControllerTablesGiveBack();
// The user-data word of a live object's record (the caller found or made the object), read from
// guest memory each time (the collector rewrites it).
uint32_t KitObjectUserData(uint32_t handle);
void KitObjectSetUserData(uint32_t handle, uint32_t user_data);

// Whether calls are recorded for KitCalls (read and set under KitMutex). Every kit call asks, so
// the answer is inline.
inline bool& KitCallsRecordingFlag() {
  static bool on = false;
  return on;
}
inline bool KitCallsRecording() { return KitCallsRecordingFlag(); }
void KitRecordCallNow(const char* call, uint32_t object, std::initializer_list<double> args);
// Records a call for KitCalls when recording is on.
inline void KitRecordCall(const char* call, uint32_t object, std::initializer_list<double> args) {
  if (KitCallsRecording()) KitRecordCallNow(call, object, args);
}

// The scene's Bullet world, null for a handle that names no scene. The caller holds KitMutex.
btDiscreteDynamicsWorld* KitSceneWorld(uint32_t scene);
// An actor's Bullet body (static actors have one of mass 0), null for none.
btRigidBody* KitActorBody(uint32_t actor);
// The kit actor of a Bullet collision object, 0 for objects that are not the kit's actors.
uint32_t KitActorOfCollisionObject(const btCollisionObject* object);
// The kit shape behind a Bullet child shape of an actor's compound, 0 for none.
uint32_t KitShapeOfCollisionShape(const btCollisionShape* shape);

}  // namespace orvix::physics
