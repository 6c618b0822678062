// The save manager's operations on the storage: list refresh, write, load, delete, cancel, the
// device selector and the thumbnail. Each polled form acts only while the state word is 0 or in its
// own range (else -1) and returns the state word to 0 whenever it reports anything but 2. Names
// of more than 41 characters (or none) are refused by every operation, logged.
#pragma once

#include <cstdint>

namespace tarn::save {

int32_t SaveListRefresh(uint32_t manager);
int32_t SaveListRefreshStep(uint32_t manager);

int32_t SaveWrite(uint32_t manager, uint32_t name);
int32_t StorageWorkerStart(uint32_t manager, uint32_t name);
// Thread entry; the exit code is the result, 0 or -65. Owns and frees the request.
uint32_t StorageWorkerThread(uint32_t request);

int32_t SaveLoad(uint32_t manager, int32_t i, uint32_t p, uint32_t q, int32_t flags);
int32_t SaveLoadStep(uint32_t manager, int32_t i, uint32_t p, uint32_t q, int32_t flags);
int32_t SaveDelete(uint32_t manager, int32_t i);
// The delete that scripts ask for by the save's name (a wide text): SaveDelete of the listed entry
// of that name, -68 when none is listed.
int32_t SaveDeleteNamed(uint32_t manager, uint32_t name);
int32_t SaveDeleteStep(uint32_t manager, int32_t i);
void SaveOperationCancel(uint32_t manager);

// 0 when a device was chosen (now the manager's), 1 when the selector ended without one.
int32_t SaveDeviceSelect(uint32_t manager, uint32_t user, uint32_t content_flags, uint32_t bytes_requested);
// 1 when the thumbnail was attached to the package of name, else 0.
uint32_t SaveThumbnailSet(uint32_t manager, uint32_t name);

// Load flags.
inline constexpr int32_t kLoadProgressBlock = 1;
inline constexpr int32_t kLoadWorldState = 2;

// The content routines' user: ActiveUserIndex sign-extended.
uint32_t SaveUser();

// How long a cancel waits for the storage worker before it logs that the wait is long, and how
// long it sleeps between looks.
inline constexpr uint32_t kWorkerWaitReportMs = 5000;
inline constexpr uint32_t kWorkerPollMs = 1;

}  // namespace tarn::save
