// Body chains: what carries a tube instance's points out of the slot table. A TubeBodyChain
// (tube_instance.h) binds the points of one TubeInstance either to the bones of a game object's
// skinned model (kind 1) or to one physics body, an actor record, per point (kind 2). The tube
// driver runs the frame step every frame and the period step after each period's buffer flip.
//
// A kind-2 chain also keeps, in its pinned field, the array of shape records it made beside its
// bodies (body_count of them), so that the release can return them to the shape pool.
#pragma once

#include <cstdint>

#include "game/physics/slot_table.h"

namespace tarn::physics {

// Values of the game's data.
inline constexpr float kTubeBodyMass = 1.0f;          // command 26's mass and inertia factors
inline constexpr float kTubeBodyShapeRadius = 0.05f;  // the sphere of the shape made beside each body
// The payload words of command 12 for each body's shape, in posting order after the shape.
inline constexpr uint32_t kTubeBodyShapeMaskWords[4] = {0, 1, 0, 4};
// Maps a draw of the game's generator (0 .. 139967) onto 0 .. 1 of the push range.
inline constexpr float kTubePushScale = 1.0f / 139967.0f;

// TubeBodyChainBuild (chain, owner, count): makes chain a kind-2 chain of count bodies, each owned
// by owner: a body array from the heap, then per body an actor record from the physics system's
// actor pool with a kit actor (created under the lock array while a replay runs) and command 26
// for it, a shape record from the shape pool with a sphere on that body and command 12 for the
// shape. A body or shape the pools cannot give stays 0 and every later step skips it. count must
// be the point count of the chain's instance.
//
// TubeBodyChainRelease (chain): frees what the chain owns (kind 1: the bone table and the pinned
// list; kind 2: every shape, every body and both arrays) and makes it kind 0. The id stays
// handed out.
//
// TubeBodyChainGcMark (chain): the chain's pointer fields and the words of its arrays relocated,
// its owned arrays visited. Kind 0 holds nothing.
//
// TubeBodyChainFrameStep (chain): hands the instance's current points on. Kind 1 rebuilds the bones
// from the first point on, each as a frame on its point looking along the chain, and rewrites
// their palette matrices; kind 2 posts commands 19 (the point), 48 and 29 (zero) to each body.
//
// TubeBodyChainPeriodStep (chain), after the buffer flip: kind 1 sets the pinned points to their
// bones' world positions in both buffers; kind 2 reads each free point back from its body into the
// current buffer and gives the body a random push within the instance's random vector range.
//
// A chain without an instance, of an unknown kind, or of kind 1 whose object, render object, mesh
// set, node table, pose or node matrices is null is left unchanged by both steps.

// The world matrix of node k of a kind-1 chain's object: (bind × transpose(palette entry)) ×
// the object's transform. False (out untouched) when a record on the way is missing or k is not a
// node of both the node table and the pose.
bool TubeBodyChainBoneWorld(uint32_t object, uint8_t k, math::Matrix44& out);

}  // namespace tarn::physics
