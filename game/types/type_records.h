// The small per-class members: the class's TypeRecord, its object size, its default output names,
// the graph overrides, the class-field getters and the class constant.
#pragma once

#include <cstdint>

namespace tarn::types {

uint32_t GetTypeRecord(uint32_t object);
uint32_t GetObjectSize(uint32_t object);

// MakeDefaultNames members.
void MakeDefaultNamesFromCounter(uint32_t object);
void MakeDefaultNamesBase(uint32_t object);
void MakeDefaultNameFixed17(uint32_t object);
void MakeDefaultNameFixed9(uint32_t object);

// The mask that class passes on: x, y, z and w, bits 4 to 7 kept, the rest cleared.
uint32_t AllComponentsMask(uint32_t mask);
// Slot 21 of one class: all four components of its sources are used.
void PropagateAllComponents(uint32_t object, uint32_t context, uint32_t mask);
// Slot 21 of class 46: the components asked for go into its use mark, then on by component.
void MarkUseAndPropagate(uint32_t object, uint32_t context, uint32_t mask);
// Slot 28 of the slot input classes: their texture coordinate set, -1 past the 16.
int32_t SlotInputCoordinateSet(uint32_t object);
// Slot 23 of one component-list class: the list's count goes with the emitted mark.
void ClearPendingComponentList(uint32_t object);

uint32_t GetClassField(uint32_t object);
uint32_t GetSelectorWord(uint32_t object);
int32_t ClassConstantMinusOne(uint32_t object);
int32_t ClassConstantFifteen(uint32_t object);

}  // namespace tarn::types
