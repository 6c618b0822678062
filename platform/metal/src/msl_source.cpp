// Shading-language source as the stand-in understands it: tokens, the entry points (functions
// qualified vertex, fragment or kernel, in either the keyword or the [[attribute]] form) and the
// argument structs that entry points take in buffers. Checking goes as far as balanced brackets,
// closed comments and literals, and entry points defined once.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "src/objects.h"

namespace orvix::metal::detail {

// 24 bytes: the passes over a long source's tokens go at the speed of memory, and the text's size is
// bounded so that offsets, lines and columns fit 32 bits.
struct MslToken {
  enum Kind : uint8_t { kIdentifier, kNumber, kPunctuation };
  const char* begin;
  uint32_t size;
  uint32_t line;
  uint32_t column;
  Kind kind;
  std::string_view text() const { return {begin, size}; }
  bool Is(std::string_view t) const { return text() == t; }
};
static_assert(sizeof(MslToken) <= 24);

struct MslEntryPoint {
  std::string name;
  MTL::FunctionType type;
  size_t open_paren;   // token index of the parameter list's "("
  size_t close_paren;  // and of its ")"
};

struct MslSource {
  std::string text;
  std::vector<MslToken> tokens;
  std::vector<MslEntryPoint> entries;
  // Entry index by name (views into text): functions are looked up by name again and again.
  std::unordered_map<std::string_view, size_t> entry_by_name;
};

namespace {

// Far more than any argument struct holds; larger ids are taken as a broken source.
constexpr size_t kMaxArgumentEntries = size_t(1) << 20;

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string ErrorAt(size_t line, size_t column, const std::string& message) {
  return "program_source:" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + message;
}

std::optional<MTL::FunctionType> QualifierType(const MslToken& t) {
  if (t.kind != MslToken::kIdentifier) return std::nullopt;
  if (t.Is("vertex")) return MTL::FunctionTypeVertex;
  if (t.Is("fragment")) return MTL::FunctionTypeFragment;
  if (t.Is("kernel")) return MTL::FunctionTypeKernel;
  return std::nullopt;
}

// The brackets checked as the tokens come, while they are still in the cache: a long source's
// tokens read again afterwards come back from memory. The first bracket that closes none or the
// wrong one is the error, else the last one left open; errors of the text itself (comments and
// literals left open) come first, as they would from a check after the whole text.
class BracketCheck {
 public:
  void Take(const std::vector<MslToken>& tokens) {
    const MslToken& t = tokens.back();
    if (t.kind != MslToken::kPunctuation || !error_.empty()) return;
    const char c = t.text()[0];
    if (c == '(' || c == '[' || c == '{') {
      open_.push_back(tokens.size() - 1);
    } else if (c == ')' || c == ']' || c == '}') {
      const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (open_.empty() || tokens[open_.back()].text()[0] != want) {
        error_ = ErrorAt(t.line, t.column, std::string("unexpected '") + c + "'");
        return;
      }
      open_.pop_back();
    }
  }

  bool Finish(const std::vector<MslToken>& tokens, std::string* error) const {
    if (!error_.empty()) {
      *error = error_;
      return false;
    }
    if (open_.empty()) return true;
    const MslToken& t = tokens[open_.back()];
    const char c = t.text()[0];
    const char close = c == '(' ? ')' : c == '[' ? ']' : '}';
    *error = ErrorAt(t.line, t.column, std::string("expected '") + close + "' to match this '" + c + "'");
    return false;
  }

 private:
  std::vector<size_t> open_;  // token indices
  std::string error_;
};

// Splits the text into tokens, dropping comments, literals and preprocessor lines; the brackets
// checked on the way and the qualifiers' token indices kept.
bool Tokenize(const std::string& text, std::vector<MslToken>& tokens, BracketCheck& brackets,
              std::vector<size_t>& qualifiers, std::string* error) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) {
    *error = ErrorAt(1, 1, "the source passes the 4 GiB a source may hold");
    return false;
  }
  // Room for a token every four bytes, which written sources do not pass (the array grows past it
  // where one does): growing a long source's array from empty moved it again and again.
  tokens.reserve(text.size() / 4);
  size_t i = 0, line = 1, column = 1;
  bool line_start = true;
  auto advance = [&](size_t n) {
    for (size_t k = 0; k < n && i < text.size(); ++k, ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
        line_start = true;
      } else {
        ++column;
      }
    }
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      advance(1);
      continue;
    }
    if (c == '#' && line_start) {  // a preprocessor line, continued by backslashes
      while (i < text.size() && text[i] != '\n') advance(text[i] == '\\' && i + 1 < text.size() ? 2 : 1);
      continue;
    }
    line_start = false;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') advance(1);
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t start_line = line, start_column = column;
      size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) {
        *error = ErrorAt(start_line, start_column, "unterminated /* comment");
        return false;
      }
      advance(end + 2 - i);
      continue;
    }
    if (c == '"' || c == '\'') {
      const size_t start_line = line, start_column = column;
      advance(1);
      while (i < text.size() && text[i] != c && text[i] != '\n') advance(text[i] == '\\' ? 2 : 1);
      if (i >= text.size() || text[i] != c) {
        *error = ErrorAt(start_line, start_column, std::string("missing terminating ") + c + " character");
        return false;
      }
      advance(1);
      continue;
    }
    const size_t start = i, start_line = line, start_column = column;
    MslToken::Kind kind = MslToken::kPunctuation;
    if (IsIdentifierStart(c)) {
      kind = MslToken::kIdentifier;
      while (i < text.size() && IsIdentifierPart(text[i])) advance(1);
    } else if (IsDigit(c)) {
      kind = MslToken::kNumber;
      while (i < text.size() && (IsIdentifierPart(text[i]) || text[i] == '.')) advance(1);
    } else {
      advance(1);
    }
    tokens.push_back(MslToken{text.data() + start, uint32_t(i - start), uint32_t(start_line), uint32_t(start_column),
                              kind});
    brackets.Take(tokens);
    if (QualifierType(tokens.back())) qualifiers.push_back(tokens.size() - 1);
  }
  return true;
}

