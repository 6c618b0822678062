/*
 * Runs a shader's microcode on the CPU against the register file's constants and the guest's
 * vertex memory. Execute walks the control flow and hands exec blocks to ExecuteBlock, which sends
 * each slot to a fetch or ALU routine. Those routines meet in two shared places: temp_registers_
 * for data, and state_ for the predicate, address register, previous scalar, loop and call stacks
 * and last full vertex fetch. Order matters, because a predicate, a0 or full fetch set by one
 * instruction steers the ones after it. Results leave through export_sink_ if one is set, and
 * unreadable or out-of-range data reads as zeros.
 */
#include "orvix/graphics/shader_interpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/registers.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace orvix::graphics {

namespace {

using ucode::AluScalarOpcode;
using ucode::AluVectorOpcode;
using ucode::ControlFlowOpcode;
using Vec4 = std::array<float, 4>;

constexpr float kFloatMax = std::numeric_limits<float>::max();
constexpr uint32_t kFloatConstantCount = 512;
constexpr uint32_t kVertexFetchConstantCount = 96;

// A loop constant register word.
union LoopConstant {
  uint32_t value;
  BitField<0, 8> count;
  BitField<8, 8> start;
  // Signed, so a loop index can count down: start 10, step -1 and count 3 give 10, 9, 8.
  BitField<16, 8, int32_t> step;
};
static_assert(sizeof(LoopConstant) == 4);

// The console's multiplication: zero times anything, infinity and NaN included, is +0.0.
float Product(float a, float b) { return a == 0.0f || b == 0.0f ? 0.0f : a * b; }

// Operands lose their denormals, keeping the sign.
float FlushDenormal(float v) {
  // An exponent field of zero means zero or a denormal. Infinities and NaN have it fully set, so
  // they pass through unchanged.
  return (std::bit_cast<uint32_t>(v) & 0x7F800000u) ? v : std::copysign(0.0f, v);
}

// NaN fails both comparisons and comes out as 0.0; negative zero becomes +0.0 the same way.
float Saturate(float v) { return v >= 1.0f ? 1.0f : v > 0.0f ? v : 0.0f; }

// The address register from a value clamped to its range (NaN takes the bottom).
int32_t AddressRegisterFrom(float v, bool round) {
  // The clamp has to come before the integer conversion, which is undefined for a float outside
  // the integer's range.
  float clamped = v >= -256.0f ? std::min(v, 255.0f) : -256.0f;
  // Rounding is floor(v + 0.5): 2.5 gives 3 with round and 2 without, and -1.5 gives -1 with
  // round. The upper clamp of 255 becomes 255.5 at most, which still floors to 255.
  return int32_t(std::floor(round ? clamped + 0.5f : clamped));
}

// If either side is NaN the comparison fails and b is returned, so the operand order matters.
float Maxs(float a, float b) { return a >= b ? a : b; }

// rcp and rsq: infinities kept, clamped to the largest float, or flushed to zero.
enum class InfinityRule { kKeep, kClamp, kFlush };
// The sign survives under each rule: 1 / -0.0 becomes the negative largest float under kClamp and
// -0.0 under kFlush. NaN is not an infinity and passes through.
float ApplyInfinityRule(float v, InfinityRule rule) {
  if (!std::isinf(v)) return v;
  switch (rule) {
    case InfinityRule::kKeep:
      return v;
    case InfinityRule::kClamp:
      return std::copysign(kFloatMax, v);
    case InfinityRule::kFlush:
      return std::copysign(0.0f, v);
  }
  return v;
}

// A 16-bit float without infinity or NaN: the top exponent is an ordinary one.
float HalfToFloat(uint32_t half) {
  uint32_t sign = (half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1F;
  // Denormal halves are dropped to a zero of the same sign.
  if (!exponent) return std::bit_cast<float>(sign);
  // 112 is the difference of the exponent biases, 127 - 15. 0x3C00 has exponent 15, which becomes
  // 127 and gives 1.0; 0x7C00 has exponent 31 and gives 65536.0 instead of infinity. Bits above
  // the low 16 are masked off, so a caller may pass a shifted word as it is.
  return std::bit_cast<float>(sign | (exponent + 112) << 23 | (half & 0x3FFu) << 13);
}

}  // namespace

ShaderInterpreter::ShaderInterpreter(const RegisterFile& register_file, const memory::Memory& memory)
    : register_file_(register_file), physical_(memory) {}

bool ShaderInterpreter::GetBoolConstant(uint32_t index) const {
  // Wrapping to 256 flags keeps the read inside eight registers. Index 37 is bit 5 of the second
  // one.
  index &= 255;
  return (register_file_.Read(reg::kBoolConstantsBase + index / 32) >> (index % 32)) & 1;
}

// The index of the innermost open loop, start + step * counter: start 10, step 2 and counter 3
// give 16. Outside loops it is 0, so relative addressing then acts as absolute. The 64-bit sum
// cannot overflow before the clamp.
int32_t ShaderInterpreter::GetLoopIndex() const {
  if (!state_.loop_depth) return 0;
  uint32_t level = state_.loop_depth - 1;
  LoopConstant loop{state_.loop_constants[level]};
  int64_t index = int64_t(loop.start) + int64_t(loop.step) * state_.loop_counters[level];
  return int32_t(std::clamp<int64_t>(index, -256, 256));
}

// Relative temporary registers use the loop index, never a0. The sum may be negative; the cast to
// unsigned before the modulo keeps it inside the array. The returned pointer aliases
// temp_registers_, so writing through it changes the register itself.
float* ShaderInterpreter::RelativeTempRegister(uint32_t index, bool is_relative) {
  int32_t i = int32_t(index) + (is_relative ? GetLoopIndex() : 0);
  return temp_registers_[uint32_t(i) % kTempRegisterCount].data();
}

Vec4 ShaderInterpreter::GetFloatConstant(uint32_t index, bool is_relative, bool is_a0_relative) const {
  int32_t n = int32_t(index);
  if (is_relative) n += is_a0_relative ? state_.a0 : GetLoopIndex();
  // This must be tested before the unsigned comparisons below, where a negative index would look
  // like a huge one.
  if (n < 0) return {};
  reg::SQ_SHADER_CONST window{register_file_.Read(shader_type_ == xenos::ShaderType::kPixel
                                                      ? reg::SQ_SHADER_CONST::kPixelRegisterIndex
                                                      : reg::SQ_SHADER_CONST::kVertexRegisterIndex)};
  // Pixel and vertex shaders each have their own window into the shared constants. The comparison
  // includes size itself: with base 256 and size 255, index 255 reads constant 511. An index above
  // size is used without the base.
  if (uint32_t(n) <= window.size) n += int32_t(window.base.value());
  // Base plus index can still pass the end of the constants; such a read gives zeros and leaves
  // the registers after them alone.
  if (uint32_t(n) >= kFloatConstantCount) return {};
  Vec4 constant;
  for (uint32_t k = 0; k < 4; ++k) constant[k] = register_file_.ReadFloat(reg::kAluConstantsBase + uint32_t(n) * 4 + k);
  return constant;
}

// Shared by calls and jumps. The predicate is read at the moment of the branch, so the latest
// instruction that set it decides.
bool ShaderInterpreter::IsBranchTaken(const ParsedBranchInstruction& branch) const {
  switch (branch.type) {
    case ParsedBranchInstruction::Type::kUnconditional:
      return true;
    case ParsedBranchInstruction::Type::kPredicated:
      return state_.predicate == branch.condition;
    case ParsedBranchInstruction::Type::kConditional:
      return GetBoolConstant(branch.bool_constant_index) == branch.condition;
  }
  return false;
}

// Returns false only when the step bound cuts the run off. Running past the end of the code, or
// having no code, counts as a normal finish. The per-run state is reset here but temp_registers_
// is not, so values placed there beforehand are visible to the shader.
bool ShaderInterpreter::Execute() {
  state_ = {};
  uint32_t c = 0;
  // Jumps and loops can form a cycle that never ends, so the number of control-flow steps is
  // bounded.
  for (uint32_t steps = 0;; ++steps) {
    if (steps >= kMaxControlFlowSteps) {
      if (!logged_step_bound_) {
        logged_step_bound_ = true;
        ORVIX_LOG_WARN(log::gpu(), "ShaderInterpreter: a run reached {} control-flow steps; cut off there",
                       kMaxControlFlowSteps);
      }
      return false;
    }
    // Two control-flow instructions share one slot, so c counts halves: c = 5 is the odd half of
    // slot 2.
    size_t pair_offset = size_t(c / 2) * ucode::kWordsPerSlot;
    // Checked on every step because c may come from a jump, call or loop target taken from the
    // shader itself.
    if (!ucode_ || pair_offset + ucode::kWordsPerSlot > ucode_word_count_) return true;
    const ucode::ControlFlowInstruction cf = ucode::UnpackControlFlowInstruction(ucode_ + pair_offset, c & 1);
    // c already points at the next instruction when the switch runs. Branches overwrite it, and a
    // call saves it as its return address.
    const uint32_t cf_index = c++;
    switch (cf.opcode) {
      case ControlFlowOpcode::kExec:
      case ControlFlowOpcode::kExecEnd:
      case ControlFlowOpcode::kCondExec:
      case ControlFlowOpcode::kCondExecEnd:
      case ControlFlowOpcode::kCondExecPred:
      case ControlFlowOpcode::kCondExecPredEnd:
      case ControlFlowOpcode::kCondExecPredClean:
      case ControlFlowOpcode::kCondExecPredCleanEnd: {
        ParsedExecInstruction exec;
        ParseControlFlowExecKind(cf, cf_index, exec);
        bool runs = exec.type == ParsedExecInstruction::Type::kUnconditional ||
                    (exec.type == ParsedExecInstruction::Type::kConditional &&
                     GetBoolConstant(exec.bool_constant_index) == exec.condition) ||
                    (exec.type == ParsedExecInstruction::Type::kPredicated && state_.predicate == exec.condition);
        // This comes before the is_end test, so an end variant whose condition fails does not
        // finish the run; control goes on to the next instruction.
        if (!runs) break;
        ExecuteBlock(exec);
        if (exec.is_end) return true;
        break;
      }
      case ControlFlowOpcode::kLoopStart: {
        ParsedLoopStartInstruction loop;
        ParseControlFlowLoopStart(cf.loop_start, cf_index, loop);
        // With the loop stack full, the body is skipped, which keeps the level below within the
        // arrays.
        if (state_.loop_depth >= kMaxLoopDepth) {
          c = loop.loop_skip_address;
          break;
        }
        uint32_t level = state_.loop_depth++;
        // The constant is copied when the loop starts. The loop end and GetLoopIndex use this
        // copy, so they agree on count, start and step for the whole loop.
        state_.loop_constants[level] = register_file_.Read(reg::kLoopConstantsBase + (loop.loop_constant_index & 31));
        // A repeat loop carries on from the counter last left at this level; leaving a loop does
        // not clear it.
        if (!loop.is_repeat) state_.loop_counters[level] = 0;
        // A count of zero must skip the body here, since the loop end tests only after a pass. The
        // level is popped first so that later code sees the outer loop's index again.
        if (state_.loop_counters[level] >= LoopConstant{state_.loop_constants[level]}.count) {
          --state_.loop_depth;
          c = loop.loop_skip_address;
        }
        break;
      }
      case ControlFlowOpcode::kLoopEnd: {
        if (!state_.loop_depth) break;
        ParsedLoopEndInstruction loop;
        ParseControlFlowLoopEnd(cf.loop_end, cf_index, loop);
        uint32_t level = state_.loop_depth - 1;
        ++state_.loop_counters[level];
        // The counter was raised just before this test, so a count of 3 runs the body with
        // counters 0, 1 and 2 and leaves when it reaches 3. A matching predicate leaves earlier.
        if (state_.loop_counters[level] >= LoopConstant{state_.loop_constants[level]}.count ||
            (loop.is_predicated_break && state_.predicate == loop.predicate_condition)) {
          --state_.loop_depth;
        } else {
          c = loop.loop_body_address;
        }
        break;
      }
      case ControlFlowOpcode::kCondCall: {
        // A call that finds the stack full is treated as not taken, and execution goes on after
        // it.
        if (state_.call_depth >= kMaxCallDepth) break;
        ParsedCallInstruction call;
        ParseControlFlowCondCall(cf.cond_jmp, cf_index, call);
        if (!IsBranchTaken(call)) break;
        state_.call_return[state_.call_depth++] = c;
        c = call.target_address;
        break;
      }
      case ControlFlowOpcode::kReturn:
        // A return outside a call does nothing, so shared code can also be reached by falling into
        // it.
        if (!state_.call_depth) break;
        c = state_.call_return[--state_.call_depth];
        break;
      case ControlFlowOpcode::kCondJmp: {
        ParsedJumpInstruction jump;
        ParseControlFlowCondJmp(cf.cond_jmp, cf_index, jump);
        if (IsBranchTaken(jump)) c = jump.target_address;
        break;
      }
      case ControlFlowOpcode::kAlloc:
        if (export_sink_) export_sink_->AllocExport(cf.alloc.alloc_type, cf.alloc.size);
        break;
      default:
        break;
    }
  }
}

// Runs the slots in order. Reaching the end of the code stops only this block; the caller still
// looks at is_end afterwards.
void ShaderInterpreter::ExecuteBlock(const ParsedExecInstruction& exec) {
  for (uint32_t i = 0; i < exec.instruction_count; ++i) {
    size_t slot_offset = size_t(exec.instruction_address + i) * ucode::kWordsPerSlot;
    if (slot_offset + ucode::kWordsPerSlot > ucode_word_count_) return;
    const uint32_t* slot = ucode_ + slot_offset;
    // The sequence has two bits per instruction, and the lower one marks a fetch: a value of
    // 0b0100 makes the second instruction a fetch and the first an ALU one.
    bool is_fetch = (exec.sequence >> (2 * i)) & 1;
    if (is_fetch) {
      // The slot is read in the texture layout first, to test the opcode and predicate for both
      // kinds of fetch, and loaded again in the vertex layout if needed.
      auto fetch = ucode::LoadInstruction<ucode::TextureFetchInstruction>(slot);
      if (fetch.w1.is_predicated && state_.predicate != fetch.w2.predicate_condition) continue;
      if (fetch.w0.opcode == ucode::FetchOpcode::kVertexFetch) {
        ExecuteVertexFetchInstruction(ucode::LoadInstruction<ucode::VertexFetchInstruction>(slot));
      } else {
        ExecuteTextureFetchInstruction(fetch);
      }
      continue;
    }
    auto alu = ucode::LoadInstruction<ucode::AluInstruction>(slot);
    // The predicate is tested per instruction with its current value, so an ALU instruction can
    // switch off later ones in the same block.
    if (alu.w1.is_predicated && state_.predicate != alu.w1.predicate_condition) continue;
    ExecuteAluInstruction(alu);
  }
}

// Textures are not sampled: a fetch with a destination writes its constant lanes and zeros.
void ShaderInterpreter::ExecuteTextureFetchInstruction(const ucode::TextureFetchInstruction& instruction) {
  ParsedTextureFetchInstruction fetch;
  ParseTextureFetchInstruction(instruction, fetch);
  if (fetch.result.storage_target != InstructionStorageTarget::kRegister) return;
  float* dest = RelativeTempRegister(fetch.result.storage_index,
                                     fetch.result.storage_addressing_mode != InstructionStorageAddressingMode::kAbsolute);
  for (uint32_t i = 0; i < 4; ++i) {
    if ((fetch.result.write_mask >> i) & 1) dest[i] = fetch.result.components[i] == SwizzleSource::k1 ? 1.0f : 0.0f;
  }
}

uint32_t ShaderInterpreter::ReadVertexWord(uint64_t word_address, const char* what) {
  const uint8_t* p = nullptr;
  // Compared in words and 64 bits, so that the byte address fits 32 bits once multiplied by four
  // and cannot wrap to a low address.
  if (word_address < memory::kPhysicalSize / sizeof(uint32_t)) {
    p = physical_.ReadableUnlogged(uint32_t(word_address * sizeof(uint32_t)), sizeof(uint32_t));
  }
  if (!p) {
    // One flag covers all failed reads, so a draw with many bad vertices does not flood the log.
    if (!logged_unreadable_fetch_) {
      logged_unreadable_fetch_ = true;
      ORVIX_LOG_WARN(log::gpu(), "ShaderInterpreter: {} at word {:X} is not readable guest memory; reading zeros",
                     what, word_address);
    }
    return 0;
  }
  return load_shared<uint32_t>(p);  // the guest may write it meanwhile
}

void ShaderInterpreter::ExecuteVertexFetchInstruction(const ucode::VertexFetchInstruction& instruction) {
  const bool is_mini = instruction.w1.is_mini_fetch;
  // A mini fetch reuses the fetch constant and element base of the last full fetch, so the full
  // one must have run before it. The instruction is stored before the reference below is taken,
  // which makes full name this instruction when it is itself a full fetch.
  if (!is_mini) state_.previous_full_fetch = instruction;
  const ucode::VertexFetchInstruction& full = state_.previous_full_fetch;

  const uint32_t fetch_index = full.fetch_constant_index() % kVertexFetchConstantCount;
  xenos::vn_gpu_vertex_fetch_t fetch_constant;
  fetch_constant.dword_0.value = register_file_.Read(reg::kFetchConstantsBase + fetch_index * 2);
  fetch_constant.dword_1.value = register_file_.Read(reg::kFetchConstantsBase + fetch_index * 2 + 1);

  if (!is_mini) {
    float index = RelativeTempRegister(full.w0.src_reg, full.w0.src_reg_relative)[full.w0.src_component];
    // Added before the floor, so 2.5 selects vertex 3 when rounding is on and vertex 2 when it is
    // off.
    if (full.w1.is_index_rounded) index += 0.5f;
    double floored = std::floor(double(index));
    // The negated comparison also catches NaN, which selects vertex 0 like negative values do. The
    // upper test keeps the conversion defined; it is done in double because a float cannot hold
    // UINT32_MAX exactly.
    uint32_t vertex_index = !(floored >= 0.0)                     ? 0
                            : floored >= double(UINT32_MAX) ? UINT32_MAX
                                                                  : uint32_t(floored);
    // Addresses and strides here are in 32-bit words: stride 6, index 10 and address 0x1000 give
    // 0x103C. The result stays in state_ for the mini fetches that follow.
    state_.vertex_element_base = full.w2.stride * vertex_index + fetch_constant.dword_0.address;
  }

  // Only components the destination swizzle names are fetched. Selectors 0, 1, 2, 5 (swizzle
  // 0xA88) need the first three, and the fourth lane is a constant. A fetch of constants alone
  // touches no memory.
  uint32_t needed_components = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (instruction.w1.dest_swizzle >> (3 * i)) & 7;
    if (selector < 4) needed_components |= 1u << selector;
  }
  const xenos::VertexFormat format = instruction.w1.data_format;
  const uint32_t needed_words = xenos::GetVertexFormatNeededWords(format, needed_components);
  Vec4 values{};
  if (needed_words) {
    const uint64_t range_begin = fetch_constant.dword_0.address;
    const uint64_t range_end = range_begin + fetch_constant.dword_1.size;
    uint32_t words[4] = {};
    for (uint32_t k = 0; k < 4; ++k) {
      if (!((needed_words >> k) & 1)) continue;
      // The signed 64-bit sum lets an offset lead below the buffer without wrapping, so the range
      // test can reject it.
      int64_t address = int64_t(state_.vertex_element_base) + int64_t(instruction.w2.offset) + k;
      // Each word is tested alone: an element straddling the end keeps its words inside the range
      // and reads zeros for the rest. A buffer at 0x100 of size 8 has 0x107 as its last word.
      if (address < int64_t(range_begin) || address >= int64_t(range_end)) continue;
      // The byte order is corrected on the whole word, before fields that may cross byte
      // boundaries are cut out of it.
      words[k] = xenos::GpuSwap(ReadVertexWord(uint64_t(address), "vertex fetch"), fetch_constant.dword_1.endian);
    }
    const xenos::VertexFormatInfo& info = *xenos::GetVertexFormatInfo(format);
    const bool is_signed = instruction.w1.is_signed;
    const bool is_integer = instruction.w1.is_integer;
    const uint32_t signed_mode = instruction.w1.signed_mode;
    for (uint32_t c = 0; c < info.component_count; ++c) {
      // The words of an unneeded component may not have been loaded, so it stays 0.0.
      if (!((needed_components >> c) & 1)) continue;
      switch (info.kind) {
        case xenos::VertexFormatInfo::Kind::kPacked: {
          const xenos::VertexFormatInfo::Component& field = info.components[c];
          uint32_t bits = words[field.word] >> field.offset;
          // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full-width
          // field.
          uint32_t mask = field.width >= 32 ? ~0u : (1u << field.width) - 1;
          bits &= mask;
          const double levels = std::ldexp(1.0, field.width);
          if (!is_signed) {
            values[c] = float(bits);
            // Maps the largest code to 1.0: for 8 bits, 255 / 255.
            if (!is_integer) values[c] *= float(1.0 / (levels - 1.0));
            break;
          }
          // Sign extension: the field's top bit is moved to bit 31 and shifted back
          // arithmetically. For 10 bits, 0x3FF becomes -1 and 0x200 becomes -512.
          int32_t v = int32_t(bits << (32 - field.width)) >> (32 - field.width);
          values[c] = float(v);
          if (is_integer) break;
          // For 8 bits, mode 0 divides by 127, so -128 would give about -1.008 without the clamp.
          // The other mode maps -128 to -1.0 and 127 to 1.0 exactly, but 0 to about 0.0039, so it
          // has no code for zero.
          if (signed_mode == 0) {
            // The most negative code gives -1.0 like the one above it.
            values[c] = std::max(values[c] * float(1.0 / (levels / 2.0 - 1.0)), -1.0f);
          } else {
            // (2v + 1) / (2^width - 1)
            const double scale = 1.0 / (levels / 2.0 - 0.5);
            values[c] = values[c] * float(scale) + float(0.5 * scale);
          }
          break;
        }
        case xenos::VertexFormatInfo::Kind::kHalfFloat:
          // Two halves per word, the lower one first: component 3 is the upper half of the second
          // word.
          values[c] = HalfToFloat(words[c / 2] >> (16 * (c % 2)));
          break;
        case xenos::VertexFormatInfo::Kind::kInteger32:
          values[c] = is_signed ? float(int32_t(words[c])) : float(words[c]);
          if (is_integer) break;
          values[c] *= is_signed ? 0x1p-31f : 0x1p-32f;
          if (is_signed && signed_mode == 1) values[c] += 0x1p-32f;  // (v + 0.5) / 2^31
          break;
        case xenos::VertexFormatInfo::Kind::kFloat32:
          values[c] = std::bit_cast<float>(words[c]);
          break;
      }
    }
    // Scales by a power of two, also for integer formats; an adjustment of 2 multiplies by 4. It
    // happens before the swizzle is applied, so a constant 1.0 lane is not scaled.
    if (int32_t exp_adjust = instruction.w1.exp_adjust) {
      const float factor = std::ldexp(1.0f, exp_adjust);
      for (float& v : values) v *= factor;
    }
  }
  StoreFetchResult(instruction.w0.dest_reg, instruction.w0.dest_reg_relative, instruction.w1.dest_swizzle,
                   values.data());
}

