// The binding table: for each ClassTypeId the one row that says which member the class uses in
// each slot, its object size, how it names its outputs and which field layout it serialises.
// docs/definition-classes.md lists the rows with the reasons behind them.
#pragma once

#include <cstdint>

#include "game/types/field_layouts.h"

namespace tarn::types {

using AddressOf = uint32_t (*)();

enum class NamesMember : uint8_t {
  kCounter,  // the class's format with its DefaultNameCounter and the index
  kBase,     // the base class's one text for all four names
  kFixed17,  // name 0 := the 17-byte fixed text
  kFixed9,   // name 0 := the 9-byte fixed text
};

enum class ClearMember : uint8_t {
  kReleaseArray,   // the base: frees the array, sources stay
  kDeleteSources,  // the inputs own their sources
};

enum class GraphOverride : uint8_t {
  kNone,
  kClearComponentList,  // slot 23: the ComponentList count goes with the emitted mark
};

// Slot 21, the generator's component-use propagation (and the slots that go with it).
enum class ComponentUse : uint8_t {
  kByComponent,    // NodePropagateComponentUse
  kAllComponents,  // every component of the sources is used
  kXyz,            // NodePropagateComponentUseXyz: x, y and z of the sources always
  kCoordinates,    // NodeMarkCoordinateUse; slot 28 answers the SlotInputNode's set
  kUseMark,        // the MaskedComponentsNode's mark, then by component; slot 22 NodeClearUseMarks
};

enum class FieldGetter : uint8_t { kNone, kClassField, kSelectorWord };

// Slot 4, the node's own data in a material graph's load stream.
enum class GraphDataMember : uint8_t {
  kNone,        // NodeReadNoData
  kFiveValues,  // NodeReadFiveValues
};

struct ClassBinding {
  uint32_t size;
  AddressOf init;
  NamesMember names;
  FieldLayoutId layout;
  ClearMember clear = ClearMember::kReleaseArray;
  GraphOverride graph = GraphOverride::kNone;
  FieldGetter getter = FieldGetter::kNone;
  bool component_list = false;  // the factory clears the nine bytes at +436
  int32_t constant = -1;
  AddressOf describe = nullptr;  // slot 26; 0 for the classes whose member comes with another area
  GraphDataMember graph_data = GraphDataMember::kNone;
  ComponentUse use = ComponentUse::kByComponent;
  bool deferred = false;  // slot 24 NodeEmitFirstPassDeferred: the node's code comes in the second pass
};

const ClassBinding& BindingOf(uint32_t id);

// The guest address of every slot of class id's table.
void FillClassTable(uint32_t id, ClassTable& table);

}  // namespace tarn::types
