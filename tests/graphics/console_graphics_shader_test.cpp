// The console graphics library's state tables, shaders and boolean constants, through the ring on
// the recording command processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "orvix/console/graphics.h"
#include "orvix/console/shader_compiler.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/shader_registers.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/shader_interpreter.h"
#include "orvix/registration/module.h"
#include "tests/graphics/console_graphics_fixture.h"
#include "tests/support/log_capture.h"
#include "tools/microcode/compiled_shader.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics::test {
namespace {

using console::kGpuShaderTypePixel;
using console::kGpuShaderTypeVertex;

constexpr uint32_t kFloat3 = 0x2A23B9;    // 32_32_32_FLOAT, components xyz1
constexpr uint32_t kColour = 0x182886;    // 8_8_8_8 normalised, components zyxw
// A program input and a declaration element are paired by usage and usage index. The index is 0 in
// these tests, so the usage alone decides whether an input finds its element.
constexpr uint8_t kUsagePosition = 0;
constexpr uint8_t kUsageColour = 10;
constexpr uint8_t kUsageTexture = 5;

// The registered routine at a guest address, from the program's registration unit.
RecompiledFunction RoutineAt(uint32_t address) {
  // The table ends at an entry whose guest address is 0, so looking up 0 gives nullptr. A state
  // table slot left at zero therefore counts as unregistered.
  for (const FuncMappingEntry* e = PPCFuncMappings; e->guest != 0; ++e) {
    if (e->guest == address) return e->host;
  }
  return nullptr;
}

class ConsoleShaderTest : public ConsoleGraphicsTest {
 protected:
  // Bytes into the scratch memory at offset; their guest address.
  uint32_t Put(const std::vector<uint8_t>& bytes, uint32_t offset) {
    // The bytes are copied as they stand, so multi-byte fields must already be big-endian. Nothing
    // checks the length against the next scratch area; callers keep their offsets apart.
    std::memcpy(memory_->TranslateVirtual(scratch_ + offset), bytes.data(), bytes.size());
    return scratch_ + offset;
  }

  // A vertex program: one fetch into r1 (the input of the usage), exported as the position.
  CompiledShader VertexProgram(uint8_t usage, std::string_view dest_swizzle = "xyzw") {
    MicrocodeBuilder b;
    // The maximum of a register with itself is a plain move, so r1 reaches export 62, the
    // position, unchanged. The fetch names no stream, offset or format: those are filled in from
    // the bound declaration when a draw needs the program.
    b.Exec({VertexFetch({.dest = 1, .dest_swizzle = dest_swizzle}), VectorAlu(AluVectorOpcode::kMax, Export(62),
                                                                              {Reg(1), Reg(1)})},
           {.opcode = ControlFlowOpcode::kExecEnd});
    CompiledShader s;
    s.type = kGpuShaderTypeVertex;
    s.register_count = 4;
    s.words = b.Build();
    // SlotWord(0) is where the first instruction, the fetch, lies in the built words. The library
    // patches at that word and the tests read the patched fetch back from it, so the fetch must
    // stay the first instruction of the block.
    s.inputs = {{b.SlotWord(0), usage, 0}};
    return s;
  }
  // A pixel program exporting constant 0.
  CompiledShader PixelProgram() {
    MicrocodeBuilder b;
    b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(0), {Const(0), Const(0)})}, {.opcode = ControlFlowOpcode::kExecEnd});
    CompiledShader s;
    s.type = kGpuShaderTypePixel;
    s.register_count = 2;
    s.words = b.Build();
    return s;
  }

  // For shaders the calls ending in B take vertex programs and those ending in A pixel programs.
  // The integer and boolean constant calls are the other way round: there A is the vertex half and
  // B the pixel half.
  uint32_t CreateVertex(const CompiledShader& s, uint32_t offset = kVertexCode) {
    return console::GpuCreateShaderB(Put(CompiledShaderCode(s), offset));
  }
  uint32_t CreatePixel(const CompiledShader& s, uint32_t offset = kPixelCode) {
    return console::GpuCreateShaderA(Put(CompiledShaderCode(s), offset));
  }

  // A declaration of one element and the end marker.
  uint32_t Declaration(uint16_t offset, uint32_t type, uint8_t usage, uint32_t at = kElements) {
    // Two elements are written at the given offset. A test that wants a second list beside the
    // first passes another offset, or the first list is overwritten. Clearing each element first
    // leaves the usage index at 0.
    auto* e = memory_->At<console::GpuVertexElement>(scratch_ + at);
    e[0] = {};
    e[0].stream = 0;
    e[0].offset = offset;
    e[0].type = type;
    e[0].usage = usage;
    e[1] = {};
    e[1].stream = console::kGpuDeclarationEnd;
    e[1].type = 0xFFFFFFFF;
    return console::GpuCreateVertexDeclaration(scratch_ + at);
  }

  uint32_t Words(std::initializer_list<uint32_t> values) {
    // Each call writes from the same place, so its words last until the next call. Two calls
    // within one argument list would both point at the values written last.
    uint32_t i = 0;
    for (uint32_t v : values) store_be<uint32_t>(memory_->TranslateVirtual(scratch_ + kWords + i++ * 4), v);
    return scratch_ + kWords;
  }

  // Returns a copy of what the command processor has recorded so far. It runs behind the ring, so
  // wait for the draws in question first, or loads still to come are missed.
  std::vector<RecordingCommandProcessor::ShaderLoad> Loads() { return processor().record().shader_loads; }

  // A vertex fetch is three words, taken here from the given index. The index is not checked, so
  // the program must be known to have loaded with its full length.
  static ucode::VertexFetchInstruction FetchAt(const std::vector<uint32_t>& words, uint32_t at) {
    ucode::VertexFetchInstruction f{};
    f.w0.value = words[at];
    f.w1.value = words[at + 1];
    f.w2.value = words[at + 2];
    return f;
  }

  // Offsets into the scratch memory, spaced so that the areas do not meet in a test. The test of
  // 16-bit fields puts seven declarations 0x100 apart: the last lies at 0x3000 + 0x600 = 0x3600,
  // still below the words at 0x3800.
  static constexpr uint32_t kVertexCode = 0x4000;
  static constexpr uint32_t kPixelCode = 0x6000;
  static constexpr uint32_t kElements = 0x3000;
  static constexpr uint32_t kWords = 0x3800;
  static constexpr uint32_t kVertices = 0x2000;
};

