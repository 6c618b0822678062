// The call of a script function and the return from it. A call pushes the caller's context (when
// it switches the class or the object), the arguments and a three-word return frame, runs the
// callee's statements until its return statement stops them, and binds or drops what the callee
// left; the return statement takes the frame off again and restores the caller.
#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/expression_nodes.h"
#include "game/script/script_runner.h"
#include "game/script/script_arithmetic.h"
#include "orvix/console/memory_routines.h"

namespace tarn::script {
namespace {

using core::GuestRef;
using Type = ScriptValueType;

struct CallFlags {
  static constexpr uint8_t kArgumentCountMask = 0x07;
  static constexpr uint8_t kTargetObject = 0x08;
  static constexpr uint8_t kClassGiven = 0x10;
  static constexpr uint8_t kStatement = 0x20;  // results are bound or dropped by the call itself
  static constexpr uint8_t kDestinations = 0x40;
  static constexpr uint8_t kKeepLeftovers = 0x80;
};

// The top word of the return frame: who called and what the call switched.
struct CallerWord {
  static constexpr uint32_t kCalledFunction = 0x01000000;  // the caller is itself a called function
  static constexpr uint32_t kClassSwitched = 0x02000000;
  static constexpr uint32_t kObjectSwitched = 0x04000000;
  static constexpr uint32_t kFunctionMask = 0xFF;
};

struct ReturnFrame {
  uint32_t return_address;
  uint32_t caller_frame_base;
  uint32_t caller_word;
};
constexpr uint32_t kReturnFrameWords = sizeof(ReturnFrame) / 4;
constexpr uint32_t kMaxDestinations = 4;  // one per byte of the type word
constexpr uint32_t kMaxEntries = 16;      // bits of the entry mask

// Set by the return statement that ends a called function, read and cleared by its call: a callee
// whose run stops without it (a fault, a wait) did not take its frame off again.
thread_local bool callee_returned = false;
// Set by a call that took back a callee which stopped early, so that its callers, which stop in
// turn, do not log the same stop once per level.
thread_local bool unwound_below = false;

// An inline word of the node, or a word of a class record: script code and class data come from the
// archive.
uint32_t Word(uint32_t vm, uint32_t address) { return VmGuestRef<const orvix::be<uint32_t>>(vm, address); }

ComponentEntry& EntryOf(uint32_t set, uint32_t k) { return GuestRef<ComponentEntry>(set + ComponentSetBytes(k)); }

bool EntryPresent(const ComponentSet& s, uint32_t k) { return k < kMaxEntries && (s.entry_mask & (1u << k)) != 0; }

// The record of called function index of the class (its slotsB entry), 0 where it has none.
uint32_t CalledFunction(uint32_t vm, uint32_t descriptor, uint32_t index) {
  if (descriptor == 0) return 0;
  const ComponentDescriptor& d = VmGuestRef<const ComponentDescriptor>(vm, descriptor);
  const uint32_t record = d.slots_b != 0 && index < d.slot_count_b ? Word(vm, d.slots_b + 4 * index) : 0;
  return record != 0 && VmGuestRange(vm, record, sizeof(FunctionRecord), false) ? record : 0;
}

// Bad code: logged, the run stops, and evaluation goes on behind the node's header.
uint32_t RefuseCall(uint32_t vm, uint32_t node, const char* what, uint32_t value) {
  ORVIX_LOG_ERROR(ScriptLog(), "call node at {:08X}: {} ({:08X}); the run stops", node, what, value);
  GuestRef<ScriptVm>(vm).stop_flag = 1;
  return node + kNodeHeaderBytes;
}

// The callee: its class and component, and for a call on another object that object, its set and
// the thread entry that runs the class there.
struct Callee {
  uint32_t descriptor = 0;
  uint8_t component = 0;
  uint32_t object = 0;
  uint32_t set = 0;
  uint8_t thread = kNoComponent;
  bool object_switched = false;
  bool class_switched = false;  // by a class given in the node or by the derived-class rule
  bool switched() const { return object_switched || class_switched; }
};

// The first present entry of the set that runs component c.
uint8_t FirstEntryOf(uint32_t set, uint8_t c) {
  const ComponentSet& s = GuestRef<ComponentSet>(set);
  for (uint32_t i = 0; i < s.entry_count && i < kMaxEntries; ++i) {
    if (EntryPresent(s, i) && EntryOf(set, i).component == c) return uint8_t(i);
  }
  return kNoComponent;
}

// Code entered with an explicit class runs with component 255; when that class is a base of the
// running entry's component class, plain calls reach the functions of the derived class.
void ApplyDerivedClassRule(const ScriptVm& v, Callee& callee) {
  const uint32_t set = v.self_set;
  if (v.component_index != kComponentOfThreadEntry || set == 0) return;
  const ComponentSet& s = GuestRef<ComponentSet>(set);
  if (v.thread_index >= s.entry_count) return;
  const uint8_t c = EntryOf(set, v.thread_index).component;
  if (c >= kMaxComponents) return;
  const uint32_t derived = s.descriptors[c];
  uint32_t steps = 0;
  for (uint32_t d = derived != 0 ? uint32_t(GuestRef<ComponentDescriptor>(derived).base) : 0;
       d != 0 && steps <= kClassTableCapacity; d = GuestRef<ComponentDescriptor>(d).base, ++steps) {
    if (d == v.self_descriptor) {
      callee.descriptor = derived;
      callee.component = c;
      callee.class_switched = true;
      return;
    }
  }
}

// What a call changes of its caller's context, and puts back itself when the callee stops before
// its return statement would have.
struct CallerContext {
  uint32_t frame_base, frame_word, function_record, self_descriptor, target_descriptor;
  uint32_t self_object, target_object, self_set, target_set;
  uint8_t frame_byte, function_index, component_index, target_component_index;

