// The game-code bridge: typed routines registered through the macro and reached directly, through
// the indirect-call table and through the resolver; their adapters against hand-set registers;
// GuestInvoke, guest-stack frames and globals; the generated registration unit of this program;
// and the generator itself, alone and inside a CMake build.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "bridge/module.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/source_root.h"

namespace bridge_test {

using orvix::be;
using orvix::guest_ptr;
using tarn::bridge::ArgumentForm;
using tarn::bridge::GuestInvoke;

// Both the stored layout and the size matter: guest memory holds the three floats big-endian with
// no padding, and NextVec3 steps by `sizeof(Vec3)`, so 0x82800000 is followed by 0x8280000C.
struct Vec3 {
  be<float> x, y, z;
};
static_assert(sizeof(Vec3) == 12);

// What the last routine received, as its parameters' values.
struct Seen {
  // Each value is widened to 64 bits by the sign of its parameter: an int8_t of -5 is kept as
  // 0xFFFFFFFFFFFFFFFB, a uint8_t of 0x12 as 0x12. Floats go to the other list, so the integers'
  // order here is the parameter order with the floats left out.
  std::vector<uint64_t> integers;
  std::vector<double> floats;
};
// One unsynchronised record for the whole program, overwritten by each routine that reports to it.
// A test that repeats the same arguments clears it first, since a call that never ran would
// otherwise leave the matching values of the call before.
Seen g_seen;

// This address is fixed and lies inside the image range of PPCImageConfig (0x82000000 up to
// 0x82950000), which SetUp commits. The placed counter has only a name until PlaceGuestGlobals
// gives it an address, so it must not be dereferenced before that.
inline constexpr tarn::bridge::GuestGlobal<be<uint32_t>> kCallCount{0x828F1330};
tarn::bridge::PlacedGuestGlobal<be<uint32_t>> g_placed_call_count{"bridge_test.placed_call_count"};

// Wraps modulo 2^32 and touches no global. That lets two guest threads call it at once in the
// threading test, which the routines that write `g_seen` could not do without a data race.
uint32_t AddWords(uint32_t a, uint32_t b) { return a + b; }
TARN_GUEST_FUNCTION(AddWords, 820C1000);

// The three last parameters do not affect the result, so only `g_seen` shows whether they arrived
// intact. The sum is at most 0xFF + 0xFFFF = 0x100FE and cannot wrap.
uint32_t Narrow(uint8_t a, uint16_t b, int8_t c, int16_t d, bool e) {
  g_seen = {{a, b, uint64_t(int64_t(c)), uint64_t(int64_t(d)), e}, {}};
  return a + b;
}
TARN_GUEST_FUNCTION(Narrow, 820C1010);

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
TARN_GUEST_FUNCTION(Lerp);

// The sum is evaluated from the left, in float until `d` makes it double. The tests' values stay
// exact all the way: 7 + 0.5 + 9 is 16.5, then 1e10 and -4 give 10000000012.5, so results can be
// compared bit for bit.
double MixedPacked(uint32_t a, float b, uint16_t c, double d, int32_t e) {
  g_seen = {{a, c, uint64_t(int64_t(e))}, {b, d}};
  return a + b + c + d + e;
}
TARN_GUEST_FUNCTION(MixedPacked, 820C1020);

// Sharing the body of MixedPacked, as a plain host call, makes the record and the result the same
// for both; a difference in a test can then only come from where the arguments were placed.
double MixedPositional(uint32_t a, float b, uint16_t c, double d, int32_t e) { return MixedPacked(a, b, c, d, e); }
TARN_GUEST_FUNCTION_POSITIONAL(MixedPositional);

// Every argument register: r3 to r10 and f1 to f13.
double AllRegisters(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
                    uint32_t a7, double f0, double f1, double f2, double f3, double f4, double f5, double f6,
                    double f7, double f8, double f9, double f10, double f11, double f12) {
  // The sum is taken from this record, and every argument has its own weight: 1 to 8 for the
  // integers, 100 to 112 for the floats. Two swapped registers therefore change the result: with 1
  // and 2 in the first two places they add 1 + 4 = 5, swapped they add 2 + 2 = 4.
  g_seen = {{a0, a1, a2, a3, a4, a5, a6, a7}, {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12}};
  double sum = 0;
  for (size_t i = 0; i < g_seen.integers.size(); ++i) sum += double(g_seen.integers[i]) * double(i + 1);
  for (size_t i = 0; i < g_seen.floats.size(); ++i) sum += g_seen.floats[i] * double(i + 100);
  return sum;
}
TARN_GUEST_FUNCTION(AllRegisters);

// Past r10 the integer arguments come from the caller's parameter save area. The callee's r1 is
// kept so that tests can read what a caller put there.
uint32_t g_callee_r1 = 0;
// Has to run inside the callee. GuestInvoke restores r1 before it returns, so afterwards the
// caller can no longer find the frame that carried the stack arguments.
void NoteCalleeFrame() { g_callee_r1 = uint32_t(tarn::bridge::CurrentGuestThread().ctx->r1.u64); }

// The last parameter is narrow and signed on purpose: its doubleword on the stack has to be cut to
// 16 bits and sign-extended. With 1, 8 and -300 the sum is 9 - 300, which wraps to 0xFFFFFEDD.
uint32_t NineWords(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
                   uint32_t a7, int16_t a8) {
  NoteCalleeFrame();
  g_seen = {{a0, a1, a2, a3, a4, a5, a6, a7, uint64_t(int64_t(a8))}, {}};
  return a0 + a7 + uint32_t(a8);
}
TARN_GUEST_FUNCTION(NineWords);

// The sound engine's event shape: f1 in the sixth position (r8 its copy), two words on the stack.
double TenPositional(uint32_t a0, int32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, float f0, uint32_t a6,
                     uint32_t a7, int32_t a8, uint32_t a9) {
  NoteCalleeFrame();
  g_seen = {{a0, uint64_t(int64_t(a1)), a2, a3, a4, a6, a7, uint64_t(int64_t(a8)), a9}, {f0}};
  // `a0 + a1` is unsigned arithmetic, so 1 and -2 give 0xFFFFFFFF before the floats join in. The
  // tests compare this result only with that of a direct call, so the expression may be odd but
  // has to stay deterministic.
  return a0 + a1 + f0 * 3 + a8 * 5.0 + a9 * 7.0;
}
TARN_GUEST_FUNCTION_POSITIONAL(TenPositional);

// Packed: the ninth integer takes the first doubleword whatever floats came before it.
double ElevenPacked(uint32_t a0, float f0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                    double f1, uint32_t a6, uint32_t a7, uint16_t a8) {
  NoteCalleeFrame();
  g_seen = {{a0, a1, a2, a3, a4, a5, a6, a7, a8}, {f0, f1}};
  return a0 + f0 + f1 * 2 + a8 * 3.0;
}
TARN_GUEST_FUNCTION(ElevenPacked);

// Four words on the stack, a float among them (f2, its doubleword a copy).
double TwelvePositional(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, float f0, uint32_t a6,
                        uint32_t a7, uint8_t a8, double f1, int32_t a10, bool a11) {
  NoteCalleeFrame();
  g_seen = {{a0, a1, a2, a3, a4, a6, a7, a8, uint64_t(int64_t(a10)), a11}, {f0, f1}};
  // The weights tell the stack arguments apart. For the values used below, 1 + 0.5 + 200 * 2 + 2.5
  // * 3 - 10 * 5 + 7 makes 366. The integers between `a0` and `a8` are left out of it and are
  // checked through `g_seen` alone.
  return a0 + f0 + a8 * 2.0 + f1 * 3 + a10 * 5.0 + (a11 ? 7 : 0);
}
TARN_GUEST_FUNCTION_POSITIONAL(TwelvePositional);

// The fixed 16-bit underlying type makes every uint16_t a valid value, with or without an
// enumerator: NextKind turns kBox into 8, and kLast into 0 because 0x10000 is cut to 16 bits.
enum class Kind : uint16_t { kNone = 0, kBox = 7, kLast = 0xFFFF };
Kind NextKind(Kind k) { return Kind(uint16_t(k) + 1); }
TARN_GUEST_FUNCTION(NextKind);

int16_t Negate16(int16_t v) { return int16_t(-v); }
TARN_GUEST_FUNCTION(Negate16);

bool IsOdd(uint64_t v) { return v & 1; }
TARN_GUEST_FUNCTION(IsOdd);

// A result that needs the whole of r3: -3 becomes 0xFFFFFFFD00000000, of which a 32-bit result
// would keep only zero.
int64_t Widen(int32_t v) { return int64_t(v) << 32; }
TARN_GUEST_FUNCTION(Widen);

// Pure address arithmetic that reads no guest memory, so a test can pass a pointer to anything.
guest_ptr<Vec3> NextVec3(guest_ptr<Vec3> v) { return v.address() + sizeof(Vec3); }
TARN_GUEST_FUNCTION(NextVec3);

// Takes a guest address and finds the host object through the active Memory. All three products
// are computed as host floats before the assignment stores them back in guest byte order.
void ScaleVec3(guest_ptr<Vec3> v, float s) {
  Vec3& r = *orvix::memory::Memory::active()->At<Vec3>(v);
  r = {r.x * s, r.y * s, r.z * s};
}
TARN_GUEST_FUNCTION(ScaleVec3);

// Raises both counters and returns the fixed one, so a test can see from either whether the
// routine ran. The placed counter must have its address by then.
uint32_t CountCall() {
  ++*g_placed_call_count;
  return ++*kCallCount;
}
TARN_GUEST_FUNCTION(CountCall, 820C1040);

// A guest callee may write its caller's frame above r1 (the saved link register, the argument
// save area); this one does, to show that a frame's locals lie clear of it.
void ScribbleCallerFrame() {
  PPCContext& ctx = *tarn::bridge::CurrentGuestThread().ctx;
  uint8_t* base = tarn::bridge::CurrentGuestThread().base;
  const uint32_t r1 = uint32_t(ctx.r1.u64);
  // Starts at r1 + 4 to leave the back chain word at r1 whole, and stops just before r1 +
  // kStackFrameReserve, the lowest address a local may have. A local even one byte lower would be
  // overwritten with 0xEE.
  for (uint32_t a = r1 + 4; a < r1 + orvix::runtime::kStackFrameReserve; ++a) orvix::ppc::Store<uint8_t>(base, a, 0xEE);
}
TARN_GUEST_FUNCTION(ScribbleCallerFrame);

// Host calling guest calling host: the callback runs on the same guest thread.
uint32_t ApplyTwice(uint32_t callback, uint32_t x) {
  // The inner call finishes first and its result becomes the argument of the outer one: with
  // Triple and 2 it goes 2, 6, 18. No context is passed, so both calls depend on the guest thread
  // bound to the current host thread.
  return GuestInvoke<uint32_t>(callback, GuestInvoke<uint32_t>(callback, x));
}
TARN_GUEST_FUNCTION(ApplyTwice, 820C1050);

// The result differs from that of the replacing definition, 0xA11A5, so the value in r3 tells
// which of the two bodies ran.
uint32_t Replaced() { return 0x0B0D7; }
TARN_GUEST_FUNCTION(Replaced, 820C1030);

bool g_started = false;
void Start() { g_started = true; }
TARN_GUEST_ENTRY(Start);

namespace elsewhere {
uint32_t Triple(uint32_t x);  // registered in bridge_routines.cpp
}
using elsewhere::Triple;

}  // namespace bridge_test

