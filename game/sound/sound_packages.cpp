/*
 * Counts references to named sound packages in the fixed slots of the guest's sound manager, and
 * turns a first or last reference into an engine load or unload. The group switches and the base
 * set end in the same add and release calls, which mark a slot as waiting and start its request
 * only when none is in flight. Otherwise the slot waits until SoundDataLoad finds the engine idle
 * and calls SoundPackageRequestStart for it. Group and base calls hold the sound lock while the
 * calls they make take it again, so the lock must admit the thread that already holds it.
 */
#include "game/sound/sound_packages.h"

#include <cstring>
#include <string_view>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_groups.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_bank_by_name.h"

namespace tarn::sound {

using core::GuestRef;

bridge::PlacedGuestGlobal<SoundPackageNames> g_sound_package_names{"sound.package_names"};

namespace {

constexpr const char* kGroupNames[kSoundPackageGroupCount] = {
    "group01", "group02", "group03", "group04", "group05", "group06",
    "group07", "group08", "group09", "group10", "group11", "group12"};
constexpr const char* kDefaultName = "nogroup";
constexpr const char* kBaseNames[kSoundBasePackageCount] = {
    "global", "interface", "player", "weapons", "vehicles", "ambience",
    "music", "voice", "footsteps", "impacts", "creatures", "misc"};

SoundManager& Manager(uint32_t manager) { return GuestRef<SoundManager>(manager); }

uint32_t SlotName(uint32_t manager, uint32_t slot) {
  return manager + uint32_t(offsetof(SoundManager, names)) + slot * kSoundNameLength;
}

// The name's bytes before its terminator; false (logged) when the terminator does not fit a slot,
// so that two long names never share one.
bool NameAt(uint32_t name, const char* routine, std::string_view* out) {
  const char* p = &GuestRef<char>(name);
  // The scan is bounded by the slot size, so a text without a terminator is not read past it. With
  // 32-byte slots, 31 characters fit and 32 are refused.
  const size_t n = strnlen(p, kSoundNameLength);
  if (n == kSoundNameLength) {
    ORVIX_LOG_ERROR(core::CoreLog(), "{}: a package name of {} bytes or more does not fit a name slot", routine,
                    kSoundNameLength);
    return false;
  }
  *out = std::string_view(p, n);
  return true;
}

// The first slot whose name equals name, terminator included: an empty name is the first free
// slot's.
int FindSlot(const SoundManager& m, std::string_view name) {
  for (uint32_t k = 0; k < kSoundNameSlotCount; ++k) {
    const size_t n = strnlen(m.names[k], kSoundNameLength);
    if (n < kSoundNameLength && std::string_view(m.names[k], n) == name) return int(k);
  }
  return -1;
}

}  // namespace

void SoundPackageNamesStaticInit() {
  SoundPackageNames& t = *g_sound_package_names;
  // Zeroing the whole record first supplies the terminators: each strncpy below copies at most one
  // byte less than its field and leaves the last byte 0.
  t = SoundPackageNames{};
  for (uint32_t g = 0; g < kSoundPackageGroupCount; ++g) {
    std::strncpy(t.groups[g], kGroupNames[g], kSoundPackageGroupNameBytes - 1);
  }
  std::strncpy(t.default_name, kDefaultName, kSoundPackageGroupNameBytes - 1);
  for (uint32_t i = 0; i < kSoundBasePackageCount; ++i) std::strncpy(t.base[i], kBaseNames[i], kSoundNameLength - 1);
}
TARN_GUEST_FUNCTION(SoundPackageNamesStaticInit);

bool SoundPackageRequestStart(uint32_t manager, uint32_t slot, uint32_t flag) {
  SoundManager& m = Manager(manager);
  const bool unload = m.name_states[slot] == kSoundPackageUnloadPending;
  const uint32_t name = SlotName(manager, slot);
  // Stays 0 in mode 1 too, so a bank handled at once is settled below exactly like a refused
  // request.
  uint32_t request = 0;
  if (*g_sound_mode == 1) {
    // The package banks have no groups: a name of a bank loads or unloads it at once.
    SoundPackageBankRequest(name, unload ? 1 : 0);
  } else {
    request = unload ? SoundBankSetRequestUnloadB(name, flag) : SoundGroupLoadRequestThunk(name, flag);
  }
  if (request != 0) {
    // A non-zero pending_load is the mark of a request in flight. The loader's poll reads
    // pending_slot to know whose state to settle, so both are stored together.
    m.pending_load = request;
    m.pending_slot = uint8_t(slot);
    return true;
  }
  // Nothing is left to wait for, so the slot must leave its pending state here; otherwise the
  // loader's scan would pick it again on its next round.
  if (unload) {
    m.name_states[slot] = kSoundPackageFree;
    // The empty name is what frees the slot: SoundPackageAddRef looks for a free one by the first
    // name byte, not by the state.
    m.names[slot][0] = 0;
  } else {
    m.name_states[slot] = kSoundPackageResident;
  }
  return false;
}

void SoundPackageAddRef(uint32_t manager, uint32_t name) {
  if (manager == 0 || name == 0) return;
  SoundLockScope lock;
  SoundManager& m = Manager(manager);
  std::string_view text;
  if (!NameAt(name, "SoundPackageAddRef", &text)) return;
  if (const int k = FindSlot(m, text); k >= 0) {
    // The count is one byte: a further increment would wrap 255 to 0, and the next release would
    // be turned away as surplus.
    if (m.name_uses[k] == 0xFF) {
      ORVIX_LOG_ERROR(core::CoreLog(), "SoundPackageAddRef: \"{}\" holds 255 references already", text);
      return;
    }
    ++m.name_uses[k];
    return;
  }
  int k = 0;
  while (k < int(kSoundNameSlotCount) && m.names[k][0] != 0) ++k;
  if (k == int(kSoundNameSlotCount)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "SoundPackageAddRef: all {} package slots are taken; \"{}\" is not loaded",
                    kSoundNameSlotCount, text);
    return;
  }
  std::memset(m.names[k], 0, kSoundNameLength);
  std::memcpy(m.names[k], text.data(), text.size());
  // Set before the request starts, because SoundPackageRequestStart chooses between load and
  // unload by this state and may replace it with resident.
  m.name_states[k] = kSoundPackageLoadPending;
  if (m.pending_load == 0) SoundPackageRequestStart(manager, uint32_t(k), 1);
  // The reference counts whether the load is running, waiting or was refused, so every successful
  // add needs its own release.
  m.name_uses[k] = 1;
}
TARN_GUEST_FUNCTION(SoundPackageAddRef);