TEST_F(ConsoleShaderTest, EveryStateTableEntryIsARegisteredRoutineOfItsState) {
  std::vector<uint32_t> seen;
  // State offsets are byte offsets in steps of 4, so offset 212 is table entry 53. The limit is
  // itself a state, hence the inclusive bound. Setters and getters go into one list, which after
  // sorting shows a routine used twice even across the two tables.
  for (uint32_t s = 0; s <= console::kGpuStateOffsetLimit; s += 4) {
    for (uint32_t address : {uint32_t(device().set_state[s / 4]), uint32_t(device().get_state[s / 4])}) {
      EXPECT_NE(RoutineAt(address), nullptr) << "state " << s << " at " << address;
      seen.push_back(address);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "one routine per entry";

  // Called as the game calls them: (device, value), sampler states (device, sampler, value).
  struct Case {
    uint32_t state;
    uint32_t sampler;  // for the sampler states
    uint32_t value;
  };
  const Case cases[] = {{40, 0, 1}, {212, 0, 7}, {464, 0, 0x1234}, {388, 3, 2}, {444, 19, 9}};  // samplers 0-19
  uint8_t* base = memory_->TranslateVirtual(0);
  for (const Case& c : cases) {
    // The argument layout depends on the kind of state. A render state's setter gets the value in
    // r4 and no offset, since its table entry already stands for the state; its getter gets the
    // offset in r4. For a sampler state r4 is the sampler and the setter's value moves to r5. The
    // result comes back in r3.
    const bool sampler = c.state >= console::kGpuSamplerStateFirst && c.state <= console::kGpuSamplerStateLast;
    PPCContext set{};
    set.r3.u64 = device_;
    set.r4.u64 = sampler ? c.sampler : c.value;
    set.r5.u64 = c.value;
    RoutineAt(device().set_state[c.state / 4])(set, base);
    EXPECT_EQ(set.r3.u32, console::kGpuOk) << c.state;
    PPCContext get{};
    get.r3.u64 = device_;
    get.r4.u64 = sampler ? c.sampler : c.state;
    RoutineAt(device().get_state[c.state / 4])(get, base);
    EXPECT_EQ(get.r3.u32, c.value) << c.state;
    if (!sampler) {
      EXPECT_EQ(console::GpuGetRenderState(device_, c.state), c.value);
    }
  }
  // A sampler past the texture fetch constants is refused.
  PPCContext bad{};
  bad.r3.u64 = device_;
  bad.r4.u64 = 26;
  bad.r5.u64 = 1;
  // Entry 388 belongs to a sampler state, as in the cases above, so the 26 in r4 is read as a
  // sampler number and not as a value.
  RoutineAt(device().set_state[388 / 4])(bad, base);
  EXPECT_EQ(bad.r3.u32, console::kGpuInvalidCall);
}

TEST_F(ConsoleShaderTest, ADrawLoadsBothProgramsWithTheFetchPatchedToTheDeclaration) {
  const CompiledShader vertex = VertexProgram(kUsagePosition);
  const CompiledShader pixel = PixelProgram();
  const uint32_t vs = CreateVertex(vertex);
  const uint32_t ps = CreatePixel(pixel);
  ASSERT_NE(vs, 0u);
  ASSERT_NE(ps, 0u);
  // The element lies at byte 8 of the vertex while the fetch counts in words, so the patched
  // offset is 8 / 4 = 2. The stride comes from the draw: 20 bytes become 5 words.
  const uint32_t declaration = Declaration(8, kFloat3, kUsagePosition);
  ASSERT_EQ(console::GpuBindStateObject(device_, declaration), console::kGpuOk);
  ASSERT_EQ(console::GpuBindShaderB(device_, vs), console::kGpuOk);
  ASSERT_EQ(console::GpuBindShaderA(device_, ps), console::kGpuOk);
  ASSERT_EQ(console::GpuDrawUserData(device_, 4, 3, scratch_ + kVertices, 20), console::kGpuOk);
  WaitForDraws(1);

  const auto loads = Loads();
  ASSERT_EQ(loads.size(), 2u);
  // The test does not depend on which of the two programs is loaded first, so they are told apart
  // by type.
  const auto& v = loads[0].type == xenos::ShaderType::kVertex ? loads[0] : loads[1];
  const auto& p = loads[0].type == xenos::ShaderType::kVertex ? loads[1] : loads[0];
  // Equal length is what lets the compiled program's fetch index be used on the loaded words, so
  // this has to stop the test before FetchAt reads them.
  ASSERT_EQ(v.words.size(), vertex.words.size());
  const ucode::VertexFetchInstruction f = FetchAt(v.words, vertex.inputs[0].fetch_word);
  // Streams count down from fetch constant 95: stream 0 is 95, stream 1 is 94.
  EXPECT_EQ(f.fetch_constant_index(), 95u) << "stream 0";
  EXPECT_EQ(uint32_t(f.w2.offset), 2u) << "byte 8";
  EXPECT_EQ(uint32_t(f.w2.stride), 5u) << "20 bytes";
  EXPECT_EQ(f.w1.data_format.value(), xenos::VertexFormat::k_32_32_32_FLOAT);
  // The program asks for xyzw, but the element's type supplies three components and a constant
  // one, so w is patched to 1.
  EXPECT_EQ(uint32_t(f.w1.dest_swizzle), EncodeFetchDestSwizzle("xyz1"));
  // Only the fetch changed; the pixel program is loaded as compiled.
  for (uint32_t w = 0; w < v.words.size(); ++w) {
    if (w < vertex.inputs[0].fetch_word || w >= vertex.inputs[0].fetch_word + 3) {
      EXPECT_EQ(v.words[w], vertex.words[w]) << w;
    }
  }
  EXPECT_EQ(p.words, pixel.words);

  reg::SQ_PROGRAM_CNTL program{registers().Read(reg::SQ_PROGRAM_CNTL::kRegisterIndex)};
  // The register holds the count less one: 4 registers for the vertex program read as 3, and 2 for
  // the pixel program as 1.
  EXPECT_EQ(uint32_t(program.vs_num_reg), 3u);
  EXPECT_EQ(uint32_t(program.ps_num_reg), 1u);
  EXPECT_EQ(registers().Get<reg::RB_MODECONTROL>().edram_mode, uint32_t(xenos::ModeControl::kColorDepth));
}

TEST_F(ConsoleShaderTest, ProgramsGoOutOnlyWhenTheBindingChanges) {
  const CompiledShader vertex = VertexProgram(kUsageColour, "xyzw");
  const uint32_t vs = CreateVertex(vertex);
  const uint32_t first = Declaration(0, kColour, kUsageColour, kElements);
  const uint32_t second = Declaration(4, kColour, kUsageColour, kElements + 0x100);
  console::GpuBindShaderB(device_, vs);
  console::GpuBindStateObject(device_, first);
  console::GpuDrawVertices(device_, 4, 0, 3);
  // Taken after the first draw, which also carries the program and the initial states. Binding the
  // same shader and declaration again must then add nothing to the two words of the next draw
  // packet.
  const uint32_t after_first = WriteIndex();
  console::GpuBindShaderB(device_, vs);
  console::GpuBindStateObject(device_, first);
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - after_first, 2u) << "the draw packet alone";
  // Another declaration patches another copy; going back reuses the first.
  console::GpuBindStateObject(device_, second);
  console::GpuDrawVertices(device_, 4, 0, 3);
  console::GpuBindStateObject(device_, first);
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(4);

  const auto loads = Loads();
  // Four draws give three loads: the first declaration, the second, and the first again. The
  // repeated draw loads nothing. Equal guest addresses for loads 0 and 2 show that the patched
  // copy is kept per declaration and not built anew.
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_NE(loads[1].guest_address, loads[0].guest_address);
  EXPECT_EQ(loads[2].guest_address, loads[0].guest_address);
  // Byte offset 4 of the second declaration is word 1.
  EXPECT_EQ(uint32_t(FetchAt(loads[1].words, vertex.inputs[0].fetch_word).w2.offset), 1u);
  const ucode::VertexFetchInstruction f = FetchAt(loads[0].words, vertex.inputs[0].fetch_word);
  EXPECT_EQ(uint32_t(f.w1.dest_swizzle), EncodeFetchDestSwizzle("zyxw")) << "the element's component order";
  EXPECT_FALSE(f.w1.is_signed);
  // No pixel shader: the draws write depth only.
  EXPECT_EQ(registers().Get<reg::RB_MODECONTROL>().edram_mode, uint32_t(xenos::ModeControl::kDepth));
}

TEST_F(ConsoleShaderTest, AnInputWithoutItsElementReadsZeroZeroZeroOne) {
  const CompiledShader vertex = VertexProgram(kUsageTexture, "xyzw");
  console::GpuBindShaderB(device_, CreateVertex(vertex));
  console::GpuBindStateObject(device_, Declaration(0, kFloat3, kUsagePosition));
  // Capturing starts after the binds, so the line counted below comes from the draw, where the
  // program's inputs are matched with the declaration. The draw itself still goes out.
  orvix::test::LogCapture log;
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(1);
  const auto loads = Loads();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(uint32_t(FetchAt(loads[0].words, vertex.inputs[0].fetch_word).w1.dest_swizzle),
            EncodeFetchDestSwizzle("0001"));
  // The line names the input and what the declaration holds, so that the mesh can be found.
  EXPECT_EQ(log.Count(fmt::format("no element of usage {} index 0 in the bound declaration ({}.0)", kUsageTexture,
                                  kUsagePosition)),
            1u);
}

// What the GPU reads for a vertex whose 16-bit fields the game wrote big-endian in memory order:
// the patched program run on the fetch constant and data the draw sent.
TEST_F(ConsoleShaderTest, SixteenBitFieldsAreReadInTheirMemoryOrder) {
  // The fields are the 16-bit values in memory order, and read is the position expected in the
  // export. Components a type does not supply read as 0, with w as 1. The packed direction's
  // fields form the word 0x7FE00BFF: 0x3FF in the low 11 bits is 1023, 0x401 in the next 11 is
  // -1023, and 0x1FF above them is 511. For the direction in shorts the fourth field, 0x1234, is
  // ignored.
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint16_t> fields;
    std::array<float, 4> read;
  } cases[] = {
      {"short2 integers", 0x2C2359, {3, 0xFFFE}, {3.0f, -2.0f, 0.0f, 1.0f}},
      {"short4 integers", 0x1A235A, {39, 48, 0, 1}, {39.0f, 48.0f, 0.0f, 1.0f}},
      {"two halves", 0x2C235F, {0x3C00, 0xC000}, {1.0f, -2.0f, 0.0f, 1.0f}},
      {"four halves", 0x1A2360, {0x3800, 0x4400, 0x3C00, 0xC200}, {0.5f, 4.0f, 1.0f, -3.0f}},
      // A mesh's normal: x and y in 11 bits from bit 0 and 11, z in 10 from bit 22, each at its
      // largest (1023, -1023, 511).
      {"a packed direction", 0x2A2110, {0x7FE0, 0x0BFF}, {1.0f, -1.0f, 1.0f, 1.0f}},
      {"a direction in shorts", 0x2A211A, {0x7FFF, 0x8001, 0x0000, 0x1234}, {1.0f, -1.0f, 0.0f, 1.0f}},
  };
  const CompiledShader vertex = VertexProgram(kUsagePosition);
  console::GpuBindShaderB(device_, CreateVertex(vertex));
  uint32_t draws = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One shader stays bound while each case binds a declaration of another type, so each draw
    // needs a newly patched program. That is why the last recorded load is the one to run for this
    // case.
    const uint32_t declaration = Declaration(0, c.type, kUsagePosition, kElements + 0x100 * draws);
    ASSERT_EQ(console::GpuBindStateObject(device_, declaration), console::kGpuOk);
    for (size_t i = 0; i < c.fields.size(); ++i) {
      store_be<uint16_t>(memory_->TranslateVirtual(scratch_ + kVertices + uint32_t(2 * i)), c.fields[i]);
    }
    ASSERT_EQ(console::GpuDrawUserData(device_, 4, 3, scratch_ + kVertices, 8), console::kGpuOk);
    WaitForDraws(++draws);
    const std::vector<uint32_t> words = Loads().back().words;

    // A new sink for each case starts at zero, so a result cannot carry over from the case before.
    // It ignores which register is exported, which suffices because this program exports nothing
    // but its position.
    struct PositionSink : ShaderInterpreter::ExportSink {
      void Export(ucode::ExportRegister, const float* values, uint32_t) override {
        std::copy(values, values + 4, position.begin());
      }
      std::array<float, 4> position{};
    } sink;
    // The interpreter reads the fetch constant from the command processor's registers and the
    // vertex from guest memory, so the draw must have been processed before this point.
    ShaderInterpreter interpreter(registers(), *memory_);
    interpreter.SetShaderType(xenos::ShaderType::kVertex);
    interpreter.SetUcode(words.data(), words.size());
    interpreter.SetExportSink(&sink);
    // The fetch takes its vertex index from r0.x. The case wrote vertex 0 alone; the draw's other
    // two vertices hold whatever was there.
    interpreter.temp_register(0)[0] = 0.0f;  // the first vertex
    ASSERT_TRUE(interpreter.Execute());
    EXPECT_EQ(sink.position, c.read);
  }
}

