// The game's HLSL dialect, checked before any text reaches glslang: the front end's grammar reads
// past its own nodes on some malformed texts, so only texts of the dialect's grammar go on. A
// tokenizer and a recursive-descent parser over declarations, structures with semantics, functions,
// statements and expressions; anything else is refused at its line and column.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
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
// Operands and postfix selectors of one expression, nested ones included: the front end's tree
// of a chain is as deep as the chain is long, and its traversals recurse through all of it.
constexpr uint32_t kExpressionTermBound = 1024;
// Functions and calls: the front end and the optimiser inline every call, and their time grows
// faster than the calls (a chain of 16,000 functions each calling the one before took minutes).
constexpr uint32_t kFunctionBound = 256;     // functions of a text, overloads counted
constexpr uint32_t kCallDepthBound = 32;     // functions within each other's calls, the outermost counted
// A function's tokens with its calls inlined, the entry's too: the optimiser's folding of a chain
// of component writes grows with the square of the chain (21,000 writes of s.x took 9 s).
constexpr uint32_t kInlinedTokenBound = 1u << 15;
constexpr uint32_t kElseIfBound = 256;       // arms of one if ... else if chain
// Structures: the optimiser compares nested structure types member by member, in time that grows
// with the whole tree (structures holding the one below twice, 24 levels deep, took 44 s).
constexpr uint32_t kStructRegisterBound = 1024;  // a structure's registers, its arrays and members counted
constexpr uint32_t kStructNestingBound = 8;      // structures within each other, the outermost counted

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
      "RWTexture2DArray", "RWTexture3D", "sample", "sampler1D", "SamplerComparisonState",
      "shared", "snorm", "stateblock", "stateblock_state", "string", "StructuredBuffer", "switch", "tbuffer",
      "technique10", "technique11", "template", "Texture1D", "Texture1DArray",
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

// ---- Values

// A value's type as far as the check follows it: the shape of numbers, the structure, the kind of
// object, whether it is an array, and whether it names a variable (a name, its members and
// elements: only those are assigned and stepped). The front end reads null nodes on some
// mistyped texts, so what it would refuse by type is refused here first.
struct ValueType {
  TypeClass kind = TypeClass::kNone;  // kNone: a value the check does not follow
  uint8_t rows = 0;                   // matrices: their rows; 0 otherwise
  uint8_t size = 0;                   // vectors: components; matrices: columns; scalars 1
  bool scalar = false;
  std::string_view structure;
  uint32_t array = 0;  // elements, 0 when not an array
  bool variable = false;

  bool Known() const { return kind != TypeClass::kNone; }
  bool Number() const { return kind == TypeClass::kNumeric && array == 0; }
  bool Vector() const { return Number() && rows == 0 && !scalar; }
  bool Matrix() const { return Number() && rows != 0; }
  static ValueType Numeric(uint8_t rows, uint8_t size, bool scalar) {
    ValueType t;
    t.kind = TypeClass::kNumeric;
    t.rows = rows;
    t.size = size;
    t.scalar = scalar;
    return t;
  }
  static ValueType Scalar() { return Numeric(0, 1, true); }
  static ValueType OfSize(uint32_t n) { return n == 1 ? Scalar() : Numeric(0, uint8_t(n), false); }
  ValueType Value() const {
    ValueType t = *this;
    t.variable = false;
    return t;
  }
};

// float, float3, float4x3 and the like (the name already known to be numeric).
ValueType NumericShape(std::string_view name) {
  size_t digits = name.size();
  while (digits > 0 && (IsDigit(name[digits - 1]) || name[digits - 1] == 'x')) --digits;
  const std::string_view shape = name.substr(digits);
  if (shape.empty()) return ValueType::Scalar();
  if (shape.size() == 1) return ValueType::Numeric(0, uint8_t(shape[0] - '0'), false);
  return ValueType::Numeric(uint8_t(shape[0] - '0'), uint8_t(shape[2] - '0'), false);
}

// What an intrinsic gives, by name; the texture fetches give four components.
enum class IntrinsicResult { kFirstArgument, kScalar, kThree, kFour, kVoid, kTranspose, kProduct };

