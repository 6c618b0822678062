// The translator framework: the order of its hooks and what it stores in the translation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvix/graphics/pipeline/shader/translator.h"
#include "tools/microcode/microcode_builder.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics {
namespace {

using namespace test;  // NOLINT: the assembler's vocabulary
using xenos::ShaderType;

// A back end that records every hook as one line.
class RecordingTranslator : public ShaderTranslator {
 public:
  // Mutable because GetModificationRegisterCount is a const hook and still has to leave its place
  // in the order. Entries accumulate across translations: Reset appends to the list and does not
  // clear it, so a test that reuses one translator has to clear it before comparing.
  mutable std::vector<std::string> events;
  // Reaches the base class only when the shader addresses registers dynamically. HookOrder has no
  // relative operand, and its expected list has no entry for this hook.
  uint32_t modification_register_count = 64;
  // CompleteTranslation returns a copy, so the same bytes can serve several translations until a
  // test replaces them.
  std::vector<uint8_t> output;
  // Errors to emit from the ALU hook, from CompleteTranslation and from PostTranslation.
  std::vector<Shader::Error> alu_errors;
  // Both late errors are emitted as fatal, so a test can tell that they miss the validity decision
  // rather than being ignored as harmless.
  bool error_in_complete = false;
  bool error_in_post = false;
  // Sampled inside StartTranslation, which shows that the count is already final when a back end
  // begins its own work.
  uint32_t register_count_at_start = 0;

  using ShaderTranslator::errors;

 protected:
  // The base Reset has to run as well, since the per-translation state lives there. The event is
  // pushed afterwards, but it is still the first entry because the base Reset records nothing
  // here.
  void Reset() override {
    ShaderTranslator::Reset();
    events.push_back("Reset");
  }
  uint32_t GetModificationRegisterCount() const override {
    events.push_back("GetModificationRegisterCount");
    return modification_register_count;
  }
  void StartTranslation() override {
    register_count_at_start = register_count();
    events.push_back("StartTranslation");
  }
  std::vector<uint8_t> CompleteTranslation() override {
    events.push_back("CompleteTranslation");
    if (error_in_complete) EmitTranslationError("late", true);
    return output;
  }
  void PostTranslation() override {
    events.push_back("PostTranslation");
    if (error_in_post) EmitTranslationError("later", true);
  }
  void PreProcessControlFlowInstructions(std::vector<ucode::ControlFlowInstruction> instructions) override {
    events.push_back("PreProcess " + std::to_string(instructions.size()));
  }
  void ProcessLabel(uint32_t cf_index) override { events.push_back("Label " + std::to_string(cf_index)); }
  void ProcessControlFlowNopInstruction(uint32_t cf_index) override {
    events.push_back("Nop " + std::to_string(cf_index));
  }
  // Besides recording, this checks that the base class has already moved its own cf_index() to the
  // instruction when the hook runs, so a back end may use either value.
  void ProcessControlFlowInstructionBegin(uint32_t cf_index) override {
    EXPECT_EQ(cf_index, this->cf_index());
    events.push_back("Begin " + std::to_string(cf_index));
  }
  void ProcessControlFlowInstructionEnd(uint32_t cf_index) override {
    events.push_back("End " + std::to_string(cf_index));
  }
  void ProcessExecInstructionBegin(const ParsedExecInstruction& instr) override {
    events.push_back(std::string("ExecBegin ") + instr.opcode_name + " " + std::to_string(instr.cf_index));
  }
  void ProcessExecInstructionEnd(const ParsedExecInstruction& instr) override {
    events.push_back("ExecEnd " + std::to_string(instr.cf_index));
  }
  void ProcessLoopStartInstruction(const ParsedLoopStartInstruction& instr) override {
    events.push_back("LoopStart " + std::to_string(instr.cf_index) + " L" + std::to_string(instr.loop_skip_address));
  }
  void ProcessLoopEndInstruction(const ParsedLoopEndInstruction& instr) override {
    events.push_back("LoopEnd " + std::to_string(instr.cf_index) + " L" + std::to_string(instr.loop_body_address));
  }
  void ProcessCallInstruction(const ParsedCallInstruction& instr) override {
    events.push_back("Call " + std::to_string(instr.cf_index) + " L" + std::to_string(instr.target_address));
  }
  void ProcessReturnInstruction(const ParsedReturnInstruction& instr) override {
    events.push_back("Return " + std::to_string(instr.cf_index));
  }
  void ProcessJumpInstruction(const ParsedJumpInstruction& instr) override {
    events.push_back("Jump " + std::to_string(instr.cf_index) + " L" + std::to_string(instr.target_address));
  }
  void ProcessAllocInstruction(const ParsedAllocInstruction& instr, uint8_t eM) override {
    events.push_back("Alloc " + std::to_string(instr.cf_index) + (instr.is_vertex_shader ? " vs" : " ps") +
                     " eM=" + std::to_string(eM));
  }
  // Operand 1 carries the fetch constant. Its storage index is const_index * 3 + const_select, so
  // index 2 with select 1 is recorded as vf7.
  void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instr) override {
    events.push_back(std::string("VertexFetch ") + instr.opcode_name + " vf" +
                     std::to_string(instr.operands[1].storage_index));
  }
  // An instruction that was not decoded is recorded as "unknown" instead of reading its opcode
  // name.
  void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instr) override {
    events.push_back(std::string("TextureFetch ") + (instr.is_decoded() ? instr.opcode_name : "unknown"));
  }
  // Only the vector opcode name is recorded, so a nop and a scalar-only instruction both show up
  // as "max". The configured errors are emitted once per ALU instruction, which is why the error
  // tests use a shader with exactly one.
  void ProcessAluInstruction(const ParsedAluInstruction& instr, uint8_t eM) override {
    events.push_back(std::string("Alu ") + instr.vector_opcode_name + " eM=" + std::to_string(eM));
    for (const Shader::Error& error : alu_errors) EmitTranslationError(error.message.c_str(), error.is_fatal);
  }
};

