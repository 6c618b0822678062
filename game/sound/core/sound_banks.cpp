/*
 * Loads and unloads sound banks through a queue of requests over a list of bank descriptors. The
 * request functions find a bank by name, queue an operation and move the bank's state on; the work
 * itself happens when SoundLoaderPump is called, which takes the head request a step further
 * through the reader or the unloader. Callers then poll the progress functions, or use the
 * blocking forms, which pump for themselves. Queue, bank list and helpers sit in one shared state
 * block, and the request, pump and progress functions take lock A around their use of it.
 */
#include "game/sound/core/sound_banks.h"

#include <chrono>
#include <thread>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_modes.h"
#include "game/sound/manager/sound_key_index.h"
#include "game/sound/manager/sound_lookups.h"
#include "game/sound/manager/sound_manager_strings.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_async_file.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Four characters and the terminator; lookups compare the first four.
constexpr uint32_t kBankNameBytes = 5;
constexpr uint32_t kSoundReportNode = 0;
// More banks or requests than any data file names: a list that goes on is broken.
constexpr uint32_t kListWalkLimit = 1u << 16;

SoundBankSystemState& S() { return *g_sound_bank_state; }
SoundBankDescriptor& B(uint32_t bank) { return GuestRef<SoundBankDescriptor>(bank); }
uint32_t NameOf(uint32_t bank) { return bank + uint32_t(offsetof(SoundBankDescriptor, name)); }

void Report(uint32_t channel) { SoundSlotFlagSettle(channel); }

void QueueRequest(uint32_t operation, uint32_t bank) {
  const uint32_t payload = SoundHeapAlloc(sizeof(SoundRequest));
  if (payload == 0) return;
  GuestRef<SoundRequest>(payload) = SoundRequest{operation, bank};
  // The list copies both words into a node of its own, so the temporary block can go right away.
  SoundRequestListAppend(SoundWorkListAddress(), payload);
  SoundHeapFree(payload);
}

// The unloader's part of the pump for the head request {1, bank}; 1 when it is finished.
uint32_t UnloadStep(uint32_t bank) {
  const uint32_t unloader = S().unloader;
  // Without an unloader the request counts as finished, which keeps it from blocking the queue.
  if (unloader == 0) return 1;
  switch (SoundBankReleasePoll(unloader)) {
    case 0:
      SoundBankUnloaderStart(unloader, bank);
      B(bank).state = kSoundBankUnloading;
      SoundBankReleaseStep(unloader);
      // 0 keeps the request at the head, so the next pump comes back to it and polls again.
      return 0;
    case 1:
      SoundBankReleaseStep(unloader);
      return 0;
    case 2:
      B(bank).loaded = 0;
      if (B(bank).state == kSoundBankUnloading) {
        B(bank).state = kSoundBankUnloaded;
      } else if (B(bank).state == kSoundBankReloadQueued) {
        // A load asked for during the unload is already waiting further back in the queue; the
        // bank now looks like one with an ordinary queued load.
        B(bank).state = kSoundBankLoadQueued;
      }
      SoundIdTableRelink();
      return 1;
    default:
      return 1;
  }
}

// One pass of the load request {0, bank}, as the pump would run it.
void ProcessLoadOnce(uint32_t bank) {
  const uint32_t payload = SoundHeapAlloc(sizeof(SoundRequest));
  if (payload == 0) return;
  GuestRef<SoundRequest>(payload) = SoundRequest{kSoundRequestLoad, bank};
  // The answer is dropped and the request stays in the queue; the caller cancels it afterwards.
  SoundBankRequestProcess(payload);
  SoundHeapFree(payload);
}

// Whether a reload or shutdown still has to unload the bank. A bank whose load failed counts too:
// with loaded 0 its state is none of the three named here.
bool Unsettled(uint32_t bank) {
  const uint32_t state = B(bank).state;
  return B(bank).loaded != 0 ||
         (state != kSoundBankUnloadQueued && state != kSoundBankUnloading && state != kSoundBankUnloaded);
}

}  // namespace

