#include "game/types/type_records.h"

#include "bridge/guest_function.h"
#include "game/render/shadergen/node_passes.h"
#include "game/types/class_bindings.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {
namespace {

uint32_t NameAddress(uint32_t object, uint32_t output) {
  return object + uint32_t(offsetof(TypeDescriptor, output_name)) + kOutputNameSize * output;
}

constexpr uint32_t kClassField = 436;
constexpr uint32_t kSelectorField = 448;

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
  for (uint32_t i = 0; i < kOutputCount; ++i) {
    orvix::console::GuestSprintf(NameAddress(object, i), kOutputNameSize, format, value, i);
  }
  counter = value + 1;
}
TARN_GUEST_FUNCTION(MakeDefaultNamesFromCounter);

void MakeDefaultNamesBase(uint32_t object) {
  const uint32_t text = TextAddress(Texts().base_name);
  for (uint32_t i = 0; i < kOutputCount; ++i) orvix::console::GuestSprintf(NameAddress(object, i), kOutputNameSize, text);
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
