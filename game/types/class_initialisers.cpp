/*
 * Declares what a new definition object starts with: its inputs, its outputs and the first values
 * of its own fields. CreateObjectByType sets the class table, calls a member of this kind through
 * the initialise slot and then runs the naming slot. Each member starts with DescriptorInit,
 * directly or through a member it extends, and declares the rest through the object's class table,
 * which must therefore be in place beforehand. In an extending member the later calls settle the
 * result. Heap memory arrives with whatever bytes it held, so a class field is dependable only
 * once something has written it.
 */
#include "game/types/class_initialisers.h"

#include "bridge/guest_function.h"
#include "game/types/definition_object.h"
#include "game/types/image_data.h"
#include "orvix/console/memory_routines.h"

namespace tarn::types {
namespace {

// The declarations, through the class table so that a class's own members see them.
void Count(uint32_t o, uint32_t n) { CallSlot(o, kSlotSetInputCount, n); }
// The slot returns a word, which this helper and the three like it drop; no initialiser branches
// on whether a declaration was accepted.
void Kind(uint32_t o, uint32_t i, uint32_t kind) { CallSlot<uint32_t>(o, kSlotSetInputKind, i, kind); }
void Setting(uint32_t o, uint32_t i, uint32_t value) { CallSlot<uint32_t>(o, kSlotSetInputSetting, i, value); }
void Input(uint32_t o, uint32_t i, uint32_t kind, uint32_t setting) {
  Kind(o, i, kind);
  Setting(o, i, setting);
}
// The value comes before the output index here, the reverse of Kind and Setting: OutKind(o, 3, 1)
// gives output 1 kind 3. Swapped arguments would still compile, as both are plain words.
void OutKind(uint32_t o, uint32_t value, uint32_t output) { CallSlot<uint32_t>(o, kSlotSetOutputKind, value, output); }
void OutMode(uint32_t o, uint32_t value, uint32_t output) { CallSlot<uint32_t>(o, kSlotSetOutputMode, value, output); }
// Covers output 0 alone. A member with a second output declares that one with OutKind and OutMode
// and index 1.
void Output0(uint32_t o, uint32_t kind, uint32_t mode) {
  OutKind(o, kind, 0);
  OutMode(o, mode, 0);
}

// The offset counts from the start of the object, not from the end of the descriptor, and be<>
// stores the value in the guest's byte order.
void Word(uint32_t o, uint32_t offset, uint32_t value) { core::GuestRef<be<uint32_t>>(o + offset) = value; }
// The last offset is included: 436 to 452 writes five floats, 436 to 448 four and 436 to 444
// three.
void Floats(uint32_t o, uint32_t first, uint32_t last, float value) {
  for (uint32_t at = first; at <= last; at += 4) core::GuestRef<be<float>>(o + at) = value;
}
// A fixed text of its full length, NUL included; the rest of the field keeps its bytes.
template <size_t N>
void CopyText(uint32_t o, uint32_t offset, const char (&text)[N]) {
  // N is deduced from the array type, so a bare pointer does not compile. Both ends of the copy
  // are guest addresses, which is why the text goes through TextAddress.
  orvix::console::GuestMemcpy(o + offset, TextAddress(text), uint32_t(N));
}

// The naming slot runs after the initialiser, so a text copied here can be written again by the
// class's naming member.
constexpr uint32_t kName0 = offsetof(TypeDescriptor, output_name);
// The classes' own fields start at 436, and one offset holds different things in different
// classes: 436 is a word in InitDefinitionOneInput and a float in InitFiveFloatsHigh. For a class
// bound with component_list the factory has already cleared nine bytes from here, before the
// initialiser runs.
constexpr uint32_t kField436 = 436;
constexpr uint32_t kField440 = 440;
constexpr uint32_t kField444 = 444;
constexpr uint32_t kField448 = 448;
constexpr uint32_t kField452 = 452;
constexpr uint32_t kField456 = 456;
constexpr uint32_t kField480 = 480;
// With the first text at 456, the five texts lie 128 bytes apart (456 + 128 = 584, and so on), so
// a text longer than 128 bytes would run into the next one.
constexpr uint32_t kText2 = 584, kText3 = 712, kText4 = 840, kText5 = 968;

}  // namespace

// The members that others extend.

void InitDefinitionTwoInputs(uint32_t o, uint32_t list) {
  // Five members below extend this one and then change settings or the output mode, so a different
  // count or kind here reaches them too.
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 3, 0);
  Input(o, 1, 3, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitDefinitionTwoInputs);

void InitDefinitionOneInput(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 1, 1);
  Output0(o, 3, 0);
  // InitIntegerFloat, InitOneInputMode1 and InitIntegerFloatTwoInputs rely on this zero, since
  // none of them writes 436 itself.
  Word(o, kField436, 0);
}
TARN_GUEST_FUNCTION(InitDefinitionOneInput);

