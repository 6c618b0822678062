// The sound engine's two recursive locks: mutex A guards the engine's object state, mutex B the
// manager and part of the output layer. Lock order for the whole engine: the front end's sound
// lock, mutex A, SoundApiBLock, mutex B, the processing inner lock, the file lock; no thread that
// holds a later lock waits for an earlier one.
//
// Every wait is bounded: it waits in slices, logs a stalled wait with the lock's owner and gives
// up after kSoundLockWaitSlices. A lock routine that gives up, or finds the locks not created or
// already torn down, answers false and the caller does nothing: nothing runs unlocked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

struct SoundLockState {
  be<uint32_t> mutex_a;     // 0 = none
  be<int32_t> count_a;      // acquisitions minus releases
  be<uint32_t> mutex_b;
  be<int32_t> count_b;
  be<uint32_t> initialised;  // 1 once created; never cleared
};
static_assert(offsetof(SoundLockState, mutex_b) == 8 && offsetof(SoundLockState, initialised) == 16);
static_assert(sizeof(SoundLockState) == 20);

inline constexpr bridge::GuestGlobal<SoundLockState> g_sound_lock_state{0x8264F11C};
// Each 0 or a SoundLockErrorRecord, made on the lock's first failed wait.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_lock_error_a{0x8264F130};
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_lock_error_b{0x8264F134};

inline constexpr uint32_t kSoundLockSliceMs = 1000;
inline constexpr uint32_t kSoundLockWaitSlices = 30;

// The answers of the waits for a lock or an event.
inline constexpr uint32_t kSoundLockAcquired = 0;
inline constexpr uint32_t kSoundLockEventSignalled = 1;
inline constexpr uint32_t kSoundLockWaitFailed = 0xFFFFFFFF;

// Creates both mutexes owned by the calling thread (counts 1 and 1) and marks the locks created.
void SoundLocksCreate();
// Clears both handles, releases mutex A once, closes both and frees the error records.
void SoundLocksDestroy();

bool SoundLockA();
// Releases one acquisition of mutex A by the calling thread; anything else is logged and left.
void SoundUnlockA();
bool SoundLockB();
void SoundUnlockB();
// Whether the calling thread holds the mutex: the counts may be read only by a holder.
bool SoundLockAHeldHere();
bool SoundLockBHeldHere();
// The output thread's waits: kSoundLockAcquired, kSoundLockEventSignalled (nothing taken) or
// kSoundLockWaitFailed.
uint32_t SoundLockAOrEvent(uint32_t event);
uint32_t SoundLockBOrEvent(uint32_t event);

// The lock's error record, made on first call; 0 when the heap is full.
uint32_t SoundLockErrorRecordA();
uint32_t SoundLockErrorRecordB();

// Holds mutex A for a scope when it could be taken; test it before touching engine state.
class SoundLockAScope {
 public:
  SoundLockAScope() : held_(SoundLockA()) {}
  ~SoundLockAScope() {
    if (held_) SoundUnlockA();
  }
  SoundLockAScope(const SoundLockAScope&) = delete;
  SoundLockAScope& operator=(const SoundLockAScope&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

class SoundLockBScope {
 public:
  SoundLockBScope() : held_(SoundLockB()) {}
  ~SoundLockBScope() {
    if (held_) SoundUnlockB();
  }
  SoundLockBScope(const SoundLockBScope&) = delete;
  SoundLockBScope& operator=(const SoundLockBScope&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

}  // namespace tarn::sound
