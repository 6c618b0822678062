// The guest records of the definition objects: the common base of every object, its inputs, the
// owner's registration words, the static type records, and the reader and writer of definition
// text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::types {

using orvix::be;

inline constexpr uint32_t kOutputCount = 4;
inline constexpr uint32_t kOutputNameSize = 96;
// Values below this are plain script numbers, never heap addresses.
inline constexpr uint32_t kPlainNumberLimit = 0x2000;

// One input of a definition object (20 bytes).
struct DefinitionInput {
  be<uint32_t> source;         // the connected object, 0 when none
  be<uint32_t> source_output;  // which of the source's four outputs
  be<uint32_t> selector;       // swizzle kind 0 to 7
  be<uint32_t> kind;           // 1 to 5, 0 when not declared; also the input width code
  be<uint32_t> setting;
};
static_assert(sizeof(DefinitionInput) == 20);
static_assert(offsetof(DefinitionInput, kind) == 12);
static_assert(offsetof(DefinitionInput, setting) == 16);

// The common base of every definition object (436 bytes); each class's fields follow at +436.
struct TypeDescriptor {
  be<uint32_t> class_table;
  be<uint32_t> input_count;
  be<uint32_t> word_one;  // 1 for every object (one initialiser stores 2)
  be<uint32_t> inputs;    // DefinitionInput[input_count] in the game heap, or 0
  be<uint32_t> output_kind[kOutputCount];
  be<uint32_t> output_mode[kOutputCount];
  char output_name[kOutputCount][kOutputNameSize];
  uint8_t pending;  // the emitted mark of the shader generator
  uint8_t padding[3];
};
static_assert(offsetof(TypeDescriptor, input_count) == 4);
static_assert(offsetof(TypeDescriptor, word_one) == 8);
static_assert(offsetof(TypeDescriptor, inputs) == 12);
static_assert(offsetof(TypeDescriptor, output_kind) == 16);
static_assert(offsetof(TypeDescriptor, output_mode) == 32);
static_assert(offsetof(TypeDescriptor, output_name) == 48);
static_assert(offsetof(TypeDescriptor, pending) == 432);
static_assert(sizeof(TypeDescriptor) == 436);

inline constexpr uint32_t kClassFieldsOffset = sizeof(TypeDescriptor);

inline constexpr uint32_t kConstantNodeClass = 2;
inline constexpr uint32_t kConstantValueCount = 5;

// A constant node (class 2): the base record, then its five values.
struct ConstantNode {
  TypeDescriptor base;
  be<float> values[kConstantValueCount];
};
static_assert(offsetof(ConstantNode, values) == kClassFieldsOffset);
static_assert(sizeof(ConstantNode) == 456);

// The count byte and up to four (row, component) pairs at +436 of the component-list classes.
struct ComponentList {
  int8_t count;
  uint8_t pairs[8];
};
static_assert(sizeof(ComponentList) == 9);

// The slot input classes (5 to 10): their component list, then the texture coordinate set they
// read (also their selector word).
struct SlotInputNode {
  TypeDescriptor base;
  ComponentList list;
  uint8_t padding[3];
  be<uint32_t> coordinate_set;
};
static_assert(offsetof(SlotInputNode, list) == kClassFieldsOffset);
static_assert(offsetof(SlotInputNode, coordinate_set) == 448);
static_assert(sizeof(SlotInputNode) == 452);

// Class 46: its component list, then the components of its output that other nodes read (the
// component-use mark), by which its describe member sizes the list.
struct MaskedComponentsNode {
  TypeDescriptor base;
  ComponentList list;
  uint8_t use_mark;  // bit 0 x to bit 3 w
  uint8_t padding[6];
};
static_assert(offsetof(MaskedComponentsNode, list) == kClassFieldsOffset);
static_assert(offsetof(MaskedComponentsNode, use_mark) == 445);
static_assert(sizeof(MaskedComponentsNode) == 452);

// Of an owner's record, the two words the registration uses.
struct TypeDescriptorList {
  uint8_t owner_words[28];
  be<uint32_t> objects;  // u32 object addresses in registration order, in the game heap
  be<uint32_t> count;
};
static_assert(offsetof(TypeDescriptorList, objects) == 28);
static_assert(offsetof(TypeDescriptorList, count) == 32);

// The static record of one class (116 bytes), entry k of the TypeRecordTable for ClassTypeId k.
struct TypeRecord {
  be<uint32_t> class_id;  // the ClassTypeId k of record k
  be<uint32_t> class_name;  // NUL-terminated text
  uint8_t reserved[108];
};
static_assert(offsetof(TypeRecord, class_name) == 4);
static_assert(sizeof(TypeRecord) == 116);

inline constexpr uint32_t kDefinitionLineSize = 16384;

struct DefinitionReader {
  be<uint32_t> owner_word0;
  be<uint32_t> stream;  // a DefinitionStream
  uint8_t owner_data[16396];
  be<uint32_t> definition_start;  // stream position of the current definition's first line
};
static_assert(offsetof(DefinitionReader, stream) == 4);
static_assert(offsetof(DefinitionReader, definition_start) == 16404);

inline constexpr uint32_t kWriterPrefixSize = 128;

struct DefinitionWriter {
  be<uint32_t> owner_word0;
  be<uint32_t> stream;  // a DefinitionStream
  uint8_t owner_data[8];
  char prefix[kWriterPrefixSize];  // written in front of every field line
};
static_assert(offsetof(DefinitionWriter, stream) == 4);
static_assert(offsetof(DefinitionWriter, prefix) == 16);

}  // namespace tarn::types
