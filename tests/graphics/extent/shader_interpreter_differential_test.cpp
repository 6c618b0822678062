// The interpreter against the SPIR-V translation of the same microcode: generated vertex shaders
// fetch vertex data of many formats, run random ALU work through conditional execs, a loop with
// loop-relative registers and predicated instructions, a jump over an exec and a call to a
// subroutine after the exec-end, and export five registers through memory export. The
// translation runs as a memory-export kernel on the software Vulkan device; the interpreter runs
// each vertex with an export sink. Exact operations must agree bit for bit
// (denormals aside); transcendental results, kept apart in r7, within a small tolerance.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/spirv_shader.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/graphics/shader_interpreter.h"
#include "tests/graphics/extent/interpreter_fixture.h"
#include "tests/support/spirv_validation.h"
#include "tests/support/vulkan_harness.h"
#include "tools/microcode/microcode_builder.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using orvix::test::VulkanHarness;
using Vec = std::array<float, 4>;

constexpr uint32_t kVertexCount = 16;
constexpr uint32_t kElementWords = 8;
constexpr uint32_t kVertexBaseWords = 0x100;
constexpr uint32_t kStreamBaseWords = 0x400;
constexpr uint32_t kExportedRegisters = 5;  // eM0-eM4: r1-r4 and r7
constexpr uint32_t kMemoryWords = kStreamBaseWords + kVertexCount * kExportedRegisters * 4;
constexpr uint32_t kFloatConstantCount = 16;
// c0 and c1 make the export address; c2-c11 are values; c12-c15 moderate operands of the
// transcendental operations.
constexpr uint32_t kFirstValueConstant = 2;
constexpr uint32_t kFirstModerateConstant = 12;
// r0 holds the index, r1-r6 exact work, r7 the results of transcendental operations.
constexpr uint32_t kInexactRegister = 7;
// Written only by the subroutine, which the translation does not call: nothing exports it.
constexpr uint32_t kSubroutineRegister = 8;
constexpr uint32_t kUntouched = 0xCDCDCDCD;

constexpr uint32_t StreamFormatFloat4() { return 0x4B000000u | (38u << 8); }

struct Program {
  std::vector<uint32_t> words;
  std::array<Vec, kFloatConstantCount> constants{};
  uint32_t bool_constants = 0;
  uint32_t loop_constant = 0;
  xenos::Endian endian = xenos::Endian::kNone;
  std::vector<uint32_t> vertex_words;  // as stored in guest memory
};

class ProgramGenerator {
 public:
  explicit ProgramGenerator(uint32_t seed) : rng_(seed) {}