// Returns a reference to an object reached through the shader, so the shader must outlive it.
// Calls with the same modification ask for the same entry.
Shader::Translation& TranslationOf(Shader& shader, uint64_t modification = 0) {
  return *shader.GetOrCreateTranslation(modification);
}

// Covers each control flow hook in one shader and compares the whole event list, so an extra,
// missing or moved hook fails. Labels are expected at 2 (loop body), 4 (loop skip), 7 (call
// target) and 9 (jump target), each before the Begin of its instruction.
TEST(ShaderTranslatorTest, HookOrder) {
  MicrocodeBuilder b;
  // The mini fetch names constant 9 but is expected as vf7, because it takes its constant from the
  // full fetch just before it.
  b.Exec({NopAlu(), VertexFetch({.dest = 1, .const_index = 2, .const_select = 1}),
          VertexFetch({.dest = 2, .const_index = 9, .mini = true}), TextureFetch({.dest = 3})})  // 0
      .Cf(CfLoopStart(1, 4))                                                                   // 1
      .Exec({VectorAlu(AluVectorOpcode::kAdd, RegDest(1), {Reg(1), Reg(1)})})                 // 2
      .Cf(CfLoopEnd(1, 2))                                                                     // 3
      .Cf(CfNop())                                                                             // 4
      .Cf(CfCall({.target = 7}))                                                               // 5
      .Cf(CfReturn())                                                                          // 6
      .Cf(CfAlloc(ucode::AllocType::kPosition, 0))                                            // 7
      .Cf(CfJump({.target = 9}))                                                               // 8
      .Exec({VectorAlu(AluVectorOpcode::kMul, Export(62), {Reg(1), Reg(2)})},
            {.opcode = ControlFlowOpcode::kExecEnd});                                          // 9
  // Opcode 15 has no Process hook of its own, so index 10 yields just Begin and End. It is the
  // eleventh instruction, and since instructions are stored in pairs a nop fills index 11, giving
  // the 12 passed to PreProcess.
  ucode::ControlFlowInstruction opcode_15{0};
  opcode_15.opcode = ControlFlowOpcode(15);
  b.Cf(opcode_15);  // 10; 11 is the pair's padding nop
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());

  RecordingTranslator translator;
  ASSERT_TRUE(translator.TranslateAnalyzedShader(TranslationOf(*shader)));
  const std::vector<std::string> expected = {
      "Reset", "StartTranslation", "PreProcess 12",
      "Begin 0", "ExecBegin exec 0", "Alu max eM=0", "VertexFetch vfetch_full vf7", "VertexFetch vfetch_mini vf7",
      "TextureFetch tfetch2D", "ExecEnd 0", "End 0",
      "Begin 1", "LoopStart 1 L4", "End 1",
      "Label 2", "Begin 2", "ExecBegin exec 2", "Alu add eM=0", "ExecEnd 2", "End 2",
      "Begin 3", "LoopEnd 3 L2", "End 3",
      "Label 4", "Begin 4", "Nop 4", "End 4",
      "Begin 5", "Call 5 L7", "End 5",
      "Begin 6", "Return 6", "End 6",
      "Label 7", "Begin 7", "Alloc 7 vs eM=0", "End 7",
      "Begin 8", "Jump 8 L9", "End 8",
      "Label 9", "Begin 9", "ExecBegin exece 9", "Alu mul eM=0", "ExecEnd 9", "End 9",
      "Begin 10", "End 10",
      "Begin 11", "Nop 11", "End 11",
      "CompleteTranslation", "PostTranslation"};
  EXPECT_EQ(translator.events, expected);
  // The highest register used is r3, so the count is 3 + 1 = 4.
  EXPECT_EQ(translator.register_count_at_start, 4u);  // tfetch writes r3
}

