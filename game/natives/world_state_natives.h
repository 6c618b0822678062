// The natives that read and set small pieces of state of the current object (the flag words and
// bytes of its +12 record, the filled entries of its effect table) and of the current world (its
// mode byte, scalar, flag word, selected view, object and group slots), and post to the ring of
// eight script values that other parts of the game take. Slots and indexes past the arrays, and a
// missing object, record or world, answer 0 (255 for a byte, a zero vector) and change nothing.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::natives {

inline constexpr uint32_t kScriptValueRingSize = 8;
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>[kScriptValueRingSize]> kScriptValuePending{0x82657FE8};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>[kScriptValueRingSize]> kScriptValues{0x82658008};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kScriptValueCursor{0x828F12A0};
inline constexpr uint32_t kWorldGroupSlotCount = 64;

// The world flag word's bits.
struct WorldFlagBits {
  static constexpr uint16_t kState = 0x0004;
  static constexpr uint16_t kFirstView = 0x0008;
  static constexpr uint16_t kOption = 0x0010;
};

uint32_t NativeTestCurrentObjectFlagsA(uint16_t mask);
// (word AND NOT mask) OR value: bits of value outside mask are set too.
void NativeSetCurrentObjectFlagsA(uint16_t value, uint16_t mask);
uint32_t NativeTestCurrentObjectFlagsB(uint16_t mask);
void NativeSetCurrentObjectFlagsB(uint16_t value, uint16_t mask);
uint8_t NativeGetCurrentObjectByte(uint8_t index);
void NativeSetCurrentObjectByte(uint8_t index, uint8_t value);
uint8_t NativeCountCurrentObjectEntries();

void NativeSetWorldModeByte(uint8_t value);
uint8_t NativeGetWorldModeByte();
void NativeSetWorldScalar(float value);
uint32_t NativeIsWorldStateFlagSet();
void NativeSetWorldOptionFlag(uint8_t on);
void NativeUseFirstViewForWorld();
// Slot 0 to 7; for any slot the first source word too while the world has a source.
void NativeSetWorldObjectSlot(uint32_t object, uint32_t slot);
uint32_t NativeGetWorldObjectSlot(uint32_t slot);
void NativeGetWorldObjectSlotPosition(uint32_t out, uint32_t slot);
uint32_t NativeHasWorldGroup(uint16_t slot);
uint32_t NativeGetWorldGroupMember(uint8_t slot, uint8_t index);
// Overwrites the oldest entry after eight posts, taken or not.
void NativePostScriptValue(uint32_t value);

}  // namespace tarn::natives
