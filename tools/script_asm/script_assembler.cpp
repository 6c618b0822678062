/*
 * Assembles script code into one byte vector, most significant byte first, and resolves branches
 * in a second step. Node, Word and StringWords append bytes in multiples of four, and the other
 * emitting calls are built from them. A branch may name a label that is not bound yet: it leaves a
 * fixup, which Finish turns into a distance. Misuse found while assembling is kept in error_, the
 * first one only, and the refused call emits nothing; Finish then returns no code, so a caller can
 * check for errors once, at the end.
 */
#include "tools/script_asm/script_assembler.h"

#include <bit>
#include <string>

#include "game/app/native_build_list.h"

namespace tarn::tools {

void ScriptAssembler::FunctionHead(uint16_t local_words) { Word(local_words); }

void ScriptAssembler::Node(uint8_t opcode, uint16_t operand, uint8_t flags) {
  bytes_.push_back(uint8_t(operand >> 8));
  bytes_.push_back(uint8_t(operand));
  bytes_.push_back(opcode);
  bytes_.push_back(flags);
}

void ScriptAssembler::Word(uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(uint8_t(word >> shift));
}

void ScriptAssembler::Float(float value) { Word(std::bit_cast<uint32_t>(value)); }

uint32_t ScriptAssembler::StringWords(std::string_view text) {
  std::vector<uint8_t> padded(text.begin(), text.end());
  padded.push_back(0);
  while (padded.size() % 4 != 0) padded.push_back(0);
  // Each word's bytes are emitted last to first: "abc" with its terminator comes out as 0, c, b,
  // a. Text of four characters takes a second word for the terminator.
  for (size_t i = 0; i < padded.size(); i += 4) {
    for (size_t k = 0; k < 4; ++k) bytes_.push_back(padded[i + 3 - k]);
  }
  return uint32_t(padded.size() / 4);
}

void ScriptAssembler::ConstString(std::string_view text) {
  // Must equal the count StringWords returns, because the node holding it is emitted before the
  // words: 3 bytes give 7 / 4 = 1, 4 bytes give 8 / 4 = 2.
  const uint32_t words = uint32_t(text.size() + 4) / 4;
  // The count shares the operand with the kStringSwapped bit, so it has to stay below 0x8000.
  if (words >= kStringSwapped) {
    if (error_.empty()) error_ = "an inline string of " + std::to_string(text.size()) + " bytes has too many words";
    return;
  }
  Node(script::VmSlot::kConst, uint16_t(words), kInlineStringType);
  StringWords(text);
}

void ScriptAssembler::NativeCall(uint32_t native_ref, uint32_t code, script::NativeResultKind kind, bool push_result) {
  NativeCall(native_ref, script::NativeSignature{code}, kind, push_result);
}

void ScriptAssembler::NativeCall(uint32_t native_ref, script::NativeSignature signature, script::NativeResultKind kind,
                                 bool push_result) {
  const bool wide_fits = !signature.is_wide() || signature.valid();
  if (native_ref > script::NativeCallFields::kNativeRefMask || signature.code > 127 || !wide_fits) {
    if (error_.empty()) {
      error_ = "a native-call node cannot hold native " + std::to_string(native_ref) + " with code " +
               std::to_string(signature.code) + (signature.is_wide() ? " and word " + std::to_string(signature.wide) : "");
    }
    return;
  }
  const auto fields = script::NativeCallFields::Make(native_ref, signature.code, kind, push_result);
  Node(script::VmSlot::kCallNative, fields.operand, fields.flags);
  if (signature.is_wide()) Word(signature.wide);
}

void ScriptAssembler::NativeCall(std::string_view routine_name, bool push_result) {
  const app::NativeBuildRecord* record = app::FindNativeByName(routine_name);
  if (record == nullptr) {
    if (error_.empty()) error_ = "no listed id carries the native " + std::string(routine_name);
    return;
  }
  NativeCall(record->id, record->shape.signature(), record->shape.kind, push_result);
}

void ScriptAssembler::NativeCallAt(uint32_t id, bool push_result) {
  const app::NativeBuildRecord* record = app::NativeBuildRecordOf(id);
  if (record == nullptr) {
    if (error_.empty()) error_ = "the build list carries no native at id " + std::to_string(id);
    return;
  }
  NativeCall(record->id, record->shape.signature(), record->shape.kind, push_result);
}

void ScriptAssembler::NativeCallForBlock(std::string_view routine_name, script::NativeResultKind block_kind,
                                         bool push_result) {
  const app::NativeBuildRecord* record = app::FindNativeByName(routine_name);
  // An unknown name gets a default signature so that arity() can still be asked; the null test
  // below then refuses it.
  const script::NativeSignature call = record != nullptr ? record->shape.signature() : script::NativeSignature{};
  // The node's signature names the words after the result address: the routine's without its
  // leading integer.
  const uint32_t arity = call.arity();
  // The routine's first argument must be an integer, as it receives the block's address. Requiring
  // an arity of at least 1 also keeps the shift count below from wrapping.
  if (record == nullptr || !script::IsBlockResult(block_kind) || arity == 0 || call.is_float(0)) {
    if (error_.empty()) {
      error_ = "the native " + std::string(routine_name) + " takes no result address for a block result";
    }
    return;
  }
  // A wide word drops by 1, while a narrow code grows by 2 << (arity - 1), which is 4 for a
  // routine of two arguments.
  const script::NativeSignature node =
      call.is_wide() ? script::NativeSignature{script::kWideCode, call.wide - 1} : script::NativeSignature{call.code + (2u << (arity - 1))};
  NativeCall(record->id, node, block_kind, push_result);
}

ScriptAssembler::Label ScriptAssembler::NewLabel() {
  labels_.push_back(kUnbound);
  return {uint32_t(labels_.size() - 1)};
}

void ScriptAssembler::Bind(Label label) {
  if (labels_.at(label.id) != kUnbound) {
    if (error_.empty()) error_ = "label " + std::to_string(label.id) + " is bound twice";
    return;
  }
  labels_[label.id] = offset();
}

void ScriptAssembler::Branch(script::VmSlot slot, Label target, uint8_t flags) {
  // The offset has to be taken before Node moves it past the branch. The operand of 0 holds the
  // place until Finish.
  fixups_.push_back({offset(), target.id});
  Node(slot, 0, flags);
}

void ScriptAssembler::SwitchCase(uint16_t key, Label target) {
  Node(script::VmSlot::kSwitch, key, kSwitchCase);
  // The fixup belongs to this jump, so the distance counts from here and not from the switch entry
  // before it.
  Branch(script::VmSlot::kJump, target);
}

void ScriptAssembler::SwitchDefault(Label target) {
  Node(script::VmSlot::kSwitch, 0, kSwitchDefault);
  Branch(script::VmSlot::kJump, target);
}

std::optional<std::vector<uint8_t>> ScriptAssembler::Finish(std::string* error) const {
  auto fail = [&](std::string why) -> std::optional<std::vector<uint8_t>> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!error_.empty()) return fail(error_);
  // Patches go into a copy, so the assembler keeps its state and Finish can be called again once a
  // missing label is bound.
  std::vector<uint8_t> out = bytes_;
  for (const Fixup& f : fixups_) {
    const uint32_t target = labels_.at(f.label);
    if (target == kUnbound) return fail("label " + std::to_string(f.label) + " is never bound");
    // The distance counts from the branch node itself: a node at 8 and a label at 20 give 3, the
    // reverse gives -3, stored as 0xFFFD.
    const int64_t words = (int64_t(target) - int64_t(f.node)) / 4;
    if ((int64_t(target) - int64_t(f.node)) % 4 != 0 || words < INT16_MIN || words > INT16_MAX) {
      return fail("the branch at " + std::to_string(f.node) + " cannot reach label " + std::to_string(f.label));
    }
    // The operand fills the node's first two bytes, high byte first, as Node lays it out.
    out[f.node] = uint8_t(uint16_t(int16_t(words)) >> 8);
    out[f.node + 1] = uint8_t(uint16_t(int16_t(words)));
  }
  return out;
}

}  // namespace tarn::tools