// The loader state decides which list is looked at. In another state, or when the lock is not had,
// the answer is 0.
uint32_t SoundLoaderBusy() {
  SoundLockAScope lock;
  if (!lock) return 0;
  if (S().loader_state == kSoundLoaderNoGroups) return GuestRef<SoundList>(SoundWorkListAddress()).count != 0 ? 1 : 0;
  if (S().loader_state == kSoundLoaderGroups) return GuestRef<SoundList>(SoundBankSetProgressListAddress()).count != 0 ? 1 : 0;
  return 0;
}

// The mode word picks the index that is searched: the loaded banks themselves, or one of two
// separate lookups.
uint32_t SoundNodeLookup(uint32_t id) {
  switch (uint32_t(*g_sound_mode)) {
    case 0: return SoundNodeFindInBanks(id);
    case 1: return SoundNodeFind(id);
    case 2: return SoundKeyIndexFindTag2(id);
    default: Report(kSoundReportNode); return 0;
  }
}

// A plain scan in list order, so when two loaded banks hold the same id the earlier one wins. The
// answer is an address inside the bank's own node table and is of use only while that bank stays
// loaded.
uint32_t SoundNodeFindInBanks(uint32_t id) {
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(SoundBankListAddress()).head; node != 0 && walked < kListWalkLimit;
       node = GuestRef<SoundListNode>(node).next, ++walked) {
    const SoundBankDescriptor& b = B(GuestRef<SoundListNode>(node).payload);
    // The number of nodes comes from the header, so a bank needs both tables as well as its loaded
    // flag.
    if (b.loaded == 0 || b.header == 0 || b.nodes == 0) continue;
    const uint32_t count = GuestRef<SoundBankFileHeader>(b.header).node_count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t record = b.nodes + i * kSoundBankNodeBytes;
      if (GuestRef<be<uint32_t>>(record) == id) return record;
    }
  }
  return 0;
}

uint32_t SoundBankListAddress() { return g_sound_bank_state.address() + uint32_t(offsetof(SoundBankSystemState, banks)); }
uint32_t SoundBankSetProgressListAddress() {
  return g_sound_bank_state.address() + uint32_t(offsetof(SoundBankSystemState, active_groups));
}
uint32_t SoundWorkListAddress() { return g_sound_bank_state.address() + uint32_t(offsetof(SoundBankSystemState, work)); }

// Ignores case for the letters A to Z and looks at no more than limit bytes: with limit 4, "Door"
// and "doorway" are equal.
bool SoundNamesEqual(uint32_t a, uint32_t b, uint32_t limit) {
  for (uint32_t i = 0; i < limit; ++i) {
    uint8_t x = GuestRef<uint8_t>(a + i), y = GuestRef<uint8_t>(b + i);
    if (x >= 'A' && x <= 'Z') x = uint8_t(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z') y = uint8_t(y + ('a' - 'A'));
    if (x != y) return false;
    // Both bytes are equal here, so a 0 means that both names end together.
    if (x == 0) return true;
  }
  return true;
}

uint32_t SoundBankSystemStart() {
  SoundListFreeAll(SoundBankListAddress());
  SoundListFreeAll(SoundWorkListAddress());
  S().started = 1;
  const uint32_t reader = SoundHeapAlloc(sizeof(SoundBankLoader));
  if (reader != 0) SoundBankLoaderCreate(reader);
  S().reader = reader;
  const uint32_t unloader = SoundHeapAlloc(sizeof(SoundBankUnloader));
  if (unloader != 0) SoundBankUnloaderInit(unloader);
  S().unloader = unloader;
  if (reader != 0 && unloader != 0) return 1;
  // Both helpers or neither: a reader that was made is shut down before its block is freed. The
  // two words go back to 0, and the pump's steps then answer a request as finished without work.
  if (reader != 0) SoundBankLoaderShutdown(reader);
  SoundHeapFree(reader);
  SoundHeapFree(unloader);
  S().reader = 0;
  S().unloader = 0;
  Report(kSoundReportMemory);
  return 0;
}

// Answers the descriptor's address, or 0 when the name is unknown and create is 0, or when memory
// runs out.
uint32_t SoundBankFindOrCreate(uint32_t name, uint32_t create) {
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(SoundBankListAddress()).head; node != 0 && walked < kListWalkLimit;
       node = GuestRef<SoundListNode>(node).next, ++walked) {
    const uint32_t bank = GuestRef<SoundListNode>(node).payload;
    if (SoundNamesEqual(name, NameOf(bank), kBankNameBytes - 1)) return bank;
  }
  if (create == 0) return 0;
  const uint32_t bank = SoundHeapAlloc(sizeof(SoundBankDescriptor));
  if (bank == 0) {
    Report(kSoundReportMemory);
    return 0;
  }
  // Table addresses and the loaded flag start at 0, which the node scan and Unsettled rely on for
  // a bank that was not loaded yet.
  SoundMemFill(bank, 0, sizeof(SoundBankDescriptor));
  SoundStringCopyChecked(NameOf(bank), name, kBankNameBytes);
  B(bank).state = kSoundBankUnloaded;
  const uint32_t node = SoundListAppendB(SoundBankListAddress(), bank);
  if (node == 0) {
    // A bank that is on no list would never be found or freed.
    SoundHeapFree(bank);
    Report(kSoundReportMemory);
    return 0;
  }
  return bank;
}