TEST_F(ConsoleShaderTest, BindingCopiesTheProgramsConstantsIntoTheShadow) {
  CompiledShader pixel = PixelProgram();
  // Constant 3 of the pixel stage lies at 256 + 3 in the shadow, behind the 256 vertex constants.
  // Dirty marks cover groups of four registers from the top bit down, so registers 0 to 3 are bit
  // 63 of the pixel mask.
  pixel.constants = {{3, {0.5f, 1.5f, 2.5f, 3.5f}}};
  const uint32_t ps = CreatePixel(pixel);
  ASSERT_EQ(console::GpuBindShaderA(device_, ps), console::kGpuOk);
  EXPECT_EQ(std::bit_cast<float>(uint32_t(device().constants[256 + 3][1])), 1.5f);
  EXPECT_EQ(uint64_t(device().constant_dirty[1]), uint64_t(1) << 63) << "pixel group 0";
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(1);
  EXPECT_EQ(std::bit_cast<float>(registers().Read(reg::kAluConstantsBase + (256 + 3) * 4 + 3)), 3.5f);
}

TEST_F(ConsoleShaderTest, BooleanConstantsGoOutBeforeTheDrawOnlyWhenChanged) {
  // Each constant is one bit, 32 to a register: the vertex half starts at word 0 and the pixel
  // half at word 4. Setting pixel constants 8 to 10 to 1, 0, 1 therefore gives bits 8 and 10 of
  // word 4.
  console::GpuSetIntConstantsA(device_, 0, Words({1}), 1);
  console::GpuSetIntConstantsA(device_, 5, Words({7}), 1);  // any non-zero word is true
  console::GpuSetIntConstantsB(device_, 8, Words({1, 0, 1}), 3);
  // Constants 127 and 128 are asked for, but a stage ends at 127. The call is refused whole:
  // constant 127, the top bit of word 3, stays 0 as well.
  console::GpuSetIntConstantsA(device_, 127, Words({1, 1}), 2);  // past the stage: refused
  console::GpuDrawVertices(device_, 4, 0, 3);
  const uint32_t after_first = WriteIndex();
  console::GpuSetIntConstantsB(device_, 8, Words({1}), 1);  // as it is
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - after_first, 2u);
  console::GpuSetIntConstantsA(device_, 0, Words({0}), 1);
  // Taken after the setter, so the five words counted below are the draw's own. The setter changes
  // the shadow and the draw sends it: two words for the draw and three for the changed word's
  // packet.
  const uint32_t before_third = WriteIndex();
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - before_third, 2u + 3u) << "one word in its packet";
  WaitForDraws(3);
  EXPECT_EQ(registers().Read(reg::kBoolConstantsBase + 0), 1u << 5);
  EXPECT_EQ(registers().Read(reg::kBoolConstantsBase + 3), 0u);
  EXPECT_EQ(registers().Read(reg::kBoolConstantsBase + 4), (1u << 8) | (1u << 10));
}