// With no loop, call or jump there is no target, so no label hook may run, not even for index 0.
TEST(ShaderTranslatorTest, NoLabelsNoLabelHooks) {
  MicrocodeBuilder b;
  b.Exec({NopAlu()}).Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
  RecordingTranslator translator;
  translator.TranslateAnalyzedShader(TranslationOf(*shader));
  for (const std::string& event : translator.events) EXPECT_FALSE(event.starts_with("Label")) << event;
  // Three events open the translation (Reset, StartTranslation, PreProcess), each exec adds five
  // (Begin, ExecBegin, Alu, ExecEnd, End) and two close it: 3 + 2 * 5 + 2 = 15. Two execs fill one
  // pair, so no padding nop adds to this.
  EXPECT_EQ(translator.events.size(), 15u);
}

// With relative addressing the registers touched are not known from the microcode, so the
// modification supplies a count. The result is the larger of that count and the highest absolute
// register plus one.
TEST(ShaderTranslatorTest, DynamicAddressingAsksForTheModificationRegisterCount) {
  struct Case {
    uint32_t static_bound_register;  // highest absolutely addressed register
    uint32_t modification_count;
    uint32_t expected;
  };
  // In order: max(3 + 1, 10) = 10, max(30 + 1, 10) = 31 and max(0 + 1, 0) = 1. The second shows
  // that the modification cannot shrink the count below what the shader plainly uses.
  const Case cases[] = {{3, 10, 10}, {30, 10, 31}, {0, 0, 1}};
  for (const Case& c : cases) {
    MicrocodeBuilder b;
    // Reg(0).Rel() is what makes the addressing dynamic; the destination sets the static bound.
    b.Exec({VectorAlu(AluVectorOpcode::kAdd, RegDest(c.static_bound_register), {Reg(0).Rel(), Reg(0)})},
           {.opcode = ControlFlowOpcode::kExecEnd});
    std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
    RecordingTranslator translator;
    translator.modification_register_count = c.modification_count;
    translator.TranslateAnalyzedShader(TranslationOf(*shader));
    // An assertion rather than an expectation, because the next lines index the first three
    // events.
    ASSERT_GE(translator.events.size(), 3u);
    // The count is requested after Reset and before StartTranslation, so it can feed
    // register_count() in time.
    EXPECT_EQ(translator.events[0], "Reset");
    EXPECT_EQ(translator.events[1], "GetModificationRegisterCount");
    EXPECT_EQ(translator.events[2], "StartTranslation");
    EXPECT_EQ(translator.register_count_at_start, c.expected);
  }
}