void InitDefinitionFourInputs(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 4);
  for (uint32_t i = 0; i < 4; ++i) Input(o, i, 4, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitDefinitionFourInputs);

void InitDefinitionThreeInputs(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 3);
  Input(o, 0, 3, 0);
  Input(o, 1, 3, 0);
  Input(o, 2, 4, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitDefinitionThreeInputs);

// Makes no Count call, so the inputs stay as DescriptorInit leaves them. The members that extend
// it differ in the word at 448 or in the output mode.
void InitDefinitionVariantWord(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Output0(o, 3, 1);
  Word(o, kField448, 0);
}
TARN_GUEST_FUNCTION(InitDefinitionVariantWord);

void InitDefinitionType4Output(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Output0(o, 4, 2);
}
TARN_GUEST_FUNCTION(InitDefinitionType4Output);

// Fills 436 to 452, one float more than InitFourFloatsHigh, whose last float is at 448.
void InitFiveFloatsHigh(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Floats(o, kField436, kField452, kHighConst);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitFiveFloatsHigh);

void InitFourFloatsHigh(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Floats(o, kField436, kField448, kHighConst);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitFourFloatsHigh);

void InitFourFloatsLow(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Setting(o, 0, 1);
  Kind(o, 0, 3);
  Output0(o, 3, 1);
  Floats(o, kField436, kField448, kLowConst);
}
TARN_GUEST_FUNCTION(InitFourFloatsLow);

// Differs from InitFourFloatsLow only in stopping at 444; the word at 448 is not written.
void InitThreeFloatsLow(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Setting(o, 0, 1);
  Kind(o, 0, 3);
  Output0(o, 3, 1);
  Floats(o, kField436, kField444, kLowConst);
}
TARN_GUEST_FUNCTION(InitThreeFloatsLow);

void InitIntegerFloat(uint32_t o, uint32_t list) {
  InitDefinitionOneInput(o, list);
  // Repeats output 0 to move it from the extended member's mode 0 to mode 1; the kind stays 3.
  Output0(o, 3, 1);
  core::GuestRef<be<float>>(o + kField440) = kNoiseConstZ;
}
TARN_GUEST_FUNCTION(InitIntegerFloat);

void InitNineFloats(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 4, 3);
  // The fill has to come first, because the next three lines replace the third, sixth and ninth of
  // its floats: 448 + 2 * 4 = 456, then 468 and 480.
  Floats(o, kField448, kField480, kLowConst);
  // Read through the pointer at each call, so an object takes the value the shared float has when
  // it is made.
  core::GuestRef<be<float>>(o + kField456) = *g_shared_float_g;
  core::GuestRef<be<float>>(o + 468) = kHighConst;
  core::GuestRef<be<float>>(o + kField480) = kHighConst;
}
TARN_GUEST_FUNCTION(InitNineFloats);

