// The texts of the describe methods and the shader generator's emit routines: every format and
// fixed text they hand to AppendFormatted and GuestSprintf, one table of the program's data,
// written into guest memory by DescribeTextsInit. Every line is HLSL of the run-time compiler's
// dialect: declarations for the globals and the shader inputs and outputs, statements for the two
// bodies. A value a format takes but has no use for in its program is cut by a precision of 0.
#pragma once

#include <cstdint>
#include <array>
#include <span>
#include <string_view>

#include "game/types/append_formatted.h"

namespace tarn::types {

// The value of each name is the index of its entry in kDescribeTexts and of its row in the guest
// copy. A new name therefore needs its entry at the same place in the table, and every later row
// moves by one.
enum DescribeText : uint16_t {
  // Shared lines.
  kTextHeader, kTextSlotDeclaration,
  // Value expressions by component count; kTextPlain passes a name through.
  kTextConst1, kTextConst2, kTextConst3, kTextConst4, kTextPlain,
  // The formats repeat one value text once for each component they read, so the number of strings
  // differs: kTextFourF takes three, kTextFourC one, and kTextFourE none at all. The caller has to
  // pass the same text each time for the result to be one value's swizzle.
  kTextFourFull, kTextFourA, kTextFourB, kTextFourC, kTextFourD, kTextFourE, kTextFourF, kTextFourG, kTextFourH,
  // These four spread x, y, z and w in turn, and each takes the value text four times:
  // kTextFourRep5 with v gives float4(v.y, v.y, v.y, v.y). kTextFourC and kTextFourD reach the
  // same result for x and y with a single string.
  kTextFourRep4, kTextFourRep5, kTextFourRep6, kTextFourRep7,
  // The single-component forms are not in component order: kTextThreeD is y, kTextThreeE x,
  // kTextThreeF z and kTextThreeG w. Adding a component index to kTextThreeD would therefore pick
  // the wrong text for x and y.
  kTextThreeFull, kTextThreeA, kTextThreeB, kTextThreeC, kTextThreeD, kTextThreeE, kTextThreeF, kTextThreeG,
  // The Rep forms here do run x, y, z, w, so kTextTwoRep4 plus a component index names the right
  // one. kTextTwoNone takes no value, unlike its neighbours.
  kTextTwoFull, kTextTwoA, kTextTwoB, kTextTwoRep4, kTextTwoRep5, kTextTwoRep6, kTextTwoRep7, kTextTwoNone,
  // The digit is the component index plus one: kTextOneSel1 selects x and kTextOneSel4 selects w.
  kTextOneSel1, kTextOneSel2, kTextOneSel3, kTextOneSel4,
  // Interpolator writes and reads.
  kTextComponentLetters, kTextInterpolatorWrite, kTextGatherSingle, kTextGatherOpen, kTextGatherItem,
  // The digit is the component count. A count of one is spelled plain float, which is why these
  // are four texts and not one float%d format.
  kTextTypeName1, kTextTypeName2, kTextTypeName3, kTextTypeName4,
  // The shared blocks: the dedicated varying and passed values A to C.
  kTextVaryingOutput, kTextVaryingInput, kTextVaryingVertex, kTextVaryingPixel,
  // The name text and the two declarations spell passed_a alike. Whoever prints the name relies on
  // one of the declarations, so the three must change together. The vertex form reads
  // world_position; the pixel form takes its source expression as a string.
  kTextPassedAName, kTextPassedAVertex, kTextPassedAPixel,
  // No vertex declaration stands beside these because kTextGenBodyC already declares passed_b, as
  // a copy of vertex_colour.
  kTextPassedBName, kTextPassedBPixel,
  // The vertex form negates xyz and sets w to 1: a world position of (2, -3, 4) becomes (-2, 3,
  // -4, 1).
  kTextPassedCName, kTextPassedCVertex, kTextPassedCPixel,
  // The emitters over added words.
  kTextConstantDecl, kTextFieldRecordLine, kTextTargetName, kTextSlotStart, kTextSlotFallback, kTextSlotOpen,
  // The Z and W texts are the same, so a read of four components receives the coordinate's weight
  // twice. kTextGenBodyCoordinate declares that weight, so it has to stand earlier in the body.
  kTextSlotComponentX, kTextSlotComponentY, kTextSlotComponentZ, kTextSlotComponentW, kTextSeparator,
  // kTextSlotBody declares a variable with the suffix _coordinates, and kTextSlotRead reads it
  // back by the same suffix. kTextSlotUnpack opens a float4 that needs four components before
  // kTextSlotUnpackClose; kTextSlotZero fills the rest, as in
  // float4(n_coordinates.x,n_coordinates.y,0,0).
  kTextSlotClose, kTextSlotBody, kTextSlotUnpack, kTextSlotRead, kTextSlotZero, kTextSlotUnpackClose,
  // The flag form sets w to 1 and then halves the whole vector, so w ends at 0.5.
  // kTextSlotIndexDecl adds ".0" to its integer, making 3 the literal 3.0. kTextInput3Line adds
  // 0.0001 before it normalises, so that a zero input does not have its zero length divided into
  // it.
  kTextFieldRecordCLine, kTextFieldRecordCFlagLine, kTextNameLine, kTextSlotIndexDecl, kTextInput3Line,
  // kTextInput4Line multiplies xyz by w and keeps w: (1, 0.5, 0, 0.5) becomes (0.5, 0.25, 0, 0.5).
  // The B and C lines part on negative input: -0.25 gives 0.75 through frac and 0.25 through abs.
  kTextFourScalarsLine, kTextInput4Line, kTextInput3LineB, kTextInput4LineB, kTextInput4LineC, kTextTwoScalarsLine,
  // kTextThreeVectorsDecl adds the second vector and then multiplies by the third, so 1, 2 and 3
  // give 9, not 7. kTextFourGroupsLine takes its name and then four groups of string, number,
  // string, thirteen values in all; a group left incomplete shifts every kind after it.
  kTextScalarStepLine, kTextThreeVectorsDecl, kTextRepeatedInputLine, kTextInputConstantDecl, kTextFourGroupsLine,
  // The slot lines name sampler%d, so the same number must have gone through kTextSlotDeclaration
  // in that program. kTextTwoSlotLine takes four sampler numbers among its strings, and the first
  // may differ from the later three.
  kTextRepeatedInputDecl, kTextTwoInputsDecl, kTextSlotLineA, kTextSlotLineB, kTextSlotLineC, kTextTwoSlotLine,
  // kTextSlotLineD moves a texel from 0 to 1 onto -1 to 1: 0.75 becomes 0.5. The two optional
  // declarations repeat kTextGenPixelOnceA and kTextGenPixelOnceB word for word, and HLSL refuses
  // a second definition of a global, so a program can hold just one of each pair.
  kTextSlotLineD, kTextOptionalDecl1, kTextOptionalDecl2,
  // Constants, declarations and slots.
  kTextScaledVector, kTextRecordNameA, kTextRecordNameB, kTextNineFloatsA, kTextNineFloatsB, kTextOptionalValues1,
  // kTextOptionalValuesOutput reads ambient_colour and needs a declaration of it ahead, either the
  // constant from kTextOptionalValues1 or the register form. The fixed lines are HLSL comments and
  // add nothing to the program's result.
  kTextOptionalValues2, kTextOptionalValuesOutput, kTextNameDeclaration, kTextFixedLine1, kTextFixedLine2, kTextNamedOnceName,
  // The output text ends in a semicolon as a struct member, and the input text in a comma as a
  // parameter; both carry COLOR2, which is what links them, so the semantic must change in both.
  // The body text reads link_data, which the input list text declares with the same words as
  // kTextGenInputLink15.
  kTextNamedBlockOutput, kTextNamedBlockInput, kTextNamedBlockBody, kTextNamedBlockInputList, kTextSlot7, kTextSlot6,
  // kTextSlotValue2Five assigns to taps, which kTextGenPixelBody declares, so it belongs after
  // that text. The factor 0.2 makes the sum of five reads an average: four reads of 1 and one of 0
  // give 0.8.
  kTextSlot6Scalar, kTextSlotValue2, kTextSlotValue2FiveDecl, kTextSlotValue2FiveTaps, kTextSlotValue2Five,
  // The block's two halves undo each other: the vertex text stores colour * 0.5 + 0.5, and the
  // fixed pixel text takes it back with * 2 - 1, so -1 travels as 0 and returns as -1. Changing
  // one alone shifts what kTextSlotValue2Block reads from dedicated_value.
  kTextSlotValue2Shared, kTextSlotBlockBody, kTextSlotBlockFixed, kTextSlotValue2Block,
  // Members over input values.
  kTextInput4, kTextInput3, kTextInput3Named, kTextInput4And3, kTextInputAndVector, kTextTwoInputsA, kTextTwoInputsB,
  // The A to D texts each take three strings, so the compile-time check cannot tell one from
  // another; the choice of id alone decides between sum and product.
  kTextTwoInputsC, kTextTwoInputsD, kTextTwoInputsNamed, kTextThreeInputs, kTextScaledInputRows,
  // kTextScaledInputRowsFirst takes exactly the kinds of kTextScaledInputRows and differs only in
  // reading x four times.
  kTextScaledInputRowsFirst, kTextInputLongLine, kTextSharedListInput,
  // Members that allocate components.
  kTextContextPrefix, kTextContextComponents, kTextComponentPrefix, kTextOwnComponentsValue, kTextOwnComponents,
  // kTextMaskedComponents wraps its variable in braces, so the text can be appended repeatedly
  // without declaring passed twice. Only the first component of the masking value counts, because
  // .xxxx spreads it over all four.
  kTextMaskedValue, kTextMaskedComponents, kTextSlotPairBypass, kTextSlotPairDeclA, kTextSlotPairA,
  // Each loop text is one braced tap, so t can be declared anew for every tap; the %c gives a
  // further variable its suffix letter and takes an integer. The D and B declarations name the
  // same global at the same register, so a program takes one of them.
  kTextSlotPairLoopA, kTextSlotPairDeclB, kTextSlotPairB, kTextSlotPairLoopB,
  // The shader source generator's templates and fixed texts.
  kTextGenVertexGlobals, kTextGenGlobalsA, kTextGenGlobalsB, kTextGenGlobalsCoordinate, kTextGenVertexOutputs,
  // Parameter texts end in a comma, while kTextGenVertex closes the parenthesis straight after the
  // list, so the last comma has to go before the list is printed. packed_data holds TEXCOORD0, a
  // semantic that a separate coordinate must then not use.
  kTextGenVertexInputs, kTextGenInputPacked, kTextGenInputStream1, kTextGenInputStream2, kTextGenInputCoordinate,
  // normal may come from the NORMAL parameter, from packed_data through kTextGenBodyStream1, or as
  // zero through kTextGenBodyNoNormal. Each of these declares the name, so one vertex program
  // takes exactly one before kTextGenBodySurface reads it.
  kTextGenInputsEnd, kTextGenVertexBody, kTextGenBodyPacked, kTextGenBodyStream1, kTextGenBodyStream2,
  // The unpacking scales by xy and offsets by zw: 0.5 with scale 2 and offset 1 gives 2.
  // kTextGenBodyA copies position into world_position, so every change to position must stand
  // before it. kTextGenBodyB then makes view_position, which the light and sun texts read, and
  // kTextGenBodyC needs lit to have been declared.
  kTextGenBodyUnpack, kTextGenBodyPackedEnd, kTextGenBodyA, kTextGenBodyB, kTextGenBodyCoordinate, kTextGenBodyC,
  // Both fog_depth texts read o.position.z, so they follow kTextGenBodyB, which writes it. The two
  // declare the same variable, as do the two link_bias texts, so a body takes at most one of each
  // pair.
  kTextGenBodyD1, kTextGenBodyD2, kTextGenInputExtra, kTextGenBodyExtra, kTextGenBodyLink15A, kTextGenBodyLink15B,
  // kTextGenBodyF1 needs the fog_input parameter from kTextGenInputF; kTextGenBodyF2 declares
  // fog_value as zero and needs no input. One of the two must come before kTextGenBodyG, which
  // copies fog_value.
  kTextGenInputLink15, kTextGenBodyLink15C, kTextGenInputF, kTextGenBodyF1, kTextGenBodyF2, kTextGenBodyG,
  // kTextGenBodyI writes to vertex_end, so it follows kTextGenBodyG, its declaration.
  // kTextGenPixelBody declares result, the variable that later pixel statements modify, and must
  // come before them.
  kTextGenBodyH, kTextGenBodyI, kTextGenPixelGlobals, kTextGenPixelB, kTextGenPixelInputs, kTextGenPixelBody,
  // An interpolator's output and input texts are matched by the TEXCOORD number, so type, index
  // and number have to be the same in both programs. kTextGenPixelEnd holds the pixel body's
  // return and must be its last statement.
  kTextGenPixelOnceA, kTextGenPixelOnceB, kTextGenPixelEnd, kTextGenOutputInterpolator, kTextGenInputInterpolator,
  // The vertex template closes the struct that kTextGenVertexOutputs opened, so its second string
  // has to end inside that struct. It also supplies the return itself. The pixel template does
  // not, and relies on kTextGenPixelEnd in its last string.
  kTextGenVertex, kTextGenPixel,
  // The describers of the render resources.
  kTextLinkLine, kTextLinkLineB, kTextLinkRecord, kTextLinkHolder, kTextLinkPassed, kTextWideDecl5, kTextWideDecl0,
  // kTextWideValues declares its name and sums five products and one last term, twelve strings
  // altogether. kTextWideDecl5 and kTextWideDecl0 declare different names, a register constant and
  // a static, so one does not stand in for the other.
  kTextWideValues, kTextWideValuesB, kTextWideVertex, kTextWideRead, kTextPairDecl, kTextPairLine, kTextPairDeclB,
  // Texts with float4(%s, 1.0, 1.0) need a two-component string there: v0.xy fits, a float4 does
  // not, as HLSL counts a constructor's components. kTextTripleDecl gives no starting value;
  // kTextTripleLine is the assignment that sets it.
  kTextPairLineB, kTextTripleDecl, kTextTripleLine, kTextMixedShort, kTextMixedDecl0, kTextMixedDecl5,
  // kTextMixedLineB changes xyz alone, so w keeps what the variable held, and its float3(%s, 1.0)
  // again needs two components. kTextMixedLine declares its name while kTextMixedLineB assigns to
  // one, so the latter cannot open a value.
  kTextMixedDecl5B, kTextMixedVertex, kTextMixedLine, kTextMixedLineB, kTextAllocVertex, kTextAllocDecl,
  // kTextAllocLine assigns without declaring and depends on kTextAllocDecl for the global. The
  // Named vertex and pixel lines likewise only assign; the variable their declarations provide is
  // SurfaceNormal, so that is the name to pass.
  kTextAllocLine, kTextNameOnly, kTextNamedDecl0, kTextNamedDecl5, kTextNamedVertex, kTextNamedLine, kTextNamedBDecl0,
  // The four Named families all declare SurfaceNormal, with different starting axes: +z, then +y,
  // +x and -z. Two families in one program would define it twice. kTextNamedBVertex also reads
  // surface_bias, which only kTextNamedBDecl0B declares.
  kTextNamedBDecl0B, kTextNamedBDecl5, kTextNamedBVertex, kTextNamedBLine, kTextNamedCDecl0, kTextNamedCDecl0B,
  // kTextNamedCVertex needs surface_scale from kTextNamedCDecl0B. kTextNamedCLine expands 0 to 1
  // onto -1 to 1 without normalising, where kTextNamedDLine does both.
  kTextNamedCDecl5, kTextNamedCVertex, kTextNamedCLine, kTextNamedDDecl0, kTextNamedDDecl0B, kTextNamedDDecl5,
  // kTextNamedDVertex gets its -1 from surface_offset, so a colour of 0.75 becomes 0.5.
  // kTextAllocBVertex assigns to the static from kTextAllocBDecl, but kTextAllocBLine and
  // kTextAllocCLine declare locals of their own.
  kTextNamedDVertex, kTextNamedDLine, kTextAllocBDecl, kTextAllocBVertex, kTextAllocBLine, kTextAllocCLine,
  // kTextFullValues declares two variables, one zeroed and one computed, from nine strings. In
  // float4(%s, %s, 1.0) the two strings must supply three components between them, such as a
  // float2 and a float.
  kTextFullShort, kTextFullShortB, kTextFullDecl5A, kTextFullDecl5B, kTextFullDecl0, kTextFullValues,
  // kTextFullPassed reads full_light_colour and kTextFullRowC reads full_light_direction, so their
  // register declarations must be in the same program. kTextFullVertexA reads passed_b and
  // therefore goes after kTextGenBodyC. The row texts leave w untouched.
  kTextFullPixelDecl, kTextFullPassed, kTextFullRowA, kTextFullRowB, kTextFullRowC, kTextFullVertexA, kTextFullPairA,
  // The Pair texts are bare variable names and must match what the vertex texts declare: full_b
  // and full_c exist only where kTextFullVertexA was appended, full_d and full_e only after
  // kTextFullVertexB.
  kTextFullPairB, kTextFullPairC, kTextFullPixelDeclB, kTextFullLocal, kTextFullLocalB, kTextFullVertexB,
  // kTextFullEnd wraps the product of its second and third strings in float4(..., 1.0), so that
  // product has to have three components.
  kTextFullPairD, kTextFullPairE, kTextFullEnd,
  // The registers taken are c9, c10 to c13, c16 to c19, c27 to c30, c35 and c44 to c47; the skin
  // palette's start and size are format values and must keep clear of them. Dequantising turns a
  // stored 32767 with a w of 32767 and a scale of 2 into 2 plus the centre. It tests position.w,
  // so it has to run before anything sets that to 1.
  kTextGenLightGlobals, kTextGenBodyNoNormal, kTextGenBodySurface, kTextGenBodyDequant, kTextGenBodyNode,
  // kTextGenBodyLights opens a loop and a condition that kTextGenBodyLightsB closes, so they go
  // together and in that order. With scale 1/16 and offset -0.25, a squared distance of 12 gives a
  // falloff of 0.5; without a normal, facing is 0.5, and the light adds a quarter of its colour.
  // The floor of 0.0001 keeps rsqrt from a zero argument.
  kTextGenBodyViewNormal, kTextGenBodyLights, kTextGenBodyLightsB, kTextGenLitOutput, kTextGenLitInput, kTextGenBodyLitCoordinate,
  // Assigns result anew instead of multiplying it, so colour worked out earlier in the pixel body
  // is lost and the sun's share has to be added afterwards. It also declares lit_texel, which
  // kTextGenPixelSunTexel reads.
  kTextGenPixelLitTexture,
  // blend_slots and extra_weights both use BLENDINDICES. When the program already takes
  // extra_weights, the shared text copies it instead of declaring a second parameter. The %d
  // values are the last slot's index, not the slot count: with 19, a slot of 25 is held to 19 and
  // starts at row 57. The position is gathered in skinned first, so both slots transform the
  // original.
  kTextGenInputSkinSlots, kTextGenBodySkinSlotsShared, kTextGenBodySkinSlots, kTextGenBodySkinPosition,
  // Uses the slots and weights that kTextGenBodySkinSlots declares. The blended normal is not
  // normalised here; the light text divides by the view normal's length, and the sun text
  // normalises its own copy.
  kTextGenBodySkinNormal,
  // kTextGenBodySun copies view_position, view_normal and has_normal, so it follows the texts that
  // declare them. A mesh without normals sends a zero vector, which kTextGenPixelSunLight
  // recognises by its length and answers with a facing of 0.5. The globals take 2 and 12
  // consecutive registers from the two starts given.
  kTextGenSunOutput, kTextGenSunInput, kTextGenBodySun, kTextGenSunGlobals, kTextGenPixelSunLight,
  // The chosen and the search texts both declare sun_texel and sun_found, so a program takes one
  // way or the other. The search counts down from cascade 2 and lets later hits overwrite earlier
  // ones, which is how the smallest wins. Its first text leaves the loop open for the second to
  // close. In the shadow test a depth of 0.5 with a margin of 0.01 is lit against a map value of
  // 0.505.
  kTextGenPixelSunChosen, kTextGenPixelSunSearch, kTextGenPixelSunSearchB, kTextGenPixelSunShadow,
  // Needs lit_texel, so it goes with kTextGenPixelLitTexture; kTextGenPixelSunPlain is the form
  // for a program without that texture. Both add to rgb only, so alpha stays as it was.
  kTextGenPixelSunTexel, kTextGenPixelSunPlain,
  // Must stay last: its value is the number of texts and sizes both kDescribeTexts and the guest
  // global.
  kDescribeTextCount,
};

// The id repeats the entry's position so that TableInOrder can verify it, and DescribeTextsInit
// uses it to choose the guest row.
struct DescribeTextEntry {
  DescribeText id;
  // A view of a literal, so its size leaves out the terminating zero. TextsFit and the copy into
  // guest memory both count on that.
  std::string_view text;
};

// The value kinds a format takes, in order (see ValueKind); '?' for a conversion no value kind fits.
inline constexpr uint32_t kMaxFormatValues = 64;
// A compile-time signature of a format or of an argument list; the two are compared to reject a
// call whose values do not fit.
struct FormatKinds {
  // One place more than the limit, all zero at the start. The unused tail has to stay zero because
  // the comparison covers the whole array.
  char kinds[kMaxFormatValues + 1] = {};
  uint32_t count = 0;
  // Compares every place of the array and the count, so two lists match only with the same kinds
  // in the same order and number.
  constexpr bool operator==(const FormatKinds&) const = default;
};

// Walks the format once and records a kind for each conversion: "float2(%.9g, %.9g)" gives "dd"
// with a count of 2, and "%s%s};" gives "ss". It is constexpr so that AppendText and PrintText can
// call it inside a static_assert.
constexpr FormatKinds KindsOfFormat(std::string_view format) {
  FormatKinds out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    // A doubled percent prints one percent and takes no value. The index already stands on the
    // second sign, so the loop's own step moves past it and it is not read as a new conversion.
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0123456789.lh").find(format[i]) != std::string_view::npos) ++i;
    // Reached when the format ends inside a conversion or holds more than 64 of them. The whole
    // result is replaced by a single '?', so a partial list cannot match by accident.
    if (i >= format.size() || out.count == kMaxFormatValues) return {{'?'}, 1};
    const char c = format[i];
    // %c counts as an integer, because its value is passed as one. Length letters were skipped
    // before this, so %d and %ld yield the same kind. A star is not among the skipped characters
    // and lands here as '?', while the %.0s in kTextComponentPrefix still counts as a string that
    // must be passed.
    const char kind = std::string_view("diuxXc").find(c) != std::string_view::npos   ? 'i'
                      : std::string_view("eEfFgGaA").find(c) != std::string_view::npos ? 'd'
                      : c == 's'                                                       ? 's'
                                                                                       : '?';
    // Cannot run past the array: the test above has already turned away a count of
    // kMaxFormatValues.
    out.kinds[out.count++] = kind;
  }
  return out;
}