// The recorded value is a bit mask: eM0 is 1, eM1 is 2, eM2 is 4. Each ALU hook gets the mask from
// before its own write, so the first exec shows 0 although it writes eM1. In the second exec the
// mask starts at 2, becomes 3 after the eM0 write and 7 after the eM2 write. The nops between the
// writes make each change visible.
TEST(ShaderTranslatorTest, MemExportDataGrowsWithinAnExec) {
  MicrocodeBuilder b;
  b.Exec({VectorAlu(AluVectorOpcode::kMax, Export(34), {Reg(0), Reg(0)})})  // 0: eM1
      .Exec({NopAlu(), VectorAlu(AluVectorOpcode::kMax, Export(33), {Reg(0), Reg(0)}), NopAlu(),
             ScalarAlu(AluScalarOpcode::kExp, Export(35, 1), Reg(0)), NopAlu(),
             VectorAlu(AluVectorOpcode::kMax, Export(36, 0), {Reg(0), Reg(0)}), NopAlu()})  // 1: eM0, eM2
      .Cf(CfAlloc(ucode::AllocType::kMemExport, 1))                                      // 2
      .Exec({}, {.opcode = ControlFlowOpcode::kExecEnd});                               // 3
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  RecordingTranslator translator;
  translator.TranslateAnalyzedShader(TranslationOf(*shader));
  std::vector<std::string> memexport_events;
  for (const std::string& event : translator.events) {
    // Keeps the ALU and alloc events, the two kinds that carry the mask.
    if (event.find("eM=") != std::string::npos) memexport_events.push_back(event);
  }
  const std::vector<std::string> expected = {
      "Alu max eM=0",
      // The second exec starts from what may have been written before it (eM1).
      "Alu max eM=2", "Alu max eM=2", "Alu max eM=3", "Alu max eM=3",
      "Alu max eM=7", "Alu max eM=7",  // a write with mask 0 adds nothing
      "Alu max eM=7",
      "Alloc 2 vs eM=7"};
  EXPECT_EQ(memexport_events, expected);
}

