// The InitDefinition members of the definition classes (class-table slot 1). Each runs
// DescriptorInit or the member of the class it extends, then declares inputs and outputs through
// the class table and stores its defaults. Which class uses which member is the binding table's
// business (class_bindings.cpp).
#pragma once

#include <cstdint>

namespace tarn::types {

// Named members that others extend.
void InitDefinitionTwoInputs(uint32_t object, uint32_t list);
void InitDefinitionOneInput(uint32_t object, uint32_t list);
void InitDefinitionFourInputs(uint32_t object, uint32_t list);
void InitDefinitionThreeInputs(uint32_t object, uint32_t list);
void InitDefinitionVariantWord(uint32_t object, uint32_t list);
void InitDefinitionType4Output(uint32_t object, uint32_t list);
void InitFiveFloatsHigh(uint32_t object, uint32_t list);
void InitFourFloatsHigh(uint32_t object, uint32_t list);
void InitFourFloatsLow(uint32_t object, uint32_t list);
void InitThreeFloatsLow(uint32_t object, uint32_t list);
void InitIntegerFloat(uint32_t object, uint32_t list);
void InitNineFloats(uint32_t object, uint32_t list);
void InitFloatsAndTexts(uint32_t object, uint32_t list);

}  // namespace tarn::types
