// Mode 0's bank store: bank records by name with their eight states, the work list of load and
// unload requests carried out one at a time through the manager's bank reader and unloader,
// status queries, and the mode's start and shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "game/sound/core/sound_groups.h"
#include "game/sound/manager/sound_bank_reader.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundBankLoadQueued = 1;
inline constexpr uint32_t kSoundBankLoading = 2;
inline constexpr uint32_t kSoundBankLoaded = 3;
inline constexpr uint32_t kSoundBankLoadFailed = 4;
inline constexpr uint32_t kSoundBankUnloadQueued = 5;
inline constexpr uint32_t kSoundBankUnloading = 6;
inline constexpr uint32_t kSoundBankReloadQueued = 7;
inline constexpr uint32_t kSoundBankUnloaded = 8;

inline constexpr uint32_t kSoundRequestLoad = 0;
inline constexpr uint32_t kSoundRequestUnload = 1;

// The answers of the status queries.
inline constexpr uint32_t kSoundStatusOther = 0;
inline constexpr uint32_t kSoundStatusFailed = 1;    // load status
inline constexpr uint32_t kSoundStatusPending = 2;   // load status
inline constexpr uint32_t kSoundStatusLoaded = 3;    // load status
inline constexpr uint32_t kSoundUnloadPending = 1;   // unload status
inline constexpr uint32_t kSoundUnloadDone = 2;      // unload status

// The report channels of the bank store.
inline constexpr uint32_t kSoundReportRequest = 8;
inline constexpr uint32_t kSoundReportMemory = 10;

// A node of a request list: the links, then {operation, record}.
struct SoundRequestNode {
  be<uint32_t> next;
  be<uint32_t> previous;
  be<uint32_t> operation;
  be<uint32_t> record;
};
static_assert(offsetof(SoundRequestNode, operation) == 8 && sizeof(SoundRequestNode) == 16);

struct SoundRequest {
  be<uint32_t> operation;
  be<uint32_t> record;
};
static_assert(sizeof(SoundRequest) == 8);

uint32_t SoundBankListAddress();
uint32_t SoundWorkListAddress();
// The bank-set progress queue: the bank sets whose load or unload is running.
uint32_t SoundBankSetProgressListAddress();

uint32_t SoundBankSystemStart();
uint32_t SoundBankSystemShutdown();
// The bank named name (ignoring ASCII case, at most its first four characters), created in
// state 8 when absent and create is set; 0 otherwise or when none can be had.
uint32_t SoundBankFindOrCreate(uint32_t name, uint32_t create);
uint32_t SoundBankRequestLoad(uint32_t name, uint32_t parameter);
// Queues, cancels or tears down by the bank's state; the bank, or 0 when it has no bank or its
// state allows no unload.
uint32_t SoundBankRequestUnload(uint32_t name);
void SoundBankRequestCancel(uint32_t operation, uint32_t bank);
// One step of the load request {0, bank} at payload; 1 when it is finished.
uint32_t SoundBankRequestProcess(uint32_t payload);
// Advances the bank queue's head request and, as each finishes, the following ones.
void SoundLoaderPump();
uint32_t SoundBankLoadProgress(uint32_t bank);
// 1 while the unload runs (states 5, 6), 2 once unloaded (8), 0 for any other state (reported).
uint32_t SoundBankUnloadProgress(uint32_t bank);
// Unloads the bank and pumps until the unload has ended (bounded); 1 when it ended unloaded.
uint32_t SoundBankUnloadBlocking(uint32_t name);
// 1 while the current loader mode's queue holds work.
uint32_t SoundLoaderBusy();
// The node record of id by the engine's data mode word, or 0.
uint32_t SoundNodeLookup(uint32_t id);
// The first node record of a loaded bank, in list order, whose first word is id; or 0.
uint32_t SoundNodeFindInBanks(uint32_t id);
// Unloads and loads again every bank that is loaded or on its way there, one after another.
void SoundBankReloadPass();
void SoundBankReloadDispatch();

// A wait on the loader's work: at most this many steps, each moving one request on by one
// chunk of a bank file.
inline constexpr uint32_t kSoundWaitStepLimit = 1u << 16;

// Runs step() until it answers true or the bound; false, logged with what, at the bound. Bank
// files arrive through the file layer, so it is served between steps, and the wait yields.
bool SoundBoundedWait(const char* what, const std::function<bool()>& step);

// A 16-byte node holding a copy of the two words at payload, at the tail; nothing when no node
// can be had.
void SoundRequestListAppend(uint32_t list, uint32_t payload);
// Moves the head's two words to destination and frees the head; an empty list leaves {0, 0}.
uint32_t SoundRequestListPop(uint32_t destination, uint32_t list);

// Compares a guest name with a bank or group name field ignoring ASCII case, over at most
// limit characters.
bool SoundNamesEqual(uint32_t a, uint32_t b, uint32_t limit);

}  // namespace tarn::sound
