/*
 * Turns shader source into macro-expanded lines, each tagged with the file and line it came from.
 * A run splits text into lines, sends those starting with # to the directive handling, and expands
 * the rest unless a conditional is skipping them. Conditions are first reduced to plain text and
 * then evaluated by a small recursive-descent parser. Includes are opened through a handler in
 * guest memory and processed recursively, so macros, the conditional stack and the output size are
 * shared by all nested texts. The first error is kept in the result and stops the run at every
 * level.
 */
#include "shader_preprocessor.h"

#include <cctype>
#include <cstring>
#include <charconv>
#include <map>
#include <set>
#include <string_view>

#include "console_log.h"
#include "orvix/console/guest_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/shader_library.h"
#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {
namespace {

// Counts the terminating zero, so a name has at most 259 characters. It also fixes where the out
// words sit in the scratch block of OpenInclude.
constexpr uint32_t kIncludeNameBound = 260;
constexpr uint32_t kExpressionDepth = 64;

// The cast matters: the ctype functions are undefined for negative values, which a byte above 127
// becomes where char is signed.
bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view StripComment(std::string_view s) {
  const size_t at = s.find("//");
  return at == std::string_view::npos ? s : s.substr(0, at);
}

// The identifier at the front of s (removed from s), or empty.
std::string_view TakeIdentifier(std::string_view& s) {
  // Leading space goes even when no identifier follows. From " foo bar " this returns "foo" and
  // leaves " bar" in s, so callers trim again before using the rest.
  s = Trim(s);
  if (s.empty() || !IdentifierStart(s.front())) return {};
  size_t n = 1;
  while (n < s.size() && IdentifierChar(s[n])) ++n;
  const std::string_view name = s.substr(0, n);
  s.remove_prefix(n);
  return name;
}

// Evaluates a #if condition whose defined() tests and macros are already replaced.
class ConditionParser {
 public:
  explicit ConditionParser(std::string_view text) : text_(text) {}

