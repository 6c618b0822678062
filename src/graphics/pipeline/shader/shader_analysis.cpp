// The one analysis pass over a shader's microcode: CF area, labels, constants, registers, fetches,
// exports, bindings, memory-export facts and the listing.
#include <algorithm>
#include <bit>

#include <orvix/log.h>

#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/pipeline/shader/shader_flags.h"

namespace orvix::graphics {

using ucode::ControlFlowOpcode;

namespace {

// Bit index % 32 of word index / 32 is set, so index 70 sets bit 6 of word 2. The length of the
// bitmap is not checked here; callers must pass an index that fits.
void SetBit(uint32_t* bitmap, uint32_t index) { bitmap[index / 32] |= 1u << (index % 32); }

// Numbers are constant * 3 + select, so constants 0 to 31 with selects 0 to 2 give 0 to 95.
constexpr uint32_t kVertexFetchConstantCount = 96;

// One byte holds the bits, so the index must be below 8: eM3 gives 0b1000, while a larger index
// would be cut off to no bit at all.
uint8_t MemExportDataBit(uint32_t eM_index) { return uint8_t(1u << eM_index); }

}  // namespace

// Runs once per shader, because the results pile up in members and the flag stops a second run.
// The order matters: the CF bound and labels come first, the walk over the CF pairs then fills
// registers, constants and bindings, and only after it can the float count and the memory-export
// walk use complete data. The caller's buffer is scratch space whose old contents are dropped.
void Shader::AnalyzeUcode(StringBuffer& buffer) {
  if (is_ucode_analyzed_) return;

  // Labels have to be complete before any text is written, since a loop end or a backward jump
  // targets an instruction that is listed before it.
  GatherControlFlowBoundAndLabels();

  buffer.Reset();
  // Shared by every exec of the walk: it carries the last full vertex fetch and the next free
  // texture binding index from one exec to the next.
  GatherState state;
  for (uint32_t i = 0; i < cf_pair_index_bound_; ++i) {
    for (uint32_t k = 0; k < 2; ++k) {
      // A pair holds two CF instructions, so the second half of pair 3 is CF index 7. Labels and
      // jump targets use this index, not the pair number.
      uint32_t cf_index = i * 2 + k;
      if (label_addresses_.count(cf_index)) buffer.AppendFormat("                label L{}\n", cf_index);
      buffer.AppendFormat("/* {:4d}.{} */ ", i, k);

      ucode::ControlFlowInstruction cf = GetControlFlowInstruction(cf_index);
      ControlFlowOpcode opcode = cf.opcode;
      // A true return means that the instruction was some kind of exec and is dealt with here;
      // only the other opcodes reach the switch.
      if (ParsedExecInstruction exec; ParseControlFlowExecKind(cf, cf_index, exec)) {
        GatherExecInformation(exec, state, buffer);
        if (exec.type == ParsedExecInstruction::Type::kConditional) {
          SetBit(constant_register_map_.bool_bitmap, exec.bool_constant_index);
        }
        continue;
      }
      switch (opcode) {
        case ControlFlowOpcode::kNop:
          buffer.Append("      cnop\n");
          break;
        case ControlFlowOpcode::kLoopStart: {
          ParsedLoopStartInstruction loop_start;
          ParseControlFlowLoopStart(cf.loop_start, cf_index, loop_start);
          loop_start.Disassemble(&buffer);
          // All loop constants share a single word, so the index must be below 32. The loop end
          // sets the same bit again, which changes nothing for a matching pair.
          constant_register_map_.loop_bitmap |= 1u << loop_start.loop_constant_index;
          break;
        }
        case ControlFlowOpcode::kLoopEnd: {
          ParsedLoopEndInstruction loop_end;
          ParseControlFlowLoopEnd(cf.loop_end, cf_index, loop_end);
          loop_end.Disassemble(&buffer);
          constant_register_map_.loop_bitmap |= 1u << loop_end.loop_constant_index;
          break;
        }
        case ControlFlowOpcode::kCondCall: {
          ParsedCallInstruction call;
          ParseControlFlowCondCall(cf.cond_jmp, cf_index, call);
          call.Disassemble(&buffer);
          if (call.type == ParsedBranchInstruction::Type::kConditional) {
            SetBit(constant_register_map_.bool_bitmap, call.bool_constant_index);
          }
          break;
        }
        case ControlFlowOpcode::kCondJmp: {
          ParsedJumpInstruction jump;
          ParseControlFlowCondJmp(cf.cond_jmp, cf_index, jump);
          jump.Disassemble(&buffer);
          if (jump.type == ParsedBranchInstruction::Type::kConditional) {
            SetBit(constant_register_map_.bool_bitmap, jump.bool_constant_index);
          }
          break;
        }
        case ControlFlowOpcode::kReturn: {
          ParsedReturnInstruction ret;
          ParseControlFlowReturn(cf.ret, cf_index, ret);
          ret.Disassemble(&buffer);
          break;
        }
        case ControlFlowOpcode::kAlloc: {
          ParsedAllocInstruction alloc;
          ParseControlFlowAlloc(cf.alloc, cf_index, type_ == xenos::ShaderType::kVertex, alloc);
          alloc.Disassemble(&buffer);
          break;
        }
        default:
          // Opcode 15 has no text: the next instruction continues on the same line.
          break;
      }
    }
  }
  ucode_disassembly_ = buffer.to_string();

  ConstantRegisterMap& constants = constant_register_map_;
  if (constants.float_dynamic_addressing) {
    // Any constant may be read.
    constants.float_count = 256;
    // The bitmap has to agree with the count of 256, so every bit is set even for constants that
    // no instruction names directly.
    std::fill(std::begin(constants.float_bitmap), std::end(constants.float_bitmap), ~uint64_t(0));
  } else {
    // Counts distinct constants, not the highest index: a shader that reads only c0 and c200 gets
    // 2.
    constants.float_count = 0;
    for (uint64_t word : constants.float_bitmap) constants.float_count += uint32_t(std::popcount(word));
  }

  // The vector is sized only when an ALU result writes eM data, so empty means that there is no
  // memory export to follow.
  if (!cf_memexport_info_.empty()) GatherMemExportPotentialWrites();

  is_ucode_analyzed_ = true;

  // An empty path turns dumping off. As the analysis runs once, a path that is set later does not
  // dump this shader from here.
  if (!ucode_data_.empty()) {
    std::string dump_path = cvars::dump_shaders.get();
    if (!dump_path.empty()) DumpUcode(dump_path);
  }
}

// Starts from the number of whole slots in the microcode and lowers the bound to the smallest exec
// address met. An exec of slot 4 in the first pair leaves pairs 0 to 3, which are CF indices 0 to
// 7. Both halves of the current pair are read even if its first half has just ended the area.
void Shader::GatherControlFlowBoundAndLabels() {
  cf_pair_index_bound_ = uint32_t(ucode_data_.size() / ucode::kWordsPerSlot);
  // The CF area ends at the first slot that an exec addresses, so the bound shrinks as we go.
  for (uint32_t i = 0; i < cf_pair_index_bound_; ++i) {
    for (uint32_t k = 0; k < 2; ++k) {
      ucode::ControlFlowInstruction cf = GetControlFlowInstruction(i * 2 + k);
      ControlFlowOpcode opcode = cf.opcode;
      if (ucode::IsControlFlowOpcodeExec(opcode)) {
        // The loop condition reads this member again on each turn, so lowering it here also keeps
        // the scan from decoding ALU and fetch words as control flow.
        cf_pair_index_bound_ = std::min(cf_pair_index_bound_, cf.exec.address.value());
        continue;
      }
      switch (opcode) {
        case ControlFlowOpcode::kLoopStart:
          // The listing only asks whether an index is present, so several jumps to one target give
          // one label, and a target outside the CF area prints nothing.
          label_addresses_.insert(cf.loop_start.address);
          break;
        case ControlFlowOpcode::kLoopEnd:
          label_addresses_.insert(cf.loop_end.address);
          break;
        case ControlFlowOpcode::kCondCall:
        case ControlFlowOpcode::kCondJmp:
          label_addresses_.insert(cf.cond_jmp.address);
          break;
        default:
          break;
      }
    }
  }
}

// The sequence holds two bits per instruction, lowest first: bit 0 tells a fetch from an ALU
// instruction and bit 1 asks for serialization. With 0b0110, the first instruction is a serialized
// ALU instruction and the second a fetch that is not serialized.
void Shader::GatherExecInformation(const ParsedExecInstruction& instr, GatherState& state, StringBuffer& buffer) {
  instr.Disassemble(&buffer);
  uint32_t sequence = instr.sequence;
  for (uint32_t i = 0; i < instr.instruction_count; ++i, sequence >>= 2) {
    uint32_t slot = instr.instruction_address + i;
    const uint32_t* words = GetInstructionSlotWords(slot);
    if (!words) {
      ORVIX_LOG_ERROR(log::gpu(),
                      "Shader {:016X}: exec at CF index {} reaches slot {}, past the end of the microcode ({} words)",
                      ucode_data_hash_, instr.cf_index, slot, ucode_data_.size());
      // Ends this exec only. What was gathered before stays, and the caller goes on with the next
      // CF instruction.
      break;
    }
    buffer.AppendFormat("/* {:4d}   */ ", slot);
    if (sequence & 0b10) buffer.Append("         serialize\n             ");
    if (!(sequence & 0b01)) {
      GatherAluInstructionInformation(ucode::LoadInstruction<ucode::AluInstruction>(words), instr.cf_index, buffer);
    } else if (ucode::IsVertexFetchSlot(words)) {
      GatherVertexFetchInformation(ucode::LoadInstruction<ucode::VertexFetchInstruction>(words), state, buffer);
    } else {
      GatherTextureFetchInformation(ucode::LoadInstruction<ucode::TextureFetchInstruction>(words), state, buffer);
    }
  }
}

// Fetches must be gathered in program order, because the parser is given the last full fetch to
// complete a mini fetch with. Attributes are then grouped by fetch constant, one binding for each.
void Shader::GatherVertexFetchInformation(const ucode::VertexFetchInstruction& op, GatherState& state,
                                          StringBuffer& buffer) {
  ParsedVertexFetchInstruction fetch;
  // A true return makes this instruction the full fetch that later mini fetches build on; after a
  // false one the older fetch stays in place.
  if (ParseVertexFetchInstruction(op, state.previous_vfetch_full, fetch)) state.previous_vfetch_full = op;
  fetch.Disassemble(&buffer);

  GatherFetchResultInformation(fetch.result);
  if (!fetch.is_mini_fetch) {
    for (size_t i = 0; i < fetch.operand_count; ++i) GatherOperandInformation(fetch.operands[i]);
  }
  // If no fetched component reaches the result, there is no attribute to bind. The registers and
  // operands above are recorded all the same.
  if (!fetch.result.GetWrittenSourceComponents()) return;

  // Bound by the instruction's own constant fields, also for a mini fetch.
  uint32_t fetch_constant = op.fetch_constant_index();
  for (VertexBinding& binding : vertex_bindings_) {
    if (binding.fetch_constant == fetch_constant) {
      binding.attributes.push_back({fetch});
      return;
    }
  }
  VertexBinding& binding = vertex_bindings_.emplace_back();
  binding.binding_index = int(vertex_bindings_.size() - 1);
  binding.fetch_constant = fetch_constant;
  // The stride comes from the first fetch seen with this constant. Later fetches with the same
  // constant only add attributes and leave it alone.
  binding.stride_words = fetch.attributes.stride;
  binding.attributes.push_back({fetch});
}

// Each sampling fetch gets its own entry, but entries with the same fetch constant share a binding
// index. Fetches from constants 3, 5 and 3 make three entries with the indices 0, 1 and 0, which
// is why the next index is counted in the state and not taken from the size of the vector.
void Shader::GatherTextureFetchInformation(const ucode::TextureFetchInstruction& op, GatherState& state,
                                           StringBuffer& buffer) {
  ParsedTextureFetchInstruction fetch;
  ParseTextureFetchInstruction(op, fetch);
  fetch.Disassemble(&buffer);
  // An unknown opcode decodes nothing and binds nothing.
  if (!fetch.is_decoded()) return;

  GatherFetchResultInformation(fetch.result);
  for (size_t i = 0; i < fetch.operand_count; ++i) GatherOperandInformation(fetch.operands[i]);
  if (fetch.result.GetWrittenSourceComponents()) uses_texture_fetch_instruction_results_ = true;

  switch (fetch.opcode) {
    // These set the LOD or gradients for later fetches and sample nothing, so they leave before
    // operand 1 is read as a fetch constant.
    case ucode::FetchOpcode::kSetTexLOD:
    case ucode::FetchOpcode::kSetGradientH:
    case ucode::FetchOpcode::kSetGradientV:
      return;
    default:
      break;
  }
  uint32_t fetch_constant = fetch.operands[1].storage_index;
  size_t binding_index = TextureBinding::kNoBindingIndex;
  for (const TextureBinding& binding : texture_bindings_) {
    if (binding.fetch_constant == fetch_constant) {
      binding_index = binding.binding_index;
      break;
    }
  }
  if (binding_index == TextureBinding::kNoBindingIndex) binding_index = state.next_texture_binding_index++;
  texture_bindings_.push_back({binding_index, fetch_constant, fetch});
}

void Shader::GatherAluInstructionInformation(const ucode::AluInstruction& op, uint32_t exec_cf_index,
                                             StringBuffer& buffer) {
  ParsedAluInstruction alu;
  ParseAluInstruction(op, type_, alu);
  alu.Disassemble(&buffer);

  // The vector and scalar halves run together and either can kill the pixel, so their state
  // changes are merged.
  uint32_t changed_state = ucode::GetAluVectorOpcodeInfo(alu.vector_opcode).changed_state |
                           ucode::GetAluScalarOpcodeInfo(alu.scalar_opcode).changed_state;
  if (changed_state & ucode::kAluOpChangedStatePixelKill) kills_pixels_ = true;

  GatherAluResultInformation(alu.vector_result, exec_cf_index);
  GatherAluResultInformation(alu.scalar_result, exec_cf_index);
  for (uint32_t i = 0; i < alu.vector_operand_count; ++i) GatherOperandInformation(alu.vector_operands[i]);
  for (uint32_t i = 0; i < alu.scalar_operand_count; ++i) GatherOperandInformation(alu.scalar_operands[i]);

  // The stream constant has to be worked out from the operands of the address export. A negative
  // result means that this failed: the constant is missing from the set, but the analysis goes on.
  if (alu.vector_result.storage_target == InstructionStorageTarget::kExportAddress) {
    int32_t stream_constant = alu.GetMemExportStreamConstant();
    if (stream_constant >= 0) {
      memexport_stream_constants_.insert(uint32_t(stream_constant));
    } else {
      ORVIX_LOG_ERROR(log::gpu(),
                      "ShaderTranslator::GatherAluInstructionInformation: Couldn't extract memexport stream "
                      "constant index");
    }
  }
}

// The CF index is that of the exec around the instruction, so memory exports are recorded per exec
// and not per ALU instruction.
void Shader::GatherAluResultInformation(const InstructionResult& result, uint32_t exec_cf_index) {
  if (!result.GetUsedWriteMask()) return;
  switch (result.storage_target) {
    case InstructionStorageTarget::kRegister:
      GatherFetchResultInformation(result);
      break;
    case InstructionStorageTarget::kInterpolator:
      writes_interpolators_ |= 1u << result.storage_index;
      break;
    case InstructionStorageTarget::kPointSizeEdgeFlagKillVertex:
      // Collects the written components and not just a flag, so a reader can tell which of the
      // values the shader sets.
      writes_point_size_edge_flag_kill_vertex_ |= result.GetUsedWriteMask();
      break;
    case InstructionStorageTarget::kExportData:
      // One entry per CF instruction. The bound is final before the walk starts and the walk stays
      // within it, so every exec index that arrives here fits.
      if (cf_memexport_info_.empty()) cf_memexport_info_.resize(size_t(cf_pair_index_bound_) * 2);
      memexport_eM_written_ |= MemExportDataBit(result.storage_index);
      cf_memexport_info_[exec_cf_index].eM_written |= MemExportDataBit(result.storage_index);
      break;
    case InstructionStorageTarget::kColor:
      writes_color_targets_ |= 1u << result.storage_index;
      break;
    case InstructionStorageTarget::kDepth:
      writes_depth_ = true;
      break;
    default:
      break;
  }
}

// Serves register results of fetches and of both ALU halves. The static bound is the highest index
// plus one, so a write to r5 gives 6. A relative index is not known before the shader runs and
// only raises the flag.
void Shader::GatherFetchResultInformation(const InstructionResult& result) {
  if (!result.GetUsedWriteMask()) return;
  if (result.storage_addressing_mode == InstructionStorageAddressingMode::kAbsolute) {
    register_static_address_bound_ = std::max(register_static_address_bound_, result.storage_index + 1);
  } else {
    uses_register_dynamic_addressing_ = true;
  }
}

void Shader::GatherOperandInformation(const InstructionOperand& operand) {
  bool is_absolute = operand.storage_addressing_mode == InstructionStorageAddressingMode::kAbsolute;
  switch (operand.storage_source) {
    case InstructionStorageSource::kRegister:
      if (is_absolute) {
        register_static_address_bound_ = std::max(register_static_address_bound_, operand.storage_index + 1);
      } else {
        uses_register_dynamic_addressing_ = true;
      }
      break;
    case InstructionStorageSource::kConstantFloat:
      if (is_absolute) {
        // Words have 64 bits here: c70 sets bit 6 of word 1.
        constant_register_map_.float_bitmap[operand.storage_index / 64] |= uint64_t(1) << (operand.storage_index % 64);
      } else {
        constant_register_map_.float_dynamic_addressing = true;
      }
      break;
    case InstructionStorageSource::kVertexFetchConstant:
      // Select 3 of constant 31 names number 96, which is no fetch constant.
      if (operand.storage_index < kVertexFetchConstantCount) {
        SetBit(constant_register_map_.vertex_fetch_bitmap, operand.storage_index);
      }
      break;
    // Nothing to record here: texture constants are kept with the texture bindings.
    case InstructionStorageSource::kTextureFetchConstant:
      break;
  }
}

// For every CF instruction, which eM registers may already hold data when it runs, and which may
// hold data when the shader ends. Each walk spreads the eM bits that one instruction writes to
// everything reachable from it, stopping at instructions that already carry those bits.
void Shader::GatherMemExportPotentialWrites() {
  uint32_t cf_count = cf_pair_index_bound_ * 2;
  std::vector<uint32_t> stack;
  for (uint32_t c = 0; c < cf_count; ++c) {
    ControlFlowOpcode head_opcode = GetControlFlowInstruction(c).opcode;
    // A return ends a walk and is not followed back to its caller. To make up for that, a call
    // counts as writing every eM register that the shader writes anywhere, and spreads those bits
    // to what comes after it.
    uint8_t eM_written = head_opcode == ControlFlowOpcode::kCondCall ? memexport_eM_written_
                                                                     : cf_memexport_info_[c].eM_written;
    if (!eM_written) continue;

    stack.push_back(c);
    bool is_head = true;
    // Every entry is visited: an instruction that already carries the bits only ends its own branch
    // of the walk, so that nothing pushed before it is left unvisited.
    while (!stack.empty()) {
      uint32_t x = stack.back();
      stack.pop_back();
      // An instruction's own writes do not come before it, so the start of the walk is not marked
      // on the first visit. If a loop leads back to it, the second visit marks it.
      bool was_head = is_head;
      is_head = false;
      if (x >= cf_count) {
        // A target outside the CF area: the program ends there.
        memexport_eM_potentially_written_before_end_ |= eM_written;
        continue;
      }
      uint8_t& before = cf_memexport_info_[x].eM_potentially_written_before;
      // Only an instruction that has all the bits stops the walk. With 0b01 already there and 0b11
      // to spread, it goes on.
      if ((before & eM_written) == eM_written) continue;
      if (!was_head) before |= eM_written;

      ucode::ControlFlowInstruction cf = GetControlFlowInstruction(x);
      bool follows_next = true;
      switch (cf.opcode.value()) {
        case ControlFlowOpcode::kExecEnd:
          memexport_eM_potentially_written_before_end_ |= eM_written;
          follows_next = false;
          break;
        // The end may not be taken, so the bits go both to the end of the shader and to the next
        // instruction.
        case ControlFlowOpcode::kCondExecEnd:
        case ControlFlowOpcode::kCondExecPredEnd:
        case ControlFlowOpcode::kCondExecPredCleanEnd:
          memexport_eM_potentially_written_before_end_ |= eM_written;
          break;
        // The body follows as the next instruction; the address is where the shader goes when the
        // loop is skipped.
        case ControlFlowOpcode::kLoopStart:
          stack.push_back(cf.loop_start.address);
          break;
        case ControlFlowOpcode::kLoopEnd:
          stack.push_back(cf.loop_end.address);
          break;
        case ControlFlowOpcode::kCondCall:
          stack.push_back(cf.cond_jmp.address);
          break;
        case ControlFlowOpcode::kCondJmp:
          stack.push_back(cf.cond_jmp.address);
          follows_next = !cf.cond_jmp.is_unconditional;
          break;
        case ControlFlowOpcode::kReturn:
        // An alloc is marked itself but passes nothing on, so data written before it does not
        // count as pending in the exports after it.
        case ControlFlowOpcode::kAlloc:
          follows_next = false;
          break;
        default:
          break;
      }
      if (!follows_next) continue;
      if (x + 1 < cf_count) {
        stack.push_back(x + 1);
      } else {
        memexport_eM_potentially_written_before_end_ |= eM_written;
      }
    }
  }
}

// Gives the registers that receive interpolators, and through the last parameter the one that
// receives generated parameters, or UINT32_MAX if there is none. It relies on the register facts
// of AnalyzeUcode. A bound of 5 gives 0b11111; with generated parameters in register 2 the mask
// becomes 0b11011.
uint32_t Shader::GetInterpolatorInputMask(reg::SQ_PROGRAM_CNTL program_cntl, reg::SQ_CONTEXT_MISC context_misc,
                                          uint32_t& param_gen_interpolator) const {
  uint32_t register_count = register_static_address_bound_;
  // The field holds the register count minus one. With relative addressing the static bound may be
  // too low, so the declared count is used if it is larger.
  if (uses_register_dynamic_addressing_) register_count = std::max(register_count, program_cntl.ps_num_reg + 1);
  // The cap at 16 also keeps the shift below within the width of the type. A count of 0 gives an
  // empty mask.
  register_count = std::min(register_count, 16u);
  uint32_t mask = (1u << register_count) - 1;
  uint32_t param_gen_register = context_misc.param_gen_pos;
  if (program_cntl.param_gen && param_gen_register < register_count) {
    param_gen_interpolator = param_gen_register;
    mask &= ~(1u << param_gen_register);
  } else {
    param_gen_interpolator = UINT32_MAX;
  }
  return mask;
}

}  // namespace orvix::graphics