// Writes texts two to five only. The first one, at 456, is left to the members that extend this
// one, each of which copies its own text there.
void InitFloatsAndTexts(uint32_t o, uint32_t list) {
  InitFiveFloatsHigh(o, list);
  Count(o, 0);
  Floats(o, kField436, kField452, kHighConst);
  Output0(o, 3, 0);
  CopyText(o, kText2, Texts().default_text2);
  CopyText(o, kText3, Texts().default_text3);
  CopyText(o, kText4, Texts().default_text4);
  CopyText(o, kText5, Texts().default_text5);
}
TARN_GUEST_FUNCTION(InitFloatsAndTexts);

// Members of single classes, named after what they declare.

void InitDefinitionVectorScalarInputs(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 3, 0);
  Input(o, 1, 4, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitDefinitionVectorScalarInputs);

void InitFourFloatsHighParam1(uint32_t o, uint32_t list) {
  // Only the mode of output 0 changes; its kind 3, the zero input count and the four floats come
  // from the call.
  InitFourFloatsHigh(o, list);
  OutMode(o, 1, 0);
}
TARN_GUEST_FUNCTION(InitFourFloatsHighParam1);

void InitVariantWordTwo(uint32_t o, uint32_t list) {
  InitDefinitionVariantWord(o, list);
  Word(o, kField448, 2);
}
TARN_GUEST_FUNCTION(InitVariantWordTwo);

void InitDefinitionFixedName9(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 2, 0);
  CopyText(o, kName0, Texts().fixed_name9);
}
TARN_GUEST_FUNCTION(InitDefinitionFixedName9);

void InitDefinitionFiveInputs(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 5);
  // One kind for each input, in input order. The array, the Count argument and the loop bound must
  // change together.
  static constexpr uint32_t kKinds[5] = {2, 3, 3, 3, 4};
  for (uint32_t i = 0; i < 5; ++i) Input(o, i, kKinds[i], 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitDefinitionFiveInputs);

void InitTwoInputsFixedName14(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 3, 0);
  Input(o, 1, 3, 0);
  Output0(o, 2, 0);
  CopyText(o, kName0, Texts().fixed_name14);
}
TARN_GUEST_FUNCTION(InitTwoInputsFixedName14);

void InitTwoInputsSetting1(uint32_t o, uint32_t list) {
  InitDefinitionTwoInputs(o, list);
  Setting(o, 0, 1);
  Setting(o, 1, 1);
  OutMode(o, 1, 0);
}
TARN_GUEST_FUNCTION(InitTwoInputsSetting1);

void InitScalarInputParam1(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 2, 0);
  OutMode(o, 1, 0);
  OutKind(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitScalarInputParam1);

void InitVectorInputSetting1(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 3, 1);
  OutMode(o, 0, 0);
  OutKind(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitVectorInputSetting1);

// The two tables are read side by side by input index. Input 7 gets kind 4 with setting 0, inputs
// 8 and 9 kind 4 with setting 2, and input 15 kind 4 with setting 3. An entry inserted in one
// table alone would shift the pairing for the inputs after it.
void InitMaterialRoot(uint32_t o, uint32_t list) {  // declares no outputs
  static constexpr uint32_t kKinds[17] = {2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4};
  static constexpr uint32_t kSettings[17] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 3, 0};
  DescriptorInit(o, list);
  Count(o, 17);
  for (uint32_t i = 0; i < 17; ++i) Input(o, i, kKinds[i], kSettings[i]);
}
TARN_GUEST_FUNCTION(InitMaterialRoot);

void InitVectorInputParamFirst(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 3, 0);
  OutMode(o, 0, 0);
  OutKind(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitVectorInputParamFirst);

void InitVectorSettingWord(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 3, 1);
  Output0(o, 3, 0);
  Word(o, kField436, 0);
}
TARN_GUEST_FUNCTION(InitVectorSettingWord);

void InitVectorSettingWordType4(uint32_t o, uint32_t list) {
  // Keeps the input (kind 3, setting 1) and the zero at 436 and turns output 0 from kind 3, mode 0
  // into kind 4, mode 2.
  InitVectorSettingWord(o, list);
  OutMode(o, 2, 0);
  OutKind(o, 4, 0);
}
TARN_GUEST_FUNCTION(InitVectorSettingWordType4);

