// The lines of the describe texts as the tests name them: each line format of the program by a
// short tag, a line filled from values already in their number form, and a line read back into
// its tag and values by the format it was written with.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/types/describe_texts.h"

namespace tarn::test {

// The program's format of each line, by the tag the rules name it with.
inline const std::map<std::string, types::DescribeText>& LineFormats() {
  // Built on the first call and shared from then on. Being a std::map, it is walked in tag order,
  // and ReadLine's choice between equally good formats depends on that order. A tag is unique, but
  // one line may fit the formats of several tags.
  static const std::map<std::string, types::DescribeText> formats = {
    {"hdr", types::kTextHeader},
    {"slot", types::kTextSlotDeclaration},
    {"write", types::kTextInterpolatorWrite},
    {"varying_out", types::kTextVaryingOutput},
    {"varying_in", types::kTextVaryingInput},
    {"varying_write", types::kTextVaryingVertex},
    {"varying_read", types::kTextVaryingPixel},
    {"passed_a_vertex", types::kTextPassedAVertex},
    {"passed_a", types::kTextPassedAPixel},
    {"passed_b", types::kTextPassedBPixel},
    {"passed_c_vertex", types::kTextPassedCVertex},
    {"passed_c", types::kTextPassedCPixel},
    {"constant", types::kTextConstantDecl},
    {"field_record", types::kTextFieldRecordLine},
    {"slot_input_none", types::kTextSlotFallback},
    {"slot_input", types::kTextSlotBody},
    {")", types::kTextSlotUnpackClose},
    {"field_record_c", types::kTextFieldRecordCLine},
    {"field_record_c_flag", types::kTextFieldRecordCFlagLine},
    {"name", types::kTextNameLine},
    {"slot_index", types::kTextSlotIndexDecl},
    {"input3_line", types::kTextInput3Line},
    {"four_scalars", types::kTextFourScalarsLine},
    {"input4_line", types::kTextInput4Line},
    {"input3_line_b", types::kTextInput3LineB},
    {"input4_line_b", types::kTextInput4LineB},
    {"input4_line_c", types::kTextInput4LineC},
    {"two_scalars", types::kTextTwoScalarsLine},
    {"scalar_step", types::kTextScalarStepLine},
    {"three_vectors", types::kTextThreeVectorsDecl},
    {"repeated_input", types::kTextRepeatedInputLine},
    {"input_constant", types::kTextInputConstantDecl},
    {"four_groups", types::kTextFourGroupsLine},
    {"repeated_input_decl", types::kTextRepeatedInputDecl},
    {"two_inputs_decl", types::kTextTwoInputsDecl},
    {"slot_line_a", types::kTextSlotLineA},
    {"slot_line_b", types::kTextSlotLineB},
    {"slot_line_c", types::kTextSlotLineC},
    {"two_slot", types::kTextTwoSlotLine},
    {"slot_line_d", types::kTextSlotLineD},
    {"optional_1", types::kTextOptionalDecl1},
    {"optional_2", types::kTextOptionalDecl2},
    {"scaled_vector", types::kTextScaledVector},
    {"nine_floats_a", types::kTextNineFloatsA},
    {"nine_floats_b", types::kTextNineFloatsB},
    {"optional_values_1", types::kTextOptionalValues1},
    {"optional_values_2", types::kTextOptionalValues2},
    {"optional_values_out", types::kTextOptionalValuesOutput},
    {"name_decl", types::kTextNameDeclaration},
    {"fixed_1", types::kTextFixedLine1},
    {"fixed_2", types::kTextFixedLine2},
    {"named_out", types::kTextNamedBlockOutput},
    {"named_in", types::kTextNamedBlockInput},
    {"named_body", types::kTextNamedBlockBody},
    {"named_input_list", types::kTextNamedBlockInputList},
    {"slot7", types::kTextSlot7},
    {"slot6", types::kTextSlot6},
    {"slot6_scalar", types::kTextSlot6Scalar},
    {"slot_value2", types::kTextSlotValue2},
    {"slot_value2_five_decl", types::kTextSlotValue2FiveDecl},
    {"slot_value2_five", types::kTextSlotValue2Five},
    {"slot_value2_shared", types::kTextSlotValue2Shared},
    {"slot_block_body", types::kTextSlotBlockBody},
    {"slot_block_fixed", types::kTextSlotBlockFixed},
    {"slot_value2_block", types::kTextSlotValue2Block},
    {"input4", types::kTextInput4},
    {"input3", types::kTextInput3},
    {"input3_named", types::kTextInput3Named},
    {"input4_and_3", types::kTextInput4And3},
    {"input_and_vector", types::kTextInputAndVector},
    {"two_inputs_a", types::kTextTwoInputsA},
    {"two_inputs_b", types::kTextTwoInputsB},
    {"two_inputs_c", types::kTextTwoInputsC},
    {"two_inputs_d", types::kTextTwoInputsD},
    {"two_inputs_named", types::kTextTwoInputsNamed},
    {"three_inputs", types::kTextThreeInputs},
    {"scaled_rows", types::kTextScaledInputRows},
    {"scaled_rows_first", types::kTextScaledInputRowsFirst},
    {"input_long", types::kTextInputLongLine},
    {"shared_list_input", types::kTextSharedListInput},
    {"context_components", types::kTextContextComponents},
    {"own_value", types::kTextOwnComponentsValue},
    {"own_components", types::kTextOwnComponents},
    {"masked_value", types::kTextMaskedValue},
    {"masked_components", types::kTextMaskedComponents},
    {"slot_pair_bypass", types::kTextSlotPairBypass},
    {"slot_pair_decl_a", types::kTextSlotPairDeclA},
    {"slot_pair_a", types::kTextSlotPairA},
    {"slot_pair_loop_a", types::kTextSlotPairLoopA},
    {"slot_pair_decl_b", types::kTextSlotPairDeclB},
    {"slot_pair_b", types::kTextSlotPairB},
    {"slot_pair_loop_b", types::kTextSlotPairLoopB},
    {"link", types::kTextLinkLine},
    {"link_b", types::kTextLinkLineB},
    {"link_record", types::kTextLinkRecord},
    {"link_holder", types::kTextLinkHolder},
    {"link_passed", types::kTextLinkPassed},
    {"wide_decl", types::kTextWideDecl5},
    {"wide_globals", types::kTextWideDecl0},
    {"wide", types::kTextWideValues},
    {"wide_b", types::kTextWideValuesB},
    {"wide_vertex", types::kTextWideVertex},
    {"wide_read", types::kTextWideRead},
    {"pair_decl", types::kTextPairDecl},
    {"pair", types::kTextPairLine},
    {"pair_b_decl", types::kTextPairDeclB},
    {"pair_b", types::kTextPairLineB},
    {"triple_decl", types::kTextTripleDecl},
    {"triple", types::kTextTripleLine},
    {"mixed_short", types::kTextMixedShort},
    {"mixed_globals", types::kTextMixedDecl0},
    {"mixed_decl", types::kTextMixedDecl5},
    {"mixed_decl_b", types::kTextMixedDecl5B},
    {"mixed_vertex", types::kTextMixedVertex},
    {"mixed", types::kTextMixedLine},
    {"mixed_b", types::kTextMixedLineB},
    {"alloc_vertex", types::kTextAllocVertex},
    {"alloc_decl", types::kTextAllocDecl},
    {"alloc", types::kTextAllocLine},
    {"name_only", types::kTextNameOnly},
    {"named_globals", types::kTextNamedDecl0},
    {"named_decl", types::kTextNamedDecl5},
    {"named_vertex", types::kTextNamedVertex},
    {"named", types::kTextNamedLine},
    {"named_b_globals", types::kTextNamedBDecl0},
    {"named_b_globals_b", types::kTextNamedBDecl0B},
    {"named_b_decl", types::kTextNamedBDecl5},
    {"named_b_vertex", types::kTextNamedBVertex},
    {"named_b", types::kTextNamedBLine},
    {"named_c_globals", types::kTextNamedCDecl0},
    {"named_c_globals_b", types::kTextNamedCDecl0B},
    {"named_c_decl", types::kTextNamedCDecl5},
    {"named_c_vertex", types::kTextNamedCVertex},
    {"named_c", types::kTextNamedCLine},
    {"named_d_globals", types::kTextNamedDDecl0},
    {"named_d_globals_b", types::kTextNamedDDecl0B},
    {"named_d_decl", types::kTextNamedDDecl5},
    {"named_d_vertex", types::kTextNamedDVertex},
    {"named_d", types::kTextNamedDLine},
    {"alloc_b_decl", types::kTextAllocBDecl},
    {"alloc_b_vertex", types::kTextAllocBVertex},
    {"alloc_b", types::kTextAllocBLine},
    {"alloc_c", types::kTextAllocCLine},
    {"full_short", types::kTextFullShort},
    {"full_short_b", types::kTextFullShortB},
    {"full_decl_a", types::kTextFullDecl5A},
    {"full_decl_b", types::kTextFullDecl5B},
    {"full_globals", types::kTextFullDecl0},
    {"full", types::kTextFullValues},
    {"full_pixel", types::kTextFullPixelDecl},
    {"full_passed", types::kTextFullPassed},
    {"full_row_a", types::kTextFullRowA},
    {"full_row_b", types::kTextFullRowB},
    {"full_row_c", types::kTextFullRowC},
    {"full_vertex_a", types::kTextFullVertexA},
    {"full_pixel_b", types::kTextFullPixelDeclB},
    {"full_local", types::kTextFullLocal},
    {"full_local_b", types::kTextFullLocalB},
    {"full_vertex_b", types::kTextFullVertexB},
    {"full_end", types::kTextFullEnd},
  };
  return formats;
}

// The text's format with each conversion replaced by the next value, already in its number form
// (a precision on a text conversion cuts it, as the program's formatting does).
inline std::string FillText(types::DescribeText id, const std::vector<std::string>& values = {}) {
  const std::string_view format = types::DescribeTextOf(id);
  std::string out;
  // next counts the conversions met, so it is both the index of the value to use and, at the end,
  // the number the format asked for.
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // A doubled percent sign is literal text and uses up no value.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // For "%-8.3f" at index 0, flags is 1, the loop stops on the 3 at index 4, and the step after
    // it lands on the f. Width and flags are skipped without effect, so a padded value has to be
    // passed in already padded.
    const size_t flags = i + 1;  // the conversion's flags, width and precision start here
    while (i + 1 < format.size() && std::string_view("-+ #0123456789.lh").find(format[i + 1]) != std::string_view::npos) {
      ++i;
    }
    ++i;
    // A missing value leaves a visible mark in the text instead of reading past the list.
    std::string value = next < values.size() ? values[next] : "<missing>";
    // Only text conversions are cut; a float arrives already rounded. With "%.3s" the digits are
    // "3" and "abcdef" becomes "abc". A dot with no digits means precision zero, as in printf, and
    // leaves nothing.
    if (const size_t dot = format.substr(flags, i - flags).find('.'); dot != std::string_view::npos && format[i] == 's') {
      const std::string digits(format.substr(flags + dot + 1, i - flags - dot - 1));
      value = value.substr(0, digits.empty() ? 0 : std::stoul(digits));
    }
    out += value;
    ++next;
  }
  // Unused values show up in the result: three values for two conversions add "<1 values left>",
  // so a comparison with the real line fails and says why.
  if (next != values.size()) out += "<" + std::to_string(values.size() - next) + " values left>";
  return out;
}