  explicit CallerContext(const ScriptVm& v)
      : frame_base(v.frame_base),
        frame_word(v.frame_word),
        function_record(v.function_record),
        self_descriptor(v.self_descriptor),
        target_descriptor(v.target_descriptor),
        self_object(v.self_object),
        target_object(v.target_object),
        self_set(v.self_set),
        target_set(v.target_set),
        frame_byte(v.frame_byte),
        function_index(v.function_index),
        component_index(v.component_index),
        target_component_index(v.target_component_index) {}
  void Restore(ScriptVm& v) const {
    v.frame_base = frame_base;
    v.frame_word = frame_word;
    v.function_record = function_record;
    v.self_descriptor = self_descriptor;
    v.target_descriptor = target_descriptor;
    v.self_object = self_object;
    v.target_object = target_object;
    v.self_set = self_set;
    v.target_set = target_set;
    v.frame_byte = frame_byte;
    v.function_index = function_index;
    v.component_index = component_index;
    v.target_component_index = target_component_index;
  }
};

// Destination j's type: byte 3 - j of the type word.
Type DestinationType(uint32_t types, uint32_t j) { return Type((types >> (8 * j)) & 0xFF); }

// Pops the results that a statement call binds, the top of the stack belonging to the last
// destination.
void BindResults(uint32_t vm, const uint32_t* destinations, uint32_t n, uint32_t types) {
  for (uint32_t j = n; j-- > 0;) {
    const uint32_t d = destinations[j];
    const Type type = DestinationType(types, j);
    switch (type) {
      case Type::kBit:
        VmGuestRef<uint8_t>(vm, d) = VmPop(vm) != 0;
        break;
      case Type::kInt8:
      case Type::kUInt8:
        VmGuestRef<uint8_t>(vm, d) = uint8_t(VmPop(vm));
        break;
      case Type::kInt16:
      case Type::kUInt16:
      case Type::kHalf:
        VmGuestRef<orvix::be<uint16_t>>(vm, d) = uint16_t(VmPop(vm));
        break;
      case Type::kVector:
      case Type::kMatrix: {
        const uint32_t words = ValueWords(uint8_t(type));
        uint32_t value[kMatrixWords];
        if (!VmPopWords(vm, value, words)) return;
        if (!VmGuestRange(vm, d, 4 * words, true)) return;
        for (uint32_t i = 0; i < words; ++i) GuestRef<orvix::be<uint32_t>>(d + 4 * i) = value[i];
        break;
      }
      case Type::kBlock:
        if (!VmPopBlockInto(vm, VmPop(vm), d)) return;
        break;
      default:
        VmGuestRef<orvix::be<uint32_t>>(vm, d) = VmPop(vm);
        break;
    }
    // A destination in the VM's own record changes what the next pop reads.
    vm_internal::RunReload(vm);
  }
}

}  // namespace

uint32_t VmOpCall(uint32_t vm, uint32_t node) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  const ScriptNode& header = GuestRef<ScriptNode>(node);
  const uint8_t flags = header.flags;
  const uint32_t destination_count = (flags & CallFlags::kDestinations) ? OperandByte0(header) : 0;
  const uint8_t function = OperandByte1(header);
  const uint32_t depth = (uint32_t(v.stack_top) - uint32_t(v.stack_base)) / 4;
  uint32_t p = node + kNodeHeaderBytes;
  uint32_t types = 0;
  if (flags & CallFlags::kDestinations) {
    if (destination_count > kMaxDestinations) return RefuseCall(vm, node, "result destinations", destination_count);
    types = Word(vm, p);
    p += 4;
  }

