// Run-time shader compilation end to end: the shader library's text, preprocessor and error
// classes, the game's include table and error codes, shader records and pairs, the shaders kept in
// the engine's container, and the diagnostic dumps in the logs folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/core/heap.h"
#include "game/render/builtin_shaders.h"
#include "game/render/gpu_buffer.h"
#include "game/core/movie_threads.h"
#include "game/render/render_engine.h"
#include "game/render/cache/container_directory.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_records.h"
#include "game/render/shader_sources.h"
#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/console/shader_library.h"
#include "orvix/console/streams.h"
#include "tests/game/render/render_device_fixture.h"
#include "tests/support/game_folder.h"
#include "tools/microcode/compiled_shader_text.h"
#include "tools/microcode/microcode_builder.h"

namespace tarn::render::test {
namespace {

using orvix::be;
namespace console = orvix::console;
namespace gt = orvix::graphics::test;

// Has an input and a constant besides its microcode, so a trip through the text has to carry the
// tables as well as the code words. The maximum of r1 with itself acts as a copy to export 62.
gt::CompiledShader VertexProgram() {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VertexFetch({.dest = 1}), VectorAlu(AluVectorOpcode::kMax, Export(62), {Reg(1), Reg(1)})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = console::kGpuShaderTypeVertex;
  s.register_count = 4;
  s.words = b.Build();
  s.inputs = {{b.SlotWord(0), 0, 0}};
  s.constants = {{7, {1.0f, 0.5f, -2.0f, 0.0f}}};
  return s;
}

// Has no inputs and no constants, and only registers r0 and r1. The cases about register limits
// build on that count of 2.
gt::CompiledShader PixelProgram() {
  using namespace orvix::graphics::test;
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
  CompiledShader s;
  s.type = console::kGpuShaderTypePixel;
  s.register_count = 2;
  s.words = b.Build();
  return s;
}

// Gives the tests guest-memory arguments and a Compile that goes through the game's own
// ShaderCompile. Tests that check statuses or raw output words call the library's entries directly
// instead.
class ShaderCompileTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the device is relied on.
    if (HasFatalFailure()) return;
    ShaderTextsInit();
    *g_shader_source_dump_switch = 0;
    *g_shader_listing_dump_switch = 0;
    *g_gpu_memory_count = 0;
  }

  // The block is one byte longer than the text and zeroed, so the text ends in a null. The copy
  // goes by length, which lets the tests pass compiled code with zero bytes in it through the same
  // helper.
  uint32_t Text(std::string_view text) {
    const uint32_t at = Zeroed(uint32_t(text.size()) + 1);
    std::memcpy(&At<char>(at), text.data(), text.size());
    return at;
  }
  uint32_t Word(uint32_t value = 0) {
    const uint32_t at = Zeroed(4);
    At<be<uint32_t>>(at) = value;
    return at;
  }
  uint32_t Read(uint32_t at) { return At<be<uint32_t>>(at); }
  // A definition list ending in a null name.
  uint32_t Defines(const std::vector<std::pair<std::string, std::string>>& list) {
    // Each definition is a pair of guest addresses, 8 bytes. The zeroed entry at the end is the
    // terminator: two definitions take 24 bytes.
    const uint32_t at = Zeroed(uint32_t(list.size() + 1) * 8);
    for (size_t i = 0; i < list.size(); ++i) {
      At<console::ShaderDefine>(at + 8 * uint32_t(i)) = {Text(list[i].first), Text(list[i].second)};
    }
    return at;
  }
  // The data lies directly behind the buffer's header. It is copied out, so the result stays valid
  // after the buffer is released.
  std::vector<uint8_t> Bytes(uint32_t buffer) {
    const console::ShaderBuffer& b = At<console::ShaderBuffer>(buffer);
    const uint8_t* data = &At<uint8_t>(buffer + sizeof(console::ShaderBuffer));
    return {data, data + uint32_t(b.size)};
  }
  // ShaderCompile of text: the compiled code's bytes, or the error code.
  std::pair<std::vector<uint8_t>, int32_t> Compile(std::string_view text, uint32_t profile_id, uint32_t defines = 0) {
    // The error word is read only when no code came back. On success the buffer is released here,
    // so a caller gets plain bytes and has nothing to give back.
    const uint32_t error = Word(0);
    const uint32_t code = ShaderCompile(0, Text(text), profile_id, defines, error);
    if (code == 0) return {{}, int32_t(Read(error))};
    std::vector<uint8_t> bytes = Bytes(code);
    CompiledCodeRelease(code);
    return {bytes, 0};
  }

  static constexpr uint32_t kVertexProfile = 3;  // "vs_3_0"
  static constexpr uint32_t kPixelProfile = 12;  // "ps_3_0"
};

TEST_F(ShaderCompileTest, TextCompilesToTheCompiledCodeAndItsListingCompilesBack) {
  const gt::CompiledShader s = VertexProgram();
  // The expected bytes are built from the same description without the compiler, so this compares
  // the text path with a direct one.
  const auto [code, error] = Compile(gt::CompiledShaderText(s), kVertexProfile);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(code, gt::CompiledShaderCode(s));

  // From here the code lies in a plain block and not in a library buffer, and its listing can be
  // made all the same.
  const uint32_t code_at = Text(std::string(code.begin(), code.end()));
  const uint32_t listing_out = Word();
  ASSERT_EQ(console::ShaderLibDisassemble(code_at, 0, 0, listing_out), console::kShaderLibOk);
  const std::vector<uint8_t> listing = Bytes(Read(listing_out));
  const auto [again, again_error] = Compile(std::string(listing.begin(), listing.end()), kVertexProfile);
  EXPECT_EQ(again_error, 0);
  EXPECT_EQ(again, code);
  // A listing comes in the same sort of buffer as compiled code and is given back the same way.
  CompiledCodeRelease(Read(listing_out));

  // A constant naming a register past the stage's 256 is not compiled code: it has no listing.
  const auto& header = At<console::GpuShaderCode>(code_at);
  ASSERT_GT(uint32_t(header.constant_count), 0u);
  // The constants follow the header and the input entries, so the first one is found by skipping
  // both.
  const uint32_t constant = code_at + uint32_t(sizeof(console::GpuShaderCode)) +
                            uint32_t(header.input_count) * uint32_t(sizeof(console::GpuShaderInput));
  At<console::GpuShaderConstant>(constant).register_index = console::kGpuShaderMaxConstants;
  EXPECT_EQ(console::ShaderLibDisassemble(code_at, 0, 0, listing_out), console::kShaderLibFail);
  // The word still held the address of the released listing. A failure has to clear it, or a
  // caller could release that buffer a second time.
  EXPECT_EQ(Read(listing_out), 0u);
}

