// Data transfers of the bank and group loaders: data buffers of a memory kind, file reads into
// them, the kind a node's data needs, and deferred copies that a loader starts and polls. Every
// copy is performed at its first poll; the guard words catch requests that were already retired
// or never made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Memory kinds: 1 the data heap; 0, 2 and 3 physical memory aligned to 2048 bytes.
inline constexpr uint32_t kSoundMemoryHeap = 1;
inline constexpr uint32_t kSoundMemoryHighestKind = 3;
inline constexpr uint32_t kSoundMemoryAlignment = 2048;
inline constexpr int32_t kSoundMemoryNone = -2;  // no buffer needed

inline constexpr uint32_t kSoundCopyLive = 0x00112233;
inline constexpr uint32_t kSoundCopyDone = 0x44556677;
inline constexpr uint32_t kSoundWrappedLive = 0x22334455;
inline constexpr uint32_t kSoundWrappedDone = 0x66778899;
inline constexpr uint32_t kSoundTransferLive = 0x11223344;
inline constexpr uint32_t kSoundTransferDone = 0x55667788;

// Poll statuses.
inline constexpr int32_t kSoundTransferInvalid = 0;
inline constexpr int32_t kSoundTransferFailed = 1;
inline constexpr int32_t kSoundTransferPending = 2;
inline constexpr int32_t kSoundTransferComplete = 3;

inline constexpr uint32_t kSoundTransferNoMemory = 10;

struct SoundCopyRequest {
  be<uint32_t> source;
  be<uint32_t> destination;
  be<uint32_t> count;
  be<uint32_t> guard;
};
static_assert(offsetof(SoundCopyRequest, guard) == 12 && sizeof(SoundCopyRequest) == 16);

struct SoundWrappedCopy {
  be<uint32_t> guard;
  be<uint32_t> request;  // SoundCopyRequest
};
static_assert(offsetof(SoundWrappedCopy, request) == 4 && sizeof(SoundWrappedCopy) == 8);

struct SoundTransfer {
  be<uint32_t> guard;
  be<uint32_t> kind;
  be<uint32_t> request;  // SoundCopyRequest for kind 1, SoundWrappedCopy for 0, 2 and 3
};
static_assert(offsetof(SoundTransfer, request) == 8 && sizeof(SoundTransfer) == 12);

uint32_t SoundTransferBufferAlloc(uint32_t size, uint32_t kind);
void SoundTransferBufferFree(uint32_t buffer, uint32_t kind);
// Bytes read; 0 for no file or an unsupported kind.
uint32_t SoundTransferRead(uint32_t file, uint32_t count, uint32_t buffer, uint32_t kind);
// The kind a bank node record's data needs, or kSoundMemoryNone.
int32_t SoundNodeMemoryKind(uint32_t record);
uint32_t SoundTransferKindQuery(uint32_t kind);
// 0 when out of memory (nothing stays allocated) or for an unsupported kind.
uint32_t SoundTransferStart(uint32_t source, uint32_t destination, uint32_t count, uint32_t kind);
// Every status but pending retires and frees the transfer; 0 for anything not a live transfer
// (nothing copied or freed).
int32_t SoundTransferPoll(uint32_t transfer);
uint32_t SoundCopyRequestCreate(uint32_t source, uint32_t destination, uint32_t count);
int32_t SoundCopyRequestRun(uint32_t request);
uint32_t SoundWrappedCopyCreate(uint32_t source, uint32_t destination, uint32_t count);
int32_t SoundWrappedCopyRun(uint32_t wrapper);

}  // namespace tarn::sound