  Callee callee{v.self_descriptor, v.component_index};
  if (flags & CallFlags::kTargetObject) {
    p = VmDispatchOutOfLine(vm, p);
    callee.object = VmPop(vm);
    const uint32_t descriptor = Word(vm, p);
    p += 4;
    callee.set = VmObjectComponentSet(vm, callee.object);
    if (callee.set == 0) return RefuseCall(vm, node, "target object without a component set", callee.object);
    const uint8_t c = ByteListIndexOf(callee.set, descriptor);
    if (c >= kMaxComponents) return RefuseCall(vm, node, "target object without a component of class", descriptor);
    callee.thread = FirstEntryOf(callee.set, c);
    callee.descriptor = GuestRef<ComponentSet>(callee.set).descriptors[c];
    callee.component = c;
    callee.object_switched = true;
  }
  if (flags & CallFlags::kClassGiven) {
    callee.descriptor = Word(vm, p);
    p += 4;
    callee.component = kComponentOfThreadEntry;
    callee.class_switched = true;
  } else if (!(flags & CallFlags::kTargetObject)) {
    ApplyDerivedClassRule(v, callee);
  }
  const uint32_t record = CalledFunction(vm, callee.descriptor, function);
  if (record == 0) return RefuseCall(vm, node, "no function of that index in class", callee.descriptor);

  uint32_t destinations[kMaxDestinations] = {};
  for (uint32_t j = 0; j < destination_count; ++j) p = VmDispatchOutOfLine(vm, p);
  for (uint32_t j = destination_count; j-- > 0;) {
    if (DestinationType(types, j) == Type::kBlock) VmPop(vm);  // its byte count
    destinations[j] = VmPop(vm);
  }

  if (callee.switched()) {
    VmPush(vm, v.self_descriptor);
    VmPush(vm, v.component_index);
    if (callee.object_switched) VmPush(vm, v.self_object);
  }
  for (uint32_t i = 0; i < (flags & CallFlags::kArgumentCountMask); ++i) p = VmDispatchOutOfLine(vm, p);
  // The return frame and the callee's locals must fit the operand stack (a recursion without end
  // runs out of it): a call without room is refused before anything of the caller or the target
  // changes, and what it pushed is dropped.
  const uint32_t frame_at = v.stack_top;
  if (!VmReserveWords(vm, kReturnFrameWords + FunctionLocalWords(record))) {  // logged; the run stops
    vm_internal::SetStackTop(vm, v.stack_base + 4 * depth);
    return p;
  }
  const ReturnFrame frame{p, v.frame_base,
                          (v.frame_word != 0 ? (v.frame_byte | CallerWord::kCalledFunction) : v.function_index) |
                              (callee.class_switched ? CallerWord::kClassSwitched : 0) |
                              (callee.object_switched ? CallerWord::kObjectSwitched : 0)};
  GuestRef<orvix::be<uint32_t>>(frame_at) = frame.return_address;
  GuestRef<orvix::be<uint32_t>>(frame_at + 4) = frame.caller_frame_base;
  GuestRef<orvix::be<uint32_t>>(frame_at + 8) = frame.caller_word;

  const CallerContext caller(v);
  const uint8_t saved_tick_mark = v.tick_mark;
  if (callee.switched()) {
    v.self_descriptor = callee.descriptor;
    v.target_descriptor = callee.descriptor;
    v.component_index = callee.component;
    v.target_component_index = callee.component;
    if (callee.object_switched) {
      v.self_object = callee.object;
      v.target_object = callee.object;
      v.self_set = callee.set;
      v.target_set = callee.set;
    }
    v.tick_mark = 0;
  }
  // A thread of the target waiting on a wait routine does not wait while the call runs.
  const uint8_t saved_thread = v.thread_index;
  uint32_t waiting_entry = 0;
  uint16_t waiting_word = kEntryNotWaiting;
  uint8_t waiting_state = 0;
  if (callee.object_switched) {
    const ComponentSet& s = GuestRef<ComponentSet>(callee.set);
    v.thread_index = EntryPresent(s, callee.thread) ? callee.thread : 0;
    if (v.thread_index < s.entry_count) {
      ComponentEntry& e = EntryOf(callee.set, v.thread_index);
      if (e.entry_word != kEntryNotWaiting) {
        waiting_entry = callee.set + ComponentSetBytes(v.thread_index);
        waiting_word = e.entry_word;
        waiting_state = e.state;
        e.entry_word = kEntryNotWaiting;
      }
    }
  }

