// The natives that collect the trigger events of the body linked to the thread's owner: those with
// a given status bit (enter 1, leave 2, stay 4) and, unless integer argument 0 is -1, a given
// trigger tag. Integer argument 1 picks what is delivered: 1 the count alone in result list 0; 2
// each event's other tag (bit 0x1000 when it holds the key) into list 0; 3 each event's other
// shape entry into list 0; anything else each event's object, once, into list 2 with the count in
// list 0. At most 64 events are collected. An owner without an idle linked body, or an empty
// event list, answers 0 and changes no list.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint32_t kLinkedCollectLimit = 64;
inline constexpr uint32_t kLinkedKeyCodeBit = 0x1000;

// The body linked to the thread's owner when the owner has one that is idle (its first byte 0),
// else 0.
uint32_t OwnerLinkedBody();
// 1 when at least one event was collected.
uint32_t LinkedEntryCollect(uint8_t mode_bit);
uint32_t NativeCollectLinked1();
uint32_t NativeCollectLinked2();
uint32_t NativeCollectLinked4();

}  // namespace tarn::natives
