/*
 * Builds guest-side records for the definition tests and logs the calls a class makes through its
 * own table. NewRecordedObject fills one placed table from a class, swaps in the Record routines
 * and runs InitDefinition; each routine appends to one log that the tests read through Recorded.
 * The log, the table, the watched list and the saved name routine are shared by the whole process,
 * so a second recorded object changes the class of the first as well.
 */
#include "tests/support/definition_fixture.h"

#include <cstring>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "game/types/class_bindings.h"
#include "game/types/definition_object.h"
#include "game/types/definition_text.h"
#include "game/types/image_data.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/virtual_memory.h"

namespace tarn::test {
namespace {

using types::ClassSlot;

bridge::PlacedGuestGlobal<types::ClassTable> g_recording_class{"test.recording_class"};

std::vector<RecordedCall>& Log() {
  static std::vector<RecordedCall> log;
  return log;
}

}  // namespace

// The entry is logged before the call is forwarded, so calls made from inside it come later in the
// log. Kind 5 for input 2 gives {kSlotSetInputKind, 2, 5}.
uint32_t RecordSetInputKind(uint32_t object, uint32_t index, uint32_t kind) {
  Log().push_back({types::kSlotSetInputKind, index, kind});
  return types::SetInputKind(object, index, kind);
}
TARN_GUEST_FUNCTION(RecordSetInputKind);

uint32_t RecordSetInputSetting(uint32_t object, uint32_t index, uint32_t value) {
  Log().push_back({types::kSlotSetInputSetting, index, value});
  return types::SetInputSetting(object, index, value);
}
TARN_GUEST_FUNCTION(RecordSetInputSetting);

uint32_t RecordSetOutputMode(uint32_t object, uint32_t value, uint32_t output) {
  Log().push_back({types::kSlotSetOutputMode, value, output});
  return types::SetOutputMode(object, value, output);
}
TARN_GUEST_FUNCTION(RecordSetOutputMode);

uint32_t RecordSetOutputKind(uint32_t object, uint32_t value, uint32_t output) {
  Log().push_back({types::kSlotSetOutputKind, value, output});
  return types::SetOutputKind(object, value, output);
}
TARN_GUEST_FUNCTION(RecordSetOutputKind);

void RecordSetInputCount(uint32_t object, uint32_t count) {
  Log().push_back({types::kSlotSetInputCount, count, 0});
  types::SetInputCount(object, count);
}
TARN_GUEST_FUNCTION(RecordSetInputCount);

// Slot 31: logs the registration count of the watched list when the names are made, then makes
// them with the class's own member.
uint32_t& WatchedList() {
  static uint32_t list = 0;
  return list;
}
// Guest address of the name routine the copied table held before the recording one replaced it.
uint32_t& RecordedClassNames() {
  static uint32_t names = 0;
  return names;
}
void RecordMakeDefaultNames(uint32_t object) {
  // The count is read before the names are made, so it shows what was registered by then; without
  // a watched list it is logged as 0.
  const uint32_t list = WatchedList();
  Log().push_back({types::kSlotMakeDefaultNames, list ? uint32_t(core::GuestRef<types::TypeDescriptorList>(list).count) : 0, 0});
  bridge::GuestInvoke(RecordedClassNames(), object);
}
TARN_GUEST_FUNCTION(RecordMakeDefaultNames);

// The mask is logged first although it is the last argument.
void RecordComponentUse(uint32_t, uint32_t context, uint32_t mask) {
  Log().push_back({types::kSlotPropagateComponentUse, mask, context});
}
TARN_GUEST_FUNCTION(RecordComponentUse);

void DefinitionTest::SetUp() {
  CollectorTest::SetUp();
  tarnbrumo_RegisterFunctions(&function_table());
  types::DefinitionImageDataInit();
  InstallTextStreamClass();
  // The log is a static and outlives a test, so entries of an earlier one are dropped here.
  Log().clear();
}

void DefinitionTest::TearDown() { CollectorTest::TearDown(); }

uint32_t DefinitionTest::NewTextStream(std::string_view text, uint32_t capacity) {
  // The qualifier is needed: the plain name would find this member and recurse.
  const uint32_t stream = test::NewTextStream(text, capacity);
  EXPECT_NE(stream, 0u);
  return stream;
}

std::string DefinitionTest::StreamText(uint32_t stream) { return TextStreamText(stream); }

uint32_t DefinitionTest::NewReader(uint32_t stream, uint32_t definition_start) {
  const uint32_t reader = core::NewLocked(sizeof(types::DefinitionReader));
  EXPECT_NE(reader, 0u);
  orvix::console::GuestMemset(reader, 0, sizeof(types::DefinitionReader));
  At<types::DefinitionReader>(reader).stream = stream;
  At<types::DefinitionReader>(reader).definition_start = definition_start;
  return reader;
}

uint32_t DefinitionTest::NewWriter(uint32_t stream, std::string_view prefix) {
  const uint32_t writer = core::NewLocked(sizeof(types::DefinitionWriter));
  EXPECT_NE(writer, 0u);
  orvix::console::GuestMemset(writer, 0, sizeof(types::DefinitionWriter));
  types::DefinitionWriter& w = At<types::DefinitionWriter>(writer);
  w.stream = stream;
  // The copy stops one byte short of the field, and the zeroed record supplies the terminator.
  std::memcpy(w.prefix, prefix.data(), std::min(prefix.size(), sizeof(w.prefix) - 1));
  return writer;
}

uint32_t DefinitionTest::GuestText(std::string_view text) {
  const uint32_t block = core::NewLocked(uint32_t(text.size()) + 1);
  EXPECT_NE(block, 0u);
  std::memcpy(memory().TranslateVirtual(block), text.data(), text.size());
  At<uint8_t>(block + uint32_t(text.size())) = 0;
  return block;
}

uint32_t DefinitionTest::NewRecordedObject(uint32_t id, uint32_t list) {
  types::ClassTable& table = *g_recording_class;
  types::FillClassTable(id, table);
  table.slots[types::kSlotSetInputKind] = TARN_GUEST_ADDRESS(RecordSetInputKind);
  table.slots[types::kSlotSetInputSetting] = TARN_GUEST_ADDRESS(RecordSetInputSetting);
  table.slots[types::kSlotSetOutputMode] = TARN_GUEST_ADDRESS(RecordSetOutputMode);
  table.slots[types::kSlotSetOutputKind] = TARN_GUEST_ADDRESS(RecordSetOutputKind);
  table.slots[types::kSlotSetInputCount] = TARN_GUEST_ADDRESS(RecordSetInputCount);
  table.slots[types::kSlotPropagateComponentUse] = TARN_GUEST_ADDRESS(RecordComponentUse);
  // Must be read before the next line replaces the slot; otherwise RecordMakeDefaultNames would
  // invoke itself without end.
  RecordedClassNames() = table.slots[types::kSlotMakeDefaultNames];
  table.slots[types::kSlotMakeDefaultNames] = TARN_GUEST_ADDRESS(RecordMakeDefaultNames);
  WatchedList() = list;
  const uint32_t object = core::NewLocked(types::BindingOf(id).size);
  EXPECT_NE(object, 0u);
  // An object points at the table's first slot, not at the start of the ClassTable record.
  At<types::TypeDescriptor>(object).class_table = g_recording_class.address() + types::kClassTableSlotsOffset;
  // Cleared last, so the log begins with the calls InitDefinition makes.
  Log().clear();
  types::CallSlot(object, types::kSlotInitDefinition, list);
  return object;
}

const std::vector<RecordedCall>& DefinitionTest::Recorded() const { return Log(); }
void DefinitionTest::ClearRecorded() { Log().clear(); }

void DefinitionTest::Free(uint32_t block) { core::HeapFreeLocked(block); }

void DefinitionTest::ExhaustHeap() {
  // Comes first, so that the heap cannot take new address space while it is being filled.
  ReserveFreeSpace(orvix::console::kUserRangeStart, orvix::console::kUserRangeEnd);
  // Sizes halve from 1 MiB to 16 bytes, each repeated until it fails, so large blocks go quickly
  // and the smaller ones fill the gaps left.
  for (uint32_t size = 0x100000; size >= 16; size /= 2) {
    for (;;) {
      const uint32_t block = core::NewLocked(size);
      if (block == 0) break;
      filler_.push_back(block);
    }
  }
}

void DefinitionTest::ReleaseHeap() {
  for (uint32_t block : filler_) Free(block);
  filler_.clear();
  UnblockFreeSpace();
}

}  // namespace tarn::test