  Program Generate() {
    Program p;
    p.endian = xenos::Endian(Uniform(0, 3));
    p.bool_constants = uint32_t(rng_());
    LoopConstantFields loop{};
    loop.value = 0;
    loop.count = Uniform(0, 3);
    loop.start = Uniform(0, 2);
    loop.step = int32_t(Uniform(0, 1));
    p.loop_constant = loop.value;
    p.constants[0] = Bits({0x40000000u | kStreamBaseWords, 0x4B000000u, StreamFormatFloat4(),
                           0x4B000000u | (kVertexCount * kExportedRegisters)});
    p.constants[1] = {1.0f, float(kExportedRegisters), 1.0f, 1.0f};
    for (uint32_t n = kFirstValueConstant; n < kFirstModerateConstant; ++n) p.constants[n] = RandomVec();
    for (uint32_t n = kFirstModerateConstant; n < kFloatConstantCount; ++n) {
      for (float& v : p.constants[n]) v = float(Uniform(0, 128)) / 16.0f - 4.0f;
    }
    for (uint32_t v = 0; v < kVertexCount; ++v) {
      Vec position = RandomVec();
      for (uint32_t k = 0; k < 4; ++k) p.vertex_words.push_back(std::bit_cast<uint32_t>(position[k]));
      for (uint32_t k = 0; k < 4; ++k) p.vertex_words.push_back(RandomHalf() | RandomHalf() << 16);
    }
    for (uint32_t& w : p.vertex_words) w = xenos::GpuSwap(w, p.endian);

    // r1-r7 start from constants so that lanes a fetch keeps are known.
    std::vector<Slot> init;
    for (uint32_t r = 1; r <= 6; ++r) init.push_back(VectorAlu(AluVectorOpcode::kMax, RegDest(r), {Const(r + 1), Const(r + 1)}));
    std::vector<Slot> fetches = {
        VectorAlu(AluVectorOpcode::kMax, RegDest(kInexactRegister), {Const(8), Const(8)}),
        VertexFetch({.dest = 1, .dest_swizzle = RandomFetchSwizzle(),
                     .format = xenos::VertexFormat::k_32_32_32_32_FLOAT, .stride = kElementWords}),
        RandomPackedFetch(2, false),
        RandomPackedFetch(3, true),
    };
    MicrocodeBuilder b;
    b.Cf(CfAlloc(ucode::AllocType::kMemExport, 1));  // CF 0
    b.Exec(init);                                      // 1
    b.Exec(fetches);                                   // 2
    b.Exec(RandomBlock(Uniform(3, 6), false));         // 3
    b.Exec(RandomBlock(3, false), {.opcode = ControlFlowOpcode::kCondExec, .bool_address = Uniform(0, 31),
                                   .condition = Uniform(0, 1) == 1});  // 4
    b.Cf(CfLoopStart(0, 8));                                           // 5
    b.Exec(RandomBlock(3, true));                                      // 6
    b.Cf(CfLoopEnd(0, 6, Uniform(0, 3) == 0, Uniform(0, 1) == 1));     // 7
    b.Cf(CfJump(RandomBranch(10)));                                   // 8
    b.Exec(RandomBlock(3, false));                                     // 9
    b.Exec(RandomBlock(3, false),
           {.opcode = ControlFlowOpcode::kCondExecPred, .condition = Uniform(0, 1) == 1});  // 10
    b.Cf(CfCall(RandomBranch(13)));                                    // 11
    std::vector<Slot> exports = {
        VectorAlu(AluVectorOpcode::kMad, Export(32), {Reg(0, "wxww"), Const(1), Const(0)})};
    const uint32_t exported[kExportedRegisters] = {1, 2, 3, 4, kInexactRegister};
    for (uint32_t k = 0; k < kExportedRegisters; ++k) {
      exports.push_back(VectorAlu(AluVectorOpcode::kMax, Export(33 + k), {Reg(exported[k]), Reg(exported[k])}));
    }
    b.Exec(exports, {.opcode = ControlFlowOpcode::kExecEnd});  // 12
    // The subroutine: both sides export the same whether the call is taken or not.
    b.Exec({VectorAlu(AluVectorOpcode::kAdd, RegDest(kSubroutineRegister), {Reg(1), Const(2)}),
            WithScalar(NopAlu(), AluScalarOpcode::kSetpGt, RegDest(kSubroutineRegister, 0b0001), Reg(2))});  // 13
    b.Cf(CfReturn());                                                  // 14
    p.words = b.Build();
    return p;
  }

 private:
  union LoopConstantFields {
    uint32_t value;
    BitField<0, 8> count;
    BitField<8, 8> start;
    BitField<16, 8, int32_t> step;
  };

  // A jump or call to `target`: unconditional, on a bool constant or on the predicate.
  BranchFields RandomBranch(uint32_t target) {
    BranchFields branch{.target = target, .unconditional = false};
    switch (Uniform(0, 2)) {
      case 0:
        branch.unconditional = true;
        break;
      case 1:
        branch.bool_address = Uniform(0, 31);
        break;
      default:
        branch.predicated = true;
        break;
    }
    branch.condition = Uniform(0, 1) == 1;
    return branch;
  }