void InitFourFloatsLowSetting4(uint32_t o, uint32_t list) {
  InitFourFloatsLow(o, list);
  // Whenever an extending member calls Count again it goes on to declare every counted input in
  // full, so nothing depends on earlier declarations outliving the new count.
  Count(o, 1);
  Setting(o, 0, 4);
  Kind(o, 0, 3);
  Output0(o, 3, 4);
  Floats(o, kField436, kField448, kLowConst);
}
TARN_GUEST_FUNCTION(InitFourFloatsLowSetting4);

void InitFourFloatsHighOneInput(uint32_t o, uint32_t list) {
  InitFourFloatsHigh(o, list);
  OutMode(o, 1, 0);
  Count(o, 1);
  Setting(o, 0, 1);
  Kind(o, 0, 3);
  OutMode(o, 1, 0);
  OutKind(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitFourFloatsHighOneInput);

void InitScalarInputScalarOutput(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 2, 0);
  Output0(o, 2, 0);
}
TARN_GUEST_FUNCTION(InitScalarInputScalarOutput);

void InitFloatsAndTextA(uint32_t o, uint32_t list) {
  // The text at 456 starts right after the fifth float, at 452, so the two ranges do not overlap.
  InitFloatsAndTexts(o, list);
  CopyText(o, kField456, Texts().first_text_a);
}
TARN_GUEST_FUNCTION(InitFloatsAndTextA);

void InitFloatsAndTextB(uint32_t o, uint32_t list) {
  InitFloatsAndTexts(o, list);
  CopyText(o, kField456, Texts().first_text_b);
}
TARN_GUEST_FUNCTION(InitFloatsAndTextB);

void InitFloatsAndTextC(uint32_t o, uint32_t list) {
  InitFloatsAndTexts(o, list);
  CopyText(o, kField456, Texts().first_text_c);
}
TARN_GUEST_FUNCTION(InitFloatsAndTextC);

void InitScalarVectorInputs(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 2, 0);
  Input(o, 1, 4, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitScalarVectorInputs);

void InitTwoInputsSetting4(uint32_t o, uint32_t list) {
  // The inputs keep kind 3 from the extended member; both settings and the output mode become 4.
  InitDefinitionTwoInputs(o, list);
  Setting(o, 0, 4);
  Setting(o, 1, 4);
  OutMode(o, 4, 0);
}
TARN_GUEST_FUNCTION(InitTwoInputsSetting4);

void InitScalarSetting5(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Setting(o, 0, 5);
  Kind(o, 0, 2);
  Output0(o, 2, 0);
}
TARN_GUEST_FUNCTION(InitScalarSetting5);

void InitNoInputsVector(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitNoInputsVector);

void InitNoInputsScalarMode4(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 2, 4);
}
TARN_GUEST_FUNCTION(InitNoInputsScalarMode4);

void InitNoInputsFixedName17(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 3, 0);
  CopyText(o, kName0, Texts().fixed_name17);
}
TARN_GUEST_FUNCTION(InitNoInputsFixedName17);

// The slot passes only the object and the list, so each word value needs a two-argument member of
// its own, and those members share this body.
static void InitVariantWordMode(uint32_t o, uint32_t list, uint32_t word) {
  InitDefinitionVariantWord(o, list);
  Word(o, kField448, word);
}
void InitVariantWord0(uint32_t o, uint32_t list) { InitVariantWordMode(o, list, 0); }
TARN_GUEST_FUNCTION(InitVariantWord0);
void InitVariantWord1(uint32_t o, uint32_t list) { InitVariantWordMode(o, list, 1); }
TARN_GUEST_FUNCTION(InitVariantWord1);
void InitVariantWord3(uint32_t o, uint32_t list) { InitVariantWordMode(o, list, 3); }
TARN_GUEST_FUNCTION(InitVariantWord3);
void InitVariantWordType4Mode(uint32_t o, uint32_t list) {
  InitDefinitionVariantWord(o, list);
  // The 4 is the mode; the kind stays 3.
  Output0(o, 3, 4);
  Word(o, kField448, 0);
}
TARN_GUEST_FUNCTION(InitVariantWordType4Mode);

