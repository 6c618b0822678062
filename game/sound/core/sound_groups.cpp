/*
 * Loads and unloads named groups of banks. Requests wait on a list until SoundGroupRequestsProcess
 * moves the groups' states, sums the changes on each bank's request_count and settles them into
 * bank requests. The group then sits on the active list, where SoundGroupsStep polls its banks
 * until the load or unload has ended. Lists, table and loader state are shared under lock A, which
 * is taken again by nested calls and so must allow re-entry by its holder. A table has to be
 * installed first, since processing does nothing unless loader_state is kSoundLoaderGroups.
 */
#include "game/sound/core/sound_groups.h"

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_banks.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/voices/sound_list_append.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// Bounds of the loops that wait on work: a step reads at most one chunk of one bank file.
constexpr uint32_t kStepLimit = 1u << 16;
// Ends the walk of a list whose links form a loop, which would otherwise hold lock A for ever.
constexpr uint32_t kListWalkLimit = 1u << 16;

SoundBankSystemState& S() { return *g_sound_bank_state; }
SoundGroup& G(uint32_t group) { return GuestRef<SoundGroup>(group); }
// The groups with bank work under way; each node's payload is the group's address.
uint32_t ActiveList() { return SoundBankSetProgressListAddress(); }
uint32_t RequestList() {
  return g_sound_bank_state.address() + uint32_t(offsetof(SoundBankSystemState, group_requests));
}
uint32_t ElementAt(uint32_t group, uint32_t i) { return G(group).elements + i * uint32_t(sizeof(SoundGroupElement)); }
// A negative count reads as 0; converted straight to unsigned it would send the element loops far
// past the array.
uint32_t ElementCount(uint32_t group) { return G(group).count > 0 ? uint32_t(int32_t(G(group).count)) : 0; }
SoundGroupElement& E(uint32_t element) { return GuestRef<SoundGroupElement>(element); }

void Report() { SoundSlotFlagSettle(kSoundReportRequest); }

bool Terminated(uint32_t text, uint32_t capacity) {
  for (uint32_t i = 0; i < capacity; ++i) {
    if (GuestRef<uint8_t>(text + i) == 0) return true;
  }
  return false;
}

// The source table {entries, count} is refused unless every name ends inside its field and no
// count is negative; total gets the bytes of its copy.
bool TableFits(uint32_t entries, int32_t n, uint64_t& total) {
  total = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t entry = entries + uint32_t(i) * uint32_t(sizeof(SoundGroup));
    const int32_t count = G(entry).count;
    if (!Terminated(entry, kSoundGroupNameBytes) || count < 0) return false;
    for (int32_t j = 0; j < count; ++j) {
      if (!Terminated(G(entry).elements + uint32_t(j) * uint32_t(sizeof(SoundGroupElement)), kSoundGroupBankNameBytes)) {
        return false;
      }
    }
    // Two groups with 3 and 1 elements take 2 * 48 + 4 * 16 = 160 bytes.
    total += sizeof(SoundGroup) + uint64_t(count) * sizeof(SoundGroupElement);
    // The heap takes a 32-bit size, so a larger total is refused here instead of being cut to a
    // block that is too small.
    if (total > UINT32_MAX) return false;
  }
  return true;
}

// The name is resolved before anything is queued. An unknown name is reported, while a mode above
// 1 returns 0 silently. A returned group means only that the request was queued: with mode 0 it
// may already have been rejected because of the group's state.
uint32_t QueueGroupRequest(uint32_t operation, uint32_t name, uint32_t mode) {
  SoundLockAScope lock;
  if (!lock) return 0;
  const uint32_t group = SoundGroupFind(name);
  if (group == 0) {
    Report();
    return 0;
  }
  if (mode > 1) return 0;
  const uint32_t payload = SoundHeapAlloc(sizeof(SoundRequest));
  if (payload == 0) return 0;
  GuestRef<SoundRequest>(payload) = SoundRequest{operation, group};
  SoundRequestListAppend(RequestList(), payload);
  // The queue's node carries operation and record itself, so this block is needed only for the
  // append.
  SoundHeapFree(payload);
  if (mode == 0) SoundGroupRequestsProcess();
  return group;
}