  uint32_t Uniform(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_); }
  bool Chance(uint32_t percent) { return Uniform(0, 99) < percent; }

  static Vec Bits(std::array<uint32_t, 4> words) {
    Vec v;
    for (uint32_t k = 0; k < 4; ++k) v[k] = std::bit_cast<float>(words[k]);
    return v;
  }

  float RandomValue() {
    static constexpr float kPool[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f,  -0.5f,  2.0f,    -2.0f,  3.0f,  0.25f,
                                      1.5f, -1.75f, 10.0f, -100.0f, 1000.5f, 0.1f, -0.3f, 7.0f, 1e4f, -1e-3f};
    if (Chance(50)) return kPool[Uniform(0, std::size(kPool) - 1)];
    return float(int32_t(Uniform(0, 512)) - 256) / 16.0f;
  }
  Vec RandomVec() { return {RandomValue(), RandomValue(), RandomValue(), RandomValue()}; }

  // Neither a zero-exponent nor an all-ones-exponent half: the guest's halves have no infinity.
  uint32_t RandomHalf() { return Uniform(0, 1) << 15 | Uniform(1, 30) << 10 | Uniform(0, 1023); }

  // Swizzle texts live as long as the generator: sources hold views of them.
  std::string_view RandomText(const char* alphabet, uint32_t alphabet_size) {
    std::string& text = texts_.emplace_back(4, 'x');
    for (char& c : text) c = alphabet[Uniform(0, alphabet_size - 1)];
    return text;
  }
  std::string_view RandomSwizzle() { return RandomText("xyzw", 4); }
  std::string_view RandomFetchSwizzle() { return RandomText("xyzwxyzw01_", 11); }

  ucode::VertexFetchInstruction RandomPackedFetch(uint32_t dest, bool mini) {
    static constexpr xenos::VertexFormat kFormats[] = {
        xenos::VertexFormat::k_8_8_8_8,       xenos::VertexFormat::k_2_10_10_10, xenos::VertexFormat::k_10_11_11,
        xenos::VertexFormat::k_11_11_10,      xenos::VertexFormat::k_16_16,      xenos::VertexFormat::k_16_16_16_16,
        xenos::VertexFormat::k_16_16_FLOAT,   xenos::VertexFormat::k_16_16_16_16_FLOAT,
        xenos::VertexFormat::k_32,            xenos::VertexFormat::k_32_32,      xenos::VertexFormat::k_32_32_32_32};
    return VertexFetch({.dest = dest,
                        .dest_swizzle = RandomFetchSwizzle(),
                        .format = kFormats[Uniform(0, std::size(kFormats) - 1)],
                        .stride = kElementWords,
                        .offset = 4,
                        .exp_adjust = int32_t(Uniform(0, 6)) - 3,
                        .is_signed = Chance(50),
                        .is_integer = Chance(30),
                        .signed_mode = Chance(50),
                        .mini = mini});
  }

  // A register r0-r6 (loop-relative r1-r2 in the loop) or a value constant.
  AluSource RandomSource(bool in_loop) {
    std::string_view swizzle = RandomSwizzle();
    AluSource source = Chance(70) ? Reg(Uniform(0, 6), swizzle) : Const(Uniform(kFirstValueConstant, 11), swizzle);
    if (source.is_temp && in_loop && Chance(40)) {
      source.index = Uniform(1, 2);
      source.relative = true;
    }
    if (Chance(25)) source.negate = true;
    if (source.is_temp && Chance(20)) source.abs = true;
    return source;
  }

  static bool IsTranscendental(AluScalarOpcode op) {
    switch (op) {
      case AluScalarOpcode::kExp:
      case AluScalarOpcode::kLog:
      case AluScalarOpcode::kLogc:
      case AluScalarOpcode::kRcp:
      case AluScalarOpcode::kRcpc:
      case AluScalarOpcode::kRcpf:
      case AluScalarOpcode::kRsq:
      case AluScalarOpcode::kRsqc:
      case AluScalarOpcode::kRsqf:
      case AluScalarOpcode::kSqrt:
      case AluScalarOpcode::kSin:
      case AluScalarOpcode::kCos:
        return true;
      default:
        return false;
    }
  }
  static bool ReadsPreviousScalar(AluScalarOpcode op) {
    switch (op) {
      case AluScalarOpcode::kAddsPrev:
      case AluScalarOpcode::kMulsPrev:
      case AluScalarOpcode::kMulsPrev2:
      case AluScalarOpcode::kSubsPrev:
        return true;
      default:
        return op == AluScalarOpcode::kRetainPrev;
    }
  }
  static bool IsConstantRegisterPair(AluScalarOpcode op) {
    return op >= AluScalarOpcode::kMulsc0 && op <= AluScalarOpcode::kSubsc1;
  }

  AluScalarOpcode RandomScalarOpcode() {
    AluScalarOpcode opcode;
    do {
      opcode = AluScalarOpcode(Uniform(0, uint32_t(AluScalarOpcode::kRetainPrev)));
    } while (opcode == AluScalarOpcode::kOpcode41);
    return opcode;
  }

  ucode::AluInstruction RandomAlu(bool in_loop) {
    // The opcodes without an operation are refused by the translator.
    const auto vector_opcode = AluVectorOpcode(Uniform(0, uint32_t(AluVectorOpcode::kMaxA)));
    const uint32_t operand_count = ucode::GetAluVectorOpcodeInfo(vector_opcode).GetOperandCount();
    AluDest vector_dest = RegDest(Uniform(1, 6), Uniform(0, 15));
    if (in_loop && Chance(30)) {
      vector_dest.index = Uniform(1, 2);
      vector_dest.relative = true;
    }
    ucode::AluInstruction alu;
    switch (operand_count) {
      case 1:
        alu = VectorAlu(vector_opcode, vector_dest, {RandomSource(in_loop)});
        break;
      case 2:
        alu = VectorAlu(vector_opcode, vector_dest, {RandomSource(in_loop), RandomSource(in_loop)});
        break;
      default:
        alu = VectorAlu(vector_opcode, vector_dest,
                        {RandomSource(in_loop), RandomSource(in_loop), RandomSource(in_loop)});
        break;
    }
    alu.w0.vector_clamp = Chance(20);
    alu.w0.abs_constants = Chance(10);

    // The scalar half reads source 3, which a three-operand vector operation shares.
    auto scalar_opcode = RandomScalarOpcode();
    while (operand_count == 3 && (IsTranscendental(scalar_opcode) || IsConstantRegisterPair(scalar_opcode))) {
      scalar_opcode = RandomScalarOpcode();
    }
    // Once a transcendental result may sit in ps (blocks and instructions may be skipped), every
    // later reader of ps is inexact too.
    ps_inexact_ = ps_inexact_ || IsTranscendental(scalar_opcode);
    const bool inexact = IsTranscendental(scalar_opcode) || (ReadsPreviousScalar(scalar_opcode) && ps_inexact_);
    alu.w0.scalar_opcode = scalar_opcode;
    alu.w0.scalar_dest = inexact ? kInexactRegister : Uniform(1, 6);
    alu.w0.scalar_write_mask = Uniform(0, 15);
    alu.w0.scalar_clamp = Chance(20);
    if (IsConstantRegisterPair(scalar_opcode)) {
      const uint32_t reg = Uniform(0, 6);
      alu.w0.scalar_const_reg_op_register_bit0 = reg & 1;
      alu.w2.scalar_const_reg_op_register_bit1 = (reg >> 1) & 1;
      alu.w1.scalar_const_reg_op_register_high = reg >> 2;
      alu.w2.src3_reg = Uniform(kFirstValueConstant, 11);
      alu.w1.scalar_const_reg_op_constant_component = Uniform(0, 3);
      alu.w1.scalar_const_reg_op_register_component = Uniform(0, 3);
      alu.w1.src3_negate = Chance(25);
    } else if (operand_count < 3) {
      AluSource source = IsTranscendental(scalar_opcode)
                             ? Const(Uniform(kFirstModerateConstant, kFloatConstantCount - 1))
                             : RandomSource(in_loop);
      std::string_view swizzle = RandomSwizzle();
      SetAluSource(alu, 3, source, EncodeScalarSwizzle(swizzle.substr(0, 2)));
    }
    if (Chance(20)) alu = Predicated(alu, Chance(50));
    return alu;
  }

  std::vector<Slot> RandomBlock(uint32_t count, bool in_loop) {
    std::vector<Slot> slots;
    for (uint32_t i = 0; i < count; ++i) slots.push_back(RandomAlu(in_loop));
    return slots;
  }

  std::mt19937 rng_;
  std::deque<std::string> texts_;
  bool ps_inexact_ = false;
};

