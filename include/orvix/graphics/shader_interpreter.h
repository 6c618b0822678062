// Runs vertex shader microcode on the processor, one vertex at a time, so that the draw-extent
// estimator can see where a draw's vertices land before the GPU draws them. Constants come from
// the register file, vertex data from guest memory through the checked physical access; every
// export goes to an export sink. Textures are never sampled and no pixel is produced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvix/graphics/physical_access.h"
#include "orvix/graphics/pipeline/shader/parsed_instruction.h"
#include "orvix/graphics/pipeline/shader/ucode.h"
#include "orvix/graphics/pipeline/shader/xenos_shader.h"
#include "orvix/graphics/register_file.h"

namespace orvix::graphics {

class ShaderInterpreter {
 public:
  class ExportSink {
   public:
    virtual ~ExportSink() = default;
    virtual void AllocExport(ucode::AllocType type, uint32_t size) {
      (void)type;
      (void)size;
    }
    // values: four floats; mask: the lanes the instruction writes.
    virtual void Export(ucode::ExportRegister export_register, const float* values, uint32_t mask) = 0;
  };

  static constexpr uint32_t kTempRegisterCount = 64;
  static constexpr uint32_t kMaxCallDepth = 4;
  static constexpr uint32_t kMaxLoopDepth = 4;
  // Control-flow instructions one Execute may run: guest loops nest four deep with counts up to
  // 255, so a run is cut off rather than left to spin on a vertex.
  static constexpr uint32_t kMaxControlFlowSteps = 1u << 18;

  ShaderInterpreter(const RegisterFile& register_file, const memory::Memory& memory);

  void SetExportSink(ExportSink* sink) { export_sink_ = sink; }
  void SetShaderType(xenos::ShaderType type) { shader_type_ = type; }
  // Host-order microcode; the words must outlive the runs.
  void SetUcode(const uint32_t* words, size_t word_count) {
    ucode_ = words;
    ucode_word_count_ = word_count;
  }

  // The temporary registers keep their values across runs; the caller seeds r0.x (the vertex
  // index) before each.
  float* temp_register(uint32_t index) { return temp_registers_[index % kTempRegisterCount].data(); }

  // Runs from CF index 0 until an exec with the end flag has run, the microcode ends or the
  // step bound is reached.
  void Execute();

  void ExecuteVertexFetchInstruction(const ucode::VertexFetchInstruction& instruction);
  void StoreFetchResult(uint32_t dest, bool is_relative, uint32_t dest_swizzle, const float* values);
  void ExecuteAluInstruction(const ucode::AluInstruction& instruction);
  std::array<float, 4> GetFloatConstant(uint32_t index, bool is_relative, bool is_a0_relative) const;

 private:
  struct RunState {
    ucode::VertexFetchInstruction previous_full_fetch{};
    uint32_t vertex_element_base = 0;  // in words
    float previous_scalar = 0.0f;
    uint32_t call_depth = 0;
    std::array<uint32_t, kMaxCallDepth> call_return{};
    uint32_t loop_depth = 0;
    std::array<uint32_t, kMaxLoopDepth> loop_constants{};
    std::array<uint32_t, kMaxLoopDepth> loop_counters{};
    int32_t a0 = 0;
    bool predicate = false;
  };

  bool GetBoolConstant(uint32_t index) const;
  int32_t GetLoopIndex() const;
  // Whether a jump or call is taken (its Parsed record's rules).
  bool IsBranchTaken(const ParsedBranchInstruction& branch) const;
  void ExecuteBlock(const ParsedExecInstruction& exec);
  void ExecuteTextureFetchInstruction(const ucode::TextureFetchInstruction& instruction);
  uint32_t ReadVertexWord(uint64_t word_address, const char* what);
  std::array<float, 4> LoadOperand(const InstructionOperand& operand) const;
  float* RelativeTempRegister(uint32_t index, bool is_relative);

  const RegisterFile& register_file_;
  const PhysicalAccess physical_;
  ExportSink* export_sink_ = nullptr;
  xenos::ShaderType shader_type_ = xenos::ShaderType::kVertex;
  const uint32_t* ucode_ = nullptr;
  size_t ucode_word_count_ = 0;
  std::array<std::array<float, 4>, kTempRegisterCount> temp_registers_{};
  RunState state_;
  bool logged_unreadable_fetch_ = false;
  bool logged_step_bound_ = false;
};

}  // namespace orvix::graphics
