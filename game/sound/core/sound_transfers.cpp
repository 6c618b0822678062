/*
 * Hands out data buffers by memory kind and performs block copies in two steps. SoundTransferStart
 * stores its four arguments in a heap record and moves no data. SoundTransferPoll then makes the
 * copy and frees that record, so source and destination have to stay valid until the poll.
 */
#include "game/sound/core/sound_transfers.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_node_copies.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

using core::GuestRef;

uint32_t SoundTransferBufferAlloc(uint32_t size, uint32_t kind) {
  const uint32_t bytes = size == 0 ? 1 : size;
  if (kind == kSoundTransferHeapKind) return SoundHeapAlloc(bytes);
  if (kind == 0 || kind == 2 || kind == 3) return SoundPhysAlloc(bytes, kSoundTransferAlignment);
  return 0;
}

void SoundTransferBufferFree(uint32_t buffer, uint32_t kind) {
  if (buffer == 0) return;
  if (kind == kSoundTransferHeapKind) {
    SoundHeapFree(buffer);
  } else if (kind == 0 || kind == 2 || kind == 3) {
    SoundPhysFree(buffer);
  }
}

uint32_t SoundTransferKindQuery(uint32_t) { return 0; }

uint32_t SoundTransferStart(uint32_t source, uint32_t destination, uint32_t count, uint32_t kind) {
  core::LeastFormCallRecord("SoundTransferStart", destination, count, kind);
  const uint32_t transfer = SoundHeapAlloc(sizeof(SoundTransfer));
  if (transfer != 0) GuestRef<SoundTransfer>(transfer) = SoundTransfer{source, destination, count, kind};
  return transfer;
}

int32_t SoundTransferPoll(uint32_t transfer) {
  if (transfer == 0) return 0;
  const SoundTransfer t = GuestRef<SoundTransfer>(transfer);
  SoundMemCopy(t.destination, t.source, t.count);
  // The record is gone after this, so a transfer that has answered kSoundTransferDone must not be
  // polled again.
  SoundHeapFree(transfer);
  return int32_t(kSoundTransferDone);
}

int32_t SoundNodeMemoryKind(uint32_t record) {
  const SoundBankNodeRecord& r = GuestRef<SoundBankNodeRecord>(record);
  // The data-kind words at record offsets 44 and 48.
  const uint32_t first = r.word(12), second = r.word(13);
  switch (r.word(2)) {
    // With first 0, a second of 5 gives kind 1 (engine heap) and a second of 0 gives kind 0
    // (physical memory).
    case 1: return first != 0 ? kSoundNoMemoryKind : (second != 0 ? 1 : 0);
    case 6: return second != 0 ? kSoundNoMemoryKind : 1;
    default: return kSoundNoMemoryKind;
  }
}

}  // namespace tarn::sound