bool IsDenormal(float v) { return v != 0.0f && std::fpclassify(v) == FP_SUBNORMAL; }

// Exact results agree bit for bit; a denormal matches a zero or another denormal; NaNs match.
bool Agrees(float interpreted, float translated, bool inexact) {
  if (std::bit_cast<uint32_t>(interpreted) == std::bit_cast<uint32_t>(translated)) return true;
  if (std::isnan(interpreted) && std::isnan(translated)) return true;
  bool small_i = interpreted == 0.0f || IsDenormal(interpreted);
  bool small_t = translated == 0.0f || IsDenormal(translated);
  if ((IsDenormal(interpreted) || IsDenormal(translated)) && small_i && small_t) return true;
  if (!inexact || !std::isfinite(interpreted) || !std::isfinite(translated)) return false;
  float magnitude = std::max({1.0f, std::fabs(interpreted), std::fabs(translated)});
  return std::fabs(interpreted - translated) <= 1e-5f * magnitude;
}

// Keeps the latest value of each memory-export data register.
class ExportDataSink : public ShaderInterpreter::ExportSink {
 public:
  void Export(ucode::ExportRegister export_register, const float* values, uint32_t mask) override {
    uint32_t r = uint32_t(export_register);
    if (r < uint32_t(ucode::ExportRegister::kExportData0) || r > uint32_t(ucode::ExportRegister::kExportData4)) return;
    Vec& data = data_[r - uint32_t(ucode::ExportRegister::kExportData0)];
    for (uint32_t i = 0; i < 4; ++i) {
      if ((mask >> i) & 1) data[i] = values[i];
    }
  }
  std::array<Vec, kExportedRegisters> data_{};
};