// What happens depends on where the bank stands. The answer is its descriptor, for use with
// SoundBankLoadProgress, or 0 when the request is refused.
uint32_t SoundBankRequestLoad(uint32_t name, uint32_t parameter) {
  SoundLockAScope lock;
  if (!lock) return 0;
  const uint32_t bank = SoundBankFindOrCreate(name, 1);
  if (bank == 0) {
    Report(kSoundReportRequest);
    return 0;
  }
  // Stored before the state is looked at, so a refused request changes it too.
  B(bank).keep_copies = parameter;
  switch (uint32_t(B(bank).state)) {
    case kSoundBankUnloaded:
    case kSoundBankLoadFailed:
      QueueRequest(kSoundRequestLoad, bank);
      B(bank).state = kSoundBankLoadQueued;
      return bank;
    case kSoundBankUnloadQueued:
      // The unload has not begun and the data is still in place, so taking the request back is
      // enough.
      SoundBankRequestCancel(kSoundRequestUnload, bank);
      B(bank).state = kSoundBankLoaded;
      return bank;
    case kSoundBankUnloading:
      // An unload under way is left to run; the load waits behind it in the queue, and the state
      // remembers that one is to follow.
      QueueRequest(kSoundRequestLoad, bank);
      B(bank).state = kSoundBankReloadQueued;
      return bank;
    case kSoundBankLoadQueued:
    case kSoundBankLoading:
    case kSoundBankLoaded:
    case kSoundBankReloadQueued:
      Report(kSoundReportRequest);
      return 0;
    default:
      return 0;
  }
}

uint32_t SoundBankRequestUnload(uint32_t name) {
  SoundLockAScope lock;
  if (!lock) return 0;
  // With create 0 an unknown name does not leave a new descriptor behind.
  const uint32_t bank = SoundBankFindOrCreate(name, 0);
  if (bank == 0) {
    Report(kSoundReportRequest);
    return 0;
  }
  switch (uint32_t(B(bank).state)) {
    case kSoundBankLoadQueued:
      // The load has not begun, so there is nothing to release.
      SoundBankRequestCancel(kSoundRequestLoad, bank);
      B(bank).state = kSoundBankUnloaded;
      return bank;
    case kSoundBankLoading:
      if (S().reader != 0 && SoundStreamRequestSource(S().reader) != 0) {
        // The torn-down load ends as a failure, which takes an unloading bank to unloaded.
        SoundStreamRequestMarkIdle(S().reader);
        B(bank).state = kSoundBankUnloading;
        return bank;
      }
      // With no source to tear down, the load gets one more pass and its request is taken off; an
      // ordinary unload then follows for what it brought in.
      ProcessLoadOnce(bank);
      SoundBankRequestCancel(kSoundRequestLoad, bank);
      QueueRequest(kSoundRequestUnload, bank);
      B(bank).state = kSoundBankUnloadQueued;
      return bank;
    case kSoundBankLoaded:
      QueueRequest(kSoundRequestUnload, bank);
      B(bank).state = kSoundBankUnloadQueued;
      return bank;
    case kSoundBankLoadFailed:
      // Settled at once, without a request in the queue.
      B(bank).state = kSoundBankUnloaded;
      return bank;
    case kSoundBankReloadQueued:
      // Must come before the state changes: the cancel reads kSoundBankReloadQueued to know that
      // it may take off a single request.
      SoundBankRequestCancel(kSoundRequestLoad, bank);
      B(bank).state = kSoundBankUnloading;
      return bank;
    case kSoundBankUnloadQueued:
    case kSoundBankUnloading:
    case kSoundBankUnloaded:
      Report(kSoundReportRequest);
      return 0;
    default:
      return 0;
  }
}