// The runtime's own exports are `__imp__` functions of the same shape; this stands in for one.
extern "C" void __imp__BridgeTestExport(PPCContext& ctx, uint8_t*) { ctx.r3.u64 = ctx.r3.u64 * 10 + 1; }
// The export is registered as it is, with no typed adapter around it: it reads and writes the
// registers itself, so 4 in r3 comes back as 41.
TARN_GUEST_IMPORT(BridgeTestExport, 825B5C14);

namespace bridge_test {
namespace {

// The lowest address of the stack, which grows down towards it from 0x70110000.
constexpr uint32_t kStackLimit = 0x70100000;
constexpr uint32_t kStackSize = 0x10000;
// Where the resolver test registers routines again: outside the indirect-call table.
constexpr uint32_t kResolverAlias = 0x90000000;
// The adapters of typed routines registered again, plainly: addresses without a typed entry, which
// GuestInvoke reaches through the registers, as it reaches recompiled code.
constexpr uint32_t kUntypedAddWords = 0x820C2000;
constexpr uint32_t kUntypedMixedPacked = 0x820C2010;
constexpr uint32_t kUntypedMixedPositional = 0x820C2020;
constexpr uint32_t kUntypedTwelvePositional = 0x820C2030;

// Gives each test its own guest memory, function table and guest thread. The thread is bound to
// the host thread that runs the test, so a GuestInvoke without a context and the `ctx()` that the
// test inspects use the same registers.
class BridgeTest : public orvix::test::GuestMemoryTest {
 protected:
  // The order matters: the image and the stack are committed before anything is stored in them,
  // the table is initialized before routines are registered, and the thread is bound last, when
  // all that it refers to exists. The routines registered again here use the plain
  // RegisterFunction, which is given an adapter but no typed entry.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(orvix::ppc::kImageBase, orvix::ppc::kImageSize);
    CommitOrFail(kStackLimit, kStackSize);
    ASSERT_TRUE(table.Initialize(memory(), PPCImageConfig));
    tarnbrumo_RegisterFunctions(&table);
    table.RegisterFunction(kUntypedAddWords, &sub_820C1000);
    table.RegisterFunction(kUntypedMixedPacked, &sub_820C1020);
    table.RegisterFunction(kUntypedMixedPositional, &tarn_guest_MixedPositional);
    table.RegisterFunction(kUntypedTwelvePositional, &tarn_guest_TwelvePositional);
    ASSERT_TRUE(table.Seal());
    ASSERT_TRUE(tarn::bridge::PlaceGuestGlobals(memory()));
    thread = std::make_unique<orvix::runtime::ThreadState>(memory(), 1, kStackLimit, kStackSize);
    orvix::runtime::ThreadState::Bind(thread.get());
  }
  // Unbinds before the fixture's members are destroyed, so that the host thread is not left with a
  // pointer to a ThreadState that is gone.
  void TearDown() override { orvix::runtime::ThreadState::Bind(nullptr); }

  PPCContext& ctx() { return *thread->context(); }
  // An indirect call as guest code makes it, with the registers as the test left them.
  void CallFromGuest(uint32_t target) { orvix::ppc::CallIndirect(ctx(), base(), target); }

  orvix::runtime::FunctionTable table;
  std::unique_ptr<orvix::runtime::ThreadState> thread;
};

// Turns a floating-point result into an integer, so that one table can hold every kind of result
// and the comparison is exact to the last bit. A float is widened first, which loses nothing.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Each routine called three ways: as a host function, through the table and through the resolver.
TEST_F(BridgeTest, RoutinesAnswerAlikeDirectlyAndThroughGuestPointers) {
  struct Case {
    const char* name;
    uint32_t address;
    std::function<uint64_t()> direct;
    std::function<uint64_t(uint32_t)> through;
  };
  const uint32_t vec = 0x82800000;
  // The literals carry the routines' exact parameter types (`7u`, `uint16_t(9)`, `-4`). The types
  // decide how a value is extended into its register and whether the call matches the typed entry,
  // so plain `7` for `7u` would test another path.
  const Case cases[] = {
      {"AddWords", 0x820C1000, [] { return AddWords(40, 2); },
       [](uint32_t t) { return GuestInvoke<uint32_t>(t, 40u, 2u); }},
      {"Narrow", 0x820C1010, [] { return Narrow(0x12, 0x3456, -5, -300, true); },
       [](uint32_t t) { return GuestInvoke<uint32_t>(t, uint8_t(0x12), uint16_t(0x3456), int8_t(-5), int16_t(-300), true); }},
      {"Lerp", TARN_GUEST_ADDRESS(Lerp), [] { return Bits(Lerp(1.0f, 3.0f, 0.25f)); },
       [](uint32_t t) { return Bits(GuestInvoke<float>(t, 1.0f, 3.0f, 0.25f)); }},
      {"MixedPacked", 0x820C1020, [] { return Bits(MixedPacked(7, 0.5f, 9, 1e10, -4)); },
       [](uint32_t t) { return Bits(GuestInvoke<double>(t, 7u, 0.5f, uint16_t(9), 1e10, -4)); }},
      {"MixedPositional", TARN_GUEST_ADDRESS(MixedPositional), [] { return Bits(MixedPositional(7, 0.5f, 9, 1e10, -4)); },
       [](uint32_t t) { return Bits(GuestInvoke<double, ArgumentForm::kPositional>(t, 7u, 0.5f, uint16_t(9), 1e10, -4)); }},
      {"AllRegisters", TARN_GUEST_ADDRESS(AllRegisters),
       [] { return Bits(AllRegisters(1, 2, 3, 4, 5, 6, 7, 8, .5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5)); },
       [](uint32_t t) {
         return Bits(GuestInvoke<double>(t, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, .5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5,
                                         9.5, 10.5, 11.5, 12.5));
       }},
      {"NineWords", TARN_GUEST_ADDRESS(NineWords), [] { return uint64_t(NineWords(1, 2, 3, 4, 5, 6, 7, 8, -300)); },
       [](uint32_t t) { return uint64_t(GuestInvoke<uint32_t>(t, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, int16_t(-300))); }},
      {"TenPositional", TARN_GUEST_ADDRESS(TenPositional),
       [] { return Bits(TenPositional(1, -2, 3, 4, 5, 0.5f, 7, 8, -9, 10)); },
       [](uint32_t t) {
         return Bits(GuestInvoke<double, ArgumentForm::kPositional>(t, 1u, -2, 3u, 4u, 5u, 0.5f, 7u, 8u, -9, 10u));
       }},
      {"ElevenPacked", TARN_GUEST_ADDRESS(ElevenPacked),
       [] { return Bits(ElevenPacked(1, 0.25f, 2, 3, 4, 5, 6, 1.5, 7, 8, 0xFFFF)); },
       [](uint32_t t) { return Bits(GuestInvoke<double>(t, 1u, 0.25f, 2u, 3u, 4u, 5u, 6u, 1.5, 7u, 8u, uint16_t(0xFFFF))); }},
      {"TwelvePositional", TARN_GUEST_ADDRESS(TwelvePositional),
       [] { return Bits(TwelvePositional(1, 2, 3, 4, 5, 0.5f, 7, 8, 200, 2.5, -10, true)); },
       [](uint32_t t) {
         return Bits(GuestInvoke<double, ArgumentForm::kPositional>(t, 1u, 2u, 3u, 4u, 5u, 0.5f, 7u, 8u, uint8_t(200),
                                                                     2.5, -10, true));
       }},
      {"NextKind", TARN_GUEST_ADDRESS(NextKind), [] { return uint64_t(NextKind(Kind::kBox)); },
       [](uint32_t t) { return uint64_t(GuestInvoke<Kind>(t, Kind::kBox)); }},
      {"Negate16", TARN_GUEST_ADDRESS(Negate16), [] { return uint64_t(int64_t(Negate16(300))); },
       [](uint32_t t) { return uint64_t(int64_t(GuestInvoke<int16_t>(t, int16_t(300)))); }},
      {"IsOdd", TARN_GUEST_ADDRESS(IsOdd), [] { return uint64_t(IsOdd(0x100000001ull)); },
       [](uint32_t t) { return uint64_t(GuestInvoke<bool>(t, uint64_t(0x100000001ull))); }},
      {"Widen", TARN_GUEST_ADDRESS(Widen), [] { return uint64_t(Widen(-3)); },
       [](uint32_t t) { return uint64_t(GuestInvoke<int64_t>(t, -3)); }},
      {"NextVec3", TARN_GUEST_ADDRESS(NextVec3), [vec] { return uint64_t(NextVec3(vec).address()); },
       [vec](uint32_t t) { return uint64_t(GuestInvoke<guest_ptr<Vec3>>(t, guest_ptr<Vec3>(vec)).address()); }},
      {"Triple", TARN_GUEST_ADDRESS(Triple), [] { return uint64_t(Triple(14)); },
       [](uint32_t t) { return uint64_t(GuestInvoke<uint32_t>(t, 14u)); }},
      {"ApplyTwice", 0x820C1050, [] { return uint64_t(ApplyTwice(TARN_GUEST_ADDRESS(Triple), 2)); },
       [](uint32_t t) { return uint64_t(GuestInvoke<uint32_t>(t, TARN_GUEST_ADDRESS(Triple), 2u)); }},
  };
  // Each case registers its routine again at an address of its own, 4 bytes on. This happens after
  // SetUp has sealed the table and relies on the alias lying outside it. Only the adapter is
  // registered there, so the call has to go through the registers.
  uint32_t alias = kResolverAlias;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table.InTable(c.address));
    const uint64_t expected = c.direct();
    // Zero serves as "no resolver involved": a call through the resolver leaves its target in this
    // field, a call through the table leaves the field alone.
    ctx().pending_target = 0;
    EXPECT_EQ(c.through(c.address), expected) << "table";
    EXPECT_EQ(ctx().pending_target, 0u) << "the table's fast path does not resolve";

