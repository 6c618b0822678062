/*
 * Drives the translation of one analyzed shader: walks the control flow program in index order,
 * decodes each instruction and hands the parsed form to a Process hook. TranslateAnalyzedShader
 * sets up state, then calls StartTranslation, the per-instruction hooks, CompleteTranslation and
 * PostTranslation in that order. Exec instructions lead into an inner loop over ALU and fetch
 * slots. The error list and the last full vertex fetch are kept in the object between calls, so
 * they are reset at the start of each translation.
 */
#include "orvix/graphics/pipeline/shader/translator.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <orvix/log.h>

namespace orvix::graphics {

using ucode::ControlFlowOpcode;

namespace {

// The result is a bit mask in which bit n stands for eM n. An index past the end of the table,
// which is any index when the table is empty, yields 0, so no earlier write is assumed.
uint8_t GetEMPotentiallyWrittenBefore(const Shader& shader, uint32_t cf_index) {
  const std::vector<Shader::ControlFlowMemExportInfo>& info = shader.cf_memexport_info();
  return cf_index < info.size() ? info[cf_index].eM_potentially_written_before : 0;
}

}  // namespace

// Dropping the last full fetch keeps a vertex fetch in the next shader from being parsed against
// one from the previous shader.
void ShaderTranslator::Reset() {
  errors_.clear();
  previous_vfetch_full_ = {};
}

void ShaderTranslator::EmitTranslationError(const char* message, bool is_fatal) {
  errors_.push_back({is_fatal, message});
  ORVIX_LOG_ERROR(log::gpu(), "Shader translation {}error: {}", is_fatal ? "fatal " : "", message);
}

// Returns false without touching the translation if analysis has not been done, and otherwise
// returns the is_valid_ value stored in it.
bool ShaderTranslator::TranslateAnalyzedShader(Shader::Translation& translation) {
  const Shader& shader = translation.shader();
  if (!shader.is_ucode_analyzed()) {
    ORVIX_LOG_ERROR(log::gpu(), "AnalyzeUcode must be done on the shader before translation");
    return false;
  }
  current_translation_ = &translation;
  Reset();

  register_count_ = shader.register_static_address_bound();
  // With dynamic addressing the register index is known only at run time, so the static bound may
  // be too small. A static bound of 10 and a modification count of 64 give 64.
  if (shader.uses_register_dynamic_addressing()) {
    register_count_ = std::max(register_count_, GetModificationRegisterCount());
  }

  StartTranslation();

  // Control flow instructions come in pairs, so a pair bound of 3 gives indices 0 to 5.
  uint32_t cf_count = shader.cf_pair_index_bound() * 2;
  std::vector<ucode::ControlFlowInstruction> cf_instructions(cf_count);
  for (uint32_t c = 0; c < cf_count; ++c) cf_instructions[c] = shader.GetControlFlowInstruction(c);
  // The whole program is decoded before the main loop so that this hook can see instructions ahead
  // of the current one.
  PreProcessControlFlowInstructions(cf_instructions);

  const std::set<uint32_t>& labels = shader.label_addresses();
  for (uint32_t c = 0; c < cf_count; ++c) {
    cf_index_ = c;
    if (labels.count(c)) ProcessLabel(c);
    ProcessControlFlowInstructionBegin(c);
    TranslateControlFlowInstruction(cf_instructions[c]);
    ProcessControlFlowInstructionEnd(c);
  }

  // Errors emitted up to this point are the ones that decide is_valid_. The clear() that follows
  // is needed because a moved-from vector has no guaranteed contents.
  translation.errors_ = std::move(errors_);
  errors_.clear();
  translation.translated_binary_ = CompleteTranslation();
  translation.is_translated_ = true;
  // Non-fatal errors are kept in the list but leave the translation valid, as does an empty list.
  translation.is_valid_ = std::none_of(translation.errors_.begin(), translation.errors_.end(),
                                       [](const Shader::Error& error) { return error.is_fatal; });
  PostTranslation();
  return translation.is_valid_;
}

void ShaderTranslator::TranslateControlFlowInstruction(const ucode::ControlFlowInstruction& cf) {
  const Shader& shader = current_shader();
  // Exec variants are recognised here, so the switch below needs no cases for them.
  if (ParsedExecInstruction exec; ParseControlFlowExecKind(cf, cf_index_, exec)) {
    TranslateExecInstructions(exec);
    return;
  }
  switch (cf.opcode.value()) {
    case ControlFlowOpcode::kNop:
      ProcessControlFlowNopInstruction(cf_index_);
      break;
    case ControlFlowOpcode::kLoopStart: {
      ParsedLoopStartInstruction instr;
      ParseControlFlowLoopStart(cf.loop_start, cf_index_, instr);
      ProcessLoopStartInstruction(instr);
      break;
    }
    case ControlFlowOpcode::kLoopEnd: {
      ParsedLoopEndInstruction instr;
      ParseControlFlowLoopEnd(cf.loop_end, cf_index_, instr);
      ProcessLoopEndInstruction(instr);
      break;
    }
    case ControlFlowOpcode::kCondCall: {
      ParsedCallInstruction instr;
      // Calls are decoded from the same field layout as conditional jumps.
      ParseControlFlowCondCall(cf.cond_jmp, cf_index_, instr);
      ProcessCallInstruction(instr);
      break;
    }
    case ControlFlowOpcode::kReturn: {
      ParsedReturnInstruction instr;
      ParseControlFlowReturn(cf.ret, cf_index_, instr);
      ProcessReturnInstruction(instr);
      break;
    }
    case ControlFlowOpcode::kCondJmp: {
      ParsedJumpInstruction instr;
      ParseControlFlowCondJmp(cf.cond_jmp, cf_index_, instr);
      ProcessJumpInstruction(instr);
      break;
    }
    case ControlFlowOpcode::kAlloc: {
      ParsedAllocInstruction instr;
      ParseControlFlowAlloc(cf.alloc, cf_index_, shader.type() == xenos::ShaderType::kVertex, instr);
      ProcessAllocInstruction(instr, GetEMPotentiallyWrittenBefore(shader, cf_index_));
      break;
    }
    default:
      // Opcode 15: nothing at all.
      break;
  }
}

void ShaderTranslator::TranslateExecInstructions(const ParsedExecInstruction& instr) {
  const Shader& shader = current_shader();
  ProcessExecInstructionBegin(instr);
  uint8_t eM_potentially_written = GetEMPotentiallyWrittenBefore(shader, instr.cf_index);
  uint32_t sequence = instr.sequence;
  // Each instruction owns two bits of the sequence, and the low one selects fetch over ALU. With a
  // count of 2 and a sequence of 0b0100, the first slot sees 00 and is ALU, and the second sees 01
  // and is a fetch.
  for (uint32_t i = 0; i < instr.instruction_count; ++i, sequence >>= 2) {
    uint32_t slot = instr.instruction_address + i;
    const uint32_t* words = shader.GetInstructionSlotWords(slot);
    if (!words) {
      EmitTranslationError(fmt::format("Exec at CF index {} reaches slot {}, past the end of the microcode",
                                       instr.cf_index, slot)
                               .c_str(),
                           false);
      // Leaving only the loop still reaches ProcessExecInstructionEnd, so the begin and end hooks
      // stay paired.
      break;
    }
    if (!(sequence & 0b01)) {
      ParsedAluInstruction alu;
      ParseAluInstruction(ucode::LoadInstruction<ucode::AluInstruction>(words), shader.type(), alu);
      ProcessAluInstruction(alu, eM_potentially_written);
      // Later instructions of the block see this one's eM writes.
      for (const InstructionResult* result : {&alu.vector_result, &alu.scalar_result}) {
        // An export with an empty write mask stores nothing and must not mark its target. A real
        // write to storage index 2 sets bit 0b100.
        if (result->storage_target == InstructionStorageTarget::kExportData && result->write_mask) {
          eM_potentially_written |= uint8_t(1u << result->storage_index);
        }
      }
    } else if (ucode::IsVertexFetchSlot(words)) {
      ucode::VertexFetchInstruction op = ucode::LoadInstruction<ucode::VertexFetchInstruction>(words);
      ParsedVertexFetchInstruction fetch;
      // The saved fetch outlives this block, so a later exec can still parse its fetches against
      // it.
      if (ParseVertexFetchInstruction(op, previous_vfetch_full_, fetch)) previous_vfetch_full_ = op;
      ProcessVertexFetchInstruction(fetch);
    } else {
      ParsedTextureFetchInstruction fetch;
      ParseTextureFetchInstruction(ucode::LoadInstruction<ucode::TextureFetchInstruction>(words), fetch);
      ProcessTextureFetchInstruction(fetch);
    }
  }
  ProcessExecInstructionEnd(instr);
}

}  // namespace orvix::graphics