// The index of the bracket that closes the one at `open` (brackets are balanced).
size_t Matching(const std::vector<MslToken>& tokens, size_t open) {
  int depth = 0;
  for (size_t i = open; i < tokens.size(); ++i) {
    if (tokens[i].kind != MslToken::kPunctuation) continue;
    const char c = tokens[i].text()[0];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) return i;
    }
  }
  return tokens.size();
}

// Past any [[...]] attribute blocks starting at i.
size_t SkipAttributes(const std::vector<MslToken>& tokens, size_t i) {
  while (i + 1 < tokens.size() && tokens[i].Is("[") && tokens[i + 1].Is("[")) i = Matching(tokens, i) + 1;
  return i;
}

// From each qualifier at or past where the last scan ended.
bool FindEntryPoints(MslSource& source, const std::vector<size_t>& qualifiers, std::string* error) {
  const std::vector<MslToken>& t = source.tokens;
  size_t next = 0;  // the first token a scan may start from
  for (const size_t i : qualifiers) {
    if (i < next) continue;
    next = i + 1;
    const std::optional<MTL::FunctionType> type = QualifierType(t[i]);
    if (!type) continue;
    size_t start = i + 1;
    const bool attribute = i >= 2 && t[i - 1].Is("[") && t[i - 2].Is("[");
    if (attribute) {
      if (i + 2 >= t.size() || !t[i + 1].Is("]") || !t[i + 2].Is("]")) continue;
      start = i + 3;
    }
    // Return type, then the name, then the parameter list. The scan ends with the statement or at
    // the next qualifier, and the next scan starts where it ended: each token is looked at once,
    // however unbalanced the "<" of what is no template.
    size_t j = start;
    int angle = 0;
    for (; j < t.size(); ++j) {
      if (t[j].Is(";") || t[j].Is("{") || t[j].Is("}") || QualifierType(t[j])) break;
      if (t[j].Is("<")) ++angle;
      if (t[j].Is(">")) --angle;
      if (angle == 0 && (t[j].Is("(") || t[j].Is("="))) break;
    }
    if (j >= t.size() || !t[j].Is("(")) {
      next = j;
      continue;
    }
    const size_t close = Matching(t, j);
    const size_t body = SkipAttributes(t, close + 1);
    if (j < start + 2 || t[j - 1].kind != MslToken::kIdentifier || body >= t.size() || !t[body].Is("{")) {
      next = close + 1;  // not a definition (or a declaration only); no entry point starts inside its parentheses
      continue;
    }
    const std::string_view name = t[j - 1].text();
    if (!source.entry_by_name.emplace(name, source.entries.size()).second) {
      *error = ErrorAt(t[j - 1].line, t[j - 1].column, "redefinition of '" + std::string(name) + "'");
      return false;
    }
    source.entries.push_back(MslEntryPoint{std::string(name), *type, j, close});
    next = close + 1;
  }
  return true;
}

