/*
 * Decides, for each class id, which functions go into that class's table of guest function
 * addresses. A constant table holds one row per id with the few choices in which classes differ;
 * BindingOf finds the row, and FillClassTable turns it into slot addresses, using the three small
 * switches for the choices that have several outcomes. Slots that do not depend on the row get the
 * same function for every class. Data flows one way, from row to table: the rows are constant, and
 * the only thing written is the table the caller passes in.
 */
#include "game/types/class_bindings.h"

#include <array>

#include "bridge/guest_function.h"
#include "game/types/definition_object.h"
#include "game/types/describe_members.h"
#include "game/types/node_data.h"

namespace tarn::types {
namespace {

// Wraps a function in a lambda without captures, and the unary plus turns that into a plain
// function pointer. The address lookup therefore runs when the pointer is called, as in b.init(),
// and not while the table is being built, which lets the table be constexpr even if the lookup is
// not a constant expression. It also means that a row stores something to call, not an address:
// the field has to be invoked before its value goes into a slot, and a null pointer can be tested
// without any lookup.
#define TYPES_MEMBER(function) (+[]() -> uint32_t { return TARN_GUEST_ADDRESS(function); })

// The position of a row is its class id, and the number at the end of the row repeats it, so a row
// inserted in the middle would shift the id of each row after it. Too many rows fail to compile,
// but too few do not: the remaining elements are filled from defaults and have no init of their
// own in the table. Designators have to follow the order in which ClassBinding declares its
// fields, and a field left out takes its default there, or zero if it has none.
constexpr ClassBinding kBindings[kClassCount] = {
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 0
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionVectorScalarInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .clear = ClearMember::kDeleteSources, .constant = 15, .describe = TYPES_MEMBER(DescribeLinkNode), .deferred = true},  // 1
    {.size = 456, .init = TYPES_MEMBER(InitFiveFloatsHigh), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloats, .describe = TYPES_MEMBER(DescribeScaledConstantDecl), .graph_data = GraphDataMember::kFiveValues},  // 2
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHigh), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats, .describe = TYPES_MEMBER(DescribeConstantDecl)},  // 3
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighParam1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats, .describe = TYPES_MEMBER(DescribeSlotIndexDecl)},  // 4
    {.size = 452, .init = TYPES_MEMBER(InitVariantWord0), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true, .describe = TYPES_MEMBER(DescribeSlotInput), .use = ComponentUse::kCoordinates},  // 5
    {.size = 452, .init = TYPES_MEMBER(InitDefinitionVariantWord), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true, .describe = TYPES_MEMBER(DescribeSlotInput), .use = ComponentUse::kCoordinates},  // 6
    {.size = 452, .init = TYPES_MEMBER(InitVariantWord1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true, .describe = TYPES_MEMBER(DescribeSlotInput), .use = ComponentUse::kCoordinates},  // 7
    {.size = 452, .init = TYPES_MEMBER(InitVariantWord3), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true, .describe = TYPES_MEMBER(DescribeSlotInput), .use = ComponentUse::kCoordinates},  // 8
    {.size = 452, .init = TYPES_MEMBER(InitVariantWordTwo), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true, .describe = TYPES_MEMBER(DescribeSlotInput), .use = ComponentUse::kCoordinates},  // 9
    {.size = 452, .init = TYPES_MEMBER(InitVariantWordType4Mode), .names = NamesMember::kCounter, .layout = FieldLayoutId::kSelectorWord, .getter = FieldGetter::kSelectorWord, .component_list = true, .describe = TYPES_MEMBER(DescribeSlotInput), .use = ComponentUse::kCoordinates},  // 10
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionFixedName9), .names = NamesMember::kFixed9, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNameLine)},  // 11
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionFiveInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTripleNode)},  // 12
    {.size = 436, .init = TYPES_MEMBER(InitThreeInputsFixedName17), .names = NamesMember::kFixed17, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNameOnlyNode)},  // 13
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoScalarsLine)},  // 14
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionThreeInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNameDeclaration)},  // 15
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsC)},  // 16
    {.size = 436, .init = TYPES_MEMBER(InitThreeInputsFixedName17), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeThreeInputs)},  // 17
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsFixedName14), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsDecl)},  // 18
    {.size = 436, .init = TYPES_MEMBER(InitSevenInputsTwoOutputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeFullNode), .use = ComponentUse::kAllComponents},  // 19
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionThreeInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeSlotPairA)},  // 20
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionThreeInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsFirstA)},  // 21
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsFixedName14Setting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsA)},  // 22
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsB)},  // 23
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsRecreated), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsC)},  // 24
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting1Mode1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsD)},  // 25
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting4Mode4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsFirstC)},  // 26
    {.size = 436, .init = TYPES_MEMBER(InitFourInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeFourScalarsLine)},  // 27
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeSlotPairB)},  // 28
    {.size = 440, .init = TYPES_MEMBER(InitDefinitionOneInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger, .describe = TYPES_MEMBER(DescribeSlotLineC)},  // 29
    {.size = 444, .init = TYPES_MEMBER(InitScalarPairWords), .names = NamesMember::kCounter, .layout = FieldLayoutId::kTwoIntegers, .getter = FieldGetter::kClassField, .describe = TYPES_MEMBER(DescribeScalarStepLine)},  // 30
    {.size = 440, .init = TYPES_MEMBER(InitOneInputMode1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger, .describe = TYPES_MEMBER(DescribeSlotLineD)},  // 31
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionFourInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeTwoInputsNamed)},  // 32
    {.size = 436, .init = TYPES_MEMBER(InitScalarFlagInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput3Named), .use = ComponentUse::kXyz},  // 33
    {.size = 436, .init = TYPES_MEMBER(InitVectorInputMode1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput3Line), .use = ComponentUse::kXyz},  // 34
    {.size = 436, .init = TYPES_MEMBER(InitDefinitionType4Output), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNameOnlyNode)},  // 35
    {.size = 436, .init = TYPES_MEMBER(InitScalarInputParam1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput4Line)},  // 36
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsType4Mode3), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNamedOnceBlock)},  // 37
    {.size = 436, .init = TYPES_MEMBER(InitVectorInputSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput3LineB)},  // 38
    {.size = 436, .init = TYPES_MEMBER(InitMaterialRoot), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeWideNode)},  // 39
    {.size = 436, .init = TYPES_MEMBER(InitVectorInputParamFirst), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput4LineB)},  // 40
    {.size = 440, .init = TYPES_MEMBER(InitVectorSettingWord), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger, .describe = TYPES_MEMBER(DescribeSlotValue2)},  // 41
    {.size = 440, .init = TYPES_MEMBER(InitDefinitionOneInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger, .describe = TYPES_MEMBER(DescribeSlotValue2Five)},  // 42
    {.size = 440, .init = TYPES_MEMBER(InitVectorSettingWordType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kOneInteger, .describe = TYPES_MEMBER(DescribeSlotValue2Shared)},  // 43
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsLow), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsX, .describe = TYPES_MEMBER(DescribeInputConstantDecl)},  // 44
    {.size = 448, .init = TYPES_MEMBER(InitThreeFloatsLow), .names = NamesMember::kCounter, .layout = FieldLayoutId::kThreeFloats, .describe = TYPES_MEMBER(DescribeRepeatedInputDecl)},  // 45
    {.size = 452, .init = TYPES_MEMBER(InitThreeInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .graph = GraphOverride::kClearComponentList, .component_list = true, .describe = TYPES_MEMBER(DescribeMaskedComponents), .use = ComponentUse::kUseMark},  // 46
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsLowSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsX, .describe = TYPES_MEMBER(DescribeInputAndVector)},  // 47
    {.size = 448, .init = TYPES_MEMBER(InitIntegerFloatInteger), .names = NamesMember::kCounter, .layout = FieldLayoutId::kIntegerFloatInteger, .describe = TYPES_MEMBER(DescribeTwoSlotLine)},  // 48
    {.size = 448, .init = TYPES_MEMBER(InitScalarTwoVectorInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .component_list = true, .describe = TYPES_MEMBER(DescribeOwnComponents)},  // 49
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeSlot7)},  // 50
    {.size = 448, .init = TYPES_MEMBER(InitThreeFloatsLowTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kThreeFloats, .describe = TYPES_MEMBER(DescribeInputLongLine)},  // 51
    {.size = 436, .init = TYPES_MEMBER(InitTwoVectorInputsSetting1), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput4And3)},  // 52
    {.size = 436, .init = TYPES_MEMBER(InitTwoScalarInputsType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeSharedListInput)},  // 53
    {.size = 436, .init = TYPES_MEMBER(InitScalarInputType4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput4LineC)},  // 54
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 55
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 56
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeMixedNode)},  // 57
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats, .describe = TYPES_MEMBER(DescribeScaledInputRows)},  // 58
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighOneInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats, .describe = TYPES_MEMBER(DescribeScaledInputRowsFirst)},  // 59
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsFixedName17), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 60
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsHighSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloats, .describe = TYPES_MEMBER(DescribeRepeatedInputLine)},  // 61
    {.size = 448, .init = TYPES_MEMBER(InitThreeFloatsLowSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kThreeFloats, .describe = TYPES_MEMBER(DescribeSlot6Scalar)},  // 62
    {.size = 436, .init = TYPES_MEMBER(InitVectorInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput4)},  // 63
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsScalar), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 64
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsVectorMode1), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 65
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNamedNode)},  // 66
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNamedNodeB)},  // 67
    {.size = 436, .init = TYPES_MEMBER(InitScalarInputScalarOutput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput4)},  // 68
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeOptionalDeclarations)},  // 69
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTextA), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts, .describe = TYPES_MEMBER(DescribeScaledVectorToRecordA)},  // 70
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTextB), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts, .describe = TYPES_MEMBER(DescribeScaledVectorToRecordB)},  // 71
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTextC), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts, .describe = TYPES_MEMBER(DescribeOptionalDeclarationsValues)},  // 72
    {.size = 1096, .init = TYPES_MEMBER(InitFloatsAndTexts), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloatsFiveTexts},  // 73
    {.size = 436, .init = TYPES_MEMBER(InitThreeInputsFixedName14), .names = NamesMember::kBase, .layout = FieldLayoutId::kNone},  // 74
    {.size = 436, .init = TYPES_MEMBER(InitScalarVectorInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribePairNode)},  // 75
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNamedNodeC)},  // 76
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeFieldRecordLine)},  // 77
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeFieldRecordCLine)},  // 78
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeNamedNodeD)},  // 79
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeAllocNode)},  // 80
    {.size = 444, .init = TYPES_MEMBER(InitIntegerFloat), .names = NamesMember::kCounter, .layout = FieldLayoutId::kIntegerFloat, .describe = TYPES_MEMBER(DescribeSlotLineA)},  // 81
    {.size = 436, .init = TYPES_MEMBER(InitSevenInputsTwoOutputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeFullNode)},  // 82
    {.size = 444, .init = TYPES_MEMBER(InitIntegerFloatTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kIntegerFloat, .describe = TYPES_MEMBER(DescribeSlotLineB)},  // 83
    {.size = 456, .init = TYPES_MEMBER(InitType4OutputWords), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsFrom440, .describe = TYPES_MEMBER(DescribeScaledVector)},  // 84
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeAllocNodeC)},  // 85
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeAllocNodeB)},  // 86
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 87
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeFixedLines)},  // 88
    {.size = 484, .init = TYPES_MEMBER(InitNineFloats), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNineFloats, .describe = TYPES_MEMBER(DescribeNineFloatsA)},  // 89
    {.size = 484, .init = TYPES_MEMBER(InitNineFloats), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNineFloats, .describe = TYPES_MEMBER(DescribeNineFloatsB)},  // 90
    {.size = 436, .init = TYPES_MEMBER(InitVectorInput), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeInput3)},  // 91
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 92
    {.size = 452, .init = TYPES_MEMBER(InitFourFloatsLowTwoInputs), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFourFloatsX, .describe = TYPES_MEMBER(DescribeFourGroupsLine)},  // 93
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone},  // 94
    {.size = 436, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeSharedBlockOnly)},  // 95
    {.size = 436, .init = TYPES_MEMBER(InitTwoInputsSetting4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribePairNodeB)},  // 96
    {.size = 484, .init = TYPES_MEMBER(InitNineFloatsScalar), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNineFloats, .describe = TYPES_MEMBER(DescribeThreeVectorsDecl)},  // 97
    {.size = 456, .init = TYPES_MEMBER(InitFiveFloatsHighScalar), .names = NamesMember::kCounter, .layout = FieldLayoutId::kFiveFloats, .describe = TYPES_MEMBER(DescribeTargetValues)},  // 98
    {.size = 448, .init = TYPES_MEMBER(InitScalarSetting5), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .component_list = true, .describe = TYPES_MEMBER(DescribeSlotValue2Block)},  // 99
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsVector), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeSlot6)},  // 100
    {.size = 436, .init = TYPES_MEMBER(InitNoInputsScalarMode4), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeContextComponents)},  // 101
    {.size = 440, .init = TYPES_MEMBER(DescriptorInit), .names = NamesMember::kCounter, .layout = FieldLayoutId::kNone, .describe = TYPES_MEMBER(DescribeFieldRecordCFlagLine)},  // 102
};