// Code in a library buffer is read no further than its buffer: a damaged table just past the
// buffer's end is another block's bytes, while the same bytes inside the buffer are its table.
TEST_F(ShaderCompileTest, TheTableAfterCodeIsReadOnlyInsideTheCodesBuffer) {
  const auto [code, error] = Compile(gt::CompiledShaderText(VertexProgram()), kVertexProfile);
  ASSERT_EQ(error, 0);
  std::vector<uint8_t> bytes = code;
  console::ShaderConstantTableHeader damaged{};
  damaged.magic = console::kShaderConstantTableMagic;
  // The magic is right and only the size is wrong, by one over the bound, so the header is
  // recognised as a table and then refused.
  damaged.size = console::kShaderConstantTableSizeBound + 1;
  bytes.resize(code.size() + sizeof(damaged));
  std::memcpy(bytes.data() + code.size(), &damaged, sizeof(damaged));
  const uint32_t listing_out = Word();
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "the table inside the buffer" : "the table past the buffer's end");
    const uint32_t buffer = console::ShaderBufferCreate(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(buffer, 0u);
    // Both passes put the same bytes in memory. Lowering the recorded size moves the buffer's end
    // in front of the table, so the result depends on that limit alone.
    if (!inside) At<console::ShaderBuffer>(buffer).size = uint32_t(code.size());
    const uint32_t data = console::ShaderBufferData(buffer);
    const uint32_t shader = console::GpuCreateShaderB(data);
    // The two expectations mirror each other: inside the buffer the bad table spoils the shader
    // and the listing, past its end it is ignored by both.
    EXPECT_EQ(shader != 0, !inside);
    if (shader != 0) console::GpuShaderReleaseB(shader);
    EXPECT_EQ(console::ShaderLibDisassemble(data, 0, 0, listing_out), inside ? console::kShaderLibFail : console::kShaderLibOk);
    if (Read(listing_out) != 0) CompiledCodeRelease(Read(listing_out));
    console::ShaderBufferRelease(buffer);
  }
}

// A pixel program's parameter register (its position and face) goes through the text both ways.
TEST_F(ShaderCompileTest, ThePixelProgramsParameterRegisterListsBack) {
  gt::CompiledShader s = PixelProgram();
  // Register 1 is the highest that a program with 2 registers has.
  s.parameter_register = 1;
  const auto [code, error] = Compile(gt::CompiledShaderText(s), kPixelProfile);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(code, gt::CompiledShaderCode(s));
  const uint32_t listing_out = Word();
  ASSERT_EQ(console::ShaderLibDisassemble(Text(std::string(code.begin(), code.end())), 0, 0, listing_out),
            console::kShaderLibOk);
  const std::vector<uint8_t> listing = Bytes(Read(listing_out));
  CompiledCodeRelease(Read(listing_out));
  // The line breaks on both sides make the search match the whole statement and not part of a
  // longer one.
  EXPECT_NE(std::string(listing.begin(), listing.end()).find("\nparameters 1\n"), std::string::npos);
  EXPECT_EQ(Compile(std::string(listing.begin(), listing.end()), kPixelProfile).first, code);
}

