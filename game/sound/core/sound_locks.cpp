/*
 * Takes and releases the two sound mutexes through shared helpers, each given a LockSide that
 * names the lock's words. A take checks that the locks exist, waits in bounded slices, and
 * confirms that the handle is still current before it counts the acquisition and stores the owner.
 * The stored owner lets a release by another thread be refused. Creation publishes the handles
 * before the created flag, and teardown clears them before it releases or closes anything, so that
 * waiters can tell the lock is gone.
 */
#include "game/sound/core/sound_locks.h"

#include <atomic>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_manager_text.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/mutexes.h"
#include "orvix/console/threads.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kNoOwner = 0;

// One of the two locks: where its words are and who holds it (for the stall reports and so that
// only the holder releases).
struct LockSide {
  const char* name;
  be<uint32_t> SoundLockState::*handle;
  be<int32_t> SoundLockState::*count;
  uint32_t (*error_record)();
  std::atomic<uint32_t>* owner;
};

// Atomic because threads that do not hold the lock read them too, for the stall reports and in
// HeldHere.
std::atomic<uint32_t> g_owner_a{kNoOwner};
std::atomic<uint32_t> g_owner_b{kNoOwner};

const LockSide kSideA{"mutex A", &SoundLockState::mutex_a, &SoundLockState::count_a, SoundLockErrorRecordA,
                      &g_owner_a};
const LockSide kSideB{"mutex B", &SoundLockState::mutex_b, &SoundLockState::count_b, SoundLockErrorRecordB,
                      &g_owner_b};

uint32_t Self() { return orvix::console::CurrentGuestThreadId(); }

// The handles and the created flag are read by every thread that takes a lock while the
// teardown may clear them: whole, ordered accesses.
uint32_t HandleOf(const LockSide& side) { return orvix::load_shared_be((*g_sound_lock_state).*side.handle); }
bool Created() { return orvix::load_shared_be(g_sound_lock_state->initialised) != 0; }

// The failure report: the error record's description, or the default object without one.
void ReportFailedWait(const LockSide& side, uint32_t result) {
  const uint32_t record = side.error_record();
  const uint32_t text = orvix::console::GuestMalloc(sizeof(SoundString));
  std::string description = "(no description)";
  if (text != 0) {
    SoundPairInit(text);
    if (record != 0) SoundLockErrorDescribe(record, text);
    const uint32_t chars = SoundObjectOrDefault(text);
    description.clear();
    // At most 256 characters are copied, so a text without an end byte cannot keep the loop
    // running.
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t c = GuestRef<uint8_t>(chars + i);
      if (c == 0) break;
      description.push_back(char(c));
    }
    SoundHeapFree(GuestRef<SoundString>(text).text);
    orvix::console::GuestFree(text);
  }
  ORVIX_LOG_ERROR(orvix::log::core(), "{} wait answered {:#x} on thread {:#x}: {}", side.name, result, Self(),
                  description);
}

// Whether the locks exist; the caller does nothing when they do not.
bool LocksUsable(const LockSide& side) {
  if (!Created()) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "{}: the sound locks are not created", side.name);
    return false;
  }
  // The created flag stays set after a teardown, so a handle of 0 has to be tested separately.
  if (HandleOf(side) == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "{}: the sound locks are torn down", side.name);
    return false;
  }
  return true;
}

// A wait that succeeded counts and names its owner, unless the locks were torn down meanwhile:
// then the mutex goes back and the caller does nothing.
bool Taken(const LockSide& side, uint32_t handle) {
  SoundLockState& s = *g_sound_lock_state;
  // Teardown clears the handle and then releases mutex A, and that release may be what ended this
  // wait. Comparing with the handle read before the wait catches it.
  if (HandleOf(side) != handle) {
    orvix::console::GuestReleaseMutex(handle);
    ORVIX_LOG_DEBUG(orvix::log::core(), "{}: torn down during the wait", side.name);
    return false;
  }
  s.*side.count = s.*side.count + 1;
  side.owner->store(Self());
  return true;
}

// Waits in slices for the mutex alone (event 0) or for the mutex or the event.
uint32_t WaitBounded(const LockSide& side, uint32_t handle, uint32_t event) {
  const uint32_t handles = event != 0 ? orvix::console::GuestMalloc(8) : 0;
  if (event != 0) {
    if (handles == 0) return kSoundLockWaitFailed;
    GuestRef<be<uint32_t>>(handles) = handle;
    // The order fixes the answers that LockOrEvent tests: kWaitObject0 is the mutex at index 0,
    // and kWaitObject0 + 1 is the event at index 1.
    GuestRef<be<uint32_t>>(handles + 4) = event;
  }
  uint32_t result = orvix::console::kWaitTimeout;
  // With 30 slices of 1000 ms, a blocked thread logs at 1000 ms, 2000 ms and so on up to 30000 ms;
  // the last timeout is then returned and the callers treat it as a failed wait. Any other result
  // ends the loop at once.
  for (uint32_t slice = 0; slice < kSoundLockWaitSlices; ++slice) {
    result = event != 0 ? orvix::console::GuestWaitForMultipleObjectsThunk(2, handles, 0, kSoundLockSliceMs)
                        : orvix::console::GuestWaitForSingleObject(handle, kSoundLockSliceMs);
    if (result != orvix::console::kWaitTimeout) break;
    ORVIX_LOG_WARN(orvix::log::core(), "{}: thread {:#x} has waited {} ms; thread {:#x} holds it", side.name, Self(),
                   (slice + 1) * kSoundLockSliceMs, side.owner->load());
  }
  if (handles != 0) orvix::console::GuestFree(handles);
  return result;
}