void InitNoInputsScalar(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 2, 0);
}
TARN_GUEST_FUNCTION(InitNoInputsScalar);

void InitNoInputsVectorMode1(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 3, 1);
}
TARN_GUEST_FUNCTION(InitNoInputsVectorMode1);

void InitThreeInputsFixedName17(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 3);
  Input(o, 0, 3, 0);
  Input(o, 1, 3, 0);
  Input(o, 2, 4, 0);
  Output0(o, 3, 0);
  CopyText(o, kName0, Texts().fixed_name17);
}
TARN_GUEST_FUNCTION(InitThreeInputsFixedName17);

void InitSevenInputsTwoOutputs(uint32_t o, uint32_t list) {
  static constexpr uint32_t kKinds[7] = {2, 3, 3, 3, 3, 4, 3};
  DescriptorInit(o, list);
  Count(o, 7);
  for (uint32_t i = 0; i < 7; ++i) Input(o, i, kKinds[i], 0);
  Output0(o, 3, 0);
  // The second output has kind 3 and mode 0, the same pair as output 0.
  OutKind(o, 3, 1);
  OutMode(o, 0, 1);
}
TARN_GUEST_FUNCTION(InitSevenInputsTwoOutputs);

void InitThreeInputsSetting1(uint32_t o, uint32_t list) {
  InitDefinitionThreeInputs(o, list);
  Setting(o, 0, 1);
  Setting(o, 1, 1);
  // Input 2 keeps kind 4 and setting 0; only the two kind 3 inputs move to setting 1.
  Setting(o, 2, 0);
  OutMode(o, 1, 0);
}
TARN_GUEST_FUNCTION(InitThreeInputsSetting1);

// The third input is declared like the other three-input members' (kind 4) instead of setting
// input 1 twice and leaving input 2 unable to connect.
void InitThreeInputsFixedName14(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 3);
  Input(o, 0, 3, 0);
  Input(o, 1, 3, 0);
  Input(o, 2, 4, 0);
  Output0(o, 2, 0);
  CopyText(o, kName0, Texts().fixed_name14);
}
TARN_GUEST_FUNCTION(InitThreeInputsFixedName14);

void InitTwoInputsFixedName14Setting1(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 3, 1);
  Input(o, 1, 3, 0);
  Output0(o, 2, 0);
  CopyText(o, kName0, Texts().fixed_name14);
}
TARN_GUEST_FUNCTION(InitTwoInputsFixedName14Setting1);

void InitScalarPairWords(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 4, 0);
  Output0(o, 3, 0);
  Word(o, kField436, 219);
  Word(o, kField440, 220);
}
TARN_GUEST_FUNCTION(InitScalarPairWords);

void InitTwoInputsRecreated(uint32_t o, uint32_t list) {
  // Ends with the same numbers as InitTwoInputsSetting1, two inputs of kind 3 with setting 1 and
  // output mode 1, but gets there by counting and declaring the inputs anew.
  InitDefinitionTwoInputs(o, list);
  Count(o, 2);
  Input(o, 0, 3, 1);
  Input(o, 1, 3, 1);
  OutMode(o, 1, 0);
}
TARN_GUEST_FUNCTION(InitTwoInputsRecreated);

// Makes the same calls as InitTwoInputsSetting1 but is a guest function of its own, so a change to
// one does not reach classes bound to the other. InitTwoInputsSetting4Mode4 and
// InitTwoInputsSetting4 are such a pair too.
void InitTwoInputsSetting1Mode1(uint32_t o, uint32_t list) {
  InitDefinitionTwoInputs(o, list);
  Setting(o, 0, 1);
  Setting(o, 1, 1);
  OutMode(o, 1, 0);
}
TARN_GUEST_FUNCTION(InitTwoInputsSetting1Mode1);