    table.RegisterFunction(alias, table.Lookup(c.address));
    // Both registers start with values the call must replace, so the checks after it cannot pass
    // by accident. For ApplyTwice they ask for more: its nested calls to Triple, made through the
    // table, must leave the outer call's target in ctr and `pending_target`.
    ctx().lr = 0x820C0004;
    ctx().ctr = 0;
    EXPECT_EQ(c.through(alias), expected) << "resolver";
    EXPECT_EQ(ctx().pending_target, alias);
    // What the resolver's log of an unregistered call reports.
    EXPECT_EQ(ctx().lr, tarn::bridge::kHostReturnAddress);
    EXPECT_EQ(ctx().ctr, alias);
    alias += 4;
  }
}

// The adapters read what guest callers put in the registers, whatever lies above a narrow value.
TEST_F(BridgeTest, AdaptersTruncateNarrowIntegersAndSignExtendTheResult) {
  struct Case {
    const char* name;
    std::array<uint64_t, 5> registers;  // r3 to r7
    std::vector<uint64_t> seen;
  };
  // Each value counts only up to its parameter's width. In the second case 0x1FF read as int8_t is
  // 0xFF, that is -1; 0xF0008000 read as int16_t is 0x8000, that is -32768. A bool comes from the
  // low byte: 0x100 is false although the register is not zero, and 0xFF01 is true.
  const Case cases[] = {
      {"clean", {0x12, 0x3456, 0x7F, 0x7FFF, 1}, {0x12, 0x3456, 0x7F, 0x7FFF, 1}},
      {"dirty high bits", {0xFFFFFF12, 0xABCD3456, 0x1FF, 0xF0008000, 0x100}, {0x12, 0x3456, ~0ull, 0xFFFFFFFFFFFF8000ull, 0}},
      {"64-bit garbage", {0xDEAD0000000000FFull, 0x12340000FFFFull, 0x80, 0x12345678, 0xFF01},
       {0xFF, 0xFFFF, 0xFFFFFFFFFFFFFF80ull, 0x5678, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned i = 0; i < 5; ++i) ctx().gpr(3 + i).u64 = c.registers[i];
    CallFromGuest(0x820C1010);
    EXPECT_EQ(g_seen.integers, c.seen);
    // The uint32_t result must arrive zero-extended, with nothing left of the garbage that r3 held
    // as an argument: the first case gives 0x12 + 0x3456 = 0x3468.
    EXPECT_EQ(ctx().r3.u64, (c.seen[0] + c.seen[1]) & 0xFFFFFFFF);
  }

  ctx().r3.u64 = 0xFFFFFFFF00000005ull;  // Negate16(5): -5 sign-extended to 64 bits
  CallFromGuest(TARN_GUEST_ADDRESS(Negate16));
  EXPECT_EQ(ctx().r3.u64, 0xFFFFFFFFFFFFFFFBull);
  ctx().r3.u64 = 0xFFFF;  // NextKind(kLast): the u16 wraps to 0, zero-extended
  CallFromGuest(TARN_GUEST_ADDRESS(NextKind));
  EXPECT_EQ(ctx().r3.u64, 0u);
  // A bool result fills the whole register with 0 or 1, so the 3 passed in must not show through.
  ctx().r3.u64 = 3;
  CallFromGuest(TARN_GUEST_ADDRESS(IsOdd));
  EXPECT_EQ(ctx().r3.u64, 1u);
}

TEST_F(BridgeTest, FloatArgumentsComeFromTheFRegistersInEitherForm) {
  // Packed: integers r3, r4, r5 in turn, floats f1, f2 in turn.
  ctx().r3.u64 = 7;
  ctx().r4.u64 = 9;
  // Only the low word is set, to 0xFFFFFFFC with zeros above it. The adapter has to extend the
  // sign itself to record the 64-bit -4 that is expected below.
  ctx().r5.u64 = uint32_t(-4);
  ctx().f[1].f64 = 0.5;
  ctx().f[2].f64 = 1e10;
  CallFromGuest(0x820C1020);
  EXPECT_EQ(g_seen.integers, (std::vector<uint64_t>{7, 9, uint64_t(-4)}));
  EXPECT_EQ(g_seen.floats, (std::vector<double>{0.5, 1e10}));
  // f1 carried the argument 0.5 in and carries the result out, here 10000000012.5.
  EXPECT_EQ(ctx().f[1].f64, 7 + 0.5 + 9 + 1e10 - 4);

  // Positional: argument i owns r(3 + i); the floats' integer registers carry their copies.
  ctx().r3.u64 = 7;
  ctx().r4.u64 = Bits(0.5);
  ctx().r5.u64 = 9;
  ctx().r6.u64 = Bits(1e10);
  ctx().r7.u64 = uint32_t(-4);
  ctx().f[1].f64 = 0.5;
  ctx().f[2].f64 = 1e10;
  // The packed call recorded exactly the values expected next, so without this reset the checks
  // would hold even if the positional routine were never called.
  g_seen = {};
  CallFromGuest(TARN_GUEST_ADDRESS(MixedPositional));
  EXPECT_EQ(g_seen.integers, (std::vector<uint64_t>{7, 9, uint64_t(-4)}));
  EXPECT_EQ(g_seen.floats, (std::vector<double>{0.5, 1e10}));

  // A single-precision result is the float widened into f1.
  ctx().f[1].f64 = 0.1;
  ctx().f[2].f64 = 0.2;
  ctx().f[3].f64 = 0.5;
  CallFromGuest(TARN_GUEST_ADDRESS(Lerp));
  EXPECT_EQ(ctx().f[1].f64, double(Lerp(float(0.1), float(0.2), 0.5f)));
}

TEST_F(BridgeTest, GuestInvokeLoadsTheRegistersByTheConvention) {
  // Uses the addresses without a typed entry, because a call that goes straight to the routine
  // loads no argument registers. They can be inspected after the call since the result is a double
  // and lands in f1; for the same reason f1 itself is not checked here.
  GuestInvoke<double>(kUntypedMixedPacked, 7u, 0.5f, uint16_t(9), 1e10, -4);
  EXPECT_EQ(ctx().r3.u64, 7u);
  EXPECT_EQ(ctx().r4.u64, 9u);
  EXPECT_EQ(ctx().r5.u64, 0xFFFFFFFFFFFFFFFCull) << "a signed argument is sign-extended";
  EXPECT_EQ(ctx().f[2].f64, 1e10);

  GuestInvoke<double, ArgumentForm::kPositional>(kUntypedMixedPositional, 7u, 0.5f, uint16_t(9), 1e10, -4);
  EXPECT_EQ(ctx().r3.u64, 7u);
  EXPECT_EQ(ctx().r4.u64, Bits(0.5));
  EXPECT_EQ(ctx().r5.u64, 9u);
  EXPECT_EQ(ctx().r6.u64, Bits(1e10));
  EXPECT_EQ(ctx().r7.u64, 0xFFFFFFFFFFFFFFFCull);
  EXPECT_EQ(ctx().f[2].f64, 1e10);

  // The value, not the stored bytes, has to be added: on a little-endian host the bytes of this 5
  // read back as 0x05000000.
  const be<uint32_t> field = 5;  // a record's field passes its value
  EXPECT_EQ(GuestInvoke<uint32_t>(0x820C1000, field, field), 10u);
}

// A guest caller's frame: its stack arguments in the doublewords from r1 + 0x70 on, each value in
// the low bits of its doubleword as in a register, whatever lies above.
TEST_F(BridgeTest, AdaptersReadTheArgumentsPastTheRegistersFromTheCallersSaveArea) {
  struct Case {
    const char* name;
    uint32_t target;
    std::array<uint64_t, 8> registers;  // r3 to r10
    std::vector<double> fprs;           // from f1
    std::vector<uint64_t> stack;        // the doublewords from r1 + 0x70
    Seen seen;
  };
  // The junk above each value must be ignored: 0xFFFE as int16_t is -2, the low word FFFFFFF7 is
  // -9, and 0x1C8 as uint8_t is 0xC8. In the last case the float's doubleword holds 99.0 while f2
  // holds 2.5; only 2.5 may be seen, which proves that the adapter reads the register and not the
  // copy.
  const Case cases[] = {
      {"nine words",
       TARN_GUEST_ADDRESS(NineWords),
       {1, 2, 3, 4, 5, 6, 7, 8},
       {},
       {0xDEADBEEF0000FFFEull},
       {{1, 2, 3, 4, 5, 6, 7, 8, uint64_t(-2)}, {}}},
      {"ten positional, r8 the float's",
       TARN_GUEST_ADDRESS(TenPositional),
       {1, 0xFFFFFFFEull, 3, 4, 5, Bits(0.5), 7, 8},
       {0.5},
       {0x12345678FFFFFFF7ull, 10},
       {{1, uint64_t(-2), 3, 4, 5, 7, 8, uint64_t(-9), 10}, {0.5}}},
      {"eleven packed",
       TARN_GUEST_ADDRESS(ElevenPacked),
       {1, 2, 3, 4, 5, 6, 7, 8},
       {0.25, 1.5},
       {0xFFFF12340009ull},
       {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0.25, 1.5}}},
      {"twelve positional: the float from f2, not its doubleword",
       TARN_GUEST_ADDRESS(TwelvePositional),
       {1, 2, 3, 4, 5, Bits(0.5), 7, 8},
       {0.5, 2.5},
       {0x1C8, Bits(99.0), 0xFFFFFFFFFFFFFFF6ull, 0x100000001ull},
       {{1, 2, 3, 4, 5, 7, 8, 0xC8, uint64_t(-10), 1}, {0.5, 2.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Plays the guest caller: its allocation supplies the bytes of the save area, and its
    // destructor puts r1 back at the end of each round.
    tarn::bridge::GuestStackFrame caller;
    const uint32_t save = caller.Allocate(uint32_t(c.stack.size() * 8));
    // Read after Allocate, which moves r1 down. The adapter looks for the arguments relative to
    // the final r1, so the assertion below makes sure that the allocated bytes are the ones it
    // will read.
    const uint32_t r1 = uint32_t(ctx().r1.u64);
    ASSERT_EQ(save, r1 + 0x70);
    for (unsigned i = 0; i < 8; ++i) ctx().gpr(3 + i).u64 = c.registers[i];
    for (size_t i = 0; i < c.fprs.size(); ++i) ctx().f[1 + i].f64 = c.fprs[i];
    for (size_t i = 0; i < c.stack.size(); ++i) orvix::ppc::Store<uint64_t>(base(), r1 + 0x70 + uint32_t(8 * i), c.stack[i]);
    g_seen = {};
    CallFromGuest(c.target);
    EXPECT_EQ(g_seen.integers, c.seen.integers);
    EXPECT_EQ(g_seen.floats, c.seen.floats);
    EXPECT_EQ(uint32_t(ctx().r1.u64), r1);
  }
}

// GuestInvoke puts them where the adapters read them, in a frame of its own that it takes back.
TEST_F(BridgeTest, GuestInvokePutsTheArgumentsPastTheRegistersInAFrameOfItsOwn) {
  const uint32_t caller_r1 = uint32_t(ctx().r1.u64);
  // The routine's plain address is used so that the registers and the stack are really filled.
  // Arguments nine to twelve go on the stack, 8 bytes each, and the routine notes the r1 that it
  // saw.
  GuestInvoke<double, ArgumentForm::kPositional>(kUntypedTwelvePositional, 1u, 2u, 3u, 4u, 5u, 0.5f, 7u, 8u,
                                                 uint8_t(200), 2.5, -10, true);
  EXPECT_EQ(uint32_t(ctx().r1.u64), caller_r1);
  // Written with + 1 to allow equality: the four doublewords, 32 bytes, may end exactly at the
  // caller's r1 but no higher.
  ASSERT_LT(g_callee_r1 + 0x70 + 32, caller_r1 + 1) << "the arguments lie below the caller's r1";
  EXPECT_EQ(g_callee_r1 % 16, 0u);
  EXPECT_NE(orvix::ppc::Load<uint32_t>(base(), g_callee_r1), 0u) << "a back chain";
  EXPECT_EQ(ctx().r8.u64, Bits(0.5)) << "the float's copy in its position's register";
  // The frame has been given back by now, but that only moved r1; the bytes stay until something
  // else uses the stack. Each argument fills its whole doubleword: 200 and true zero-extended, -10
  // sign-extended, 2.5 as the bits of a double.
  const uint64_t expected[] = {200, Bits(2.5), 0xFFFFFFFFFFFFFFF6ull, 1};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(orvix::ppc::Load<uint64_t>(base(), g_callee_r1 + 0x70 + 8 * i), expected[i]) << i;
  }

  // Nine of the eleven arguments are integers. The first eight fill r3 to r10 and the ninth, 9,
  // goes to the first doubleword of the save area. The routine notes its r1 anew, so the load
  // below reads the frame of this call.
  GuestInvoke<uint32_t>(TARN_GUEST_ADDRESS(ElevenPacked), 1u, 0.25f, 2u, 3u, 4u, 5u, 6u, 1.5, 7u, 8u, uint16_t(9));
  EXPECT_EQ(ctx().r10.u64, 8u) << "floats take no integer register in the packed form";
  EXPECT_EQ(orvix::ppc::Load<uint64_t>(base(), g_callee_r1 + 0x70), 9u);
  EXPECT_EQ(uint32_t(ctx().r1.u64), caller_r1);
}

// A stack pointer whose save area is not readable guest memory is a broken guest thread.
TEST_F(BridgeTest, StackArgumentsOutsideReadableMemoryEndTheProgram) {
  // The first pointer puts the save area at 0x7010FF90 + 0x70 = 0x70110000, the first byte past
  // the stack. The second wraps: 0xFFFFFFF0 + 0x70 is 0x60 in 32 bits, so a check without regard
  // to overflow would look at the wrong place.
  const uint64_t pointers[] = {kStackLimit + kStackSize - 0x70, 0xFFFFFFF0u};
  for (const uint64_t r1 : pointers) {
    SCOPED_TRACE(r1);
    // The statement runs in a child process, so the broken r1 does not reach the next round or the
    // fixture's TearDown.
    EXPECT_DEATH(
        {
          ctx().r1.u64 = r1;
          CallFromGuest(TARN_GUEST_ADDRESS(NineWords));
        },
        "guest stack arguments");
  }
}

// A target resolved once calls what the address would, on either path, with the same results.
TEST_F(BridgeTest, AResolvedTargetCallsWhatItsAddressCalls) {
  using tarn::bridge::ResolveTarget;
  const uint32_t alias = kResolverAlias + 0x400;
  table.RegisterFunction(alias, table.Lookup(0x820C1000));
  for (const uint32_t target : {0x820C1000u, alias}) {
    SCOPED_TRACE(target);
    // Resolved once and used for every round of the loop below, next to a call by address that
    // finds its target afresh each time. `from_resolver` remembers which path the address took.
    const tarn::bridge::ResolvedTarget callee = ResolveTarget(base(), target);
    EXPECT_EQ(callee.from_resolver, target == alias);
    for (uint32_t i = 0; i < 3; ++i) {
      ctx().pending_target = 0;
      EXPECT_EQ(GuestInvoke<uint32_t>(ctx(), base(), callee, i, 40u), GuestInvoke<uint32_t>(target, i, 40u));
      EXPECT_EQ(ctx().pending_target, target == alias ? alias : 0u);
    }
  }
  // This address lies inside the code range, but no routine is registered there. Resolving it must
  // still yield something callable, and the call has to return normally with its target left for
  // the log.
  const tarn::bridge::ResolvedTarget missing = ResolveTarget(base(), 0x820C1FF0);
  ctx().r3.u64 = 5;
  GuestInvoke(ctx(), base(), missing);
  EXPECT_EQ(ctx().pending_target, 0x820C1FF0u) << "an unregistered call is logged and skipped";
  EXPECT_EQ(ctx().ctr, 0x820C1FF0u);
}

TEST_F(BridgeTest, AnImportThunkReachesTheRuntimeExportThroughTheTable) {
  EXPECT_EQ(table.Lookup(0x825B5C14), &__imp__BridgeTestExport);
  ctx().pending_target = 0;
  EXPECT_EQ(GuestInvoke<uint32_t>(0x825B5C14, 4u), 41u);
  EXPECT_EQ(ctx().pending_target, 0u);
}

TEST_F(BridgeTest, TheEntryPointIsRegisteredAsXstart) {
  EXPECT_EQ(table.Lookup(tarn::bridge::kEntryPointAddress), &xstart);
  // The flag outlives each test, so it is cleared to show that this call set it. The entry point
  // is invoked without arguments or result, which leaves the flag as the only evidence.
  g_started = false;
  GuestInvoke(tarn::bridge::kEntryPointAddress);
  EXPECT_TRUE(g_started);
}

TEST_F(BridgeTest, ADefinitionOfTheAliasReplacesTheBodyEverywhere) {
  EXPECT_EQ(table.Lookup(0x820C1000), &sub_820C1000);
  // AddWords has no other definition, so both names lead to one function. For 820C1030 the strong
  // definition of the `sub_` name wins at link time, the table picks it up, and the two names
  // part.
  EXPECT_EQ(&sub_820C1000, &__imp__sub_820C1000) << "the weak alias is the body";
  EXPECT_EQ(table.Lookup(0x820C1030), &sub_820C1030);
  EXPECT_NE(&sub_820C1030, &__imp__sub_820C1030);
  EXPECT_EQ(GuestInvoke<uint32_t>(0x820C1030), 0xA11A5u);
  // Called as a bare host function with the context passed by hand, since the table leads to the
  // replacement.
  __imp__sub_820C1030(ctx(), base());
  EXPECT_EQ(ctx().r3.u64, 0x0B0D7u) << "the body stays callable by its own name";
}

// A call whose signature and form are the typed routine's own calls it straight: the argument
// registers are left as they were and only the result register is written. Any other signature,
// form layout or address without a typed entry goes through the registers. Either way the result
// is the same and the registers that a call keeps are kept.
TEST_F(BridgeTest, GuestInvokeCallsATypedRoutineOfItsOwnSignatureStraight) {
  // The low word is zero, so `kSentinel + r` is different in every register and has the register's
  // number as its low word. One expected value below depends on this: a 32-bit argument read from
  // an untouched r7 is 7.
  constexpr uint64_t kSentinel = 0x5EB7'1E15'0000'0000ull;
  struct Case {
    const char* name;
    std::function<uint64_t()> call;  // the result's bits
    uint64_t expected;
    bool straight;
  };
  // Resolved before the loop so that the case measures only the call; the lambda refers to it by
  // reference.
  const tarn::bridge::ResolvedTarget add_words = tarn::bridge::ResolveTarget(base(), 0x820C1000);
  const Case cases[] = {
      {"same signature", [] { return uint64_t(GuestInvoke<uint32_t>(0x820C1000, 40u, 2u)); }, 42, true},
      {"a be<T> field passes its value", [] { return uint64_t(GuestInvoke<uint32_t>(0x820C1000, be<uint32_t>(40), 2u)); },
       42, true},
      {"resolved once", [&] { return uint64_t(GuestInvoke<uint32_t>(ctx(), base(), add_words, 40u, 2u)); }, 42, true},
      {"floats and a double", [] { return Bits(GuestInvoke<double>(0x820C1020, 7u, 0.5f, uint16_t(9), 1e10, -4)); },
       Bits(MixedPacked(7, 0.5f, 9, 1e10, -4)), true},
      {"float result", [] { return Bits(GuestInvoke<float>(TARN_GUEST_ADDRESS(Lerp), 0.1f, 0.2f, 0.5f)); },
       Bits(double(Lerp(0.1f, 0.2f, 0.5f))), true},
      {"positional form of an all-integer signature", [] {
         return uint64_t(GuestInvoke<uint32_t, ArgumentForm::kPositional>(0x820C1000, 40u, 2u)); }, 42, true},
      {"positional form of a positional routine",
       [] { return Bits(GuestInvoke<double, ArgumentForm::kPositional>(TARN_GUEST_ADDRESS(MixedPositional), 7u, 0.5f,
                                                                       uint16_t(9), 1e10, -4)); },
       Bits(MixedPacked(7, 0.5f, 9, 1e10, -4)), true},
      {"a signed argument where the routine takes an unsigned one",
       [] { return uint64_t(GuestInvoke<uint32_t>(0x820C1000, 40, 2u)); }, 42, false},
      {"another result type", [] { return uint64_t(GuestInvoke<uint64_t>(0x820C1000, 40u, 2u)); }, 42, false},
      {"packed form of a positional routine with floats",
       [] { return Bits(GuestInvoke<double>(TARN_GUEST_ADDRESS(MixedPositional), 7u, 0.5f, uint16_t(9), 1e10, -4)); },
       // The adapter reads the third argument from r5, where the packed form put the fifth, and the
       // fifth from r7, which the packed form left alone (the sentinel's low word is 7).
       Bits(MixedPacked(7, 0.5f, uint16_t(0xFFFC), 1e10, 7)), false},
      {"no typed entry at the address", [] { return uint64_t(GuestInvoke<uint32_t>(kUntypedAddWords, 40u, 2u)); }, 42,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fills everything that a call might load or disturb. r1 and r2 are left out because the call
    // needs a real stack pointer; they are saved and compared instead.
    for (unsigned r = 3; r < 32; ++r) ctx().gpr(r).u64 = kSentinel + r;
    for (unsigned f = 0; f < 32; ++f) ctx().f[f].f64 = double(f) + 0.25;
    const uint64_t r1 = ctx().r1.u64;
    const uint64_t r2 = ctx().r2.u64;
    EXPECT_EQ(c.call(), c.expected);
    // r4 keeps its sentinel only if the call did not load it. For AddWords through the registers
    // it would hold 2.
    EXPECT_EQ(ctx().r4.u64 == kSentinel + 4, c.straight) << "the second argument's register";
    // 42 doubles as the mark of an integer result. A new case with an integer result other than 42
    // would be looked up in f1, so keep to 42 or add a field that says where the result is.
    const bool float_result = c.expected != 42;
    EXPECT_EQ(float_result ? Bits(ctx().f[1].f64) : ctx().r3.u64, c.expected) << "the result register";
    EXPECT_EQ(ctx().r1.u64, r1);
    EXPECT_EQ(ctx().r2.u64, r2);
    // r14 to r31 and f14 to f31 are the registers that a PowerPC callee must preserve, so neither
    // path may leave a trace in them.
    for (unsigned r = 14; r < 32; ++r) EXPECT_EQ(ctx().gpr(r).u64, kSentinel + r) << "r" << r;
    for (unsigned f = 14; f < 32; ++f) EXPECT_EQ(ctx().f[f].f64, double(f) + 0.25) << "f" << f;
  }
}

TEST_F(BridgeTest, GuestInvokeOnAHostThreadCallsNothing) {
  const uint32_t before = *kCallCount;
  // Starts at 1 so that the 0 expected below must have been written by the call. The new thread
  // has no ThreadState bound, and the unchanged counter shows that CountCall did not run.
  uint32_t result = 1;
  std::thread([&] { result = GuestInvoke<uint32_t>(0x820C1040); }).join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(*kCallCount, before);
}

// Two guest threads calling at once: each call lands in the caller's own context and reads the
// caller's own arguments back, never the other thread's.
TEST_F(BridgeTest, GuestInvokeOnEachGuestThreadUsesThatThreadsContext) {
  // The second stack begins where the first one ends, so the two threads share no stack memory.
  constexpr uint32_t kSecondStackLimit = kStackLimit + kStackSize;
  CommitOrFail(kSecondStackLimit, kStackSize);
  orvix::runtime::ThreadState second(memory(), 2, kSecondStackLimit, kStackSize);
  constexpr uint32_t kCalls = 20000;
  // Binding is per host thread: each run binds its own state first and unbinds it at the end. The
  // addends, 0x1000000 and 0x2000000, are far larger than the 20000 calls, so no sum of one thread
  // can equal a sum of the other and any mix-up is counted.
  auto run = [](orvix::runtime::ThreadState* state, uint32_t addend, uint32_t* mismatches) {
    orvix::runtime::ThreadState::Bind(state);
    const tarn::bridge::GuestThread thread = tarn::bridge::CurrentGuestThread();
    if (thread.ctx != state->context() || thread.base != state->base() ||
        thread.stack_limit != state->stack_limit()) {
      ++*mismatches;
    }
    for (uint32_t i = 0; i < kCalls; ++i) {
      // Straight to the typed routine and through the registers, by turns.
      if (i % 2 == 0 && GuestInvoke<uint32_t>(0x820C1000, i, addend) != i + addend) ++*mismatches;
      // A call through the registers must also leave the addend in r4 of this thread's own
      // context. The straight call of the even rounds writes only r3, so r4 is checked in the odd
      // rounds alone.
      if (i % 2 == 1 && (GuestInvoke<uint32_t>(kUntypedAddWords, i, addend) != i + addend ||
                         state->context()->r4.u64 != addend)) {
        ++*mismatches;
      }
      if (state->context()->r3.u64 != i + addend) ++*mismatches;
    }
    orvix::runtime::ThreadState::Bind(nullptr);
  };
  uint32_t mismatches[2] = {};
  std::thread other(run, &second, 0x1000000u, &mismatches[1]);
  run(thread.get(), 0x2000000u, &mismatches[0]);
  // Has to come before `second` and `mismatches` are used again: the other thread works on both
  // until it ends.
  other.join();
  // `run` unbound this host thread when it finished, so the fixture's own thread is bound again.
  orvix::runtime::ThreadState::Bind(thread.get());
  EXPECT_EQ(mismatches[0], 0u);
  EXPECT_EQ(mismatches[1], 0u);
  // The last round has i = 19999 and leaves i plus the addend in r3.
  EXPECT_EQ(ctx().r3.u64, kCalls - 1 + 0x2000000u);
  EXPECT_EQ(second.context()->r3.u64, kCalls - 1 + 0x1000000u);
}

TEST_F(BridgeTest, StackFramesHoldLocalsAGuestRoutineReceives) {
  const uint32_t caller_r1 = uint32_t(ctx().r1.u64);
  {
    tarn::bridge::GuestStackFrame frame;
    auto v = frame.Local<Vec3>();
    // Read after the local is made, because every allocation lowers r1. The back chain has to move
    // with it, so the word at the new r1 must still name the caller's.
    const uint32_t r1 = uint32_t(ctx().r1.u64);
    EXPECT_LT(r1, caller_r1);
    EXPECT_EQ(r1 % 16, 0u);
    EXPECT_EQ(orvix::ppc::Load<uint32_t>(base(), r1), caller_r1) << "back chain";
    EXPECT_EQ(v.address() % 16, 0u);
    EXPECT_GE(v.address(), r1 + orvix::runtime::kStackFrameReserve);
    EXPECT_LE(v.address() + sizeof(Vec3), caller_r1);
    EXPECT_EQ(float(v->x), 0.0f) << "locals start zeroed";

    *v = {1.0f, -2.0f, 4.0f};
    auto count = frame.Local<be<uint32_t>>();
    *count = 0x11223344;
    EXPECT_GE(count.address(), uint32_t(ctx().r1.u64) + orvix::runtime::kStackFrameReserve);
    EXPECT_LE(count.address() + 4, v.address()) << "a later local lies below the earlier ones";

    // The routine gets only the guest address and must change this very object: 1, -2 and 4 become
    // 0.5, -1 and 2. The next call then overwrites the part of the frame that belongs to callees,
    // and the locals are compared after both.
    GuestInvoke(TARN_GUEST_ADDRESS(ScaleVec3), guest_ptr<Vec3>(v.address()), 0.5f);
    GuestInvoke(TARN_GUEST_ADDRESS(ScribbleCallerFrame));
    EXPECT_EQ(float(v->x), 0.5f);
    EXPECT_EQ(float(v->y), -1.0f);
    EXPECT_EQ(float(v->z), 2.0f);
    EXPECT_EQ(uint32_t(*count), 0x11223344u);

    // Taken again since `count` moved r1. The inner frame must chain to this value and restore it
    // when it closes; frames therefore have to close in the reverse order of opening.
    const uint32_t outer_r1 = uint32_t(ctx().r1.u64);
    {
      tarn::bridge::GuestStackFrame inner;
      auto w = inner.Local<Vec3>();
      EXPECT_LT(w.address() + sizeof(Vec3), outer_r1 + 1);
      EXPECT_EQ(orvix::ppc::Load<uint32_t>(base(), uint32_t(ctx().r1.u64)), outer_r1);
    }
    EXPECT_EQ(uint32_t(ctx().r1.u64), outer_r1);
  }
  EXPECT_EQ(uint32_t(ctx().r1.u64), caller_r1);
}

TEST_F(BridgeTest, AStackFrameEndsTheProgramBeforeItPassesTheStackLimit) {
  // A page of something else's right below the stack, which an unchecked local would overwrite.
  CommitOrFail(kStackLimit - 0x1000, 0x1000);
  // The bytes between r1 and the limit before a frame exists. A frame takes some of them for its
  // own reserve, so asking for this many as a local is already too much.
  const uint32_t room = uint32_t(ctx().r1.u64) - kStackLimit;
  struct Case {
    const char* name;
    uint32_t size;
  };
  const Case cases[] = {
      {"one local larger than the stack", kStackSize},
      {"the whole room left", room},
      {"a size that wraps once aligned", 0xFFFFFFF8},
  };
  // 0xFFFFFFF8 rounded up to a multiple of 16 is 2^32, which is 0 in 32 bits; the check must not
  // take that for an empty request. Each case dies in a child process, so the parent's stack
  // pointer is unchanged for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          tarn::bridge::GuestStackFrame frame;
          frame.Allocate(c.size);
        },
        "guest stack overflow");
  }
  EXPECT_DEATH(
      {
        ctx().r1.u64 = kStackLimit + 0x40;
        tarn::bridge::GuestStackFrame frame;
      },
      "guest stack overflow");
  tarn::bridge::GuestStackFrame frame;
  // The size is worked out after the frame has taken its reserve, so it is exactly what remains
  // and brings r1 down to the limit itself.
  const uint32_t last = frame.Allocate(uint32_t(ctx().r1.u64) - kStackLimit);
  EXPECT_EQ(uint32_t(ctx().r1.u64), kStackLimit) << "the stack may be used to its last byte";
  EXPECT_GE(last, kStackLimit);
}