bool OnList(uint32_t list, uint32_t payload) {
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0 && walked < kListWalkLimit;
       node = GuestRef<SoundListNode>(node).next, ++walked) {
    if (GuestRef<SoundListNode>(node).payload == payload) return true;
  }
  return false;
}

// Turns the banks' pending reference changes of the group's elements into bank requests.
void SettleElements(uint32_t group) {
  for (uint32_t i = 0; i < ElementCount(group); ++i) {
    SoundGroupElement& e = E(ElementAt(group, i));
    const uint32_t element = ElementAt(group, i);
    // Asked with 0 here; BanksOfRequestsExist has already asked with 1 for the same elements, so
    // the banks exist by now.
    const uint32_t bank = SoundBankFindOrCreate(element, 0);
    if (bank == 0) continue;
    SoundBankDescriptor& b = GuestRef<SoundBankDescriptor>(bank);
    int32_t delta = b.request_count;
    const int32_t count = b.load_count;
    if (delta == 0) continue;
    // Keeps the count from going below zero: 1 reference with a change of -3 becomes a change of
    // -1.
    if (delta < 0 && count < -delta) delta = -count;
    // A bank with no references and a change of +1 gets a load request (0 < 1). With 1 reference
    // and +1 neither branch runs, and only the count rises to 2.
    if (count < delta) {
      e.unload_bank = 0;
      e.load_bank = SoundBankRequestLoad(bank + uint32_t(offsetof(SoundBankDescriptor, name)), 0);
      if (e.load_bank == 0) Report();
    } else if (count + delta == 0) {
      // The last reference goes, as with 1 and -1. With 2 and -1 the bank stays loaded for its
      // other holder.
      e.load_bank = 0;
      e.unload_bank = SoundBankRequestUnload(bank + uint32_t(offsetof(SoundBankDescriptor, name)));
      if (e.unload_bank == 0) Report();
    }
    // Cleared so that another element naming the same bank, in this group or a later one, finds no
    // change and does not apply it twice.
    b.request_count = 0;
    b.load_count = count + delta;
  }
}

// Only sums the changes, without starting any work. When one group is unloaded and another loaded
// in the same pass, a bank they share gets -1 and +1 and is left alone by SettleElements.
void AddDeltas(uint32_t group, int32_t step) {
  for (uint32_t i = 0; i < ElementCount(group); ++i) {
    const uint32_t bank = SoundBankFindOrCreate(ElementAt(group, i), 0);
    if (bank != 0) GuestRef<SoundBankDescriptor>(bank).request_count = GuestRef<SoundBankDescriptor>(bank).request_count + step;
  }
}

// Every bank the queued requests name exists afterwards, or false with none of them applied.
bool BanksOfRequestsExist() {
  // Runs before any state or count is touched, so a failure leaves the requests queued and the
  // groups as they were.
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(RequestList()).head; node != 0 && walked < kListWalkLimit;
       node = GuestRef<SoundRequestNode>(node).next, ++walked) {
    const uint32_t group = GuestRef<SoundRequestNode>(node).record;
    for (uint32_t i = 0; i < ElementCount(group); ++i) {
      if (SoundBankFindOrCreate(ElementAt(group, i), 1) == 0) return false;
    }
  }
  return true;
}

// Takes the node on the active list, not the group's address.
void UnlinkGroup(uint32_t node) { SoundListUnlink(ActiveList(), node); }