  v.frame_byte = function;
  vm_internal::SetFrameBase(vm, frame_at + 4 * kReturnFrameWords);
  v.frame_word = record;
  callee_returned = false;
  unwound_below = false;
  uint32_t r = ScriptRun(vm, record + kFunctionFirstNode, 0);
  // A return that read its frame from the wrong words (the callee left some under its results)
  // comes back to another address than the one this call put there: the call takes it back too.
  const bool returned = callee_returned && r == frame.return_address;
  callee_returned = false;

  if (!returned) {
    // The callee's frame is still on the stack and its context is the VM's: both are taken back
    // here, and the stop stands, so that the caller's run ends too.
    if (!unwound_below) {
      ORVIX_LOG_ERROR(ScriptLog(),
                      "call node at {:08X}: function {} of class {:08X} stopped at {:08X} before its return; the "
                      "run stops",
                      node, function, callee.descriptor, r);
    }
    unwound_below = true;
    caller.Restore(v);
    vm_internal::SetFrameBase(vm, caller.frame_base);
    vm_internal::SetStackTop(vm, v.stack_base + 4 * depth);
    v.stop_flag = 1;
    r = p;
  } else {
    v.stop_flag = 0;
    if (flags & CallFlags::kStatement) {
      if (flags & CallFlags::kDestinations) {
        BindResults(vm, destinations, destination_count, types);
      } else if (!(flags & CallFlags::kKeepLeftovers)) {
        vm_internal::SetStackTop(vm, v.stack_base + 4 * depth);
      }
    }
  }
  if (callee.object_switched) {
    v.thread_index = saved_thread;
    if (waiting_entry != 0) {
      ComponentEntry& e = GuestRef<ComponentEntry>(waiting_entry);
      if (e.state == waiting_state) e.entry_word = waiting_word;
    }
  }
  if (callee.class_switched) v.tick_mark = saved_tick_mark;
  // The results were stored where the script said, and the waiting entry put back where its set
  // says: the VM's own record not excepted.
  vm_internal::RunReload(vm);
  return r;
}
TARN_GUEST_FUNCTION(VmOpCall);

uint32_t VmOpReturn(uint32_t vm, uint32_t node) {
  ScriptVm& v = GuestRef<ScriptVm>(vm);
  if (v.frame_word == 0) {
    v.stop_flag = 1;
    return node;
  }
  const ScriptNode& header = GuestRef<ScriptNode>(node);
  const uint32_t result_nodes = OperandByte0(header);
  const uint32_t argument_words = OperandByte1(header);
  const uint32_t before = v.stack_top;
  uint32_t p = node + kNodeHeaderBytes;
  for (uint32_t i = 0; i < result_nodes; ++i) p = VmDispatchOutOfLine(vm, p);
  const uint32_t results_end = v.stack_top;
  const uint32_t n = results_end > before ? (results_end - before) / 4 : 0;

  uint32_t words[kReturnFrameWords];
  if (!VmDropWords(vm, n + FunctionLocalWords(v.frame_word)) || !VmPopWords(vm, words, kReturnFrameWords)) return p;
  const ReturnFrame frame{words[0], words[1], words[2]};
  vm_internal::SetFrameBase(vm, frame.caller_frame_base);
  if (!VmDropWords(vm, argument_words)) return p;
  if (frame.caller_word & CallerWord::kObjectSwitched) {
    const uint32_t object = VmPop(vm);
    v.self_object = object;
    v.target_object = object;
    v.self_set = VmObjectComponentSet(vm, object);
    v.target_set = uint32_t(v.self_set);
  }
  if (frame.caller_word & (CallerWord::kClassSwitched | CallerWord::kObjectSwitched)) {
    const uint8_t component = uint8_t(VmPop(vm));
    v.component_index = component;
    v.target_component_index = component;
    const uint32_t descriptor = VmPop(vm);
    v.self_descriptor = descriptor;
    v.target_descriptor = descriptor;
  }
  const uint8_t f = uint8_t(frame.caller_word & CallerWord::kFunctionMask);
  if (frame.caller_word & CallerWord::kCalledFunction) {
    v.frame_byte = f;
    v.frame_word = CalledFunction(vm, v.self_descriptor, f);
    v.function_record = 0;
  } else {
    v.function_index = f;
    v.function_record = StateFunctionRecord(v.self_descriptor, f);
    v.frame_byte = kFrameByteIdle;
    v.frame_word = 0;
  }
  const uint32_t top = v.stack_top;
  orvix::console::GuestMemmove(top, results_end - 4 * n, 4 * n);
  vm_internal::SetStackTop(vm, top + 4 * n);
  v.stop_flag = 1;
  callee_returned = true;
  return frame.return_address;
}
TARN_GUEST_FUNCTION(VmOpReturn);

}  // namespace tarn::script