TEST_F(BridgeTest, GlobalsAtKnownAndPlacedAddresses) {
  EXPECT_EQ(kCallCount.address(), 0x828F1330u);
  EXPECT_EQ(kCallCount.get(), memory().At<be<uint32_t>>(0x828F1330));
  EXPECT_EQ(*kCallCount, 0u);
  EXPECT_EQ(*g_placed_call_count, 0u) << "placed globals start zeroed";
  EXPECT_EQ(GuestInvoke<uint32_t>(0x820C1040), 1u);
  EXPECT_EQ(GuestInvoke<uint32_t>(0x820C1040), 2u);
  // Loading the word as guest code would, instead of through the global, shows that the count is
  // stored in guest byte order at that address.
  EXPECT_EQ(orvix::ppc::Load<uint32_t>(base(), 0x828F1330), 2u);
  EXPECT_EQ(orvix::ppc::Load<uint32_t>(base(), g_placed_call_count.address()), 2u);
}

TEST_F(BridgeTest, PlacedGlobalsGoInNameOrderIntoTheirRegion) {
  using Triplet = std::array<be<uint32_t>, 3>;
  // Made in the opposite order of their names.
  tarn::bridge::PlacedGuestGlobal<Triplet> c{"bridge_test.c"};
  // Only one byte long, yet the global after it must start on the next multiple of
  // kPlacedGlobalAlignment.
  tarn::bridge::PlacedGuestGlobal<be<uint8_t>> b{"bridge_test.b"};
  tarn::bridge::PlacedGuestGlobal<Triplet> a{"bridge_test.a"};
  // SetUp has already placed the globals once, but these three did not exist then. Addresses are
  // given out by this call and not by the constructors, so it must follow them.
  ASSERT_TRUE(tarn::bridge::PlaceGuestGlobals(memory()));
  const uint32_t addresses[] = {a.address(), b.address(), c.address()};
  for (uint32_t address : addresses) {
    EXPECT_GE(address, tarn::bridge::kPlacedGlobalsBase);
    EXPECT_LT(address, tarn::bridge::kPlacedGlobalsBase + tarn::bridge::kPlacedGlobalsSize);
    EXPECT_EQ(address % tarn::bridge::kPlacedGlobalAlignment, 0u);
    EXPECT_TRUE(memory().IsAccessible(address, 12, orvix::memory::kProtectReadWrite));
  }
  EXPECT_GE(b.address(), a.address() + sizeof(Triplet));
  EXPECT_GE(c.address(), b.address() + 1);
  (*a)[2] = 0xCAFE;
  EXPECT_EQ(orvix::ppc::Load<uint32_t>(base(), a.address() + 8), 0xCAFEu);

  // Placing again is allowed and must not move anything. The addresses saved above come from the
  // first placement.
  ASSERT_TRUE(tarn::bridge::PlaceGuestGlobals(memory()));
  EXPECT_EQ(a.address(), addresses[0]) << "placement is the same every time";
  EXPECT_EQ(c.address(), addresses[2]);
}

