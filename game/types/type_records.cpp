#include "game/types/type_records.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/render/shadergen/node_passes.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/class_bindings.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/memory.h"

namespace tarn::types {
namespace {

uint32_t NameAddress(uint32_t object, uint32_t output) {
  return object + uint32_t(offsetof(TypeDescriptor, output_name)) + kOutputNameSize * output;
}

constexpr uint32_t kClassField = 436;
constexpr uint32_t kSelectorField = 448;

// The name formats read on this thread with their parses: objects are made by the hundred, each
// makes its names twice, and all of a class's objects share one format. One entry per short text
// of the class formats' table, so that the classes do not evict one another. An entry holds while
// the guest bytes at its address still read as its text, NUL included: a format changed in guest
// memory is read and parsed anew.
struct NameFormat {
  uint32_t address = 0;  // 0: the entry is empty
  std::string text;
  std::optional<orvix::console::PlainIntegerFormat> plain;  // refers to text
};
constexpr uint32_t kNameFormatEntries = 128;

bool StillReadsAs(const orvix::memory::Memory& memory, uint32_t address, const std::string& text) {
  const uint32_t size = uint32_t(text.size()) + 1;
  return core::GuestReadable(address, size) &&
         std::memcmp(memory.TranslateVirtual(address), text.c_str(), size) == 0;
}

// The format text at address and its parse; null when the text is not readable.
const NameFormat* NameFormatAt(const orvix::memory::Memory& memory, uint32_t address) {
  thread_local std::unique_ptr<std::array<NameFormat, kNameFormatEntries>> formats;
  if (!formats) formats = std::make_unique<std::array<NameFormat, kNameFormatEntries>>();
  NameFormat& entry = (*formats)[(address / kShortTextSize) % kNameFormatEntries];
  if (address != 0 && entry.address == address && StillReadsAs(memory, address, entry.text)) return &entry;
  entry.address = 0;
  std::optional<std::string> text = orvix::console::ReadGuestText(address);
  if (!text) return nullptr;
  entry.text = std::move(*text);
  entry.plain = orvix::console::PlainIntegerFormat::Parse(entry.text);
  entry.address = address;
  return &entry;
}

// Every output's name := format printed with words(output), each cut to its 96 bytes, as one
// GuestSprintf per name would store it. The format is read and the names' block checked once per
// call, and the names are printed straight into the checked block; whatever is unusual (an
// unreadable format or block, a format inside the block, a name cut short) goes through
// GuestVsprintf name by name, which reports it.
template <typename Words>
void FormatOutputNames(uint32_t object, uint32_t format, Words words) {
  orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  const NameFormat* const parsed = NameFormatAt(memory, format);
  const uint32_t names = NameAddress(object, 0);
  constexpr uint32_t kNamesSize = kOutputCount * kOutputNameSize;
  // A format stored among the names would change under the first name written.
  const bool apart =
      parsed && (uint64_t(format) + parsed->text.size() < names || uint64_t(names) + kNamesSize <= format);
  const bool writable = apart && core::GuestRangeAccessible(names, kNamesSize, orvix::memory::kProtectWrite);
  char* const block = writable ? reinterpret_cast<char*>(memory.TranslateVirtual(names)) : nullptr;
  for (uint32_t i = 0; i < kOutputCount; ++i) {
    const auto w = words(i);
    // A refused format leaves an empty name, as GuestVsprintf does.
    // The game's name formats are literal text and plain integers, printed from their parse.
    const int32_t n = !writable       ? -1
                      : parsed->plain ? parsed->plain->Print(block + kOutputNameSize * i, kOutputNameSize, w)
                                      : orvix::console::FormatText(block + kOutputNameSize * i, kOutputNameSize,
                                                                   parsed->text, w);
    if (!writable || n >= int32_t(kOutputNameSize)) {
      orvix::console::GuestVsprintf(NameAddress(object, i), kOutputNameSize, format, w);
    }
  }
}

}  // namespace

uint32_t GetTypeRecord(uint32_t object) { return TypeRecordAddress(ClassIdOf(object)); }
TARN_GUEST_FUNCTION(GetTypeRecord);

uint32_t GetObjectSize(uint32_t object) { return BindingOf(ClassIdOf(object)).size; }
TARN_GUEST_FUNCTION(GetObjectSize);

void MakeDefaultNamesFromCounter(uint32_t object) {
  const uint32_t id = ClassIdOf(object);
  be<uint32_t>& counter = g_default_name_counters->counter[id];
  const uint32_t value = counter;
  const uint32_t format = TextAddress(Texts().name_format[id]);
  FormatOutputNames(object, format, [value](uint32_t i) {
    return std::array{orvix::console::FormatWord(value), orvix::console::FormatWord(i)};
  });
  counter = value + 1;
}
TARN_GUEST_FUNCTION(MakeDefaultNamesFromCounter);

void MakeDefaultNamesBase(uint32_t object) {
  FormatOutputNames(object, TextAddress(Texts().base_name), [](uint32_t) { return std::array<uint64_t, 0>{}; });
}
TARN_GUEST_FUNCTION(MakeDefaultNamesBase);

void MakeDefaultNameFixed17(uint32_t object) {
  orvix::console::GuestMemcpy(NameAddress(object, 0), TextAddress(Texts().fixed_name17), sizeof(Texts().fixed_name17));
}
TARN_GUEST_FUNCTION(MakeDefaultNameFixed17);

void MakeDefaultNameFixed9(uint32_t object) {
  orvix::console::GuestMemcpy(NameAddress(object, 0), TextAddress(Texts().fixed_name9), sizeof(Texts().fixed_name9));
}
TARN_GUEST_FUNCTION(MakeDefaultNameFixed9);

uint32_t AllComponentsMask(uint32_t mask) { return (mask & 0xF0) | 0x0F; }

void PropagateAllComponents(uint32_t object, uint32_t context, uint32_t mask) {
  render::NodePropagateComponentUse(object, context, uint8_t(AllComponentsMask(mask)));
}
TARN_GUEST_FUNCTION(PropagateAllComponents);

void MarkUseAndPropagate(uint32_t object, uint32_t context, uint32_t mask) {
  render::NodeAddUseMarkBits(object, context, uint8_t(mask));
  render::NodePropagateComponentUse(object, context, uint8_t(mask));
}
TARN_GUEST_FUNCTION(MarkUseAndPropagate);

int32_t SlotInputCoordinateSet(uint32_t object) {
  const uint32_t set = core::GuestRef<SlotInputNode>(object).coordinate_set;
  return set < render::kSlotCount ? int32_t(set) : -1;
}
TARN_GUEST_FUNCTION(SlotInputCoordinateSet);

void ClearPendingComponentList(uint32_t object) {
  core::GuestRef<uint8_t>(object + kClassField) = 0;
  render::NodeClearEmittedMarks(object);
}
TARN_GUEST_FUNCTION(ClearPendingComponentList);

uint32_t GetClassField(uint32_t object) { return core::GuestRef<be<uint32_t>>(object + kClassField); }
TARN_GUEST_FUNCTION(GetClassField);

uint32_t GetSelectorWord(uint32_t object) { return core::GuestRef<be<uint32_t>>(object + kSelectorField); }
TARN_GUEST_FUNCTION(GetSelectorWord);

int32_t ClassConstantMinusOne(uint32_t) { return -1; }
TARN_GUEST_FUNCTION(ClassConstantMinusOne);

int32_t ClassConstantFifteen(uint32_t) { return 15; }
TARN_GUEST_FUNCTION(ClassConstantFifteen);

}  // namespace tarn::types