TEST_F(ShaderCompileTest, EachFailureClassGivesItsErrorCode) {
  // The cases that append a statement to this text start from a program that compiles, so the
  // added line is what fails.
  const std::string pixel = gt::CompiledShaderText(PixelProgram());
  // The limit cases lie just outside their ranges: 65 registers where 64 are allowed, constant 256
  // where 255 is the last, and parameter register 2 in a program that has only r0 and r1.
  const struct Case {
    const char* name;
    std::string text;
    uint32_t profile;
    int32_t code;
  } cases[] = {
      {"unknown statement", pixel + "branch 3\n", kPixelProfile, kShaderErrorCodeSyntax},
      {"no shader statement", "registers 2\ncode 0\n", kPixelProfile, kShaderErrorCodeSyntax},
      {"a malformed number", "shader pixel\nregisters two\n", kPixelProfile, kShaderErrorCodeSyntax},
      {"registers past 64", "shader pixel\nregisters 65\ncode 0\n", kPixelProfile, kShaderErrorCodeLimit},
      {"constant register past 255", pixel + "constant 256 0 0 0 0\n", kPixelProfile, kShaderErrorCodeLimit},
      {"an input of a pixel program", "shader pixel\ninput 0 0 0\n", kPixelProfile, kShaderErrorCodeProgram},
      {"parameters of a vertex program", "shader vertex\nparameters 1\n", kVertexProfile, kShaderErrorCodeProgram},
      {"parameters past the registers", pixel + "parameters 2\n", kPixelProfile, kShaderErrorCodeLimit},
      {"parameters past the interpolators", pixel + "parameters 16\n", kPixelProfile, kShaderErrorCodeLimit},
      {"a pixel text for a vertex profile", pixel, kVertexProfile, kShaderErrorCodeProgram},
      {"a missing include", "#include \"nothing.fx\"\n" + pixel, kPixelProfile, kShaderErrorCodeOther},
      {"an #if without #endif", "#if 1\n" + pixel, kPixelProfile, kShaderErrorCodeOther},
      {"an #error", "#error stop\n" + pixel, kPixelProfile, kShaderErrorCodeOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [code, error] = Compile(c.text, c.profile);
    // A failure gives a code and no bytes: the two results exclude each other.
    EXPECT_TRUE(code.empty());
    EXPECT_EQ(error, c.code);
  }
}

// HLSL goes to the compiler behind the same entry: code of the profile's kind, or the compiler's
// message at the line of the text it came from.
TEST_F(ShaderCompileTest, HlslCompilesBehindTheSameEntry) {
  const std::string pixel =
      "float4 tint : register(c1);\n"
      "float4 main(float4 colour : COLOR0) : COLOR0 { return colour * tint + 0.5; }\n";
  const auto [code, error] = Compile(pixel, kPixelProfile);
  ASSERT_EQ(error, 0);
  // The size is checked first, because the copy below reads a whole header from the vector.
  ASSERT_GE(code.size(), sizeof(console::GpuShaderCode));
  console::GpuShaderCode header{};
  std::memcpy(&header, code.data(), sizeof(header));
  EXPECT_EQ(uint32_t(header.magic), console::kGpuShaderCodeMagic);
  EXPECT_EQ(uint32_t(header.type), console::kGpuShaderTypePixel);
  EXPECT_EQ(uint32_t(header.constant_count), 1u);  // the literal 0.5, next to c1

  // The first two refusals count as syntax errors. The third text is well formed and is refused
  // for what it asks of the compiler, so it gets the program class.
  const struct Case {
    const char* name;
    std::string text;
    uint32_t profile;
    int32_t code;
  } cases[] = {
      {"a syntax error", "float4 main() : COLOR0 {\n  return 1 +;\n}\n", kPixelProfile, kShaderErrorCodeSyntax},
      {"no entry function", "float4 other() : COLOR0 { return 1; }\n", kPixelProfile, kShaderErrorCodeSyntax},
      {"a kept loop counted down, outside what the compiler takes yet",
       "float4 main(float4 c : COLOR0) : COLOR0 { [loop] for (int i = 4; i > 0; i--) c = c * c.yzwx; return c; }\n",
       kPixelProfile,
       kShaderErrorCodeProgram},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [refused, refusal] = Compile(c.text, c.profile);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(refusal, c.code);
  }

  // A kept loop of a literal count: its count follows the code, a default of the table.
  const auto [kept, kept_error] =
      Compile("float4 main(float4 c : COLOR0) : COLOR0 { [loop] for (int i = 0; i < 4; i++) c = c * c.yzwx; return c; }\n",
              kPixelProfile);
  ASSERT_EQ(kept_error, 0);
  console::GpuShaderCode kept_header{};
  std::memcpy(&kept_header, kept.data(), sizeof(kept_header));
  // The table starts behind the header, the constants and the microcode words of four bytes each.
  // The sum has no term for inputs, since this is a pixel program.
  const size_t table_at = sizeof(kept_header) + uint32_t(kept_header.constant_count) * sizeof(console::GpuShaderConstant) +
                          uint32_t(kept_header.microcode_words) * 4;
  ASSERT_GT(kept.size(), table_at);
  const auto table = console::ParseShaderConstantTable(kept.data() + table_at, kept.size() - table_at);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ(table->front().register_set, console::ShaderRegisterSet::kInt4);
  // The loop's register holds the count 4, the start 0 and the step 1, as "int i = 0; i < 4; i++"
  // asks.
  EXPECT_EQ(table->front().default_value, (std::vector<uint32_t>{4, 0, 1, 0}));
  // The listing names the default too.
  const uint32_t listing_out = Word();
  ASSERT_EQ(console::ShaderLibDisassemble(Text(std::string(kept.begin(), kept.end())), 0, 0, listing_out),
            console::kShaderLibOk);
  const std::vector<uint8_t> listing = Bytes(Read(listing_out));
  CompiledCodeRelease(Read(listing_out));
  EXPECT_NE(std::string(listing.begin(), listing.end()).find("// table $loop4 i0 1 default 4 0 1 0\n"), std::string::npos);

  // The message names the line of the source that the compiler refused, and the column in that line
  // as the preprocessor expanded it ("  return 1 +;").
  const std::string text = "#define ONE 1\nfloat4 main() : COLOR0 {\n  return ONE +;\n}\n";
  const uint32_t errors_out = Word(), code_out = Word();
  // Goes to the library directly, because the game's ShaderCompile reduces the message to an error
  // code.
  EXPECT_EQ(console::ShaderLibCompileEntryB(Text(text), uint32_t(text.size()), 0, 0, Text("ps_3_0"), 0, code_out,
                                            errors_out),
            console::kShaderLibFail);
  ASSERT_NE(Read(errors_out), 0u);
  const std::vector<uint8_t> message = Bytes(Read(errors_out));
  // The line is 3 although the definition stands above it, so directive lines are counted. The
  // semicolon is column 13 after ONE has become 1; in the text as written it would be column 15.
  EXPECT_NE(std::string(message.begin(), message.end()).find("memory(3,13): error X3018:"), std::string::npos)
      << std::string(message.begin(), message.end());
  CompiledCodeRelease(Read(errors_out));
}

// A refusal after the front end names its source line, the column its statement starts at, and
// the construct as HLSL writes it.
TEST_F(ShaderCompileTest, ABackEndRefusalNamesItsLineAndConstruct) {
  const std::string text =
      "#define TWO 2\nfloat4x4 m : register(c0);\nfloat4 main(float4 p : POSITION) : POSITION {\n"
      "  float4 q = p * TWO;\n  return isinf(q.x) ? q : mul(q, mul(m, m));\n}\n";
  const uint32_t errors_out = Word(), code_out = Word();
  EXPECT_EQ(console::ShaderLibCompileEntryB(Text(text), uint32_t(text.size()), 0, 0, Text("vs_3_0"), 0, code_out,
                                            errors_out),
            console::kShaderLibFail);
  ASSERT_NE(Read(errors_out), 0u);
  const std::vector<uint8_t> bytes = Bytes(Read(errors_out));
  const std::string message(bytes.begin(), bytes.end());
  EXPECT_NE(message.find("memory(5,3): error X5608: isinf"), std::string::npos) << message;
  CompiledCodeRelease(Read(errors_out));
}

// A sum of 11,000 terms (44 KB, well inside the text bound) overflowed the front end's stack on
// the game's path: the game's compile and the library's entry with ps_3_0 now refuse it as past a
// bound. In a child process, one for both paths: guest memory is shared with it.
TEST_F(ShaderCompileTest, AnExpressionOfTooManyTermsIsALimitOnTheGamesPath) {
  // One term and 10,999 additions of four characters each: nearly all of the text's size is the
  // chain itself.
  std::string text = "float4 main(float4 c : COLOR0) : COLOR0 {\n  return c";
  for (int i = 1; i < 11000; ++i) text += " + c";
  text += ";\n}\n";
  // The library call's text, profile and outputs are prepared before the child starts. The word at
  // outs receives the code and the one at outs + 4 the message.
  const uint32_t source = Text(text), profile = Text("ps_3_0"), outs = Zeroed(8);
  // The child exits with 0 only if both paths report the limit and no code was made. A stack
  // overflow would end the child by a signal, which fails this expectation without taking the
  // other tests down.
  EXPECT_EXIT(
      {
        const int32_t game = Compile(text, kPixelProfile).second;
        const uint32_t status =
            console::ShaderLibCompileEntryB(source, uint32_t(text.size()), 0, 0, profile, 0, outs, outs + 4);
        const bool limit = Read(outs + 4) != 0 && ShaderErrorCode(CompiledCodeData(Read(outs + 4))) == kShaderErrorCodeLimit;
        std::_Exit(game == kShaderErrorCodeLimit && status == console::kShaderLibFail && Read(outs) == 0 && limit ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A chain of 16,000 functions, each returning the one before (700 KB, inside the text bound),
// held the game's compile for minutes in the front end and the optimiser: the game's compile and
// the library's entry refuse it as past a bound before them.
TEST_F(ShaderCompileTest, AChainOfFunctionsIsALimitOnTheGamesPath) {
  std::string text = "float f0(float x) { return x; }\n";
  // Each function calls the one defined just before it, so f15999 reaches f0 through 15,999 calls.
  // The nesting is in the calls, while each expression stays short.
  for (int i = 1; i < 16000; ++i) text += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) + "(x) + 1.0; }\n";
  text += "float4 main(float4 c : COLOR0) : COLOR0 { return f15999(c.x); }\n";
  // Both paths run in the test process itself: a refusal before the front end returns quickly and
  // needs no child to contain it.
  EXPECT_EQ(Compile(text, kPixelProfile).second, kShaderErrorCodeLimit);
  const uint32_t outs = Zeroed(8);
  EXPECT_EQ(console::ShaderLibCompileEntryB(Text(text), uint32_t(text.size()), 0, 0, Text("ps_3_0"), 0, outs, outs + 4),
            console::kShaderLibFail);
  EXPECT_EQ(Read(outs), 0u);
  // The message must exist before its text is read, and it is released at the end since the caller
  // owns it.
  ASSERT_NE(Read(outs + 4), 0u);
  EXPECT_EQ(ShaderErrorCode(CompiledCodeData(Read(outs + 4))), kShaderErrorCodeLimit);
  CompiledCodeRelease(Read(outs + 4));
}

// An HLSL program's buffer holds its code and then its constant table, which the listing names.
TEST_F(ShaderCompileTest, AnHlslProgramsBufferCarriesItsConstantTable) {
  const std::string pixel =
      "sampler2D base : register(s2); float4x4 m : register(c4); bool fog : register(b3);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 { float4 c = tex2D(base, t.xy) + mul(m, t);\n"
      "  if (fog) c = c * 0.5; return c; }\n";
  const auto [code, error] = Compile(pixel, kPixelProfile);
  ASSERT_EQ(error, 0);
  console::GpuShaderCode header{};
  std::memcpy(&header, code.data(), sizeof(header));
  // Unlike a fixed offset, this sum follows the counts in the header, so it holds for whatever
  // number of literals the compiler stored.
  const size_t table_at = sizeof(header) + uint32_t(header.input_count) * sizeof(console::GpuShaderInput) +
                          uint32_t(header.constant_count) * sizeof(console::GpuShaderConstant) +
                          uint32_t(header.microcode_words) * 4;
  ASSERT_GT(code.size(), table_at);
  const std::optional<std::vector<console::ShaderConstantTableEntry>> table =
      console::ParseShaderConstantTable(code.data() + table_at, code.size() - table_at);
  ASSERT_TRUE(table);
  std::vector<std::tuple<std::string, console::ShaderRegisterSet, uint32_t, uint32_t>> entries;
  // Only the name, the set and the register range are compared; other fields of an entry are left
  // out of the check.
  for (const auto& e : *table) entries.emplace_back(e.name, e.register_set, e.register_index, e.register_count);
  using Set = console::ShaderRegisterSet;
  // The order is not that of the declarations: m comes before fog, and base, declared first, comes
  // last. The matrix takes four registers, c4 to c7.
  EXPECT_EQ(entries, (std::vector<std::tuple<std::string, Set, uint32_t, uint32_t>>{
                         {"m", Set::kFloat4, 4, 4}, {"fog", Set::kBool, 3, 1}, {"base", Set::kSampler, 2, 1}}));

  // The listing names them in comments; compiled back, it is the code without its table.
  const uint32_t code_at = Text(std::string(code.begin(), code.end()));
  const uint32_t listing_out = Word();
  ASSERT_EQ(console::ShaderLibDisassemble(code_at, 0, 0, listing_out), console::kShaderLibOk);
  const std::vector<uint8_t> listing_bytes = Bytes(Read(listing_out));
  const std::string listing(listing_bytes.begin(), listing_bytes.end());
  CompiledCodeRelease(Read(listing_out));
  EXPECT_NE(listing.find("// table m c4 4\n// table fog b3 1\n// table base s2 1\n"), std::string::npos) << listing;
  const auto [again, again_error] = Compile(listing, kPixelProfile);
  EXPECT_EQ(again_error, 0);
  // The comment lines with the table are dropped when the listing is compiled, so the result
  // equals the first table_at bytes of the original code.
  EXPECT_EQ(again, std::vector<uint8_t>(code.begin(), code.begin() + long(table_at)));

  // A record whose name lies past the table's end, or a table past memory, makes no listing.
  const uint32_t record = code_at + uint32_t(table_at + sizeof(console::ShaderConstantTableHeader));
  // The name is an offset, and this one lies almost four gigabytes on, far past a table of three
  // entries.
  At<console::ShaderConstantTableRecord>(record).name = 0xFFFFFF00u;
  EXPECT_EQ(console::ShaderLibDisassemble(code_at, 0, 0, listing_out), console::kShaderLibFail);
  At<console::ShaderConstantTableHeader>(code_at + uint32_t(table_at)).size = 0x7FFFFFF0u;
  EXPECT_EQ(console::ShaderLibDisassemble(code_at, 0, 0, listing_out), console::kShaderLibFail);
  // The outputs of both failed calls are 0, so there is no listing to release.
  EXPECT_EQ(Read(listing_out), 0u);
}

// Without a profile HLSL takes its kind from the compile flags; a profile names the kind itself.
TEST_F(ShaderCompileTest, CompileFlagsNameTheKindWithoutAProfile) {
  const std::string text = "float4 main(float4 c : COLOR0) : COLOR0 { return c * 2.0; }\n";
  const uint32_t source = Text(text), outs = Zeroed(8);
  // The status and the kind of the code made (kNone without code).
  constexpr uint32_t kNone = 0xFF;
  // Reads the kind before releasing the code, then releases whichever outputs were filled. That
  // lets the calls below use the same two words again without leaking a message.
  const auto compile = [&](uint32_t profile, uint32_t flags) {
    const uint32_t status =
        console::ShaderLibCompileEntryB(source, uint32_t(text.size()), 0, 0, profile, flags, outs, outs + 4);
    uint32_t type = kNone;
    if (Read(outs) != 0) type = At<console::GpuShaderCode>(CompiledCodeData(Read(outs))).type;
    for (uint32_t out : {Read(outs), Read(outs + 4)}) {
      if (out != 0) CompiledCodeRelease(out);
    }
    return std::pair{status, type};
  };
  using Result = std::pair<uint32_t, uint32_t>;
  // The bit 0x10 beside the pixel flag does not disturb the choice.
  EXPECT_EQ(compile(0, console::kShaderCompilePixel | 0x10), Result(console::kShaderLibOk, console::kGpuShaderTypePixel));
  EXPECT_EQ(compile(0, console::kShaderCompileVertex), Result(console::kShaderLibOk, console::kGpuShaderTypeVertex));
  // Neither flag and both flags are alike refused: the kind has to be named by exactly one of
  // them.
  EXPECT_EQ(compile(0, 0), Result(console::kShaderLibFail, kNone));
  EXPECT_EQ(compile(0, console::kShaderCompileVertex | console::kShaderCompilePixel), Result(console::kShaderLibFail, kNone));
  // The game's checked compile flags its xvs_3_1 profile as a pixel one: the profile holds.
  EXPECT_EQ(compile(Text("vs_3_0"), console::kShaderCompilePixel), Result(console::kShaderLibOk, console::kGpuShaderTypeVertex));
}

// The class depends on the digits that follow "error X", not on the words of the message. Digits
// without that marker, a marker without digits and an unlisted number all end in the class for
// other errors.
TEST_F(ShaderCompileTest, TheErrorCodeIsTheNumberBehindTheMarker) {
  const struct Case {
    const char* text;
    int32_t code;
  } cases[] = {{"memory(3,1): error X4507: too many", kShaderErrorCodeLimit},
               {"a(1,1): error X3018: x", kShaderErrorCodeSyntax},
               {"error X5608", kShaderErrorCodeProgram},
               {"error X1234: other", kShaderErrorCodeOther},
               {"3018 without the marker", kShaderErrorCodeOther},
               {"error X", kShaderErrorCodeOther}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShaderErrorCode(Text(c.text)), c.code);
  }
}

TEST_F(ShaderCompileTest, ThePreprocessorTakesDefinitionsConditionsAndIncludesByBaseName) {
  // The include table's entry 0 ("common") defines INCLUDE_0 as 1, entry 1 ("common_vs") INCLUDE_1.
  const std::string text =
      "#include \"shaders/common.fx\"\n"
      "shader pixel\n"
      "#if INCLUDE_0 == 1 && defined(REGS) && !defined(INCLUDE_1)\n"
      "registers REGS\n"
      "#elif 1\n"
      "registers 9\n"
      "#else\n"
      "registers 10\n"
      "#endif\n"
      "#ifdef NOWHERE\n"
      "bogus\n"
      "#endif\n"
      "#define WORD 0x10000001\n"
      "code WORD WORD\n";
  // The condition needs all three parts: INCLUDE_0 is 1 through the include, REGS comes from the
  // caller's list, and INCLUDE_1 stays undefined because only entry 0 was included. So REGS gives
  // 5 registers and the two uses of WORD give 2 code words. The bogus statement would be a syntax
  // error if its branch were read.
  const auto [code, error] = Compile(text, kPixelProfile, Defines({{"REGS", "5"}}));
  ASSERT_EQ(error, 0);
  const console::GpuShaderCode& header = *reinterpret_cast<const console::GpuShaderCode*>(code.data());
  EXPECT_EQ(header.register_count, 5u);
  EXPECT_EQ(header.microcode_words, 2u);

  // Without the definition the #elif branch is taken.
  const auto [other, other_error] = Compile(text, kPixelProfile);
  ASSERT_EQ(other_error, 0);
  // Without REGS the first condition is false, and "#elif 1" wins over the #else that follows it.
  EXPECT_EQ(reinterpret_cast<const console::GpuShaderCode*>(other.data())->register_count, 9u);
}

// What the include handler gives, and the handler itself, are the caller's memory: a range across
// the start of the high view is refused (in a child process, which a read across would crash).
TEST_F(ShaderCompileTest, IncludesAcrossTheStartOfTheHighViewAreRefused) {
  // In this style the child runs the test program anew up to this statement instead of going on
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both pages are committed, so memory exists on each side of the boundary and the refusal does
  // not come from a missing page.
  ASSERT_TRUE(memory().Commit(0xDFFFF000, 0x1000));
  ASSERT_TRUE(memory().Commit(0xE0000000, 0x1000));
  const std::string text = "#include \"shaders/common.fx\"\nshader pixel\nregisters 2\ncode 0x10000001\n";
  // The data starts 16 bytes below 0xE0000000 and is 32 bytes long, so half of it lies on each
  // side. The table is changed only in the child, and the table in the parent process keeps its
  // entry.
  EXPECT_EXIT(
      {
        g_shader_include_table->entries[0].data = 0xDFFFFFF0u;  // its 32 bytes across
        g_shader_include_table->entries[0].size = 32u;
        std::_Exit(Compile(text, kPixelProfile).second == kShaderErrorCodeOther ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const uint32_t source = Text(text), code_out = Word(), errors_out = Word();
  // The handler's first word is four bytes at 0xDFFFFFFE: two bytes below the boundary and two
  // above it.
  EXPECT_EXIT(std::_Exit(console::ShaderLibCompileEntry(source, uint32_t(text.size()), 0, 0xDFFFFFFE, 0, Text("ps_3_0"), 0,
                                                      code_out, errors_out) == console::kShaderLibFail
                            ? 0
                            : 1),
              ::testing::ExitedWithCode(0), "")
      << "a handler whose class table word runs across";
}

TEST_F(ShaderCompileTest, IncludeLookupMatchesTheBaseNameAsAPrefix) {
  const uint32_t data = Word(), size = Word();
  const ShaderIncludeTable& table = *g_shader_include_table;
  // Folders and the extension are cut off, and what is left must be the beginning of an entry's
  // name. The first such entry wins: "comm" gives entry 0 although entry 1 begins with it too.
  // "commonx" is longer than the name it resembles, so it does not match, and an empty base name
  // matches nothing rather than everything.
  const struct Case {
    const char* path;
    int entry;  // -1: not found
  } cases[] = {{"shaders/common.fx", 0},   {"common", 0},          {"a/b/comm.h", 0},       {"common_vs.h", 1},
               {"dir\\lighting.inc", 2}, {"interf", 14},         {"shaders/.fx", -1},     {"", -1},
               {"missing.fx", -1},       {"commonx", -1},
               {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A recognisable value is put in the output first, so that a lookup that fails and still
    // writes there is noticed.
    At<be<uint32_t>>(data) = 0x1234u;
    const uint32_t result = ShaderIncludeLookup(0, Text(c.path), data, size);
    if (c.entry < 0) {
      EXPECT_EQ(result, kShaderIncludeNotFound);
      EXPECT_EQ(Read(data), 0x1234u) << "the outputs are left alone";
    } else {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(Read(data), table.entries[c.entry].data);
      EXPECT_EQ(Read(size), table.entries[c.entry].size);
    }
  }
}

TEST_F(ShaderCompileTest, IncludeOpenAnswersOnlyLocalRequestsWithBothOutputs) {
  const uint32_t data = Word(), size = Word(), name = Text("common.fx");
  // The second argument is the kind of include, 0 for the quoted form. The next two calls each
  // lack one of the outputs, and all three must leave the data word alone.
  EXPECT_EQ(ShaderIncludeOpen(0, 1, name, 0, data, size), kShaderIncludeInvalidCall);
  EXPECT_EQ(ShaderIncludeOpen(0, 0, name, 0, data, 0), kShaderIncludeInvalidCall);
  EXPECT_EQ(ShaderIncludeOpen(0, 0, name, 0, 0, size), kShaderIncludeInvalidCall);
  EXPECT_EQ(Read(data), 0u);
  EXPECT_EQ(ShaderIncludeOpen(0, 0, name, 0, data, size), 0u);
  EXPECT_EQ(ShaderIncludeClose(0, Read(data)), 0u);  // built-in data: not freed
  EXPECT_EQ(Read(data), g_shader_include_table->entries[0].data);
  // A <name> include reaches the handler as kind 1 and is refused.
  EXPECT_EQ(Compile("#include <common.fx>\n" + gt::CompiledShaderText(PixelProgram()), kPixelProfile).second,
            kShaderErrorCodeOther);
}

TEST_F(ShaderCompileTest, RecordsCountTheirCodeUntilTheLastReference) {
  const uint32_t code_out = Word();
  const std::string text = gt::CompiledShaderText(VertexProgram());
  // No profile is passed: this text names its kind itself in its shader statement.
  ASSERT_EQ(console::ShaderLibCompileEntryB(Text(text), uint32_t(text.size()), 0, 0, 0, 0, code_out, 0), 0u);
  const uint32_t compiled = Read(code_out);
  // The size is read before the build, because the build gives up the compiled buffer.
  const uint32_t bytes = At<console::ShaderBuffer>(compiled).size;
  const uint32_t record = GpuBufferBuildA(compiled);
  ASSERT_NE(record, 0u);
  GpuBufferRecord& r = At<GpuBufferRecord>(record);
  // A new record has no references. Whoever keeps it sets or raises the count, and a release is
  // only correct after that.
  EXPECT_EQ(r.ref_count, 0u);
  EXPECT_EQ(r.size, bytes);
  EXPECT_EQ(*g_gpu_memory_count, bytes);

  // The buffer word goes in as well as out: a non-zero address in it is used as the target, while
  // 0 asks for a new block.
  const uint32_t copy = Zeroed(bytes), buffer = Word(copy), size = Word();
  EXPECT_EQ(ShaderCodeCopy(record, buffer, size), 1u);
  EXPECT_EQ(Read(buffer), copy) << "a caller's buffer is used as it is";
  EXPECT_EQ(Read(size), bytes);
  EXPECT_EQ(std::memcmp(&At<uint8_t>(copy), gt::CompiledShaderCode(VertexProgram()).data(), bytes), 0);

  // A pair shared by two holders keeps its records at the first release.
  const uint32_t pair = BufferPairCreate();
  ASSERT_NE(pair, 0u);
  At<BufferPairRecord>(pair).shader_b = record;
  At<BufferPairRecord>(pair).ref_count = 2;
  // Stands for the one reference that the pair holds on its vertex record.
  r.ref_count = 1;
  // The first release only lowers the pair's count from 2 to 1. The second reaches 0 and passes
  // the release on to the record, which takes its bytes off the GPU count.
  BufferPairRelease(pair);
  EXPECT_EQ(At<BufferPairRecord>(pair).ref_count, 1u);
  EXPECT_EQ(*g_gpu_memory_count, bytes);
  BufferPairRelease(pair);
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

TEST_F(ShaderCompileTest, ABuildThatMakesNoShaderStillReleasesTheCompiledCode) {
  // The result of a failed compile can be handed straight on: no code in, no record out.
  EXPECT_EQ(GpuBufferBuildB(0), 0u);
  const uint32_t code_out = Word();
  const std::string text = gt::CompiledShaderText(VertexProgram());
  ASSERT_EQ(console::ShaderLibCompileEntryB(Text(text), uint32_t(text.size()), 0, 0, 0, 0, code_out, 0), 0u);
  const uint32_t compiled = Read(code_out);
  console::ShaderBufferAddRef(compiled);  // keeps it readable after the build's release
  EXPECT_EQ(GpuBufferBuildB(compiled), 0u) << "vertex code makes no pixel shader";
  // The extra reference made two. One is left, so the build released its own although it made no
  // record.
  EXPECT_EQ(At<console::ShaderBuffer>(compiled).references, 1u);
  EXPECT_EQ(*g_gpu_memory_count, 0u);
  CompiledCodeRelease(compiled);
  GpuBufferReleaseRefA(0);  // a failed build's 0 is dropped without a write
}

TEST_F(ShaderCompileTest, ABufferWithoutItsObjectTakesNothingOffTheCount) {
  const uint32_t record = Zeroed(sizeof(GpuBufferRecord));
  At<GpuBufferRecord>(record).size = 64;
  *g_gpu_memory_count = 100;
  // The record claims 64 bytes but has no resource. Taking them off would leave 36 on the counter
  // for memory that was not counted in.
  GpuBufferRelease(record);
  EXPECT_EQ(*g_gpu_memory_count, 100u);
}

// Adds a started engine, so that compiled shaders are also entered in its cache. The reference
// counts here are therefore higher than in the tests that run without an engine.
class ShaderSourceTest : public ShaderCompileTest {
 protected:
  void SetUp() override {
    ShaderCompileTest::SetUp();
    if (HasFatalFailure()) return;
    core::MovieLocksStaticInit();  // the engine starts the movie threads
    EngineInit();
    ASSERT_NE(*g_engine, 0u);
    // Taken after the start, as the value the counter has to return to when a test leaves no
    // shader behind.
    engine_memory_ = *g_gpu_memory_count;  // the shape manager's buffers
  }
  void TearDown() override {
    // The engine goes first, while the device and the heap of the base fixtures still exist.
    EngineShutdown();
    ShaderCompileTest::TearDown();
  }
  // Looks the shader up with origin 1, which is part of the key: an entry with the same kind and
  // id but another origin is not the one meant.
  uint32_t Find(uint32_t kind, uint32_t id) {
    const uint32_t key = Zeroed(kContainerKeySize);
    At<ContainerKey>(key).kind = kind;
    At<ContainerKey>(key).word0 = id;
    At<ContainerKey>(key).origin = 1;
    return cache::ContainerFindEntry(*g_engine, key, 0);
  }
  uint32_t engine_memory_ = 0;
};

TEST_F(ShaderSourceTest, AShaderIsCompiledOnceAndFoundByKindAndId) {
  const uint32_t vertex = Text(gt::CompiledShaderText(VertexProgram()));
  const uint32_t pixel = Text(gt::CompiledShaderText(PixelProgram()));
  const uint32_t out = Word(), again = Word(), other = Word();
  // The id comes last and serves as the key's word, so it decides whether the text is compiled at
  // all.
  ASSERT_EQ(ShaderSourceLoadB(0, vertex, out, 4), 1u);
  const uint32_t wrapper = Read(out);
  ASSERT_NE(wrapper, 0u);
  // The caller's reference, and the cache's entry and microcode record hold one each.
  EXPECT_EQ(At<GpuBufferRecord>(wrapper).ref_count, 3u);
  ASSERT_NE(Find(kContainerKindShaderB, 4), 0u);
  EXPECT_EQ(At<ShaderEntry>(Find(kContainerKindShaderB, 4)).object, wrapper);

  // The second request compiles nothing: the text is not even read.
  ASSERT_EQ(ShaderSourceLoadB(0, Text("not a shader"), again, 4), 1u);
  EXPECT_EQ(Read(again), wrapper);
  EXPECT_EQ(At<GpuBufferRecord>(wrapper).ref_count, 4u);

  // Kind 8 with the same id is another key.
  EXPECT_EQ(Find(kContainerKindShaderA, 4), 0u);
  ASSERT_EQ(ShaderSourceLoadA(0, pixel, other, 4), 1u);
  EXPECT_NE(Read(other), wrapper);
  EXPECT_NE(Find(kContainerKindShaderA, 4), 0u);
}

TEST_F(ShaderSourceTest, AFailedCompileStoresNothing) {
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"a compile error", "shader vertex\nregisters 99\n"},
      {"a pixel text for the vertex profile", gt::CompiledShaderText(PixelProgram())},
      // Code without an error, but no shader: the input names no fetch of the program.
      {"code the library makes no shader of", "shader vertex\nregisters 2\ninput 0x7FFF 0 0\ncode 0 0 0\n"},
  };
  // A new id for each case, so that an entry left by one failure could not answer for the next.
  uint32_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-zero start value shows that the failure itself clears the output.
    const uint32_t out = Word(0x5555);
    EXPECT_EQ(ShaderSourceLoadB(0, Text(c.text), out, id), 0u);
    EXPECT_EQ(Read(out), 0u);
    EXPECT_EQ(Find(kContainerKindShaderB, id), 0u);
    // A record made and given up on the way must also have given back its share of the count.
    EXPECT_EQ(*g_gpu_memory_count, engine_memory_);
    ++id;
  }
}

// Cut and flipped texts and codes: the library answers each without reading past what it was
// given, and every listing it gives compiles back to the code it lists.
TEST_F(ShaderCompileTest, DamagedInputIsRefusedOrListsBack) {
  const std::string sample = gt::CompiledShaderText(VertexProgram());
  const std::vector<uint8_t> code = gt::CompiledShaderCode(VertexProgram());
  const uint32_t outs = Zeroed(8);
  uint32_t compiled = 0;
  for (size_t cut = 0; cut <= sample.size(); cut += 3) {
    // The entry equal to cut stands for no flip at all. With cut = 36 the list is 36, 0, 17 and
    // 34: the plain cut and three texts with one changed character.
    std::vector<size_t> flips = {cut};  // cut: the text as cut
    for (size_t flip = 0; flip < cut; flip += 17) flips.push_back(flip);
    for (size_t flip : flips) {
      std::string text = sample.substr(0, cut);
      // Changes bits 0 and 5 of one character, which turns "s" into "R", for example.
      if (flip < cut) text[flip] = char(text[flip] ^ 0x21);
      const uint32_t source = Text(text);
      const uint32_t status = console::ShaderLibCompileEntryB(source, uint32_t(text.size()), 0, 0, 0, 0, outs, outs + 4);
      // Freed at once, since the loops run through a great many texts and each one takes a block
      // of guest memory.
      core::HeapFreeLocked(source);
      if (status != 0) {
        // A refusal must come with a message and without code, whatever the damage was.
        ASSERT_NE(Read(outs + 4), 0u) << text;
        EXPECT_EQ(Read(outs), 0u);
        CompiledCodeRelease(Read(outs + 4));
        continue;
      }
      ++compiled;
      const std::vector<uint8_t> bytes = Bytes(Read(outs));
      const uint32_t at = Text(std::string(bytes.begin(), bytes.end()));
      // The bytes were copied out before, so the buffer can go while the comparison still has
      // them.
      CompiledCodeRelease(Read(outs));
      ASSERT_EQ(console::ShaderLibDisassemble(at, 0, 0, outs), 0u) << text;
      core::HeapFreeLocked(at);
      const std::vector<uint8_t> listing = Bytes(Read(outs));
      CompiledCodeRelease(Read(outs));
      // A text that was damaged but still compiles is held to the same rule as a sound one: its
      // listing gives the identical code.
      EXPECT_EQ(Compile(std::string(listing.begin(), listing.end()), 0xFF).first, bytes) << text;
    }
  }
  // Makes sure that some text got as far as the listing check. If all were refused, the loop would
  // pass without testing it.
  EXPECT_GT(compiled, 0u);
  for (size_t cut = 0; cut < code.size(); cut += 5) {
    const uint32_t at = Text(std::string(code.begin(), code.begin() + long(cut)));
    // Replaces the terminating zero that Text adds, the one byte of the block behind the cut code.
    At<uint8_t>(at + uint32_t(cut)) = 0xFF;  // past the cut the header's counts read no code
    const uint32_t listing_out = Word();
    // Either answer is accepted here. What counts is that the call returns, and that a listing it
    // does make is released.
    if (console::ShaderLibDisassemble(at, 0, 0, listing_out) == 0) CompiledCodeRelease(Read(listing_out));
  }
}

// A missing file gives an empty string, so a search in it fails and the test reports the text it
// expected.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ShaderCompileTest, DumpsGoToTheLogsFolderOnly) {
  orvix::test::GameFolder folder;
  *g_shader_source_dump_switch = 1;
  *g_shader_listing_dump_switch = 1;
  const std::string text = gt::CompiledShaderText(PixelProgram());
  // One compile with both switches on has to write both files: the source with its profile and
  // definitions, and the listing of the result.
  ASSERT_EQ(Compile(text, kPixelProfile, Defines({{"QUALITY", "2"}})).second, 0);
  const std::filesystem::path logs = folder.path() / "user" / "logs";
  const std::string sources = FileText(logs / "shader_sources.txt");
  // The dump writes the caller's definitions as #define lines in front of the text, so the record
  // shows what the compiler was given.
  EXPECT_NE(sources.find("// profile ps_3_0\n#define QUALITY 2\n" + text), std::string::npos) << sources;
  const std::string listing = FileText(logs / "shader_listing.txt");
  // The listing file must be a complete program. Compiling it is itself dumped, which is how the
  // listing comes to be in the source file for the check below.
  EXPECT_EQ(Compile(listing, kPixelProfile).second, 0) << listing;
  EXPECT_NE(FileText(logs / "shader_sources.txt").find(listing), std::string::npos) << "sources are appended";

  const uint32_t write = Text("w");
  // Each name breaks one rule: it leaves the folder, goes into a subfolder, lacks a file name or
  // only begins with the same letters. An open that is refused returns 0.
  for (const char* name : {"game:\\x.txt", "logs\\..\\x.txt", "logs\\sub\\x.txt", "logs\\", "logsx.txt", "x.txt",
                           "/tmp/x.txt", "logs/.."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(console::GuestFopen(Text(name), write), 0u);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "user" / "x.txt"));
  // The folder's name is accepted in capitals and with a forward slash.
  const uint32_t file = console::GuestFopen(Text("LOGS/plain.txt"), write);
  ASSERT_NE(file, 0u);
  // The result is the number of characters written: "42-x" and the line break make 5.
  EXPECT_EQ(console::GuestFprintf(file, Text("%d-%s\n"), 42, Text("x")), 5);
  EXPECT_EQ(console::GuestFwrite(Text("abc"), 1, 3, file), 3u);
  EXPECT_EQ(console::GuestFread(Word(), 1, 1, file), 0u) << "a write stream does not read";
  EXPECT_EQ(console::GuestFclose(file), 0);
  // Read only after the close, when buffered text has reached the file.
  EXPECT_EQ(FileText(logs / "plain.txt"), "42-x\nabc");
}

}  // namespace
}  // namespace tarn::render::test

namespace tarn::render::test {
namespace {

TEST_F(ShaderSourceTest, BuiltInPairsShareTheirVertexShadersAsTheTablesSay) {
  DeviceRecord& d = Record();
  *g_pixel_shader_profile_id = 12;
  ShaderPairsLoad(record_);
  ASSERT_EQ(d.shader_pairs_loaded, 1u);
  // Slots 0 and 21 stand for the two shared vertex shaders; the other slots are compared with
  // them.
  const uint32_t first = d.shader_b[0], shared21 = d.shader_b[21];
  ASSERT_NE(first, 0u);
  ASSERT_NE(shared21, 0u);
  for (uint32_t k = 0; k < kShaderPairCount; ++k) {
    SCOPED_TRACE(k);
    // These six slots use the shader of slot 21. Slots 25 and 30 have shaders of their own, and
    // the remaining 23 use that of slot 0.
    const bool of21 = k == 11 || k == 17 || k == 21 || k == 23 || k == 24 || k == 29;
    if (k == 25 || k == 30) {
      EXPECT_NE(d.shader_b[k], first);
      EXPECT_NE(d.shader_b[k], shared21);
      EXPECT_NE(d.shader_b[k], 0u);
    } else {
      EXPECT_EQ(d.shader_b[k], of21 ? shared21 : first);
    }
    // The pixel shaders are checked only for being there: whether any are shared is not tested.
    EXPECT_NE(d.shader_a[k], 0u);
  }
  // One reference per slot, and the shader cache's two (its entry and its microcode record).
  constexpr uint32_t kCacheReferences = 2;
  EXPECT_EQ(At<GpuBufferRecord>(first).ref_count, 23u + kCacheReferences) << "one reference per slot";
  EXPECT_EQ(At<GpuBufferRecord>(shared21).ref_count, 6u + kCacheReferences);
  // Takes the shared shader from 8 references to 7, so it must keep its resource. Clearing the
  // slot afterwards keeps a later release from giving back the same reference twice.
  GpuBufferReleaseRefA(d.shader_b[11]);
  d.shader_b[11] = 0;  // its reference is given back
  EXPECT_EQ(At<GpuBufferRecord>(shared21).ref_count, 5u + kCacheReferences) << "the other five keep it";
  EXPECT_NE(At<GpuBufferRecord>(shared21).resource, 0u);

  // A second call loads nothing.
  const uint32_t memory_count = *g_gpu_memory_count;
  ShaderPairsLoad(record_);
  EXPECT_EQ(*g_gpu_memory_count, memory_count);
}

TEST_F(ShaderSourceTest, BelowProfile10NoPairIsLoaded) {
  DeviceRecord& d = Record();
  *g_pixel_shader_profile_id = 9;
  // Values left over in two slots, one of each sort, show that the call clears the slots even when
  // it loads no pair.
  d.shader_b[3] = 0x1234;
  d.shader_a[30] = 0x1234;
  ShaderPairsLoad(record_);
  EXPECT_EQ(d.shader_pairs_loaded, 0u);
  for (uint32_t k = 0; k < kShaderPairCount; ++k) {
    EXPECT_EQ(d.shader_b[k], 0u);
    EXPECT_EQ(d.shader_a[k], 0u);
  }
  // The counter stays at the engine's own share, so no shader was compiled and then dropped.
  EXPECT_EQ(*g_gpu_memory_count, engine_memory_);
}

TEST_F(ShaderCompileTest, StartUpCompilesTheQuadShadersAndDeclaresTheQuad) {
  DeviceBuiltinShadersCreate(record_);
  const DeviceRecord& d = Record();
  ASSERT_NE(d.builtin_shader_b, 0u);
  ASSERT_NE(d.builtin_shader_a, 0u);
  // Without an engine there is no cache to hold references, so each shader has just the device
  // record's one.
  EXPECT_EQ(At<GpuBufferRecord>(d.builtin_shader_b).ref_count, 1u);
  EXPECT_EQ(At<GpuBufferRecord>(d.builtin_shader_a).ref_count, 1u);
  // SetUp set the counter to 0, so the two shaders account for all of it.
  EXPECT_EQ(*g_gpu_memory_count,
            At<GpuBufferRecord>(d.builtin_shader_b).size + At<GpuBufferRecord>(d.builtin_shader_a).size);
  // Each row is a corner as x, y, z, u, v. The v coordinate runs against y: the corners at y = -1
  // have v = 1 and those at y = 1 have v = 0.
  const float expected[4][5] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    const DeviceQuadVertex& v = d.device_quad[i];
    EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.u, v.v}), std::vector<float>(expected[i], expected[i] + 5));
  }
  ASSERT_NE(d.quad_declaration, 0u);
  const console::GpuVertexDeclaration& declaration = At<console::GpuVertexDeclaration>(d.quad_declaration);
  EXPECT_EQ(declaration.element_count, 2u);
  // The second element starts behind the three floats of the position, 3 * 4 = 12 bytes.
  EXPECT_EQ(declaration.elements[1].offset, 12u);
  EXPECT_EQ(declaration.elements[1].usage, 5u);
  // The two sorts of shader have separate release functions, and each record has to go to its own.
  GpuBufferReleaseRefA(d.builtin_shader_b);
  GpuBufferReleaseRefB(d.builtin_shader_a);
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

}  // namespace
}  // namespace tarn::render::test