// The inner scopes matter: a placed global counts only while it exists, so the failing ones must
// be gone before the last call can succeed. The huge one fills the region by itself, which leaves
// no room for `g_placed_call_count`.
TEST_F(BridgeTest, PlacingGlobalsFailsOnASharedNameOrWhenTheyDoNotFit) {
  {
    tarn::bridge::PlacedGuestGlobal<be<uint32_t>> first{"bridge_test.twice"};
    tarn::bridge::PlacedGuestGlobal<be<uint32_t>> second{"bridge_test.twice"};
    EXPECT_FALSE(tarn::bridge::PlaceGuestGlobals(memory()));
  }
  {
    tarn::bridge::PlacedGuestGlobal<std::array<uint8_t, tarn::bridge::kPlacedGlobalsSize>> huge{"bridge_test.huge"};
    EXPECT_FALSE(tarn::bridge::PlaceGuestGlobals(memory()));
  }
  EXPECT_TRUE(tarn::bridge::PlaceGuestGlobals(memory())) << "both gone again";
}

TEST_F(BridgeTest, PlacingGlobalsRefusesARegionThatAnotherReservationHolds) {
  using tarn::bridge::kPlacedGlobalsBase;
  using tarn::bridge::kPlacedGlobalsSize;
  // SetUp placed the globals here, and the region must be free before another reservation can take
  // part of it.
  ASSERT_TRUE(memory().Release(kPlacedGlobalsBase, kPlacedGlobalsSize));
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t size;
  };
  // The cases overlap the region in different ways: across its start, from its start to beyond its
  // end, and wholly inside. A check of the base address alone would miss the first and the last.
  const Case cases[] = {
      {"starts below the region", kPlacedGlobalsBase - 0x1000, kPlacedGlobalsSize + 0x1000},
      {"starts at the region and goes past it", kPlacedGlobalsBase, kPlacedGlobalsSize * 2},
      {"inside the region", kPlacedGlobalsBase + 0x100000, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(memory().Reserve(c.address, c.size));
    EXPECT_FALSE(tarn::bridge::PlaceGuestGlobals(memory()));
    EXPECT_FALSE(memory().IsAccessible(kPlacedGlobalsBase, 4)) << "nothing committed over it";
    // A failed placement must not release what it did not reserve. The next line gives the range
    // back so that the next case can reserve its own.
    EXPECT_EQ(memory().Query(c.address).allocation_base, c.address) << "the other reservation stays";
    ASSERT_TRUE(memory().Release(c.address, c.size));
  }
  EXPECT_TRUE(tarn::bridge::PlaceGuestGlobals(memory())) << "the free region is placed again";
}

