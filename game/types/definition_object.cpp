/*
 * Sets up, connects and deletes the definition objects, which live in guest memory and are
 * addressed by 32-bit numbers. DescriptorInit gives an object its base state and lists it with its
 * owner; SetInputCount then allocates the input array, SetInputKind declares an input, and
 * ConnectInput stores a source once the declared kind accepts it. Steps that a class may replace
 * go through CallSlot, so deletion runs from VirtualDelete to slot 2 and on to whichever
 * clear-inputs member the object's class has. That member decides whether the sources survive. Bad
 * indices and failed allocations are logged and answered with 0, a null pointer or no change.
 */
#include "game/types/definition_object.h"

#include <algorithm>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/types/image_data.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {

orvix::LogCategoryId TypesLog() {
  static const orvix::LogCategoryId id = orvix::RegisterLogCategory("game_types");
  return id;
}

namespace {

// The growth of an owner's registration array by one element; 0 when the heap gives none.
uint32_t GrowRegistration(TypeDescriptorList& list, uint32_t n) {
  // Keeps (n + 1) * 4 inside 32 bits: n = 0x3FFFFFFE asks for 0xFFFFFFFC bytes, while one more
  // would wrap to 0.
  if (n >= 0x3FFFFFFF) return 0;
  if (n == 0) {
    core::HeapLockScope lock;
    return core::HeapNew(4);
  }
  if (list.objects != 0) return core::HeapReallocLocked(list.objects, (n + 1) * 4);
  return core::NewLocked((n + 1) * 4);
}

}  // namespace

// Rows are output kinds, counted from 1, and columns are selectors: kind 3 with selector 0 reads
// kCodes[2][0], which is 3. Anything outside the table gives 0, the code ConnectInput refuses for
// every input kind.
uint32_t InputSelectionCode(uint32_t output_kind, uint32_t selector) {
  static constexpr uint8_t kCodes[5][8] = {
      {0, 0, 1, 0, 4, 4, 4, 4},  // kind 1
      {0, 2, 1, 0, 4, 4, 4, 4},  // kind 2
      {3, 2, 1, 1, 4, 4, 4, 4},  // kind 3
      {0, 0, 0, 0, 4, 4, 4, 4},  // kind 4
      {0, 2, 1, 0, 4, 4, 4, 4},  // kind 5
  };
  if (output_kind < 1 || output_kind > 5 || selector > 7) return 0;
  return kCodes[output_kind - 1][selector];
}
TARN_GUEST_FUNCTION(InputSelectionCode);

// The object's class table must be in place before this runs, because the output modes and default
// names are set through its slots. A list of 0 sets the object up without registering it.
void DescriptorInit(uint32_t object, uint32_t list) {
  TypeDescriptor& d = Descriptor(object);
  d.input_count = 0;
  d.word_one = 1;
  d.inputs = 0;
  for (uint32_t i = 0; i < kOutputCount; ++i) {
    d.output_kind[i] = 0;
    CallSlot(object, kSlotSetOutputMode, 0u, i);
  }
  if (list != 0) {
    TypeDescriptorList& owner = core::GuestRef<TypeDescriptorList>(list);
    const uint32_t n = owner.count;
    const uint32_t array = GrowRegistration(owner, n);
    if (array == 0) {
      // The old array stays as it was; the object is set up all the same, just not listed.
      ORVIX_LOG_ERROR(TypesLog(), "Types: no memory to register object {:#010x} as entry {} of list {:#010x}", object,
                      n, list);
    } else {
      owner.objects = array;
      // The entry is stored before the count covers it. With n = 2 the array has grown to 12
      // bytes, the address goes to offset 8 and the count becomes 3.
      core::GuestRef<be<uint32_t>>(array + 4 * n) = object;
      owner.count = n + 1;
    }
  }
  CallSlot(object, kSlotMakeDefaultNames);
  Descriptor(object).pending = 1;
}
TARN_GUEST_FUNCTION(DescriptorInit);

// Slot 2 needs the object's memory and class table intact, so it runs before the block is freed,
// and outside the heap lock taken here.
void VirtualDelete(uint32_t object) {
  CallSlot(object, kSlotDestroyDefinition);
  core::HeapLockScope lock;
  core::HeapFree(object);
}
TARN_GUEST_FUNCTION(VirtualDelete);

// Puts the root class table back, then frees the memory only if bit 0 of flags is set. The address
// is returned either way, so after a freeing call it is just a number.
uint32_t DefinitionDelete(uint32_t object, uint32_t flags) {
  Descriptor(object).class_table = RootClassTable();
  if (flags & 1) orvix::console::GuestOperatorDelete(object);
  return object;
}
TARN_GUEST_FUNCTION(DefinitionDelete);

void DestroyDefinition(uint32_t object) { CallSlot(object, kSlotClearInputs); }
TARN_GUEST_FUNCTION(DestroyDefinition);

