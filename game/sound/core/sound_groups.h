// Mode 0's sound groups: named lists of banks loaded and unloaded as one by reference counts,
// the group requests and their processing, group status queries and the loader step that the
// front end's loader thread runs within a time budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundGroupNameBytes = 36;
inline constexpr uint32_t kSoundGroupBankNameBytes = 8;

inline constexpr uint32_t kSoundGroupLoading = 1;
inline constexpr uint32_t kSoundGroupLoaded = 2;
inline constexpr uint32_t kSoundGroupLoadFailed = 3;
inline constexpr uint32_t kSoundGroupUnloading = 4;
inline constexpr uint32_t kSoundGroupUnloaded = 5;

struct SoundGroup {
  char name[kSoundGroupNameBytes];
  be<uint32_t> state;
  be<uint32_t> elements;  // SoundGroupElement array (an offset into the data block in the file)
  be<int32_t> count;
};
static_assert(offsetof(SoundGroup, state) == 36 && sizeof(SoundGroup) == 48);

struct SoundGroupElement {
  char bank[kSoundGroupBankNameBytes];
  be<uint32_t> load_bank;    // bank of the last load request, 0 = none
  be<uint32_t> unload_bank;  // bank of the last unload request, 0 = none
};
static_assert(sizeof(SoundGroupElement) == 16);

// The time budget of SoundLoaderRun is in milliseconds; this turns it into timer seconds.
inline constexpr double kSoundTimeConversion = 0.001;

// Copies the table {entries, count} at pair into one block with every group unloaded; a table
// whose names are not terminated in their fields or whose counts are negative is refused
// (logged) and leaves no table. Sets the loader state by whether a group is installed.
void SoundGroupTableInstall(uint32_t pair);
void SoundGroupTableRelease();
uint32_t SoundGroupFind(uint32_t name);
// mode 0: queue and process now; 1: only queue; the group, or 0.
uint32_t SoundBankSetRequestLoad(uint32_t name, uint32_t mode);
uint32_t SoundGroupUnloadRequest(uint32_t name, uint32_t mode);
uint32_t SoundGroupLoadRequestThunk(uint32_t name, uint32_t mode);
uint32_t SoundBankSetRequestUnloadB(uint32_t name, uint32_t mode);
// Accepts (1, the group's state moved on) or rejects (0, reported when the state repeats the
// request) the request {operation, group}.
uint32_t SoundBankSetApplyRequest(uint32_t payload);
// Under mutex A: applies the queued group requests to the banks' references.
void SoundGroupRequestsProcess();
void SoundGroupRequestsProcessThunk();
// 1 once every bank of the loading group is loaded; a bank that failed turns the group into the
// release of its banks (state 4, 0: the pump waits for their unloads).
uint32_t SoundBankSetLoadStep(uint32_t group);
void SoundGroupsStep();
uint32_t SoundGroupLoadStatus(uint32_t group);
uint32_t SoundBankSetLoadProgressB(uint32_t group);
uint32_t SoundGroupUnloadStatus(uint32_t group);
uint32_t SoundGroupUnloadStatusThunk(uint32_t group);
// One step for the zero budget; otherwise steps until the budget is spent or no work is left.
void SoundLoaderRun(float budget);
// Unloads every loaded group, then loads them again, each wait bounded.
void SoundBankSetReloadPass();

}  // namespace tarn::sound