TEST(ShaderTranslatorTest, MiniFetchReadsThePreviousFullFetchOfTheTranslation) {
  // The previous full fetch is reset per translation; a mini fetch at the start reads constant 0.
  MicrocodeBuilder b;
  // The mini fetch comes first on purpose: constant 9 must not be used, and there is no earlier
  // full fetch to inherit from. The full fetch after it resolves to 4 * 3 + 2 = 14.
  b.Exec({VertexFetch({.dest = 2, .const_index = 9, .mini = true}),
          VertexFetch({.dest = 1, .const_index = 4, .const_select = 2})},
         {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  RecordingTranslator translator;
  // The second run is the real check. The first ends with vf14 as the last full fetch, and if that
  // survived in the translator, the second mini fetch would be recorded as vf14 instead of vf0.
  for (int run = 0; run < 2; ++run) {
    translator.events.clear();
    translator.TranslateAnalyzedShader(TranslationOf(*shader));
    std::vector<std::string> fetches;
    for (const std::string& event : translator.events) {
      if (event.starts_with("VertexFetch")) fetches.push_back(event);
    }
    EXPECT_EQ(fetches, (std::vector<std::string>{"VertexFetch vfetch_mini vf0", "VertexFetch vfetch_full vf14"}));
  }
}

// Errors of either kind are stored and logged, but only a fatal one makes the translation invalid.
TEST(ShaderTranslatorTest, ErrorsDecideValidity) {
  struct Case {
    const char* name;
    std::vector<Shader::Error> errors;
    bool valid;
  };
  const Case cases[] = {
      {"NoErrors", {}, true},
      {"NonFatalOnly", {{false, "a"}, {false, "b"}}, true},
      {"OneFatal", {{false, "a"}, {true, "b"}}, false},
  };
  for (const Case& c : cases) {
    // Has to exist before the translation runs so that it sees the error lines logged during it.
    orvix::test::LogCapture log;
    MicrocodeBuilder b;
    b.Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
    std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
    RecordingTranslator translator;
    translator.alu_errors = c.errors;
    translator.output = {1, 2, 3};
    Shader::Translation& translation = TranslationOf(*shader);
    EXPECT_EQ(translator.TranslateAnalyzedShader(translation), c.valid) << c.name;
    // Translated and valid are separate states: after a fatal error the translation still counts
    // as translated, and its binary is still stored.
    EXPECT_TRUE(translation.is_translated()) << c.name;
    EXPECT_EQ(translation.is_valid(), c.valid) << c.name;
    EXPECT_EQ(translation.translated_binary(), (std::vector<uint8_t>{1, 2, 3})) << c.name;
    // Asserted because the loop below indexes the stored errors by the position of the configured
    // ones, which also checks that their order is kept.
    ASSERT_EQ(translation.errors().size(), c.errors.size()) << c.name;
    std::vector<std::string> lines = log.lines();
    for (size_t i = 0; i < c.errors.size(); ++i) {
      EXPECT_EQ(translation.errors()[i].message, c.errors[i].message);
      EXPECT_EQ(translation.errors()[i].is_fatal, c.errors[i].is_fatal);
      // The suffix tells both kinds apart: a line with "fatal error: b" does not end with "Shader
      // translation error: b". Matching just the start and end leaves the logger free to put its
      // own text between them.
      std::string expected_line = std::string("Shader translation ") + (c.errors[i].is_fatal ? "fatal " : "") +
                                  "error: " + c.errors[i].message;
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) {
                                return line.starts_with("error ") && line.ends_with(expected_line);
                              }),
                1)
          << expected_line;
    }
    // The errors are handed over to the translation, not copied, so the translator keeps none.
    EXPECT_TRUE(translator.errors().empty()) << c.name;
  }
}

// Runs the same translation object twice, from invalid to valid, to show that nothing of the first
// result remains: neither the fatal error nor the longer binary.
TEST(ShaderTranslatorTest, TranslatingAgainReplacesErrorsAndOutput) {
  MicrocodeBuilder b;
  b.Exec({NopAlu()}, {.opcode = ControlFlowOpcode::kExecEnd});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kPixel, b.Build());
  Shader::Translation& translation = TranslationOf(*shader);
  RecordingTranslator translator;
  translator.alu_errors = {{true, "first"}};
  translator.output = {1, 2};
  EXPECT_FALSE(translator.TranslateAnalyzedShader(translation));
  translator.alu_errors.clear();
  translator.output = {3};
  EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
  EXPECT_TRUE(translation.is_valid());
  EXPECT_TRUE(translation.errors().empty());
  EXPECT_EQ(translation.translated_binary(), (std::vector<uint8_t>{3}));
}