namespace {

// Output numbers come from loaded graphs; logged once per refusal.
bool OutputExists(uint32_t object, uint32_t output) {
  if (output < kOutputCount) return true;
  ORVIX_LOG_ERROR(TypesLog(), "Types: output {} of object {:#010x} does not exist", output, object);
  return false;
}

}  // namespace

uint32_t GetOutputMode(uint32_t object, uint32_t index) {
  return OutputExists(object, index) ? uint32_t(Descriptor(object).output_mode[index]) : 0;
}
TARN_GUEST_FUNCTION(GetOutputMode);

uint32_t SetOutputMode(uint32_t object, uint32_t value, uint32_t index) {
  if (OutputExists(object, index)) Descriptor(object).output_mode[index] = value;
  return object;
}
TARN_GUEST_FUNCTION(SetOutputMode);

uint32_t GetOutputKind(uint32_t object, uint32_t output) {
  return OutputExists(object, output) ? uint32_t(Descriptor(object).output_kind[output]) : 0;
}
TARN_GUEST_FUNCTION(GetOutputKind);

uint32_t SetOutputKind(uint32_t object, uint32_t value, uint32_t output) {
  if (OutputExists(object, output)) Descriptor(object).output_kind[output] = value;
  return object;
}
TARN_GUEST_FUNCTION(SetOutputKind);

// The pointer leads into the current input array, so it must not be kept across anything that
// clears or resizes the inputs.
DefinitionInput* CheckedInput(uint32_t object, uint32_t index) {
  const TypeDescriptor& d = Descriptor(object);
  if (d.inputs == 0 || index >= d.input_count) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: input {} of object {:#010x} does not exist (count {}, array {:#010x})", index,
                    object, uint32_t(d.input_count), uint32_t(d.inputs));
    return nullptr;
  }
  return &core::GuestRef<DefinitionInput>(d.inputs + index * sizeof(DefinitionInput));
}

uint32_t GetInputKind(uint32_t object, uint32_t index) {
  const DefinitionInput* input = CheckedInput(object, index);
  return input ? uint32_t(input->kind) : 0;
}
TARN_GUEST_FUNCTION(GetInputKind);

uint32_t SetInputKind(uint32_t object, uint32_t index, uint32_t kind) {
  if (DefinitionInput* input = CheckedInput(object, index)) input->kind = kind;
  return object;
}
TARN_GUEST_FUNCTION(SetInputKind);

uint32_t GetInputSetting(uint32_t object, uint32_t index) {
  const DefinitionInput* input = CheckedInput(object, index);
  return input ? uint32_t(input->setting) : 0;
}
TARN_GUEST_FUNCTION(GetInputSetting);

uint32_t SetInputSetting(uint32_t object, uint32_t index, uint32_t value) {
  if (DefinitionInput* input = CheckedInput(object, index)) input->setting = value;
  return object;
}
TARN_GUEST_FUNCTION(SetInputSetting);

void SetInputCount(uint32_t object, uint32_t count) {
  // Runs before the count is checked, so a count of 0 or a refused one still drops the old inputs.
  CallSlot(object, kSlotClearInputs);
  if (count == 0) return;
  if (count > kMaxInputCount) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: {} inputs for object {:#010x} are refused", count, object);
    return;
  }
  // The count is set while the array is still being allocated, so code that walks the inputs has
  // to test the array address as well as the count.
  Descriptor(object).input_count = count;
  const uint32_t bytes = count * uint32_t(sizeof(DefinitionInput));
  const uint32_t array = core::NewLocked(bytes);
  TypeDescriptor& d = Descriptor(object);
  if (array == 0) {
    d.input_count = 0;
    d.inputs = 0;
    ORVIX_LOG_ERROR(TypesLog(), "Types: no memory for {} inputs of object {:#010x}", count, object);
    return;
  }
  d.inputs = array;
  // Zero means no source and no declared kind; ConnectInput refuses such an input until
  // SetInputKind has given it a kind.
  orvix::console::GuestMemset(array, 0, bytes);
}
TARN_GUEST_FUNCTION(SetInputCount);

uint32_t ConnectInput(uint32_t object, uint32_t index, uint32_t source, uint32_t selector, uint32_t source_output) {
  // No source counts as success and leaves an existing connection as it is.
  if (source == 0) return 1;
  if (CheckedInput(object, index) == nullptr) return 0;
  if (source_output >= kOutputCount) {
    ORVIX_LOG_ERROR(TypesLog(), "Types: output {} of source {:#010x} does not exist", source_output, source);
    return 0;
  }
  const uint32_t code = InputSelectionCode(CallSlot<uint32_t>(source, kSlotGetOutputKind, source_output), selector);
  DefinitionInput& input = *CheckedInput(object, index);
  const uint32_t kind = input.kind;
  // An output of kind 1 read with selector 2 has code 1, which suits input kinds 1 and 4 but not 2
  // or 3. A refusal leaves the input unchanged.
  const bool accepted = ((kind == 1 || kind == 4) && code >= 1 && code <= 4) ||
                        ((kind == 2 || kind == 3) && code >= 2 && code <= 4) || (kind == 5 && code == 5);
  if (!accepted) return 0;
  input.source = source;
  input.source_output = source_output;
  input.selector = selector;
  return 1;
}
TARN_GUEST_FUNCTION(ConnectInput);

