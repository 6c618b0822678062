// Scene nodes and their scene entries: a node reaches its entry through a plain pointer or through
// a handle into the render frame arena (the pool of render data rebuilt each frame), and a node
// list answers whether all its nodes are drawable and clears their marks. The calling thread's
// pool context flag chooses between the two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/objects/object_snapshot.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// A node is an objects::GameObject: its render object is the plain scene-entry pointer, its arena
// handle the pool handle (objects::kNoArenaHandle for none). A node list record is a MeshGroup,
// whose members (GameObject pointers) come first; its scene entries are render::RenderObjects.
// The scene entry within a pooled node record: the render object's copy in the object's snapshot
// packet.
inline constexpr uint32_t kPooledObjectOffset = offsetof(objects::ObjectSnapshotPacket, render_part);

// The first word of a scene entry: not drawable. The entry's marked bit is
// render::CasterMarks::kGroupMember of its flags2, the list record's cached negative answer
// MeshGroupFlags::kStale.
inline constexpr uint32_t kEntryNotDrawable = 0x01000000;

// The calling thread's pool context flag: 0 while it works on the static copies.
uint32_t PoolContextFlag();

// The node's scene entry: its render object when pooled is 0, else the entry of the pooled record
// its handle names; 0 for a null node, for kNoArenaHandle and for a stale handle (which raises the
// debug-break notice).
uint32_t ResolveNodeRecord(uint32_t node, uint32_t pooled);
// Clears the marked bit of the draw flags of each entry of list (a ShortArray of node pointers)
// that resolves.
void NodeListClearMark(uint32_t list, uint32_t pooled);
// 1 when every node of the list record resolves to a drawable entry (an empty list is); with the
// record's stamp at the frame stamp, its cached bit answers and nothing else is read.
uint32_t NodeListAllDrawable(uint32_t list_record, uint32_t pooled);

// The frame stamp a node list record's stamp is compared with.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_frame_stamp;

}  // namespace tarn::scene