// The errors move to the translation, and validity is decided, before CompleteTranslation runs.
// Errors emitted there or in PostTranslation are therefore too late, even when fatal, and stay
// readable through errors() on the translator.
TEST(ShaderTranslatorTest, ErrorsAfterTheWalkStayWithTheTranslator) {
  // Empty microcode has no instructions to walk, so the two late hooks are the only source of
  // errors.
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, {});
  Shader::Translation& translation = TranslationOf(*shader);
  RecordingTranslator translator;
  translator.error_in_complete = true;
  translator.error_in_post = true;
  EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
  EXPECT_TRUE(translation.is_valid());
  EXPECT_TRUE(translation.errors().empty());
  ASSERT_EQ(translator.errors().size(), 2u);
  EXPECT_EQ(translator.errors()[0].message, "late");
  EXPECT_EQ(translator.errors()[1].message, "later");

  // The next translation's Reset clears them.
  translator.error_in_complete = false;
  translator.error_in_post = false;
  translator.TranslateAnalyzedShader(translation);
  EXPECT_TRUE(translator.errors().empty());
}

// The refusal comes before any hook, even Reset, and leaves the translation untouched: it is not
// marked as translated and the prepared output byte is not stored.
TEST(ShaderTranslatorTest, UnanalysedShaderIsRefused) {
  orvix::test::LogCapture log;
  // MakeShader, unlike MakeAnalyzedShader, skips the analysis step that translation depends on.
  std::unique_ptr<Shader> shader = MakeShader(ShaderType::kVertex, std::vector<uint32_t>(6, 0));
  Shader::Translation& translation = TranslationOf(*shader);
  RecordingTranslator translator;
  translator.output = {9};
  EXPECT_FALSE(translator.TranslateAnalyzedShader(translation));
  EXPECT_TRUE(translator.events.empty());
  EXPECT_FALSE(translation.is_translated());
  EXPECT_TRUE(translation.translated_binary().empty());
  std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.starts_with("error ") &&
                                   line.ends_with("AnalyzeUcode must be done on the shader before translation");
                          }),
            1);
}

TEST(ShaderTranslatorTest, ExecPastTheEndIsANonFatalError) {
  MicrocodeBuilder b;
  // Address and count are given by hand so that they can disagree with the real size. The control
  // flow pair takes slot 0 and the single ALU instruction slot 1, while the exec claims slots 1 to
  // 4.
  b.Cf(CfExec({.opcode = ControlFlowOpcode::kExecEnd, .address = 1, .count = 4}));
  b.Slots({VectorAlu(AluVectorOpcode::kAdd, RegDest(1), {Reg(1), Reg(1)})});
  std::unique_ptr<Shader> shader = MakeAnalyzedShader(ShaderType::kVertex, b.Build());
  RecordingTranslator translator;
  Shader::Translation& translation = TranslationOf(*shader);
  EXPECT_TRUE(translator.TranslateAnalyzedShader(translation));
  // Slots 2, 3 and 4 are all absent but a single error is expected, since the exec stops at the
  // first slot past the end.
  ASSERT_EQ(translation.errors().size(), 1u);
  EXPECT_FALSE(translation.errors()[0].is_fatal);
  EXPECT_EQ(translation.errors()[0].message, "Exec at CF index 0 reaches slot 2, past the end of the microcode");
  // The instruction that does exist is still translated, and ExecEnd still runs, so a back end
  // that opens something in ExecBegin gets to close it.
  EXPECT_EQ(std::count(translator.events.begin(), translator.events.end(), "Alu add eM=0"), 1);
  EXPECT_NE(std::find(translator.events.begin(), translator.events.end(), "ExecEnd 0"), translator.events.end());
}

// RecordingTranslator does not override these two, so the base versions answer: modification 0,
// whatever the register count or host vertex shader type.
TEST(ShaderTranslatorTest, BaseDefaults) {
  RecordingTranslator translator;
  EXPECT_EQ(translator.GetDefaultVertexShaderModification(7, Shader::HostVertexShaderType::kPointSprite), 0u);
  EXPECT_EQ(translator.GetDefaultPixelShaderModification(7), 0u);
}

}  // namespace
}  // namespace orvix::graphics