// The swizzle has three bits per lane: 0 to 3 pick a fetched component, 5 writes 1.0, 7 leaves the
// register lane as it was, and 4 and 6 write 0.0.
void ShaderInterpreter::StoreFetchResult(uint32_t dest, bool is_relative, uint32_t dest_swizzle, const float* values) {
  float* reg = RelativeTempRegister(dest, is_relative);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (dest_swizzle >> (3 * i)) & 7;
    if (selector < 4) {
      reg[i] = values[selector];
    } else if (selector == 5) {
      reg[i] = 1.0f;
    } else if (selector != 7) {
      reg[i] = 0.0f;
    }
  }
}

// Only float constants can be addressed through a0; registers use the loop index. The modifiers
// apply in a fixed order, absolute value, flush, then negation, so both flags together give -|v|.
Vec4 ShaderInterpreter::LoadOperand(const InstructionOperand& operand) const {
  const bool is_relative = operand.storage_addressing_mode != InstructionStorageAddressingMode::kAbsolute;
  Vec4 source;
  if (operand.storage_source == InstructionStorageSource::kConstantFloat) {
    source = GetFloatConstant(operand.storage_index, is_relative,
                              operand.storage_addressing_mode == InstructionStorageAddressingMode::kAddressRegisterRelative);
  } else {
    int32_t i = int32_t(operand.storage_index) + (is_relative ? GetLoopIndex() : 0);
    source = temp_registers_[uint32_t(i) % kTempRegisterCount];
  }
  Vec4 value;
  for (uint32_t i = 0; i < 4; ++i) {
    float v = source[uint32_t(operand.GetComponent(i)) & 3];
    if (operand.is_absolute_value) v = std::fabs(v);
    v = FlushDenormal(v);
    value[i] = operand.is_negated ? -v : v;
  }
  return value;
}

