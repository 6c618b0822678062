// The tour world's script text: calls of natives by id with their argument nodes, and checks of
// what a script can see of their outcome, recorded under an id with the results native.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/script/script_arithmetic.h"
#include "game/script/value_type.h"
#include "tools/data_archive/tour_world.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::tools::tour {

using script::BinaryOperator;
using script::VmSlot;
using ScriptType = script::ScriptValueType;

inline constexpr uint16_t kDeferredStateChange = 0x0100;
constexpr uint16_t Types(ScriptType left, ScriptType right) { return uint16_t(uint16_t(right) << 8 | uint16_t(left)); }

using Emit = std::function<void()>;

// One argument node of a native's call: an integer word, a float, the address of a word of the
// tour object's data, a string constant, or a value another node pushes (a native's result).
struct Arg {
  enum class Kind : uint8_t { kWord, kFloat, kData, kText, kNode } kind;
  uint32_t word = 0;
  float real = 0.0f;
  std::string text{};
  Emit node{};
};
inline Arg Word(uint32_t value) { return {Arg::Kind::kWord, value}; }
inline Arg Real(float value) { return {Arg::Kind::kFloat, 0, value}; }
inline Arg Data(uint16_t offset) { return {Arg::Kind::kData, offset}; }
inline Arg Text(std::string text) { return {Arg::Kind::kText, 0, 0.0f, std::move(text)}; }
inline Arg Pushed(Emit node) { return {Arg::Kind::kNode, 0, 0.0f, {}, std::move(node)}; }
using Args = std::initializer_list<Arg>;

// The tour's script text: calls by id, and checks recorded under an id.
class TourScript {
 public:
  // The script of the tour object's state `state`.
  explicit TourScript(uint16_t state = 0) : state_(state) {}
  ScriptAssembler& a() { return a_; }
  uint16_t state() const { return state_; }