bool Lock(const LockSide& side) {
  if (!LocksUsable(side)) return false;
  const uint32_t handle = HandleOf(side);
  const uint32_t result = WaitBounded(side, handle, 0);
  if (result != orvix::console::kWaitObject0) {
    ReportFailedWait(side, result);
    return false;
  }
  return Taken(side, handle);
}

// Needs no lock: a thread's id is stored only by that thread, so other threads cannot change the
// answer for the caller.
bool HeldHere(const LockSide& side) { return side.owner->load() == Self(); }

void Unlock(const LockSide& side) {
  SoundLockState& s = *g_sound_lock_state;
  const uint32_t handle = HandleOf(side);
  if (!Created() || handle == 0 || !HeldHere(side)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "{}: thread {:#x} releases a lock it does not hold", side.name, Self());
    return;
  }
  // Still under the mutex. After two nested takes the first release goes from 2 to 1 and keeps the
  // owner; the second reaches 0 and clears it.
  s.*side.count = s.*side.count - 1;
  // Forget the owner before the mutex can pass to another thread.
  if (s.*side.count <= 0) side.owner->store(kNoOwner);
  orvix::console::GuestReleaseMutex(handle);
}

uint32_t LockOrEvent(const LockSide& side, uint32_t event) {
  if (!LocksUsable(side)) return kSoundLockWaitFailed;
  const uint32_t handle = HandleOf(side);
  const uint32_t result = WaitBounded(side, handle, event);
  if (result == orvix::console::kWaitObject0) return Taken(side, handle) ? kSoundLockAcquired : kSoundLockWaitFailed;
  // The mutex was not taken on this path: count and owner are unchanged, and the caller must not
  // unlock.
  if (result == orvix::console::kWaitObject0 + 1) return kSoundLockEventSignalled;
  ReportFailedWait(side, result);
  return kSoundLockWaitFailed;
}

uint32_t ErrorRecord(uint32_t slot) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  if (word != 0) return word;
  const uint32_t record = SoundHeapAlloc(sizeof(SoundLockErrorRecord));
  if (record == 0) {
    word = 0;
    return 0;
  }
  SoundPairInit(record + uint32_t(offsetof(SoundLockErrorRecord, text)));
  GuestRef<SoundLockErrorRecord>(record).code = kSoundNoErrorCode;
  word = record;
  return record;
}

void FreeErrorRecord(uint32_t slot) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  if (word == 0) return;
  // The text goes before the record that holds its address. Clearing the slot afterwards lets a
  // later ErrorRecord call make a new record.
  SoundHeapFreeAndClear(word + uint32_t(offsetof(SoundLockErrorRecord, text) + offsetof(SoundString, text)));
  SoundHeapFree(word);
  word = 0;
}

}  // namespace

void SoundLocksCreate() {
  SoundLockState& s = *g_sound_lock_state;
  orvix::store_shared_be(s.mutex_a, orvix::console::GuestCreateMutex(0, 1, 0));
  orvix::store_shared_be(s.mutex_b, orvix::console::GuestCreateMutex(0, 1, 0));
  // The mutexes are created already owned, so no wait passes through Taken and the counts and
  // owners are set here.
  s.count_a = s.count_a + 1;
  s.count_b = s.count_b + 1;
  if (HandleOf(kSideA) != 0) g_owner_a.store(Self());
  if (HandleOf(kSideB) != 0) g_owner_b.store(Self());
  // Stored last, so that a thread which sees the flag also sees the handles.
  orvix::store_shared_be(s.initialised, 1u);
}

void SoundLocksDestroy() {
  SoundLockState& s = *g_sound_lock_state;
  const uint32_t a = HandleOf(kSideA);
  const uint32_t b = HandleOf(kSideB);
  orvix::store_shared_be(s.mutex_a, 0u);
  orvix::store_shared_be(s.mutex_b, 0u);
  // Unlock would refuse here because the handle word is already 0, so its steps are repeated with
  // the saved handle, and only when this thread is the owner.
  if (a != 0 && g_owner_a.load() == Self()) {
    s.count_a = s.count_a - 1;
    g_owner_a.store(kNoOwner);
    orvix::console::GuestReleaseMutex(a);
  }
  if (a != 0) orvix::console::GuestCloseHandle(a);
  if (b != 0) orvix::console::GuestCloseHandle(b);
  FreeErrorRecord(g_sound_lock_error_a.address());
  FreeErrorRecord(g_sound_lock_error_b.address());
}

bool SoundLockA() { return Lock(kSideA); }
void SoundUnlockA() { Unlock(kSideA); }
bool SoundLockB() { return Lock(kSideB); }
void SoundUnlockB() { Unlock(kSideB); }
bool SoundLockAHeldHere() { return HeldHere(kSideA); }
bool SoundLockBHeldHere() { return HeldHere(kSideB); }
uint32_t SoundLockAOrEvent(uint32_t event) { return LockOrEvent(kSideA, event); }
uint32_t SoundLockBOrEvent(uint32_t event) { return LockOrEvent(kSideB, event); }
uint32_t SoundLockErrorRecordA() { return ErrorRecord(g_sound_lock_error_a.address()); }
uint32_t SoundLockErrorRecordB() { return ErrorRecord(g_sound_lock_error_b.address()); }

}  // namespace tarn::sound