// The line's format by its tag, filled as FillText does.
inline std::string Fill(const std::string& tag, const std::vector<std::string>& values) {
  const auto it = LineFormats().find(tag);
  // An unknown tag gives a line that names it, so the mistake is readable in the failed
  // comparison.
  if (it == LineFormats().end()) return "<no line " + tag + ">\n";
  return FillText(it->second, values);
}

// The values of a line written with the tag's format (the tag first, as a line read back), or
// nothing when the line is not one of them. A value runs as far as the rest of the line still
// fits the rest of the format.
// The places (format, line) that are known not to fit keep the search linear in each pair.
struct LineMatch {
  // Both are views, so the texts must outlive the match; the values are copied out as strings and
  // may be kept.
  std::string_view format, line;
  std::vector<std::string> values;
  // failed[i][at] is set once the format from i is known not to fit the line from at. Both indexes
  // may equal the length of their text, so each dimension needs one place more than its text has
  // characters.
  std::vector<std::vector<bool>> failed;

  // A value is an expression: its parentheses close inside it.
  static bool Balanced(std::string_view v) {
    // The running depth matters as well as the total: ")(" has equal counts but is refused at its
    // first character. An empty value is balanced.
    int depth = 0;
    for (const char ch : v) {
      depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
      if (depth < 0) return false;
    }
    return depth == 0;
  }
  // Whether the rest fits depends only on the two positions, not on the values taken so far, so a
  // failure can be remembered for every later path. Success needs no record, because it ends the
  // search.
  bool From(size_t i, size_t at) {
    if (failed[i][at]) return false;
    if (Fits(i, at)) return true;
    failed[i][at] = true;
    return false;
  }
  bool Fits(size_t i, size_t at) {
    // Literal text has to agree character by character; only after a conversion or a doubled
    // percent sign does the search go back through From.
    for (; i < format.size() && format[i] != '%'; ++i, ++at) {
      if (at >= line.size() || line[at] != format[i]) return false;
    }
    // Both texts must end together, so a line with anything left over does not fit.
    if (i == format.size()) return at == line.size();
    if (i + 1 < format.size() && format[i + 1] == '%') {
      return at < line.size() && line[at] == '%' && From(i + 2, at + 1);
    }
    // Skips the same characters as FillText. Width and precision are not checked against the
    // value's length.
    while (i + 1 < format.size() && std::string_view("-+ #0123456789.lh").find(format[i + 1]) != std::string_view::npos) {
      ++i;
    }
    const char conversion = i + 1 < format.size() ? format[i + 1] : 0;
    // Kept within the format, so that a percent sign at its very end still gives a valid index
    // into failed.
    const size_t next = std::min(i + 2, format.size());
    // A character is one character, an integer its digits; texts and floats the longest run that fits.
    size_t last = line.size();
    // A character is exempt from the parenthesis rule, so a lone "(" can be read back.
    if (conversion == 'c') {
      if (at >= line.size()) return false;
      values.push_back(std::string(1, line[at]));
      if (From(next, at + 1)) return true;
      values.pop_back();
      return false;
    }
    // Limits the run to digits and minus signs, so an integer cannot swallow the text after it.
    if (conversion == 'd' || conversion == 'u') {
      last = at;
      while (last < line.size() && (std::isdigit(static_cast<unsigned char>(line[last])) || line[last] == '-')) ++last;
    }
    // Tries the longest value first and the empty one last: from at 3 with last 5, stop is 5, 4,
    // then 3. Testing before the decrement keeps the loop correct when at is 0. With "%s,%s\n",
    // the line "a,b,c\n" gives "a,b" and "c", while "f(a,b)\n" does not fit, since its only comma
    // would leave "f(a" open.
    for (size_t stop = last + 1; stop-- > at;) {
      if (!Balanced(line.substr(at, stop - at))) continue;
      values.push_back(std::string(line.substr(at, stop - at)));
      if (From(next, stop)) return true;
      // Takes the failed try back, so values holds just the current path and on success lists the
      // values in format order.
      values.pop_back();
    }
    return false;
  }
};