  void Push(const Arg& arg) {
    switch (arg.kind) {
      case Arg::Kind::kWord:
        a_.Node(VmSlot::kConst, 0, uint8_t(ScriptType::kInt32));
        a_.Word(arg.word);
        return;
      case Arg::Kind::kFloat:
        a_.Node(VmSlot::kConst, 0, uint8_t(ScriptType::kFloat));
        a_.Float(arg.real);
        return;
      case Arg::Kind::kData:
        a_.Node(VmSlot::kMemberAddress, uint16_t(arg.word), uint8_t(ScriptType::kInt32));
        return;
      case Arg::Kind::kText:
        a_.ConstString(arg.text);
        return;
      case Arg::Kind::kNode:
        arg.node();
        return;
    }
  }
  // The native at id with its arguments; its result pushed when push.
  void Call(uint32_t id, Args args, bool push = false) {
    a_.NativeCallAt(id, push);
    for (const Arg& arg : args) Push(arg);
  }
  Emit Result(uint32_t id, Args args) {
    std::vector<Arg> kept(args);
    return [this, id, kept] {
      a_.NativeCallAt(id, true);
      for (const Arg& arg : kept) Push(arg);
    };
  }
  Emit IntAt(uint16_t offset) {
    return [this, offset] { a_.Node(VmSlot::kMember, offset, uint8_t(ScriptType::kInt32)); };
  }
  Emit FloatAt(uint16_t offset) {
    return [this, offset] { a_.Node(VmSlot::kMember, offset, uint8_t(ScriptType::kFloat)); };
  }
  Emit Const(uint32_t value) {
    return [this, value] { Push(Word(value)); };
  }
  Emit Const(float value) {
    return [this, value] { Push(Real(value)); };
  }
  // A binary operator node over two operands of one type: a comparison pushes 1 or 0, arithmetic
  // its result.
  Emit Binary(BinaryOperator op, ScriptType type, Emit left, Emit right) {
    return [this, op, type, left, right] {
      a_.Node(VmSlot::kBinary, Types(type, type), uint8_t(op));
      left();
      right();
    };
  }
  Emit Equal(Emit left, Emit right) {
    return Binary(BinaryOperator::kEqual, ScriptType::kInt32, std::move(left), std::move(right));
  }
  // left && right: as the compiler lays it out, a jump past the right operand follows the left
  // one, taken when the left value decides alone.
  Emit Both(Emit left, Emit right) {
    return [this, left, right] {
      const ScriptAssembler::Label done = a_.NewLabel();
      a_.Node(VmSlot::kBinary, Types(ScriptType::kInt32, ScriptType::kInt32), uint8_t(BinaryOperator::kLogicalAnd));
      left();
      a_.Branch(VmSlot::kJump, done);
      right();
      a_.Bind(done);
    };
  }
  // The float at offset lies within tolerance of expected.
  Emit Near(uint16_t offset, float expected, float tolerance) {
    return Both(Binary(BinaryOperator::kGreaterOrEqual, ScriptType::kFloat, FloatAt(offset), Const(expected - tolerance)),
                Binary(BinaryOperator::kLessOrEqual, ScriptType::kFloat, FloatAt(offset), Const(expected + tolerance)));
  }
  // data[offset] := what value pushes (a word, or a float when type is kFloat).
  void Keep(uint16_t offset, ScriptType type, const Emit& value) {
    a_.Node(VmSlot::kAssign, Types(type, type), uint8_t(script::AssignOperator::kAssign));
    a_.Node(VmSlot::kMemberAddress, offset, uint8_t(type));
    value();
  }
  // data[offset] := the vector (x, y, z).
  void KeepVector(uint16_t offset, const float (&v)[3]) {
    a_.Node(VmSlot::kAssign, Types(ScriptType::kVector, ScriptType::kVector), uint8_t(script::AssignOperator::kAssign));
    a_.Node(VmSlot::kMemberAddress, offset, uint8_t(ScriptType::kVector));
    a_.Node(VmSlot::kConst, 0, uint8_t(ScriptType::kVector));
    for (const float c : v) a_.Float(c);
  }
  // data[out] := data[from] moved by along: along the vector at data[axis], or along each
  // coordinate without one.
  void KeepMoved(uint16_t out, uint16_t from, std::optional<uint16_t> axis, float along) {
    for (uint16_t c = 0; c < 12; c = uint16_t(c + 4)) {
      const Emit step = axis ? Binary(BinaryOperator::kMultiply, ScriptType::kFloat, FloatAt(uint16_t(*axis + c)), Const(along))
                             : Const(along);
      Keep(uint16_t(out + c), ScriptType::kFloat,
           Binary(BinaryOperator::kAdd, ScriptType::kFloat, FloatAt(uint16_t(from + c)), step));
    }
  }
  // The check of the native at id, as condition pushes it.
  void Record(uint32_t id, const Emit& condition) {
    a_.NativeCall("NativeTourRecord", false);
    Push(Word(id));
    condition();
  }
  // The check kept once and recorded for every id that it judges (a setter and its getter).
  void RecordAll(std::initializer_list<uint32_t> ids, const Emit& condition) {
    Keep(kTourOkOffset, ScriptType::kInt32, condition);
    for (const uint32_t id : ids) Record(id, IntAt(kTourOkOffset));
  }
  void ExpectWord(uint32_t id, Args args, uint32_t expected) { Record(id, Equal(Result(id, args), Const(expected))); }
  // The vector at offset lies within tolerance of expected, component by component.
  Emit NearVector(uint16_t offset, const float (&expected)[3], float tolerance) {
    return Both(Near(offset, expected[0], tolerance),
                Both(Near(uint16_t(offset + 4), expected[1], tolerance), Near(uint16_t(offset + 8), expected[2], tolerance)));
  }
  // The native at id writes its vector result to the out vector, which must come near expected.
  void ExpectVector(std::initializer_list<uint32_t> ids, uint32_t getter, const float (&expected)[3], float tolerance) {
    Call(getter, {Data(kTourOutVectorOffset)});
    RecordAll(ids, NearVector(kTourOutVectorOffset, expected, tolerance));
  }
  // The native at id returns a NaN (the one float unequal to itself).
  void ExpectNaN(std::initializer_list<uint32_t> ids, uint32_t getter, Args args) {
    Keep(kTourFloatOffset, ScriptType::kFloat, Result(getter, args));
    RecordAll(ids, Binary(BinaryOperator::kNotEqual, ScriptType::kFloat, FloatAt(kTourFloatOffset), FloatAt(kTourFloatOffset)));
  }
  // The native at id returns a float near expected.
  void ExpectFloat(std::initializer_list<uint32_t> ids, uint32_t getter, Args args, float expected, float tolerance) {
    Keep(kTourFloatOffset, ScriptType::kFloat, Result(getter, args));
    RecordAll(ids, Near(kTourFloatOffset, expected, tolerance));
  }

  // The state runs again at the next tick, and nothing after this runs, until ready pushes 1 or the
  // state has waited kTourWaitTicks ticks; the wait count starts again for the next wait.
  void WaitUntil(const Emit& ready) {
    const ScriptAssembler::Label go_on = a_.NewLabel();
    a_.Branch(VmSlot::kJumpIfFalse, go_on);
    Both(Equal(ready, Const(0u)),
         Binary(BinaryOperator::kLess, ScriptType::kInt32, IntAt(kTourWaitOffset), Const(kTourWaitTicks)))();
    a_.Node(VmSlot::kAssign, Types(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAdd));
    a_.Node(VmSlot::kMemberAddress, kTourWaitOffset, uint8_t(ScriptType::kInt32));
    a_.Node(VmSlot::kConst, 1, uint8_t(ScriptType::kInt16));
    a_.Node(VmSlot::kGotoState, kDeferredStateChange | state_);
    a_.Bind(go_on);
    Keep(kTourWaitOffset, ScriptType::kInt32, Const(0u));
  }