// One test a program, so that the slow first compile of each kernel runs side by side with the others.
class ShaderInterpreterDifferentialTest : public InterpreterTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ShaderInterpreterDifferentialTest, AgreesWithTheTranslationOnAGeneratedProgram) {
  ORVIX_REQUIRE_VULKAN_HARNESS(harness);
  // The software device compiles a kernel when it first runs it, inside the submission: each
  // memory-export kernel here that the driver has not cached takes seconds to compile, several
  // times longer on a loaded machine. The bound still ends a kernel that would not finish.
  harness->set_submission_timeout(std::chrono::minutes(3));
  struct DefaultTimeout {
    VulkanHarness* harness;
    ~DefaultTimeout() { harness->set_submission_timeout(std::chrono::seconds(30)); }
  } default_timeout{harness};
  uint32_t disagreements = 0;
  const uint32_t seed = GetParam();
  Program program = ProgramGenerator(seed).Generate();
  SpirvShader shader(xenos::ShaderType::kVertex, 0, program.words.data(), program.words.size(),
                     std::endian::little);
  StringBuffer listing;
  shader.AnalyzeUcode(listing);
  SpirvShaderTranslator::Modification modification;
  modification.vertex.host_vertex_shader_type = Shader::HostVertexShaderType::kMemExportCompute;
  modification.vertex.addressable_register_count = 16;
  SpirvShaderTranslator translator(harness->features(), false, false, false, 1, 1);
  Shader::Translation& translation = *shader.GetOrCreateTranslation(modification.value);
  ASSERT_TRUE(translator.TranslateAnalyzedShader(translation)) << "seed " << seed;
  ASSERT_TRUE(orvix::test::IsValidSpirv(translation.translated_binary())) << "seed " << seed;

