// Natives reached the way scripts reach them: native-call nodes assembled by the natives' routine
// names, whose ids, signature codes and result kinds come from the native table's build list, and
// run by the script machine over real game state.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/app/hud_passes.h"
#include "game/app/native_build_list.h"
#include "game/app/world_record.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/script/component_set.h"
#include "game/script/native_call.h"
#include "game/script/script_globals.h"
#include "game/script/value_type.h"
#include "tests/support/script_thread_fixture.h"

namespace tarn::natives {
namespace {

using script::NativeResultKind;
using script::NativeSignature;
using ValueType = script::ScriptValueType;
using script::VmSlot;
using test::ScriptedObject;
using tools::ScriptAssembler;

void ConstWord(ScriptAssembler& a, uint32_t word) {
  a.Node(VmSlot::kConst, 0, uint8_t(ValueType::kInt32));
  a.Word(word);
}
void ConstFloat(ScriptAssembler& a, float value) {
  a.Node(VmSlot::kConst, 0, uint8_t(ValueType::kFloat));
  a.Float(value);
}

// What a routine in a native's slot received, and what it answers.
struct Capture {
  uint32_t calls = 0;
  uint32_t gpr[script::kMaxWideIntegerArgs] = {};
  double fpr[script::kMaxWideNativeArgs] = {};
};
Capture g_capture;
constexpr uint32_t kProbeResult = 0x12345;
constexpr float kProbeFloatResult = 2.5f;

void Probe(PPCContext& ctx, uint8_t*) {
  ++g_capture.calls;
  for (uint32_t k = 0; k < script::kMaxWideIntegerArgs; ++k) g_capture.gpr[k] = ctx.gpr(3 + k).u32;
  for (uint32_t k = 0; k < script::kMaxWideNativeArgs; ++k) g_capture.fpr[k] = ctx.f[1 + k].f64;
  ctx.r3.u64 = kProbeResult;
  ctx.f[1].f64 = double(kProbeFloatResult);
}

class NativeTableScriptsTest : public test::ScriptThreadTest {
 protected:
  // An object of one periodic thread whose state 0 runs code, then stops.
  ScriptedObject Scripted(const std::function<void(ScriptAssembler&)>& code, uint32_t entries = 1) {
    ScriptAssembler a;
    a.FunctionHead(0);
    code(a);
    End(a, 0);
    ScriptedObject o = NewScripted({a}, std::vector<uint8_t>(entries, 0));
    for (auto& b : Set(o.set).entry_bytes) b = script::kNoPostedState;
    return o;
  }
};

// One representative routine of every call shape the build list holds, through VmOpCallNative: each
// argument word reaches the register its position and kind name, and the result is pushed reduced
// to the kind's width. The representative's slot holds a probe for the call. The ten-word native
// takes the wide code: its integers in r3 on, its floats in f1 on.
TEST_F(NativeTableScriptsTest, EverySignatureCodeOfTheListMarshalsItsWordsAndPushesItsResult) {
  std::map<std::tuple<uint32_t, uint32_t, NativeResultKind>, const app::NativeBuildRecord*> representatives;
  for (const app::NativeBuildRecord& r : app::NativeBuildList())
    representatives.emplace(std::tuple{uint32_t(r.shape.code), uint32_t(r.shape.wide), r.shape.kind}, &r);
  EXPECT_GE(representatives.size(), 50u);
  const app::NativeBuildRecord* panel = app::FindNativeByName("NativeQueueMapPanelMessage");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->shape.signature().arity(), 10u);
  EXPECT_EQ(panel->shape.wide, script::WideSignatureWord(6, 4));
  const uint32_t probe = RegisterRaw(&Probe);
  for (const auto& [shape, record] : representatives) {
    const NativeSignature signature = record->shape.signature();
    SCOPED_TRACE(std::string(record->routine_name) + " code " + std::to_string(signature.code));
    const NativeResultKind kind = record->shape.kind;
    ASSERT_TRUE(signature.valid());
    const uint32_t n = signature.arity();
    std::vector<uint32_t> words;
    ScriptAssembler a;
    a.NativeCall(record->routine_name, true);
    for (uint32_t k = 0; k < n; ++k) {
      if (signature.is_float(k)) {
        const float value = 1.5f + float(k);
        ConstFloat(a, value);
        words.push_back(std::bit_cast<uint32_t>(value));
      } else {
        ConstWord(a, 0x1000 + 0x111 * k);
        words.push_back(0x1000 + 0x111 * k);
      }
    }
    const uint32_t node = Load(a);
    Vm().natives[record->id] = probe;
    ClearStack();
    g_capture = {};
    EXPECT_EQ(script::VmDispatch(vm(), node), node + (signature.is_wide() ? 8 : 4) + 8 * n);
    Vm().natives[record->id] = app::NativeRoutineAt(record->id);
    ASSERT_EQ(g_capture.calls, 1u);
    uint32_t floats = 0;
    for (uint32_t k = 0; k < n; ++k) {
      if (signature.is_float(k)) {
        EXPECT_EQ(g_capture.fpr[floats++], double(std::bit_cast<float>(words[k]))) << "argument " << k;
      } else {
        EXPECT_EQ(g_capture.gpr[k], words[k]) << "argument " << k;
      }
    }
    uint32_t pushed = kProbeResult;
    switch (kind) {
      case NativeResultKind::kFloat:
        pushed = std::bit_cast<uint32_t>(kProbeFloatResult);
        break;
      case NativeResultKind::kBool:
        pushed = kProbeResult & 1;
        break;
      case NativeResultKind::kByte:
        pushed = kProbeResult & 0xFF;
        break;
      case NativeResultKind::kHalf:
        pushed = kProbeResult & 0xFFFF;
        break;
      default:
        break;
    }
    EXPECT_EQ(StackWords(), std::vector<uint32_t>{pushed});
  }
}

// Representatives with their own behaviour: an integer and a float result, a vector written through
// the script's address, and the same native called for a 12-byte block result.
TEST_F(NativeTableScriptsTest, NativesOfEachResultFormAnswerThroughTheNode) {
  ClearStack();
  ScriptAssembler a;
  a.NativeCall("NativeFloatSin", true);
  ConstFloat(a, 0.0f);
  a.NativeCall("NativeGetCurrentObject", true);
  EXPECT_EQ(app::FindNativeByName("NativeFloatSin")->shape.kind, NativeResultKind::kFloat);
  uint32_t node = Load(a);
  Vm().target_object = 0x4567;
  node = script::VmDispatch(vm(), node);
  node = script::VmDispatch(vm(), node);
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{std::bit_cast<uint32_t>(0.0f), 0x4567u}));

  // The vector natives take the result's address first: the script gives it, or the node makes a
  // 12-byte block and pushes it.
  const uint32_t vectors = NewZeroed(3 * sizeof(math::Vec3));
  math::Store(At<math::Vec3>(vectors + 12), {1.0f, 0.0f, 0.0f});
  math::Store(At<math::Vec3>(vectors + 24), {0.0f, 1.0f, 0.0f});
  ScriptAssembler v;
  v.NativeCall("NativeVec3Cross", false);
  ConstWord(v, vectors);
  ConstWord(v, vectors + 12);
  ConstWord(v, vectors + 24);
  v.NativeCallForBlock("NativeVec3Cross", NativeResultKind::kBlock12, true);
  ConstWord(v, vectors + 24);
  ConstWord(v, vectors + 12);
  ClearStack();
  node = Load(v);
  node = script::VmDispatch(vm(), node);
  const math::Vec3f cross = math::Load(At<math::Vec3>(vectors));
  EXPECT_EQ(cross.x, 0.0f);
  EXPECT_EQ(cross.z, 1.0f);
  EXPECT_TRUE(StackWords().empty());
  script::VmDispatch(vm(), node);
  EXPECT_EQ(StackWords(), (std::vector<uint32_t>{0u, 0u, std::bit_cast<uint32_t>(-1.0f)}));
  std::string error;
  ScriptAssembler unknown;
  unknown.NativeCall("NativeThatNoIdCarries", true);
  EXPECT_FALSE(unknown.Finish(&error));
  EXPECT_NE(error.find("NativeThatNoIdCarries"), std::string::npos);
}