void ShaderInterpreter::ExecuteAluInstruction(const ucode::AluInstruction& instruction) {
  // Only the operands and opcodes of the record are used; decoded as a register write, an export
  // number the decoder does not know is not logged again for every vertex.
  ucode::AluInstruction operands_only = instruction;
  // Only the copy is changed. The export flag, masks, clamps and destinations are read from the
  // original instruction below.
  operands_only.w0.is_export = false;
  ParsedAluInstruction alu;
  ParseAluInstruction(operands_only, shader_type_, alu);
  const bool is_export = instruction.w0.is_export;
  const uint32_t vector_mask = instruction.w0.vector_write_mask;
  const uint32_t scalar_mask = instruction.w0.scalar_write_mask;

  // Both halves read their operands before either changes any state.
  const ucode::AluVectorOpcodeInfo& vector_info = ucode::GetAluVectorOpcodeInfo(alu.vector_opcode);
  // In an export, a lane named by both masks becomes the constant 1.0, so the vector half need not
  // compute it. Masks 0b1111 and 0b1000 leave lanes 0b0111.
  const uint32_t vector_lanes = is_export ? vector_mask & ~scalar_mask : vector_mask;
  // An opcode that changes state must run even when it writes no lane, or its predicate or a0
  // update would be lost.
  const bool vector_runs = vector_lanes || vector_info.changed_state;
  Vec4 operands[3]{};
  if (vector_runs) {
    for (uint32_t i = 0; i < alu.vector_operand_count; ++i) operands[i] = LoadOperand(alu.vector_operands[i]);
  }
  float scalar_a = 0.0f, scalar_b = 0.0f;
  // A single scalar operand carries both inputs in its first two components; with two operands,
  // each gives its first.
  if (alu.scalar_operand_count == 1) {
    Vec4 s = LoadOperand(alu.scalar_operands[0]);
    scalar_a = s[0];
    scalar_b = s[1];
  } else if (alu.scalar_operand_count == 2) {
    scalar_a = LoadOperand(alu.scalar_operands[0])[0];
    scalar_b = LoadOperand(alu.scalar_operands[1])[0];
  }

  Vec4 vector{};
  if (vector_runs) {
    const Vec4& a = operands[0];
    const Vec4& b = operands[1];
    const Vec4& c = operands[2];
    auto per_component = [&](auto op) {
      for (uint32_t i = 0; i < 4; ++i) vector[i] = op(a[i], b[i], c[i]);
    };
    auto fill = [&](float v) { vector = {v, v, v, v}; };
    switch (alu.vector_opcode) {
      case AluVectorOpcode::kAdd:
        per_component([](float x, float y, float) { return x + y; });
        break;
      case AluVectorOpcode::kMul:
        per_component([](float x, float y, float) { return Product(x, y); });
        break;
      case AluVectorOpcode::kMax:
        // Written as a comparison and not std::max because the result for NaN depends on it: a
        // failed comparison selects y, here and in kMin.
        per_component([](float x, float y, float) { return x >= y ? x : y; });
        break;
      case AluVectorOpcode::kMin:
        per_component([](float x, float y, float) { return y > x ? x : y; });
        break;
      case AluVectorOpcode::kSeq:
        per_component([](float x, float y, float) { return x == y ? 1.0f : 0.0f; });
        break;
      case AluVectorOpcode::kSgt:
        per_component([](float x, float y, float) { return x > y ? 1.0f : 0.0f; });
        break;
      case AluVectorOpcode::kSge:
        per_component([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; });
        break;
      case AluVectorOpcode::kSne:
        per_component([](float x, float y, float) { return x != y ? 1.0f : 0.0f; });
        break;
      case AluVectorOpcode::kFrc:
        per_component([](float x, float, float) { return x - std::floor(x); });
        break;
      case AluVectorOpcode::kTrunc:
        per_component([](float x, float, float) { return std::trunc(x); });
        break;
      case AluVectorOpcode::kFloor:
        per_component([](float x, float, float) { return std::floor(x); });
        break;
      case AluVectorOpcode::kMad:
        per_component([](float x, float y, float z) { return Product(x, y) + z; });
        break;
      case AluVectorOpcode::kCndEq:
        // Negative zero also counts as equal, and so do denormals, since LoadOperand has flushed
        // them. NaN selects z in the three conditional moves.
        per_component([](float x, float y, float z) { return x == 0.0f ? y : z; });
        break;
      case AluVectorOpcode::kCndGe:
        per_component([](float x, float y, float z) { return x >= 0.0f ? y : z; });
        break;
      case AluVectorOpcode::kCndGt:
        per_component([](float x, float y, float z) { return x > 0.0f ? y : z; });
        break;
      case AluVectorOpcode::kDp4:
        fill(Product(a[0], b[0]) + Product(a[1], b[1]) + Product(a[2], b[2]) + Product(a[3], b[3]));
        break;
      case AluVectorOpcode::kDp3:
        fill(Product(a[0], b[0]) + Product(a[1], b[1]) + Product(a[2], b[2]));
        break;
      case AluVectorOpcode::kDp2Add:
        fill(Product(a[0], b[0]) + Product(a[1], b[1]) + c[0]);
        break;
      // Lanes 0, 2 and 3 of the first operand hold the direction, and the largest magnitude picks
      // the face. The result is two face coordinates, twice the major axis and the face number:
      // lanes -3, 1, 2 give {-2, -1, -6, 5}. On ties lane 0 wins first, then lane 3 over lane 2.
      case AluVectorOpcode::kCube: {
        const float x = a[0], z = a[2], w = a[3];
        if (std::fabs(x) >= std::fabs(z) && std::fabs(x) >= std::fabs(w)) {
          vector = {-w, x < 0.0f ? -z : z, 2.0f * x, x < 0.0f ? 5.0f : 4.0f};
        } else if (std::fabs(w) < std::fabs(z)) {
          vector = {-w, z < 0.0f ? x : -x, 2.0f * z, z < 0.0f ? 1.0f : 0.0f};
        } else {
          vector = {w < 0.0f ? -x : x, z, 2.0f * w, w < 0.0f ? 3.0f : 2.0f};
        }
        break;
      }
      case AluVectorOpcode::kMax4: {
        // Ties keep the earlier component; a NaN loses to any number, as on the GPU.
        float m = a[0];
        for (uint32_t i = 1; i < 4; ++i) {
          if (std::isnan(m) || a[i] > m) m = a[i];
        }
        fill(m);
        break;
      }
      case AluVectorOpcode::kSetpEqPush:
      case AluVectorOpcode::kSetpNePush:
      case AluVectorOpcode::kSetpGtPush:
      case AluVectorOpcode::kSetpGePush: {
        auto test = [op = alu.vector_opcode](float v) {
          switch (op) {
            case AluVectorOpcode::kSetpEqPush:
              return v == 0.0f;
            case AluVectorOpcode::kSetpNePush:
              return v != 0.0f;
            case AluVectorOpcode::kSetpGtPush:
              return v > 0.0f;
            default:
              return v >= 0.0f;
          }
        };
        // Lane 3 decides the predicate and lane 0 the result, a nesting count in which 0.0 means
        // active. An active level whose test fails yields 1.0, and an inactive 2.0 becomes 3.0
        // whatever the test says. kSetpPop counts back down.
        state_.predicate = a[3] == 0.0f && test(b[3]);
        fill(a[0] == 0.0f && test(b[0]) ? 0.0f : a[0] + 1.0f);
        break;
      }
      case AluVectorOpcode::kKillEq:
      case AluVectorOpcode::kKillGt:
      case AluVectorOpcode::kKillGe:
      case AluVectorOpcode::kKillNe:
        // Nothing is killed here; the result is the 0.0 that the GPU's shaders give.
        break;
      case AluVectorOpcode::kDst:
        vector = {1.0f, Product(a[1], b[1]), a[2], b[3]};
        break;
      case AluVectorOpcode::kMaxA:
        // The operands of both halves are already loaded, so the new a0 first affects the next
        // instruction. If the scalar half sets a0 too, its value stays, as it runs later.
        state_.a0 = AddressRegisterFrom(a[3], true);
        per_component([](float x, float y, float) { return x >= y ? x : y; });
        break;
      case AluVectorOpcode::kOpcode30:
      case AluVectorOpcode::kOpcode31:
        break;
    }
    if (instruction.w0.vector_clamp) {
      for (float& v : vector) v = Saturate(v);
    }
  }

  // The scalar half; ps takes its result.
  const float a = scalar_a, b = scalar_b, ps = state_.previous_scalar;
  // Starting from the previous result makes opcodes without a case keep it.
  float scalar = ps;
  switch (alu.scalar_opcode) {
    case AluScalarOpcode::kAdds:
    case AluScalarOpcode::kAddsc0:
    case AluScalarOpcode::kAddsc1:
      scalar = a + b;
      break;
    case AluScalarOpcode::kAddsPrev:
      scalar = a + ps;
      break;
    case AluScalarOpcode::kMuls:
    case AluScalarOpcode::kMulsc0:
    case AluScalarOpcode::kMulsc1:
      scalar = Product(a, b);
      break;
    case AluScalarOpcode::kMulsPrev:
      scalar = Product(a, ps);
      break;
    case AluScalarOpcode::kMulsPrev2:
      // Multiplies only if the previous result is finite and not already the marker -kFloatMax,
      // and b is positive and finite. With a = 3 and ps = 2, b = 1 gives 6 and b = 0 gives
      // -kFloatMax, which a following kMulsPrev2 passes on.
      scalar = ps == -kFloatMax || !std::isfinite(ps) || !(b > 0.0f && std::isfinite(b)) ? -kFloatMax
                                                                                            : Product(a, ps);
      break;
    case AluScalarOpcode::kMaxs:
      scalar = Maxs(a, b);
      break;
    case AluScalarOpcode::kMins:
      scalar = a < b ? a : b;
      break;
    case AluScalarOpcode::kSeqs:
      scalar = a == 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kSgts:
      scalar = a > 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kSges:
      scalar = a >= 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kSnes:
      scalar = a != 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kKillsEq:
    case AluScalarOpcode::kKillsGt:
    case AluScalarOpcode::kKillsGe:
    case AluScalarOpcode::kKillsNe:
    case AluScalarOpcode::kKillsOne:
      // As the vector kills: nothing is killed, the result is 0.0.
      scalar = 0.0f;
      break;
    case AluScalarOpcode::kFrcs:
      scalar = a - std::floor(a);
      break;
    case AluScalarOpcode::kTruncs:
      scalar = std::trunc(a);
      break;
    case AluScalarOpcode::kFloors:
      scalar = std::floor(a);
      break;
    case AluScalarOpcode::kExp:
      scalar = std::exp2(a);
      break;
    case AluScalarOpcode::kLog:
      scalar = std::log2(a);
      break;
    case AluScalarOpcode::kLogc:
      scalar = std::log2(a);
      // Only the logarithm of zero is clamped; NaN from a negative input and positive infinity
      // remain.
      if (scalar == -std::numeric_limits<float>::infinity()) scalar = -kFloatMax;
      break;
    case AluScalarOpcode::kRcp:
      scalar = ApplyInfinityRule(1.0f / a, InfinityRule::kKeep);
      break;
    case AluScalarOpcode::kRcpc:
      scalar = ApplyInfinityRule(1.0f / a, InfinityRule::kClamp);
      break;
    case AluScalarOpcode::kRcpf:
      scalar = ApplyInfinityRule(1.0f / a, InfinityRule::kFlush);
      break;
    case AluScalarOpcode::kRsq:
      // A negative input gives NaN from the square root, which none of the infinity rules alters.
      scalar = ApplyInfinityRule(1.0f / std::sqrt(a), InfinityRule::kKeep);
      break;
    case AluScalarOpcode::kRsqc:
      scalar = ApplyInfinityRule(1.0f / std::sqrt(a), InfinityRule::kClamp);
      break;
    case AluScalarOpcode::kRsqf:
      scalar = ApplyInfinityRule(1.0f / std::sqrt(a), InfinityRule::kFlush);
      break;
    case AluScalarOpcode::kMaxAs:
      state_.a0 = AddressRegisterFrom(a, true);
      scalar = Maxs(a, b);
      break;
    case AluScalarOpcode::kMaxAsf:
      // Floors where kMaxAs rounds: 2.5 sets a0 to 2 here and to 3 there.
      state_.a0 = AddressRegisterFrom(a, false);
      scalar = Maxs(a, b);
      break;
    case AluScalarOpcode::kSubs:
    case AluScalarOpcode::kSubsc0:
    case AluScalarOpcode::kSubsc1:
      scalar = a - b;
      break;
    case AluScalarOpcode::kSubsPrev:
      scalar = a - ps;
      break;
    case AluScalarOpcode::kSetpEq:
      // The scalar predicate opcodes give 0.0 when the predicate becomes true, the same active
      // value that the push, pop and restore opcodes count from.
      state_.predicate = a == 0.0f;
      scalar = state_.predicate ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kSetpNe:
      state_.predicate = a != 0.0f;
      scalar = a == 0.0f ? 1.0f : 0.0f;
      break;
    case AluScalarOpcode::kSetpGt:
      state_.predicate = a > 0.0f;
      scalar = state_.predicate ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kSetpGe:
      state_.predicate = a >= 0.0f;
      scalar = state_.predicate ? 0.0f : 1.0f;
      break;
    case AluScalarOpcode::kSetpInv:
      state_.predicate = a == 1.0f;
      // Swaps the innermost level between active and inactive, as an else does. A deeper count
      // such as 3.0 belongs to an inactive outer level and is kept, with the predicate false.
      scalar = a == 1.0f ? 0.0f : a == 0.0f ? 1.0f : a;
      break;
    case AluScalarOpcode::kSetpPop: {
      // Leaves one level: 3.0 becomes 2.0 and stays inactive, while 1.0 becomes 0.0 and turns the
      // predicate on. Counts below 1.0 are held at 0.0.
      float t = a - 1.0f;
      state_.predicate = t <= 0.0f;
      scalar = state_.predicate ? 0.0f : t;
      break;
    }
    case AluScalarOpcode::kSetpClr:
      state_.predicate = false;
      scalar = kFloatMax;
      break;
    case AluScalarOpcode::kSetpRstr:
      // Sets the predicate again from a saved count without changing the level.
      state_.predicate = a == 0.0f;
      scalar = state_.predicate ? 0.0f : a;
      break;
    case AluScalarOpcode::kSqrt:
      scalar = std::sqrt(a);
      break;
    case AluScalarOpcode::kSin:
      scalar = std::sin(a);
      break;
    case AluScalarOpcode::kCos:
      scalar = std::cos(a);
      break;
    default:  // retain_prev and the opcodes without an operation
      break;
  }
  // The value is kept before clamping: a sum of 3.0 with scalar_clamp writes 1.0, but the next
  // instruction sees 3.0 as its previous scalar.
  state_.previous_scalar = scalar;
  const float scalar_written = instruction.w0.scalar_clamp ? Saturate(scalar) : scalar;

  if (!is_export) {
    float* vector_dest = RelativeTempRegister(instruction.w0.vector_dest, instruction.w0.vector_dest_relative);
    for (uint32_t i = 0; i < 4; ++i) {
      if ((vector_mask >> i) & 1) vector_dest[i] = vector[i];
    }
    // Written after the vector half, so the scalar result wins a lane that both halves write in
    // the same register.
    float* scalar_dest = RelativeTempRegister(instruction.w0.scalar_dest, instruction.w0.scalar_dest_relative);
    for (uint32_t i = 0; i < 4; ++i) {
      if ((scalar_mask >> i) & 1) scalar_dest[i] = scalar_written;
    }
    return;
  }
  // By now the predicate, a0 and the previous scalar are updated, so a run without a sink follows
  // the same path as one with it.
  if (!export_sink_) return;
  Vec4 values;
  for (uint32_t i = 0; i < 4; ++i) {
    bool by_vector = (vector_mask >> i) & 1, by_scalar = (scalar_mask >> i) & 1;
    values[i] = by_vector && by_scalar ? 1.0f : by_vector ? vector[i] : by_scalar ? scalar_written : 0.0f;
  }
  // With the constant-zero flag the sink gets all four lanes, and those neither half wrote arrive
  // as 0.0. Without it, a vector mask of 0b0011 alone passes just the first two lanes as valid.
  uint32_t mask = instruction.w0.export_write_constant_0 ? 0xFu : vector_mask | scalar_mask;
  // Both halves export to the one register named by vector_dest; scalar_dest plays no part here.
  export_sink_->Export(ucode::ExportRegister(instruction.w0.vector_dest.value()), values.data(), mask);
}

}  // namespace orvix::graphics
