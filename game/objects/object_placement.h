// An object's placement taken from another object together with its instance sub-objects, its
// scale, points carried between its local frame and the world, its world matrix and the services
// that hand the matrix and the physics-side record to the object's parts. An object is in matrix
// form while type bit 0x2 is set and it has a transform record, else in position form.
// ObjectPlaceAnchored is declared with the other object services (object_services.h).
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"

namespace tarn::objects {

// Target takes source's form and placement as its stored transform, keeps its own current
// placement, and re-places its instance sub-objects: each takes its source counterpart's placement
// carried from source's placement to target's. Only as many sub-objects as both lists hold are
// walked.
void ObjectAdoptPlacement(uint32_t target, uint32_t source);

// Places each composite child of instance where its source counterpart stands relative to source,
// carried to the instance's placement (its turn and position), and stores the child's transform.
// Only as many children as both lists hold are placed.
void CompositeChildrenPlace(uint32_t instance, uint32_t source);

// Gives the object a matrix (type bit 0x2) and rescales its three axis rows to lengths sx, sy and
// sz. The position row and the stored matrix stay. An object that gets no matrix (no room on the
// heap) is left as it is. A scale that is not finite leaves its axis as it was (logged); an axis row
// of length 0 (or NaN) becomes the plain axis at the new scale, so that a scale of 0 can be undone.
// A negative scale mirrors the row.
void GameObjectSetScale(uint32_t object, float sx, float sy, float sz);

// out = point (both three floats at guest addresses) carried from the object's local frame to the
// world, or back from the world into the local frame. out may be point.
void ObjectLocalToWorld(uint32_t object, uint32_t out, uint32_t point);
void ObjectWorldToLocal(uint32_t object, uint32_t out, uint32_t point);

// The matrix that every object's world matrix is taken relative to; start-up makes it the identity.
extern bridge::PlacedGuestGlobal<math::Matrix44> g_object_base_matrix;
void ObjectBaseMatrixStaticInit();

// out (a Matrix44 at a guest address) = the object's matrix × the base matrix in matrix form; in
// position form the base matrix with the position added to its translation row. An object without
// a transform record gets the base matrix.
void ObjectMatrixGet(uint32_t object, uint32_t out);

// Stores rec (a PhysicsSideRecord or 0) in the extension's physics-side slot, taking one count of
// it and giving back the count of the record it replaces. The record already there changes nothing.
void ObjectSetPhysicsRecord(uint32_t object, uint32_t rec);

// With type bits 0x80000 and 0x8000: the loaded record of every member (type bit 0x4000) of the
// object array is attached to list for the object, except directional lights (kind 3).
void ObjectAttachGroupMembers(uint32_t object, uint32_t list);

// With type bit 0x20000: the batch binding's instance tree takes one update with the object's
// matrix, the game time and the frame step (a step above 1 s is replaced by the step limit). On a
// thread that works on the frame arena's snapshot the position comes from the object's snapshot
// block, elsewhere from the live transform.
void ObjectBatchBindingUpdate(uint32_t object);

}  // namespace tarn::objects
