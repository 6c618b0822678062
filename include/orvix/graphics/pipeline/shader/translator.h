// The base of every microcode translator. It owns the walk over an analysed shader and the order of
// events: Reset, GetModificationRegisterCount (only for dynamic register addressing),
// StartTranslation, PreProcessControlFlowInstructions, then for every CF index in ascending order
// ProcessLabel (label targets only), ProcessControlFlowInstructionBegin, the instruction's own
// hooks, ProcessControlFlowInstructionEnd; then CompleteTranslation and PostTranslation.
// A subclass decides what code each hook emits.
#pragma once

#include <cstdint>
#include <vector>

#include "orvix/graphics/pipeline/shader/parsed_instruction.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/ucode.h"

namespace orvix::graphics {

class ShaderTranslator {
 public:
  ShaderTranslator() = default;
  virtual ~ShaderTranslator() = default;
  ShaderTranslator(const ShaderTranslator&) = delete;
  ShaderTranslator& operator=(const ShaderTranslator&) = delete;

  virtual uint64_t GetDefaultVertexShaderModification(uint32_t dynamic_register_count,
                                                      Shader::HostVertexShaderType host_vertex_shader_type) const {
    (void)dynamic_register_count;
    (void)host_vertex_shader_type;
    return 0;
  }
  virtual uint64_t GetDefaultPixelShaderModification(uint32_t dynamic_register_count) const {
    (void)dynamic_register_count;
    return 0;
  }

  // Translates an analysed shader for the translation's modification and marks it translated;
  // returns whether it is valid (no fatal error). An unanalysed shader is refused (false) and the
  // translation is left untouched.
  bool TranslateAnalyzedShader(Shader::Translation& translation);

 protected:
  // Per-translation state; subclasses extend it and call the base version.
  virtual void Reset();
  // The register count for a shader that addresses registers dynamically.
  virtual uint32_t GetModificationRegisterCount() const { return 64; }
  // Records the error for the translation and logs it; translation goes on.
  virtual void EmitTranslationError(const char* message, bool is_fatal);

  virtual void StartTranslation() {}
  virtual std::vector<uint8_t> CompleteTranslation() { return {}; }
  virtual void PostTranslation() {}

  virtual void PreProcessControlFlowInstructions(std::vector<ucode::ControlFlowInstruction> instructions) {
    (void)instructions;
  }
  virtual void ProcessLabel(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessControlFlowNopInstruction(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessControlFlowInstructionBegin(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessControlFlowInstructionEnd(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessExecInstructionBegin(const ParsedExecInstruction& instr) { (void)instr; }
  virtual void ProcessExecInstructionEnd(const ParsedExecInstruction& instr) { (void)instr; }
  virtual void ProcessLoopStartInstruction(const ParsedLoopStartInstruction& instr) { (void)instr; }
  virtual void ProcessLoopEndInstruction(const ParsedLoopEndInstruction& instr) { (void)instr; }
  virtual void ProcessCallInstruction(const ParsedCallInstruction& instr) { (void)instr; }
  virtual void ProcessReturnInstruction(const ParsedReturnInstruction& instr) { (void)instr; }
  virtual void ProcessJumpInstruction(const ParsedJumpInstruction& instr) { (void)instr; }
  // memexport_eM_potentially_written_before: eM0-eM4 that may hold data.
  virtual void ProcessAllocInstruction(const ParsedAllocInstruction& instr,
                                       uint8_t memexport_eM_potentially_written_before) {
    (void)instr;
    (void)memexport_eM_potentially_written_before;
  }
  virtual void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction& instr) { (void)instr; }
  virtual void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction& instr) { (void)instr; }
  // memexport_eM_potentially_written_before: eM0-eM4 that may hold data before this instruction.
  virtual void ProcessAluInstruction(const ParsedAluInstruction& instr,
                                     uint8_t memexport_eM_potentially_written_before) {
    (void)instr;
    (void)memexport_eM_potentially_written_before;
  }

  void TranslateControlFlowInstruction(const ucode::ControlFlowInstruction& cf);
  void TranslateExecInstructions(const ParsedExecInstruction& instr);

  // The translation in progress (the last one after a translation; null before the first).
  Shader::Translation* current_translation() const { return current_translation_; }
  const Shader& current_shader() const { return current_translation_->shader(); }
  const std::vector<Shader::Error>& errors() const { return errors_; }
  uint32_t register_count() const { return register_count_; }
  uint32_t cf_index() const { return cf_index_; }

 private:
  Shader::Translation* current_translation_ = nullptr;
  std::vector<Shader::Error> errors_;
  uint32_t register_count_ = 0;
  uint32_t cf_index_ = 0;
  ucode::VertexFetchInstruction previous_vfetch_full_{};
};

}  // namespace orvix::graphics