void SoundPackageRelease(uint32_t manager, uint32_t name) {
  if (manager == 0 || name == 0) return;
  SoundLockScope lock;
  SoundManager& m = Manager(manager);
  std::string_view text;
  if (!NameAt(name, "SoundPackageRelease", &text)) return;
  const int k = FindSlot(m, text);
  if (k < 0) return;
  // A release with no reference left is one too many: the count is not wrapped to 255.
  if (m.name_uses[k] == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "SoundPackageRelease: \"{}\" holds no reference", text);
    return;
  }
  if (--m.name_uses[k] != 0) return;
  // Reached only when the count drops from 1 to 0. The name stays in the slot until the unload has
  // ended, which keeps a new package from taking the slot meanwhile.
  m.name_states[k] = kSoundPackageUnloadPending;
  if (m.pending_load == 0) SoundPackageRequestStart(manager, uint32_t(k), 1);
}
TARN_GUEST_FUNCTION(SoundPackageRelease);

uint32_t SoundPackageGroupName(uint8_t group) {
  const uint32_t names = g_sound_package_names.address();
  if (group >= 1 && group <= kSoundPackageGroupCount) {
    // Groups count from 1, the table from 0: group 3 lies 2 * 12 = 24 bytes into the names.
    return names + uint32_t(offsetof(SoundPackageNames, groups)) + (group - 1u) * kSoundPackageGroupNameBytes;
  }
  return names + uint32_t(offsetof(SoundPackageNames, default_name));
}
TARN_GUEST_FUNCTION(SoundPackageGroupName);

void SoundPackageGroupSet(uint32_t, uint8_t group, uint8_t on) {
  SoundLockScope lock;
  const uint32_t manager = *g_sound_manager;
  if (manager == 0) return;
  SoundManager& m = Manager(manager);
  if (m.enabled == 0 || m.started == 0 || group < 1 || group > kSoundPackageGroupCount) return;
  // A repeated call with the same value must not touch the count, or one switch off would no
  // longer balance the switch on.
  if (m.group_states[group] == on) return;
  m.group_states[group] = on;
  if (on != 0) {
    SoundPackageAddRef(manager, SoundPackageGroupName(group));
  } else {
    SoundPackageRelease(manager, SoundPackageGroupName(group));
  }
}
TARN_GUEST_FUNCTION(SoundPackageGroupSet);

void SoundPackagesBaseLoad(uint32_t manager) {
  if (manager == 0) return;
  SoundLockScope lock;
  SoundManager& m = Manager(manager);
  if (m.base_packages_referenced != 0) return;
  m.base_packages_referenced = 1;
  const uint32_t base = g_sound_package_names.address() + uint32_t(offsetof(SoundPackageNames, base));
  // Base names follow the groups and the default name: index 2 is at 156 + 2 * 32 = 220 bytes.
  for (uint32_t i = 0; i < kSoundBasePackageCount; ++i) SoundPackageAddRef(manager, base + i * kSoundNameLength);
}
TARN_GUEST_FUNCTION(SoundPackagesBaseLoad);

}  // namespace tarn::sound
