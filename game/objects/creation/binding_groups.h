// Bindings and binding groups: the typed records that the lists of a parameter definition (kind
// 19633) hold. A binding is a 16-byte header whose type byte selects its entry in the binding-type
// table, then the type's payload; a group is the same shape with a list of bindings in its header.
// Both tables are filled at start-up; a payload size of kUnbuildablePayload marks a type that
// cannot be built. ParamPort and ParamElement (param_def.h) are the same two records as the
// parameter sweep sees them.
//
// Groups are read at the object directory's data cursor, little-endian. A type outside its table
// or marked unbuildable refuses the record and fails the stream: its bytes would otherwise be read
// as the next values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/byte_array.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

using orvix::be;

inline constexpr uint32_t kBindingTypeCount = 5;
inline constexpr uint32_t kGroupTypeCount = 3;
// 16 + this payload size wraps to 0.
inline constexpr uint32_t kUnbuildablePayload = 0xFFFFFFF0;
inline constexpr uint32_t kBindingHeaderBytes = 16;

// Routine words are guest function addresses (0 = none).
struct BindingTypeEntry {
  be<uint32_t> payload_size;
  be<uint32_t> state_size;  // counted by BindingGroupMemSize and the parameter entry layout
  be<uint32_t> enter;       // window events (BindingWindowEvaluate)
  be<uint32_t> inside;
  be<uint32_t> leave;
  be<uint32_t> pass;
  be<uint32_t> words24_28[2];
  be<uint32_t> init;
  be<uint32_t> release;
  be<uint32_t> apply;  // run for every binding of an object's list
  be<uint32_t> mark;
  be<uint32_t> load;  // reads the payload
};
static_assert(offsetof(BindingTypeEntry, enter) == 8 && offsetof(BindingTypeEntry, pass) == 20);
static_assert(offsetof(BindingTypeEntry, init) == 32 && offsetof(BindingTypeEntry, release) == 36);
static_assert(offsetof(BindingTypeEntry, apply) == 40 && offsetof(BindingTypeEntry, mark) == 44);
static_assert(offsetof(BindingTypeEntry, load) == 48 && sizeof(BindingTypeEntry) == 52);

struct GroupTypeEntry {
  be<uint32_t> payload_size;
  be<uint32_t> state_size;  // counted by BindingGroupMemSize and the parameter entry layout
  be<uint32_t> words8_12[2];
  be<uint32_t> init;
  be<uint32_t> release;
  be<uint32_t> load;
  be<uint32_t> mark;
};
static_assert(offsetof(GroupTypeEntry, init) == 16 && offsetof(GroupTypeEntry, release) == 20);
static_assert(offsetof(GroupTypeEntry, load) == 24 && offsetof(GroupTypeEntry, mark) == 28);
static_assert(sizeof(GroupTypeEntry) == 32);

struct BindingTypeTable {
  BindingTypeEntry types[kBindingTypeCount];
};
struct GroupTypeTable {
  GroupTypeEntry types[kGroupTypeCount];
};

// Event mask: bit 4 * direction + event.
inline constexpr uint16_t kAllBindingEvents = 0xFFFF;

struct BindingHeader {
  uint8_t type;  // BindingTypeTable index
  uint8_t flags;
  be<uint16_t> event_mask;
  be<uint16_t> element;  // written by the parameter layout pass
  be<uint16_t> index;
  be<float> window_start;
  be<float> window_end;
};
static_assert(offsetof(BindingHeader, event_mask) == 2 && offsetof(BindingHeader, element) == 4);
static_assert(offsetof(BindingHeader, window_start) == 8 && offsetof(BindingHeader, window_end) == 12);
static_assert(sizeof(BindingHeader) == kBindingHeaderBytes);

inline constexpr uint16_t kNoGroupValue = 0xFFFF;

struct BindingGroup {
  uint8_t type;  // GroupTypeTable index
  uint8_t flags;
  uint8_t byte2;  // the parameter layout pass writes the group's index here
  uint8_t byte3;
  be<uint16_t> value4;
  be<uint16_t> value6;
  core::ByteArray bindings;  // BindingHeader pointers
};
static_assert(offsetof(BindingGroup, byte2) == 2 && offsetof(BindingGroup, value4) == 4);
static_assert(offsetof(BindingGroup, value6) == 6 && offsetof(BindingGroup, bindings) == 8);
static_assert(sizeof(BindingGroup) == kBindingHeaderBytes);