// After a failed load: each bank the set held alone is unloaded, and the set's hold on every
// bank it names is given back.
void ReleaseBanks(uint32_t group) {
  for (uint32_t i = 0; i < ElementCount(group); ++i) {
    SoundGroupElement& e = E(ElementAt(group, i));
    const uint32_t bank = SoundBankFindOrCreate(ElementAt(group, i), 0);
    if (bank == 0) continue;
    SoundBankDescriptor& b = GuestRef<SoundBankDescriptor>(bank);
    // A count of 1 means this group is the only holder. At 2 the bank stays for the other group
    // and only the count drops.
    if (b.load_count == 1) {
      e.unload_bank = SoundBankRequestUnload(bank + uint32_t(offsetof(SoundBankDescriptor, name)));
      if (e.unload_bank == 0) Report();
    }
    b.load_count = b.load_count - 1;
  }
}

// Under lock A: finds the set again by its name and applies the request {operation, set} at
// once; false (reported) when the set is gone.
bool RequestAgain(uint32_t operation, uint32_t group) {
  SoundLockAScope lock;
  if (!lock) return false;
  // The group's address serves as the name to look for, because name is the first field of
  // SoundGroup.
  const uint32_t found = SoundGroupFind(group);
  if (found == 0) {
    Report();
    return false;
  }
  const uint32_t payload = SoundHeapAlloc(sizeof(SoundRequest));
  if (payload == 0) return false;
  GuestRef<SoundRequest>(payload) = SoundRequest{operation, found};
  SoundRequestListAppend(RequestList(), payload);
  SoundHeapFree(payload);
  // Processes the whole queue, so requests queued earlier with mode 1 are applied along with this
  // one.
  SoundGroupRequestsProcess();
  return true;
}

}  // namespace

// The old table is dropped before the new one is checked, so a refused table or a failed
// allocation ends with no groups. Group addresses point into the table's block and must not be
// used after this call.
void SoundGroupTableInstall(uint32_t pair) {
  SoundLockAScope lock;
  if (!lock) return;
  SoundHeapFree(S().group_table);
  S().group_table = 0;
  S().group_count = 0;
  const uint32_t entries = GuestRef<be<uint32_t>>(pair);
  const int32_t n = GuestRef<be<int32_t>>(pair + 4);
  uint32_t block = 0;
  uint64_t total = 0;
  if (n > 0) {
    if (!TableFits(entries, n, total)) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound groups: a table of {} groups with an unterminated name or a negative "
                      "count is refused", n);
    } else if (total != 0) {
      // One block holds the n group records and behind them the element arrays in group order. For
      // groups with 3 and 1 elements the records fill bytes 0 to 95, and the arrays start at 96
      // and 144.
      block = SoundHeapAlloc(uint32_t(total));
    }
  }
  S().group_table = block;
  S().group_count = block != 0 ? n : 0;
  if (block != 0) {
    SoundMemCopy(block, entries, uint32_t(n) * uint32_t(sizeof(SoundGroup)));
    uint32_t area = block + uint32_t(n) * uint32_t(sizeof(SoundGroup));
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t group = block + uint32_t(i) * uint32_t(sizeof(SoundGroup));
      const uint32_t source = entries + uint32_t(i) * uint32_t(sizeof(SoundGroup));
      const uint32_t count = uint32_t(int32_t(G(source).count));
      // The copied record still points at the source's elements; it has to point into the block,
      // so that the source is not needed later.
      G(group).elements = area;
      G(group).count = int32_t(count);
      G(group).state = kSoundGroupUnloaded;
      SoundMemCopy(area, G(source).elements, count * uint32_t(sizeof(SoundGroupElement)));
      for (uint32_t j = 0; j < count; ++j) {
        // Values left over from the source would be polled by the step functions as bank requests
        // under way.
        E(area + j * uint32_t(sizeof(SoundGroupElement))).load_bank = 0;
        E(area + j * uint32_t(sizeof(SoundGroupElement))).unload_bank = 0;
      }
      area += count * uint32_t(sizeof(SoundGroupElement));
    }
  }
  // Also reached after a refusal. Without groups SoundLoaderRun still pumps the banks, but group
  // requests are not processed.
  S().loader_state = S().group_count > 0 ? kSoundLoaderGroups : kSoundLoaderNoGroups;
}