TEST_F(ConsoleShaderTest, IntegerConstantsBecomeLoopConstantsSentOnlyWhenChanged) {
  // The low byte of each of the first three integers is packed from the bottom up: count, start,
  // step. {5, 1, 2} becomes 0x00020105, and {0x1FF, 0, 0x103} becomes 0x000300FF because the upper
  // bits are dropped.
  console::GpuSetLoopConstantsA(device_, 2, Words({5, 1, 2, 99}), 1);  // the fourth integer is not kept
  console::GpuSetLoopConstantsB(device_, 15, Words({0x1FF, 0, 0x103, 0}), 1);  // a byte each
  // A stage has 16 loop constants, so two from 15 run past it. Vertex constant 15 must stay 0,
  // which shows that the part in range is not stored either.
  console::GpuSetLoopConstantsA(device_, 15, Words({1, 1, 1, 1, 1, 1, 1, 1}), 2);  // past the stage: refused
  console::GpuDrawVertices(device_, 4, 0, 3);
  const uint32_t after_first = WriteIndex();
  // The fourth integer differs from the first call, 0 instead of 99, but it is not part of the
  // packed word, so nothing counts as changed.
  console::GpuSetLoopConstantsA(device_, 2, Words({5, 1, 2, 0}), 1);  // as it is
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - after_first, 2u);
  // A draw that set nothing, then a change: it goes out with the next draw.
  console::GpuDrawVertices(device_, 4, 0, 3);
  console::GpuSetLoopConstantsA(device_, 3, Words({7, 0, 1, 0}), 1);
  const uint32_t before_fourth = WriteIndex();
  console::GpuDrawVertices(device_, 4, 0, 3);
  EXPECT_EQ(WriteIndex() - before_fourth, 2u + 3u) << "one word in its packet";
  WaitForDraws(4);
  EXPECT_EQ(registers().Read(reg::kLoopConstantsBase + 3), 0x00010007u);
  EXPECT_EQ(registers().Read(reg::kLoopConstantsBase + 2), 0x00020105u);
  EXPECT_EQ(registers().Read(reg::kLoopConstantsBase + 16 + 15), 0x000300FFu);
  EXPECT_EQ(registers().Read(reg::kLoopConstantsBase + 15), 0u);
}