namespace tarn::render::test {
namespace {

TEST_F(ShaderCompileTest, AWrapperIsFilledAndItsCodeCopiedIntoANewBlock) {
  const uint32_t code_out = Word();
  const std::string text = gt::CompiledShaderText(VertexProgram());
  ASSERT_EQ(console::ShaderLibCompileEntryB(Text(text), uint32_t(text.size()), 0, 0, 0, 0, code_out, 0), 0u);
  const uint32_t record = GpuBufferRecordAlloc();
  ASSERT_NE(record, 0u);
  // The buffer word is 0 here, so ShaderCodeCopy allocates the block itself. With an empty record
  // it must fail before that and leave the word at 0.
  const uint32_t buffer = Word(0), size = Word(0);
  EXPECT_EQ(ShaderCodeCopy(record, buffer, size), 0u) << "no shader, no code";
  EXPECT_EQ(Read(buffer), 0u);
  // Fills a record that was allocated beforehand. Size and GPU count are set here, so the record
  // must be released later to balance the counter.
  ShaderWrapFill(record, Read(code_out));
  const uint32_t bytes = uint32_t(gt::CompiledShaderCode(VertexProgram()).size());
  EXPECT_EQ(At<GpuBufferRecord>(record).size, bytes);
  EXPECT_EQ(*g_gpu_memory_count, bytes);
  ASSERT_EQ(ShaderCodeCopy(record, buffer, size), 1u);
  ASSERT_NE(Read(buffer), 0u);
  EXPECT_EQ(Read(size), bytes);
  EXPECT_EQ(std::memcmp(&At<uint8_t>(Read(buffer)), gt::CompiledShaderCode(VertexProgram()).data(), bytes), 0);
  // The block made by the copy belongs to the caller and does not go away with the record.
  core::HeapFreeLocked(Read(buffer));
  // The record came without a reference. Setting one lets the single release below reach 0 and
  // free the shader.
  At<GpuBufferRecord>(record).ref_count = 1;
  GpuBufferReleaseRefA(record);
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

TEST_F(ShaderCompileTest, TheDeclarationTableIsReplacedByEmptyEntries) {
  DeviceRecord& d = Record();
  // Three entries of four bytes, one guest address each; 0 is an empty one.
  VertexDeclTableReset(record_, 3);
  ASSERT_NE(d.vertex_declarations, 0u);
  EXPECT_EQ(d.vertex_declaration_count, 3u);
  // A declaration in the table is released with it.
  const uint32_t elements = Zeroed(2 * sizeof(console::GpuVertexElement));
  At<console::GpuVertexElement>(elements + 12).stream = console::kGpuDeclarationEnd;
  At<console::GpuVertexElement>(elements + 12).type = 0xFFFFFFFFu;
  const uint32_t declaration = console::GpuCreateVertexDeclaration(elements);
  ASSERT_NE(declaration, 0u);
  console::GpuBindStateObject(device_, declaration);  // the device's reference keeps it readable
  // Puts the declaration in the second entry, which hands the reference from its creation to the
  // table.
  At<be<uint32_t>>(d.vertex_declarations + 4) = declaration;
  const uint32_t refs = At<console::GpuVertexDeclaration>(declaration).ref_count;
  // A count of 0 releases the old table and makes no new one. The declaration loses exactly the
  // table's reference, and the device still holds its own.
  VertexDeclTableReset(record_, 0);
  EXPECT_EQ(d.vertex_declarations, 0u);
  EXPECT_EQ(d.vertex_declaration_count, 0u);
  EXPECT_EQ(At<console::GpuVertexDeclaration>(declaration).ref_count, refs - 1);
}

}  // namespace
}  // namespace tarn::render::test

namespace tarn::render::test {
namespace {

TEST_F(ShaderCompileTest, CompileWrapGivesAPixelRecordOrNothing) {
  *g_pixel_shader_profile_id = 12;
  const uint32_t error = Word();
  // The profile is not an argument: it comes from the global set above, where 12 is ps_3_0. The 0
  // stands for an empty definition list.
  const uint32_t record = ShaderCompileWrap(Text(gt::CompiledShaderText(PixelProgram())), 0, error);
  ASSERT_NE(record, 0u);
  EXPECT_NE(At<GpuBufferRecord>(record).resource, 0u);
  EXPECT_EQ(*g_gpu_memory_count, At<GpuBufferRecord>(record).size);
  // The wrapped record starts without a reference, so one is set for the release to take away.
  At<GpuBufferRecord>(record).ref_count = 1;
  GpuBufferReleaseRefB(record);
  EXPECT_EQ(*g_gpu_memory_count, 0u);

  // The failure gives no record, so there is nothing to release on this path; the reason is in the
  // error word.
  EXPECT_EQ(ShaderCompileWrap(Text(gt::CompiledShaderText(VertexProgram())), 0, error), 0u);
  EXPECT_EQ(int32_t(Read(error)), kShaderErrorCodeProgram) << "a vertex text for the pixel profile";
}

}  // namespace
}  // namespace tarn::render::test