// With the count at 0, SoundGroupFind returns 0 for every name, so new requests are turned away.
void SoundGroupTableRelease() {
  SoundLockAScope lock;
  if (!lock) return;
  SoundHeapFree(S().group_table);
  S().group_table = 0;
  S().group_count = 0;
}

// Takes no lock; its callers here hold lock A. The first match wins, so a second group of the same
// name cannot be reached by name.
uint32_t SoundGroupFind(uint32_t name) {
  const int32_t n = S().group_count;
  for (int32_t i = 0; i < n && S().group_table != 0; ++i) {
    const uint32_t group = S().group_table + uint32_t(i) * uint32_t(sizeof(SoundGroup));
    if (SoundNamesEqual(name, group, kSoundGroupNameBytes)) return group;
  }
  return 0;
}

uint32_t SoundBankSetRequestLoad(uint32_t name, uint32_t mode) { return QueueGroupRequest(kSoundRequestLoad, name, mode); }
uint32_t SoundGroupUnloadRequest(uint32_t name, uint32_t mode) {
  return QueueGroupRequest(kSoundRequestUnload, name, mode);
}
uint32_t SoundGroupLoadRequestThunk(uint32_t name, uint32_t mode) { return SoundBankSetRequestLoad(name, mode); }
uint32_t SoundBankSetRequestUnloadB(uint32_t name, uint32_t mode) { return SoundGroupUnloadRequest(name, mode); }

// Moves only the group's state. The caller adds the references when this returns 1, so the two
// must stay together or the banks' counts no longer match the groups.
uint32_t SoundBankSetApplyRequest(uint32_t payload) {
  const SoundRequest r = GuestRef<SoundRequest>(payload);
  SoundGroup& g = G(r.record);
  const uint32_t state = g.state;
  if (r.operation == kSoundRequestLoad) {
    // A load is accepted while the group is still unloading, and an unload below while it is still
    // loading; the newer request takes over the state.
    if (state == kSoundGroupLoadFailed || state == kSoundGroupUnloading || state == kSoundGroupUnloaded) {
      g.state = kSoundGroupLoading;
      return 1;
    }
    if (state == kSoundGroupLoading || state == kSoundGroupLoaded) Report();
    return 0;
  }
  if (r.operation == kSoundRequestUnload) {
    if (state == kSoundGroupLoading || state == kSoundGroupLoaded || state == kSoundGroupLoadFailed) {
      g.state = kSoundGroupUnloading;
      return 1;
    }
    if (state == kSoundGroupUnloading || state == kSoundGroupUnloaded) Report();
  }
  return 0;
}

// Works in two passes: the first moves states and sums the changes of all requests, the second
// settles them. Settling inside the first pass would start bank work that a later request in the
// queue cancels.
void SoundGroupRequestsProcess() {
  // The ambient layer walks the bank list under mutex A on its own thread: the loader thread's
  // call takes it too.
  SoundLockAScope lock;
  if (!lock || S().loader_state != kSoundLoaderGroups) return;
  if (!BanksOfRequestsExist()) {
    Report();
    return;
  }
  const uint32_t list = RequestList();
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(list).head; node != 0 && walked < kListWalkLimit; ++walked) {
    // Read before the node may be unlinked below.
    const uint32_t next = GuestRef<SoundRequestNode>(node).next;
    const uint32_t payload = node + uint32_t(offsetof(SoundRequestNode, operation));
    if (SoundBankSetApplyRequest(payload) != 0) {
      AddDeltas(GuestRef<SoundRequest>(payload).record,
                GuestRef<SoundRequest>(payload).operation == kSoundRequestLoad ? 1 : -1);
    } else {
      SoundListUnlink(list, node);
    }
    node = next;
  }
  const uint32_t popped = SoundHeapAlloc(sizeof(SoundRequest));
  if (popped == 0) return;
  for (walked = 0; GuestRef<SoundList>(list).head != 0 && walked < kListWalkLimit; ++walked) {
    SoundRequestListPop(popped, list);
    const uint32_t group = GuestRef<SoundRequest>(popped).record;
    SettleElements(group);
    // The buffer is used again: its first word becomes the payload, the group's address, for the
    // append to the active list.
    GuestRef<be<uint32_t>>(popped) = group;
    // A loaded group with an unload and then a load queued is popped twice but must be listed
    // once. Its changes cancel, so no bank work starts, and the next step finds nothing
    // outstanding and marks it loaded again.
    if (!OnList(ActiveList(), group)) SoundListAppend(ActiveList(), popped);
  }
  SoundHeapFree(popped);
}

