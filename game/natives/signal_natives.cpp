/*
 * Lets scripts define signals, subscribe handlers to them, raise them and exchange their
 * parameters, all through the channel table in guest memory. A definition is a sequence:
 * NativeSignalDefineBegin, one NativeSignalAddParam call per parameter, then
 * NativeSignalDefineEnd. The last two take no id and rely on g_current_signal_id. Parameter
 * natives find nothing until the signal counts as defined, whereas subscribing works earlier.
 * While signals are being handled, the natives at the end read and change the table's stack of
 * dispatch levels.
 */
#include "game/natives/signal_natives.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/natives/native_conventions.h"
#include "game/objects/game_object.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "game/script/script_array.h"
#include "game/script/script_vm.h"
#include "orvix/console/memory_routines.h"

namespace tarn::natives {

// Holds the id last given to NativeSignalDefineBegin, even one out of range: the calls that follow
// then find no signal and do nothing.
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_current_signal_id{"natives.current_signal_id"};

namespace {

using script::ChannelFlags;
using script::ChannelTable;
using script::EventChannel;
using script::ParamSlot;

ChannelTable* Table() {
  const uint32_t table = *script::g_channel_table;
  return table != 0 ? &core::GuestRef<ChannelTable>(table) : nullptr;
}

// A non-null result also proves that the table exists, so callers use Table() afterwards without
// testing it again.
EventChannel* Signal(uint32_t id) {
  ChannelTable* t = Table();
  return t != nullptr && id < script::kChannelCount ? &t->channels[id] : nullptr;
}

// First use of a signal: its subscriber chain and parameter block start empty.
void SetUp(EventChannel& s) {
  // Runs its setup once per signal. Without this test a second subscription would reset link_head
  // and lose the handlers already chained.
  if (s.channel_flags & ChannelFlags::kDeclared) return;
  s.link_head = script::kChainEnd;
  s.block_start = script::kNoParamBlock;
  s.channel_flags = uint8_t(s.channel_flags | ChannelFlags::kDeclared);
}

// Being declared is not enough: a signal that was only subscribed to has kDeclared but no
// parameters yet.
bool Defined(const EventChannel& s) { return (s.channel_flags & ChannelFlags::kParams) != 0; }

void QueueCode(uint8_t code) {
  ChannelTable* t = Table();
  EventChannel* s = Signal(*g_current_signal_id);
  // Codes for a signal that is already defined, or beyond the room in staged_types, are dropped
  // silently. From an empty list, codes 1 and 3 leave {1, 3} and a count of 2.
  if (s == nullptr || Defined(*s) || t->staged_count >= script::kStagedTypeCount) return;
  t->staged_types[t->staged_count] = code;
  t->staged_count = uint8_t(t->staged_count + 1);
}

// Parameter index (its low byte) of a defined signal, or null.
ParamSlot* Param(uint32_t id, uint32_t index) {
  EventChannel* s = Signal(id);
  // Index 0x102 means parameter 2.
  const uint8_t i = uint8_t(index);
  if (s == nullptr || !Defined(*s) || i >= s->block_count) return nullptr;
  // A signal's parameters are consecutive slots of the shared pool: with block_start 10, parameter
  // 2 is slot 12. The sum is made in 32 bits so that it cannot wrap before the bound check.
  const uint32_t slot = uint32_t(s->block_start) + i;
  return slot < script::kParamSlotCount ? &Table()->param_slots[slot] : nullptr;
}

// A parameter that is no vector: its word is the script's to set.
ParamSlot* WordParam(uint32_t id, uint32_t index) {
  // The word of a vector parameter says which vector record it owns, so overwriting it would point
  // the parameter at another record; hence the type test.
  ParamSlot* p = Param(id, index);
  return p != nullptr && p->param_type != script::kVectorParam ? p : nullptr;
}

// The vector record of a vector parameter, or null.
orvix::be<uint32_t>* VectorOf(uint32_t id, uint32_t index) {
  ParamSlot* p = Param(id, index);
  if (p == nullptr || p->param_type != script::kVectorParam) return nullptr;
  // The vector's number sits in the upper 16 bits of the word: 0x00030000 means vector 3.
  const uint32_t v = uint32_t(p->value[0]) >> 16;
  return v < script::kVectorSlotCount ? Table()->vectors[v].value : nullptr;
}

// The descriptor that selector names for the VM's target object.
uint32_t SelectedDescriptor(const script::ScriptVm& v, uint8_t selector) {
  if (selector == kRunningComponent) return v.target_descriptor;
  const uint32_t set = objects::GameObjectComponentSet(v.target_object);
  if (set == 0) return 0;
  const script::ComponentSet& s = core::GuestRef<script::ComponentSet>(set);
  // The selector must be in range before it is used, since the entry's address is computed from
  // it.
  if (selector >= s.entry_count) return 0;
  // Two steps lead to the descriptor: the selector picks an entry, and the entry's component
  // number picks the descriptor. That number is held against both the array's size and the count
  // in use.
  const uint8_t component = core::GuestRef<script::ComponentEntry>(set + script::ComponentSetBytes(selector)).component;
  return component < script::kMaxComponents && component < s.component_count ? uint32_t(s.descriptors[component]) : 0;
}

template <typename Call>
void WithTarget(uint32_t id, uint32_t selector, Call&& call) {
  // The call runs only with a valid signal, a VM and a descriptor for the selector; otherwise the
  // native ends without effect.
  EventChannel* s = Signal(id);
  const uint32_t vm = *script::kGameSingleton;
  if (s == nullptr || vm == 0) return;
  const script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm);
  const uint32_t descriptor = SelectedDescriptor(v, uint8_t(selector));
  if (descriptor == 0) return;
  call(*s, uint32_t(v.target_object), descriptor);
}

}  // namespace

