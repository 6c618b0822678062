// The game's HLSL dialect, checked before any text reaches glslang: the front end's grammar reads
// past its own nodes on some malformed texts, so only texts of the dialect's grammar go on. A
// tokenizer and a recursive-descent parser over declarations, structures with semantics, functions,
// statements and expressions; anything else is refused at its line and column.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvix/console/shader_library.h"
#include "shader_compiler_internal.h"

namespace orvix::console {
namespace {

constexpr uint32_t kNestingBound = 64;        // statements, blocks and expressions within each other
constexpr size_t kIdentifierBound = 255;      // characters of a name
constexpr uint32_t kArgumentBound = 16;       // arguments of a call or constructor
constexpr uint32_t kArraySizeBound = 256;     // elements of an array (a constant array fills the registers)
constexpr uint32_t kRegisterNumberBound = 256;
constexpr uint32_t kInitializerBound = 1024;  // values of a braced initializer

enum class TokenKind { kEnd, kIdentifier, kInteger, kFloat, kPunctuator };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;
  uint32_t line = 1;
  uint32_t column = 1;
  uint64_t integer = 0;
};

struct Refusal {
  ShaderCompileError error;
};

// Words of HLSL and of glslang's HLSL scanner that the dialect does not use: refused as names too.
bool OutsideTheDialect(std::string_view word) {
  static const std::set<std::string_view> kWords = {
      "asm", "asm_fragment", "AppendStructuredBuffer", "BlendState", "Buffer", "ByteAddressBuffer", "case",
      "cbuffer", "centroid", "class", "compile", "compile_fragment", "ComputeShader", "ConsumeStructuredBuffer",
      "default", "DepthStencilState", "DepthStencilView", "double", "double1", "double2", "double3", "double4",
      "DomainShader", "dword", "export", "GeometryShader", "globallycoherent", "goto", "groupshared",
      "HullShader", "InputPatch", "interface", "line", "lineadj", "LineStream", "matrix", "min10float",
      "min12int", "min16float", "min16int", "min16uint", "namespace", "OutputPatch", "packoffset", "pass",
      "PixelShader", "point", "PointStream", "precise", "RasterizerState", "RenderTargetView", "RWBuffer",
      "RWByteAddressBuffer", "RWStructuredBuffer", "RWTexture1D", "RWTexture1DArray", "RWTexture2D",
      "RWTexture2DArray", "RWTexture3D", "sample", "sampler1D", "sampler_state", "SamplerComparisonState",
      "shared", "snorm", "stateblock", "stateblock_state", "string", "StructuredBuffer", "switch", "tbuffer",
      "technique", "technique10", "technique11", "template", "texture", "Texture1D", "Texture1DArray",
      "Texture2DArray", "Texture2DMS", "Texture2DMSArray", "TextureCubeArray", "triangle", "triangleadj",
      "TriangleStream", "typedef", "typename", "unorm", "unsigned", "vector", "VertexShader", "volatile",
      "this", "operator", "sizeof", "inline", "fxgroup",
      "subroutine", "SubpassInput", "SubpassInputMS", "ConstantBuffer", "TextureBuffer", "RaytracingAccelerationStructure",
      "__LINE__", "__FILE__", "__VERSION__", "defined", "GL_core_profile", "GL_es_profile",
      "GL_compatibility_profile"};
  return kWords.count(word) != 0 || word.substr(0, 2) == "__" || word.substr(0, 3) == "gl_";
}

// ---- Tokens

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || IsDigit(c); }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // Every token of the text, the end included; nullopt with the refusal on a character or literal
  // outside the language.
  std::optional<std::vector<Token>> Run() {
    std::vector<Token> tokens;
    while (true) {
      if (!SkipBlanks()) return std::nullopt;
      Token token;
      token.line = line_;
      token.column = column_;
      if (at_ == text_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      if (!Next(token)) return std::nullopt;
      tokens.push_back(token);
    }
  }

  const ShaderCompileError& error() const { return error_; }

 private:
  bool Refuse(uint32_t number, std::string text) {
    error_ = {line_, column_, number, std::move(text)};
    return false;
  }

  void Advance(size_t n) {
    for (size_t i = 0; i < n && at_ < text_.size(); ++i, ++at_) {
      if (text_[at_] == '\n') {
        ++line_;
        column_ = 1;
      } else {
        ++column_;
      }
    }
  }

  bool SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      // Form feeds and vertical tabs are no blanks to the front end's scanner.
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        Advance(1);
      } else if (text_.substr(at_, 2) == "//") {
        while (at_ < text_.size() && text_[at_] != '\n') Advance(1);
      } else if (text_.substr(at_, 2) == "/*") {
        const uint32_t line = line_, column = column_;
        const size_t end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) {
          error_ = {line, column, kShaderErrorSyntax, "a comment that does not end"};
          return false;
        }
        Advance(end + 2 - at_);
      } else {
        return true;
      }
    }
    return true;
  }

  bool Next(Token& token) {
    const char c = text_[at_];
    const size_t start = at_;
    if (IsIdentifierStart(c)) {
      size_t end = at_;
      while (end < text_.size() && IsIdentifierPart(text_[end])) ++end;
      if (end - at_ > kIdentifierBound) return Refuse(kShaderErrorLimit, "a name longer than 255 characters");
      token.kind = TokenKind::kIdentifier;
      token.text = text_.substr(start, end - start);
      Advance(end - start);
      return true;
    }
    if (IsDigit(c) || (c == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))) return Number(token);
    if (c == '#') return Refuse(kShaderErrorPreprocess, "a preprocessor directive: the library's preprocessor runs before the compiler");
    static constexpr std::string_view kPunctuators[] = {
        "<<=", ">>=", "++", "--", "&&", "||", "==", "!=", "<=", ">=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=",
        "<<", ">>", "{", "}", "(", ")", "[", "]", ";", ",", ".", ":", "?", "+", "-", "*", "/", "%", "<", ">", "=",
        "!", "~", "&", "|", "^"};
    for (std::string_view p : kPunctuators) {
      if (text_.substr(at_, p.size()) == p) {
        token.kind = TokenKind::kPunctuator;
        token.text = text_.substr(at_, p.size());
        Advance(p.size());
        return true;
      }
    }
    if (c == '"' || c == '\'') return Refuse(kShaderErrorSyntax, "a string or character literal");
    if (c == '\\') return Refuse(kShaderErrorSyntax, "a line continuation");
    return Refuse(kShaderErrorSyntax, "a character outside the language");
  }

  // Decimal and hexadecimal integers (u, l suffixes), decimal floats (f, h suffixes).
  bool Number(Token& token) {
    size_t end = at_;
    bool is_float = false;
    uint64_t value = 0;
    bool too_large = false;
    if (text_.substr(at_, 2) == "0x" || text_.substr(at_, 2) == "0X") {
      end += 2;
      if (end == text_.size() || !IsHexDigit(text_[end])) return Refuse(kShaderErrorSyntax, "a hexadecimal number without digits");
      for (; end < text_.size() && IsHexDigit(text_[end]); ++end) {
        const char h = text_[end];
        value = value * 16 + uint64_t(IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        too_large = too_large || value > 0xFFFFFFFFu;
      }
    } else {
      for (; end < text_.size() && IsDigit(text_[end]); ++end) {
        value = value * 10 + uint64_t(text_[end] - '0');
        too_large = too_large || value > 0xFFFFFFFFu;
      }
      if (end < text_.size() && text_[end] == '.') {
        is_float = true;
        for (++end; end < text_.size() && IsDigit(text_[end]); ++end) {
        }
      }
      if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
        is_float = true;
        ++end;
        if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
        if (end == text_.size() || !IsDigit(text_[end])) return Refuse(kShaderErrorSyntax, "an exponent without digits");
        size_t digits = 0;
        for (; end < text_.size() && IsDigit(text_[end]); ++end) ++digits;
        if (digits > 3) return Refuse(kShaderErrorSyntax, "an exponent past the float range");
      }
    }
    if (is_float) {
      if (end < text_.size() && (text_[end] == 'f' || text_[end] == 'F' || text_[end] == 'h' || text_[end] == 'H')) ++end;
    } else {
      if (too_large) return Refuse(kShaderErrorSyntax, "an integer past 32 bits");
      if (end < text_.size() && (text_[end] == 'u' || text_[end] == 'U' || text_[end] == 'l' || text_[end] == 'L')) ++end;
    }
    if (end < text_.size() && IsIdentifierPart(text_[end])) return Refuse(kShaderErrorSyntax, "a number run into a name");
    token.kind = is_float ? TokenKind::kFloat : TokenKind::kInteger;
    token.text = text_.substr(at_, end - at_);
    token.integer = value;
    Advance(end - at_);
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
  uint32_t line_ = 1, column_ = 1;
  ShaderCompileError error_;
};

