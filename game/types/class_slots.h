// The class tables of the definition classes: the slot of every operation, fixed once here.
// Slots 22, 24, 25, 27 and 28 belong to the shader generator's passes and 26 to Describe; their
// members come with those subsystems. A slot left 0 reaches the runtime's unresolved-call path.
#pragma once

#include <cstdint>

#include "game/types/definition_records.h"

namespace tarn::types {

enum ClassSlot : uint32_t {
  kSlotDefinitionDelete = 0,        // (object, flags): deleting destructor; VirtualDelete never uses it
  kSlotInitDefinition = 1,          // (object, list)
  kSlotDestroyDefinition = 2,       // (object): releases what the object owns, not its memory
  kSlotGcVisit = 3,                 // (object): relocates the input array and the sources
  kSlotReadData = 4,                // (object, data block, cursor address, flags) -> u8: the graph loader's
  kSlotReadFieldsText = 5,          // (object, reader) -> result of the last field
  kSlotWriteFieldsText = 6,         // (object, writer) -> result of the last print
  kSlotReadFieldsBinary = 7,        // (object, buffer, cursor address, version) -> 1
  kSlotClearInputs = 8,             // (object)
  kSlotResetInputs = 9,             // (object): runs the object's own ClearInputs
  kSlotWriteFieldsBinary = 10,      // (object, buffer, cursor address) -> 1
  kSlotGetInputKind = 11,           // (object, index)
  kSlotSetInputKind = 12,           // (object, index, kind)
  kSlotGetInputSetting = 13,        // (object, index)
  kSlotSetInputSetting = 14,        // (object, index, value)
  kSlotGetOutputMode = 15,          // (object, output)
  kSlotSetOutputMode = 16,          // (object, value, output)
  kSlotGetOutputKind = 17,          // (object, output): the output width code
  kSlotSetOutputKind = 18,          // (object, value, output)
  kSlotSetInputCount = 19,          // (object, count)
  kSlotConnectInput = 20,           // (object, index, source, selector, source output)
  kSlotPropagateComponentUse = 21,  // (object, context, mask)
  kSlotClearUseMarks = 22,
  kSlotClearPending = 23,           // (object): clears the emitted marks
  kSlotEmitFirstPass = 24,
  kSlotEmitSecondPass = 25,
  kSlotDescribe = 26,
  kSlotSamplerIndex = 27,
  kSlotTextureCoordinateIndex = 28,
  kSlotGetTypeRecord = 29,          // (object) -> TypeRecord address
  kSlotGetObjectSize = 30,          // (object) -> bytes
  kSlotMakeDefaultNames = 31,       // (object)
  kSlotGetClassField = 32,          // (object) -> a u32 of the class part
  kSlotGetClassConstant = 33,       // (object) -> -1, or the class's own constant
  kClassSlotCount = 34,
};

// A class table in guest memory. Objects point at `slots`; the word before them names the class,
// as a compiler's class information word would, so members shared by a family find their
// class's row of the binding table.
struct ClassTable {
  be<uint32_t> class_id;
  be<uint32_t> slots[kClassSlotCount];
};
static_assert(offsetof(ClassTable, slots) == 4);
static_assert(sizeof(ClassTable) == 4 + 4 * kClassSlotCount);

inline constexpr uint32_t kClassTableSlotsOffset = offsetof(ClassTable, slots);

}  // namespace tarn::types