void NativeSignalDefineBegin(uint32_t id) {
  *g_current_signal_id = id;
  EventChannel* s = Signal(id);
  if (s == nullptr) return;
  // A defined signal keeps its parameters: only kDeclaring is set, and the later add and end calls
  // return early because the signal is already defined.
  if (Defined(*s)) {
    s->channel_flags = uint8_t(s->channel_flags | ChannelFlags::kDeclaring);
    return;
  }
  // Leaves a signal alone that was subscribed to before its definition, so its handlers survive.
  SetUp(*s);
  ChannelTable& t = *Table();
  // The table has room for one open definition. Starting another resets staged_count, which
  // discards types staged for an unfinished one.
  t.declaring_channel = id;
  t.declaration_open = 1;
  t.staged_count = 0;
}
TARN_GUEST_FUNCTION(NativeSignalDefineBegin);

void NativeSignalAddParam1() { QueueCode(1); }
TARN_GUEST_FUNCTION(NativeSignalAddParam1);
void NativeSignalAddParam2() { QueueCode(2); }
TARN_GUEST_FUNCTION(NativeSignalAddParam2);
void NativeSignalAddParam3() { QueueCode(3); }
TARN_GUEST_FUNCTION(NativeSignalAddParam3);
void NativeSignalAddParam4() { QueueCode(4); }
TARN_GUEST_FUNCTION(NativeSignalAddParam4);
void NativeSignalAddParam5() { QueueCode(5); }
TARN_GUEST_FUNCTION(NativeSignalAddParam5);

void NativeSignalDefineEnd() {
  EventChannel* s = Signal(*g_current_signal_id);
  // ChannelParamsAlloc is given no signal, so the table's declaring_channel has to agree with the
  // current id before it runs.
  if (s == nullptr || Defined(*s) || Table()->declaring_channel != *g_current_signal_id) return;
  script::ChannelParamsAlloc();
}
TARN_GUEST_FUNCTION(NativeSignalDefineEnd);

uint32_t NativeSignalIsDefined(uint32_t id) {
  const EventChannel* s = Signal(id);
  return s != nullptr && Defined(*s) ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeSignalIsDefined);

void NativeSignalEmpty() {}
TARN_GUEST_FUNCTION(NativeSignalEmpty);

void NativeSignalSubscribe(uint32_t id, uint32_t handler, uint32_t selector) {
  WithTarget(id, selector, [&](EventChannel& s, uint32_t object, uint32_t descriptor) {
    // The chain must have a valid end before a handler is linked into it, so setup comes first.
    SetUp(s);
    script::ChannelSubscribe(object, descriptor, id, uint8_t(handler));
  });
}
TARN_GUEST_FUNCTION(NativeSignalSubscribe);

void NativeSignalUnsubscribe(uint32_t id, uint32_t handler, uint32_t selector) {
  WithTarget(id, selector, [&](EventChannel&, uint32_t object, uint32_t descriptor) {
    script::ChannelUnsubscribe(object, descriptor, id, uint8_t(handler));
  });
}
TARN_GUEST_FUNCTION(NativeSignalUnsubscribe);

void NativeSignalRaise(uint32_t id, uint32_t list, uint32_t count, uint32_t flag) {
  if (Signal(id) == nullptr) return;
  const uint32_t table = *script::g_channel_table;
  // With a list the signal goes to the listed targets; without one it is broadcast and count is
  // ignored. The count travels as a byte, so a list can be passed whole only up to 255 targets.
  if (list != 0) {
    script::ChannelSendTo(table, id, list, uint8_t(count), uint8_t(flag));
  } else {
    script::ChannelBroadcast(table, id, uint8_t(flag));
  }
}
TARN_GUEST_FUNCTION(NativeSignalRaise);