void SoundGroupRequestsProcessThunk() { SoundGroupRequestsProcess(); }

uint32_t SoundBankSetLoadStep(uint32_t group) {
  // A group without banks has nothing to wait for.
  if (G(group).count < 1) {
    G(group).state = kSoundGroupLoaded;
    return 1;
  }
  uint32_t done = 1;
  bool failed = false;
  for (uint32_t i = 0; i < ElementCount(group) && !failed; ++i) {
    SoundGroupElement& e = E(ElementAt(group, i));
    // 0 means that no load is outstanding for this element, either because it has ended or because
    // none was asked for.
    if (e.load_bank == 0) continue;
    switch (SoundBankLoadProgress(e.load_bank)) {
      case kSoundStatusLoaded: e.load_bank = 0; break;
      // A pending bank does not end the loop, so the banks behind it are still polled in this
      // step.
      case kSoundStatusPending: done = 0; break;
      case kSoundStatusFailed:
        G(group).state = kSoundGroupLoadFailed;
        e.load_bank = 0;
        failed = true;
        break;
      case kSoundStatusOther:
        G(group).state = 0;
        e.load_bank = 0;
        failed = true;
        break;
      default: failed = true; break;
    }
  }
  if (!failed) {
    if (done != 0) G(group).state = kSoundGroupLoaded;
    return done;
  }
  // Replaces the state set in the switch: whatever went wrong, the group goes through unloading,
  // and that is what later status queries see.
  G(group).state = kSoundGroupUnloading;
  ReleaseBanks(group);
  // Still in progress: the bank-set pump keeps the set until the unloads of its banks have ended
  // and moves it on to unloaded; taken off now it would stay unloading for good.
  return 0;
}

void SoundGroupsStep() {
  SoundLockAScope lock;
  if (!lock) return;
  // Pumped first, so that the polls below already see the progress made in this step.
  SoundLoaderPump();
  uint32_t walked = 0;
  for (uint32_t node = GuestRef<SoundList>(ActiveList()).head; node != 0 && walked < kListWalkLimit; ++walked) {
    // Read first, because the node may be unlinked before the loop moves on.
    const uint32_t next = GuestRef<SoundListNode>(node).next;
    const uint32_t group = GuestRef<SoundListNode>(node).payload;
    if (G(group).state == kSoundGroupLoading) {
      if (SoundBankSetLoadStep(group) != 0) UnlinkGroup(node);
    } else if (G(group).state == kSoundGroupUnloading) {
      bool complete = true;
      for (uint32_t i = 0; i < ElementCount(group); ++i) {
        SoundGroupElement& e = E(ElementAt(group, i));
        if (e.unload_bank == 0) continue;
        const uint32_t status = SoundBankUnloadProgress(e.unload_bank);
        // Only a pending unload holds the group back; an element with another status does not
        // delay it.
        if (status == kSoundUnloadPending) complete = false;
        if (status == kSoundUnloadDone) e.unload_bank = 0;
      }
      if (complete) {
        G(group).state = kSoundGroupUnloaded;
        UnlinkGroup(node);
      }
    }
    node = next;
  }
}