// The generated unit of this program.
class RecordingRegistrar : public orvix::runtime::IModuleRegistrar {
 public:
  // Keeps the calls in the order they come, as the table's own entry type, so the two can be
  // compared index by index. Only the plain call is overridden, so the comparison relies on the
  // base class passing typed registrations on to it.
  void RegisterFunction(uint32_t guest_address, RecompiledFunction host) override { calls.push_back({guest_address, host}); }
  std::vector<FuncMappingEntry> calls;
};

TEST(BridgeRegistrationTest, TableAndRegistrationCallsAgreePairForPair) {
  RecordingRegistrar registrar;
  tarnbrumo_RegisterFunctions(&registrar);
  size_t n = 0;
  while (PPCFuncMappings[n].guest != 0) ++n;
  EXPECT_EQ(PPCFuncMappings[n].host, nullptr) << "terminator";
  ASSERT_EQ(registrar.calls.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(registrar.calls[i].guest, PPCFuncMappings[i].guest) << i;
    EXPECT_EQ(registrar.calls[i].host, PPCFuncMappings[i].host) << i;
    EXPECT_NE(PPCFuncMappings[i].host, nullptr) << i;
    if (i > 0) {
      // Strict order also rules out duplicates, and it forces a fixed address such as the entry
      // point's to sit among its neighbours and not in a group of its own.
      EXPECT_LT(PPCFuncMappings[i - 1].guest, PPCFuncMappings[i].guest) << "strictly ascending at " << i;
    }
  }

  std::map<uint64_t, RecompiledFunction> table;
  for (size_t i = 0; i < n; ++i) table[PPCFuncMappings[i].guest] = PPCFuncMappings[i].host;
  EXPECT_EQ(table.size(), n) << "one entry per address";
  EXPECT_EQ(table[0x820C1000], &sub_820C1000);
  EXPECT_EQ(table[0x825B5C14], &__imp__BridgeTestExport);
  EXPECT_EQ(table[0x82402660], &xstart) << "xstart has its place in ascending order";
  EXPECT_EQ(table[TARN_GUEST_ADDRESS(Lerp)], &tarn_guest_Lerp);
}

