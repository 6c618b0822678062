// The manager's thin calls into the output device: each hands one call to a slot of the device's
// class table under mutex B. Those that test the started flag do nothing before the start; none
// calls through an empty device slot.
#pragma once

#include <cstdint>

#include "game/sound/manager/sound_node_copies.h"

namespace tarn::sound {

// Converts the device clock (slot 8) to seconds.
inline constexpr float kSoundMgrTimeScale = 1.0f / 65536.0f;

// The device in the manager's device slot, or 0.
uint32_t SoundMgrDevice();
// The guest address of the device's operation in a slot, or 0 when there is no device or no
// operation there.
uint32_t SoundMgrDeviceOp(uint32_t slot);

void SoundMgrBufferRelease(uint32_t state, uint32_t buffer);
void SoundMgrDeviceSetup(uint32_t state, uint32_t value);
void SoundMgrDeviceSlot26(uint32_t state);
// -1 without a device.
uint32_t SoundMgrDeviceSlot35(uint32_t value);
// Registers a loaded bank's type-1 record with the device: the node's marker list relocated against
// the bank's blob (SoundNodeRelocateItems, which keeps the list inside it), then device slot 34
// with (stored, node, data base, blob base, and both sizes), which describes the wave into the
// node. The device's answer; -1 without a device, for a list outside the blob or a wave the device
// refuses.
uint32_t SoundMgrDeviceCallA(uint32_t stored, uint32_t node, const SoundBlob& data, const SoundBlob& bank);
// 0 for an empty slot or object.
uint32_t SoundMgrDeviceWord16(uint32_t slot);
// 0 without a device.
float SoundMgrDeviceSeconds();
// Slot 7 with the arguments, while started; 0 otherwise.
uint32_t SoundMgrDeviceQuery(uint32_t state, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                             uint32_t f);

}  // namespace tarn::sound
