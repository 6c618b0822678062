#include "game/physics/physics_rep.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

uint32_t Entry20ArrayCreate(uint32_t count) {
  core::LeastFormCallRecord("Entry20ArrayCreate", count);
  return 0;
}

void Entry12ArrayInsertFront(uint32_t array, uint32_t zero) {
  core::LeastFormCallRecord("Entry12ArrayInsertFront", array, zero);
}

uint32_t Entry12ArrayFirst(uint32_t array) {
  core::LeastFormCallRecord("Entry12ArrayFirst", array);
  return 0;
}

uint32_t PhysicsRepBuild(uint32_t description, uint32_t object) {
  core::LeastFormCallRecord("PhysicsRepBuild", description, object);
  return 0;
}

uint32_t PhysicsRepCreate(uint32_t source, uint32_t owner) {
  core::LeastFormCallRecord("PhysicsRepCreate", source, owner);
  return 0;
}

void PhysicsRepDestroy(uint32_t representation) { core::LeastFormCallRecord("PhysicsRepDestroy", representation); }

void PhysicsBodyRelease(uint32_t representation) {
  core::LeastFormCallRecord("PhysicsBodyRelease", representation);
}

void GcMarkPhysicsRepKind0(uint32_t representation) {
  core::LeastFormCallRecord("GcMarkPhysicsRepKind0", representation);
  core::GcVisitRecordBlock(representation);
}

void GcMarkPhysicsRepKind1(uint32_t representation) {
  core::LeastFormCallRecord("GcMarkPhysicsRepKind1", representation);
  core::GcVisitRecordBlock(representation);
}

}  // namespace tarn::physics