// The list a parameter definition holds: a word, then the group pointers.
struct BindingGroupList {
  be<uint32_t> reference;
  core::ByteArray groups;  // BindingGroup pointers
};
static_assert(offsetof(BindingGroupList, groups) == 4 && sizeof(BindingGroupList) == 12);

// Filled by start-up; all zero until then.
extern bridge::PlacedGuestGlobal<BindingTypeTable> g_binding_type_table;
extern bridge::PlacedGuestGlobal<GroupTypeTable> g_group_type_table;

// Clears both tables, then writes every entry's sizes and routine slots (binding_type_tables.cpp).
void BindingTypeTablesFill();

// Reading at the data cursor. Each returns the new record, or 0 when it is refused; a refused
// record fails the directory's load stream (nothing after it can be read in step).
uint32_t BindingGroupRead();
// Reads the header fields and the bindings into group; false when a binding was refused.
bool BindingGroupReadHeader(uint32_t group);
uint32_t BindingRead();
// A 12-byte list read as a group count and that many groups; 0 when a group was refused or the
// heap has no room (what was read is freed).
uint32_t BindingGroupListRead();
// Releases and frees every group of the list, then the list.
void BindingGroupListFree(uint32_t list);

// Runs the bindings' and the group's release routines and frees the bindings and their array;
// the caller frees the group itself.
void BindingGroupRelease(uint32_t group);
uint32_t BindingGroupMemSize(uint32_t group);
// The collector's routine of a group: relocates the array and the binding pointers, then runs the
// group type's mark routine.
void BindingGroupMark(uint32_t group);

// The window events of a holder's step (holder: +8 from-value, +12 to-value, +16 jump flag, +48
// the word passed on).
void BindingWindowEvaluate(uint32_t binding, uint32_t holder);

// The object-reference binding and the attach routines.
inline constexpr uint32_t kNoRefValue = 0xFFFFFFFF;
struct ObjectRefBinding {
  BindingHeader header;
  be<uint32_t> first;   // kNoRefValue until read
  be<uint32_t> second;
  be<uint32_t> object;  // GameObject, bound by id with a reference
};
static_assert(offsetof(ObjectRefBinding, first) == 16 && offsetof(ObjectRefBinding, object) == 24);
static_assert(sizeof(ObjectRefBinding) == 28);

void ObjectRefBindingInit(uint32_t binding);
void ObjectRefBindingRelease(uint32_t binding);
void ObjectRefBindingRemove(uint32_t binding);
void ObjectRefBindingMark(uint32_t binding);
void ObjectRefBindingLoad(uint32_t binding);
void ObjectRefBindingLoadAlt(uint32_t binding);
// The target's mask record (a LockedVector kept in its extension), made and attached when it has
// none; 0 when it cannot keep one (no extension: a record made for it is freed again).
uint32_t MaskRecordOf(uint32_t target);
void MaskListAttach(uint32_t binding, uint32_t holder);
void MaskListAttachAlt(uint32_t binding, uint32_t ignored, uint32_t holder);
void MaskListAttachIfClear(uint32_t binding, uint32_t ignored, uint32_t holder);
// Enters the payload's object (word +0) into the activation list once and dispatches its
// bindings.
void BindingPayloadResolve(uint32_t payload);

// Routines of the other binding types, filled into the tables by start-up:
//   handle:      HandleSlotClear / HandleSlotRelease (binding_types.h)
//   reference:   RefWordBindingInit / Release / Mark / Load
//   byte:        ByteBindingInit
//   mask bit:    MaskBitBindingApply / MaskBitBindingApplyAlt
//   payload:     BindingPayloadClear / BindingPayloadRead / BindingPayloadReadB / BindingPayloadForward
//   sound cue, sound request, sound set (sound_bindings): see sound_descriptors.h
//   curves:      ParamCurveStart / Update / Stop / OneShot
// Each fills the slot of its role: init, release, mark, load, apply, or a window event.

}  // namespace tarn::objects
