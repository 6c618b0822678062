#include "game/types/type_records.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/guest_function.h"
#include "game/render/shadergen/node_passes.h"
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

// Every output's name := format printed with words(output), each cut to its 96 bytes, as one
// GuestSprintf per name would store it. Objects are made by the hundred and each makes its names
// twice, so the format is read, parsed and the names' block checked once per call; whatever is
// unusual (an unreadable format or block, a name cut short) goes through GuestVsprintf name by
// name, which reports it.
template <typename Words>
void FormatOutputNames(uint32_t object, uint32_t format, Words words) {
  orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  const std::optional<std::string> text = orvix::console::ReadGuestText(format);
  const bool writable =
      text && memory.IsAccessible(NameAddress(object, 0), kOutputCount * kOutputNameSize, orvix::memory::kProtectWrite);
  // The game's name formats are literal text and plain integers: read once for the four names.
  const std::optional<orvix::console::PlainIntegerFormat> plain =
      writable ? orvix::console::PlainIntegerFormat::Parse(*text) : std::nullopt;
  for (uint32_t i = 0; i < kOutputCount; ++i) {
    const auto w = words(i);
    char name[kOutputNameSize];
    const int32_t n = !writable ? -1
                      : plain   ? plain->Print(name, sizeof(name), w)
                                : orvix::console::FormatText(name, sizeof(name), *text, w);
    if (!writable || n >= int32_t(kOutputNameSize)) {
      orvix::console::GuestVsprintf(NameAddress(object, i), kOutputNameSize, format, w);
      continue;
    }
    // A refused format leaves an empty name, as GuestVsprintf does.
    std::memcpy(memory.TranslateVirtual(NameAddress(object, i)), name, n < 0 ? 1 : size_t(n) + 1);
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
