#include "orvix/graphics/metal/msl_entry_points.h"

#include <optional>
#include <string_view>
#include <unordered_set>

namespace orvix::graphics::metal {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Characters the name's line prefix may not cross.
bool EndsLinePrefix(char c) { return c == '\n' || c == '(' || c == '{' || c == ';'; }
// Characters a parameter list may not hold.
bool EndsParameterList(char c) { return c == ';' || c == '{' || c == ')'; }

struct Match {
  std::string_view stage;
  std::string_view name;
  size_t end;  // just past the match
};

// Searches the text for one form of declaration at a time. A search attempt starts at the text's
// start or at a line break; every line-break position inside one run of white space leads to the
// same attempt, so each failed attempt moves on to the first line break past the run. Positions
// that later attempts ask about again (the end of a parameter list, what follows it) are kept, so
// no stretch of the text is walked more than a few times, whatever it holds.
class DeclarationScanner {
 public:
  explicit DeclarationScanner(std::string_view text) : text_(text) {}

  // Every match of the form in order, as repeated searches find them.
  template <typename Attempt, typename Visit>
  void ForEachMatch(Attempt attempt, Visit visit) {
    size_t start = 0;
    while (start < text_.size()) {
      size_t resume = 0;
      if (std::optional<Match> match = (this->*attempt)(start, &resume)) {
        visit(*match);
        resume = match->end;
      }
      start = text_.find('\n', resume);
      if (start == std::string_view::npos) break;
      // After a failure, resume lies past the line break the attempt started at.
    }
  }

  // vertex|fragment, white space, then a line prefix whose first word followed by "(" is the name.
  std::optional<Match> QualifierForm(size_t start, size_t* resume) {
    const size_t qualifier = SkipSpaces(start);
    *resume = qualifier;
    const std::string_view stage = StageWordAt(qualifier);
    if (stage.empty()) return std::nullopt;
    const size_t after = qualifier + stage.size();
    if (after >= text_.size() || !IsSpace(text_[after])) return std::nullopt;
    size_t name_end = 0;
    const std::optional<size_t> name =
        FindName(SkipSpaces(after), &name_end, [&](size_t open) { return std::optional<size_t>(open + 1); });
    if (!name) return std::nullopt;
    return Match{stage, text_.substr(*name, name_end - *name), match_end_};
  }

  // A line prefix whose first word followed by "(...)" and [[vertex]] or [[fragment]] is the name.
  std::optional<Match> AttributeForm(size_t start, size_t* resume) {
    const size_t prefix = SkipSpaces(start);
    *resume = prefix;
    std::string_view stage;
    size_t name_end = 0;
    const std::optional<size_t> name = FindName(prefix, &name_end, [&](size_t open) -> std::optional<size_t> {
      const size_t close = ParameterListEnd(open);
      if (close >= text_.size() || text_[close] != ')') return std::nullopt;
      const StageAttribute& attribute = StageAttributeAfter(close);
      if (attribute.stage.empty()) return std::nullopt;
      stage = attribute.stage;
      return attribute.end;
    });
    if (!name) return std::nullopt;
    return Match{stage, text_.substr(*name, name_end - *name), match_end_};
  }

 private:
  struct StageAttribute {
    std::string_view stage;  // empty: no attribute
    size_t end = 0;
  };

  size_t SkipSpaces(size_t i) const {
    while (i < text_.size() && IsSpace(text_[i])) ++i;
    return i;
  }

  std::string_view StageWordAt(size_t i) const {
    for (std::string_view word : {std::string_view("vertex"), std::string_view("fragment")}) {
      if (text_.substr(i, word.size()) == word) return word;
    }
    return {};
  }

  // The first word of the line prefix from `begin` that white space and "(" follow and for which
  // rest(position of "(") gives the match's end. Returns the word's start.
  template <typename Rest>
  std::optional<size_t> FindName(size_t begin, size_t* name_end, Rest rest) {
    size_t i = begin;
    while (i < text_.size() && !EndsLinePrefix(text_[i])) {
      if (!IsIdentifierStart(text_[i]) || (i > 0 && IsWordChar(text_[i - 1]))) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text_.size() && IsWordChar(text_[end])) ++end;
      const size_t open = SkipSpaces(end);
      if (open < text_.size() && text_[open] == '(') {
        if (std::optional<size_t> match_end = rest(open)) {
          *name_end = end;
          match_end_ = *match_end;
          return i;
        }
      }
      i = end;
    }
    return std::nullopt;
  }

  // The first ';', '{' or ')' after the "(" at open, or the text's size.
  size_t ParameterListEnd(size_t open) {
    if (open < list_end_.from || open >= list_end_.end) {
      size_t i = open + 1;
      while (i < text_.size() && !EndsParameterList(text_[i])) ++i;
      list_end_ = {open, i};
    }
    return list_end_.end;
  }

  // White space, "[[", white space, vertex|fragment, white space, "]]" after the ")" at close.
  const StageAttribute& StageAttributeAfter(size_t close) {
    if (attribute_.close == close) return attribute_.result;
    attribute_ = {close, {}};
    size_t i = SkipSpaces(close + 1);
    if (text_.substr(i, 2) != "[[") return attribute_.result;
    i = SkipSpaces(i + 2);
    const std::string_view stage = StageWordAt(i);
    if (stage.empty()) return attribute_.result;
    i = SkipSpaces(i + stage.size());
    if (text_.substr(i, 2) != "]]") return attribute_.result;
    attribute_.result = {stage, i + 2};
    return attribute_.result;
  }

  std::string_view text_;
  size_t match_end_ = 0;
  // No ';', '{' or ')' lies in (from, end).
  struct {
    size_t from = 1;
    size_t end = 0;
  } list_end_;
  struct {
    size_t close = std::string_view::npos;
    StageAttribute result;
  } attribute_;
};

}  // namespace

void AddEntryPointCandidatesFromMslSource(const std::string& msl, xenos::ShaderType type,
                                          std::vector<std::string>* candidates) {
  if (msl.empty() || !candidates) return;
  const std::string_view wanted = type == xenos::ShaderType::kPixel ? "fragment" : "vertex";
  // A set beside the list: a text may declare any number of functions.
  std::unordered_set<std::string> present(candidates->begin(), candidates->end());
  const auto add = [&](const Match& match) {
    if (match.stage != wanted) return;
    std::string name(match.name);
    if (!present.insert(name).second) return;
    candidates->push_back(std::move(name));
  };
  DeclarationScanner scanner(msl);
  scanner.ForEachMatch(&DeclarationScanner::QualifierForm, add);
  scanner.ForEachMatch(&DeclarationScanner::AttributeForm, add);
}

std::string JoinStringList(const std::vector<std::string>& strings) {
  std::string joined;
  for (size_t i = 0; i < strings.size(); ++i) {
    if (i != 0) joined += ", ";
    joined += strings[i];
  }
  return joined;
}

}  // namespace orvix::graphics::metal