// Natives of every area, each in a scripted object's thread that the script machine runs, changing
// the game state the native owns.
TEST_F(NativeTableScriptsTest, CurrentObjectNativesChangeTheRunningObject) {
  const uint32_t position = NewZeroed(sizeof(math::Vec3));
  math::Store(At<math::Vec3>(position), {5.0f, -6.0f, 7.0f});
  ScriptedObject o = Scripted([position](ScriptAssembler& a) {
    a.NativeCall("NativeObjectSetFlagByte", false);
    ConstWord(a, 0x08);
    ConstWord(a, 0x01);
    a.NativeCall("NativeObjectSetScale", false);
    ConstFloat(a, 2.0f);
    ConstFloat(a, 3.0f);
    ConstFloat(a, 4.0f);
    a.NativeCall("NativeObjectSetPosition", false);
    ConstWord(a, position);
  });
  At<objects::GameObject>(o.object).flags8 = 0x01;
  Tick(o);
  const objects::GameObject& object = At<objects::GameObject>(o.object);
  EXPECT_EQ(object.flags8, 0x18) << "bit 0x08 brings 0x10, 0x01 is cleared";
  ASSERT_NE(object.type & objects::ObjectTypeBits::kFullTransform, 0u);
  ASSERT_NE(object.transform, 0u);
  const math::Matrix44& m = At<math::Matrix44>(object.transform);
  EXPECT_FLOAT_EQ(std::hypot(float(m.m[0][0]), float(m.m[0][1]), float(m.m[0][2])), 2.0f);
  EXPECT_FLOAT_EQ(std::hypot(float(m.m[2][0]), float(m.m[2][1]), float(m.m[2][2])), 4.0f);
  EXPECT_EQ(math::LoadRow3(m, 3).x, 5.0f) << "the object moved";
  EXPECT_EQ(math::LoadRow3(m, 3).y, -6.0f);
  EXPECT_EQ(math::LoadRow3(m, 3).z, 7.0f);
}