  std::vector<uint8_t> Finish(uint16_t next_state) {
    a_.Node(VmSlot::kGotoState, kDeferredStateChange | next_state);
    std::string error;
    const std::optional<std::vector<uint8_t>> code = a_.Finish(&error);
    if (!code) throw std::logic_error("the tour's script does not assemble: " + error);
    return *code;
  }

 private:
  uint16_t state_;
  ScriptAssembler a_;
};

// The groups of the tour beside the object groups of tour_world.cpp: the scalar and vector
// mathematics natives (tour_math_groups.cpp) and those of the script's own state
// (tour_state_groups.cpp).
void FloatFunctions(TourScript& t);
void IntegerFunctions(TourScript& t);
void VectorArithmetic(TourScript& t);
void Geometry(TourScript& t);
void ArraysAndOutlines(TourScript& t);
void ObjectScale(TourScript& t);
void ClockValues(TourScript& t);
void ScriptTexts(TourScript& t);
void ScriptMemory(TourScript& t);
void ViewsAndEntries(TourScript& t);
void ObjectFrames(TourScript& t);
void SaveList(TourScript& t);
void GlobalsSignalsAndSoundValues(TourScript& t);
void MovieOpen(TourScript& t);
void MovieOpened(TourScript& t);
void MoviePlaying(TourScript& t);
void MovieLevel(TourScript& t);
void MovieStopped(TourScript& t);
// The body object's (tour_body_groups.cpp).
void BodySettings(TourScript& t);
void BodyReadBack(TourScript& t);
void KeyedValues(TourScript& t);
// The shared trivial routines' ids below kTourConstantIdsEnd (tour_constant_groups.cpp).
void SharedConstants(TourScript& t);
// The input devices (tour_input_groups.cpp).
void InputDevices(TourScript& t);
// The view slots and render layers (tour_view_groups.cpp).
void ViewSlots(TourScript& t);
// The scene queries and the state bit 9 (tour_query_groups.cpp).
void SceneQueries(TourScript& t);
// Curves laid out in the script's data (tour_curve_groups.cpp).
void Curves(TourScript& t);
// The component set's entries enabled together (tour_entry_groups.cpp).
void EntriesTogether(TourScript& t);
// The bounds record's oriented parts on a plain box (tour_bounds_groups.cpp).
void PlainBoundsParts(TourScript& t);
// The animated tour object's (tour_anim_groups.cpp).
void AnimHolderValues(TourScript& t);
// The animated tour object's playback, slots and lists (tour_anim_play_groups.cpp) and the
// character parameter block (tour_character_groups.cpp).
void AnimPlayback(TourScript& t);
void CharacterParameters(TourScript& t);
// The touch record, the overlap cursors, the reference list and the contact search, on the tour
// object (tour_ext_groups.cpp).
void TouchRecord(TourScript& t);
void OverlapCursors(TourScript& t);
void RefListAndContacts(TourScript& t);
// The outlines given as script arrays and the script arrays' sorts (tour_outline_groups.cpp).
void OutlinesByHandle(TourScript& t);
void ScriptArraySorts(TourScript& t);
// A path through two objects (tour_path_groups.cpp).
void Paths(TourScript& t);
// The slot object's distance and direction, the bounds on the screen (tour_slot_groups.cpp).
void SlotDistancesAndScreen(TourScript& t);
// The transform copied from another object, the bounds brought up to date (tour_slot_groups.cpp).
void TransformCopied(TourScript& t);
// The state runs step 0, then at each later tick the next step, one a tick, before it goes on;
// the step reached is kept in the object's data, 0 again once the last has run
// (tour_actor_groups.cpp).
void InSteps(TourScript& t, uint32_t count, const std::function<void(uint32_t)>& step);
// The body object's parts: actors, shapes, the joint (tour_actor_groups.cpp).
void BodyPartsSet(TourScript& t);
void BodyPartsReadBack(TourScript& t);
void KinematicPoseReadBack(TourScript& t);
void KinematicPositionReadBack(TourScript& t);
void BodyKinematicReadBack(TourScript& t);
void BodyPushes(TourScript& t);
void BodyShapesAndScene(TourScript& t);
void BodyController(TourScript& t);
void BodyShapeList(TourScript& t);
void BodyMassesAndSleep(TourScript& t);
void BodyMassCentre(TourScript& t);
// The pool joints and the shape finds (tour_joint_groups.cpp), the linked state
// (tour_linked_groups.cpp).
void PoolJoints(TourScript& t);
void LinkedStatePosted(TourScript& t);
void LinkedStateRead(TourScript& t);
void LinkedStateScaled(TourScript& t);
void ShapeFinds(TourScript& t);
// The views bound to an object, the world's words, the clock's and renderer's values, a point's
// pixel; the body's switches and pair settings (tour_bound_view_groups.cpp).
void BoundViewAndWorldValues(TourScript& t);
void BodySwitches(TourScript& t);
void ControllerStandTest(TourScript& t);
void EntryStatesAndCreation(TourScript& t);
void ViewScreenPoints(TourScript& t);
void SoundLevels(TourScript& t);

}  // namespace tarn::tools::tour