std::optional<size_t> NumberAt(const std::vector<MslToken>& t, size_t i) {
  if (i >= t.size() || t[i].kind != MslToken::kNumber) return std::nullopt;
  size_t value = 0;
  auto [end, ec] = std::from_chars(t[i].begin, t[i].begin + t[i].size, value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The number in an attribute [[name(N)]] within [begin, end), if there is one.
std::optional<size_t> AttributeArgument(const std::vector<MslToken>& t, size_t begin, size_t end,
                                        std::string_view name) {
  for (size_t i = begin; i + 5 < end; ++i) {
    if (t[i].Is("[") && t[i + 1].Is("[") && t[i + 2].Is(name) && t[i + 3].Is("(") && t[i + 5].Is(")")) {
      return NumberAt(t, i + 4);
    }
  }
  return std::nullopt;
}

// Ranges [begin, end) of the comma-separated items between two tokens, outside nested brackets.
std::vector<std::pair<size_t, size_t>> SplitAtTopLevel(const std::vector<MslToken>& t, size_t begin, size_t end,
                                                       std::string_view separator) {
  std::vector<std::pair<size_t, size_t>> items;
  int depth = 0;
  size_t item = begin;
  for (size_t i = begin; i < end; ++i) {
    const std::string_view s = t[i].text();
    if (s == "(" || s == "[" || s == "{" || s == "<") ++depth;
    if (s == ")" || s == "]" || s == "}" || s == ">") --depth;
    if (depth == 0 && s == separator) {
      items.emplace_back(item, i);
      item = i + 1;
    }
  }
  if (item < end) items.emplace_back(item, end);
  return items;
}

// How many entries one struct member with [[id(k)]] occupies: array<T, N> and T name[N] take N.
size_t MemberCount(const std::vector<MslToken>& t, size_t begin, size_t end) {
  size_t i = begin;
  if (i + 2 < end && t[i].Is("metal") && t[i + 1].Is(":") && t[i + 2].Is(":")) i += 3;
  if (i + 1 < end && t[i].Is("array") && t[i + 1].Is("<")) {
    size_t close = i + 1;
    int depth = 0;
    for (; close < end; ++close) {
      if (t[close].Is("<")) ++depth;
      if (t[close].Is(">") && --depth == 0) break;
    }
    if (std::optional<size_t> n = NumberAt(t, close - 1)) return *n;
    return 1;
  }
  for (size_t k = begin; k + 2 < end; ++k) {
    if (t[k].Is("[") && !t[k + 1].Is("[") && (k == begin || !t[k - 1].Is("[")) && t[k + 2].Is("]")) {
      if (std::optional<size_t> n = NumberAt(t, k + 1)) return *n;
    }
  }
  return 1;
}

}  // namespace

std::shared_ptr<const MslSource> ParseMsl(std::string text, std::string* error) {
  auto source = std::make_shared<MslSource>();
  source->text = std::move(text);
  BracketCheck brackets;
  std::vector<size_t> qualifiers;
  if (!Tokenize(source->text, source->tokens, brackets, qualifiers, error) || !brackets.Finish(source->tokens, error) ||
      !FindEntryPoints(*source, qualifiers, error)) {
    return nullptr;
  }
  return source;
}

const std::string& MslText(const MslSource& source) { return source.text; }
size_t MslEntryCount(const MslSource& source) { return source.entries.size(); }
const std::string& MslEntryName(const MslSource& source, size_t index) { return source.entries[index].name; }
MTL::FunctionType MslEntryType(const MslSource& source, size_t index) { return source.entries[index].type; }

std::optional<size_t> FindMslEntry(const MslSource& source, const std::string& name) {
  const auto found = source.entry_by_name.find(std::string_view(name));
  if (found == source.entry_by_name.end()) return std::nullopt;
  return found->second;
}

std::optional<size_t> ArgumentBufferEntries(const MslSource& source, size_t entry_index, size_t buffer_index) {
  const std::vector<MslToken>& t = source.tokens;
  const MslEntryPoint& entry = source.entries[entry_index];
  static constexpr std::array<std::string_view, 6> kQualifiers = {"constant", "device",  "const",
                                                                  "thread",   "volatile", "threadgroup"};
  std::string_view type_name;
  for (auto [begin, end] : SplitAtTopLevel(t, entry.open_paren + 1, entry.close_paren, ",")) {
    if (AttributeArgument(t, begin, end, "buffer") != buffer_index) continue;
    for (size_t i = begin; i < end; ++i) {
      if (t[i].kind != MslToken::kIdentifier) continue;
      if (std::find(kQualifiers.begin(), kQualifiers.end(), t[i].text()) != kQualifiers.end()) continue;
      if (i + 2 < end && t[i + 1].Is(":") && t[i + 2].Is(":")) continue;  // a namespace
      type_name = t[i].text();
      break;
    }
    break;
  }
  if (type_name.empty()) return std::nullopt;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (!t[i].Is("struct") || !t[i + 1].Is(type_name) || !t[i + 2].Is("{")) continue;
    const size_t close = Matching(t, i + 2);
    size_t entries = 0;
    for (auto [begin, end] : SplitAtTopLevel(t, i + 3, close, ";")) {
      if (std::optional<size_t> id = AttributeArgument(t, begin, end, "id")) {
        const size_t count = MemberCount(t, begin, end);
        if (*id >= kMaxArgumentEntries || count > kMaxArgumentEntries - *id) return std::nullopt;
        entries = std::max(entries, *id + count);
      }
    }
    return entries;
  }
  return std::nullopt;
}

}  // namespace orvix::metal::detail