// An HLSL program's loops of literal counts run over loop constants that its constant table gives
// defaults: binding the program sets them, over what the game set, in its own stage's half.
TEST_F(ConsoleShaderTest, BindingLoadsTheLoopCountsOfTheConstantTable) {
  // The constant table follows the code directly, where shader creation looks for it.
  const auto compiled = [](const char* text, uint32_t type) {
    const console::ShaderCompileResult result = console::CompileHlsl(text, "main", type);
    EXPECT_FALSE(result.error) << result.error->text;
    std::vector<uint8_t> code = result.code;
    const std::vector<uint8_t> table = console::ShaderConstantTableBytes(result.constant_table);
    code.insert(code.end(), table.begin(), table.end());
    return code;
  };
  // The text binds i0: the literal count takes i1.
  const uint32_t ps = console::GpuCreateShaderA(Put(compiled(
      "int4 n : register(i0);\n"
      "float4 main(float4 t : TEXCOORD0) : COLOR0 {\n"
      "  float4 s = t; [loop] for (int i = 0; i < 6; i++) s = s * t; for (int k = 0; k < n.x; k++) s += t; return s; }",
      kGpuShaderTypePixel), kPixelCode));
  const uint32_t vs = console::GpuCreateShaderB(Put(compiled(
      "float4 main(float4 p : POSITION) : POSITION { [loop] for (int i = 3; i < 5; i++) p = p * 0.5; return p; }",
      kGpuShaderTypeVertex), kVertexCode));
  ASSERT_NE(ps, 0u);
  ASSERT_NE(vs, 0u);
  // Both are set before the bind, as the order decides who wins. The program's table has a default
  // for i1, which replaces the 9s, and none for i0, which keeps the 2 iterations set here.
  console::GpuSetLoopConstantsB(device_, 1, Words({9, 9, 9, 0}), 1);
  console::GpuSetLoopConstantsB(device_, 0, Words({2, 0, 1, 0}), 1);
  ASSERT_EQ(console::GpuBindShaderA(device_, ps), console::kGpuOk);
  ASSERT_EQ(console::GpuBindShaderB(device_, vs), console::kGpuOk);
  console::GpuBindStateObject(device_, Declaration(0, kFloat3, kUsagePosition));
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);
  EXPECT_EQ(registers().Read(reg::kLoopConstantsBase + 16 + 1), 0x00010006u) << "6 from 0 by 1, over the game's";
  EXPECT_EQ(registers().Read(reg::kLoopConstantsBase + 16 + 0), 0x00010002u) << "the game's own";
  // The loop from 3 to below 5 runs twice: count 2, start 3, step 1, packed as 0x00010302. It sits
  // at i0 of the vertex half, as that text binds no integer register of its own.
  EXPECT_EQ(registers().Read(reg::kLoopConstantsBase + 0), 0x00010302u) << "the vertex stage's: 2 from 3 by 1";
}