std::optional<IntrinsicResult> Intrinsic(std::string_view name) {
  static const std::map<std::string_view, IntrinsicResult> kIntrinsics = [] {
    std::map<std::string_view, IntrinsicResult> m;
    for (std::string_view n :
         {"abs", "acos", "asin", "atan", "atan2", "ceil", "clamp", "cos", "cosh", "ddx", "ddy", "degrees", "exp",
          "exp2", "faceforward", "floor", "fmod", "frac", "fwidth", "ldexp", "lerp", "log", "log10", "log2", "mad", "max",
          "min", "normalize", "pow", "radians", "rcp", "reflect", "refract", "round", "rsqrt", "saturate", "sign",
          "sin", "sinh", "smoothstep", "sqrt", "step", "tan", "tanh", "trunc", "asfloat", "asint", "asuint",
          "isfinite", "isinf", "isnan", "modf", "frexp"}) {
      m[n] = IntrinsicResult::kFirstArgument;
    }
    for (std::string_view n : {"dot", "length", "distance", "determinant", "all", "any"}) m[n] = IntrinsicResult::kScalar;
    m["cross"] = IntrinsicResult::kThree;
    for (std::string_view n : {"tex2D", "tex2Dbias", "tex2Dgrad", "tex2Dlod", "tex2Dproj", "tex3D", "tex3Dbias",
                               "tex3Dlod", "tex3Dproj", "texCUBE", "texCUBEbias", "texCUBElod", "texCUBEproj", "lit",
                               "D3DCOLORtoUBYTE4"}) {
      m[n] = IntrinsicResult::kFour;
    }
    for (std::string_view n : {"clip", "sincos"}) m[n] = IntrinsicResult::kVoid;
    m["transpose"] = IntrinsicResult::kTranspose;
    m["mul"] = IntrinsicResult::kProduct;
    return m;
  }();
  auto it = kIntrinsics.find(name);
  if (it == kIntrinsics.end()) return std::nullopt;
  return it->second;
}

// The texture objects' methods the dialect uses.
bool IsTextureMethod(std::string_view name) {
  return name == "Sample" || name == "SampleLevel" || name == "SampleBias" || name == "SampleGrad";
}