  std::optional<int64_t> Parse() {
    const std::optional<int64_t> value = Or(0);
    Skip();
    // Anything left over makes the whole condition invalid: "1 2" reads the 1, stops at the 2 and
    // yields no value. An empty text fails too, because Unary finds no number.
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Skips space, then consumes op only if it is next. On a mismatch only the space is gone, so
  // callers can try one operator after another.
  bool Take(std::string_view op) {
    Skip();
    if (text_.substr(at_, op.size()) != op) return false;
    at_ += op.size();
    return true;
  }
  std::optional<int64_t> Or(uint32_t depth) {
    std::optional<int64_t> left = And(depth);
    while (left && Take("||")) {
      // The right side is parsed even when the left already decides the result, because at_ has to
      // move past it and its syntax still has to be valid.
      const std::optional<int64_t> right = And(depth);
      if (!right) return std::nullopt;
      left = (*left != 0 || *right != 0) ? 1 : 0;
    }
    return left;
  }
  std::optional<int64_t> And(uint32_t depth) {
    std::optional<int64_t> left = Compare(depth);
    while (left && Take("&&")) {
      const std::optional<int64_t> right = Compare(depth);
      if (!right) return std::nullopt;
      left = (*left != 0 && *right != 0) ? 1 : 0;
    }
    return left;
  }
  // All six comparisons share one precedence level and group from the left. "3 > 2 > 1" becomes 1
  // > 1, which gives 0.
  std::optional<int64_t> Compare(uint32_t depth) {
    std::optional<int64_t> left = Unary(depth);
    while (left) {
      int op = 0;
      // Two-character operators are tried before their one-character prefixes. If "<" came first,
      // "1 <= 2" would lose its "<" and then fail on "= 2".
      if (Take("==")) op = 1;
      else if (Take("!=")) op = 2;
      else if (Take("<=")) op = 3;
      else if (Take(">=")) op = 4;
      else if (Take("<")) op = 5;
      else if (Take(">")) op = 6;
      else break;
      const std::optional<int64_t> right = Unary(depth);
      if (!right) return std::nullopt;
      const int64_t a = *left, b = *right;
      const bool r = op == 1 ? a == b : op == 2 ? a != b : op == 3 ? a <= b : op == 4 ? a >= b : op == 5 ? a < b : a > b;
      left = r ? 1 : 0;
    }
    return left;
  }
  std::optional<int64_t> Unary(uint32_t depth) {
    // Each "!", "-" or "(" adds one to depth, so this one check bounds all recursion of the parser
    // and a long run of them cannot exhaust the host stack.
    if (depth > kExpressionDepth) return std::nullopt;
    if (Take("!")) {
      const std::optional<int64_t> v = Unary(depth + 1);
      return v ? std::optional<int64_t>(*v == 0 ? 1 : 0) : std::nullopt;
    }
    if (Take("-")) {
      const std::optional<int64_t> v = Unary(depth + 1);
      // Subtracting as unsigned keeps the negation free of signed overflow, which would be
      // undefined.
      return v ? std::optional<int64_t>(int64_t(0 - uint64_t(*v))) : std::nullopt;
    }
    if (Take("(")) {
      const std::optional<int64_t> v = Or(depth + 1);
      if (!v || !Take(")")) return std::nullopt;
      return v;
    }
    Skip();
    if (at_ < text_.size() && IdentifierStart(text_[at_])) {  // not defined: 0
      while (at_ < text_.size() && IdentifierChar(text_[at_])) ++at_;
      return 0;
    }
    int64_t value = 0;
    const char* first = text_.data() + at_;
    const char* last = text_.data() + text_.size();
    int base = 10;
    // "0x10" skips its prefix and reads as 16. A bare "0x" is too short for this branch: it reads
    // as 0, and the remaining "x" then makes Parse fail.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) first += 2, base = 16;
    const auto [end, error] = std::from_chars(first, last, value, base);
    // Covers both a missing number and one that does not fit in int64_t; neither is clamped.
    if (error != std::errc{}) return std::nullopt;
    at_ = size_t(end - text_.data());
    while (at_ < text_.size() && (text_[at_] == 'u' || text_[at_] == 'U' || text_[at_] == 'l' || text_[at_] == 'L')) ++at_;
    return value;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// State of one open #if block. For "#if 0", "#elif 1", "#else", taking goes false, true, false,
// while taken turns true at the #elif and so shuts out the #else.
struct Conditional {
  bool taking;      // lines of the current branch are kept
  bool taken;       // a branch of this block was kept
  bool seen_else;
  // Whether the surrounding text was kept when the block opened. If not, no branch of the block
  // can be kept, whatever its condition.
  bool outer_taking;
};

class Preprocessor {
 public:
  explicit Preprocessor(const ShaderPreprocessInput& input) : input_(input) {
    // Given definitions go in before any source is read, so the source can test, replace or
    // undefine them like its own.
    for (const auto& [name, value] : input.defines) macros_[name] = value;
  }

  PreprocessedShader Run() {
    Process(input_.source, "memory", input_.source_address, 0);
    if (!result_.error && !conditionals_.empty()) Fail("memory", 0, "#if without #endif");
    return std::move(result_);
  }

 private:
  bool Failed() const { return result_.error.has_value(); }

  void Fail(const std::string& file, uint32_t line, std::string text, uint32_t number = kShaderErrorPreprocess) {
    // Only the first error is recorded. Later calls while the recursion unwinds cannot replace it
    // with a less precise one.
    if (Failed()) return;
    result_.error = ShaderMessage{file, line, 1, number, std::move(text)};
  }

  bool Taking() const { return conditionals_.empty() || conditionals_.back().taking; }

  // Handles one text, either the main source or an include. data_address is the handler's value
  // for this text and is passed as the parent when it includes another. The text must stay alive
  // for the whole call, since the lines are views into it.
  void Process(std::string_view text, const std::string& file, uint32_t data_address, uint32_t depth) {
    // The stack is shared with the including text, so a text is compared with its own starting
    // depth rather than with zero.
    const size_t conditionals_at_entry = conditionals_.size();
    uint32_t line_number = 0;
    while (!text.empty() && !Failed()) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      ++line_number;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string_view trimmed = Trim(line);
      if (!trimmed.empty() && trimmed.front() == '#') {
        Directive(StripComment(trimmed.substr(1)), file, line_number, data_address, depth);
        continue;
      }
      // Directives are handled before this test, because skipped text must still be followed
      // through its #else and #endif.
      if (!Taking()) continue;
      std::optional<std::string> expanded = Expand(line, file, line_number);
      if (!expanded) return;
      // The sum runs across all nested includes, so many small files cannot together exceed the
      // bound that applies to one.
      output_bytes_ += expanded->size();
      if (output_bytes_ > kShaderTextBound) {
        Fail(file, line_number, "the preprocessed text is too long");
        return;
      }
      result_.lines.push_back({std::move(*expanded), file, line_number});
    }
    if (!Failed() && conditionals_.size() != conditionals_at_entry) Fail(file, line_number, "#if without #endif");
  }

  void Directive(std::string_view rest, const std::string& file, uint32_t line, uint32_t data_address,
                 uint32_t depth) {
    // Space after the # is accepted, as in "#  if". The comment has already been cut off, so
    // "#define N 4 // count" stores just "4".
    const std::string_view name = TakeIdentifier(rest);
    rest = Trim(rest);
    if (name == "if" || name == "ifdef" || name == "ifndef") {
      bool value = false;
      // In skipped text the condition is not evaluated, so a malformed one there is no error. The
      // block is still pushed below so that its #endif finds its match.
      if (Taking()) {
        if (name == "if") {
          const std::optional<bool> v = Condition(rest, file, line);
          if (!v) return;
          value = *v;
        } else {
          std::string_view r = rest;
          const std::string_view macro = TakeIdentifier(r);
          if (macro.empty()) return Fail(file, line, "#" + std::string(name) + " without a name");
          value = macros_.count(std::string(macro)) != 0;
          if (name == "ifndef") value = !value;
        }
      }
      // Taking() is evaluated before the push, so it describes the surrounding text and not the
      // new block.
      conditionals_.push_back({Taking() && value, Taking() && value, false, Taking()});
      return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
      if (conditionals_.empty()) return Fail(file, line, "#" + std::string(name) + " without #if");
      Conditional& c = conditionals_.back();
      if (name == "endif") {
        conditionals_.pop_back();
        return;
      }
      if (c.seen_else) return Fail(file, line, "#" + std::string(name) + " after #else");
      if (name == "else") {
        c.seen_else = true;
        c.taking = c.outer_taking && !c.taken;
        c.taken = c.taken || c.taking;
        return;
      }
      bool value = false;
      // Once a branch was kept, later #elif conditions are not even read, so they cannot raise
      // errors.
      if (c.outer_taking && !c.taken) {
        const std::optional<bool> v = Condition(rest, file, line);
        if (!v) return;
        value = *v;
      }
      c.taking = value;
      c.taken = c.taken || value;
      return;
    }
    // Past the conditionals, skipped text has no effect: its #define, #include and #error lines
    // are ignored, as are unknown directives.
    if (!Taking()) return;
    if (name == "define") {
      const std::string_view macro = TakeIdentifier(rest);
      if (macro.empty()) return Fail(file, line, "#define without a name");
      // The value is stored unexpanded and expanded at each use, so with "#define A B" followed by
      // "#define B 2", A gives 2. A repeated #define replaces the earlier value. A name without a
      // value expands to nothing.
      macros_[std::string(macro)] = std::string(Trim(rest));
      return;
    }
    if (name == "undef") {
      const std::string_view macro = TakeIdentifier(rest);
      if (macro.empty()) return Fail(file, line, "#undef without a name");
      macros_.erase(std::string(macro));
      return;
    }
    if (name == "include") return Include(rest, file, line, data_address, depth);
    if (name == "error") return Fail(file, line, "#error " + std::string(rest));
    if (name == "pragma" || (name.empty() && rest.empty())) return;
    Fail(file, line, "unknown directive #" + std::string(name));
  }

  // Replaces defined tests first and expands macros second; the other way round, expansion would
  // replace the very name being tested. With A defined as 3, "defined(A) && A > 2" becomes " 1  &&
  // A > 2", then " 1  && 3 > 2", which is true.
  std::optional<bool> Condition(std::string_view text, const std::string& file, uint32_t line) {
    std::string replaced;
    while (!text.empty()) {
      if (IdentifierStart(text.front())) {
        std::string_view t = text;
        const std::string_view word = TakeIdentifier(t);
        if (word == "defined") {
          std::string_view r = Trim(t);
          const bool paren = !r.empty() && r.front() == '(';
          if (paren) r.remove_prefix(1);
          const std::string_view macro = TakeIdentifier(r);
          r = Trim(r);
          if (macro.empty() || (paren && (r.empty() || r.front() != ')'))) {
            Fail(file, line, "defined without a name");
            return std::nullopt;
          }
          if (paren) r.remove_prefix(1);
          // The spaces keep the digit from joining neighbouring text into another token.
          replaced += macros_.count(std::string(macro)) ? " 1 " : " 0 ";
          text = r;
          continue;
        }
        replaced += word;
        text = t;
        continue;
      }
      replaced += text.front();
      text.remove_prefix(1);
    }
    const std::optional<std::string> expanded = Expand(replaced, file, line);
    if (!expanded) return std::nullopt;
    const std::optional<int64_t> value = ConditionParser(*expanded).Parse();
    if (!value) {
      Fail(file, line, "a condition that does not read: " + *expanded);
      return std::nullopt;
    }
    return *value != 0;
  }

  // Replaces every defined name by its value, a name never inside its own expansion.
  std::optional<std::string> Expand(std::string_view text, const std::string& file, uint32_t line) {
    std::string out;
    // Holds the names being expanded right now. With A as "B + 1" and B as "A * 2", A gives "A * 2
    // + 1": the inner A is active and is copied as it stands.
    std::set<std::string> active;
    if (!ExpandInto(text, active, out)) {
      Fail(file, line, "a definition expands past the text bound");
      return std::nullopt;
    }
    return out;
  }

  // Appends to out and returns false once it passes the bound. Each nested level adds a new name
  // to active, so recursion goes no deeper than the number of macros.
  bool ExpandInto(std::string_view text, std::set<std::string>& active, std::string& out) {
    while (!text.empty()) {
      // Checked at every step because nested definitions can double the text: twenty levels of "X
      // X" already make 1048576 copies.
      if (out.size() > kShaderTextBound) return false;
      const char c = text.front();
      if (c == '/' && text.size() > 1 && text[1] == '/') {  // comments are not expanded
        out.append(text);
        return out.size() <= kShaderTextBound;
      }
      if (!IdentifierStart(c)) {
        // A number's letters (0x3F80, 1e5) are not names.
        if (std::isdigit(static_cast<unsigned char>(c))) {
          size_t n = 0;
          while (n < text.size() && (IdentifierChar(text[n]) || text[n] == '.')) ++n;
          out.append(text.substr(0, n));
          text.remove_prefix(n);
          continue;
        }
        out.push_back(c);
        text.remove_prefix(1);
        continue;
      }
      size_t n = 1;
      while (n < text.size() && IdentifierChar(text[n])) ++n;
      const std::string name(text.substr(0, n));
      text.remove_prefix(n);
      const auto macro = macros_.find(name);
      if (macro == macros_.end() || active.count(name)) {
        out += name;
        continue;
      }
      active.insert(name);
      const std::string value = macro->second;  // the map may not change meanwhile, but stay safe
      const bool ok = ExpandInto(value, active, out);
      // The name is released after its own expansion, so a second use later on the same line is
      // expanded again.
      active.erase(name);
      if (!ok) return false;
    }
    return out.size() <= kShaderTextBound;
  }

  void Include(std::string_view rest, const std::string& file, uint32_t line, uint32_t parent_data, uint32_t depth) {
    if (rest.size() < 2) return Fail(file, line, "#include without a name");
    const char open = rest.front();
    const char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
    const size_t end = close ? rest.find(close, 1) : std::string_view::npos;
    // For "a.h" in quotes the closing quote is at index 4 and the name is the 3 characters
    // between. An end of 1 means an empty name.
    if (end == std::string_view::npos || end == 1) return Fail(file, line, "#include without a quoted name");
    const std::string name(rest.substr(1, end - 1));
    if (name.size() >= kIncludeNameBound) return Fail(file, line, "an include name past 259 characters");
    // The main source is depth 0, so at most kShaderIncludeDepth texts are open at once, counting
    // it. This also ends a file that includes itself.
    if (depth + 1 >= kShaderIncludeDepth) return Fail(file, line, "includes nested too deep");
    const uint32_t kind = open == '"' ? kShaderIncludeLocal : kShaderIncludeSystem;
    std::string text;
    uint32_t data = 0;
    if (!OpenInclude(name, kind, parent_data, &data, &text)) {
      return Fail(file, line, "cannot open include file \"" + name + "\"");
    }
    // The include stays open while its text is processed, because data is handed to the handler as
    // the parent of any nested include. Process reports errors by returning, so the close below
    // runs after a failure too.
    Process(text, name, data, depth + 1);
    CloseInclude(data);
  }

  // Calls the handler's open method; on success the text it gave.
  bool OpenInclude(const std::string& name, uint32_t kind, uint32_t parent_data, uint32_t* data, std::string* text) {
    memory::Memory* memory = memory::Memory::active();
    runtime::ThreadState* thread = runtime::ThreadState::Get();
    const uint32_t handler = input_.include_handler;
    if (!memory || handler == 0) return false;
    if (!thread) {
      ORVIX_LOG_WARN(LogCategory(), "ShaderLibCompileEntry: no guest context to open include \"{}\" on", name);
      return false;
    }
    const uint32_t open = HandlerSlot(*memory, kShaderIncludeSlotOpen);
    if (open == 0) return false;
    // The name, then the two out words.
    const uint32_t scratch = GuestMalloc(kIncludeNameBound + 8);
    if (scratch == 0) return false;
    std::memcpy(memory->At<char>(scratch), name.c_str(), name.size() + 1);
    const uint32_t data_out = scratch + kIncludeNameBound;
    const uint32_t size_out = data_out + 4;
    *memory->At<be<uint32_t>>(data_out) = 0u;
    *memory->At<be<uint32_t>>(size_out) = 0u;
    // The call runs on the current thread's guest context. By the PowerPC convention arguments go
    // in from r3 up, with the handler object first, and the status comes back in r3.
    PPCContext& ctx = *thread->context();
    ctx.r3.u64 = handler;
    ctx.r4.u64 = kind;
    ctx.r5.u64 = scratch;
    ctx.r6.u64 = parent_data;
    ctx.r7.u64 = data_out;
    ctx.r8.u64 = size_out;
    ctx.lr = 0;
    ctx.ctr = open;
    ppc::CallIndirect(ctx, memory->TranslateVirtual(0), open);
    const uint32_t status = ctx.r3.u32;
    // Both out words must be read before the scratch block that holds them is freed.
    const uint32_t address = *memory->At<be<uint32_t>>(data_out);
    const uint32_t size = *memory->At<be<uint32_t>>(size_out);
    GuestFree(scratch);
    if (status != 0) return false;
    *data = address;
    if (size > kShaderTextBound || !GuestRangeOk(*memory, address, size)) {
      ORVIX_LOG_WARN(LogCategory(), "ShaderLibCompileEntry: include \"{}\" gave {} bytes at {:#010x}: refused", name,
                     size, address);
      // The handler did open this include, and the caller closes only after a successful return,
      // so a refused text has to be closed here.
      CloseInclude(address);
      return false;
    }
    // Copies the text into host memory. A size of 0 leaves *text empty and does not read from the
    // address.
    if (size != 0) text->assign(memory->At<char>(address), size);
    return true;
  }

  void CloseInclude(uint32_t data) {
    memory::Memory* memory = memory::Memory::active();
    runtime::ThreadState* thread = runtime::ThreadState::Get();
    if (!memory || !thread) return;
    const uint32_t close = HandlerSlot(*memory, kShaderIncludeSlotClose);
    // Without a close method the include is simply left as it is; HandlerSlot has logged it, and
    // preprocessing goes on.
    if (close == 0) return;
    PPCContext& ctx = *thread->context();
    ctx.r3.u64 = input_.include_handler;
    ctx.r4.u64 = data;
    ctx.lr = 0;
    ctx.ctr = close;
    ppc::CallIndirect(ctx, memory->TranslateVirtual(0), close);
  }

  // The handler's method in slot, or 0 (logged) when the handler or its table is not readable.
  uint32_t HandlerSlot(memory::Memory& memory, uint32_t slot) const {
    const uint32_t handler = input_.include_handler;
    if (GuestRangeOk(memory, handler, sizeof(ShaderIncludeHandler))) {
      const uint32_t table = memory.At<ShaderIncludeHandler>(handler)->class_table;
      // The range runs through the close slot, so one check serves lookups of both methods.
      if (table != 0 && GuestRangeOk(memory, table, (kShaderIncludeSlotClose + 1) * 4)) {
        const uint32_t method = memory.At<be<uint32_t>>(table)[slot];
        if (method != 0) return method;
      }
    }
    ORVIX_LOG_WARN(LogCategory(), "ShaderLibCompileEntry: include handler {:#010x} has no method {}", handler, slot);
    return 0;
  }

  // Held by reference, so the input must outlive this object. PreprocessShader meets this by using
  // a temporary that is gone when the call returns.
  const ShaderPreprocessInput& input_;
  std::map<std::string, std::string> macros_;
  std::vector<Conditional> conditionals_;
  PreprocessedShader result_;
  size_t output_bytes_ = 0;
};

}  // namespace

std::string FormatShaderMessage(const ShaderMessage& m) {
  return m.file + "(" + std::to_string(m.line) + "," + std::to_string(m.column) + "): error X" +
         std::to_string(m.number) + ": " + m.text;
}

PreprocessedShader PreprocessShader(const ShaderPreprocessInput& input) { return Preprocessor(input).Run(); }

}  // namespace orvix::console
