/*
 * Writes the shader expression for one node input into a scratch text. ConnectedSource resolves
 * the link to the source output's name address, its width and the input's selector; a Choose
 * function for the wanted width maps width and selector to a text template; Format prints the name
 * into that template. Whenever either step yields nothing, Format prints the caller's defaults as
 * a literal instead, so a caller gets a text in both cases.
 */
#include "game/render/shadergen/input_formatters.h"

#include <algorithm>
#include <array>
#include <optional>

#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/describe_texts.h"
#include "game/types/scratch_text_pool.h"

namespace tarn::render {
namespace {

using types::DescribeText;

struct Source {
  uint32_t name;      // the output's name text
  uint32_t width;     // 1 to 4 components
  uint32_t swizzle;   // the input's selector
};

// Output width codes: 4 is one component, 1 two, 2 three, 3 four.
uint32_t WidthOfCode(uint32_t code) {
  switch (code) {
    case 4:
      return 1;
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 4;
    // Width 0 marks an unknown code, which ConnectedSource treats like a missing connection.
    default:
      return 0;
  }
}

// Gives nullopt for an absent input, an unconnected one, an output index out of range or an
// unknown width; the bad index alone is logged.
std::optional<Source> ConnectedSource(uint32_t input) {
  if (input == 0) return std::nullopt;
  const types::DefinitionInput& in = core::GuestRef<types::DefinitionInput>(input);
  const uint32_t source = in.source;
  if (source == 0) return std::nullopt;
  const uint32_t output = in.source_output;
  // Must come before the slot call and the name address below, since both use output as an index.
  if (output >= types::kOutputCount) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Types: input {:#010x} reads output {} of {:#010x}; its defaults are used", input,
                    output, source);
    return std::nullopt;
  }
  const uint32_t width = WidthOfCode(types::CallSlot<uint32_t>(source, types::kSlotGetOutputKind, output));
  if (width == 0) return std::nullopt;
  // The name is an address inside the source object, not a copy, so the object must stay in place
  // until the text is printed.
  return Source{source + uint32_t(offsetof(types::TypeDescriptor, output_name)) + output * types::kOutputNameSize, width,
                in.selector};
}

// The template of a connected input; nullopt where the literal of the defaults stands.
using Choice = std::optional<DescribeText>;

// Never gives nullopt, so a usable source always replaces the defaults. A one-component source
// ignores the selector, and widths 3 and 4 differ just at selector 0, where four components need
// no selection.
Choice ChooseFour(uint32_t width, uint32_t k) {
  using namespace types;
  switch (width) {
    case 1:
      return kTextFourFull;
    case 2:
      if (k <= 2) return kTextFourA;
      if (k == 3) return kTextFourB;
      if (k == 4) return kTextFourC;
      if (k == 5) return kTextFourD;
      return kTextFourE;
    default:
      if (width == 4 && k == 0) return kTextPlain;
      if (k <= 1) return kTextFourF;
      if (k == 2) return kTextFourG;
      if (k == 3) return kTextFourH;
      // Relies on four consecutive template ids: selector 5 gives kTextFourRep4 + 1.
      if (k <= 7) return DescribeText(kTextFourRep4 + (k - 4));
      return kTextPlain;
  }
}

// Can give nullopt for a connected input, which then prints its defaults: width 2 with selector 0,
// or width 3 with selector 7, for example.
Choice ChooseThree(uint32_t width, uint32_t k) {
  using namespace types;
  switch (width) {
    case 1:
      return kTextThreeFull;
    case 2:
      if (k == 2) return kTextThreeB;
      if (k == 4) return kTextThreeE;
      if (k == 5) return kTextThreeD;
      return std::nullopt;
    default:
      if (k == 0 || (width == 4 && k == 1)) return kTextThreeA;
      if (k == 1) return kTextPlain;
      if (k == 2) return kTextThreeB;
      if (k == 3) return kTextThreeC;
      if (k == 4) return kTextThreeE;
      if (k == 5) return kTextThreeD;
      if (k == 6) return kTextThreeF;
      if (width == 4 && k == 7) return kTextThreeG;
      return std::nullopt;
  }
}

// Like ChooseFour it has a template for every selector; past 7 that is kTextTwoNone. Sources of
// one or two components ignore the selector.
Choice ChooseTwo(uint32_t width, uint32_t k) {
  using namespace types;
  switch (width) {
    case 1:
      return kTextTwoFull;
    case 2:
      return kTextPlain;
    default:
      if (k <= 2) return kTextTwoA;
      if (k == 3) return kTextTwoB;
      if (k <= 7) return DescribeText(kTextTwoRep4 + (k - 4));
      return kTextTwoNone;
  }
}

// The same selector means different templates by width: selector 3 gives kTextOneSel3 for two
// components, kTextOneSel1 for three and kTextOneSel2 for four. Selectors without a case fall back
// to the default.
Choice ChooseOne(uint32_t width, uint32_t k) {
  using namespace types;
  switch (width) {
    case 1:
      return kTextPlain;
    case 2:
      if (k == 0 || k == 2) return kTextOneSel1;
      if (k == 1) return kTextOneSel2;
      if (k == 3) return kTextOneSel3;
      return std::nullopt;
    case 3:
      if (k <= 3) return kTextOneSel1;
      if (k == 4) return kTextOneSel3;
      if (k == 5) return kTextOneSel2;
      return std::nullopt;
    default:
      if (k <= 2 || k == 4) return kTextOneSel1;
      if (k == 3 || k == 6) return kTextOneSel2;
      if (k == 5) return kTextOneSel3;
      if (k == 7) return kTextOneSel4;
      return std::nullopt;
  }
}

// How often a template takes the name: its %s conversions, counted once from the table.
uint32_t NameCount(DescribeText id) {
  // Built on the first call and shared afterwards; the language makes this initialization safe
  // across threads.
  static const std::array<uint8_t, types::kDescribeTextCount> counts = [] {
    std::array<uint8_t, types::kDescribeTextCount> out{};
    for (uint32_t i = 0; i < types::kDescribeTextCount; ++i) {
      const types::FormatKinds kinds = types::KindsOfFormat(types::kDescribeTexts[i].text);
      out[i] = uint8_t(std::count(kinds.kinds, kinds.kinds + kinds.count, 's'));
    }
    return out;
  }();
  return counts[id];
}

// N is the number of defaults and must match the conversions in constant. The scratch text is
// taken before the choice, so both branches use exactly one buffer of the pool.
template <size_t N>
uint32_t Format(uint32_t input, Choice (*choose)(uint32_t, uint32_t), DescribeText constant,
                const std::array<float, N>& defaults) {
  const uint32_t text = types::ScratchBufferNext(*types::g_scratch_text_pool_pointer);
  const std::optional<Source> source = ConnectedSource(input);
  const Choice choice = source ? choose(source->width, source->swizzle) : std::nullopt;
  if (!choice) {
    std::array<uint64_t, N> words;
    // Each float is widened to double first, as C does for variadic arguments, and passed on as a
    // 64-bit word.
    for (size_t i = 0; i < N; ++i) words[i] = types::ValueWord(double(defaults[i]));
    types::PrintTextWords(text, types::kScratchTextSize, constant, words);
    return text;
  }
  // Each conversion takes the same name, so the array is filled with it and cut to the template's
  // count. A template may therefore hold at most four %s; more would run the span past the array.
  std::array<uint64_t, 4> names;
  const uint32_t n = NameCount(*choice);
  names.fill(source->name);
  types::PrintTextWords(text, types::kScratchTextSize, *choice, std::span<const uint64_t>(names.data(), n));
  return text;
}

}  // namespace

uint32_t FormatInputFloat1(uint32_t input, float d1) {
  return Format<1>(input, ChooseOne, types::kTextConst1, {d1});
}

uint32_t FormatInputFloat2(uint32_t input, float d1, float d2) {
  return Format<2>(input, ChooseTwo, types::kTextConst2, {d1, d2});
}

uint32_t FormatInputFloat3(uint32_t input, float d1, float d2, float d3) {
  return Format<3>(input, ChooseThree, types::kTextConst3, {d1, d2, d3});
}

uint32_t FormatInputFloat4(uint32_t input, float d1, float d2, float d3, float d4) {
  return Format<4>(input, ChooseFour, types::kTextConst4, {d1, d2, d3, d4});
}

}  // namespace tarn::render