TEST_F(NativeTableScriptsTest, ComponentEntryNativesSwitchTheObjectsThreads) {
  ScriptedObject o = Scripted(
      [](ScriptAssembler& a) {
        a.NativeCall("NativeEntrySetEnabled", false);
        ConstWord(a, 1);
        ConstWord(a, 0);
      },
      2);
  Set(o.set).active_mask = 0x1;  // only the first thread runs
  Tick(o);
  EXPECT_EQ(Set(o.set).active_mask & 0x3, 0x1) << "entry 1 stays off";
  Set(o.set).active_mask = 0x3;
  Tick(o);
  EXPECT_EQ(Set(o.set).active_mask & 0x2, 0) << "the thread switched entry 1 off";
}

TEST_F(NativeTableScriptsTest, WorldAndScriptMemoryNativesRecordTheirRequests) {
  const uint32_t world = NewZeroed(sizeof(app::WorldRecord));
  *app::kCurrentWorld = world;
  const uint32_t globals = NewZeroed(sizeof(script::ScriptGlobals));
  *script::g_script_globals = globals;
  ScriptedObject o = Scripted([](ScriptAssembler& a) {
    a.NativeCall("NativeSetWorldModeByte", false);
    ConstWord(a, 5);
    a.NativeCall("NativeSetWorldScalar", false);
    ConstFloat(a, 0.75f);
    a.NativeCall("NativeMemWriteWord", false);
    ConstWord(a, 16);
    ConstWord(a, 0xCAFEF00D);
  });
  Tick(o);
  const app::WorldRecord& w = At<app::WorldRecord>(world);
  EXPECT_EQ(w.update_request, 1) << "the frame-start job's world update is requested";
  EXPECT_EQ(w.update_argument, 5);
  EXPECT_EQ(float(w.lighting.lighting_value), 0.75f);
  const script::ScriptGlobals& g = At<script::ScriptGlobals>(globals);
  EXPECT_EQ(g.global_bytes[16], 0xCA);
  EXPECT_EQ(g.global_bytes[19], 0x0D);
  *app::kCurrentWorld = 0;
  *script::g_script_globals = 0;
}

