#include "game/sound/manager/sound_node_make.h"

#include <thread>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/manager/sound_mgr_device_calls.h"
#include "game/sound/output/sound_output_device.h"
#include "game/sound/output/sound_wave_record.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

constexpr uint32_t kPayloadWord = 4;
constexpr uint32_t kWaveNodeType = 1;

SoundBankNode& Node(uint32_t node) { return GuestRef<SoundBankNode>(node); }

SoundNodeCopyReq& Request(uint32_t request) { return GuestRef<SoundNodeCopyReq>(request); }
uint32_t Device() { return GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()); }

}  // namespace

int32_t SoundMgrLoadStart(uint32_t record, uint32_t node, const SoundBlob& data, const SoundBlob& blob) {
  const SoundLockBScope lock;
  if (!lock) return -1;
  // The device describes the bank's wave entry into the node, or refuses it.
  if (int32_t(SoundMgrDeviceCallA(record, node, data, blob)) == -1) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound node {:08X}: the device does not take its wave", Node(node).word(1));
    return -1;
  }
  return SoundOutputDeviceLoadStart(Device());
}

uint32_t SoundMgrDeviceLoadStatus(int32_t load_id) {
  const SoundLockBScope lock;
  if (!lock) return kSoundLoadFailed;
  return SoundOutputDeviceLoadStatus(Device(), load_id);
}

uint32_t SoundNodeCopyPayload(uint32_t record, uint32_t node, uint32_t data, const SoundBlob& blob) {
  SoundBankNode& n = Node(node);
  const uint32_t type = GuestRef<SoundBankNodeRecord>(record).word(2);
  n.word(2) = type;
  uint32_t payload = 0;
  switch (type) {
    case kSoundNodeTypeSequence: payload = SoundSequenceBuild(record, node, blob); break;
    case kSoundNodeTypeSwitch: payload = SoundSwitchCopyPayload(record, node, blob); break;
    case kSoundNodeTypeRandom: payload = SoundRandomCopyPayload(record, node, blob); break;
    case kSoundNodeTypePlaylist: payload = SoundPlaylistCopyPayload(record, node, blob); break;
    case 6: payload = SoundNodeType6Copy(record, node, data, blob); break;
    case kSoundNodeTypeLayer: payload = SoundLayerCopyPayload(record, node, blob); break;
    case 8: payload = SoundNodeType8Copy(record, node); break;
    case 9: payload = SoundNodeType9Copy(record, node, blob); break;
    default:
      // Type 1 is loaded, never copied.
      ORVIX_LOG_WARN(orvix::log::core(), "sound node {:08X}: no copy for type {}", n.word(1), type);
      SoundSlotFlagSettle(kSoundNodeTypeUnknownReport);
      break;
  }
  n.word(kPayloadWord) = payload;
  return payload;
}

uint32_t SoundNodeCopyRequest(uint32_t record, uint32_t node, const SoundBlob& data, const SoundBlob& blob) {
  const uint32_t request = SoundHeapAlloc(sizeof(SoundNodeCopyReq));
  if (request == 0) {
    SoundSlotFlagSettle(kSoundNodeRequestNoMemory);
    return kSoundNodeRequestFailed;
  }
  SoundNodeCopyReq& r = Request(request);
  r.target = node;
  r.load_id = -1;
  r.done = 0;
  if (GuestRef<SoundBankNodeRecord>(record).word(2) == 1) {
    Node(node).word(2) = 1;
    Node(node).word(kPayloadWord) = 0;  // no data until the load is done
    const int32_t id = SoundMgrLoadStart(record, node, data, blob);
    if (id != -1) {
      r.load_id = id;
      return request;
    }
  } else if (SoundNodeCopyPayload(record, node, data.base, blob) != 0) {
    r.done = 1;
    return request;
  }
  SoundHeapFree(request);
  return kSoundNodeRequestFailed;
}

int32_t SoundNodeCopyPoll(uint32_t request) {
  if (request == 0 || request == kSoundNodeRequestFailed) return kSoundNodeNoRequest;
  SoundNodeCopyReq& r = Request(request);
  if (r.done != 0) {
    SoundHeapFree(request);
    return int32_t(kSoundLoadDone);
  }
  const uint32_t status = SoundMgrDeviceLoadStatus(r.load_id);
  if (status == kSoundLoadPending) return int32_t(kSoundLoadPending);
  Node(r.target).word(kPayloadWord) = status == kSoundLoadDone ? 1 : 0;
  SoundHeapFree(request);
  return int32_t(status);
}

int32_t SoundNodeMake(uint32_t record, uint32_t node, const SoundBlob& data, const SoundBlob& blob) {
  const uint32_t request = SoundNodeCopyRequest(record, node, data, blob);
  if (request == kSoundNodeRequestFailed) return 0;
  for (uint32_t polls = 0; polls < kSoundNodeMakePolls; ++polls) {
    const int32_t status = SoundNodeCopyPoll(request);
    if (status != int32_t(kSoundLoadPending)) return status == int32_t(kSoundLoadDone) ? 1 : 0;
    std::this_thread::yield();
  }
  // The load is left to the device; the node stays without data.
  ORVIX_LOG_ERROR(orvix::log::core(), "sound node {:08X}: its load is still pending after {} polls",
                  Node(node).word(1), kSoundNodeMakePolls);
  Node(node).word(kPayloadWord) = 0;
  SoundHeapFree(request);
  return 0;
}

uint32_t SoundNodePayload(uint32_t node) { return node == 0 ? 0 : uint32_t(Node(node).word(kPayloadWord)); }

void SoundNodeWaveRelease(uint32_t node) {
  if (node == 0) return;
  const SoundLockBScope lock;
  if (!lock) return;
  if (Node(node).word(2) != kWaveNodeType || Device() == 0) return;
  const SoundLockBScope inner;
  if (!inner) return;
  // The device keeps nothing of a described wave but the node's segment: once it goes, no voice
  // made later reads the bank's data (a playing voice holds its own copy).
  GuestRef<SoundOutWaveDesc>(node).info.segment = SoundOutSegmentRecord{};
}

void SoundNodeRelease(uint32_t node) {
  if (node == 0) return;
  SoundBankNode& n = Node(node);
  const uint32_t type = n.word(2);
  if (type == kWaveNodeType || type == 6) SoundNodeWaveRelease(node);
  n.word(kPayloadWord) = 0;
  n.word(2) = 0;
}

// A type-1 record that is a streamed wave, or a type-6 record whose data is read from a stream,
// keeps no data in memory: it is made with its section, never from a group's chunk (its memory
// kind asks for no buffer). Otherwise the manager's residency queries read words of the record's
// voice and sample descriptions that these banks never set: 0, the data comes with the bank's
// blocks.
int32_t SoundNodeRecordIsResident(uint32_t record) {
  const SoundBankNodeRecord& r = GuestRef<SoundBankNodeRecord>(record);
  switch (r.word(2)) {
    case kWaveNodeType: return r.word(kSoundNodeRecordStreamedWord) != 0 ? 1 : 0;
    case 6: return r.word(kSoundNodeType6PlacedWord) != 0 ? 1 : 0;
    default: return 0;
  }
}

}  // namespace tarn::sound