void SoundBankRequestCancel(uint32_t operation, uint32_t bank) {
  const uint32_t list = SoundWorkListAddress();
  // A load being torn down can still be queued ahead of the reload that followed it. Taking off
  // one of the two leaves a request whose failure brings the bank to unloaded. In other cases
  // every match goes.
  const bool first_only = operation == kSoundRequestLoad && B(bank).state == kSoundBankReloadQueued;
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0 && walked < kListWalkLimit; ++walked) {
    // A copy, so that next can still be read after the node has been unlinked.
    const SoundRequestNode n = GuestRef<SoundRequestNode>(node);
    if (n.operation == operation && n.record == bank) {
      SoundListUnlink(list, node);
      if (first_only) return;
    }
    node = n.next;
  }
}

// Takes a load one step further. 0 means that the request must stay at the head of the queue, 1
// that it is over, whether it succeeded or failed.
uint32_t SoundBankRequestProcess(uint32_t payload) {
  const uint32_t bank = GuestRef<SoundRequest>(payload).record;
  const uint32_t reader = S().reader;
  if (reader == 0) return 1;
  switch (SoundStreamRequestPoll(reader)) {
    case kSoundLoaderIdle:
      SoundStreamRequestStart(reader, bank);
      B(bank).state = kSoundBankLoading;
      SoundBankLoadStep(reader);
      return 0;
    case kSoundLoaderRunning:
      SoundBankLoadStep(reader);
      return 0;
    case kSoundLoaderFailed:
      // A failure also ends a load that was torn down, so the new state depends on what was asked
      // for meanwhile: nothing, an unload, or an unload and then another load.
      switch (uint32_t(B(bank).state)) {
        case kSoundBankLoading: B(bank).state = kSoundBankLoadFailed; break;
        case kSoundBankUnloading: B(bank).state = kSoundBankUnloaded; break;
        case kSoundBankReloadQueued: B(bank).state = kSoundBankLoadQueued; break;
        default: break;
      }
      return 1;
    case kSoundLoaderDone:
      B(bank).state = kSoundBankLoaded;
      B(bank).loaded = 1;
      SoundIdTableRelink();
      return 1;
    default:
      return 1;
  }
}

// Works on the head request alone, so requests run strictly in the order they were queued. One
// call can finish several of them, and stops at the first that needs more time.
void SoundLoaderPump() {
  SoundLockAScope lock;
  if (!lock) return;
  const uint32_t list = SoundWorkListAddress();
  // Allocated before any work, so that a finished request can be taken off without a further
  // allocation.
  const uint32_t popped = SoundHeapAlloc(sizeof(SoundRequest));
  if (popped == 0) return;
  for (uint32_t walked = 0; walked < kListWalkLimit; ++walked) {
    const uint32_t head = GuestRef<SoundList>(list).head;
    if (head == 0) break;
    // The two words of a node are laid out like a SoundRequest, so the request is handed on in
    // place.
    const uint32_t payload = head + uint32_t(offsetof(SoundRequestNode, operation));
    const SoundRequest r = GuestRef<SoundRequest>(payload);
    uint32_t finished = 0;
    if (r.operation == kSoundRequestLoad) {
      finished = SoundBankRequestProcess(payload);
    } else if (r.operation == kSoundRequestUnload) {
      finished = UnloadStep(r.record);
    }
    if (finished == 0) break;
    SoundRequestListPop(popped, list);
  }
  SoundHeapFree(popped);
}