// Picks the function that makes a class's default names. The choice belongs to the row and does
// not follow from its init function: rows 13 and 17 share InitThreeInputsFixedName17, yet row 13
// uses kFixed17 and row 17 uses kCounter. When a row is added, names therefore has to be chosen on
// its own and not read off the name of the init function.
uint32_t NamesAddress(NamesMember names) {
  // There is no default label, so a compiler that checks switches over enumerations can point at
  // this spot when NamesMember gains a value.
  switch (names) {
    // The usual case. It covers every row except the seven with kBase and the two with a fixed
    // name.
    case NamesMember::kCounter:
      return TARN_GUEST_ADDRESS(MakeDefaultNamesFromCounter);
    // Used by rows 0, 55, 56, 60, 64, 65 and 74. None of these has a describe function either, so
    // their describe slot stays 0. The reverse does not hold: rows 73, 87, 92 and 94 have no
    // describe function but take their names from the counter.
    case NamesMember::kBase:
      return TARN_GUEST_ADDRESS(MakeDefaultNamesBase);
    // Chosen by row 13 alone.
    case NamesMember::kFixed17:
      return TARN_GUEST_ADDRESS(MakeDefaultNameFixed17);
    // Chosen by row 11 alone.
    case NamesMember::kFixed9:
      return TARN_GUEST_ADDRESS(MakeDefaultNameFixed9);
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer. The
  // slot then holds 0, the same as a slot that was not set.
  return 0;
}

// Picks the function for the class field slot. Here 0 is a regular result and not just a fallback,
// so code that calls through this slot has to expect an empty one.
uint32_t GetterAddress(FieldGetter getter) {
  switch (getter) {
    case FieldGetter::kNone:
      return 0;
    // Chosen by row 30 alone, whose layout is kTwoIntegers.
    case FieldGetter::kClassField:
      return TARN_GUEST_ADDRESS(GetClassField);
    // Chosen by rows 5 to 10, the same six rows that have the kSelectorWord layout. Getter and
    // layout are separate fields, so a new row with a selector word has to name both.
    case FieldGetter::kSelectorWord:
      return TARN_GUEST_ADDRESS(GetSelectorWord);
  }
  return 0;
}

// Picks the function for the slot that propagates component use. This is one of three slots that
// depend on the use field: FillClassTable also compares it with kUseMark to choose how use marks
// are cleared, and with kCoordinates to choose the texture coordinate index. A new enumerator
// therefore needs a case here and a look at those two comparisons, which would otherwise give it
// the general functions without any warning.
uint32_t ComponentUseAddress(ComponentUse use) {
  switch (use) {
    case ComponentUse::kByComponent:
      return TARN_GUEST_ADDRESS(NodePropagateComponentUse);
    // Chosen by row 19 alone. Row 82 has the same size, init, names, layout and describe function
    // and differs from it only in leaving this field out, so the two rows are not duplicates.
    case ComponentUse::kAllComponents:
      return TARN_GUEST_ADDRESS(PropagateAllComponents);
    // Chosen by rows 33 and 34.
    case ComponentUse::kXyz:
      return TARN_GUEST_ADDRESS(NodePropagateComponentUseXyz);
    // Chosen by rows 5 to 10. The same value makes FillClassTable put SlotInputCoordinateSet in
    // the texture coordinate slot, where the other classes get NodeNoIndex.
    case ComponentUse::kCoordinates:
      return TARN_GUEST_ADDRESS(NodeMarkCoordinateUse);
    // Chosen by row 46 alone. FillClassTable pairs it with NodeClearUseMarks, where the other
    // classes get NodeInputsClearUseMarks, so marking and clearing are switched together by one
    // field.
    case ComponentUse::kUseMark:
      return TARN_GUEST_ADDRESS(MarkUseAndPropagate);
  }
  return 0;
}

}  // namespace

