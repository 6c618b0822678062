// The base of every definition object: its set-up and registration in the owner's list, its
// deletion, and the base members of the input and output operations. The operations that a class
// may override are called through the class table (class_call.h).
#pragma once

#include <cstdint>
#include <span>

#include "game/types/class_call.h"
#include "orvix/log.h"

namespace tarn::types {

orvix::LogCategoryId TypesLog();

// Input count limit: 20 bytes each must stay far inside 32 bits.
inline constexpr uint32_t kMaxInputCount = 0x10000;

// Output kinds 1 to 5 by selector 0 to 7; 0 means not selectable.
uint32_t InputSelectionCode(uint32_t output_kind, uint32_t selector);

void DescriptorInit(uint32_t object, uint32_t list);
void VirtualDelete(uint32_t object);
uint32_t DefinitionDelete(uint32_t object, uint32_t flags);
// Base of slot 2: runs the object's clear-inputs.
void DestroyDefinition(uint32_t object);

uint32_t GetOutputMode(uint32_t object, uint32_t index);
uint32_t SetOutputMode(uint32_t object, uint32_t value, uint32_t index);
uint32_t GetOutputKind(uint32_t object, uint32_t output);
uint32_t SetOutputKind(uint32_t object, uint32_t value, uint32_t output);

// The input record of index, or nullptr (logged) when the object has no such input.
DefinitionInput* CheckedInput(uint32_t object, uint32_t index);
uint32_t GetInputKind(uint32_t object, uint32_t index);
uint32_t SetInputKind(uint32_t object, uint32_t index, uint32_t kind);
uint32_t GetInputSetting(uint32_t object, uint32_t index);
uint32_t SetInputSetting(uint32_t object, uint32_t index, uint32_t value);
void SetInputCount(uint32_t object, uint32_t count);
uint32_t ConnectInput(uint32_t object, uint32_t index, uint32_t source, uint32_t selector, uint32_t source_output);

// Base of slot 8: frees the input array; the sources stay (graphs share them).
void ReleaseInputArray(uint32_t object);
// Slot 8 of the classes whose inputs own their sources.
void ClearInputsDeleteSources(uint32_t object);
// Slot 9: the object's own clear-inputs.
void ResetInputs(uint32_t object);
// Deletes objects that read nodes they do not own (a graph built over another's nodes): every
// input of every object is let go first, so that a class whose inputs own their sources deletes
// none of them, nor one of the objects listed, which are each deleted once. Zeros are skipped.
void DeleteUnlinked(std::span<const uint32_t> objects);

// Slot 3, run by the collector while it moves blocks.
void RelocateInputs(uint32_t object);

}  // namespace tarn::types