void InitTwoInputsSetting4Mode4(uint32_t o, uint32_t list) {
  InitDefinitionTwoInputs(o, list);
  Setting(o, 0, 4);
  Setting(o, 1, 4);
  OutMode(o, 4, 0);
}
TARN_GUEST_FUNCTION(InitTwoInputsSetting4Mode4);

void InitOneInputMode1(uint32_t o, uint32_t list) {
  InitDefinitionOneInput(o, list);
  Output0(o, 3, 1);
}
TARN_GUEST_FUNCTION(InitOneInputMode1);

void InitFourInputsSetting1(uint32_t o, uint32_t list) {
  InitDefinitionFourInputs(o, list);
  // Changes settings only; the four inputs keep kind 4 from the extended member.
  for (uint32_t i = 0; i < 4; ++i) Setting(o, i, 1);
  OutMode(o, 1, 0);
}
TARN_GUEST_FUNCTION(InitFourInputsSetting1);

void InitScalarFlagInputs(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 2, 0);
  Input(o, 1, 1, 1);
  Output0(o, 3, 1);
}
TARN_GUEST_FUNCTION(InitScalarFlagInputs);

void InitVectorInputMode1(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 3, 0);
  Output0(o, 3, 1);
}
TARN_GUEST_FUNCTION(InitVectorInputMode1);

void InitType4OutputWords(uint32_t o, uint32_t list) {
  InitDefinitionType4Output(o, list);
  Output0(o, 4, 2);
  // Clears the four words at 440, 444, 448 and 452. The loop starts after 436, which this member
  // leaves untouched.
  for (uint32_t at = kField440; at <= kField452; at += 4) Word(o, at, 0);
}
TARN_GUEST_FUNCTION(InitType4OutputWords);

void InitNoInputsType4Mode3(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 4, 3);
}
TARN_GUEST_FUNCTION(InitNoInputsType4Mode3);

void InitNoInputsType4(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 0);
  Output0(o, 4, 0);
}
TARN_GUEST_FUNCTION(InitNoInputsType4);

void InitTwoVectorInputsSetting1(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 3, 1);
  Input(o, 1, 3, 1);
  Output0(o, 3, 1);
}
TARN_GUEST_FUNCTION(InitTwoVectorInputsSetting1);

void InitTwoScalarInputsType4(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 2);
  Input(o, 0, 4, 0);
  Input(o, 1, 4, 0);
  Output0(o, 4, 0);
}
TARN_GUEST_FUNCTION(InitTwoScalarInputsType4);

void InitScalarInputType4(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 4, 0);
  Output0(o, 4, 0);
}
TARN_GUEST_FUNCTION(InitScalarInputType4);

void InitVectorInput(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 3, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitVectorInput);

// Go by the numbers rather than the member names when choosing a kind: kind 4 is an input called
// vector here and scalar in InitScalarInputType4.
void InitScalarTwoVectorInputs(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 3);
  Input(o, 0, 2, 0);
  Input(o, 1, 4, 0);
  Input(o, 2, 4, 0);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitScalarTwoVectorInputs);

void InitVectorInputSetting4(uint32_t o, uint32_t list) {
  DescriptorInit(o, list);
  Count(o, 1);
  Input(o, 0, 3, 4);
  Output0(o, 3, 1);
}
TARN_GUEST_FUNCTION(InitVectorInputSetting4);

// The members that load defaults.

void InitFourFloatsHighInput(uint32_t o, uint32_t list) {
  InitFourFloatsHigh(o, list);
  // The extended member declares no inputs, so the count has to rise to 1 before input 0 is
  // declared.
  Count(o, 1);
  Input(o, 0, 3, 0);
  Floats(o, kField436, kField448, kHighConst);
  Output0(o, 3, 0);
}
TARN_GUEST_FUNCTION(InitFourFloatsHighInput);