// Builds the same signature from the argument types alone; no value is needed, so it can run at
// compile time.
template <typename... Values>
constexpr FormatKinds KindsOfValues() {
  // The comma fold below runs from left to right, so the kinds come out in argument order. An
  // empty pack leaves the list empty, which matches a text without conversions such as
  // kTextSlotClose.
  FormatKinds out;
  ((out.kinds[out.count++] = ValueKind<Values>()), ...);
  return out;
}

// Constant at compile time, so a format can be checked against its values wherever an id is a
// template argument. The fixed size rejects surplus entries; a missing one leaves an empty entry
// with id 0 at the end, which TableInOrder catches.
inline constexpr DescribeTextEntry kDescribeTexts[kDescribeTextCount] = {
    {kTextHeader, "  // %s\n"},
    {kTextSlotDeclaration, "sampler2D sampler%d : register(s%d);\n"},
    {kTextConst1, "%.9g"},
    {kTextConst2, "float2(%.9g, %.9g)"},
    {kTextConst3, "float3(%.9g, %.9g, %.9g)"},
    {kTextConst4, "float4(%.9g, %.9g, %.9g, %.9g)"},
    {kTextPlain, "%s"},
    {kTextFourFull, "float4(%s, %s, %s, %s)"},
    {kTextFourA, "float4(%s.x, %s.y, 0, 0)"},
    {kTextFourB, "float4(0, 0, %s.x, %s.y)"},
    {kTextFourC, "%s.xxxx"},
    {kTextFourD, "%s.yyyy"},
    {kTextFourE, "float4(0, 0, 0, 0)"},
    {kTextFourF, "float4(%s.x, %s.y, %s.z, 1)"},
    {kTextFourG, "float4(%s.x, %s.y, 0, 1)"},
    {kTextFourH, "float4(%s.z, %s.w, 0, 1)"},
    {kTextFourRep4, "float4(%s.x, %s.x, %s.x, %s.x)"},
    {kTextFourRep5, "float4(%s.y, %s.y, %s.y, %s.y)"},
    {kTextFourRep6, "float4(%s.z, %s.z, %s.z, %s.z)"},
    {kTextFourRep7, "float4(%s.w, %s.w, %s.w, %s.w)"},
    {kTextThreeFull, "float3(%s, %s, %s)"},
    {kTextThreeA, "float3(%s.x, %s.y, %s.z)"},
    {kTextThreeB, "float3(%s.x, %s.y, 0)"},
    {kTextThreeC, "float3(%s.z, %s.w, 0)"},
    {kTextThreeD, "%s.yyy"},
    {kTextThreeE, "%s.xxx"},
    {kTextThreeF, "%s.zzz"},
    {kTextThreeG, "%s.www"},
    {kTextTwoFull, "float2(%s, %s)"},
    {kTextTwoA, "float2(%s.x, %s.y)"},
    {kTextTwoB, "float2(%s.z, %s.w)"},
    {kTextTwoRep4, "float2(%s.x, %s.x)"},
    {kTextTwoRep5, "float2(%s.y, %s.y)"},
    {kTextTwoRep6, "float2(%s.z, %s.z)"},
    {kTextTwoRep7, "float2(%s.w, %s.w)"},
    {kTextTwoNone, "float2(0, 0)"},
    {kTextOneSel1, "%s.x"},
    {kTextOneSel2, "%s.y"},
    {kTextOneSel3, "%s.z"},
    {kTextOneSel4, "%s.w"},
    {kTextComponentLetters, "xyzw"},
    {kTextInterpolatorWrite, "  o.v%d.%c = %s.%c;\n"},
    {kTextGatherSingle, "float("},
    {kTextGatherOpen, "float%d("},
    {kTextGatherItem, "v%d.%c%c"},
    {kTextTypeName1, "float"},
    {kTextTypeName2, "float2"},
    {kTextTypeName3, "float3"},
    {kTextTypeName4, "float4"},
    {kTextVaryingOutput, "  float4 dedicated : COLOR1;\n"},
    {kTextVaryingInput, "float4 dedicated : COLOR1,\n"},
    {kTextVaryingVertex, "  o.dedicated = vertex_colour;  // for %s\n"},
    {kTextVaryingPixel, "  float4 dedicated_value = dedicated;\n"},
    {kTextPassedAName, "passed_a"},
    {kTextPassedAVertex, "  float4 passed_a = world_position;\n"},
    {kTextPassedAPixel, "  float4 passed_a = %s;\n"},
    {kTextPassedBName, "passed_b"},
    {kTextPassedBPixel, "  float4 passed_b = %s;\n"},
    {kTextPassedCName, "passed_c"},
    {kTextPassedCVertex, "  float4 passed_c = float4(-world_position.xyz, 1.0);\n"},
    {kTextPassedCPixel, "  float4 passed_c = %s;\n"},
    {kTextConstantDecl, "static const float4 %s = float4(%.9g, %.9g, %.9g, %.9g);\n"},
    {kTextFieldRecordLine, "  float4 %s = passed_b;\n"},
    {kTextTargetName, "ambient_colour"},
    {kTextSlotStart, " "},
    {kTextSlotFallback, "  float4 %s = float4(0.0, 0.0, 0.0, 0.0);\n"},
    {kTextSlotOpen, "%s("},
    {kTextSlotComponentX, "coordinate%d.x"},
    {kTextSlotComponentY, "coordinate%d.y"},
    {kTextSlotComponentZ, "coordinate_weight%d"},
    {kTextSlotComponentW, "coordinate_weight%d"},
    {kTextSeparator, ","},
    {kTextSlotClose, ")"},
    {kTextSlotBody, "  %s %s_coordinates = %s;\n"},
    {kTextSlotUnpack, "  float4 %s = float4("},
    {kTextSlotRead, "%s_coordinates.%c"},
    {kTextSlotZero, "0"},
    {kTextSlotUnpackClose, ");\n"},
    {kTextFieldRecordCLine, "  float4 %s = passed_a;\n"},
    {kTextFieldRecordCFlagLine, "  float4 %s = passed_a; %s.w = 1.0; %s *= 0.5;\n"},
    {kTextNameLine, "  float3 %s = float3(0.0, 0.0, 1.0);\n"},
    {kTextSlotIndexDecl, "  float4 %s = float4(%d.0, 0.0, 0.0, 1.0);\n"},
    {kTextInput3Line, "  float4 %s = float4(%s, 1.0); %s.xyz = normalize(%s.xyz + 0.0001); %s.w = dot(%s.xyz, %s.xyz);\n"},
    {kTextFourScalarsLine, "  float4 %s = saturate(float4(%s, %s, %s, %s));\n"},
    {kTextInput4Line, "  float4 %s = %s; %s.xyz = %s.xyz * %s.w; %s.w = %s.w;\n"},
    {kTextInput3LineB, "  float4 %s = float4(0.0, 0.0, 0.0, 1.0); %s.w = 1.0; %s.xyz = %s;\n"},
    {kTextInput4LineB, "  float4 %s = frac(%s);\n"},
    {kTextInput4LineC, "  float4 %s = abs(%s);\n"},
    {kTextTwoScalarsLine, "  float4 %s = float4(%s, %s, 0.0, 1.0); %s.z = 0.5;\n"},
    {kTextScalarStepLine, "  float4 %s = float4(smoothstep(%.9g, %s, 0.5), 0.0, 0.0, 1.0); %s.y = step(%.9g, %s); %s.zw = %s.xy; %s = %s * %s; %s = saturate(%s);\n"},
    {kTextThreeVectorsDecl, "  float3 %s = float3(%.9g, %.9g, %.9g); %s += float3(%.9g, %.9g, %.9g); %s *= float3(%.9g, %.9g, %.9g);\n"},
    {kTextRepeatedInputLine, "  float4 %s = float4(0.0, %.9g, 0.0, 1.0); %s.x = %s.y; %s.z = %s.x; %s -= %s * %.9g; %s += %s * %.9g; %s.w = %s.y; %s = max(%s, 0.0); %s = %s + %s; %s = frac(%s); %s.w = 1.0; %s = %s * %.9g + %s * %.9g * %s * %s;\n"},
    {kTextInputConstantDecl, "  float4 %s = %s * float4(%.9g, %.9g, %.9g, %.9g);\n"},
    {kTextFourGroupsLine, "  float4 %s = %s * %.9g * %s + %s * %.9g * %s + %s * %.9g * %s + %s * %.9g * %s;\n"},
    {kTextRepeatedInputDecl, "  float4 %s = float4(%.9g, 0.0, 0.0, 1.0); %s.y = %s.x; %s.z = %s.y; %s += %s * %.9g; %s += %s * %.9g; %s.w = %s.x; %s = saturate(%s); %s = %s * %s; %s = abs(%s); %s.w = 1.0; %s = %s + %.9g * %s + %.9g * %s * %s;\n"},
    {kTextTwoInputsDecl, "  float4 %s = %s * %s * 0.5;\n"},
    {kTextSlotLineA, "  float4 %s = tex2D(sampler%d, %s); %s = %s * %s; %s.w = %s.x; %s = saturate(%s); %s = %s * %.9g; %s = %s + %s;\n"},
    {kTextSlotLineB, "  float4 %s = tex2D(sampler%d, %s); %s = %s * %s; %s += %s; %s *= %s; %s.w = %s.x; %s = saturate(%s); %s = %s * %s; %s = %s + %s;\n"},
    {kTextSlotLineC, "  float4 %s = tex2D(sampler%d, %s);\n"},
    {kTextTwoSlotLine, "  float4 %s = tex2D(sampler%d, %s); %s = %s * %s; %s += %s; %s *= %s; %s.w = %s.x; %s = saturate(%s); %s *= %.9g; %s = %s + %s; %s *= %s; float4 %s = %s; %s = %s * tex2D(sampler%d, %s.xy); %s *= tex2D(sampler%d, %s.xy + %s.zw); %s += tex2D(sampler%d, %s.yx) * %s.w; %s = saturate(%s); %s += %s; %s = %s * %s;\n"},
    {kTextSlotLineD, "  float4 %s = tex2D(sampler%d, %s) * 2.0 - 1.0;\n"},
    {kTextOptionalDecl1, "float4 ambient_colour : register(c2);\n"},
    {kTextOptionalDecl2, "float4 fog_colour : register(c3);\n"},
    {kTextScaledVector, "static const float4 %s = 1.0 * float4(%.9g, %.9g, %.9g, %.9g);\n"},
    {kTextRecordNameA, "ambient_colour"},
    {kTextRecordNameB, "material_colour"},
    {kTextNineFloatsA, "static const float3x3 nine_values_a = float3x3(%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g);\n"},
    {kTextNineFloatsB, "static const float3x3 nine_values_b = float3x3(%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.9g);\n"},
    {kTextOptionalValues1, "static const float4 ambient_colour = float4(0.5 * (%.9g + %.9g), 0.5 * (%.9g + %.9g), 0.5 * (%.9g + %.9g), 0.5 * (%.9g + %.9g));\n"},
    {kTextOptionalValues2, "uniform float4 fog_colour : register(c3);\n"},
    {kTextOptionalValuesOutput, "  float4 %s = ambient_colour;\n"},
    {kTextNameDeclaration, "  float4 %s = float4(0.5, 0.5, 0.5, 1.0);\n"},
    {kTextFixedLine1, "// fixed lines\n"},
    {kTextFixedLine2, "// fixed lines end\n"},
    {kTextNamedOnceName, "named_once_13"},
    {kTextNamedBlockOutput, "  float %s : COLOR2;\n"},
    {kTextNamedBlockInput, "float %s : COLOR2,\n"},
    {kTextNamedBlockBody, "  o.%s = link_data.x;\n"},
    {kTextNamedBlockInputList, "float4 link_data : TANGENT,\n"},
    {kTextSlot7, "  float %s = tex2D(sampler7, float2(0.5, 0.5)).x; %s = %s * %s; %s = saturate(%s); %s = %s + %s * 0.5; %s *= 0.5;\n"},
    {kTextSlot6, "  float4 %s = tex2D(sampler6, passed_a.xy); %s.xyz = %s.xyz * %s.w; %s = saturate(%s); %s = %s * %s; %s.w = 1.0;\n"},
    {kTextSlot6Scalar, "  float4 %s = tex2D(sampler6, passed_a.xy); %s.w = %s.x; %s = %s * %s; %s = saturate(%s * %s);\n"},
    {kTextSlotValue2, "  float4 %s = tex2D(sampler%d, %s).xxxx;\n"},
    {kTextSlotValue2FiveDecl, "// %s\n"},
    {kTextSlotValue2FiveTaps, "five taps of one slot, averaged"},
    {kTextSlotValue2Five, "  taps = tex2D(sampler%d, %s) + tex2D(sampler%d, %s) + tex2D(sampler%d, %s) + tex2D(sampler%d, %s) + tex2D(sampler%d, %s); float4 %s = taps * 0.2;\n"},
    {kTextSlotValue2Shared, "  float %s = tex2D(sampler%d, %s).x; %s = %s * passed_c.x;\n"},
    {kTextSlotBlockBody, "  o.dedicated = vertex_colour * 0.5 + 0.5;  // for %s\n"},
    {kTextSlotBlockFixed, "  float4 dedicated_value = dedicated * 2.0 - 1.0;\n"},
    {kTextSlotValue2Block, "  float3 %s = tex2D(sampler%d, %s).xyz; %s = %s * dedicated_value.xyz; %s = saturate(%s); %s = %s * %s; %s = abs(%s); %s *= 0.5;\n"},
    {kTextInput4, "  float4 %s = %s;\n"},
    {kTextInput3, "  float4 %s = float4(%s, 1.0);\n"},
    {kTextInput3Named, "  float4 %s = float4(%s, 0.0); %s.w = length(%s.xyz); %s.xyz = %s.xyz / max(%s.w, 0.0001);\n"},
    {kTextInput4And3, "  float4 %s = lerp(float4(%s, 1.0), %s, 0.5);\n"},
    {kTextInputAndVector, "  float4 %s = %s + float4(%.9g, %.9g, %.9g, %.9g);\n"},
    {kTextTwoInputsA, "  float4 %s = %s + %s;\n"},
    {kTextTwoInputsB, "  float4 %s = max(%s + %s, 0.0);\n"},
    {kTextTwoInputsC, "  float4 %s = %s * %s;\n"},
    {kTextTwoInputsD, "  float4 %s = saturate(%s * %s);\n"},
    {kTextTwoInputsNamed, "  float4 %s = %s; %s += %s; %s = %s * 0.5; %s = %s * %s; %s = %s + %s; %s.w = 1.0;\n"},
    {kTextThreeInputs, "  float4 %s = lerp(%s, %s, %s);\n"},
    {kTextScaledInputRows, "  float4 %s = float4((%s * %.9g).x, (%s * %.9g).y, (%s * %.9g).z, (%s * %.9g).w);\n"},
    {kTextScaledInputRowsFirst, "  float4 %s = float4((%s * %.9g).x, (%s * %.9g).x, (%s * %.9g).x, (%s * %.9g).x);\n"},
    {kTextInputLongLine, "  float4 %s = %s * float4(%.9g, 0.0, 0.0, 1.0); %s.y = %s.x; %s.z = %s.x * 0.5; %s += %s * %.9g; %s -= %s * %.9g; %s = saturate(%s); %s.w = %s.x; %s = %s * %s; %s = %s * 0.5; %s.w = 1.0; %s = %s + %.9g * %s - %.9g * %s * %s;\n"},
    {kTextSharedListInput, "  float %s = dot(%s, passed_c);\n"},
    {kTextContextPrefix, "world_position"},
    {kTextContextComponents, "  float3 %s = %s;\n"},
    {kTextComponentPrefix, "vertex_colour%.0s"},
    {kTextOwnComponentsValue, "  float4 %s = %s;\n"},
    {kTextOwnComponents, "  %s.xyz *= %s;\n"},
    {kTextMaskedValue, "  float4 %s = saturate(%s);\n"},
    {kTextMaskedComponents, "  { %s passed; %s *= (passed = %s).xxxx; }\n"},
    {kTextSlotPairBypass, "  float4 %s = float4(1.0, 1.0, 1.0, 1.0);\n"},
    {kTextSlotPairDeclA, "float4 pair_offsets : register(c4);\n"},
    {kTextSlotPairA, "  float4 %s = %s; %s.xy = %s.yx; %s.zw = %s.wz; %s = %s * %s; %s = %s + %s; { float3 t = %s * %s.xyz + %s; %s.xyz = t; %s = saturate(%s); %s = %s * %s; %s = %s + %s; %s = max(%s, 0.0); %s.w = %s.w; }\n"},
    {kTextSlotPairLoopA, "  { /* tap %d */ float4 t = %s * %d.0; float4 t%c = t + %s * %s; t += %d.0 * %s; t *= tex2D(sampler%d, %s.xy + pair_offsets.xy); %s = %s + t * %s * %s; %s *= 1.0; }\n"},
    {kTextSlotPairDeclB, "uniform float4 pair_offsets : register(c4);\n"},
    {kTextSlotPairB, "  float4 %s = float4(0.0, 0.0, 0.0, 1.0); %s.xyz = %s; %s.w = 1.0; %s = %s * 0.5; %s = %s + 0.5; %s = saturate(%s); %s.w = %s.w;\n"},
    {kTextSlotPairLoopB, "  { /* tap %d */ float4 t = %s * %d.0; t += %s * %d.0 + %d.0 * %s; t.x += %s.x * %d.0; t.y += %s.y * %d.0; t.z += %s.z * %d.0; t.w += %s.w * %d.0; t += %s * %d.0; t -= %s * %d.0; t *= %s + %d.0; float4 t%c = t; t += %s * %d.0; t = max(t, %s * %d.0); t = min(t, %s + %d.0); %s = %s + t * %d.0 * %s; %s = %s * (1.0 + %d.0); %s *= tex2D(sampler%d, %s.xy + pair_offsets.xy * %d.0); }\n"},
    // The object draw's matrices, transposed: the projection (c0 to c3) and the world-view (c4 to c7).
    {kTextGenVertexGlobals, "float4 projection_t[4] : register(c0);\nfloat4 world_view_t[4] : register(c4);\n"},
    // A part on a skeleton's node: the node matrix's columns.
    // The skin palette, three rows a slot; a part on one node has its node matrix in the first slot.
    {kTextGenGlobalsA, "float4 skin_rows[%d] : register(c%d);\n"},
    {kTextGenGlobalsB, "float4 packed_scale : register(c21);\n"},
    {kTextGenGlobalsCoordinate, "float4 coordinate_transform%d : register(c%d);\n"},
    {kTextGenVertexOutputs, "struct VertexOutput\n{\n  float4 position : POSITION;\n  float4 colour : COLOR0;\n"},
    {kTextGenVertexInputs, "float4 position : POSITION,\n"},
    {kTextGenInputPacked, "float4 packed_data : TEXCOORD0,\n"},
    {kTextGenInputStream1, "float3 normal : NORMAL,\n"},
    {kTextGenInputStream2, "float4 colour : COLOR0,\n"},
    {kTextGenInputCoordinate, "float2 coordinate%d : TEXCOORD%d,\n"},
    {kTextGenInputsEnd, "float4 blend_weights : BLENDWEIGHT,\n"},
    {kTextGenVertexBody, "  VertexOutput o;\n"},
    {kTextGenBodyPacked, "  position = position * packed_scale;\n"},
    {kTextGenBodyStream1, "  float3 normal = packed_data.xyz;\n"},
    {kTextGenBodyStream2, "  float4 colour = packed_data;\n"},
    {kTextGenBodyUnpack, "  float2 coordinate%d = packed_data.zw * coordinate_transform%d.xy + coordinate_transform%d.zw;\n"},
    {kTextGenBodyPackedEnd, "  position.w = 1.0;\n"},
    {kTextGenBodyA, "  float4 world_position = position;\n"},
    {kTextGenBodyB, "  float4 view_position = float4(dot(world_position, world_view_t[0]), dot(world_position, world_view_t[1]), dot(world_position, world_view_t[2]), dot(world_position, world_view_t[3]));\n  o.position = float4(dot(view_position, projection_t[0]), dot(view_position, projection_t[1]), dot(view_position, projection_t[2]), dot(view_position, projection_t[3]));\n"},
    {kTextGenBodyCoordinate, "  float coordinate_weight%d = 1.0;\n"},
    {kTextGenBodyC, "  float4 vertex_colour = float4(lit, 1.0);\n  float4 passed_b = vertex_colour;\n  o.colour = vertex_colour;\n"},
    {kTextGenBodyD1, "  float fog_depth = o.position.z * skin_rows[0].w + %d;\n"},
    {kTextGenBodyD2, "  float fog_depth = o.position.z * skin_rows[0].w + %d;\n"},
    {kTextGenInputExtra, "float4 extra_weights : BLENDINDICES,\n"},
    {kTextGenBodyExtra, "  float4 extra_position = world_position + extra_weights;\n"},
    {kTextGenBodyLink15A, "  float link_bias = %d;\n"},
    {kTextGenBodyLink15B, "  float link_bias = %d;\n"},
    {kTextGenInputLink15, "float4 link_data : TANGENT,\n"},
    {kTextGenBodyLink15C, "  float4 link_value = link_data;\n"},
    {kTextGenInputF, "float4 fog_input : BINORMAL,\n"},
    {kTextGenBodyF1, "  float4 fog_value = fog_input;\n"},
    {kTextGenBodyF2, "  float4 fog_value = float4(0.0, 0.0, 0.0, 0.0);\n"},
    {kTextGenBodyG, "  float4 vertex_end = fog_value;\n"},
    {kTextGenBodyH, "  float link_end = 1.0;\n"},
    {kTextGenBodyI, "  vertex_end.w = 1.0;\n"},
    {kTextGenPixelGlobals, "float4 material_colour : register(c0);\n"},
    {kTextGenPixelB, "float4 light_colour : register(c1);\n"},
    {kTextGenPixelInputs, "float4 pixel_colour : COLOR0,\n"},
    {kTextGenPixelBody, "  float4 result = pixel_colour;\n  float4 taps = float4(0.0, 0.0, 0.0, 0.0);\n"},
    {kTextGenPixelOnceA, "float4 ambient_colour : register(c2);\n"},
    {kTextGenPixelOnceB, "float4 fog_colour : register(c3);\n"},
    {kTextGenPixelEnd, "  return result;\n"},
    {kTextGenOutputInterpolator, "  %s v%d : TEXCOORD%d;\n"},
    {kTextGenInputInterpolator, "%s v%d : TEXCOORD%d,\n"},
    {kTextGenVertex, "%s%s};\n\nVertexOutput main(%s)\n{\n%s  return o;\n}\n"},
    {kTextGenPixel, "%s%s\nfloat4 main(%s) : COLOR0\n{\n%s}\n"},
    {kTextLinkLine, "  /* %s */ result = result * float4(%s, %s, 1.0);\n"},
    {kTextLinkLineB, "  /* %s */ result = result * float4(%s, 1.0, 1.0);\n"},
    {kTextLinkRecord, "  /* %s */ result.w = result.w * %s;\n"},
    {kTextLinkHolder, "  /* %s */ result.xyz = result.xyz * %s;\n"},
    {kTextLinkPassed, "  /* %s */ result = result * %s;\n"},
    {kTextWideDecl5, "float4 wide_scale : register(c7);\n"},
    {kTextWideDecl0, "static float4 wide_vertex_scale = float4(1.0, 1.0, 1.0, 1.0);\n"},
    {kTextWideValues, "  float4 %s = %s * %s + %s * %s + %s * %s + %s * %s + %s * %s + %s;\n"},
    {kTextWideValuesB, "  %s.xy += (%s * %s + %s * %s) * %s;\n"},
    {kTextWideVertex, "  float4 %s = world_position * 0.5 + 0.5;\n"},
    {kTextWideRead, "  %s.xyz = %s * %s + %s;\n"},
    {kTextPairDecl, "static float4 %s = float4(0.0, 0.0, 0.0, 1.0);\n"},
    {kTextPairLine, "  %s = %s * float4(%s, 1.0, 1.0);\n"},
    {kTextPairDeclB, "static float4 %s = float4(1.0, 1.0, 1.0, 1.0);\n"},
    {kTextPairLineB, "  %s = %s * %s;\n"},
    {kTextTripleDecl, "static float4 %s;\n"},
    {kTextTripleLine, "  %s = %s * %s * float4(%s, 1.0, 1.0) * %s;\n"},
    {kTextMixedShort, "  float4 %s = %s;\n"},
    {kTextMixedDecl0, "static float4 mixed_vertex_scale = float4(0.5, 0.5, 0.5, 1.0);\n"},
    {kTextMixedDecl5, "float4 mixed_tint : register(c8);\n"},
    {kTextMixedDecl5B, "// mixed node: unlit\n"},
    {kTextMixedVertex, "  float4 %s = world_position;\n"},
    {kTextMixedLine, "  float4 %s = %s * %s * float4(%s, 1.0, 1.0) * %s;\n"},
    {kTextMixedLineB, "  %s.xyz = %s.xyz * %s * float3(%s, 1.0) + %s * %s;\n"},
    {kTextAllocVertex, "  float4 %s = world_position;\n"},
    {kTextAllocDecl, "static float4 %s;\n"},
    {kTextAllocLine, "  %s = %s * %s;\n"},
    {kTextNameOnly, "  float4 %s = float4(0.0, 0.0, 0.0, 1.0);\n"},
    {kTextNamedDecl0, "static float4 SurfaceNormal = float4(0.0, 0.0, 1.0, 0.0);\n"},
    {kTextNamedDecl5, "static float4 SurfaceNormal = float4(0.0, 0.0, 1.0, 0.0);\n"},
    {kTextNamedVertex, "  %s = normalize(world_position);\n"},
    {kTextNamedLine, "  %s = normalize(float4(%s, 1.0, 0.0) * %s + 0.0001);\n"},
    {kTextNamedBDecl0, "static float4 SurfaceNormal = float4(0.0, 1.0, 0.0, 0.0);\n"},
    {kTextNamedBDecl0B, "static const float4 surface_bias = float4(0.5, 0.5, 0.5, 0.0);\n"},
    {kTextNamedBDecl5, "static float4 SurfaceNormal = float4(0.0, 1.0, 0.0, 0.0);\n"},
    {kTextNamedBVertex, "  %s = vertex_colour - surface_bias;\n"},
    {kTextNamedBLine, "  %s = normalize(%s + 0.0001);\n"},
    {kTextNamedCDecl0, "static float4 SurfaceNormal = float4(1.0, 0.0, 0.0, 0.0);\n"},
    {kTextNamedCDecl0B, "static const float4 surface_scale = float4(2.0, 2.0, 2.0, 0.0);\n"},
    {kTextNamedCDecl5, "static float4 SurfaceNormal = float4(1.0, 0.0, 0.0, 0.0);\n"},
    {kTextNamedCVertex, "  %s = vertex_colour * surface_scale;\n"},
    {kTextNamedCLine, "  %s = %s * 2.0 - 1.0;\n"},
    {kTextNamedDDecl0, "static float4 SurfaceNormal = float4(0.0, 0.0, -1.0, 0.0);\n"},
    {kTextNamedDDecl0B, "static const float4 surface_offset = float4(-1.0, -1.0, -1.0, 0.0);\n"},
    {kTextNamedDDecl5, "static float4 SurfaceNormal = float4(0.0, 0.0, -1.0, 0.0);\n"},
    {kTextNamedDVertex, "  %s = vertex_colour * 2.0 + surface_offset;\n"},
    {kTextNamedDLine, "  %s = normalize(%s * 2.0 - 1.0);\n"},
    {kTextAllocBDecl, "static float4 %s = float4(0.0, 0.0, 0.0, 0.0);\n"},
    {kTextAllocBVertex, "  %s = world_position;\n"},
    {kTextAllocBLine, "  float4 %s = %s * 1.0;\n"},
    {kTextAllocCLine, "  float4 %s = %s * 0.5;\n"},
    {kTextFullShort, "  float4 %s = saturate(%s);\n"},
    {kTextFullShortB, "  float4 %s = float4(0.0, 0.0, 0.0, 0.0);\n"},
    {kTextFullDecl5A, "float4 full_light_direction : register(c5);\n"},
    {kTextFullDecl5B, "float4 full_light_colour : register(c6);\n"},
    {kTextFullDecl0, "float4 full_light_position : register(c22);\n"},
    {kTextFullValues, "  float4 %s = float4(0.0, 0.0, 0.0, 0.0); float4 %s = float4(%s, %s, 1.0) * %s * %s * %s * %s * float4(%s, 1.0, 1.0);\n"},
    {kTextFullPixelDecl, "// full node: lit\n"},
    {kTextFullPassed, "  %s = %s * %s + %s * %s * float4(%s, 1.0, 1.0) * full_light_colour;\n"},
    {kTextFullRowA, "  %s.xyz += %s;\n"},
    {kTextFullRowB, "  %s.xyz *= %s;\n"},
    {kTextFullRowC, "  %s.xyz += %s * full_light_direction.xyz;\n"},
    {kTextFullVertexA, "  float4 full_a = world_position - full_light_position, full_b = vertex_colour, full_c = passed_b;\n"},
    {kTextFullPairA, "full_a"},
    {kTextFullPairB, "full_b"},
    {kTextFullPairC, "full_c"},
    {kTextFullPixelDeclB, "// full node: shaded\n"},
    {kTextFullLocal, "  %s = %s + %s * %s * float4(%s, 1.0, 1.0);\n"},
    {kTextFullLocalB, "  %s.xy *= %s;\n"},
    {kTextFullVertexB, "  float4 full_d = -world_position, full_e = vertex_colour * 0.5;\n"},
    {kTextFullPairD, "full_d"},
    {kTextFullPairE, "full_e"},
    {kTextFullEnd, "  %s = float4(%s * %s, 1.0) * %s * %s * float4(%s, 1.0, 1.0);\n"},
    // The lights the batch draw gathered for the object (group 1, at most four read here): their
    // count (c9.x), world positions, falloff (scale and offset of the squared distance between the
    // near and far range) and colours; and the view matrix's rows (c16 to c19: the object draw's
    // rotation and the light upload's translation), which take a light's position into view
    // space. A quantised mesh's centre and scale are at c35.
    {kTextGenLightGlobals, "float4 light_counts : register(c9);\nfloat4 light_position[4] : register(c10);\nfloat4 view_rows[4] : register(c16);\nfloat4 light_falloff[4] : register(c27);\nfloat4 dequant : register(c35);\nfloat4 light_colour[4] : register(c44);\n"},
    {kTextGenBodyNoNormal, "  float3 normal = float3(0.0, 0.0, 0.0);\n"},
    {kTextGenBodySurface, "  float3 surface_normal = normal;\n"},
    // A quantised mesh's vertex carries its own scale in its fourth component, where a mesh of floats
    // reads 1: the program is shared by both, since the variant key does not hold the mesh's kind.
    {kTextGenBodyDequant, "  if (position.w > 1.5) position = float4(dequant.xyz + position.xyz * (position.w * dequant.w / (32767.0 * 32767.0)), 1.0);\n"},
    {kTextGenBodyNode, "  position = float4(dot(position, skin_rows[0]), dot(position, skin_rows[1]), dot(position, skin_rows[2]), 1.0);\n  surface_normal = float3(dot(surface_normal, skin_rows[0].xyz), dot(surface_normal, skin_rows[1].xyz), dot(surface_normal, skin_rows[2].xyz));\n"},
    // A mesh without normals (they read as zero) takes half of every light. Every face of an object
    // with lights takes an ambient share of white besides them; an object without lights (an
    // effect's quads) shows its texture's own colours.
    {kTextGenBodyViewNormal, "  float3 view_normal = float3(dot(surface_normal, world_view_t[0].xyz), dot(surface_normal, world_view_t[1].xyz), dot(surface_normal, world_view_t[2].xyz));\n  bool has_normal = dot(surface_normal, surface_normal) > 0.25;\n  float3 lit = light_counts.x > 0.5 ? float3(0.4, 0.4, 0.4) : float3(1.0, 1.0, 1.0);\n"},
    {kTextGenBodyLights, "  for (int i = 0; i < 4; i++) {\n    if (i < light_counts.x) {\n      float3 to_light = (light_position[i].x * view_rows[0] + light_position[i].y * view_rows[1] + light_position[i].z * view_rows[2] + view_rows[3]).xyz - view_position.xyz;\n      float d2 = max(dot(to_light, to_light), 0.0001);\n"},
    {kTextGenBodyLightsB, "      float falloff = 1.0 - saturate(d2 * light_falloff[i].x + light_falloff[i].y);\n      float facing = has_normal ? saturate(dot(view_normal, to_light) * rsqrt(max(d2 * dot(view_normal, view_normal), 0.0001))) : 0.5;\n      lit += light_colour[i].rgb * (falloff * facing);\n    }\n  }\n"},
    {kTextGenLitOutput, "  float2 lit_coordinate : TEXCOORD7;\n"},
    {kTextGenLitInput, "float2 lit_coordinate : TEXCOORD7,\n"},
    {kTextGenBodyLitCoordinate, "  o.lit_coordinate = coordinate0;\n"},
    // The first stage's texture, lit by the vertex's lights.
    {kTextGenPixelLitTexture, "  float4 lit_texel = tex2D(sampler0, lit_coordinate);\n  result = float4(lit_texel.rgb * pixel_colour.rgb, pixel_colour.a);\n"},
    // A vertex's two palette slots and their weights: each slot's transform of the position and
    // the normal, weighted. A vertex of no weight (a mesh without blend elements reads zeros) takes
    // the first slot whole, as a part on one node is drawn; a slot past the palette reads its last.
    {kTextGenInputSkinSlots, "float4 blend_slots : BLENDINDICES,\n"},
    {kTextGenBodySkinSlotsShared, "  float4 blend_slots = extra_weights;\n"},
    {kTextGenBodySkinSlots, "  float2 skin_weights = blend_weights.x + blend_weights.y > 0.001 ? blend_weights.xy : float2(1.0, 0.0);\n  int skin_a = (int)clamp(blend_slots.x, 0.0, %d.0) * 3;\n  int skin_b = (int)clamp(blend_slots.y, 0.0, %d.0) * 3;\n"},
    {kTextGenBodySkinPosition, "  float3 skinned = float3(dot(position, skin_rows[skin_a]), dot(position, skin_rows[skin_a + 1]), dot(position, skin_rows[skin_a + 2])) * skin_weights.x + float3(dot(position, skin_rows[skin_b]), dot(position, skin_rows[skin_b + 1]), dot(position, skin_rows[skin_b + 2])) * skin_weights.y;\n  position = float4(skinned, 1.0);\n"},
    {kTextGenBodySkinNormal, "  surface_normal = float3(dot(surface_normal, skin_rows[skin_a].xyz), dot(surface_normal, skin_rows[skin_a + 1].xyz), dot(surface_normal, skin_rows[skin_a + 2].xyz)) * skin_weights.x + float3(dot(surface_normal, skin_rows[skin_b].xyz), dot(surface_normal, skin_rows[skin_b + 1].xyz), dot(surface_normal, skin_rows[skin_b + 2].xyz)) * skin_weights.y;\n"},
    // The shadowing light (the sun), which the gathering took out of the vertex's lights: its colour
    // (the second of the pair) by the cosine to the view-space normal and by the shadow map. The
    // four cascades' texture matrices (their first three columns) follow one another from the
    // cascade register; the fourth's place holds the object's own cascade when the batch draw chose
    // one. Each cascade's third column is the gradient of the map's depth in view space, which
    // grows toward the light: its direction is the light's.
    {kTextGenSunOutput, "  float4 sun_position : COLOR6;\n  float4 sun_normal : COLOR7;\n"},
    {kTextGenSunInput, "float4 sun_position : COLOR6,\nfloat4 sun_normal : COLOR7,\n"},
    {kTextGenBodySun, "  o.sun_position = view_position;\n  o.sun_normal = float4(has_normal ? view_normal : float3(0.0, 0.0, 0.0), 0.0);\n"},
    {kTextGenSunGlobals, "float4 sun_pair[2] : register(c%d);\nfloat4 sun_cascades[12] : register(c%d);\nsampler2D sun_shadow_map : register(s%d);\n"},
    {kTextGenPixelSunLight, "  float3 sun_axis = normalize(sun_cascades[2].xyz);\n  float sun_facing = dot(sun_normal.xyz, sun_normal.xyz) > 0.25 ? saturate(dot(normalize(sun_normal.xyz), sun_axis)) : 0.5;\n  float sun_lit = 1.0;\n"},
    {kTextGenPixelSunChosen, "  float3 sun_texel = float3(dot(sun_position, sun_cascades[9]), dot(sun_position, sun_cascades[10]), dot(sun_position, sun_cascades[11]));\n  bool sun_found = true;\n"},
    // Without a cascade of its own (it lies in several), each pixel takes the smallest of the first
    // three whose quarter of the map it falls in (cascade 1 in the right half, 2 in the bottom
    // half); past them it is lit.
    {kTextGenPixelSunSearch, "  float3 sun_texel = float3(0.0, 0.0, 0.0);\n  bool sun_found = false;\n  for (int k = 2; k >= 0; k--) {\n    float2 q = float2(k == 1 ? 0.5 : 0.0, k == 2 ? 0.5 : 0.0);\n"},
    {kTextGenPixelSunSearchB, "    float3 c = float3(dot(sun_position, sun_cascades[3 * k]) + q.x, dot(sun_position, sun_cascades[3 * k + 1]) + q.y, dot(sun_position, sun_cascades[3 * k + 2]));\n    if (c.x >= q.x && c.x <= q.x + 0.5 && c.y >= q.y && c.y <= q.y + 0.5) {\n      sun_texel = c;\n      sun_found = true;\n    }\n  }\n"},
    // Lit where the pixel lies no deeper from the light than the nearest caster the map kept; the
    // margin keeps a face from shadowing itself.
    {kTextGenPixelSunShadow, "  if (sun_found) sun_lit = sun_texel.z + %.9g >= tex2D(sun_shadow_map, sun_texel.xy).x ? 1.0 : 0.0;\n"},
    {kTextGenPixelSunTexel, "  result.rgb += lit_texel.rgb * sun_pair[1].rgb * (sun_facing * sun_lit);\n"},
    {kTextGenPixelSunPlain, "  result.rgb += sun_pair[1].rgb * (sun_facing * sun_lit);\n"},
};