// Returns a reference into the constant table, which lives as long as the program, so callers may
// keep it. The id is unsigned, so a single comparison also catches a negative number converted to
// it: -1 arrives as 0xFFFFFFFF and counts as out of range.
const ClassBinding& BindingOf(uint32_t id) {
  if (id >= kClassCount) {
    // Only a class table outside the 103 (the common root's) gets here.
    ORVIX_LOG_ERROR(TypesLog(), "Types: class id {} has no binding; class 0's is used", id);
    // The caller gets a usable row and no sign of the substitution apart from the log, so the
    // result cannot serve as a test of whether an id is valid.
    return kBindings[0];
  }
  return kBindings[id];
}

// Fills the whole table for one class, replacing whatever it held. For id 1 the row leads to
// ClearInputsDeleteSources, NodeEmitFirstPassDeferred and ClassConstantFifteen, three functions
// that no other row selects; for id 2 it leads to NodeReadFiveValues. The size, layout and
// component_list fields of the row are not used here, so a change to one of them alters no slot.
void FillClassTable(uint32_t id, ClassTable& table) {
  // Several fields are compared with a single value and everything else takes the general
  // function. The constant is the one to watch: it is tested for 15 only, so a row with 7 would
  // still get ClassConstantMinusOne. Another constant needs a function of its own and a further
  // branch below, not just a number in the row.
  const ClassBinding& b = BindingOf(id);
  // The id is stored as passed in, even when BindingOf fell back to row 0: id 103 gives a table
  // that says 103 and holds the functions of class 0.
  table.class_id = id;
  // Cleared before any slot is set, so a slot without a function reads 0 and not a leftover from
  // an earlier fill. Moving this below the assignments would wipe them.
  for (be<uint32_t>& slot : table.slots) slot = 0;
  // Each write goes through the big-endian element type, so callers pass an ordinary host value
  // and the guest's byte order is handled in the assignment.
  auto set = [&](ClassSlot slot, uint32_t address) { table.slots[slot] = address; };
  set(kSlotDefinitionDelete, TARN_GUEST_ADDRESS(DefinitionDelete));
  set(kSlotInitDefinition, b.init());
  set(kSlotDestroyDefinition, TARN_GUEST_ADDRESS(DestroyDefinition));
  set(kSlotGcVisit, TARN_GUEST_ADDRESS(RelocateInputs));
  set(kSlotReadData, b.graph_data == GraphDataMember::kFiveValues ? TARN_GUEST_ADDRESS(NodeReadFiveValues)
                                                                 : TARN_GUEST_ADDRESS(NodeReadNoData));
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
  set(kSlotPropagateComponentUse, ComponentUseAddress(b.use));
  set(kSlotClearPending, b.graph == GraphOverride::kClearComponentList ? TARN_GUEST_ADDRESS(ClearPendingComponentList)
                                                                       : TARN_GUEST_ADDRESS(NodeClearEmittedMarks));
  set(kSlotClearUseMarks, b.use == ComponentUse::kUseMark ? TARN_GUEST_ADDRESS(NodeClearUseMarks)
                                                          : TARN_GUEST_ADDRESS(NodeInputsClearUseMarks));
  set(kSlotEmitFirstPass, b.deferred ? TARN_GUEST_ADDRESS(NodeEmitFirstPassDeferred) : TARN_GUEST_ADDRESS(NodeEmitFirstPass));
  set(kSlotEmitSecondPass, TARN_GUEST_ADDRESS(NodeEmitSecondPass));
  // The pointer is tested before it is called, because eleven rows have no describe function: 0,
  // 55, 56, 60, 64, 65, 73, 74, 87, 92 and 94. Their slot keeps the 0 written above, so a caller
  // has to check it first. The init pointer gets no such test, which makes init a field that each
  // row has to fill in.
  if (b.describe != nullptr) set(kSlotDescribe, b.describe());
  set(kSlotSamplerIndex, TARN_GUEST_ADDRESS(NodeNoIndex));
  set(kSlotTextureCoordinateIndex, b.use == ComponentUse::kCoordinates ? TARN_GUEST_ADDRESS(SlotInputCoordinateSet)
                                                                       : TARN_GUEST_ADDRESS(NodeNoIndex));
  set(kSlotGetTypeRecord, TARN_GUEST_ADDRESS(GetTypeRecord));
  set(kSlotGetObjectSize, TARN_GUEST_ADDRESS(GetObjectSize));
  set(kSlotMakeDefaultNames, NamesAddress(b.names));
  set(kSlotGetClassField, GetterAddress(b.getter));
  set(kSlotGetClassConstant, b.constant == 15 ? TARN_GUEST_ADDRESS(ClassConstantFifteen)
                                              : TARN_GUEST_ADDRESS(ClassConstantMinusOne));
}

}  // namespace tarn::types