// The line has to be passed with its line break if the format ends in one. An unknown tag gives
// nothing, just as a line that does not fit, so a caller who must tell them apart looks the tag up
// in LineFormats.
inline std::optional<std::vector<std::string>> Match(const std::string& tag, const std::string& line) {
  const auto it = LineFormats().find(tag);
  if (it == LineFormats().end()) return std::nullopt;
  // The tag is put in front before the search starts, so the values follow from index 1.
  LineMatch m{types::DescribeTextOf(it->second), line, {tag}, {}};
  m.failed.assign(m.format.size() + 1, std::vector<bool>(line.size() + 1, false));
  if (!m.From(0, 0)) return std::nullopt;
  return m.values;
}

// The tag and values of a line by the format that fits it with the most literal text; a line no
// format fits (one joined from pieces) splits on '|'.
inline std::vector<std::string> ReadLine(const std::string& line) {
  std::vector<std::string> best;
  size_t best_literal = 0;
  for (const auto& [tag, id] : LineFormats()) {
    // The line break is added back because lines reach this function already split at it.
    const std::optional<std::vector<std::string>> values = Match(tag, line + "\n");
    if (!values) continue;
    // Literal text is what the values do not cover. A line of 10 characters counts 11 with its
    // line break; values of 3 and 2 characters leave 6. The loop starts at 1 to pass over the tag,
    // which is not part of the line.
    size_t literal = line.size() + 1;
    for (size_t k = 1; k < values->size(); ++k) literal -= (*values)[k].size();
    // The strict comparison lets the first tag in map order win a tie. The test for empty accepts
    // a first match that has no literal text at all.
    if (best.empty() || literal > best_literal) {
      best = *values;
      best_literal = literal;
    }
  }
  if (!best.empty()) return best;
  // Here the first piece stands where the tag would be. "a|b|" gives "a", "b" and an empty piece,
  // and a line without a bar comes back whole, so the result has at least one element and callers
  // may read index 0.
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
    parts.push_back(line.substr(from, bar - from));
  }
  parts.push_back(line.substr(from));
  return parts;
}

}  // namespace tarn::test
