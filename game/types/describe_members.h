// The Describe members of the definition classes (class-table slot 26, the shader generator's
// EmitCode): each appends its object's share of the generated texts to a ShaderGenContext and
// returns 1. Which class uses which member is the binding table's business.
#pragma once

#include <cstdint>

namespace tarn::types {

// Over added words: constants, the slot input, input lines and the slot lines.
uint32_t DescribeScaledConstantDecl(uint32_t object, uint32_t context);
uint32_t DescribeFieldRecordLine(uint32_t object, uint32_t context);
uint32_t DescribeTargetValues(uint32_t object, uint32_t context);
uint32_t DescribeConstantDecl(uint32_t object, uint32_t context);
uint32_t DescribeSlotInput(uint32_t object, uint32_t context);
uint32_t DescribeFieldRecordCLine(uint32_t object, uint32_t context);
uint32_t DescribeFieldRecordCFlagLine(uint32_t object, uint32_t context);
uint32_t DescribeNameLine(uint32_t object, uint32_t context);
uint32_t DescribeSlotIndexDecl(uint32_t object, uint32_t context);
uint32_t DescribeInput3Line(uint32_t object, uint32_t context);
uint32_t DescribeFourScalarsLine(uint32_t object, uint32_t context);
uint32_t DescribeInput4Line(uint32_t object, uint32_t context);
uint32_t DescribeInput3LineB(uint32_t object, uint32_t context);
uint32_t DescribeInput4LineB(uint32_t object, uint32_t context);
uint32_t DescribeInput4LineC(uint32_t object, uint32_t context);
uint32_t DescribeTwoScalarsLine(uint32_t object, uint32_t context);
uint32_t DescribeScalarStepLine(uint32_t object, uint32_t context);
uint32_t DescribeThreeVectorsDecl(uint32_t object, uint32_t context);
uint32_t DescribeRepeatedInputLine(uint32_t object, uint32_t context);
uint32_t DescribeInputConstantDecl(uint32_t object, uint32_t context);
uint32_t DescribeFourGroupsLine(uint32_t object, uint32_t context);
uint32_t DescribeRepeatedInputDecl(uint32_t object, uint32_t context);
uint32_t DescribeTwoInputsDecl(uint32_t object, uint32_t context);
uint32_t DescribeSlotLineA(uint32_t object, uint32_t context);
uint32_t DescribeSlotLineB(uint32_t object, uint32_t context);
uint32_t DescribeSlotLineC(uint32_t object, uint32_t context);
uint32_t DescribeTwoSlotLine(uint32_t object, uint32_t context);
uint32_t DescribeSlotLineD(uint32_t object, uint32_t context);

// Constants, declarations and slots.
uint32_t DescribeScaledVector(uint32_t object, uint32_t context);
uint32_t DescribeScaledVectorToRecordA(uint32_t object, uint32_t context);
uint32_t DescribeScaledVectorToRecordB(uint32_t object, uint32_t context);
uint32_t DescribeNineFloatsA(uint32_t object, uint32_t context);
uint32_t DescribeNineFloatsB(uint32_t object, uint32_t context);
uint32_t DescribeOptionalDeclarationsValues(uint32_t object, uint32_t context);
uint32_t DescribeOptionalDeclarations(uint32_t object, uint32_t context);
uint32_t DescribeSharedBlockOnly(uint32_t object, uint32_t context);
uint32_t DescribeNameDeclaration(uint32_t object, uint32_t context);
uint32_t DescribeFixedLines(uint32_t object, uint32_t context);
uint32_t DescribeNamedOnceBlock(uint32_t object, uint32_t context);
uint32_t DescribeSlot7(uint32_t object, uint32_t context);
uint32_t DescribeSlot6(uint32_t object, uint32_t context);
uint32_t DescribeSlot6Scalar(uint32_t object, uint32_t context);
uint32_t DescribeSlotValue2(uint32_t object, uint32_t context);
uint32_t DescribeSlotValue2Five(uint32_t object, uint32_t context);
uint32_t DescribeSlotValue2Shared(uint32_t object, uint32_t context);
uint32_t DescribeSlotValue2Block(uint32_t object, uint32_t context);

// Over input values.
uint32_t DescribeInput4(uint32_t object, uint32_t context);
// Widens three components with a w of 1: an input text v gives float4(v, 1.0).
uint32_t DescribeInput3(uint32_t object, uint32_t context);
// Normalises as well: an input of (3, 4, 0) leaves (0.6, 0.8, 0) in xyz and its length, 5, in w.
// The divisor is held at 0.0001 or more, so a zero input stays zero.
uint32_t DescribeInput3Named(uint32_t object, uint32_t context);
// Both operands come from input 0, once as three components with a w of 1 and once as four. The
// line takes their midpoint: 1 against 0 gives 0.5.
uint32_t DescribeInput4And3(uint32_t object, uint32_t context);
// The object's four floats become literals of nine significant digits, so changing them later does
// not alter a text already generated.
uint32_t DescribeInputAndVector(uint32_t object, uint32_t context);
// A plain sum with no clamp: 0.75 and 0.5 give 1.25.
uint32_t DescribeTwoInputsA(uint32_t object, uint32_t context);
// The sum with a floor of zero: -1 and 0.25 give 0, not -0.75. Nothing bounds it above.
uint32_t DescribeTwoInputsB(uint32_t object, uint32_t context);
// An unclamped product: 2 and 3 give 6.
uint32_t DescribeTwoInputsC(uint32_t object, uint32_t context);
// The product held to 0 to 1: 2 and 3 give 1.
uint32_t DescribeTwoInputsD(uint32_t object, uint32_t context);
uint32_t DescribeTwoInputsNamed(uint32_t object, uint32_t context);
// Appends the same text as DescribeTwoInputsA, but values its inputs with kConstantA in place of
// kConstantB.
uint32_t DescribeTwoInputsFirstA(uint32_t object, uint32_t context);
// Has the same text, section and value helper as DescribeTwoInputsC, so the two append the same
// line for the same object.
uint32_t DescribeTwoInputsFirstC(uint32_t object, uint32_t context);
// Input 2 is a single value that blends input 0 toward input 1: 0, 4 and a blend of 0.25 give 1.
uint32_t DescribeThreeInputs(uint32_t object, uint32_t context);
// Component i of input 0 is multiplied by scaled float i, so each component has a factor of its
// own.
uint32_t DescribeScaledInputRows(uint32_t object, uint32_t context);
// Takes the x component in all four places: an x of 2 with scaled floats 1, 2, 3 and 4 gives (2,
// 4, 6, 8).
uint32_t DescribeScaledInputRowsFirst(uint32_t object, uint32_t context);
// Needs two inputs: input 1 as a single value that scales the starting vector, and input 0 four
// times, twice in the early steps and twice as a product in the last.
uint32_t DescribeInputLongLine(uint32_t object, uint32_t context);
// Declares its result as a scalar float, where the other members of this group declare a float4.
uint32_t DescribeSharedListInput(uint32_t object, uint32_t context);

// Over component lists.
uint32_t DescribeContextComponents(uint32_t object, uint32_t context);
uint32_t DescribeOwnComponents(uint32_t object, uint32_t context);
uint32_t DescribeMaskedComponents(uint32_t object, uint32_t context);
uint32_t DescribeSlotPairA(uint32_t object, uint32_t context);
uint32_t DescribeSlotPairB(uint32_t object, uint32_t context);

}  // namespace tarn::types
