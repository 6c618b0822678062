// The interface event queue: what happens to interface elements, as 16-byte records the script
// natives read back (count, then each record's four words). The framework reports through the
// event operations of the game's service classes; the natives side queues key events (kinds 12
// and 13) through RecordListPush16. The interface-update job empties it before every update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::ui {

// A record of the queue (render::g_record_list16). Words a kind does not set stay 0.
struct InterfaceEventRecord {
  orvix::be<uint32_t> kind;
  orvix::be<uint32_t> code;   // kinds 0 to 3: the source-type code
  orvix::be<uint32_t> value;  // an integer, or a float's bits for kind 11
  orvix::be<uint32_t> source;
};
static_assert(offsetof(InterfaceEventRecord, value) == 8 && sizeof(InterfaceEventRecord) == 16);

// The framework's event object, as far as the event operations read it.
struct ElementEvent {
  orvix::be<uint32_t> reference;  // the first reference word
  orvix::be<uint32_t> source;     // ElementEventSource
  orvix::be<uint32_t> value;
};
static_assert(offsetof(ElementEvent, value) == 8 && sizeof(ElementEvent) == 12);

// The source element of an event: its class tells its type (class operation 3).
struct ElementEventSource {
  orvix::be<uint32_t> class_table;
  uint8_t state;  // types 3 and 4
  uint8_t padding5;
  orvix::be<int16_t> index;  // type 10
  orvix::be<float> value;    // type 12
};
static_assert(offsetof(ElementEventSource, state) == 4 && offsetof(ElementEventSource, index) == 6);
static_assert(offsetof(ElementEventSource, value) == 8 && sizeof(ElementEventSource) == 12);
inline constexpr uint32_t kEventSourceSlotType = 3;

// Source types the event operations of kinds 0 to 3 report.
enum ElementSourceType : uint32_t {
  kSourceTypeButton = 2,   // code 0
  kSourceTypeToggle = 3,   // code 1, value: its state
  kSourceTypeChoice = 4,   // code 2, value: its state
  kSourceTypeList = 10,    // code by kind, value: its index
  kSourceTypeSlider = 12,  // code 3, value: its float plus the bias, as an integer
};

// Appends a copy of the record at record to the queue, growing it by the ShortArray rule. A queue
// of 65,535 records takes no more: false, logged.
bool RecordListPush16(uint32_t record);

// The event operations: each queues its kind's record and answers 1 (a source type of kinds 0 to
// 3 that makes no record included).
uint32_t InterfaceEventPush0(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush1(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush2(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush3(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush5(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush6(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush7(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush8(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush9(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush10(uint32_t service, uint32_t event);
uint32_t InterfaceEventPush11(uint32_t service, uint32_t event, float value);

}  // namespace tarn::ui