  VulkanHarness::Resources resources;
  resources.shared_memory.assign(kMemoryWords, kUntouched);
  std::copy(program.vertex_words.begin(), program.vertex_words.end(),
            resources.shared_memory.begin() + kVertexBaseWords);
  resources.system_constants.vertex_index_max = 0xFFFFFF;
  resources.system_constants.compute_memexport_vertex_count = kVertexCount;
  // The translation reads the constants it uses, packed in the order of their numbers.
  const Shader::ConstantRegisterMap& map = shader.constant_register_map();
  for (uint32_t n = 0; n < kFloatConstantCount; ++n) {
    if (!((map.float_bitmap[n / 64] >> (n % 64)) & 1)) continue;
    resources.float_constants_vertex.insert(resources.float_constants_vertex.end(), program.constants[n].begin(),
                                            program.constants[n].end());
  }
  resources.bool_loop_constants.assign(40, 0);
  resources.bool_loop_constants[0] = program.bool_constants;
  resources.bool_loop_constants[8] = program.loop_constant;
  resources.fetch_constants.assign(192, 0);
  resources.fetch_constants[0] = kVertexBaseWords << 2 | 3;
  resources.fetch_constants[1] = (kVertexCount * kElementWords) << 2 | uint32_t(program.endian);
  std::string error;
  ASSERT_TRUE(harness->Dispatch(translation.translated_binary(), kVertexCount, resources, error))
      << "seed " << seed << ": " << error;

  // The same state for the interpreter.
  for (uint32_t i = 0; i < program.vertex_words.size(); ++i) {
    WritePhysicalWord(kVertexBaseWords + i, program.vertex_words[i]);
  }
  for (uint32_t n = 0; n < kFloatConstantCount; ++n) {
    const Vec& c = program.constants[n];
    SetFloatConstant(n, c[0], c[1], c[2], c[3]);
  }
  regs_->Write(reg::kBoolConstantsBase, program.bool_constants);
  regs_->Write(reg::kLoopConstantsBase, program.loop_constant);
  SetVertexFetchConstant(0, kVertexBaseWords, kVertexCount * kElementWords, uint32_t(program.endian));
  ShaderInterpreter interpreter(*regs_, memory());
  ExportDataSink sink;
  interpreter.SetExportSink(&sink);
  interpreter.SetShaderType(xenos::ShaderType::kVertex);
  interpreter.SetUcode(program.words.data(), program.words.size());
  for (uint32_t v = 0; v < kVertexCount; ++v) {
    for (uint32_t r = 0; r < ShaderInterpreter::kTempRegisterCount; ++r) {
      std::fill_n(interpreter.temp_register(r), 4, 0.0f);
    }
    interpreter.temp_register(0)[0] = float(v);
    sink.data_ = {};
    interpreter.Execute();
    for (uint32_t k = 0; k < kExportedRegisters; ++k) {
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t word = kStreamBaseWords + (v * kExportedRegisters + k) * 4 + i;
        const float translated = std::bit_cast<float>(resources.shared_memory[word]);
        const float interpreted = sink.data_[k][i];
        if (Agrees(interpreted, translated, k == kExportedRegisters - 1)) continue;
        ++disagreements;
        ADD_FAILURE() << "seed " << seed << ", vertex " << v << ", eM" << k << "." << "xyzw"[i]
                      << ": interpreter " << interpreted << " (0x" << std::hex
                      << std::bit_cast<uint32_t>(interpreted) << "), translation " << translated << " (0x"
                      << std::bit_cast<uint32_t>(translated) << std::dec << ")\n"
                      << shader.ucode_disassembly();
        if (disagreements > 8) return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ShaderInterpreterDifferentialTest, ::testing::Range(1u, 49u));

}  // namespace
}  // namespace orvix::graphics