void InitFourFloatsHighSetting4(uint32_t o, uint32_t list) {
  InitFourFloatsHigh(o, list);
  OutMode(o, 1, 0);
  Count(o, 1);
  Input(o, 0, 3, 4);
  // This later call decides the mode: output 0 ends with kind 3 and mode 4, not the mode 1 set
  // above.
  OutMode(o, 4, 0);
}
TARN_GUEST_FUNCTION(InitFourFloatsHighSetting4);

void InitIntegerFloatTwoInputs(uint32_t o, uint32_t list) {
  // Extends InitDefinitionOneInput rather than InitIntegerFloat, so the float at 440 has to be set
  // here as well.
  InitDefinitionOneInput(o, list);
  Count(o, 2);
  Input(o, 0, 1, 1);
  Input(o, 1, 4, 0);
  Output0(o, 3, 1);
  core::GuestRef<be<float>>(o + kField440) = kNoiseConstZ;
}
TARN_GUEST_FUNCTION(InitIntegerFloatTwoInputs);

void InitIntegerFloatInteger(uint32_t o, uint32_t list) {
  // Brings in the zero at 436 and the float at 440, which stay. The single input and output mode 1
  // that come with them are replaced below.
  InitIntegerFloat(o, list);
  Output0(o, 3, 0);
  OutKind(o, 3, 1);
  OutMode(o, 0, 1);
  // Written straight into the descriptor, not through a class slot, so no member of the class sees
  // this change.
  Descriptor(o).word_one = 2;
  Count(o, 4);
  Input(o, 0, 3, 1);
  Input(o, 1, 3, 0);
  Input(o, 2, 3, 0);
  Input(o, 3, 3, 0);
  Word(o, kField444, 0);
}
TARN_GUEST_FUNCTION(InitIntegerFloatInteger);

void InitNineFloatsScalar(uint32_t o, uint32_t list) {
  // Keeps the nine floats, including the three replaced ones, and turns output 0 from kind 4, mode
  // 3 into kind 2, mode 5.
  InitNineFloats(o, list);
  Count(o, 0);
  Output0(o, 2, 5);
}
TARN_GUEST_FUNCTION(InitNineFloatsScalar);

void InitFourFloatsLowTwoInputs(uint32_t o, uint32_t list) {
  InitFourFloatsLow(o, list);
  Count(o, 2);
  Input(o, 0, 3, 1);
  Input(o, 1, 4, 1);
  Output0(o, 3, 1);
  Floats(o, kField436, kField448, kLowConst);
}
TARN_GUEST_FUNCTION(InitFourFloatsLowTwoInputs);

void InitThreeFloatsLowTwoInputs(uint32_t o, uint32_t list) {
  // The extended member has one input; the second, of kind 4, exists only after the new count. The
  // floats still end at 444, where InitFourFloatsLowTwoInputs goes on to 448.
  InitThreeFloatsLow(o, list);
  Count(o, 2);
  Input(o, 0, 3, 1);
  Input(o, 1, 4, 1);
  Output0(o, 3, 1);
  Floats(o, kField436, kField444, kLowConst);
}
TARN_GUEST_FUNCTION(InitThreeFloatsLowTwoInputs);

void InitThreeFloatsLowSetting4(uint32_t o, uint32_t list) {
  InitThreeFloatsLow(o, list);
  Count(o, 1);
  Input(o, 0, 3, 4);
  Output0(o, 3, 4);
  Floats(o, kField436, kField444, kLowConst);
}
TARN_GUEST_FUNCTION(InitThreeFloatsLowSetting4);

void InitFiveFloatsHighScalar(uint32_t o, uint32_t list) {
  InitFiveFloatsHigh(o, list);
  Count(o, 0);
  Floats(o, kField436, kField452, kHighConst);
  // Replaces the extended member's kind 3, mode 0; the five floats keep the same value as before.
  Output0(o, 2, 5);
}
TARN_GUEST_FUNCTION(InitFiveFloatsHighScalar);

}  // namespace tarn::types
