// The listener callbacks the sound engine calls to learn where the listener is: element 0 of the
// listener record's object list is the listener object, and every answer comes from its transform
// (z-up: row 1 of the rotation is forward, row 0 right). Outputs are big-endian floats at guest
// addresses; a null output is never written.
//
// The engine calls these on its own threads with its locks held, and its lock order puts the sound
// lock first: a callback never waits for the sound lock. When the lock is free or its thread holds
// it already, it answers from the live records (and publishes what it read); otherwise it answers
// from the copy last published under the sound lock, and with the defaults before any was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The four listener queries the engine copies at start-up: position, velocity, forward, right.
struct SoundListenerCallbacks {
  orvix::be<uint32_t> slots[4];
};
static_assert(sizeof(SoundListenerCallbacks) == 16);

// The late start-up's listener: the engine's listener support (the manager's engine listener
// flag tells whether this call gave it), a new listener record in the listener global, the
// listener queries handed to the engine, group B's listener position and axes routines while
// group B is present, and the record's two engine listeners, the second selected. Under the
// sound lock; a heap without room for the record leaves the global 0 (logged).
void SoundListenerSetup(uint32_t manager);

// Publishes the listener as the records hold it now; under the sound lock.
void SoundListenerPublish();

// Group A, slots 0 to 3; the secondary engine listener always gets the defaults.
void SoundListenerGetPosition(uint32_t listener_id, uint32_t out);
void SoundListenerGetVelocity(uint32_t listener_id, uint32_t out);
void SoundListenerGetForward(uint32_t listener_id, uint32_t out);
void SoundListenerGetRight(uint32_t listener_id, uint32_t out);
// The host interface's slots 1 and 2.
void SoundHostGetListenerPosition(uint32_t out);
void SoundHostGetListenerForward(uint32_t out);
// Group B: x and y, the height and the manager's listener word; nothing unless all three are set.
void SoundListenerGetPosition2D(uint32_t out_xy, uint32_t out_height, uint32_t out_word);
void SoundListenerGetAxes2D(uint32_t out_forward, uint32_t out_right);

}  // namespace tarn::sound
