/*
 * Rewrites a SPIR-V module in two passes over one instruction list, turning uniform block
 * variables into arrays of one element indexed by a computed zero. The first pass gathers types,
 * constants, built-ins and block variables, and checks how the functions use the blocks; a failed
 * check leaves the output equal to the input. New declarations are then collected in a side
 * buffer, under ids past the module's bound. The second pass copies the instructions and splices
 * in those declarations, a zero for the functions that need one, and the extra index. Both passes
 * identify functions and insertion points by position in that list, so it must stay unchanged
 * between them.
 */
#include "src/uniform_blocks.h"

#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "src/spirv_words.h"

namespace orvix::metal::detail {

namespace {

// The built-in input whose top bit is the zero: a fragment's x coordinate (below the largest
// target's width), an instance index (the stand-in's draws keep instances below 2^31), a patch's
// primitive index.
struct ZeroSource {
  uint32_t builtin;
  bool coordinate;  // a four-float vector whose first float is taken; else a 32-bit integer
};

// The stage decides which input can supply the zero. A stage without an entry here, such as
// compute, returns false, and the module is then left alone.
bool ZeroSourceOf(uint32_t model, ZeroSource* source) {
  switch (model) {
    case spv::ExecutionModelFragment: *source = {spv::BuiltInFragCoord, true}; return true;
    case spv::ExecutionModelVertex: *source = {spv::BuiltInInstanceIndex, false}; return true;
    case spv::ExecutionModelTessellationEvaluation: *source = {spv::BuiltInPrimitiveId, false}; return true;
    default: return false;
  }
}

struct Pointer {
  uint32_t storage_class, pointee;
};

// What the rewrite reads of a module.
struct Facts {
  uint32_t model = 0;
  // Positions here count instructions, except interface_from, which counts words within the entry
  // point's instruction. Zero means not found yet for first_type and first_function.
  size_t entry = 0;           // the entry point's instruction
  size_t interface_from = 0;  // its first interface word
  size_t first_type = 0;      // the first instruction past the annotations
  size_t first_function = 0;
  bool capability_declared = false;
  // Struct types decorated Block. Decorations precede types and variables in a module, so the set
  // is complete when ReadFacts reaches the first variable. Structs marked BufferBlock are not in
  // it, which keeps old-style storage buffers of the Uniform class out of the rewrite.
  std::set<uint32_t> blocks;
  std::unordered_map<uint32_t, uint32_t> builtin_of;  // variable -> built-in
  std::unordered_map<uint32_t, Pointer> pointers;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> int_types;     // (width, signed) -> type
  std::map<uint32_t, uint32_t> float_types;                        // width -> type
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> vector_types;  // (component, count) -> type
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> int_of;     // type -> (width, signed)
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> vector_of;  // type -> (component, count)
  // Holds constants with a one-word value; a 64-bit constant takes a longer instruction and is
  // passed over.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> constants;     // (type, value) -> constant
  std::unordered_map<uint32_t, uint32_t> inputs;                   // Input variable -> its pointer type
  std::map<uint32_t, uint32_t> targets;                            // uniform block variable -> its block
};

// Finds the end of a literal string, whose last word contains the terminating zero byte. A name of
// four letters such as "main" fills one word with no zero byte and needs a second, all-zero word.
bool HasZeroByte(uint32_t word) {
  return (word & 0xFFu) == 0 || (word & 0xFF00u) == 0 || (word & 0xFF0000u) == 0 || (word & 0xFF000000u) == 0;
}

// Relies on the layout order of SPIR-V: annotations, then types, constants and global variables,
// then functions. One walk is enough because whatever an instruction refers to here has been
// recorded before it.
bool ReadFacts(const std::vector<uint32_t>& words, const std::vector<SpirvInstruction>& instructions, Facts* f) {
  size_t entry_points = 0;
  for (size_t k = 0; k < instructions.size(); ++k) {
    const SpirvInstruction& in = instructions[k];
    const uint32_t* w = &words[in.at];
    if (f->first_type == 0 && !SpirvBeforeTypes(in.op)) f->first_type = k;
    switch (in.op) {
      case spv::OpCapability:
        if (in.length == 2 && w[1] == spv::CapabilityUniformBufferArrayDynamicIndexing) f->capability_declared = true;
        break;
      case spv::OpEntryPoint: {
        ++entry_points;
        // The name starts at word 3, after the stage and the function id. With "main" it fills
        // words 3 and 4, so name_end is 4 and the interface list starts at word 5. That list may
        // be empty, in which case interface_from equals the instruction's length.
        size_t name_end = 3;
        while (name_end < in.length && !HasZeroByte(w[name_end])) ++name_end;
        if (in.length < 4 || name_end >= in.length) return false;
        f->model = w[1];
        f->entry = k;
        f->interface_from = name_end + 1;
        break;
      }
      case spv::OpDecorate:
        if (in.length == 3 && w[2] == spv::DecorationBlock) f->blocks.insert(w[1]);
        if (in.length == 4 && w[2] == spv::DecorationBuiltIn) f->builtin_of[w[1]] = w[3];
        break;
      case spv::OpTypeInt:
        if (in.length == 4) {
          // emplace keeps the first id declared for a key, while int_of records each id, so a type
          // can be looked up in both directions.
          f->int_types.emplace(std::pair{w[2], w[3]}, w[1]);
          f->int_of[w[1]] = {w[2], w[3]};
        }
        break;
      case spv::OpTypeFloat:
        if (in.length == 3) f->float_types.emplace(w[2], w[1]);
        break;
      case spv::OpTypeVector:
        if (in.length == 4) {
          f->vector_types.emplace(std::pair{w[2], w[3]}, w[1]);
          f->vector_of[w[1]] = {w[2], w[3]};
        }
        break;
      case spv::OpTypePointer:
        if (in.length == 4) f->pointers[w[1]] = {w[2], w[3]};
        break;
      case spv::OpConstant:
        if (in.length == 4) f->constants.emplace(std::pair{w[1], w[3]}, w[2]);
        break;
      case spv::OpVariable: {
        // Variables inside functions come after the first OpFunction and cannot be uniform blocks
        // or inputs.
        if (f->first_function != 0 || in.length < 4) break;
        auto pointer = f->pointers.find(w[1]);
        if (pointer == f->pointers.end()) return false;
        // The pointee must itself be a Block struct. A variable that is already an array of blocks
        // points to an array type, so it does not become a target and keeps its own indexing.
        if (w[3] == spv::StorageClassUniform && pointer->second.storage_class == spv::StorageClassUniform &&
            f->blocks.count(pointer->second.pointee)) {
          f->targets[w[2]] = pointer->second.pointee;
        }
        if (w[3] == spv::StorageClassInput) f->inputs[w[2]] = w[1];
        break;
      }
      case spv::OpFunction:
        if (f->first_function == 0) f->first_function = k;
        break;
      default: break;
    }
  }
  return entry_points == 1 && f->first_type != 0 && f->first_function != 0;
}

// The operand words of a function's instruction that may name a variable: [from, to) but `skip`,
// the literals of the instructions that carry them left out. A literal that happens to equal a
// block variable's id only makes the rewrite give up.
struct IdWords {
  size_t from, to, skip;
};
// Result ids may stay in the ranges, since ids are unique and a result can never equal a
// variable's id. Literals could collide by chance: for OpCompositeExtract word 3 is the composite
// and the words after it are literal indices, so the range is [3, 4).
IdWords IdWordsOf(uint32_t op, uint32_t length) {
  constexpr size_t kNone = ~size_t{0};
  switch (op) {
    case spv::OpLine:
    case spv::OpNoLine:
    case spv::OpFunction: return {0, 0, kNone};
    case spv::OpLoad:
    case spv::OpCompositeExtract: return {3, 4, kNone};
    case spv::OpCompositeInsert:
    case spv::OpVectorShuffle: return {3, 5, kNone};
    case spv::OpStore:
    case spv::OpLoopMerge: return {1, 3, kNone};
    case spv::OpSelectionMerge: return {1, 2, kNone};
    case spv::OpSwitch: return {1, 2, kNone};
    case spv::OpBranchConditional: return {1, 4, kNone};
    // Word 4 is the number of the extended instruction, a literal between the set's id and the
    // operands.
    case spv::OpExtInst: return {3, length, 4};
    case spv::OpImageWrite: return {1, length, 4};
    default:
      if (op >= spv::OpImageSampleImplicitLod && op <= spv::OpImageRead) return {3, length, 5};
      return {1, length, kNone};
  }
}

// Other ways to form a pointer, such as OpPtrAccessChain, are not matched, so a block used as
// their base ends the rewrite.
bool IsAccessChain(uint32_t op) { return op == spv::OpAccessChain || op == spv::OpInBoundsAccessChain; }

// The functions (by their OpFunction's instruction) that reach a uniform block; false when one is
// used other than as an access chain's base.
bool FunctionsReachingBlocks(const std::vector<uint32_t>& words, const std::vector<SpirvInstruction>& instructions,
                             const Facts& f, std::set<size_t>* functions) {
  size_t function = 0;
  // Starting past the annotations matters: names, decorations and the entry point's interface
  // mention block variables legitimately and would otherwise count as forbidden uses.
  for (size_t k = f.first_type; k < instructions.size(); ++k) {
    const SpirvInstruction& in = instructions[k];
    const uint32_t* w = &words[in.at];
    if (in.op == spv::OpFunction) function = k;
    if (k < f.first_function) {
      // Among the globals, only a variable's initializer can name another variable.
      if (in.op == spv::OpVariable && in.length >= 5 && f.targets.count(w[4])) return false;
      continue;
    }
    size_t from = 1, to = in.length, skip = ~size_t{0};
    if (IsAccessChain(in.op) && in.length >= 4) {
      // Word 3 is the base. It is the one permitted use; the words from 4 on are indices and are
      // still checked below. A block passed to a function call or loaded whole is caught by the
      // general case.
      if (f.targets.count(w[3])) functions->insert(function);
      from = 4;
    } else {
      const IdWords ids = IdWordsOf(in.op, in.length);
      from = ids.from, to = ids.to, skip = ids.skip;
    }
    for (size_t i = from; i < to && i < in.length; ++i) {
      if (i != skip && f.targets.count(w[i])) return false;
    }
  }
  return true;
}

// Allocates ids past the module's bound and collects the declarations to add.
struct Additions {
  // Starts at the module's bound, which is greater than any id in use, and ends up as the new
  // bound.
  uint32_t next;
  std::vector<uint32_t> types;  // types, constants and variables, before the first function

