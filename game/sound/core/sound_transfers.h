// Least forms of the data transfers: block buffers by memory kind and the block copy, which
// here is carried out when it is first polled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundTransferHeapKind = 1;
inline constexpr uint32_t kSoundTransferAlignment = 2048;
inline constexpr uint32_t kSoundTransferRunning = 2;
inline constexpr uint32_t kSoundTransferDone = 3;
inline constexpr int32_t kSoundNoMemoryKind = -2;

struct SoundTransfer {
  be<uint32_t> source;
  be<uint32_t> destination;
  be<uint32_t> count;
  be<uint32_t> kind;
};
static_assert(offsetof(SoundTransfer, count) == 8 && sizeof(SoundTransfer) == 16);

// Kind 1 from the engine heap, kinds 0, 2 and 3 physical memory aligned to 2048; 0 for any other
// kind. A 0-byte block still gets an address, so that its owner can tell it from a failure.
uint32_t SoundTransferBufferAlloc(uint32_t size, uint32_t kind);
void SoundTransferBufferFree(uint32_t buffer, uint32_t kind);
// 0 for every kind: no kind is transient in this engine.
uint32_t SoundTransferKindQuery(uint32_t kind);
uint32_t SoundTransferStart(uint32_t source, uint32_t destination, uint32_t count, uint32_t kind);
// kSoundTransferDone once the copy is made (the transfer is then freed), 0 for no transfer.
int32_t SoundTransferPoll(uint32_t transfer);
// The memory kind a type-1 or type-6 node record's data needs, kSoundNoMemoryKind for none.
int32_t SoundNodeMemoryKind(uint32_t record);

}  // namespace tarn::sound
