// Assembles script code: function heads, node headers, inline words, inline strings with their
// words pre-reversed as the compiler stores them, labels for jumps and switch entries. Output is
// the big-endian byte image of the code, for copying into guest memory at any address (branches
// are relative).
//
//   ScriptAssembler a;
//   auto done = a.NewLabel();
//   a.FunctionHead(2);
//   a.SwitchCase(5, done);
//   a.SwitchDefault(done);
//   a.Bind(done);
//   a.NativeCall("NativeGetCurrentObject", true);
//   std::vector<uint8_t> code = a.Finish().value();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/script/native_call.h"
#include "game/script/script_vm.h"

namespace tarn::tools {

class ScriptAssembler {
 public:
  struct Label {
    uint32_t id;
  };
  // The type code of an inline 8-bit string constant, and the operand bit that says its words
  // have been turned into reading order.
  static constexpr uint8_t kInlineStringType = 11;
  static constexpr uint16_t kStringSwapped = 0x8000;
  static constexpr uint8_t kSwitchCase = 1;
  static constexpr uint8_t kSwitchDefault = 3;

  // Bytes emitted so far: the offset of what comes next.
  uint32_t offset() const { return uint32_t(bytes_.size()); }

  // A function record's head: the count of local words in its low half.
  void FunctionHead(uint16_t local_words);
  // A node header; opcode is the whole byte, so bits 6 and 7 can be set.
  void Node(uint8_t opcode, uint16_t operand = 0, uint8_t flags = 0);
  void Node(script::VmSlot slot, uint16_t operand = 0, uint8_t flags = 0) { Node(uint8_t(slot), operand, flags); }
  void Word(uint32_t word);
  void Float(float value);
  // The text, its terminator and zero padding to whole words, each word with its bytes reversed;
  // returns the number of words.
  uint32_t StringWords(std::string_view text);
  // A constant node of an inline string, with its words.
  void ConstString(std::string_view text);
  // A native index past 13 bits or a code past 7 bits does not fit the node: Finish refuses it.
  void NativeCall(uint32_t native_ref, uint32_t code, script::NativeResultKind kind, bool push_result);
  // Any signature: a wide one's word follows the node's header.
  void NativeCall(uint32_t native_ref, script::NativeSignature signature, script::NativeResultKind kind,
                  bool push_result);
  // A native by its routine's name, as scripts name natives: the id, signature code and result
  // kind come from the native table's build list (game/app/native_build_list.h). A name that no
  // listed id carries makes Finish refuse the code.
  void NativeCall(std::string_view routine_name, bool push_result);
  // The native at one id of the build list, with the call shape the list gives it: for a routine
  // at several ids, each id is reached so. An id the list does not carry makes Finish refuse the code.
  void NativeCallAt(uint32_t id, bool push_result);
  // The same native called for a block result (kBlock12 or kBlock64): the VM passes the block's
  // address as the routine's first argument, so the node declares the words after it.
  void NativeCallForBlock(std::string_view routine_name, script::NativeResultKind block_kind, bool push_result);

  Label NewLabel();
  // The label stands for the current offset; a label is bound once.
  void Bind(Label label);
  // A node whose operand is the signed distance in words from the node to the label (a jump, a
  // conditional jump).
  void Branch(script::VmSlot slot, Label target, uint8_t flags = 0);
  // A switch entry: the entry node, then a jump to the label.
  void SwitchCase(uint16_t key, Label target);
  void SwitchDefault(Label target);

  // The code with every branch resolved; nothing, with the reason in *error, when a label was
  // never bound or bound twice, or a branch lies beyond the reach of its 16-bit operand.
  std::optional<std::vector<uint8_t>> Finish(std::string* error = nullptr) const;

 private:
  struct Fixup {
    uint32_t node;  // offset of the branch node
    uint32_t label;
  };
  static constexpr uint32_t kUnbound = ~0u;

  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> labels_;  // bound offsets
  std::vector<Fixup> fixups_;
  std::string error_;  // the first misuse seen while assembling
};

}  // namespace tarn::tools
