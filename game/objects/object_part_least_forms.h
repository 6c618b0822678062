// Least forms of the part services that an object's release, removal and collector mark call in
// subsystems not built yet: each records its call (game/core/least_form_calls.h) and does only
// what its callers rely on. The collector marks among them visit the record's block once.
#pragma once

#include <cstdint>

namespace tarn::objects {

// Render object: its per-world state back to idle when its object leaves the world.
void RenderObjectReset(uint32_t render_object);
// Loaded record at ObjectExtension +0: back to its state at load.
void LoadedRecordReset(uint32_t record);
// Animation playback record: playback reset when its object leaves the world; its mark.
void AnimPlaybackReset(uint32_t record, uint32_t object);
void GcMarkAnimPlayback(uint32_t record);
// Physics representation: a kind-0 one gives its body back on removal; the marks by kind.
void PhysicsBodyRelease(uint32_t representation);
void GcMarkPhysicsRepKind0(uint32_t representation);
void GcMarkPhysicsRepKind1(uint32_t representation);
// Physics-side record at ObjectExtension +16: back to its initial state; its mark.
void PhysicsSideRecordReset(uint32_t record, uint32_t extension);
void GcMarkPhysicsSideRecord(uint32_t record);
// Instance table: links the object to its entry again.
void InstanceTableAdd(uint32_t table, uint32_t object);
// The child table's contents.
void GcMarkChildTable(uint32_t table);
// The slot holding the manager-list record: rewritten, the record marked.
void GcMarkManagerListSlot(uint32_t slot);
// The owner link record at GameObject +24 and its children.
void GcMarkOwnerLink(uint32_t link);

}  // namespace tarn::objects
