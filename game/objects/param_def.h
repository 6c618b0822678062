// Parameter definitions (registered kind 19633): what a float parameter drives. A definition
// holds groups, each a list of elements, each a list of ports; every port is active over a range
// of the parameter's value. The layout pass lists the elements and the ports with the offsets of
// their state in a parameter entry's block, and the breakpoint pass sorts the ports' bounds, which
// the entry sweep walks (param_entry.h).
//
// Definitions come from the data archive through ParamDefLoad, little-endian like every load
// stream. A definition whose stream fails, or whose stored breakpoints name a port past the port
// count or are not in ascending order, is refused: the sweep indexes bit sets and the port list
// with them and relies on their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/byte_array.h"
#include "game/core/vectors.h"
#include "game/objects/creation/binding_groups.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {
class LoadStream;
}

namespace tarn::objects {

using orvix::be;

inline constexpr uint16_t kParamDefKind = 19633;

// Element pointer or port pointer with the offset of its state in the entry block.
struct ParamListPair {
  be<uint32_t> record;
  be<uint32_t> offset;
};
static_assert(sizeof(ParamListPair) == 8);

struct ParamBreakpoint {
  be<float> key;  // a bound of the port
  be<uint16_t> port;
  be<uint16_t> element;  // the port's element
};
static_assert(offsetof(ParamBreakpoint, port) == 4 && sizeof(ParamBreakpoint) == 8);

struct ParamDef {
  be<uint16_t> count;       // references
  be<uint16_t> list_index;  // position in the definition list
  be<uint32_t> instance_size;
  be<uint32_t> block_size;  // of each entry's state block
  be<float> duration;       // of a full ramp; copied into each entry
  core::ByteArray groups;   // ParamGroup pointers
  core::PairVector16 elements;     // ParamListPair of ParamElement
  core::PairVector16 ports;        // ParamListPair of ParamPort
  core::PairVector16 breakpoints;  // ParamBreakpoint, sorted by key
};
static_assert(offsetof(ParamDef, block_size) == 8 && offsetof(ParamDef, duration) == 12);
static_assert(offsetof(ParamDef, groups) == 16 && offsetof(ParamDef, elements) == 24);
static_assert(offsetof(ParamDef, ports) == 32 && offsetof(ParamDef, breakpoints) == 40);
static_assert(sizeof(ParamDef) == 48);

// The reference word names the object the group's elements act on (ParamEntryInit resolves it).
struct ParamGroup {
  be<uint32_t> reference;
  core::ByteArray elements;  // ParamElement pointers
};
static_assert(offsetof(ParamGroup, elements) == 4 && sizeof(ParamGroup) == 12);

struct ParamGroupReference {
  static constexpr uint32_t kOwner = 0;
  static constexpr uint32_t kIdTag = 0x1;  // the id is the upper 16 bits
  static constexpr uint32_t kIdShift = 16;
};

struct ParamElement {
  uint8_t type;  // GroupTypeTable index
  uint8_t byte1;
  uint8_t group;  // written by the layout pass
  uint8_t byte3;
  be<uint32_t> word4;
  core::ByteArray ports;  // ParamPort pointers
};
static_assert(offsetof(ParamElement, group) == 2 && offsetof(ParamElement, ports) == 8);
static_assert(sizeof(ParamElement) == 16);

struct ParamPort {
  uint8_t type;  // BindingTypeTable index; kBindingTypeCount and above have no binding type
  uint8_t bytes1_3[3];
  be<uint16_t> element;  // index in the element list, written by the layout pass
  be<uint16_t> index;    // own index in the port list, written by the layout pass
  be<float> lower;
  be<float> upper;
};
static_assert(offsetof(ParamPort, element) == 4 && offsetof(ParamPort, lower) == 8);
static_assert(sizeof(ParamPort) == 16);
// The same records as binding_groups.h declares them.
static_assert(sizeof(ParamPort) == sizeof(BindingHeader) && offsetof(ParamPort, lower) == offsetof(BindingHeader, window_start));
static_assert(sizeof(ParamElement) == sizeof(BindingGroup) && offsetof(ParamElement, ports) == offsetof(BindingGroup, bindings));

// RefCounted16AddRefLocked's lock, made by ParamLocksStaticInit (param_entry.h).
extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_add_ref_lock;

// The state bytes of a port (binding) type and of an element (group) type; 0 past the tables.
uint32_t BindingTypeStateSize(uint8_t type);
uint32_t ElementTypeStateSize(uint8_t type);

// The fixed duration a new definition starts with, before its stream gives its own.
inline constexpr float kParamDefDefaultDuration = 1.0f;
// Instance bytes: the entry, each group, each element and each port record.
inline constexpr uint32_t kParamEntryInstanceBytes = 48;
inline constexpr uint32_t kParamGroupInstanceBytes = 12;
inline constexpr uint32_t kParamRecordInstanceBytes = 16;
// Groups a definition holds; more are read and dropped.
inline constexpr uint8_t kParamDefGroupLimit = 254;

// The loader of kind 19633 (a guest routine): a definition in the definition list, read from the
// block of element; 0 when refused.
uint32_t ParamDefLoad(uint32_t element, uint32_t user);
// What the loader does once it has the block: a new definition appended to the definition list
// and read from stream; 0 when there is no list or no room, or the definition is refused (it is
// then out of the list and freed).
uint32_t ParamDefCreate(core::LoadStream& stream);
// Reads the definition's fields and groups; false when the stream failed or the stored
// breakpoints cannot be used.
bool ParamDefRead(uint32_t def, core::LoadStream& stream);
void ParamDefComputeSizes(uint32_t def);
void ParamDefLayout(uint32_t def);
void ParamDefBuildBreakpoints(uint32_t def);
void BreakpointSort(uint32_t vector);
// Calls each port's handler; ports of a type without a binding record are skipped.
void BindingListDispatch(uint32_t def);
// Drops one reference; the last removes the definition from the list and the registry and frees
// it with its contents.
void RefCounted16ReleaseC(uint32_t def);
void RefCounted16AddRefLocked(uint32_t record);
void ParamDefFreeContents(uint32_t def);

void GcMarkObjectKind19633(uint32_t def);
// The collector's step for the port pointer held at slot.
void GcMarkPort(uint32_t slot);

}  // namespace tarn::objects
