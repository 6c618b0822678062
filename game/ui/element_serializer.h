// The serializer's operations: every record class hands itself to the operation of its own class
// through its class slot 1 (Read / Accept), and a serializer (the binary document reader, the
// markup reader, the reference resolver, the archive reader) fills the same numbers. Numbers the
// record classes do not fix are marked open below; readers must agree on them all the same.
#pragma once

#include <cstdint>

#include "game/ui/element_calls.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

inline constexpr uint32_t kVisitorSlotCount = 48;
enum ElementVisitorSlot : uint32_t {
  kVisitorSlotDelete = 0,
  kVisitorSlotDocument = 1,    // the page (the binary reader's document)
  kVisitorSlotTextTarget = 2,  // open; ElementAcceptVisitorH
  kVisitorSlotPartHolder = 3,  // ElementPartHolderRead (the binary reader's page link)
  kVisitorSlotPartHolderB = 4,  // ElementPartHolderBRead (the kind-6 target's two flag bits)
  kVisitorSlotRange = 5,       // open; the range control (target slot 19)
  kVisitorSlotTextLink = 6,    // open; the kind-0 target and kinds 1 to 4 on it, ElementAcceptTextLink
  kVisitorSlotRectPartHolder = 7,  // ElementRectPartHolderRead (the kind-11 target)
  kVisitorSlotBinding = 8,     // open; the named reference
  kVisitorSlotLayoutElement = 9,  // open; the list box (target slot 19), ElementListBoxAccept
  kVisitorSlotNode = 14,       // ElementNode, ElementAcceptVisitorF
  kVisitorSlotStepNode = 16,   // node type 2, ElementAcceptVisitorA
  kVisitorSlotStepNodeB = 17,  // node type 3, ElementAcceptVisitorB
  kVisitorSlotNodePair16 = 18,  // node type 4 (the offset node), ElementAcceptVisitorD
  kVisitorSlotElement = 19,    // ElementAcceptVisitorE
  kVisitorSlotKey = 20,        // ElementRecord16Read
  kVisitorSlotPart = 21,       // the root part (the base of 22 and 23)
  kVisitorSlotPartRect = 22,   // ElementPartRectRead
  kVisitorSlotPartOffset = 23,  // ElementPartOffsetRead
  kVisitorSlotTextStyle = 24,  // ElementTextStyleRead
  kVisitorSlotPartImage = 25,  // open; the kind-5 part, ElementPartKind5Read
  kVisitorSlotContainer = 26,  // open; node type 0, ElementAcceptVisitorC
  kVisitorSlotControl = 27,    // open; ElementControlAccept (base: 19)
  kVisitorSlotCheckBox = 28,   // ElementCheckBoxAccept
  kVisitorSlotRadioButton = 29,  // ElementRadioButtonAccept
  kVisitorSlotPartBox = 30,    // open; the kind-6 part (the box), ElementPartKind6Read
  kVisitorSlotNamedValue = 32,  // ElementNamedValueRead
  kVisitorSlotShowAction = 33,  // ElementShowActionRead
  kVisitorSlotHideAction = 34,  // ElementHideActionRead
  kVisitorSlotByteRecord = 35,  // ElementByteRecordRead
  kVisitorSlotNamedFlags = 36,  // ElementNamedFlagsRead
  kVisitorSlotObjectLists = 37,  // ElementObjectListsRead
  kVisitorSlotSourceRecord = 38,  // ElementSourceRecordRead (the named rectangle)
  kVisitorSlotPagedFont = 39,  // open; ElementAcceptVisitorI
  kVisitorSlotCharTarget = 42,  // open; the text entry, ElementAcceptCharTarget
};
struct ElementVisitorTable {
  orvix::be<uint32_t> slots[kVisitorSlotCount];
};

// Class slot 1 of the read classes.
inline constexpr uint32_t kClassSlotAccept = 1;

// A Read forwarder's call: the serializer first, the object second; its answer passes back.
inline uint32_t ElementSerializerCall(uint32_t serializer, uint32_t slot, uint32_t object) {
  return ElementCallSlot<uint32_t>(serializer, slot, object);
}

}  // namespace tarn::ui