TEST(BridgeRegistrationTest, SyntheticAddressesFollowTheCodeInNameOrder) {
  // A selection in alphabetical order, with gaps where other synthetic routines fall. The loop
  // therefore checks that addresses ascend, not that they adjoin; a name added here must go in its
  // alphabetical place.
  const uint32_t synthetic[] = {TARN_GUEST_ADDRESS(AllRegisters), TARN_GUEST_ADDRESS(IsOdd),
                                TARN_GUEST_ADDRESS(Lerp),         TARN_GUEST_ADDRESS(MixedPositional),
                                TARN_GUEST_ADDRESS(Negate16),     TARN_GUEST_ADDRESS(NextKind),
                                TARN_GUEST_ADDRESS(NextVec3),     TARN_GUEST_ADDRESS(ScaleVec3),
                                TARN_GUEST_ADDRESS(ScribbleCallerFrame), TARN_GUEST_ADDRESS(Triple),
                                TARN_GUEST_ADDRESS(Widen)};
  for (size_t i = 0; i < std::size(synthetic); ++i) {
    EXPECT_GE(synthetic[i], tarn::bridge::kSyntheticCodeBase);
    EXPECT_LT(synthetic[i], tarn::bridge::kSyntheticCodeBase + tarn::bridge::kSyntheticSlotCount * 4);
    if (i > 0) {
      EXPECT_LT(synthetic[i - 1], synthetic[i]) << i;
    }
  }
  EXPECT_EQ(TARN_GUEST_ADDRESS(AddWords), 0x820C1000u);
  EXPECT_EQ(TARN_GUEST_ADDRESS(Start), tarn::bridge::kEntryPointAddress);
}

TEST(BridgeRegistrationTest, TheProgramExportsTheUnit) {
  // Looks the names up in the running program as a loader would, so the program has to be linked
  // with its symbols exported. Equal addresses mean that the exported objects are the very ones
  // this test was linked with.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "PPCImageConfig"), &PPCImageConfig);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "PPCFuncMappings"), &PPCFuncMappings[0]);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "tarnbrumo_RegisterFunctions"), reinterpret_cast<void*>(&tarnbrumo_RegisterFunctions));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "__imp__sub_820C1000"), reinterpret_cast<void*>(&__imp__sub_820C1000));
  EXPECT_EQ(PPCImageConfig.code_base, 0x820C0000u);
  // Base and size together end the code at 0x825C6ECC, the address where the generator tests below
  // expect the first synthetic routine.
  EXPECT_EQ(PPCImageConfig.code_size, 0x506ECCu);
  EXPECT_EQ(PPCImageConfig.image_base, 0x82000000u);
  EXPECT_EQ(PPCImageConfig.image_size, 0x950000u);
  EXPECT_EQ(PPCImageConfig.func_mappings, PPCFuncMappings);
  EXPECT_EQ(PPCImageConfig.guest_heap, 0);
  EXPECT_EQ(PPCImageConfig.kernel_ready, nullptr);
}

// The generator, run on sources of its own.
namespace fs = std::filesystem;

fs::path RepositoryRoot() { return ORVIX_SOURCE_ROOT; }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Owns a directory of its own and removes it with all its contents at the end of the scope.
// mkdtemp writes the final name over the X's, so it needs a modifiable string. Use it as a local:
// a copy would remove the same directory.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "bridge_test_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr
};

// The command goes through the shell unquoted, so its paths must not contain spaces. The log is
// overwritten by each run and read back once the command has ended. The status is what std::system
// returns, so compare it with 0 only.
CommandResult RunCommand(const std::string& command, const fs::path& log) {
  const int status = std::system((command + " >" + log.string() + " 2>&1").c_str());
  return {status, ReadFile(log)};
}

struct Generated {
  int status;
  std::string errors;
  std::string unit;
};

// The map passes the sources in name order, a.cpp before b.cpp, which settles which of two
// clashing registrations is reported as the second. The results are read into strings before the
// directory goes; a unit that was not written is returned as an empty string.
Generated Generate(const std::map<std::string, std::string>& sources) {
  TempDir dir;
  std::string command = "python3 " + (RepositoryRoot() / "tools/gen_registration/gen_registration.py").string() +
                        " --output " + (dir.path / "unit.cpp").string();
  for (const auto& [name, text] : sources) {
    WriteFile(dir.path / name, text);
    command += " " + (dir.path / name).string();
  }
  const CommandResult result = RunCommand(command, dir.path / "log");
  return {result.status, result.output, fs::exists(dir.path / "unit.cpp") ? ReadFile(dir.path / "unit.cpp") : ""};
}

TEST(BridgeGeneratorTest, ReportsBadRegistrationsAtBuildTime) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> sources;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"duplicate address",
       {{"a.cpp", "TARN_GUEST_FUNCTION(F, 820C1000);\n"}, {"b.cpp", "\n\nTARN_GUEST_FUNCTION(G, 820C1000);\n"}},
       {"b.cpp:3: error:", "registered twice", "a.cpp:1"}},
      {"duplicate name", {{"a.cpp", "TARN_GUEST_FUNCTION(F);\nTARN_GUEST_FUNCTION_POSITIONAL(F);\n"}},
       {"a.cpp:2: error: routine F is registered twice"}},
      {"below the code", {{"a.cpp", "TARN_GUEST_FUNCTION(F, 820BFFFC);"}}, {"not a function address inside the code"}},
      {"past the code", {{"a.cpp", "TARN_GUEST_FUNCTION(F, 825C6ECC);"}}, {"not a function address inside the code"}},
      {"misaligned", {{"a.cpp", "TARN_GUEST_FUNCTION(F, 820C1002);"}}, {"not a function address inside the code"}},
      {"an import thunk", {{"a.cpp", "TARN_GUEST_FUNCTION(F, 825B5C04);"}}, {"TARN_GUEST_IMPORT"}},
      {"the entry point", {{"a.cpp", "TARN_GUEST_FUNCTION(F, 82402660);"}}, {"TARN_GUEST_ENTRY"}},
      {"two entry points", {{"a.cpp", "TARN_GUEST_ENTRY(A);\nTARN_GUEST_ENTRY(B);"}}, {"a.cpp:2:", "registered twice"}},
      {"lower-case digits", {{"a.cpp", "TARN_GUEST_FUNCTION(F, 820c1000);"}}, {"upper-case"}},
      {"qualified name", {{"a.cpp", "TARN_GUEST_FUNCTION(game::F);"}}, {"unqualified"}},
      {"import off the thunks", {{"a.cpp", "TARN_GUEST_IMPORT(NtClearEvent, 825B5C08);"}}, {"not an import thunk"}},
      {"import twice", {{"a.cpp", "TARN_GUEST_IMPORT(NtClearEvent, 825B5C04);\nTARN_GUEST_IMPORT(NtClearEvent, 825B5C14);"}},
       {"export NtClearEvent is registered twice"}},
      {"no parentheses", {{"a.cpp", "TARN_GUEST_FUNCTION F;"}}, {"parentheses"}},
      {"too many arguments", {{"a.cpp", "TARN_GUEST_FUNCTION(F, 820C1000, 1);"}}, {"wrong number of arguments"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Generated g = Generate(c.sources);
    EXPECT_NE(g.status, 0);
    EXPECT_EQ(g.unit, "") << "no unit from bad registrations";
    for (const std::string& m : c.messages) EXPECT_NE(g.errors.find(m), std::string::npos) << m << "\n" << g.errors;
  }
}

