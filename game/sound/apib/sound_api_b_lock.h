// The critical section of the processing engine's API group: every entry of the group and the
// processing thread's exchanges with the listed sources run inside it. Recursive.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// The section's block, 0 while no processing engine runs.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_sound_api_b_lock;

// Holds the section for a scope when there is one; test it before touching the engine's records.
class SoundApiBLockScope {
 public:
  SoundApiBLockScope();
  ~SoundApiBLockScope();
  SoundApiBLockScope(const SoundApiBLockScope&) = delete;
  SoundApiBLockScope& operator=(const SoundApiBLockScope&) = delete;
  explicit operator bool() const { return section_ != 0; }

 private:
  uint32_t section_;
};

// An entry's locks in the engine's order: mutex A (when the engine core has made it), then the
// group's section. The entries whose routines reach the engine core hold this, so that no thread
// holds the section while it waits for mutex A.
class SoundApiBEntryScope {
 public:
  SoundApiBEntryScope() = default;
  SoundApiBEntryScope(const SoundApiBEntryScope&) = delete;
  SoundApiBEntryScope& operator=(const SoundApiBEntryScope&) = delete;
  explicit operator bool() const { return static_cast<bool>(section_); }

 private:
  struct MutexAHold {
    MutexAHold();
    ~MutexAHold();
    bool held;
  };
  MutexAHold mutex_a_;  // declared first: taken before the section and released after it
  SoundApiBLockScope section_;
};

}  // namespace tarn::sound