// ---- Grammar

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) { scopes_.emplace_back(); }

  const std::vector<HlslRegisterBinding>& bindings() const { return bindings_; }
  const std::vector<std::string_view>& ignored() const { return ignored_; }
  const std::vector<HlslMatrixCast>& matrix_casts() const { return matrix_casts_; }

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

  // One expression, outermost: its terms are counted from here until it ends.
  class WholeExpression {
   public:
    explicit WholeExpression(Parser& parser) : parser_(parser) {
      if (parser_.expression_level_++ == 0) parser_.terms_ = 0;
    }
    ~WholeExpression() { --parser_.expression_level_; }
    WholeExpression(const WholeExpression&) = delete;
    WholeExpression& operator=(const WholeExpression&) = delete;

   private:
    Parser& parser_;
  };

  void Term() {
    if (++terms_ > kExpressionTermBound) Fail(kShaderErrorLimit, "more than 1024 terms in one expression");
  }

  // The names a block, a loop or a function's parameters declare.
  class Scope {
   public:
    explicit Scope(Parser& parser) : parser_(parser) { parser_.scopes_.emplace_back(); }
    ~Scope() { parser_.scopes_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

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

  // A new name: not a keyword or a structure's (an intrinsic's is one: a call still calls the
  // intrinsic).
  const Token& Name(std::string_view what) {
    RefuseOutsideTheDialect();
    if (!At(TokenKind::kIdentifier) || IsKeyword(Peek().text) || structs_.count(Peek().text)) {
      Expected(what);
    }
    return Take();
  }

  // A type name; texture types may name their element type as Texture2D<float4>.
  ValueType Type() {
    RefuseOutsideTheDialect();
    ValueType type;
    type.kind = TypeAt();
    if (type.kind == TypeClass::kNone || type.kind == TypeClass::kVoid) Expected("a type");
    const Token& name = Take();
    if (type.kind == TypeClass::kNumeric) type = NumericShape(name.text);
    if (type.kind == TypeClass::kStruct) type.structure = name.text;
    if (type.kind == TypeClass::kTexture && Accept("<")) {
      if (TypeAt() != TypeClass::kNumeric) Expected("the texture's element type");
      Take();
      Expect(">");
    }
    return type;
  }

  uint32_t ArraySize() {
    if (!At(TokenKind::kInteger)) Expected("an array size");
    if (Peek().integer == 0 || Peek().integer > kArraySizeBound) Fail(kShaderErrorLimit, "an array size outside 1-256");
    const uint32_t size = uint32_t(Take().integer);
    Expect("]");
    return size;
  }

  // A name declared in the innermost scope: once there. The constants (globals but the static
  // ones, and what is declared const) are read only.
  void Declare(const Token& name, ValueType type, bool writable) {
    type.variable = writable;
    if (!scopes_.back().emplace(name.text, type).second || (scopes_.size() == 1 && functions_.count(name.text))) {
      FailAt(name, kShaderErrorSyntax, "'" + std::string(name.text) + "' declared twice");
    }
  }

  std::optional<ValueType> Lookup(std::string_view name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      if (auto it = scope->find(name); it != scope->end()) return it->second;
    }
    return std::nullopt;
  }

  void InterpolationModifiers() {
    while (AtText("linear") || AtText("nointerpolation") || AtText("noperspective")) Take();
  }

  // ": SEMANTIC" or ": register(xN)"; registers only where the caller allows them. The register's
  // kind and number, and its name in the text, when one is named.
  struct NamedRegister {
    char kind;
    uint32_t number;
    std::string_view name;
    char stage = 0;          // 'v' or 'p' for register(vs, ...) or register(ps, ...)
    std::string_view whole;  // from the colon to the closing parenthesis
  };
  std::optional<NamedRegister> Annotation(TypeClass type, bool registers) {
    if (!AtText(":")) return std::nullopt;
    const Token& colon = Take();
    if (AtText("register")) {
      if (!registers) Fail(kShaderErrorSyntax, "a register binding outside the global declarations");
      Take();
      Expect("(");
      char stage = 0;
      if ((AtText("vs") || AtText("ps")) && AtText(",", 1)) {
        stage = Take().text[0];
        Take();
      }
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
      if (stage != 0 && kind != 'c' && kind != 'b' && kind != 'i') Fail(kShaderErrorProgram, "a sampler register of one stage");
      Take();
      const Token& close = Peek();
      Expect(")");
      const std::string_view whole(colon.text.data(), size_t(close.text.data() + close.text.size() - colon.text.data()));
      return NamedRegister{kind, number, name, stage, whole};
    }
    if (!At(TokenKind::kIdentifier) || IsKeyword(Peek().text)) Expected("a semantic");
    Take();
    return std::nullopt;
  }

  static bool IsObject(TypeClass kind) {
    return kind == TypeClass::kSampler || kind == TypeClass::kTexture || kind == TypeClass::kSamplerState;
  }

  // ---- Top level

  void TopLevel() {
    Nesting nesting(*this);
    if (Accept(";")) return;
    if (AtText("struct")) return Struct();
    if (AtText("texture") || AtText("texture2D") || AtText("texture3D") || AtText("textureCUBE")) return EffectTexture();
    if (AtText("technique")) return Technique();
    const bool storage = AtText("static") || AtText("const") || AtText("uniform") || AtText("extern");
    bool is_static = false, is_const = false;
    while (AtText("static") || AtText("const") || AtText("uniform") || AtText("extern")) {
      is_static = is_static || AtText("static");
      is_const = is_const || AtText("const");
      Take();
    }
    bool row_major = false;
    while (AtText("row_major") || AtText("column_major")) row_major = Take().text == "row_major";
    if (!storage && TypeAt() == TypeClass::kVoid) {
      Take();
      ValueType none;
      none.kind = TypeClass::kVoid;
      return Function(Name("the function's name"), none);
    }
    const Token& type_token = Peek();
    const ValueType type = Type();
    const Token& name = Name("a name");
    if (AtText("(")) {
      if (storage) FailAt(type_token, kShaderErrorSyntax, "a storage class on a function");
      return Function(name, type);
    }
    if (type.kind == TypeClass::kStruct && !is_static) {
      FailAt(type_token, kShaderErrorProgram, "a structure among the constants");
    }
    // The registers a float constant takes: a matrix one per column, or per row when row_major.
    const bool floats = type_token.text.substr(0, 5) == "float" || type_token.text.substr(0, 4) == "half";
    const bool ints = type_token.text.substr(0, 3) == "int" || type_token.text.substr(0, 4) == "uint";
    const uint32_t registers = type.rows == 0 ? 1 : row_major ? type.rows : type.size;
    const Declarator declarator{is_static, is_const, floats, ints, registers};
    GlobalDeclarator(name, type, declarator);
    while (Accept(",")) GlobalDeclarator(Name("a name"), type, declarator);
    Expect(";");
  }

  struct Declarator {
    bool is_static, is_const, floats, ints;
    uint32_t registers;  // of one element
  };

  void GlobalDeclarator(const Token& name, ValueType type, const Declarator& d) {
    const bool is_static = d.is_static, is_const = d.is_const;
    const Token* last = &name;
    if (AtText("[")) {
      if (IsObject(type.kind)) Fail(kShaderErrorProgram, "an array of samplers or textures");
      Take();
      type.array = ArraySize();
      last = &tokens_[at_ - 1];
    }
    Declare(name, type, is_static && !is_const);
    HlslRegisterBinding binding;
    binding.name = std::string(name.text);
    binding.kind = d.floats ? 'c' : 'b';
    binding.count = d.registers * std::max<uint32_t>(type.array, 1);
    binding.declarator = last->text;
    while (AtText(":")) {
      if (is_static) Fail(kShaderErrorSyntax, "a register binding on a static value");
      const std::optional<NamedRegister> named = Annotation(type.kind, true);
      if (!named || named->kind == 's' || named->kind == 't') continue;
      // An int at a float register is those floats, whole numbers; a bool there stays a bool.
      if (named->kind != 'c' || d.ints) binding.kind = named->kind;
      uint32_t& number = named->stage == 'v' ? binding.vertex_number : named->stage == 'p' ? binding.pixel_number : binding.number;
      number = named->number;
      binding.annotations.push_back(named->whole);
    }
    const bool registered = !binding.annotations.empty();
    if (type.kind == TypeClass::kNumeric && !is_static && (binding.kind != 'b' || registered) && (d.floats || registered)) {
      bindings_.push_back(std::move(binding));
    }
    if (AtText("=") && type.kind == TypeClass::kSampler && AtText("sampler_state", 1)) return SamplerState();
    if (Accept("=")) {
      if (IsObject(type.kind)) Fail(kShaderErrorProgram, "a sampler or texture with an initial value");
      Initializer();
    }
  }

  // ---- Effect-file declarations, which a compile of one entry reads past: left out of the text

  // From the token at `first` to the one before the parser's place.
  void LeaveOut(size_t first) {
    const Token& a = tokens_[first];
    const Token& b = tokens_[at_ - 1];
    ignored_.emplace_back(a.text.data(), size_t(b.text.data() + b.text.size() - a.text.data()));
  }

  // texture t; (or texture2D, texture3D, textureCUBE): what a sampler's state names.
  void EffectTexture() {
    const size_t first = at_;
    Take();
    const Token& name = Name("the texture's name");
    if (effect_textures_.count(name.text) || Lookup(name.text)) FailAt(name, kShaderErrorSyntax, "'" + std::string(name.text) + "' declared twice");
    effect_textures_.insert(name.text);
    Expect(";");
    LeaveOut(first);
  }

  // = sampler_state { Texture = (t); MinFilter = Linear; ... }: the state is the device's to set;
  // the sampler's register binds as without it.
  void SamplerState() {
    const size_t first = at_;
    Take();
    Take();
    Expect("{");
    while (!Accept("}")) {
      if (!At(TokenKind::kIdentifier)) Expected("a sampler state");
      const bool texture = Take().text == "Texture";
      Expect("=");
      const bool bracketed = AtText("(") || AtText("<");
      const std::string_view close = AtText("(") ? ")" : ">";
      if (bracketed) Take();
      if (texture) {
        if (!At(TokenKind::kIdentifier) || !effect_textures_.count(Peek().text)) Expected("a texture declared before");
        Take();
      } else if (At(TokenKind::kIdentifier) || At(TokenKind::kInteger) || At(TokenKind::kFloat) ||
                 (AtText("-") && (Peek(1).kind == TokenKind::kInteger || Peek(1).kind == TokenKind::kFloat))) {
        if (AtText("-")) Take();
        Take();
      } else {
        Expected("a state's value");
      }
      if (bracketed) Expect(close);
      Expect(";");
    }
    LeaveOut(first);
  }

  // technique name { pass name { ... } ... }: the passes name programs of other compiles.
  void Technique() {
    const size_t first = at_;
    Take();
    if (At(TokenKind::kIdentifier)) Take();
    Expect("{");
    for (uint32_t depth = 1; depth > 0;) {
      if (At(TokenKind::kEnd)) Expected("'}'");
      if (AtText("{")) ++depth;
      if (AtText("}")) --depth;
      Take();
    }
    LeaveOut(first);
  }

  void Struct() {
    Take();
    // A name already a structure's is no name: a second structure of one name is refused here.
    const Token& name = Name("the structure's name");
    if (Lookup(name.text) || functions_.count(name.text)) FailAt(name, kShaderErrorSyntax, "'" + std::string(name.text) + "' declared twice");
    Expect("{");
    std::map<std::string_view, ValueType> members;
    StructShape shape;
    while (!Accept("}")) {
      InterpolationModifiers();
      bool row_major = false;
      while (AtText("row_major") || AtText("column_major")) row_major = Take().text == "row_major";
      const Token& type_token = Peek();
      const ValueType type = Type();
      if (type.kind != TypeClass::kNumeric && type.kind != TypeClass::kStruct) {
        FailAt(type_token, kShaderErrorProgram, "a sampler or texture inside a structure");
      }
      StructShape element{1, 0};
      if (type.kind == TypeClass::kStruct) {
        element = struct_shapes_.at(type.structure);
      } else if (type.rows != 0) {
        element.registers = row_major ? type.rows : type.size;
      }
      if (element.depth + 1 > kStructNestingBound) {
        FailAt(type_token, kShaderErrorLimit, "structures nested deeper than " + std::to_string(kStructNestingBound));
      }
      shape.depth = std::max(shape.depth, element.depth + 1);
      do {
        const Token& member = Name("a member name");
        ValueType member_type = type;
        if (Accept("[")) member_type.array = ArraySize();
        member_type.variable = true;
        if (!members.emplace(member.text, member_type).second) {
          FailAt(member, kShaderErrorSyntax, "'" + std::string(member.text) + "' declared twice");
        }
        // Both terms are within the bound (an array's size within 256), so the sum cannot wrap.
        shape.registers += element.registers * std::max<uint32_t>(member_type.array, 1);
        if (shape.registers > kStructRegisterBound) {
          FailAt(member, kShaderErrorLimit, "a structure of more than " + std::to_string(kStructRegisterBound) + " registers");
        }
        (void)Annotation(type.kind, false);
      } while (Accept(","));
      Expect(";");
    }
    if (members.empty()) Fail(kShaderErrorSyntax, "a structure without members");
    Expect(";");
    structs_[name.text] = std::move(members);
    struct_shapes_[name.text] = shape;
  }

  // The type and name taken by the caller. Overloads share a name; a call of one gives its type
  // only while they all give the same.
  void Function(const Token& name, const ValueType& result) {
    if (Lookup(name.text)) FailAt(name, kShaderErrorSyntax, "'" + std::string(name.text) + "' declared twice");
    if (++function_count_ > kFunctionBound) FailAt(name, kShaderErrorLimit, "more than 256 functions");
    auto [it, first] = functions_.emplace(name.text, result.Value());
    if (!first && (it->second.kind != result.kind || it->second.rows != result.rows || it->second.size != result.size ||
                   it->second.structure != result.structure)) {
      it->second = ValueType{};
    }
    Scope parameters(*this);
    Expect("(");
    if (!Accept(")")) {
      uint32_t count = 0;
      do {
        if (++count > kArgumentBound) Fail(kShaderErrorLimit, "more than 16 parameters");
        Parameter();
      } while (Accept(","));
      Expect(")");
    }
    (void)Annotation(TypeClass::kNumeric, false);
    if (AtText(";")) Fail(kShaderErrorProgram, "a function declared without its body");
    body_ = FunctionBody{at_, 1, 0};
    Block();
    // Overloads share a name: a call of it counts as the deepest and largest of them.
    Inlined& inlined = inlined_[name.text];
    inlined.depth = std::max(inlined.depth, body_->depth);
    inlined.tokens = std::max(inlined.tokens, body_->called_tokens + uint32_t(at_ - body_->first_token));
    body_.reset();
  }

  // A call of a function of the text, inlined where it is made: its depth and size count toward
  // the calling function's.
  void Inline(const Token& name) {
    auto callee = inlined_.find(name.text);
    if (!body_ || callee == inlined_.end()) return;  // a global's initializer; the function being read itself
    body_->depth = std::max(body_->depth, callee->second.depth + 1);
    if (body_->depth > kCallDepthBound) FailAt(name, kShaderErrorLimit, "calls nested deeper than 32 functions");
    body_->called_tokens += callee->second.tokens;
    CheckInlinedSize(name);
  }

  // The function being read, its calls inlined, stays within the bound: checked at each call and
  // each statement, so that a long body is refused as soon as one of a called function is.
  void CheckInlinedSize(const Token& at) const {
    if (body_ && body_->called_tokens + (at_ - body_->first_token) > kInlinedTokenBound) {
      FailAt(at, kShaderErrorLimit,
             "a function of more than " + std::to_string(kInlinedTokenBound) + " tokens, its calls inlined");
    }
  }

  void Parameter() {
    std::string_view direction;
    bool is_const = false;
    while (AtText("in") || AtText("out") || AtText("inout") || AtText("uniform") || AtText("const")) {
      // Read only; a call's literal reaches the body once the call is inlined.
      if (Accept("uniform")) {
        is_const = true;
        continue;
      }
      if (Accept("const")) {
        is_const = true;
        continue;
      }
      if (!direction.empty()) Fail(kShaderErrorSyntax, "two directions on one parameter");
      direction = Take().text;
    }
    InterpolationModifiers();
    const Token& type_token = Peek();
    ValueType type = Type();
    if (IsObject(type.kind) && (direction == "out" || direction == "inout")) {
      FailAt(type_token, kShaderErrorProgram, "a sampler or texture parameter that is written");
    }
    const Token& name = Name("a parameter name");
    if (Accept("[")) type.array = ArraySize();
    Declare(name, type, !is_const && !IsObject(type.kind));
    (void)Annotation(type.kind, false);
    if (AtText("=")) Fail(kShaderErrorProgram, "a parameter with a default value");
  }

  // ---- Statements

  void Block() {
    Nesting nesting(*this);
    Scope scope(*this);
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
    CheckInlinedSize(Peek());
    RefuseOutsideTheDialect();
    Attributes();
    if (AtText("{")) return Block();
    if (Accept(";")) return;
    if (Accept("if")) {
      // An else-if chain is read as one statement: its arms do not nest in the bound's terms.
      for (uint32_t arms = 1;; ++arms) {
        if (arms > kElseIfBound) Fail(kShaderErrorLimit, "an if with more than 256 else-if arms");
        Condition();
        Statement();
        if (!Accept("else")) return;
        if (!Accept("if")) return Statement();
      }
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
    Scope scope(*this);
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
    bool is_const = false;
    while (AtText("const") || AtText("static")) is_const = Take().text == "const" || is_const;
    while (AtText("row_major") || AtText("column_major")) Take();
    const Token& type_token = Peek();
    const ValueType type = Type();
    if (type.kind != TypeClass::kNumeric && type.kind != TypeClass::kStruct) {
      FailAt(type_token, kShaderErrorProgram, "a local sampler or texture");
    }
    do {
      const Token& name = Name("a name");
      ValueType declared = type;
      if (Accept("[")) declared.array = ArraySize();
      // The name is known in its own initializer, as HLSL has it.
      Declare(name, declared, !is_const);
      if (Accept("=")) Initializer();
    } while (Accept(","));
  }

  // An expression, or a braced list of them (nested for arrays of vectors).
  void Initializer() {
    Nesting nesting(*this);
    if (!Accept("{")) {
      Assignment();
      return;
    }
    uint32_t count = 0;
    do {
      if (AtText("}")) break;
      if (++count > kInitializerBound) Fail(kShaderErrorLimit, "more than 1024 values in one initializer");
      Initializer();
    } while (Accept(","));
    Expect("}");
  }

  // ---- Expressions

  ValueType Expression() { return Assignment(); }

  [[noreturn]] static void NotAVariable(const Token& at) {
    FailAt(at, kShaderErrorSyntax, "an assignment or step of what is not a variable");
  }
  // Steps and compound assignments take numbers; a value the check does not follow goes on.
  static bool Steppable(const ValueType& t) { return t.variable && (t.Number() || !t.Known()); }

  ValueType Assignment() {
    Nesting nesting(*this);
    WholeExpression whole(*this);
    const ValueType target = Conditional();
    static constexpr std::string_view kAssignments[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    for (std::string_view op : kAssignments) {
      if (!AtText(op)) continue;
      const Token& at = Take();
      if (!target.variable || (op != "=" && !Steppable(target))) NotAVariable(at);
      const ValueType value = Assignment();
      if (target.Known() && value.Known() && (target.kind != value.kind || target.structure != value.structure ||
                                              (target.array != 0) != (value.array != 0))) {
        FailAt(at, kShaderErrorSyntax, "an assignment of a value of another kind");
      }
      return target.Value();
    }
    return target;
  }

  ValueType Conditional() {
    const ValueType condition = Binary(0);
    if (!AtText("?")) return condition;
    const Token& at = Take();
    if (condition.Known() && !condition.Number()) FailAt(at, kShaderErrorSyntax, "a condition that is not a number");
    Nesting nesting(*this);
    const ValueType if_true = Assignment();
    Expect(":");
    const ValueType if_false = Assignment();
    if (!if_true.Known() || !if_false.Known()) return ValueType{};
    if (!if_true.Number() || !if_false.Number()) FailAt(at, kShaderErrorSyntax, "a choice between values that are not numbers");
    // Both values of one shape (or a scalar beside either); a vector condition chooses per
    // component of a vector of its size.
    const bool same = if_true.rows == if_false.rows && if_true.size == if_false.size && if_true.scalar == if_false.scalar;
    if (!same && !if_true.scalar && !if_false.scalar) FailAt(at, kShaderErrorSyntax, "a choice between values of two shapes");
    const ValueType result = if_true.scalar ? if_false.Value() : if_true.Value();
    if (condition.Known() && !condition.scalar && (!result.Vector() || condition.rows != 0 || condition.size != result.size)) {
      FailAt(at, kShaderErrorSyntax, "a condition of another shape than its values");
    }
    return result;
  }

  // Arithmetic, compares and logic take numbers: a scalar goes with any shape, vectors of two sizes
  // give the smaller, matrices go with matrices of their own shape.
  static ValueType Combined(const Token& at, const ValueType& a, const ValueType& b) {
    if ((a.Known() && !a.Number()) || (b.Known() && !b.Number())) {
      FailAt(at, kShaderErrorSyntax, "an operator on a structure, sampler or array");
    }
    if (!a.Known() || !b.Known()) return ValueType{};
    if (a.scalar) return b.Value();
    if (b.scalar) return a.Value();
    if (a.Vector() && b.Vector()) return ValueType::OfSize(std::min(a.size, b.size));
    if (a.Matrix() && b.Matrix() && a.rows == b.rows && a.size == b.size) return a.Value();
    FailAt(at, kShaderErrorSyntax, "operands of shapes that do not combine");
  }

  // Binary operators by precedence, lowest first; each level is left-associative.
  ValueType Binary(size_t level) {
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
    ValueType value = Binary(level + 1);
    while (true) {
      const Token* op = nullptr;
      for (std::string_view text : kLevels[level]) {
        if (AtText(text)) {
          op = &Take();
          break;
        }
      }
      if (!op) return value;
      value = Combined(*op, value, Binary(level + 1));
    }
  }

  ValueType Unary() {
    Nesting nesting(*this);
    if (AtText("++") || AtText("--")) {
      const Token& step = Take();
      const ValueType operand = Unary();
      if (!Steppable(operand)) NotAVariable(step);
      return operand.Value();
    }
    if (AtText("-") || AtText("+") || AtText("!") || AtText("~")) {
      const Token& op = Take();
      const ValueType operand = Unary();
      if (operand.Known() && !operand.Number()) FailAt(op, kShaderErrorSyntax, "an operator on a structure, sampler or array");
      return operand.Value();
    }
    // A cast: (type) operand, the type numeric or a structure.
    if (AtText("(") && (TypeAt(1) == TypeClass::kNumeric || TypeAt(1) == TypeClass::kStruct) && AtText(")", 2)) {
      Take();
      const std::string_view type_name = Peek().text;
      const ValueType type = Type();
      Take();
      const size_t first = at_;
      const ValueType operand = Unary();
      if (operand.Known() && !operand.Number() && operand.structure != type.structure) {
        Fail(kShaderErrorSyntax, "a cast of a structure, sampler or array");
      }
      if (type.Matrix() && operand.Number() && operand.scalar) {
        const Token& a = tokens_[first];
        const Token& b = tokens_[at_ - 1];
        matrix_casts_.push_back({std::string_view(a.text.data(), size_t(b.text.data() + b.text.size() - a.text.data())),
                                 type_name.substr(0, type_name.size() - 3)});
      }
      return type;
    }
    return Postfix();
  }

  std::vector<ValueType> Arguments() {
    Expect("(");
    std::vector<ValueType> arguments;
    if (Accept(")")) return arguments;
    do {
      if (arguments.size() == kArgumentBound) Fail(kShaderErrorLimit, "more than 16 arguments");
      arguments.push_back(Assignment());
    } while (Accept(","));
    Expect(")");
    return arguments;
  }

  // A swizzle of a vector or scalar: one to four of x, y, z, w (or r, g, b, a) within its size.
  static ValueType Swizzle(const Token& at, const ValueType& of) {
    const std::string_view text = at.text;
    const std::string_view sets[] = {"xyzw", "rgba"};
    bool fits = false;
    bool repeated = false;
    for (std::string_view set : sets) {
      bool all = text.size() <= 4;
      uint32_t seen = 0;
      for (char c : text) {
        const size_t i = set.find(c);
        all = all && i != std::string_view::npos && i < of.size;
        if (i != std::string_view::npos) {
          repeated = repeated || (seen >> i & 1);
          seen |= 1u << i;
        }
      }
      fits = fits || all;
    }
    if (!fits) FailAt(at, kShaderErrorSyntax, "'" + std::string(text) + "' is no swizzle of the value");
    ValueType t = ValueType::OfSize(uint32_t(text.size()));
    t.variable = of.variable && !repeated;
    return t;
  }

  ValueType Member(const ValueType& of) {
    if (!At(TokenKind::kIdentifier)) Expected("a member, swizzle or method");
    RefuseOutsideTheDialect();
    const Token& name = Take();
    if (AtText("(")) {
      if (of.Known() && of.kind != TypeClass::kTexture) FailAt(name, kShaderErrorSyntax, "a method of what is no texture");
      if (!IsTextureMethod(name.text)) FailAt(name, kShaderErrorProgram, "a texture method outside the dialect");
      Arguments();
      return ValueType::OfSize(4);
    }
    if (!of.Known() || of.Matrix()) return ValueType{};
    if (of.kind == TypeClass::kStruct && of.array == 0) {
      const auto& members = structs_.at(of.structure);
      auto it = members.find(name.text);
      if (it == members.end()) FailAt(name, kShaderErrorSyntax, "no member '" + std::string(name.text) + "'");
      ValueType t = it->second;
      t.variable = of.variable;
      return t;
    }
    if (of.Number()) return Swizzle(name, of);
    FailAt(name, kShaderErrorSyntax, "a member of what has none");
  }

  ValueType Element(const Token& at, const ValueType& of) {
    Nesting nesting(*this);
    const ValueType index = Expression();
    Expect("]");
    if (index.Known() && !index.Number()) FailAt(at, kShaderErrorSyntax, "an index that is not a number");
    if (!of.Known()) return ValueType{};
    ValueType t;
    if (of.array != 0) {
      t = of;
      t.array = 0;
    } else if (of.Matrix()) {
      t = ValueType::OfSize(of.size);
    } else if (of.Vector()) {
      t = ValueType::Scalar();
    } else {
      FailAt(at, kShaderErrorSyntax, "an index of what has no elements");
    }
    t.variable = of.variable;
    return t;
  }

  ValueType Postfix() {
    ValueType value = Primary();
    while (true) {
      if (AtText(".") || AtText("[") || AtText("++") || AtText("--")) Term();
      if (Accept(".")) {
        value = Member(value);
      } else if (AtText("[")) {
        const Token& at = Take();
        value = Element(at, value);
      } else if (AtText("++") || AtText("--")) {
        const Token& step = Take();
        if (!Steppable(value)) NotAVariable(step);
        value = value.Value();
      } else {
        return value;
      }
    }
  }

  // mul of a scalar and anything, a vector and a vector of its size, a vector and a matrix of as
  // many rows, a matrix and a vector of as many components as it has columns, or two matrices whose
  // inner sizes agree.
  static ValueType Product(const Token& at, const std::vector<ValueType>& arguments) {
    if (arguments.size() != 2) FailAt(at, kShaderErrorSyntax, "mul takes two arguments");
    const ValueType& a = arguments[0];
    const ValueType& b = arguments[1];
    if (!a.Number() || !b.Number()) FailAt(at, kShaderErrorProgram, "a product of values whose shapes the compiler does not see");
    if (a.scalar) return b.Value();
    if (b.scalar) return a.Value();
    if (a.Vector() && b.Vector() && a.size == b.size) return ValueType::Scalar();
    if (a.Vector() && b.Matrix() && a.size == b.rows) return ValueType::OfSize(b.size);
    if (a.Matrix() && b.Vector() && a.size == b.size) return ValueType::OfSize(a.rows);
    if (a.Matrix() && b.Matrix() && a.size == b.rows) return ValueType::Numeric(a.rows, b.size, false);
    FailAt(at, kShaderErrorSyntax, "a product of shapes that do not fit");
  }

  ValueType Call(const Token& name) {
    if (auto function = functions_.find(name.text); function != functions_.end()) {
      Inline(name);
      Arguments();
      return function->second;
    }
    const std::optional<IntrinsicResult> intrinsic = Intrinsic(name.text);
    if (!intrinsic) FailAt(name, kShaderErrorSyntax, "'" + std::string(name.text) + "' is not declared");
    const std::vector<ValueType> arguments = Arguments();
    for (const ValueType& a : arguments) {
      if (a.Known() && a.kind == TypeClass::kStruct) FailAt(name, kShaderErrorSyntax, "a structure given to an intrinsic");
    }
    switch (*intrinsic) {
      case IntrinsicResult::kFirstArgument:
        return arguments.empty() || !arguments[0].Number() ? ValueType{} : arguments[0].Value();
      case IntrinsicResult::kScalar:
        return ValueType::Scalar();
      case IntrinsicResult::kThree:
        return ValueType::OfSize(3);
      case IntrinsicResult::kFour:
        return ValueType::OfSize(4);
      case IntrinsicResult::kVoid: {
        ValueType none;
        none.kind = TypeClass::kVoid;
        return none;
      }
      case IntrinsicResult::kTranspose:
        if (arguments.size() == 1 && arguments[0].Matrix()) {
          return ValueType::Numeric(arguments[0].size, arguments[0].rows, false);
        }
        return ValueType{};
      case IntrinsicResult::kProduct:
        return Product(name, arguments);
    }
    return ValueType{};
  }

  ValueType Primary() {
    RefuseOutsideTheDialect();
    Term();
    if (At(TokenKind::kInteger) || At(TokenKind::kFloat) || AtText("true") || AtText("false")) {
      Take();
      return ValueType::Scalar();
    }
    if (Accept("(")) {
      const ValueType inner = Expression();
      Expect(")");
      return inner.Value();
    }
    if (TypeAt() == TypeClass::kNumeric) {
      const ValueType type = Type();
      if (!AtText("(")) Expected("'(' after a type");
      for (const ValueType& a : Arguments()) {
        if (a.Known() && !a.Number()) Fail(kShaderErrorSyntax, "a structure, sampler or array in a constructor");
      }
      return type;
    }
    if (At(TokenKind::kIdentifier) && !IsKeyword(Peek().text) && !structs_.count(Peek().text)) {
      const Token& name = Take();
      if (AtText("(")) return Call(name);
      const std::optional<ValueType> variable = Lookup(name.text);
      if (!variable) FailAt(name, kShaderErrorSyntax, "'" + std::string(name.text) + "' is not declared");
      return *variable;
    }
    Expected("an expression");
  }

  // The function being read: its first token, its depth of calls and the tokens of its calls inlined.
  struct FunctionBody {
    size_t first_token = 0;
    uint32_t depth = 1;
    uint32_t called_tokens = 0;
  };
  struct Inlined {
    uint32_t depth = 0, tokens = 0;
  };
  // A structure's registers and how many structures deep it is (1 holding only numbers).
  struct StructShape {
    uint32_t registers = 0;
    uint32_t depth = 1;
  };

  std::vector<Token> tokens_;
  size_t at_ = 0;
  uint32_t depth_ = 0;
  uint32_t function_count_ = 0;
  std::optional<FunctionBody> body_;
  std::map<std::string_view, Inlined> inlined_;  // by function name
  uint32_t expression_level_ = 0;  // expressions within the one being read
  uint32_t terms_ = 0;             // of the outermost one
  std::map<std::string_view, std::map<std::string_view, ValueType>> structs_;  // their members
  std::map<std::string_view, StructShape> struct_shapes_;
  std::map<std::string_view, ValueType> functions_;                           // their results
  std::vector<std::map<std::string_view, ValueType>> scopes_;                 // globals first
  std::vector<HlslRegisterBinding> bindings_;
  std::set<std::string_view> effect_textures_;
  std::vector<std::string_view> ignored_;
  std::vector<HlslMatrixCast> matrix_casts_;
};

}  // namespace

std::optional<ShaderCompileError> CheckHlslDialect(std::string_view text, std::vector<HlslRegisterBinding>& bindings,
                                                   std::vector<std::string_view>& ignored,
                                                   std::vector<HlslMatrixCast>& matrix_casts) {
  Tokenizer tokenizer(text);
  std::optional<std::vector<Token>> tokens = tokenizer.Run();
  if (!tokens) return tokenizer.error();
  Parser parser(std::move(*tokens));
  std::optional<ShaderCompileError> refusal = parser.Run();
  bindings = parser.bindings();
  ignored = parser.ignored();
  matrix_casts = parser.matrix_casts();
  return refusal;
}

std::optional<ShaderCompileError> CheckHlslDialect(std::string_view text) {
  std::vector<HlslRegisterBinding> bindings;
  std::vector<std::string_view> ignored;
  std::vector<HlslMatrixCast> matrix_casts;
  return CheckHlslDialect(text, bindings, ignored, matrix_casts);
}

}  // namespace orvix::console