void NativeSignalRaiseArray(uint32_t id, uint32_t handle, uint32_t flag) {
  const uint32_t array = NativeArrayOf(handle);
  if (Signal(id) == nullptr || array == 0) return;
  const script::ScriptArray& a = script::ArrayRecord(array);
  // Targets are 4-byte words, so arrays of another element size are refused. The signed test
  // removes negative counts before the unsigned conversion. An empty array returns here and does
  // not turn into a broadcast, unlike a zero list in NativeSignalRaise.
  if (a.element_size != 4 || a.count <= 0) return;
  // A count beyond the capacity is cut to it: 12 elements claimed with room for 8 sends 8.
  const uint32_t count = std::min<uint32_t>(uint32_t(a.count), a.capacity);
  script::ChannelSendTo(*script::g_channel_table, id, a.data, uint8_t(count), uint8_t(flag));
}
TARN_GUEST_FUNCTION(NativeSignalRaiseArray);

float NativeSignalParamFloat(uint32_t id, uint32_t index) {
  const ParamSlot* p = Param(id, index);
  // Reinterprets the stored bits without converting or checking the type: 0x3F800000 reads as 1.0,
  // while an integer 1 reads as a tiny fraction, not 1.0.
  return p != nullptr ? std::bit_cast<float>(uint32_t(p->value[0])) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeSignalParamFloat);

uint32_t NativeSignalParamInt(uint32_t id, uint32_t index) {
  const ParamSlot* p = Param(id, index);
  return p != nullptr ? uint32_t(p->value[0]) : 0;
}
TARN_GUEST_FUNCTION(NativeSignalParamInt);

void NativeSignalParamVec3(uint32_t result, uint32_t id, uint32_t index) {
  if (!GuestWritable(result, 12)) return void(RefuseScriptAddress("NativeSignalParamVec3", result));
  const orvix::be<uint32_t>* v = VectorOf(id, index);
  // The words are copied as bits, so no float is altered on the way. A missing vector writes three
  // zeros; the output is not left as it was.
  for (uint32_t k = 0; k < 3; ++k) core::GuestRef<orvix::be<uint32_t>>(result + 4 * k) = v != nullptr ? uint32_t(v[k]) : 0;
}
TARN_GUEST_FUNCTION(NativeSignalParamVec3);

void NativeSignalParamCopy(uint32_t id, uint32_t index, uint32_t destination) {
  const ParamSlot* p = WordParam(id, index);
  if (p == nullptr) return;
  // For a block parameter the two words are an address and a size in bytes, as
  // NativeSignalSetParamBlock stores them.
  const uint32_t from = p->value[0], size = p->value[1];
  // Neither range may wrap past the end of guest memory.
  if (size == 0 || from == 0 || destination == 0 || size > UINT32_MAX - from || size > UINT32_MAX - destination) return;
  orvix::console::GuestMemmove(destination, from, size);
}
TARN_GUEST_FUNCTION(NativeSignalParamCopy);

void NativeSignalParamPush(uint32_t id, uint32_t index) {
  const ParamSlot* p = WordParam(id, index);
  if (p == nullptr || p->value[0] == 0) return;
  // Whole words are pushed, so a size of 10 bytes gives 2 words and the last 2 bytes are left out.
  NativePushWords(p->value[0], uint32_t(p->value[1]) / 4);
}
TARN_GUEST_FUNCTION(NativeSignalParamPush);

void NativeSignalSetParamFloat(uint32_t id, uint32_t index, float value) {
  // Keeps the float's bit pattern, the form NativeSignalParamFloat reads back. The second word
  // stays as it was.
  if (ParamSlot* p = WordParam(id, index)) p->value[0] = std::bit_cast<uint32_t>(value);
}
TARN_GUEST_FUNCTION(NativeSignalSetParamFloat);

void NativeSignalSetParamInt(uint32_t id, uint32_t index, uint32_t value) {
  if (ParamSlot* p = WordParam(id, index)) p->value[0] = value;
}
TARN_GUEST_FUNCTION(NativeSignalSetParamInt);

void NativeSignalSetParamVec3(uint32_t id, uint32_t index, uint32_t vector) {
  orvix::be<uint32_t>* v = VectorOf(id, index);
  if (v == nullptr || vector == 0) return;
  // GuestMemmove needs a guest address, so the record's place inside the table is turned back into
  // one. The 12 bytes are the three components.
  orvix::console::GuestMemmove(core::GuestFieldAddress<ChannelTable>(*script::g_channel_table, *v), vector, 12);
}
TARN_GUEST_FUNCTION(NativeSignalSetParamVec3);