TEST(BridgeGeneratorTest, ReadsOnlyRealRegistrations) {
  // The digit separator in `0xFFFF'FFFF` must not be taken for the start of a character literal,
  // which would hide the registrations after it. Zeta stands before Alpha here, but addresses
  // follow the names: Alpha gets 0x825C6ECC and Zeta 0x825C6ED0.
  const Generated g = Generate({{"a.cpp", R"src(// TARN_GUEST_FUNCTION(InComment, 820C2000);
/* TARN_GUEST_FUNCTION(InBlock);
   TARN_GUEST_FUNCTION(InBlockToo); */
#define TARN_GUEST_FUNCTION(...) \
  TARN_GUEST_FUNCTION(InDefine)
const char* text = "TARN_GUEST_FUNCTION(InString)";
const char* raw = R"x(TARN_GUEST_FUNCTION(InRaw))x";
constexpr unsigned kMask = 0xFFFF'FFFF;
TARN_GUEST_FUNCTION(Zeta);
TARN_GUEST_FUNCTION_POSITIONAL( Alpha );
TARN_GUEST_FUNCTION(Known, 820C3000);
TARN_GUEST_IMPORT(NtClearEvent, 825B6604);
TARN_GUEST_ENTRY(Main);
)src"}});
  ASSERT_EQ(g.status, 0) << g.errors;
  for (const char* absent : {"InComment", "InBlock", "InDefine", "InString", "InRaw"}) {
    EXPECT_EQ(g.unit.find(absent), std::string::npos) << absent;
  }
  const std::vector<std::string> table = {
      "    {0x820C3000, sub_820C3000, &tarn_typed_sub_820C3000},",
      "    {0x82402660, xstart},",
      "    {0x825B6604, __imp__NtClearEvent},",
      "    {0x825C6ECC, tarn_guest_Alpha, &tarn_typed_tarn_guest_Alpha},",
      "    {0x825C6ED0, tarn_guest_Zeta, &tarn_typed_tarn_guest_Zeta},",
      "    {0, nullptr},"};
  size_t at = 0;
  for (const std::string& line : table) {
    const size_t found = g.unit.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << g.unit;
    // The next search starts from this match, so the lines have to appear in the listed order,
    // though other text may stand between them.
    at = found;
  }
  EXPECT_NE(g.unit.find("const uint32_t tarn_guest_address_Zeta = 0x825C6ED0;"), std::string::npos);
  EXPECT_NE(g.unit.find("  registrar->RegisterTypedFunction(0x820C3000, sub_820C3000, tarn_typed_sub_820C3000);\n"
                        "  registrar->RegisterFunction(0x82402660, xstart);\n"),
            std::string::npos);
}

TEST(BridgeGeneratorTest, PastTheSyntheticSlotsTheResolverServes) {
  std::string source;
  char line[64];
  // Runs to the slot count inclusive, which makes one routine more than there are slots. The
  // zero-padded number keeps name order equal to numeric order, so routine 16383 gets 0x825C6ECC +
  // 16383 * 4 = 0x825D6EC8 and the extra one 0x825D6ECC.
  for (unsigned i = 0; i <= tarn::bridge::kSyntheticSlotCount; ++i) {
    std::snprintf(line, sizeof(line), "TARN_GUEST_FUNCTION(R%05u);\n", i);
    source += line;
  }
  const Generated g = Generate({{"many.cpp", source}});
  ASSERT_EQ(g.status, 0) << g.errors;
  EXPECT_NE(g.unit.find("{0x825D6EC8, tarn_guest_R16383, &tarn_typed_tarn_guest_R16383},"), std::string::npos) << "the last synthetic slot";
  EXPECT_NE(g.unit.find("{0x825D6ECC, tarn_guest_R16384, &tarn_typed_tarn_guest_R16384},"), std::string::npos) << "the first address past the table";
}

// The unit inside a CMake build: regenerated when the registrations change, left alone when only
// the rest of a source changes, and a bad registration fails the build.
TEST(BridgeRegistrationBuildTest, TheUnitFollowsTheRegistrations) {
  TempDir dir;
  const fs::path source = dir.path / "src/routines.cpp";
  const fs::path build = dir.path / "build";
  const fs::path unit = build / "app_registration/tarnbrumo_register.cpp";
  // Only the registration target is ever built here, so routines.cpp is read by the generator but
  // never compiled and can do without includes.
  WriteFile(dir.path / "src/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.25)\nproject(registration_check LANGUAGES CXX)\ninclude(" +
                (RepositoryRoot() / "tools/gen_registration/registration.cmake").string() +
                ")\nadd_executable(app EXCLUDE_FROM_ALL routines.cpp)\ntarn_add_registration(app SOURCES routines.cpp)\n");
  auto edit = [&, step = 0](const std::string& text) mutable {
    // The source must exist before CMake is first run, and each edit must look newer than the last
    // build. The step counter lives in the lambda, so successive edits are dated 10, 20, 30
    // seconds ahead.
    WriteFile(source, text);
    // Later than anything the previous build wrote, whatever the file system's clock resolution.
    fs::last_write_time(source, fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++step));
  };
  auto build_unit = [&] { return RunCommand("cmake --build " + build.string() + " --target app_registration", dir.path / "log"); };

  edit("TARN_GUEST_FUNCTION(First, 820C1000);\n");
  const CommandResult configured =
      RunCommand("cmake -S " + (dir.path / "src").string() + " -B " + build.string() + " -G Ninja", dir.path / "log");
  ASSERT_EQ(configured.status, 0) << configured.output;
  ASSERT_EQ(build_unit().status, 0);
  EXPECT_NE(ReadFile(unit).find("{0x820C1000, sub_820C1000, &tarn_typed_sub_820C1000},"), std::string::npos);

  edit("TARN_GUEST_FUNCTION(First, 820C1000);\nTARN_GUEST_FUNCTION(Second, 820C1010);\n");
  ASSERT_EQ(build_unit().status, 0);
  EXPECT_NE(ReadFile(unit).find("{0x820C1010, sub_820C1010, &tarn_typed_sub_820C1010},"), std::string::npos) << "regenerated";
  const auto written = fs::last_write_time(unit);

  edit("// a comment\nTARN_GUEST_FUNCTION(First, 820C1000);\nTARN_GUEST_FUNCTION(Second, 820C1010);\n");
  ASSERT_EQ(build_unit().status, 0);
  // The source is newer, so the generator has a reason to run, but it must leave a file with the
  // same content untouched; otherwise every edit of a source would recompile the unit.
  EXPECT_EQ(fs::last_write_time(unit), written) << "same registrations, same unit: nothing to rebuild";

  edit("TARN_GUEST_FUNCTION(First, 820C1000);\nTARN_GUEST_FUNCTION(Second, 820C1000);\n");
  const CommandResult failed = build_unit();
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(failed.output.find("routines.cpp:2: error:"), std::string::npos) << failed.output;
}

// A registration the generator does not read (in a header, or in a source it is not given)
// fails the link of the program instead of leaving an unregistered routine behind.
TEST(BridgeRegistrationBuildTest, ARegistrationTheGeneratorDoesNotReadFailsTheLink) {
  TempDir dir;
  const fs::path build = dir.path / "build";
  // Both sources are compiled into the program, but only main.cpp is handed to the generator. That
  // gap is what the failing cases use.
  WriteFile(dir.path / "src/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.25)\nproject(registration_link LANGUAGES CXX)\n"
            "set(CMAKE_CXX_STANDARD 20)\ninclude(" +
                (RepositoryRoot() / "tools/gen_registration/registration.cmake").string() +
                ")\nadd_executable(app main.cpp other.cpp)\ntarget_include_directories(app PRIVATE " +
                (RepositoryRoot() / "port/src").string() + " " + (RepositoryRoot() / "platform/runtime/include").string() +
                ")\ntarn_add_registration(app SOURCES main.cpp)\n");
  const std::string routine = "#include \"bridge/guest_function.h\"\nuint32_t Routine(uint32_t a) { return a + 1; }\n";
  struct Case {
    const char* name;
    std::string header;  // included by main.cpp
    std::string main;
    std::string other;  // a source the generator is not given
    const char* missing;  // the symbol the link misses; null: it links
  };
  // Each missing symbol is `tarn_registered_` followed by the name of the registered function. In
  // the header case main.cpp does compile the registration through its include, yet the generator
  // reads only main.cpp itself.
  const Case cases[] = {
      {"read by the generator", "", routine + "TARN_GUEST_FUNCTION(Routine, 820C2000);\n", "", nullptr},
      {"in a header", routine + "TARN_GUEST_FUNCTION(Routine, 820C2000);\n", "", "", "tarn_registered_sub_820C2000"},
      {"synthetic, in another source", "", "", routine + "TARN_GUEST_FUNCTION(Routine);\n",
       "tarn_registered_tarn_guest_Routine"},
      {"an import, in another source", "", "", routine + "TARN_GUEST_IMPORT(NtClearEvent, 825B5C04);\n",
       "tarn_registered___imp__NtClearEvent"},
  };
  // One configured build for every case: each case's sources are dated later than anything the
  // previous build wrote, so that all of them compile and link afresh.
  auto write = [&, step = 0](const Case& c) mutable {
    // One time for all the files of a case, the header included, so that nothing compiled for an
    // earlier case is reused.
    const auto later = fs::file_time_type::clock::now() + std::chrono::seconds(10 * ++step);
    const std::pair<fs::path, std::string> files[] = {
        {dir.path / "src/routines.h", c.header},
        {dir.path / "src/main.cpp", "#include \"routines.h\"\n" + c.main + "int main() { return 0; }\n"},
        {dir.path / "src/other.cpp", c.other}};
    for (const auto& [path, text] : files) {
      WriteFile(path, text);
      fs::last_write_time(path, later);
    }
  };
  bool configured = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c);
    // Configured only after the first case has written its files, since CMake needs the sources to
    // exist; later cases reuse the build directory.
    if (!configured) {
      const CommandResult result = RunCommand(
          "cmake -S " + (dir.path / "src").string() + " -B " + build.string() + " -G Ninja", dir.path / "log");
      ASSERT_EQ(result.status, 0) << result.output;
      configured = true;
    }
    const CommandResult built = RunCommand("cmake --build " + build.string(), dir.path / "log");
    if (!c.missing) {
      EXPECT_EQ(built.status, 0) << built.output;
      continue;
    }
    EXPECT_NE(built.status, 0) << built.output;
    // Matches the wording of the GNU linker, including its opening backquote and closing
    // apostrophe. The full symbol is required, so a build that fails for another reason does not
    // pass.
    EXPECT_NE(built.output.find(std::string("undefined reference to `") + c.missing + "'"), std::string::npos)
        << built.output;
  }
}

}  // namespace
}  // namespace bridge_test
