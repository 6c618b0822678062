/*
 * Hands out data buffers by memory kind and runs copies that are set up first and carried out when
 * polled. A transfer holds a bare copy request for the heap kind, or a wrapper around one for the
 * physical kinds, and a poll passes down that chain and hands the status back up. Each layer
 * carries a guard word that is checked before use, and each layer that has finished marks its
 * guard and frees itself. A caller must therefore drop its handle once a poll reports an end.
 */
#include "game/sound/manager/sound_transfers.h"

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_manager_small.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

// The node record's words at offsets 44 and 48, which tell where types 1 and 6 want their data.
constexpr uint32_t kRecordTypeWord = 2;
constexpr uint32_t kRecordFirstKindWord = 12;
constexpr uint32_t kRecordSecondKindWord = 13;

// Kind 1 is the heap and is left out; a kind above 3 is neither, so callers fall through to their
// failure answer.
bool Physical(uint32_t kind) { return kind == 0 || kind == 2 || kind == 3; }

void RetiredOrUnknown(const char* what, uint32_t address) {
  ORVIX_LOG_DEBUG(orvix::log::core(), "sound transfers: {} {:08X} is not live", what, address);
}

uint32_t NoMemory(const char* what) {
  ORVIX_LOG_WARN(orvix::log::core(), "sound transfers: no room for a {}", what);
  SoundSlotFlagSettle(kSoundTransferNoMemory);
  return 0;
}

// Pending is the one named status left out; it would keep a wrapper or transfer alive for another
// poll.
bool Finished(int32_t status) {
  return status == kSoundTransferInvalid || status == kSoundTransferFailed || status == kSoundTransferComplete;
}

}  // namespace

uint32_t SoundTransferBufferAlloc(uint32_t size, uint32_t kind) {
  if (kind == kSoundMemoryHeap) return SoundOutputHeapAlloc(size);
  if (Physical(kind)) return SoundMgrPhysAlloc2K(size);
  return 0;
}

// The kind must be the one the buffer was allocated with, since it alone decides which allocator
// takes the buffer back.
void SoundTransferBufferFree(uint32_t buffer, uint32_t kind) {
  if (buffer == 0) return;
  if (kind == kSoundMemoryHeap) {
    SoundOutputHeapFree(buffer);
  } else if (Physical(kind)) {
    SoundPhysFree(buffer);
  }
}

uint32_t SoundTransferRead(uint32_t file, uint32_t count, uint32_t buffer, uint32_t kind) {
  // The kind is only checked here; the read itself does not depend on it.
  if (file == kSoundNoFile || kind > kSoundMemoryHighestKind) return 0;
  return SoundFileRead(file, count, buffer);
}

// The two types read the second word in opposite ways. For type 1 with a first word of 0, a
// nonzero second word means the heap and 0 means physical kind 0; for type 6, a nonzero second
// word means no buffer and 0 means the heap.
int32_t SoundNodeMemoryKind(uint32_t record) {
  const SoundBankNodeRecord& r = GuestRef<SoundBankNodeRecord>(record);
  switch (r.word(kRecordTypeWord)) {
    case 1:
      if (r.word(kRecordFirstKindWord) != 0) return kSoundMemoryNone;
      return r.word(kRecordSecondKindWord) != 0 ? int32_t(kSoundMemoryHeap) : 0;
    case 6: return r.word(kRecordSecondKindWord) != 0 ? kSoundMemoryNone : int32_t(kSoundMemoryHeap);
    default: return kSoundMemoryNone;
  }
}

uint32_t SoundTransferKindQuery(uint32_t kind) {
  if (kind >= 2) ORVIX_LOG_DEBUG(orvix::log::core(), "sound transfers: kind {} asked for", kind);
  return 0;
}

uint32_t SoundCopyRequestCreate(uint32_t source, uint32_t destination, uint32_t count) {
  const uint32_t request = SoundHeapAlloc(sizeof(SoundCopyRequest));
  if (request == 0) return NoMemory("copy request");
  GuestRef<SoundCopyRequest>(request) = SoundCopyRequest{source, destination, count, kSoundCopyLive};
  return request;
}