// The table after the code is read through the one guest-range check: one that is damaged, that
// gives defaults past the stage's int registers, or that runs across the start of the high view
// (in a child process, which a read across would crash) makes no shader.
TEST_F(ConsoleShaderTest, ADamagedConstantTableMakesNoShader) {
  const std::vector<uint8_t> code = CompiledShaderCode(PixelProgram());
  // Puts a table behind the same valid code, so a refusal is due to the table. The damaged form
  // overwrites the header's size field with 4, in guest byte order.
  const auto with_table = [&](const std::vector<console::ShaderConstantTableEntry>& entries, bool damaged) {
    std::vector<uint8_t> bytes = code;
    std::vector<uint8_t> table = console::ShaderConstantTableBytes(entries);
    if (damaged) store_be<uint32_t>(table.data() + offsetof(console::ShaderConstantTableHeader, size), 4);  // below its header
    bytes.insert(bytes.end(), table.begin(), table.end());
    return bytes;
  };
  using Set = console::ShaderRegisterSet;
  // Two registers from 15 would be 15 and 16, one past the stage's last; two from 14 just fit. The
  // eight words are four integers for each register.
  const std::vector<console::ShaderConstantTableEntry> past_the_stage = {
      {"n", Set::kInt4, 15, 2, std::vector<uint32_t>(8, 1)}};
  const std::vector<console::ShaderConstantTableEntry> in_the_stage = {
      {"n", Set::kInt4, 14, 2, std::vector<uint32_t>(8, 1)}};
  EXPECT_NE(console::GpuCreateShaderA(Put(with_table(in_the_stage, false), kPixelCode)), 0u);
  EXPECT_EQ(console::GpuCreateShaderA(Put(with_table(past_the_stage, false), kPixelCode + 0x1000)), 0u);
  EXPECT_EQ(console::GpuCreateShaderA(Put(with_table(in_the_stage, true), kPixelCode + 0x2000)), 0u) << "a size below its header";

  // In this style the child starts the program anew and runs this test up to the statement, so the
  // commit and the copies below are made in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(memory_->Commit(0xDFFFF000, 0x1000));
  ASSERT_TRUE(memory_->IsAccessible(0xE0000000, 0x1000));
  const std::vector<uint8_t> across = with_table(in_the_stage, false);
  const uint32_t at = 0xDFFFFFE0 - uint32_t(code.size());  // the table's header below the seam, the rest past it
  // The bytes are copied in two parts because the pages on both sides of 0xE0000000 are not
  // neighbours on the host. The first part ends at the seam: the code, then 0x20 bytes of the
  // table.
  std::memcpy(memory_->TranslateVirtual(at), across.data(), code.size() + 0x20);
  std::memcpy(memory_->TranslateVirtual(0xE0000000), across.data() + code.size() + 0x20, across.size() - code.size() - 0x20);
  // The child exits with 0 if no shader was made and with 1 otherwise. A crash on the read ends it
  // by a signal, which also fails the expectation.
  EXPECT_EXIT(std::_Exit(console::GpuCreateShaderA(at) == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConsoleShaderTest, InconsistentCodeMakesNoShader) {
  struct Case {
    const char* name;
    std::function<void(CompiledShader&)> program;  // spoils what is compiled
    std::function<void(console::GpuShaderCode&)> header;  // or the header written
  };
  // Each case breaks one rule of an otherwise valid vertex program. A fetch needs three words, so
  // one starting two before the end overruns by one. In code of two words, size minus three would
  // wrap around in unsigned arithmetic, which the index 0x3FFFFFFF is there to catch. Constant 256
  // is one past a stage's 0 to 255.
  const Case cases[] = {
      {"no magic", nullptr, [](console::GpuShaderCode& h) { h.magic = 0; }},
      {"no registers", [](CompiledShader& s) { s.register_count = 0; }, nullptr},
      {"65 registers", [](CompiledShader& s) { s.register_count = 65; }, nullptr},
      {"no words", [](CompiledShader& s) { s.words.clear(); s.inputs.clear(); }, nullptr},
      {"input past the words", [](CompiledShader& s) { s.inputs[0].fetch_word = uint32_t(s.words.size()) - 2; }, nullptr},
      {"input on no fetch", [](CompiledShader& s) { s.inputs[0].fetch_word = 0; }, nullptr},
      {"input in code shorter than a fetch", [](CompiledShader& s) { s.words.resize(2); s.inputs[0].fetch_word = 0x3FFFFFFF; },
       nullptr},
      {"constant past the stage", [](CompiledShader& s) { s.constants = {{256, {}}}; }, nullptr},
      {"words past the instruction store", nullptr, [](console::GpuShaderCode& h) { h.microcode_words = 0x3001; }},
      {"inputs past the limit", nullptr, [](console::GpuShaderCode& h) { h.input_count = 33; }},
      {"parameters of a vertex program", [](CompiledShader& s) { s.parameter_register = 0; }, nullptr},
  };
  for (const Case& c : cases) {
    // The program is built afresh for each case, so the damage of one does not reach the next. The
    // header hook works on the finished bytes, which lets a count disagree with the data behind
    // it.
    CompiledShader s = VertexProgram(kUsagePosition);
    if (c.program) c.program(s);
    std::vector<uint8_t> code = CompiledShaderCode(s);
    if (c.header) c.header(*reinterpret_cast<console::GpuShaderCode*>(code.data()));
    EXPECT_EQ(console::GpuCreateShaderB(Put(code, kVertexCode)), 0u) << c.name;
  }
  EXPECT_EQ(console::GpuCreateShaderA(Put(CompiledShaderCode(VertexProgram(kUsagePosition)), kVertexCode)), 0u)
      << "vertex code for a pixel shader";
  EXPECT_EQ(console::GpuCreateShaderB(0), 0u);
  EXPECT_EQ(console::GpuCreateShaderB(0xFFFFFFF0), 0u) << "a header past the address space";
  // Parameters past the program's registers, or past the interpolators'.
  for (const auto& [registers, parameters] : {std::pair{2u, 2u}, std::pair{20u, 16u}}) {
    CompiledShader pixel = PixelProgram();
    pixel.register_count = registers;
    pixel.parameter_register = parameters;
    EXPECT_EQ(console::GpuCreateShaderA(Put(CompiledShaderCode(pixel), kVertexCode)), 0u) << "parameters in " << parameters;
  }
}

// A pixel program reading its position and face has the GPU write them to its register.
TEST_F(ConsoleShaderTest, APixelProgramsParametersGoToItsRegister) {
  const uint32_t vs = CreateVertex(VertexProgram(kUsagePosition));
  CompiledShader pixel = PixelProgram();
  pixel.register_count = 4;
  pixel.parameter_register = 3;
  const uint32_t ps = CreatePixel(pixel);
  ASSERT_NE(ps, 0u);
  // Placed 0x1000 further on so that the first pixel program's code stays intact; both shaders are
  // bound in turn below.
  const uint32_t plain = CreatePixel(PixelProgram(), kPixelCode + 0x1000);
  ASSERT_NE(plain, 0u);
  console::GpuBindStateObject(device_, Declaration(8, kFloat3, kUsagePosition));
  console::GpuBindShaderB(device_, vs);
  console::GpuBindShaderA(device_, ps);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(1);
  EXPECT_TRUE(registers().Get<reg::SQ_PROGRAM_CNTL>().param_gen);
  EXPECT_EQ(uint32_t(registers().Get<reg::SQ_CONTEXT_MISC>().param_gen_pos), 3u);
  // A program without them turns the generation off again.
  console::GpuBindShaderA(device_, plain);
  ASSERT_EQ(console::GpuDrawVertices(device_, 4, 0, 3), console::kGpuOk);
  WaitForDraws(2);
  EXPECT_FALSE(registers().Get<reg::SQ_PROGRAM_CNTL>().param_gen);
}

TEST_F(ConsoleShaderTest, TheCodeComesBackAndMakesTheSameShader) {
  const std::vector<uint8_t> code = CompiledShaderCode(VertexProgram(kUsagePosition));
  const uint32_t vs = CreateVertex(VertexProgram(kUsagePosition));
  // A guest address, not a size: the word there is both input and output. With a null buffer the
  // call just writes the size needed; with a buffer it reads the room available from it.
  const uint32_t size = scratch_ + kWords;
  store_be<uint32_t>(memory_->TranslateVirtual(size), 0);
  ASSERT_EQ(console::GpuShaderGetFunctionB(vs, 0, size), console::kGpuOk);
  EXPECT_EQ(load_be<uint32_t>(memory_->TranslateVirtual(size)), code.size());
  const uint32_t buffer = scratch_ + 0x8000;
  store_be<uint32_t>(memory_->TranslateVirtual(size), uint32_t(code.size()) - 1);
  EXPECT_EQ(console::GpuShaderGetFunctionB(vs, buffer, size), console::kGpuInvalidCall) << "a buffer too small";
  // The word still has to name enough room, so it is set again after the refused call before the
  // copy is tried.
  store_be<uint32_t>(memory_->TranslateVirtual(size), uint32_t(code.size()));
  ASSERT_EQ(console::GpuShaderGetFunctionB(vs, buffer, size), console::kGpuOk);
  EXPECT_EQ(std::memcmp(memory_->TranslateVirtual(buffer), code.data(), code.size()), 0);
  EXPECT_NE(console::GpuCreateShaderB(buffer), 0u);
  EXPECT_EQ(console::GpuShaderGetFunctionA(vs, 0, size), console::kGpuInvalidCall) << "of the other kind";
}

TEST_F(ConsoleShaderTest, AReleasedShaderLivesWhileBoundAndGoesWhenUnbound) {
  const uint32_t ps = CreatePixel(PixelProgram());
  console::GpuBindShaderA(device_, ps);
  // The result is the number of references left. Binding added one for the device, so giving up
  // the caller's leaves 1, and the refused second release must not take the device's.
  EXPECT_EQ(console::GpuShaderReleaseA(ps), 1u) << "the device's reference";
  EXPECT_EQ(console::GpuShaderReleaseA(ps), 1u) << "a second release is refused";
  EXPECT_EQ(console::GpuBindShaderA(device_, ps), console::kGpuInvalidCall) << "released: not bound again";
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(1);
  EXPECT_EQ(Loads().size(), 1u) << "still bound";
  // Unbinding drops the last reference. From here the old address is refused by the calls that
  // take a shader.
  console::GpuBindShaderA(device_, 0);
  const uint32_t size = scratch_ + kWords;
  EXPECT_EQ(console::GpuShaderGetFunctionA(ps, 0, size), console::kGpuInvalidCall) << "gone";
  EXPECT_EQ(console::GpuBindShaderA(device_, ps), console::kGpuInvalidCall);
  // Its memory comes back once the GPU has passed the fence; a new shader then loads again.
  console::GpuKickOff(device_);
  const uint32_t again = CreatePixel(PixelProgram());
  console::GpuBindShaderA(device_, again);
  console::GpuDrawVertices(device_, 4, 0, 3);
  WaitForDraws(2);
  // The new shader has the same code as the released one, yet its program must be loaded again:
  // one load for each of the two shaders.
  EXPECT_EQ(Loads().size(), 2u);
}

TEST_F(ConsoleShaderTest, TheRegisterSplitGoesOutWhenItChanges) {
  struct Case {
    uint32_t vertex, pixel;
    uint32_t expected_vertex, expected_pixel;  // the register after the call
  };
  // The cases run in order on one device and the register keeps its value between them. 100/100
  // and 0/50 are not taken as given and read 32/96, the split the third case left; 0/0 reads as
  // 64/64.
  const Case cases[] = {{42, 86, 42, 86}, {0, 0, 64, 64}, {32, 96, 32, 96}, {100, 100, 32, 96}, {0, 50, 32, 96}};
  size_t draws = 0;
  for (const Case& c : cases) {
    console::GpuSetShaderRegisterSplit(device_, 0, c.vertex, c.pixel);
    console::GpuDrawVertices(device_, 4, 0, 3);  // something to wait for behind it
    WaitForDraws(++draws);
    reg::SQ_GPR_MANAGEMENT split{registers().Read(reg::SQ_GPR_MANAGEMENT::kRegisterIndex)};
    EXPECT_EQ(uint32_t(split.reg_size_vtx), c.expected_vertex) << c.vertex << "/" << c.pixel;
    EXPECT_EQ(uint32_t(split.reg_size_pix), c.expected_pixel) << c.vertex << "/" << c.pixel;
  }
  // No draw follows here: setting the split already in force must leave the write index where it
  // was.
  const uint32_t before = WriteIndex();
  console::GpuSetShaderRegisterSplit(device_, 0, 32, 96);
  EXPECT_EQ(WriteIndex(), before);
}

}  // namespace
}  // namespace orvix::graphics::test