// ---- Types

enum class TypeClass { kNone, kVoid, kNumeric, kStruct, kSampler, kTexture, kSamplerState };

// The numeric types: scalars, vectors of 1-4 and matrices of 1-4 by 1-4 over bool, int, uint, half
// (a float to the compiler) and float.
bool IsNumericType(std::string_view name) {
  static constexpr std::string_view kScalars[] = {"bool", "int", "uint", "half", "float"};
  for (std::string_view scalar : kScalars) {
    if (name.substr(0, scalar.size()) != scalar) continue;
    const std::string_view shape = name.substr(scalar.size());
    const auto dimension = [](char c) { return c >= '1' && c <= '4'; };
    if (shape.empty()) return true;
    if (shape.size() == 1 && dimension(shape[0])) return true;
    if (shape.size() == 3 && dimension(shape[0]) && shape[1] == 'x' && dimension(shape[2])) return true;
  }
  return false;
}

// ---- Grammar

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::optional<ShaderCompileError> Run() {
    try {
      while (!At(TokenKind::kEnd)) TopLevel();
    } catch (const Refusal& refusal) {
      return refusal.error;
    }
    return std::nullopt;
  }

 private:
  // The dialect's constructs only nest so deep: each level of the recursion holds one of these.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > kNestingBound) parser_.Fail(kShaderErrorLimit, "constructs nested deeper than 64");
    }
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };

  [[noreturn]] void Fail(uint32_t number, std::string text) const { FailAt(Peek(), number, std::move(text)); }
  [[noreturn]] static void FailAt(const Token& t, uint32_t number, std::string text) {
    throw Refusal{{t.line, t.column, number, std::move(text)}};
  }
  [[noreturn]] void Expected(std::string_view what) const {
    const Token& t = Peek();
    const std::string found = t.kind == TokenKind::kEnd ? "the end of the text" : "'" + std::string(t.text) + "'";
    Fail(kShaderErrorSyntax, "expected " + std::string(what) + ", found " + found);
  }

  const Token& Peek(size_t ahead = 0) const {
    const size_t i = at_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  bool At(TokenKind kind) const { return Peek().kind == kind; }
  bool AtText(std::string_view text, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return (t.kind == TokenKind::kPunctuator || t.kind == TokenKind::kIdentifier) && t.text == text;
  }
  const Token& Take() {
    const Token& t = Peek();
    if (at_ + 1 < tokens_.size()) ++at_;
    return t;
  }
  bool Accept(std::string_view text) {
    if (!AtText(text)) return false;
    Take();
    return true;
  }
  void Expect(std::string_view text) {
    if (!Accept(text)) Expected("'" + std::string(text) + "'");
  }

  // ---- Names and types

  TypeClass TypeAt(size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    if (t.kind != TokenKind::kIdentifier) return TypeClass::kNone;
    if (t.text == "void") return TypeClass::kVoid;
    if (IsNumericType(t.text)) return TypeClass::kNumeric;
    if (structs_.count(t.text)) return TypeClass::kStruct;
    if (t.text == "sampler" || t.text == "sampler2D" || t.text == "sampler3D" || t.text == "samplerCUBE") {
      return TypeClass::kSampler;
    }
    if (t.text == "Texture2D" || t.text == "Texture3D" || t.text == "TextureCube") return TypeClass::kTexture;
    if (t.text == "SamplerState") return TypeClass::kSamplerState;
    return TypeClass::kNone;
  }

  bool IsKeyword(std::string_view word) const {
    static const std::set<std::string_view> kKeywords = {
        "struct", "return", "if", "else", "for", "while", "do", "break", "continue", "discard", "true", "false",
        "in", "out", "inout", "uniform", "static", "const", "extern", "register", "row_major", "column_major",
        "linear", "nointerpolation", "noperspective", "void", "sampler", "sampler2D", "sampler3D", "samplerCUBE",
        "Texture2D", "Texture3D", "TextureCube", "SamplerState"};
    return kKeywords.count(word) != 0 || IsNumericType(word);
  }

  void RefuseOutsideTheDialect() const {
    if (At(TokenKind::kIdentifier) && OutsideTheDialect(Peek().text)) {
      Fail(kShaderErrorProgram, "'" + std::string(Peek().text) + "' is outside the HLSL the compiler takes");
    }
  }

  std::string_view Name(std::string_view what) {
    RefuseOutsideTheDialect();
    if (!At(TokenKind::kIdentifier) || IsKeyword(Peek().text) || structs_.count(Peek().text)) Expected(what);
    return Take().text;
  }

  // A type name; texture types may name their element type as Texture2D<float4>.
  TypeClass Type() {
    RefuseOutsideTheDialect();
    const TypeClass type = TypeAt();
    if (type == TypeClass::kNone || type == TypeClass::kVoid) Expected("a type");
    Take();
    if (type == TypeClass::kTexture && Accept("<")) {
      if (TypeAt() != TypeClass::kNumeric) Expected("the texture's element type");
      Take();
      Expect(">");
    }
    return type;
  }

  void ArraySize() {
    if (!At(TokenKind::kInteger)) Expected("an array size");
    if (Peek().integer == 0 || Peek().integer > kArraySizeBound) Fail(kShaderErrorLimit, "an array size outside 1-256");
    Take();
    Expect("]");
  }

  void InterpolationModifiers() {
    while (AtText("linear") || AtText("nointerpolation") || AtText("noperspective")) Take();
  }

  // ": SEMANTIC" or ": register(xN)"; registers only where the caller allows them.
  void Annotation(TypeClass type, bool registers) {
    if (!Accept(":")) return;
    if (AtText("register")) {
      if (!registers) Fail(kShaderErrorSyntax, "a register binding outside the global declarations");
      Take();
      Expect("(");
      if (!At(TokenKind::kIdentifier)) Expected("a register such as c0 or s1");
      const std::string_view name = Peek().text;
      const char kind = name[0];
      uint32_t number = 0;
      bool digits = name.size() > 1 && name.size() <= 4;
      for (size_t i = 1; digits && i < name.size(); ++i) {
        digits = IsDigit(name[i]);
        number = number * 10 + uint32_t(name[i] - '0');
      }
      if (!digits) Expected("a register such as c0 or s1");
      const bool fits = (kind == 'c' && type == TypeClass::kNumeric) || (kind == 'b' && type == TypeClass::kNumeric) ||
                        (kind == 'i' && type == TypeClass::kNumeric) ||
                        (kind == 's' && (type == TypeClass::kSampler || type == TypeClass::kSamplerState ||
                                         type == TypeClass::kTexture)) ||
                        (kind == 't' && type == TypeClass::kTexture);
      if (!fits) Fail(kShaderErrorSyntax, "a register of a kind the type does not take");
      if (number >= kRegisterNumberBound) Fail(kShaderErrorLimit, "a register past 255");
      Take();
      Expect(")");
      return;
    }
    if (!At(TokenKind::kIdentifier) || IsKeyword(Peek().text)) Expected("a semantic");
    Take();
  }

  // ---- Top level

  void TopLevel() {
    Nesting nesting(*this);
    if (Accept(";")) return;
    if (AtText("struct")) return Struct();
    const bool storage = AtText("static") || AtText("const") || AtText("uniform") || AtText("extern");
    bool is_static = false;
    while (AtText("static") || AtText("const") || AtText("uniform") || AtText("extern")) {
      is_static = is_static || AtText("static");
      Take();
    }
    while (AtText("row_major") || AtText("column_major")) Take();
    if (!storage && TypeAt() == TypeClass::kVoid) {
      Take();
      const Token& name = Peek();
      Name("the function's name");
      return Function(name);
    }
    const Token& type_token = Peek();
    const TypeClass type = Type();
    const Token& name_token = Peek();
    Name("a name");
    if (AtText("(")) {
      if (storage) FailAt(type_token, kShaderErrorSyntax, "a storage class on a function");
      return Function(name_token);
    }
    if (type == TypeClass::kStruct && !is_static) FailAt(type_token, kShaderErrorProgram, "a structure among the constants");
    GlobalName(name_token, false);
    GlobalDeclarator(type, is_static);
    while (Accept(",")) {
      const Token& next = Peek();
      Name("a name");
      GlobalName(next, false);
      GlobalDeclarator(type, is_static);
    }
    Expect(";");
  }

  // A global's name is its own; a function's may be shared only by its overloads.
  void GlobalName(const Token& name, bool function) {
    if (globals_.count(name.text) || (!function && functions_.count(name.text))) {
      FailAt(name, kShaderErrorSyntax, "'" + std::string(name.text) + "' declared twice");
    }
    (function ? functions_ : globals_).insert(name.text);
  }

  void GlobalDeclarator(TypeClass type, bool is_static) {
    const bool object = type == TypeClass::kSampler || type == TypeClass::kTexture || type == TypeClass::kSamplerState;
    if (AtText("[")) {
      if (object) Fail(kShaderErrorProgram, "an array of samplers or textures");
      Take();
      ArraySize();
    }
    if (AtText(":")) {
      if (is_static) Fail(kShaderErrorSyntax, "a register binding on a static value");
      Annotation(type, true);
    }
    if (Accept("=")) {
      if (object) Fail(kShaderErrorProgram, "a sampler or texture with an initial value");
      Initializer();
    }
  }

  void Struct() {
    Take();
    // A name already a structure's is no name: a second structure of one name is refused here.
    const std::string_view name = Name("the structure's name");
    Expect("{");
    uint32_t members = 0;
    while (!Accept("}")) {
      InterpolationModifiers();
      while (AtText("row_major") || AtText("column_major")) Take();
      const Token& type_token = Peek();
      const TypeClass type = Type();
      if (type != TypeClass::kNumeric && type != TypeClass::kStruct) {
        FailAt(type_token, kShaderErrorProgram, "a sampler or texture inside a structure");
      }
      do {
        Name("a member name");
        if (Accept("[")) ArraySize();
        Annotation(type, false);
        ++members;
      } while (Accept(","));
      Expect(";");
    }
    if (members == 0) Fail(kShaderErrorSyntax, "a structure without members");
    Expect(";");
    structs_.insert(name);
  }

  // The type and name taken by the caller.
  void Function(const Token& name) {
    GlobalName(name, true);
    Expect("(");
    if (!Accept(")")) {
      uint32_t count = 0;
      do {
        if (++count > kArgumentBound) Fail(kShaderErrorLimit, "more than 16 parameters");
        Parameter();
      } while (Accept(","));
      Expect(")");
    }
    Annotation(TypeClass::kNumeric, false);
    if (AtText(";")) Fail(kShaderErrorProgram, "a function declared without its body");
    Block();
  }

  void Parameter() {
    std::string_view direction;
    while (AtText("in") || AtText("out") || AtText("inout") || AtText("uniform") || AtText("const")) {
      if (AtText("uniform")) Fail(kShaderErrorProgram, "a uniform parameter");
      if (Accept("const")) continue;
      if (!direction.empty()) Fail(kShaderErrorSyntax, "two directions on one parameter");
      direction = Take().text;
    }
    InterpolationModifiers();
    const Token& type_token = Peek();
    const TypeClass type = Type();
    const bool object = type == TypeClass::kSampler || type == TypeClass::kTexture || type == TypeClass::kSamplerState;
    if (object && (direction == "out" || direction == "inout")) {
      FailAt(type_token, kShaderErrorProgram, "a sampler or texture parameter that is written");
    }
    Name("a parameter name");
    if (Accept("[")) ArraySize();
    Annotation(type, false);
    if (AtText("=")) Fail(kShaderErrorProgram, "a parameter with a default value");
  }

  // ---- Statements

  void Block() {
    Nesting nesting(*this);
    Expect("{");
    while (!Accept("}")) {
      if (At(TokenKind::kEnd)) Expected("'}'");
      Statement();
    }
  }

  void Attributes() {
    while (AtText("[")) {
      Take();
      static const std::set<std::string_view> kAttributes = {"unroll", "loop", "branch", "flatten", "fastopt"};
      if (!At(TokenKind::kIdentifier) || !kAttributes.count(Peek().text)) Expected("unroll, loop, branch, flatten or fastopt");
      Take();
      if (Accept("(")) {
        if (!At(TokenKind::kInteger)) Expected("a count");
        Take();
        Expect(")");
      }
      Expect("]");
      if (!AtText("if") && !AtText("for") && !AtText("while") && !AtText("do")) Expected("a branch or loop after its attribute");
    }
  }

  bool AtDeclaration() const {
    if (AtText("const") || AtText("static")) return true;
    const TypeClass type = TypeAt();
    return (type == TypeClass::kNumeric || type == TypeClass::kStruct) && !AtText("(", 1);
  }

  void Statement() {
    Nesting nesting(*this);
    RefuseOutsideTheDialect();
    Attributes();
    if (AtText("{")) return Block();
    if (Accept(";")) return;
    if (Accept("if")) {
      Condition();
      Statement();
      if (Accept("else")) Statement();
      return;
    }
    if (Accept("while")) {
      Condition();
      return Statement();
    }
    if (Accept("do")) {
      Statement();
      Expect("while");
      Condition();
      Expect(";");
      return;
    }
    if (Accept("for")) return For();
    if (Accept("return")) {
      if (!Accept(";")) {
        Expression();
        Expect(";");
      }
      return;
    }
    if (Accept("break") || Accept("continue") || Accept("discard")) return Expect(";");
    if (AtDeclaration()) {
      LocalDeclaration();
      return Expect(";");
    }
    Expression();
    Expect(";");
  }

  void Condition() {
    Expect("(");
    Expression();
    Expect(")");
  }

  void For() {
    Expect("(");
    if (AtDeclaration()) {
      LocalDeclaration();
    } else if (!AtText(";")) {
      Expression();
    }
    Expect(";");
    if (!AtText(";")) Expression();
    Expect(";");
    if (!AtText(")")) Expression();
    Expect(")");
    Statement();
  }

  void LocalDeclaration() {
    while (AtText("const") || AtText("static")) Take();
    while (AtText("row_major") || AtText("column_major")) Take();
    const Token& type_token = Peek();
    const TypeClass type = Type();
    if (type != TypeClass::kNumeric && type != TypeClass::kStruct) {
      FailAt(type_token, kShaderErrorProgram, "a local sampler or texture");
    }
    do {
      Name("a name");
      if (Accept("[")) ArraySize();
      if (Accept("=")) Initializer();
    } while (Accept(","));
  }

  // An expression, or a braced list of them (nested for arrays of vectors).
  void Initializer() {
    Nesting nesting(*this);
    if (!Accept("{")) return Assignment();
    uint32_t count = 0;
    do {
      if (AtText("}")) break;
      if (++count > kInitializerBound) Fail(kShaderErrorLimit, "more than 1024 values in one initializer");
      Initializer();
    } while (Accept(","));
    Expect("}");
  }

  // ---- Expressions

  void Expression() { Assignment(); }

  // The parsers of expressions answer whether what they read names a variable (a name, its
  // members and elements): only those are assigned, incremented and decremented.
  [[noreturn]] void NotAVariable() const { NotAVariable(Peek()); }
  [[noreturn]] static void NotAVariable(const Token& at) {
    FailAt(at, kShaderErrorSyntax, "an assignment or step of what is not a variable");
  }

  void Assignment() {
    Nesting nesting(*this);
    const bool variable = Conditional();
    static constexpr std::string_view kAssignments[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (std::string_view op : kAssignments) {
      if (!AtText(op)) continue;
      if (!variable) NotAVariable();
      Take();
      return Assignment();
    }
  }

  bool Conditional() {
    const bool variable = Binary(0);
    if (!Accept("?")) return variable;
    Nesting nesting(*this);
    Assignment();
    Expect(":");
    Assignment();
    return false;
  }

  // Binary operators by precedence, lowest first; each level is left-associative.
  bool Binary(size_t level) {
    static const std::array<std::vector<std::string_view>, 10> kLevels = {{{"||"},
                                                                           {"&&"},
                                                                           {"|"},
                                                                           {"^"},
                                                                           {"&"},
                                                                           {"==", "!="},
                                                                           {"<", ">", "<=", ">="},
                                                                           {"<<", ">>"},
                                                                           {"+", "-"},
                                                                           {"*", "/", "%"}}};
    if (level == kLevels.size()) return Unary();
    bool variable = Binary(level + 1);
    while (true) {
      bool matched = false;
      for (std::string_view op : kLevels[level]) {
        if (Accept(op)) {
          matched = true;
          break;
        }
      }
      if (!matched) return variable;
      Binary(level + 1);
      variable = false;
    }
  }

  bool Unary() {
    Nesting nesting(*this);
    if (AtText("++") || AtText("--")) {
      const Token& step = Take();
      if (!Unary()) NotAVariable(step);
      return false;
    }
    if (Accept("-") || Accept("+") || Accept("!") || Accept("~")) {
      Unary();
      return false;
    }
    // A cast: (type) operand, the type numeric or a structure.
    if (AtText("(") && (TypeAt(1) == TypeClass::kNumeric || TypeAt(1) == TypeClass::kStruct) && AtText(")", 2)) {
      Take();
      Take();
      Take();
      Unary();
      return false;
    }
    return Postfix();
  }

  void Arguments() {
    Expect("(");
    if (Accept(")")) return;
    uint32_t count = 0;
    do {
      if (++count > kArgumentBound) Fail(kShaderErrorLimit, "more than 16 arguments");
      Assignment();
    } while (Accept(","));
    Expect(")");
  }

  bool Postfix() {
    bool variable = Primary();
    while (true) {
      if (Accept(".")) {
        if (!At(TokenKind::kIdentifier)) Expected("a member, swizzle or method");
        RefuseOutsideTheDialect();
        Take();
        if (AtText("(")) {
          Arguments();
          variable = false;
        }
      } else if (Accept("[")) {
        Nesting nesting(*this);
        Expression();
        Expect("]");
      } else if (AtText("++") || AtText("--")) {
        if (!variable) NotAVariable();
        Take();
        variable = false;
      } else {
        return variable;
      }
    }
  }

  bool Primary() {
    RefuseOutsideTheDialect();
    if (At(TokenKind::kInteger) || At(TokenKind::kFloat) || AtText("true") || AtText("false")) {
      Take();
      return false;
    }
    if (Accept("(")) {
      Expression();
      Expect(")");
      return false;
    }
    if (TypeAt() == TypeClass::kNumeric) {
      Take();
      if (!AtText("(")) Expected("'(' after a type");
      Arguments();
      return false;
    }
    if (At(TokenKind::kIdentifier) && !IsKeyword(Peek().text) && !structs_.count(Peek().text)) {
      Take();
      if (!AtText("(")) return true;
      Arguments();
      return false;
    }
    Expected("an expression");
  }

  std::vector<Token> tokens_;
  size_t at_ = 0;
  uint32_t depth_ = 0;
  std::set<std::string_view> structs_;
  std::set<std::string_view> globals_, functions_;
};

}  // namespace

std::optional<ShaderCompileError> CheckHlslDialect(std::string_view text) {
  Tokenizer tokenizer(text);
  std::optional<std::vector<Token>> tokens = tokenizer.Run();
  if (!tokens) return tokenizer.error();
  return Parser(std::move(*tokens)).Run();
}

}  // namespace orvix::console
