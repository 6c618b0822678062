// Making a bank node's payload from its record: at once for the built types, or through the
// device's asynchronous load for type 1, polled by the caller. A make that polls waits a bounded
// number of yields, since its callers may hold lock A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

inline constexpr uint32_t kSoundNodeTypeUnknownReport = 24;
inline constexpr uint32_t kSoundNodeRequestNoMemory = 10;
// Polls of a pending load before a make gives up on it.
inline constexpr uint32_t kSoundNodeMakePolls = 1u << 16;

struct SoundNodeCopyReq {
  be<uint32_t> target;   // the node
  be<int32_t> load_id;   // the device's load for type 1, else -1
  be<uint32_t> done;     // 1 when the payload was made at once
};
static_assert(offsetof(SoundNodeCopyReq, load_id) == 4 && sizeof(SoundNodeCopyReq) == 12);

// Poll results besides the device's load statuses.
inline constexpr int32_t kSoundNodeNoRequest = 0;
inline constexpr uint32_t kSoundNodeRequestFailed = UINT32_MAX;  // the request word -1

// Under lock B: a type-1 node's bank wave entry registered with the device (SoundMgrDeviceCallA),
// which describes it into the node, data being the bank's sample data it names, and the device's
// load started behind it: the load id, or -1 without a device or lock or when the device refuses
// the wave. And the status of a load (failed without them). A load that ends other than done
// leaves the node's payload 0, so that the manager does not play it.
int32_t SoundMgrLoadStart(uint32_t record, uint32_t node, const SoundBlob& data, const SoundBlob& blob);
uint32_t SoundMgrDeviceLoadStatus(int32_t load_id);

// node.type = record.type and node.payload = the type's copy; types without one report code 24
// and store 0. Returns the payload word.
uint32_t SoundNodeCopyPayload(uint32_t record, uint32_t node, uint32_t data, const SoundBlob& blob);
// The request's address, or kSoundNodeRequestFailed.
uint32_t SoundNodeCopyRequest(uint32_t record, uint32_t node, const SoundBlob& data, const SoundBlob& blob);
// 0 for no request (0 or -1), 2 pending (the request stays), 3 done, or the load's failure; every
// result but 2 frees the request.
int32_t SoundNodeCopyPoll(uint32_t request);
// 1 when the node was made. A load still pending after kSoundNodeMakePolls fails the make with
// payload 0 (logged).
int32_t SoundNodeMake(uint32_t record, uint32_t node, const SoundBlob& data, const SoundBlob& blob);
// The payload word, 0 for a null node.
uint32_t SoundNodePayload(uint32_t node);
// Under lock B: a type-1 node's wave let go by the device, when there is one: the node's segment
// record is cleared, so a later voice of it has no data; a null node, another type or no device
// changes nothing.
void SoundNodeWaveRelease(uint32_t node);
// Type 1 and 6 nodes release their wave (SoundNodeWaveRelease); then payload and type back to 0.
void SoundNodeRelease(uint32_t node);
// A type-1 record's word that marks a streamed wave (the bank wave entry's +44).
inline constexpr uint32_t kSoundNodeRecordStreamedWord = 12;
// A type-6 record's word that places its data in a stream (the record's +48), also its memory kind.
inline constexpr uint32_t kSoundNodeType6PlacedWord = 13;
// Whether a type-1 or type-6 record's data needs no group: 1 for a streamed wave or a type-6 node
// placed in a stream, read from its file; 0 for every other record, whose data comes from the
// bank's blocks or a group's chunk.
int32_t SoundNodeRecordIsResident(uint32_t record);

}  // namespace tarn::sound
