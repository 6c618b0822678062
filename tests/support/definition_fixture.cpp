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

namespace tarn::test {
namespace {

using types::ClassSlot;

struct TextStreamClass {
  orvix::be<uint32_t> slots[10];
};
bridge::PlacedGuestGlobal<TextStreamClass> g_text_stream_class{"test.text_stream_class"};
bridge::PlacedGuestGlobal<types::ClassTable> g_recording_class{"test.recording_class"};

std::vector<RecordedCall>& Log() {
  static std::vector<RecordedCall> log;
  return log;
}

constexpr uint32_t kEndOfFile = 0xFFFFFFFFu;

}  // namespace

uint32_t TextStreamReadChar(uint32_t stream) {
  TextStream& s = core::GuestRef<TextStream>(stream);
  if (s.position >= s.length) {
    s.at_end = 1;
    return kEndOfFile;
  }
  const uint32_t c = core::GuestRef<uint8_t>(s.buffer + s.position);
  s.position = s.position + 1;
  return c;
}
TARN_GUEST_FUNCTION(TextStreamReadChar);

// Formatted print at the end of the text, bounded by the buffer.
int32_t TextStreamPrint(uint32_t stream, uint32_t format, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                        uint64_t a4, uint64_t a5) {
  TextStream& s = core::GuestRef<TextStream>(stream);
  const uint64_t args[] = {a0, a1, a2, a3, a4, a5};
  const int32_t n = orvix::console::GuestVsprintf(s.buffer + s.length, s.capacity - s.length, format, args);
  if (n > 0) s.length = std::min<uint32_t>(s.length + uint32_t(n), s.capacity - 1);
  return n;
}
TARN_GUEST_FUNCTION_POSITIONAL(TextStreamPrint);

// As a C stream's seek: the end indicator is cleared.
int32_t TextStreamSeek(uint32_t stream, uint32_t position, uint32_t) {
  TextStream& s = core::GuestRef<TextStream>(stream);
  s.position = position;
  s.at_end = 0;
  return 0;
}
TARN_GUEST_FUNCTION(TextStreamSeek);

uint32_t TextStreamEnd(uint32_t stream) { return core::GuestRef<TextStream>(stream).at_end; }
TARN_GUEST_FUNCTION(TextStreamEnd);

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

void RecordComponentUse(uint32_t, uint32_t context, uint32_t mask) {
  Log().push_back({types::kSlotPropagateComponentUse, mask, context});
}
TARN_GUEST_FUNCTION(RecordComponentUse);

void DefinitionTest::SetUp() {
  CollectorTest::SetUp();
  tarnbrumo_RegisterFunctions(&function_table());
  types::DefinitionImageDataInit();
  TextStreamClass& streams = *g_text_stream_class;
  streams.slots[types::kStreamReadChar] = TARN_GUEST_ADDRESS(TextStreamReadChar);
  streams.slots[types::kStreamPrint] = TARN_GUEST_ADDRESS(TextStreamPrint);
  streams.slots[types::kStreamSeek] = TARN_GUEST_ADDRESS(TextStreamSeek);
  streams.slots[types::kStreamEnd] = TARN_GUEST_ADDRESS(TextStreamEnd);
  Log().clear();
}

void DefinitionTest::TearDown() { CollectorTest::TearDown(); }

uint32_t DefinitionTest::NewTextStream(std::string_view text, uint32_t capacity) {
  capacity = std::max<uint32_t>(capacity, uint32_t(text.size()) + 1);
  const uint32_t buffer = core::NewLocked(capacity);
  const uint32_t stream = core::NewLocked(sizeof(TextStream));
  EXPECT_NE(buffer, 0u);
  EXPECT_NE(stream, 0u);
  std::memcpy(memory().TranslateVirtual(buffer), text.data(), text.size());
  TextStream& s = At<TextStream>(stream);
  s.class_table = g_text_stream_class.address();
  s.buffer = buffer;
  s.capacity = capacity;
  s.length = uint32_t(text.size());
  s.position = 0;
  s.at_end = 0;
  return stream;
}

std::string DefinitionTest::StreamText(uint32_t stream) {
  const TextStream& s = At<TextStream>(stream);
  return std::string(reinterpret_cast<const char*>(memory().TranslateVirtual(s.buffer)), s.length);
}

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
  const uint32_t object = core::NewLocked(types::BindingOf(id).size);
  EXPECT_NE(object, 0u);
  At<types::TypeDescriptor>(object).class_table = g_recording_class.address() + types::kClassTableSlotsOffset;
  Log().clear();
  types::CallSlot(object, types::kSlotInitDefinition, list);
  return object;
}

const std::vector<RecordedCall>& DefinitionTest::Recorded() const { return Log(); }
void DefinitionTest::ClearRecorded() { Log().clear(); }

void DefinitionTest::Free(uint32_t block) { core::HeapFreeLocked(block); }

}  // namespace tarn::test