void DeleteUnlinked(std::span<const uint32_t> objects) {
  for (const uint32_t object : objects) {
    if (object == 0) continue;
    const TypeDescriptor& d = Descriptor(object);
    for (uint32_t j = 0; d.inputs != 0 && j < d.input_count; ++j) {
      core::GuestRef<DefinitionInput>(d.inputs + j * uint32_t(sizeof(DefinitionInput))).source = 0u;
    }
  }
  for (const uint32_t object : objects) {
    if (object != 0) VirtualDelete(object);
  }
}

void ReleaseInputArray(uint32_t object) {
  TypeDescriptor& d = Descriptor(object);
  if (d.input_count != 0 && d.inputs != 0) core::HeapFreeLocked(d.inputs);
  d.inputs = 0;
  d.input_count = 0;
}
TARN_GUEST_FUNCTION(ReleaseInputArray);

namespace {

// The objects that the outermost ClearInputsDeleteSources of this thread is clearing or has
// deleted. Loaded graphs can make owners name each other or share a source across levels; each of
// those is deleted once and never while its own clear is still running.
struct OwnedDeletion {
  // Nesting level of the running clears; only the outermost one empties the reached list.
  uint32_t depth = 0;
  std::vector<uint32_t> reached;
};
thread_local OwnedDeletion t_owned_deletion;

bool Reached(uint32_t object) {
  const std::vector<uint32_t>& reached = t_owned_deletion.reached;
  return std::find(reached.begin(), reached.end(), object) != reached.end();
}

}  // namespace

// Recursive by way of the class table: deleting a source runs its own clear-inputs, which may be
// this member again one level deeper.
void ClearInputsDeleteSources(uint32_t object) {
  OwnedDeletion& deletion = t_owned_deletion;
  if (deletion.depth++ == 0) deletion.reached.clear();
  if (!Reached(object)) deletion.reached.push_back(object);
  if (Descriptor(object).input_count != 0 && Descriptor(object).inputs != 0) {
    for (uint32_t i = 0; i < Descriptor(object).input_count; ++i) {
      const uint32_t array = Descriptor(object).inputs;
      auto* inputs = &core::GuestRef<DefinitionInput>(array);
      const uint32_t source = inputs[i].source;
      if (source == 0) continue;
      // Let go before the source is deleted, so no nested step can find it through this input.
      inputs[i].source = 0;
      if (source == object) {
        ORVIX_LOG_ERROR(TypesLog(), "Types: object {:#010x} names itself as the source of input {}", object, i);
        continue;
      }
      // A source that several inputs name is deleted once.
      for (uint32_t j = i + 1; j < Descriptor(object).input_count; ++j) {
        // If inputs 0 and 2 name one source, input 2 is zeroed here and skipped when the loop gets
        // to it.
        if (inputs[j].source == source) inputs[j].source = 0;
      }
      if (Reached(source)) {
        ORVIX_LOG_WARN(TypesLog(), "Types: source {:#010x} of input {} of object {:#010x} is already being deleted",
                       source, i, object);
        continue;
      }
      // Recorded before the nested calls: if A owns B and B names A, B's clear finds A in the list
      // and skips it.
      deletion.reached.push_back(source);
      CallSlot(source, kSlotResetInputs);
      VirtualDelete(source);
    }
    core::HeapLockScope lock;
    core::HeapFree(Descriptor(object).inputs);
  }
  Descriptor(object).inputs = 0;
  Descriptor(object).input_count = 0;
  // Must be reached on every way out; otherwise a later outermost call would keep the old list and
  // skip objects whose addresses are in it.
  --deletion.depth;
}
TARN_GUEST_FUNCTION(ClearInputsDeleteSources);

void ResetInputs(uint32_t object) { CallSlot(object, kSlotClearInputs); }
TARN_GUEST_FUNCTION(ResetInputs);

void RelocateInputs(uint32_t object) {
  TypeDescriptor& d = Descriptor(object);
  // The array address is updated first because the loop below reads the records through it. A
  // relocation result of 0 keeps the old address, and values under kPlainNumberLimit are not
  // passed to the collector.
  if (d.inputs >= kPlainNumberLimit) {
    const uint32_t moved = core::GcRelocatePointer(d.inputs, 0);
    if (moved != 0) d.inputs = moved;
  }
  for (uint32_t i = 0; i < d.input_count && d.inputs != 0; ++i) {
    DefinitionInput& input = core::GuestRef<DefinitionInput>(d.inputs + i * sizeof(DefinitionInput));
    if (input.source >= kPlainNumberLimit) {
      const uint32_t moved = core::GcRelocatePointer(input.source, 0);
      if (moved != 0) input.source = moved;
    }
  }
}
TARN_GUEST_FUNCTION(RelocateInputs);

}  // namespace tarn::types