uint32_t SoundBankLoadProgress(uint32_t bank) {
  SoundLockAScope lock;
  if (!lock) return kSoundStatusOther;
  if (bank == 0) {
    Report(kSoundReportRequest);
    return kSoundStatusOther;
  }
  switch (uint32_t(B(bank).state)) {
    case kSoundBankLoadQueued:
    case kSoundBankLoading:
    // Still pending: the unload has to end and the load has to run.
    case kSoundBankReloadQueued: return kSoundStatusPending;
    case kSoundBankLoaded: return kSoundStatusLoaded;
    case kSoundBankLoadFailed: return kSoundStatusFailed;
    default: Report(kSoundReportRequest); return kSoundStatusOther;
  }
}

// Takes the descriptor that the request answered, not a name. A bank with a reload queued is not
// pending here; it gives kSoundStatusOther with a report.
uint32_t SoundBankUnloadProgress(uint32_t bank) {
  SoundLockAScope lock;
  if (!lock) return kSoundStatusOther;
  if (bank == 0) {
    Report(kSoundReportRequest);
    return kSoundStatusOther;
  }
  switch (uint32_t(B(bank).state)) {
    case kSoundBankUnloadQueued:
    case kSoundBankUnloading: return kSoundUnloadPending;
    case kSoundBankUnloaded: return kSoundUnloadDone;
    default: Report(kSoundReportRequest); return kSoundStatusOther;
  }
}

uint32_t SoundBankUnloadBlocking(uint32_t name) {
  const uint32_t bank = SoundBankRequestUnload(name);
  if (bank == 0) return 0;
  // Starts as pending, so a wait that gives up ends in the answer 0.
  uint32_t k = kSoundUnloadPending;
  SoundBoundedWait("a blocking bank unload", [&] {
    // Pump and progress take the lock for themselves on each step, so it is free between the
    // steps.
    SoundLoaderPump();
    k = SoundBankUnloadProgress(bank);
    return k != kSoundUnloadPending;
  });
  return k == kSoundUnloadDone ? 1 : 0;
}

void SoundBankReloadPass() {
  const uint32_t first = GuestRef<SoundList>(SoundBankListAddress()).head;
  // The queue is emptied first, so that the banks have come out of their half-way states before
  // they are looked at.
  SoundBoundedWait("the bank queue before a reload", [] {
    if (GuestRef<SoundList>(SoundWorkListAddress()).count == 0) return true;
    SoundLoaderPump();
    return false;
  });
  uint32_t walked = 0;
  for (uint32_t node = first; node != 0 && walked < kListWalkLimit; node = GuestRef<SoundListNode>(node).next, ++walked) {
    const uint32_t bank = GuestRef<SoundListNode>(node).payload;
    // Banks that were already unloaded are not brought back by a reload.
    if (!Unsettled(bank)) continue;
    if (SoundBankRequestUnload(NameOf(bank)) != 0) {
      SoundBoundedWait("a bank unload of a reload", [&] {
        SoundLoaderPump();
        return SoundBankUnloadProgress(bank) != kSoundUnloadPending;
      });
    }
    // The 0 also clears keep_copies, whatever the first load of this bank asked for.
    if (SoundBankRequestLoad(NameOf(bank), 0) != 0) {
      SoundBoundedWait("a bank load of a reload", [&] {
        SoundLoaderPump();
        return SoundBankLoadProgress(bank) != kSoundStatusPending;
      });
    }
  }
}

// Repeats step until it answers true or the limit is reached. The step runs first, so something
// already finished costs no delay.
bool SoundBoundedWait(const char* what, const std::function<bool()>& step) {
  for (uint32_t i = 0; i < kSoundWaitStepLimit; ++i) {
    if (step()) return true;
    // The awaited loads may hang on file reads, so the file service is run from here between the
    // steps.
    if (SoundFileLockReady()) SoundAsyncFileService();
    // Now and then for long enough that a read can land.
    if (i % 64 == 63) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    } else {
      std::this_thread::yield();
    }
  }
  ORVIX_LOG_ERROR(orvix::log::core(), "sound banks: {} did not end within {} steps", what, kSoundWaitStepLimit);
  return false;
}