// The request functions return 0 for an unknown name, so their result can be passed straight in:
// it is reported and answered with kSoundStatusOther.
uint32_t SoundGroupLoadStatus(uint32_t group) {
  SoundLockAScope lock;
  if (!lock) return kSoundStatusOther;
  if (group == 0) {
    Report();
    return kSoundStatusOther;
  }
  switch (uint32_t(G(group).state)) {
    case kSoundGroupLoading: return kSoundStatusPending;
    case kSoundGroupLoaded: return kSoundStatusLoaded;
    case kSoundGroupLoadFailed: return kSoundStatusFailed;
    default:
      ORVIX_LOG_DEBUG(orvix::log::core(), "sound groups: load status of a group in state {}", uint32_t(G(group).state));
      Report();
      return kSoundStatusOther;
  }
}
uint32_t SoundBankSetLoadProgressB(uint32_t group) { return SoundGroupLoadStatus(group); }

// Answers only for a group that is unloading or unloaded; in other states the query is reported,
// so ask only after an unload request.
uint32_t SoundGroupUnloadStatus(uint32_t group) {
  SoundLockAScope lock;
  if (!lock) return kSoundStatusOther;
  if (group == 0) {
    Report();
    return kSoundStatusOther;
  }
  switch (uint32_t(G(group).state)) {
    case kSoundGroupUnloading: return kSoundUnloadPending;
    case kSoundGroupUnloaded: return kSoundUnloadDone;
    default: Report(); return kSoundStatusOther;
  }
}
uint32_t SoundGroupUnloadStatusThunk(uint32_t group) { return SoundGroupUnloadStatus(group); }

// Lock A is held for the whole run, so the budget also limits how long other threads wait for it.
// At least one step is made before the time is checked.
void SoundLoaderRun(float budget) {
  SoundLockAScope lock;
  if (!lock) return;
  const auto step = [] {
    if (S().loader_state == kSoundLoaderNoGroups) {
      SoundLoaderPump();
    } else if (S().loader_state == kSoundLoaderGroups) {
      SoundGroupsStep();
    }
  };
  if (budget == kSoundZero) return step();
  const uint32_t timer = SoundTimerCreate();
  // Without a timer the budget cannot be kept, so no step is made.
  if (timer == kSoundNoTimer || timer == 0) return;
  // A budget of 5 gives a limit of 0.005 timer seconds.
  const double limit = double(budget) * kSoundTimeConversion;
  for (uint32_t i = 0; i < kStepLimit; ++i) {
    step();
    if (double(SoundTimerRead(timer)) >= limit || SoundLoaderBusy() == 0) break;
  }
  SoundHandleFree(timer);
}

// First applies what is queued and steps until the active list is empty, so that no group is
// caught in the middle of a load or unload. Lock A is not held across the pass; the functions
// called take it for themselves.
void SoundBankSetReloadPass() {
  SoundGroupRequestsProcess();
  SoundBoundedWait("the bank-set queue before a reload", [] {
    if (GuestRef<SoundList>(SoundBankSetProgressListAddress()).count == 0) return true;
    SoundGroupsStep();
    return false;
  });
  // The loaded sets, remembered by address: the table does not change during the pass.
  std::vector<uint32_t> remembered;
  for (int32_t i = 0; i < S().group_count; ++i) {
    const uint32_t group = S().group_table + uint32_t(i) * uint32_t(sizeof(SoundGroup));
    if (G(group).state != kSoundGroupLoaded) continue;
    if (RequestAgain(kSoundRequestUnload, group)) {
      SoundBoundedWait("a bank-set unload of a reload", [&] {
        SoundGroupsStep();
        return SoundGroupUnloadStatus(group) != kSoundUnloadPending;
      });
    }
    remembered.push_back(group);
  }
  // Loading starts only after the unload loop has ended. Were each group loaded again at once, a
  // bank shared by two groups would keep a reference throughout and not be loaded afresh.
  for (const uint32_t group : remembered) {
    if (!RequestAgain(kSoundRequestLoad, group)) continue;
    SoundBoundedWait("a bank-set load of a reload", [&] {
      SoundGroupsStep();
      return SoundGroupLoadStatus(group) != kSoundStatusPending;
    });
  }
}

}  // namespace tarn::sound