// Lookups index the table by id without searching, so each entry has to stand at its own id.
constexpr bool TableInOrder() {
  for (uint32_t i = 0; i < kDescribeTextCount; ++i) {
    // Swapping the entries of kTextConst2 and kTextConst3, for example, stops here at index 3,
    // where the id found would be 4.
    if (kDescribeTexts[i].id != i) return false;
  }
  return true;
}
// Makes a misplaced entry a build error. Without it the wrong format would be fetched, and the
// kind check would notice only where the kinds happen to differ.
static_assert(TableInOrder());

// The longest text; the guest copy gives each text this many bytes.
inline constexpr uint32_t kDescribeTextSize = 512;
// Measures the stored templates and not what they print: a long name put into a %s is bounded by
// the destination, not by this.
constexpr bool TextsFit() {
  for (const DescribeTextEntry& e : kDescribeTexts) {
    // Equality is refused as well, since a text of exactly 512 characters would leave no byte for
    // its terminator. The longest allowed is 511.
    if (e.text.size() >= kDescribeTextSize) return false;
  }
  return true;
}
// Without this limit the copy in DescribeTextsInit could run from one row into the next.
static_assert(TextsFit());

// The text as the host constant; its guest copy's address.
std::string_view DescribeTextOf(DescribeText id);
// Rows are kDescribeTextSize apart, so kTextConst2, whose id is 3, lies 1536 bytes past the start.
// The address can be computed at any time, but holds the text only after DescribeTextsInit.
uint32_t DescribeTextAddress(DescribeText id);
// The untemplated half of PrintText. It does not compare the words with the format, so call it
// through PrintText, which does so at compile time.
int32_t PrintTextWords(uint32_t destination, uint32_t size, DescribeText id, std::span<const uint64_t> words);

