// The natives on the input manager's five devices: their controls (looked up through the device's
// class), their flag bytes, and the vibration mixer each device may carry, whose effects are the
// scripts' device channels. Every native that takes a device index records the index asked for and
// then applies the player-index override. An index past 4, an empty slot, no input manager, no
// mixer or a control the device does not have give the native's failure value.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"

namespace tarn::natives {

inline constexpr float kInputByteScale = 127.5f;  // an axis of −1 to 1 onto 0 to 255
inline constexpr float kInputByteMax = 255.0f;
inline constexpr float kInputByteToFloat = 1.0f / 255.0f;
inline constexpr uint32_t kNoInputDevice = 99;
inline constexpr int32_t kNoChannel = -2;

extern bridge::PlacedGuestGlobal<uint8_t> g_last_requested_device;  // LastRequestedDevice
extern bridge::PlacedGuestGlobal<uint8_t> g_player_index_override;  // PlayerIndexOverride
extern bridge::PlacedGuestGlobal<uint8_t> g_player_override_active;  // PlayerOverrideActive

// The InputDevice that a native's index names after the override, or 0.
uint32_t InputDeviceForNative(uint32_t index);

uint32_t NativeInputControlByte(uint32_t device, uint32_t control);
float NativeInputControlRaw(uint32_t device, uint32_t control);
float NativeInputControlFloat(uint32_t device, uint32_t control);
uint32_t NativeInputControlIsFlagged(uint32_t device, uint32_t control);
void NativeInputControlSetFlag(uint32_t device, uint32_t control, uint32_t on);
uint32_t NativeInputControlKind(uint32_t device, uint32_t control);
// An axis takes each threshold that is at least 0; a byte control takes both as bytes of 0 to 1.
void NativeInputControlSetThresholds(uint32_t device, uint32_t control, float a, float b);
uint32_t NativeInputDeviceByte4(uint32_t device);
uint32_t NativeInputDeviceByte6(uint32_t device);
uint32_t NativeInputDeviceIsFlagged(uint32_t device);
void NativeInputDeviceSetFlag(uint32_t device, uint32_t on);
// The first slot that holds a device, or kNoInputDevice; neither recorded nor overridden.
uint32_t NativeInputFirstDevice();
// The id of the effect that now plays the curve resource, or kNoChannel.
int32_t NativeDeviceChannelStart(uint32_t device, uint32_t motor, uint32_t resource, uint32_t unused, uint32_t loop,
                                 float duration);
void NativeDeviceChannelPause(uint32_t device, uint32_t id);
void NativeDeviceChannelResume(uint32_t device, uint32_t id);
// GameSlotStep: fades the effect id (255: every effect) out over step; 255 with a step of 0 or
// less empties the mixer at once.
void NativeDeviceChannelStep(uint32_t device, uint32_t id, float step);
void NativeDeviceChannelSetScale(uint32_t device, uint32_t id, float scale);
uint32_t NativeDeviceChannelQuery(uint32_t device, uint32_t id, uint32_t motor);

}  // namespace tarn::natives
