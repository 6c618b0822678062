// The natives on the driven body of the current object's physics body, beside those of
// driven_body_natives.h: the carrier to select, one element's pose, the group of every element
// shape, the settle factor, the overlap test's request and answer.
//
// Other names: the body set is the driven body (DrivenBodyRecord), its bodies the element actors'
// words, its part ids the element ids, its body count the element count, its select the pending
// carrier id and its select state the carrier, its scale the settle factor; the set flag is the
// overlap request, the flag it reads the overlap found. NativeCreateBodySet is
// NativeDrivenBodyCreate, NativeSetBodySetMode NativeDrivenBodySetState, NativeSetBodySetPoints
// NativeDrivenBodyImpulse, NativeIsBodySetActive NativeDrivenBodyIsStarted, NativeApplyBodySet
// NativeDrivenBodySetSlotMode; the joints the joint value goes to are the element actors.
//
// Without a physics body of kind 0 or without a driven body, nothing changes and the readers
// answer 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeSetBodySetSelect(uint32_t select);
// The pose of element part's actor into out (16 floats); the identity for a part past the
// elements or without an actor, nothing for an out that cannot be written.
void NativeGetBodyPose(uint32_t out, uint32_t part);
// Command 11 (the shape's group) with value for every shape of every element actor.
void NativeSetBodySetShapeValue(uint32_t value);
void NativeSetBodySetScale(float scale);
// Command 25 (the actor's mass from its shapes, of the given mass) for the actor of the first
// element whose id is part_id; nothing when no element has it or its actor is none.
void NativeSetBodySetJointValue(uint32_t part_id, float mass);
void NativeSetBodySetFlag(uint32_t flag);
uint32_t NativeGetBodySetFlag();
void NativeNoOpC();

}  // namespace tarn::natives