  uint32_t Id() { return next++; }
  uint32_t Type(uint32_t op, std::vector<uint32_t> operands) {
    const uint32_t id = Id();
    // Type instructions carry their result id as the first operand, unlike constants and
    // variables, where the type comes before the id.
    operands.insert(operands.begin(), id);
    EmitSpirv(types, op, operands);
    return id;
  }
  uint32_t Constant(uint32_t type, uint32_t value) {
    const uint32_t id = Id();
    EmitSpirv(types, spv::OpConstant, {type, id, value});
    return id;
  }
};

// Zero can stand for "absent" because it is not a valid SPIR-V id.
template <typename Map, typename Key>
uint32_t Found(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

}  // namespace

bool WithUniformsIndexed(const std::vector<uint32_t>& words, std::vector<uint32_t>* out) {
  *out = words;
  std::vector<SpirvInstruction> instructions;
  Facts f;
  if (!SpirvInstructions(words, &instructions) || !ReadFacts(words, instructions, &f) || f.targets.empty()) {
    return false;
  }
  ZeroSource source;
  std::set<size_t> functions;
  if (!ZeroSourceOf(f.model, &source) || !FunctionsReachingBlocks(words, instructions, f, &functions)) return false;

  Additions add{words[3], {}};
  // SPIR-V forbids declaring the same integer, float or vector type twice, so an existing one is
  // reused and a new one is made only when the lookup fails.
  uint32_t uint_type = Found(f.int_types, std::pair{32u, 0u});
  if (!uint_type) uint_type = add.Type(spv::OpTypeInt, {32, 0});
  // The built-in's variable: the module's own where it has one of the expected type.
  uint32_t input = 0, input_type = 0, component_type = 0;
  // Requires the variable to be in the Input class as well, since the map holds whatever carries a
  // BuiltIn decoration.
  for (const auto& [variable, builtin] : f.builtin_of) {
    if (builtin == source.builtin && f.inputs.count(variable)) input = variable;
  }
  // An existing variable must have the shape that the loads below expect: a four-component vector
  // of 32-bit floats, or a 32-bit integer of either signedness. Anything else gives up, as a
  // second variable for the same built-in is not added.
  if (input) {
    auto pointer = f.pointers.find(f.inputs.at(input));
    if (pointer == f.pointers.end()) return false;
    input_type = pointer->second.pointee;
    if (source.coordinate) {
      auto vector = f.vector_of.find(input_type);
      if (vector == f.vector_of.end() || vector->second.second != 4) return false;
      component_type = vector->second.first;
      if (Found(f.float_types, 32u) != component_type) return false;
    } else if (auto integer = f.int_of.find(input_type); integer == f.int_of.end() || integer->second.first != 32) {
      return false;
    }
  }
  uint32_t input_pointer = 0;
  if (!input) {
    if (source.coordinate) {
      component_type = Found(f.float_types, 32u);
      if (!component_type) component_type = add.Type(spv::OpTypeFloat, {32});
      input_type = Found(f.vector_types, std::pair{component_type, 4u});
      if (!input_type) input_type = add.Type(spv::OpTypeVector, {component_type, 4});
    } else {
      input_type = Found(f.int_types, std::pair{32u, 1u});
      if (!input_type) input_type = add.Type(spv::OpTypeInt, {32, 1});
    }
    input_pointer = add.Type(spv::OpTypePointer, {spv::StorageClassInput, input_type});
  }
  // Reuse works wherever the module declares the constant, because the additions go in just before
  // the first function, after all the global declarations. With a newly made uint type the lookup
  // finds nothing and the constant is added.
  auto uint_constant = [&](uint32_t value) {
    const uint32_t found = Found(f.constants, std::pair{uint_type, value});
    return found ? found : add.Constant(uint_type, value);
  };
  // The value 1 is the array length and 31 the shift that leaves just the top bit of a 32-bit
  // word.
  const uint32_t one = uint_constant(1), top_bit = uint_constant(31);
  std::map<uint32_t, uint32_t> array_pointer_of;  // block -> pointer to an array of one
  for (const auto& [variable, block] : f.targets) {
    // Several variables may share a block type; they then share one array type and one pointer
    // type.
    if (array_pointer_of.count(block)) continue;
    const uint32_t array = add.Type(spv::OpTypeArray, {block, one});
    array_pointer_of[block] = add.Type(spv::OpTypePointer, {spv::StorageClassUniform, array});
  }
  for (const auto& [variable, block] : f.targets) {
    // The variable keeps its id under the new type, so its set and binding decorations, its name
    // and its place in the entry point's interface still hold. The old declaration is dropped
    // during the copy, or the id would be defined twice.
    EmitSpirv(add.types, spv::OpVariable, {array_pointer_of[block], variable, spv::StorageClassUniform});
  }
  if (!input) {
    input = add.Id();
    EmitSpirv(add.types, spv::OpVariable, {input_pointer, input, spv::StorageClassInput});
  }
  bool signed_input = false;  // a new integer input is signed, as the built-ins are declared
  // A type created above is not in int_of, hence the fallback to true.
  if (!source.coordinate) signed_input = f.int_of.count(input_type) ? f.int_of.at(input_type).second != 0 : true;

  // No check can fail from here on, so the output is replaced for good. The input words are still
  // read during the copy, so out has to be a different vector.
  std::vector<uint32_t>& o = *out;
  o.assign(words.begin(), words.begin() + kSpirvHeaderWords);
  bool capability_added = f.capability_declared;
  uint32_t zero = 0;
  size_t function = 0;
  bool entry_block = false, zero_pending = false;
  for (size_t k = 0; k < instructions.size(); ++k) {
    const SpirvInstruction& in = instructions[k];
    const uint32_t* w = &words[in.at];
    std::vector<uint32_t> copy(w, w + in.length);
    // Capabilities must come first in a module, so the new one goes in right after the last of
    // them, ahead of the first other instruction.
    if (!capability_added && in.op != spv::OpCapability) {
      EmitSpirv(o, spv::OpCapability, {spv::CapabilityUniformBufferArrayDynamicIndexing});
      capability_added = true;
    }
    // The last place for an annotation is just before the first type. An input taken from the
    // module already has its decoration.
    if (k == f.first_type && !f.builtin_of.count(input)) {
      EmitSpirv(o, spv::OpDecorate, {input, spv::DecorationBuiltIn, source.builtin});
    }
    // Placed after the module's own globals, since the new arrays refer to block structs declared
    // there.
    if (k == f.first_function) o.insert(o.end(), add.types.begin(), add.types.end());
    if (k < f.first_function && in.op == spv::OpVariable && in.length >= 4 && f.targets.count(w[2])) continue;
    if (k == f.entry) {
      bool listed = false;
      // An input that the shader reads must be listed in the entry point's interface, but not
      // twice.
      for (size_t i = f.interface_from; i < in.length; ++i) listed = listed || w[i] == input;
      if (!listed) copy.push_back(input);
    }
    if (in.op == spv::OpFunction) {
      function = k;
      entry_block = true;
    }
    if (in.op == spv::OpLabel && entry_block) {
      // The entry block of a function that reaches a block: the zero after its variables.
      entry_block = false;
      // The entry block dominates the other blocks of its function, so a zero computed there can
      // be used by access chains anywhere in it. Later blocks do not compute it again.
      zero_pending = functions.count(function) != 0;
    }
    // Function variables must lead the entry block, so the load waits for the first instruction
    // that is neither a variable, a line marker nor the label itself.
    const bool local = in.op == spv::OpVariable || in.op == spv::OpLine || in.op == spv::OpNoLine ||
                       in.op == spv::OpLabel;
    if (zero_pending && !local) {
      zero_pending = false;
      const uint32_t loaded = add.Id();
      EmitSpirv(o, spv::OpLoad, {input_type, loaded, input});
      uint32_t bits = loaded;
      if (source.coordinate) {
        const uint32_t x = add.Id();
        EmitSpirv(o, spv::OpCompositeExtract, {component_type, x, loaded, 0});
        bits = add.Id();
        // The conversion drops the fraction: a coordinate of 1919.5 becomes 1919, and 1919 >> 31
        // is 0.
        EmitSpirv(o, spv::OpConvertFToU, {uint_type, bits, x});
      } else if (signed_input) {
        bits = add.Id();
        // The shift's operand is brought to the uint type without changing its bits; an input that
        // is already unsigned is used directly.
        EmitSpirv(o, spv::OpBitcast, {uint_type, bits, loaded});
      }
      zero = add.Id();
      EmitSpirv(o, spv::OpShiftRightLogical, {uint_type, zero, bits, top_bit});
    }
    // The new index goes before the existing ones: base, 0, member and so on. It selects the
    // array's sole element, so the chain's result type stays as it was.
    if (IsAccessChain(in.op) && in.length >= 4 && f.targets.count(w[3])) copy.insert(copy.begin() + 4, zero);
    // The high half of the first word holds the instruction's length, which changes when a word is
    // added: a five-word OpAccessChain goes from 0x00050041 to 0x00060041.
    copy[0] = uint32_t(copy.size()) << 16 | in.op;
    o.insert(o.end(), copy.begin(), copy.end());
  }
  // The bound can be written only now, since the zeros took further ids during the copy.
  o[3] = add.next;
  return true;
}

}  // namespace orvix::metal::detail