void NativeSignalSetParamBlock(uint32_t id, uint32_t index, uint32_t address, uint32_t size) {
  ParamSlot* p = WordParam(id, index);
  if (p == nullptr) return;
  // Only the address and size are stored, not the contents: the block must stay in place until
  // NativeSignalParamCopy or NativeSignalParamPush has read it.
  p->value[0] = address;
  p->value[1] = size;
}
TARN_GUEST_FUNCTION(NativeSignalSetParamBlock);

uint32_t NativeSignalCurrentId() {
  const ChannelTable* t = Table();
  // A negative depth means that no broadcast is running. The result 0 is then the same as for
  // signal 0, which is a valid id.
  if (t == nullptr || t->broadcast_depth < 0 || t->broadcast_depth >= int8_t(script::kChannelLevelCount)) return 0;
  return t->broadcast_channel[t->broadcast_depth];
}
TARN_GUEST_FUNCTION(NativeSignalCurrentId);

uint32_t NativeSignalIsHandling() {
  const ChannelTable* t = Table();
  const uint32_t vm = *script::kGameSingleton;
  if (t == nullptr || vm == 0 || t->broadcast_depth < 0) return 0;
  const script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm);
  // dispatch_depth is the index of the innermost level, not a count: depth 2 searches levels 0 to
  // 2, and a negative depth searches none. The cap keeps the index inside the level arrays.
  const int32_t top = std::min<int32_t>(t->dispatch_depth, int32_t(script::kChannelLevelCount) - 1);
  for (int32_t i = 0; i <= top; ++i) {
    // Both the set and the entry must match, so another component of the same object being handled
    // does not count.
    if (t->level_set[i] == v.self_set && t->level_entry[i] == v.thread_index) return 1;
  }
  return 0;
}
TARN_GUEST_FUNCTION(NativeSignalIsHandling);

uint32_t NativeSignalHandlerState(uint32_t selector) {
  const ChannelTable* t = Table();
  const uint32_t vm = *script::kGameSingleton;
  if (t == nullptr || vm == 0) return 0;
  const script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm);
  const int32_t top = std::min<int32_t>(t->dispatch_depth, int32_t(script::kChannelLevelCount) - 1);
  const uint8_t s = uint8_t(selector);
  // For the running component the answer is the state recorded at the innermost level, or 0 when
  // nothing is being dispatched.
  if (s == kRunningComponent) return top >= 0 ? t->state_before[top] : 0;
  for (int32_t i = 0; i <= top; ++i) {
    if (t->level_set[i] == v.self_set) return t->state_before[i];
  }
  const uint32_t set = v.self_set;
  if (set == 0 || s >= core::GuestRef<script::ComponentSet>(set).entry_count) return 0;
  return core::GuestRef<script::ComponentEntry>(set + script::ComponentSetBytes(s)).state;
}
TARN_GUEST_FUNCTION(NativeSignalHandlerState);

void NativeSignalSetFrameBytes(uint32_t a, uint32_t b) {
  ChannelTable* t = Table();
  if (t == nullptr || t->dispatch_depth < 0 || t->dispatch_depth >= int8_t(script::kChannelLevelCount)) return;
  const int32_t top = t->dispatch_depth;
  // Looks for the outermost level that handles the same set and entry as the innermost one, and
  // ends at top itself when there is no earlier one. With levels (A,1), (B,0), (A,1) the bytes go
  // to level 0, so a nested call of the same handler writes to its first frame.
  int32_t i = 0;
  while (i < top && (t->level_set[i] != t->level_set[top] || t->level_entry[i] != t->level_entry[top])) ++i;
  t->state_now[i] = uint8_t(a);
  t->cancel_wait[i] = uint8_t(b);
}
TARN_GUEST_FUNCTION(NativeSignalSetFrameBytes);

uint32_t NativeScriptRecordByte(uint32_t record) {
  const auto* r = core::GuestRecordOrNull<const objects::ObjectExtension>(record);
  return r != nullptr ? r->byte56 : 0u;
}
TARN_GUEST_FUNCTION(NativeScriptRecordByte);

int32_t NativeScriptRecordObjectCount(uint32_t record, uint32_t index) {
  // Needed because 0 is a possible count: -1 says that there is no such object.
  constexpr int32_t kNone = -1;
  const auto* r = core::GuestRecordOrNull<const objects::ObjectExtension>(record);
  if (r == nullptr || r->object_array == 0 || index >= r->object_count) return kNone;
  const auto* word = core::GuestRecordOrNull<const orvix::be<uint32_t>>(r->object_array + 4 * index);
  const auto* object = word != nullptr ? core::GuestRecordOrNull<const objects::GameObject>(*word) : nullptr;
  // The object's count is used only while the lowest bit of its state is set; a clear bit is
  // treated like a missing object.
  if (object == nullptr || (object->state & 1u) == 0) return kNone;
  return int32_t(uint32_t(object->count));
}
TARN_GUEST_FUNCTION(NativeScriptRecordObjectCount);

}  // namespace tarn::natives