void SoundBankReloadDispatch() {
  if (S().started == 0) return;
  if (S().loader_state == kSoundLoaderNoGroups) {
    SoundBankReloadPass();
  } else if (S().loader_state == kSoundLoaderGroups) {
    SoundBankSetReloadPass();
  }
}

uint32_t SoundBankSystemShutdown() {
  if (S().started == 0) {
    Report(kSoundReportRequest);
    return 0;
  }
  uint32_t result = 1;
  const uint32_t list = SoundBankListAddress();
  // The head is read afresh on each pass, because the pass ends by unlinking it.
  for (uint32_t walked = 0; GuestRef<SoundList>(list).head != 0 && walked < kListWalkLimit; ++walked) {
    const uint32_t node = GuestRef<SoundList>(list).head;
    const uint32_t bank = GuestRef<SoundListNode>(node).payload;
    // A failed unload shows in the result but does not stop the shutdown.
    if (Unsettled(bank) && SoundBankUnloadBlocking(NameOf(bank)) == 0) result = 0;
    // Whatever the unload left (a bank whose unload failed keeps its tables) goes with it.
    SoundHeapFree(B(bank).definitions);
    B(bank).definitions = 0;
    SoundHeapFree(B(bank).header);
    SoundHeapFree(B(bank).nodes);
    SoundHeapFree(B(bank).blocks);
    SoundHeapFree(B(bank).blob);
    // definitions_copy points 4 bytes past the start of its block, so the heap needs the address 4
    // lower.
    if (B(bank).definitions_copy != 0) SoundHeapFree(B(bank).definitions_copy - 4);
    SoundHeapFree(B(bank).node_records_copy);
    SoundHeapFree(B(bank).blocks_copy);
    SoundHeapFree(B(bank).blob_copy);
    SoundHeapFree(bank);
    SoundListUnlink(list, node);
  }
  SoundHeapFree(S().group_table);
  S().group_table = 0;
  S().group_count = 0;
  SoundListFreeAll(g_sound_bank_state.address() + uint32_t(offsetof(SoundBankSystemState, active_groups)));
  SoundListFreeAll(SoundWorkListAddress());
  SoundListFreeAll(g_sound_bank_state.address() + uint32_t(offsetof(SoundBankSystemState, group_requests)));
  // The helpers go after the banks, since the unloads above run through them. The reader is shut
  // down before its block is freed.
  if (S().reader != 0) SoundBankLoaderShutdown(S().reader);
  SoundHeapFree(S().reader);
  SoundHeapFree(S().unloader);
  S().reader = 0;
  S().unloader = 0;
  S().started = 0;
  return result;
}

// Copies the payload's words into a new tail node; the payload stays with the caller. Without
// memory for the node the list is unchanged.
void SoundRequestListAppend(uint32_t list, uint32_t payload) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundRequestNode));
  if (node == 0) return;
  SoundList& l = GuestRef<SoundList>(list);
  SoundRequestNode& n = GuestRef<SoundRequestNode>(node);
  n.next = 0;
  n.previous = l.tail;
  n.operation = GuestRef<SoundRequest>(payload).operation;
  n.record = GuestRef<SoundRequest>(payload).record;
  if (l.tail != 0) {
    GuestRef<SoundRequestNode>(l.tail).next = node;
  } else {
    // With an empty list the new node is head and tail at once.
    l.head = node;
  }
  l.tail = node;
  l.count = l.count + 1;
}

// An empty list gives the request {0, 0}. Since 0 is also the load operation, the record word is
// what tells the two apart.
uint32_t SoundRequestListPop(uint32_t destination, uint32_t list) {
  SoundList& l = GuestRef<SoundList>(list);
  SoundRequest& d = GuestRef<SoundRequest>(destination);
  const uint32_t head = l.head;
  if (head == 0) {
    d = SoundRequest{0, 0};
    return destination;
  }
  // Both words are read before the unlink takes the node away.
  d.operation = GuestRef<SoundRequestNode>(head).operation;
  d.record = GuestRef<SoundRequestNode>(head).record;
  SoundListUnlink(list, head);
  return destination;
}

}  // namespace tarn::sound