// Writes the table into its placed global; part of the definition classes' image data.
void DescribeTextsInit();

// Appends one line of the table; the values' kinds must be those the format takes.
template <DescribeText id, typename... Values>
void AppendText(uint32_t destination, Values... values) {
  // The formatter picks how to read each word from the format alone, so a wrong kind or count must
  // be stopped here. Kinds are all it sees: two strings in the wrong order still pass.
  static_assert(KindsOfFormat(kDescribeTexts[id].text) == KindsOfValues<Values...>(),
                "the values do not match the kinds the format takes");
  // Hands over the guest address and not the host text, so DescribeTextsInit has to have run
  // before the first append.
  AppendFormatted(destination, DescribeTextAddress(id), values...);
}

// Formats one text of the table into a guest buffer of size bytes, replacing its text. The
// length of the whole text, as snprintf's (size or more: it was cut), or -1 when it could not be
// written.
template <DescribeText id, typename... Values>
int32_t PrintText(uint32_t destination, uint32_t size, Values... values) {
  // The same check as in AppendText, repeated because this path does not go through it.
  static_assert(KindsOfFormat(kDescribeTexts[id].text) == KindsOfValues<Values...>(),
                "the values do not match the kinds the format takes");
  // Every value becomes one 64-bit word, in argument order, whatever its kind. The array's size
  // follows the pack, so a text without values yields an empty array.
  const std::array<uint64_t, sizeof...(Values)> words{ValueWord(values)...};
  // The array converts to a span that only points at it; it is a local and lives until the call
  // has returned, so the span must not be kept beyond that.
  return PrintTextWords(destination, size, id, words);
}

}  // namespace tarn::types
