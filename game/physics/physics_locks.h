// The physics lock array: six lock records, one per thread slot. A thread that only reads the kit
// scene takes the lock of its own slot, so readers on different threads never wait for each other;
// the step completion takes all six in index order, which excludes every reader. The records are
// the start-up's PhysicsLockTable (game/app/static_globals.h).
//
// Lock order: all six are taken in index order 0 to 5; a reader holds only its own slot's lock and
// takes no second one while it holds it.
#pragma once

#include <cstdint>

#include "game/app/static_globals.h"

namespace tarn::physics {

inline constexpr uint32_t kPhysicsThreadSlots = app::kPhysicsLockCount;

// The calling thread's slot, 0 to 5. Runtime thread ids count up from 1, so the id gives no usable
// slot: each thread gets the next slot on first use and keeps it. A seventh thread is a failed
// check (debug break) and shares a slot, counting round again from 0.
uint32_t PhysicsThreadSlot();
// The guest address of the lock record of slot (below kPhysicsThreadSlots).
uint32_t PhysicsLockRecordAddress(uint32_t slot);

// Enters the record's lock; when timed and the record's timing flag are both set, stores the
// performance counter as its enter time.
void TimedLockEnter(uint32_t record, uint8_t timed);
// When timed and the record's timing flag are both set, adds the hold's length (its low 32 bits)
// to the record's held time, wrapping; then leaves the lock.
void TimedLockLeave(uint32_t record, uint8_t timed);

// Enter and leave the six locks in index order, untimed: the writer's pattern.
void PhysicsLocksEnterAll();
void PhysicsLocksLeaveAll();

// Finishes the running simulation step of the physics system at system: when its
// simulation-running flag is set, fetches the step's results under all six locks and clears the
// flag. Without a running step it takes no lock and does not call the kit. The locks are
// recursive, so the caller may hold them already.
void EnterLockArray(uint32_t system);

}  // namespace tarn::physics