// The scripts' flag words on an object the script names, each native by its id in the table: the
// first word set, changed (clear before set), read and tested, the second read and tested; an
// object without an extension reads 0 and takes no write, an extension on a read-only page is read
// and not written, and an unmapped address is refused.
TEST_F(NativeTableScriptsTest, ObjectFlagNativesKeepTheScriptsFlagWordsOnTheObject) {
  ScriptedObject o = Scripted([](ScriptAssembler&) {});
  const uint32_t ext = At<objects::GameObject>(o.object).ext;
  At<objects::ObjectExtension>(ext).script_flags_b = 0x00F0;
  const auto live_zeroed = [] {  // a live object record with no parts
    const uint32_t object = objects::AllocObjectRecord();
    orvix::console::GuestMemset(object, 0, sizeof(objects::GameObject));
    return object;
  };
  const uint32_t bare = live_zeroed();
  // One node and its words; what it pushed.
  auto run = [this](std::string_view native, std::vector<uint32_t> words, bool push) {
    ScriptAssembler a;
    a.NativeCall(native, push);
    for (const uint32_t w : words) ConstWord(a, w);
    ClearStack();
    script::VmDispatch(vm(), Load(a));
    return StackWords();
  };
  using Words = std::vector<uint32_t>;
  EXPECT_EQ(run("NativeSetObjectFlags", {o.object, 0x0000000F}, false), Words{});
  EXPECT_EQ(run("NativeGetObjectFlags", {o.object}, true), Words{0x0F});
  EXPECT_EQ(run("NativeChangeObjectFlags", {o.object, 0x80000001, 0x00000003}, false), Words{});
  EXPECT_EQ(run("NativeGetObjectFlags", {o.object}, true), Words{0x8000000D}) << "bit 0 named twice stays set";
  EXPECT_EQ(uint32_t(At<objects::ObjectExtension>(ext).script_flags_a), 0x8000000Du);
  struct Case {
    const char* native;
    uint32_t bits, want;
  } cases[] = {{"NativeTestObjectFlags", 0x00000002, 0},  {"NativeTestObjectFlags", 0x80000000, 1},
               {"NativeTestObjectFlags", 0, 0},           {"NativeTestObjectFlags2", 0x0010, 1},
               {"NativeTestObjectFlags2", 0x000F, 0},     {"NativeTestObjectFlags2", 0xFFFFFF00, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.native, {o.object, c.bits}, true), Words{c.want}) << c.native << " " << std::hex << c.bits;
  }
  EXPECT_EQ(run("NativeGetObjectFlags2", {o.object}, true), Words{0xF0});
  EXPECT_EQ(uint32_t(At<objects::ObjectExtension>(ext).script_flags_b), 0xF0u) << "no native writes the second word";

  // An object whose extension lies on a read-only page: read, never written.
  constexpr uint32_t kReadOnlyPage = 0x60010000;
  CommitOrFail(kReadOnlyPage, orvix::memory::kPageSize);
  At<orvix::be<uint32_t>>(kReadOnlyPage + offsetof(objects::ObjectExtension, script_flags_a)) = 0x24;
  ASSERT_TRUE(memory().Protect(kReadOnlyPage, orvix::memory::kPageSize, orvix::memory::kProtectRead));
  const uint32_t fixed = live_zeroed();
  At<objects::GameObject>(fixed).ext = kReadOnlyPage;
  run("NativeSetObjectFlags", {fixed, 0x1}, false);
  run("NativeChangeObjectFlags", {fixed, 0x1, 0x24}, false);
  EXPECT_EQ(run("NativeGetObjectFlags", {fixed}, true), Words{0x24});

  for (const uint32_t object : {bare, 0u, 0x7FFF0000u}) {
    SCOPED_TRACE(object);
    run("NativeSetObjectFlags", {object, 0xFFFFFFFF}, false);
    run("NativeChangeObjectFlags", {object, 0xFFFFFFFF, 0}, false);
    EXPECT_EQ(run("NativeGetObjectFlags", {object}, true), Words{0});
    EXPECT_EQ(run("NativeGetObjectFlags2", {object}, true), Words{0});
    EXPECT_EQ(run("NativeTestObjectFlags", {object, 0xFFFFFFFF}, true), Words{0});
  }
  EXPECT_EQ(At<objects::GameObject>(bare).ext, 0u) << "no extension is made for a flag write";
}

// The ten-word native in a scripted thread: six integers, then four floats that the wide code
// carries to f1 to f4, and the message they make in the world's pass list.
TEST_F(NativeTableScriptsTest, TheTenWordMapPanelMessageReachesItsFloatsFromAScript) {
  const uint32_t world = NewZeroed(sizeof(app::WorldRecord));
  *app::kCurrentWorld = world;
  ScriptedObject o = Scripted([](ScriptAssembler& a) {
    a.NativeCall("NativeQueueMapPanelMessage", false);
    for (const uint32_t w : {0xDEADu, 0x4000u, 1u, 3u, 4u, 5u}) ConstWord(a, w);
    for (const float f : {1.0f, -2.0f, 0.5f, 0.25f}) ConstFloat(a, f);
    a.NativeCall("NativeQueueMapPanelMessage", false);
    for (const uint32_t w : {0u, 0x4100u, 0u, 0u, 0u, 0u}) ConstWord(a, w);
    for (const float f : {3.0f, 0.0f, -0.0f, 1.0e9f}) ConstFloat(a, f);
  });
  Tick(o);
  const core::ShortArray& list = At<app::WorldRecord>(world).hud_passes;
  ASSERT_EQ(uint32_t(list.count), 2u);
  const auto entry = [&](uint32_t i) { return At<app::HudPassEntry>(list.data + i * uint32_t(sizeof(app::HudPassEntry))); };
  EXPECT_EQ(uint32_t(entry(0).panel), 0x4000u);
  EXPECT_EQ(uint32_t(entry(0).word_a), 1u) << "mode 1";
  EXPECT_EQ(uint32_t(entry(0).word_b), 0x3C00C000u) << "1.0 and -2.0 as halves";
  EXPECT_EQ(uint32_t(entry(0).word_c), 0x38003400u) << "0.5 and 0.25";
  EXPECT_EQ(uint32_t(entry(1).panel), 0x4100u);
  EXPECT_EQ(uint32_t(entry(1).word_a), 0u);
  EXPECT_EQ(uint32_t(entry(1).word_b), 0x42000000u) << "3.0 and 0.0";
  EXPECT_EQ(uint32_t(entry(1).word_c), 0x80007FFFu) << "-0.0 kept, 1e9 past the halves: the limit word";
  *app::kCurrentWorld = 0;
}

}  // namespace
}  // namespace tarn::natives