int32_t SoundCopyRequestRun(uint32_t request) {
  if (request == 0 || GuestRef<SoundCopyRequest>(request).guard != kSoundCopyLive) {
    RetiredOrUnknown("copy request", request);
    return kSoundTransferInvalid;
  }
  SoundCopyRequest& r = GuestRef<SoundCopyRequest>(request);
  // A count of 0 skips the copy but still completes and retires the request.
  if (r.count != 0) SoundMemCopy(r.destination, r.source, r.count);
  // The guard is changed before the block is freed, so the live mark does not stay behind in freed
  // memory.
  r.guard = kSoundCopyDone;
  SoundHeapFree(request);
  return kSoundTransferComplete;
}

uint32_t SoundWrappedCopyCreate(uint32_t source, uint32_t destination, uint32_t count) {
  const uint32_t wrapper = SoundHeapAlloc(sizeof(SoundWrappedCopy));
  if (wrapper == 0) return NoMemory("wrapped copy");
  const uint32_t request = SoundCopyRequestCreate(source, destination, count);
  // The wrapper was allocated first, so it must be given back when its request cannot be made.
  if (request == 0) {
    SoundHeapFree(wrapper);
    return 0;
  }
  GuestRef<SoundWrappedCopy>(wrapper) = SoundWrappedCopy{kSoundWrappedLive, request};
  return wrapper;
}

int32_t SoundWrappedCopyRun(uint32_t wrapper) {
  if (wrapper == 0 || GuestRef<SoundWrappedCopy>(wrapper).guard != kSoundWrappedLive) {
    RetiredOrUnknown("wrapped copy", wrapper);
    return kSoundTransferInvalid;
  }
  SoundWrappedCopy& w = GuestRef<SoundWrappedCopy>(wrapper);
  // The request frees itself in this call, so its address in the wrapper is stale afterwards; the
  // wrapper is retired on the same status.
  const int32_t status = SoundCopyRequestRun(w.request);
  if (Finished(status)) {
    w.guard = kSoundWrappedDone;
    SoundHeapFree(wrapper);
  }
  return status;
}

uint32_t SoundTransferStart(uint32_t source, uint32_t destination, uint32_t count, uint32_t kind) {
  const uint32_t transfer = SoundHeapAlloc(sizeof(SoundTransfer));
  if (transfer == 0) return NoMemory("transfer");
  uint32_t request = 0;
  if (kind == kSoundMemoryHeap) {
    request = SoundCopyRequestCreate(source, destination, count);
  } else if (Physical(kind)) {
    request = SoundWrappedCopyCreate(source, destination, count);
  }
  // Reached both when memory runs out and for an unsupported kind: kind 4 matches neither branch,
  // so the request stays 0 and the transfer block is freed.
  if (request == 0) {
    SoundHeapFree(transfer);
    return 0;
  }
  GuestRef<SoundTransfer>(transfer) = SoundTransfer{kSoundTransferLive, kind, request};
  return transfer;
}

// For kind 2 one poll runs the wrapper, which runs the request; the copy is made, status 3 comes
// back, and the request, the wrapper and the transfer are freed in that order.
int32_t SoundTransferPoll(uint32_t transfer) {
  if (transfer == 0 || GuestRef<SoundTransfer>(transfer).guard != kSoundTransferLive) {
    RetiredOrUnknown("transfer", transfer);
    return kSoundTransferInvalid;
  }
  SoundTransfer& t = GuestRef<SoundTransfer>(transfer);
  int32_t status = kSoundTransferInvalid;
  if (t.kind == kSoundMemoryHeap) {
    status = SoundCopyRequestRun(t.request);
  } else if (Physical(t.kind)) {
    status = SoundWrappedCopyRun(t.request);
  }
  if (Finished(status)) {
    t.guard = kSoundTransferDone;
    SoundHeapFree(transfer);
  }
  return status;
}

}  // namespace tarn::sound
