#include "game/types/class_bindings.h"

#include <array>

#include "bridge/guest_function.h"
#include "game/types/definition_object.h"

namespace tarn::types {
namespace {

#define TYPES_MEMBER(function) (+[]() -> uint32_t { return TARN_GUEST_ADDRESS(function); })

constexpr ClassBinding kBindings[kClassCount] = {
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 0
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionVectorScalarInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .clear = ClearMember::kDeleteSources, .constant = 15},  // 1
    {.size = 456, .init = TYPES_MEMBER(InitFiveFloatsHigh), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloats},  // 2
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHigh), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats},  // 3
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighParam1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats},  // 4
    {.size = 452, .init = TYPES_MEMBER(InitVariantWord0), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true},  // 5
    {.size = 452, .init = TYPES_MEMBER(InitDefinitionVariantWord), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true},  // 6
    {.size = 452, .init = TYPES_MEMBER(InitVariantWord1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true},  // 7
    {.size = 452, .init = TYPES_MEMBER(InitVariantWord3), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true},  // 8
    {.size = 452, .init = TYPES_MEMBER(InitVariantWordTwo), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true},  // 9
    {.size = 452, .init = TYPES_MEMBER(InitVariantWordType4Mode), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true},  // 10
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionFixedName9), .names = NamesMember::kFixed9, .layout = FieldLayoutId::kNone},  // 11
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionFiveInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 12
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsFixedName17), .names = NamesMember::kFixed17, .layout = FieldLayoutId::kNone},  // 13
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 14
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsScalar), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 15
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsVectorMode1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 16
    {.size = 436, .init = TYPES_MEMBER(InitThreeInputsFixedName17), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 17
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsFixedName14), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 18
    {.size = 436, .init = TYPES_MEMBER(InitSevenInputsTwoOutputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .graph = GraphOverride::kAllComponents},  // 19
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionThreeInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 20
    {.size = 436, .init = TYPES_MEMBER(InitThreeInputsFixedName14), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 21
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsFixedName14Setting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 22
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 23
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsRecreated), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 24
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting1Mode1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 25
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting4Mode4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 26
    {.size = 436, .init = TYPES_MEMBER(InitFourInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 27
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 28
    {.size = 440, .init = TYPES_MEMBER(InitDefinitionOneInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger},  // 29
    {.size = 444, .init = TYPES_MEMBER(InitScalarPairWords), .names = NamesMember::kCounter, .layout = FieldLayoutId::kTwoIntegers, .getter = FieldGetter::kClassField},  // 30
    {.size = 440, .init = TYPES_MEMBER(InitOneInputMode1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger},  // 31
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionFourInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 32
    {.size = 436, .init = TYPES_MEMBER(InitScalarFlagInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 33
    {.size = 436, .init = TYPES_MEMBER(InitVectorInputMode1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 34
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionType4Output), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 35
    {.size = 436, .init = TYPES_MEMBER(InitScalarInputParam1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 36
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsType4Mode3), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 37
    {.size = 436, .init = TYPES_MEMBER(InitVectorInputSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 38
    {.size = 436, .init = TYPES_MEMBER(InitMaterialRoot), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 39
    {.size = 436, .init = TYPES_MEMBER(InitVectorInputParamFirst), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 40
    {.size = 440, .init = TYPES_MEMBER(InitVectorSettingWord), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger},  // 41
    {.size = 440, .init = TYPES_MEMBER(InitDefinitionOneInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger},  // 42
    {.size = 440, .init = TYPES_MEMBER(InitVectorSettingWordType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger},  // 43
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsLow), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsX},  // 44
    {.size = 448, .init = TYPES_MEMBER(InitThreeFloatsLow), .names = NamesMember::kCounter, .layout = FieldLayoutId::kThreeFloats},  // 45
    {.size = 452, .init = TYPES_MEMBER(InitThreeInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .graph = GraphOverride::kClearComponentList, .component_list = true},  // 46
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsLowSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsX},  // 47
    {.size = 448, .init = TYPES_MEMBER(InitIntegerFloatInteger), .names = NamesMember::kCounter, .layout = FieldLayoutId::kIntegerFloatInteger},  // 48
    {.size = 448, .init = TYPES_MEMBER(InitScalarTwoVectorInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .component_list = true},  // 49
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 50
    {.size = 448, .init = TYPES_MEMBER(InitThreeFloatsLowTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kThreeFloats},  // 51
    {.size = 436, .init = TYPES_MEMBER(InitTwoVectorInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 52
    {.size = 436, .init = TYPES_MEMBER(InitTwoScalarInputsType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 53
    {.size = 436, .init = TYPES_MEMBER(InitScalarInputType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 54
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 55
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 56
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 57
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats},  // 58
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighOneInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats},  // 59
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 60
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats},  // 61
    {.size = 448, .init = TYPES_MEMBER(InitThreeFloatsLowSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kThreeFloats},  // 62
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 63
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 64
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 65
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 66
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 67
    {.size = 436, .init = TYPES_MEMBER(InitScalarInputScalarOutput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 68
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 69
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTextA), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts},  // 70
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTextB), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts},  // 71
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTextC), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts},  // 72
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTexts), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts},  // 73
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 74
    {.size = 436, .init = TYPES_MEMBER(InitScalarVectorInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 75
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 76
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 77
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 78
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 79
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 80
    {.size = 444, .init = TYPES_MEMBER(InitIntegerFloat), .names = NamesMember::kCounter, .layout = FieldLayoutId::kIntegerFloat},  // 81
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 82
    {.size = 444, .init = TYPES_MEMBER(InitIntegerFloatTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kIntegerFloat},  // 83
    {.size = 456, .init = TYPES_MEMBER(InitType4OutputWords), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsFrom440},  // 84
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 85
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 86
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 87
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 88
    {.size = 484, .init = TYPES_MEMBER(InitNineFloats), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNineFloats},  // 89
    {.size = 484, .init = TYPES_MEMBER(InitNineFloats), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNineFloats},  // 90
    {.size = 436, .init = TYPES_MEMBER(InitVectorInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 91
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 92
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsLowTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsX},  // 93
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 94
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 95
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 96
    {.size = 484, .init = TYPES_MEMBER(InitNineFloatsScalar), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNineFloats},  // 97
    {.size = 456, .init = TYPES_MEMBER(InitFiveFloatsHighScalar), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloats},  // 98
    {.size = 448, .init = TYPES_MEMBER(InitScalarSetting5), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .component_list = true},  // 99
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsVector), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 100
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsScalarMode4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 101
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 102
};

uint32_t NamesAddress(NamesMember names) {
  switch (names) {
    case NamesMember::kCounter:
      return TARN_GUEST_ADDRESS(MakeDefaultNamesFromCounter);
    case NamesMember::kBase:
      return TARN_GUEST_ADDRESS(MakeDefaultNamesBase);
    case NamesMember::kFixed17:
      return TARN_GUEST_ADDRESS(MakeDefaultNameFixed17);
    case NamesMember::kFixed9:
      return TARN_GUEST_ADDRESS(MakeDefaultNameFixed9);
  }
  return 0;
}

uint32_t GetterAddress(FieldGetter getter) {
  switch (getter) {
    case FieldGetter::kNone:
      return 0;
    case FieldGetter::kClassField:
      return TARN_GUEST_ADDRESS(GetClassField);
    case FieldGetter::kSelectorWord:
      return TARN_GUEST_ADDRESS(GetSelectorWord);
  }
  return 0;
}

}  // namespace

const ClassBinding& BindingOf(uint32_t id) {
  if (id >= kClassCount) {
    // Only a class table outside the 103 (the common root's) gets here.
    ORVIX_LOG_ERROR(TypesLog(), "Types: class id {} has no binding; class 0's is used", id);
    return kBindings[0];
  }
  return kBindings[id];
}

void FillClassTable(uint32_t id, ClassTable& table) {
  const ClassBinding& b = BindingOf(id);
  table.class_id = id;
  for (be<uint32_t>& slot : table.slots) slot = 0;
  auto set = [&](ClassSlot slot, uint32_t address) { table.slots[slot] = address; };
  set(kSlotDefinitionDelete, TARN_GUEST_ADDRESS(DefinitionDelete));
  set(kSlotInitDefinition, b.init());
  set(kSlotDestroyDefinition, TARN_GUEST_ADDRESS(DestroyDefinition));
  set(kSlotGcVisit, TARN_GUEST_ADDRESS(RelocateInputs));
  set(kSlotReadFieldsText, TARN_GUEST_ADDRESS(ReadFieldsText));
  set(kSlotWriteFieldsText, TARN_GUEST_ADDRESS(WriteFieldsText));
  set(kSlotReadFieldsBinary, TARN_GUEST_ADDRESS(ReadFieldsBinary));
  set(kSlotClearInputs, b.clear == ClearMember::kDeleteSources ? TARN_GUEST_ADDRESS(ClearInputsDeleteSources)
                                                               : TARN_GUEST_ADDRESS(ReleaseInputArray));
  set(kSlotResetInputs, TARN_GUEST_ADDRESS(ResetInputs));
  set(kSlotWriteFieldsBinary, TARN_GUEST_ADDRESS(WriteFieldsBinary));
  set(kSlotGetInputKind, TARN_GUEST_ADDRESS(GetInputKind));
  set(kSlotSetInputKind, TARN_GUEST_ADDRESS(SetInputKind));
  set(kSlotGetInputSetting, TARN_GUEST_ADDRESS(GetInputSetting));
  set(kSlotSetInputSetting, TARN_GUEST_ADDRESS(SetInputSetting));
  set(kSlotGetOutputMode, TARN_GUEST_ADDRESS(GetOutputMode));
  set(kSlotSetOutputMode, TARN_GUEST_ADDRESS(SetOutputMode));
  set(kSlotGetOutputKind, TARN_GUEST_ADDRESS(GetOutputKind));
  set(kSlotSetOutputKind, TARN_GUEST_ADDRESS(SetOutputKind));
  set(kSlotSetInputCount, TARN_GUEST_ADDRESS(SetInputCount));
  set(kSlotConnectInput, TARN_GUEST_ADDRESS(ConnectInput));
  set(kSlotPropagateComponentUse, b.graph == GraphOverride::kAllComponents
                                      ? TARN_GUEST_ADDRESS(PropagateAllComponents)
                                      : TARN_GUEST_ADDRESS(NodePropagateComponentUse));
  set(kSlotClearPending, b.graph == GraphOverride::kClearComponentList ? TARN_GUEST_ADDRESS(ClearPendingComponentList)
                                                                       : TARN_GUEST_ADDRESS(NodeClearEmittedMarks));
  set(kSlotGetTypeRecord, TARN_GUEST_ADDRESS(GetTypeRecord));
  set(kSlotGetObjectSize, TARN_GUEST_ADDRESS(GetObjectSize));
  set(kSlotMakeDefaultNames, NamesAddress(b.names));
  set(kSlotGetClassField, GetterAddress(b.getter));
  set(kSlotGetClassConstant, b.constant == 15 ? TARN_GUEST_ADDRESS(ClassConstantFifteen)
                                              : TARN_GUEST_ADDRESS(ClassConstantMinusOne));
}

}  // namespace tarn::types
