// The world's per-frame steps that the activation update runs on the main thread: the instance
// phases over the world's object sets and the controller's instance links, the end-of-frame step
// of one game object, and the sort order of the world's entry vector (area_list).
#pragma once

#include <cstdint>

namespace tarn::objects {

// Type bits of GameFrameStep's tests.
inline constexpr uint32_t kBusyTypeBits = 0x10867098;      // an object with none of them is idle
inline constexpr uint16_t kIdleStateBits = 0x00E0;         // what an idle object asks SetObjectFlags for

// The sort key of an entry without a first object or without bounds.
inline constexpr float kWorldObjectDefaultKey = 0.0f;
inline constexpr int32_t kTaggedEntryRank = 5;

// The instance phases while the controller's tracking byte is set (characters::InstancePhasesRun),
// then the world's object step with the world current. timing is the frame's TimeStampTable or 0.
void WorldLinkRecordsStep(uint32_t world, uint32_t timing);
// The end of an object's frame: a kind-3 object drops its render object, the render object's
// pending work runs (and an object without a drawn mesh is reset), the parts object is rebuilt, a
// bounded object is updated once with its update bit raised, a sounding emitter stopped, and an
// idle object asks for the idle state bits. The first argument is not read.
void GameObjectFrameStep(uint32_t world, uint32_t object);
// a and b address two entries of the entry vector: negative when a sorts first.
int32_t WorldObjectCompare(uint32_t a, uint32_t b);

}  // namespace tarn::objects
