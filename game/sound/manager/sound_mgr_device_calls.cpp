/*
 * Forwards manager requests to the output device by looking up an operation in the device's table
 * and invoking it with the device as first argument. The device and operation are looked up afresh
 * for each request, and an empty one ends the request with a neutral or refused answer. Entry
 * points that take lock B hold it across the lookup and the call; the clock read takes no lock.
 * Two functions work on records alone and never reach the device.
 */
#include "game/sound/manager/sound_mgr_device_calls.h"

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/output/sound_out_node.h"
#include "game/sound/output/sound_output_ops.h"
#include "game/sound/output/sound_range_records.h"
#include "game/sound/sound_engine_globals.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

bool Started(uint32_t state) { return GuestRef<SoundEngineManager>(state).started != 0; }

}  // namespace

uint32_t SoundMgrDevice() { return GuestRef<be<uint32_t>>(SoundOutputDeviceSlotAddress()); }

uint32_t SoundMgrDeviceOp(uint32_t slot) {
  const uint32_t device = SoundMgrDevice();
  return device == 0 ? 0 : SoundOutSlotTarget(device, slot);
}

void SoundMgrBufferRelease(uint32_t state, uint32_t buffer) {
  const SoundLockBScope lock;
  if (!lock || !Started(state) || buffer == 0) return;
  be<uint32_t>* words = &GuestRef<be<uint32_t>>(buffer);
  // Zeroing the word after the free makes a second release harmless; the word behind it is cleared
  // even when nothing was held.
  if (words[0] != 0) {
    SoundHeapFree(words[0]);
    words[0] = 0;
  }
  words[1] = 0;
}

void SoundMgrDeviceSetup(uint32_t state, uint32_t value) {
  const SoundLockBScope lock;
  if (!lock || !Started(state)) return;
  if (const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotSetDefaultLevel); op != 0) {
    bridge::GuestInvoke<void>(op, SoundMgrDevice(), value);
  }
}

void SoundMgrDeviceSlot26(uint32_t state) {
  const SoundLockBScope lock;
  if (!lock || !Started(state)) return;
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotIsStarted);
  if (op == 0) return;
  // The slot's answer sits in the argument position of a call that reads no argument.
  bridge::GuestInvoke<uint32_t>(op, SoundMgrDevice());
  // Reached only when the device has the operation; its answer does not affect the closing.
  SoundOutCloseAllFiles();
}

uint32_t SoundMgrDeviceSlot35(uint32_t value) {
  const SoundLockBScope lock;
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotForward);
  // Does not depend on the started flag, unlike the setup call.
  if (!lock || op == 0) return uint32_t(kSoundOutputRefused);
  return bridge::GuestInvoke<uint32_t>(op, SoundMgrDevice(), value);
}

uint32_t SoundMgrDeviceCallA(uint32_t stored, uint32_t node, const SoundBlob& data, const SoundBlob& bank) {
  const SoundLockBScope lock;
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotRegister);
  // Relocation stands last in the test, so the node's items are touched only with the lock held
  // and an operation to receive them.
  if (!lock || op == 0 || !SoundNodeRelocateItems(stored, node, bank)) return uint32_t(kSoundOutputRefused);
  return bridge::GuestInvoke<uint32_t>(op, SoundMgrDevice(), stored, node, data.base, bank.base, data.size, bank.size);
}

uint32_t SoundMgrDeviceWord16(uint32_t slot) {
  const SoundLockBScope lock;
  const be<uint32_t>* held = GuestRecordOrNull<be<uint32_t>>(slot);
  // Two levels are followed, slot then object, and each is checked before it is read.
  if (!lock || held == nullptr || *held == 0) return 0;
  const SoundOutNode* object = GuestRecordOrNull<SoundOutNode>(*held);
  return object == nullptr ? 0 : uint32_t(object->format.code);
}

float SoundMgrDeviceSeconds() {
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotClock);
  if (op == 0) return 0.0f;
  // The clock is read as signed 16.16 fixed point: 98304 gives 1.5 seconds. From 2^24 ticks (256
  // seconds) on, the float can no longer hold every tick.
  return float(bridge::GuestInvoke<int32_t>(op, SoundMgrDevice())) * kSoundMgrTimeScale;
}

uint32_t SoundMgrDeviceQuery(uint32_t state, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                             uint32_t f) {
  const SoundLockBScope lock;
  if (!lock || !Started(state)) return 0;
  const uint32_t op = SoundMgrDeviceOp(kSoundOutputSlotQuery);
  // A 0 can also be the device's own answer, so callers cannot tell it from a missing operation or
  // a manager not started.
  return op == 0 ? 0 : bridge::GuestInvoke<uint32_t>(op, SoundMgrDevice(), a, b, c, d, e, f);
}

}  // namespace tarn::sound
