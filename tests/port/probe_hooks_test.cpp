// The probes' hooks as the recompiled code calls them: each is silent while its own setting is off
// (every other one on), and with it on logs exactly what its probe logs when given the registers
// the hook is documented to read, in that order. Every register holds a different address of a
// patterned arena, so a swapped or wrong register shows as a different line.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bink_probe.h"
#include "blend_probe.h"
#include "orvix/cvar.h"
#include "resolve_probe.h"
#include "rtt_probe.h"
#include "tests/port/probe_test_support.h"

namespace tarn {
namespace {

using Registers = std::array<orvix::ppc::Register, 32>;

// EnableOnly and TearDown walk this list, so the setting of each HookCase must be in it. With a
// name that is not listed, EnableOnly would switch all of these off when asked to turn that one
// on.
const char* const kProbeSettings[] = {"tarn_debug_bink", "tarn_debug_rtt", "tarn_debug_blend", "tarn_debug_resolve",
                                      "tarn_debug_map"};

// The probes that the hooks feed, fresh, on a clock that never reaches a summary.
struct Oracles {
  // Declared before the probes because members are built in declaration order and each probe is
  // given this clock.
  test::FakeClock clock;
  BinkProbe bink{clock};
  RttProbe rtt{clock};
  BlendProbe blend{clock};
  ResolveProbe resolve{clock, {}};
};

// One row of the table: hook calls the generated code's entry points, probe makes the calls they
// should amount to. Each gets its own copy of the same registers, so a row that overwrites a
// register must do so in both functions.
struct HookCase {
  const char* name;
  const char* setting;
  std::function<void(Registers&)> hook;
  std::function<void(Oracles&, Registers&)> probe;
};

// The arena's words point back into its first half, each word elsewhere.
constexpr uint32_t kPatternSpan = 0x8000;

// Reduces the captured log to what can be compared between a hook and an oracle. Lines without the
// "TARN " prefix and periodic summaries are dropped, and a draw number such as "#17 " becomes "#N
// ", since the two sides have counted different numbers of draws.
std::vector<std::string> ProbeLines(const test::LogCapture& log) {
  std::vector<std::string> lines;
  static const std::regex kDrawNumber("#[0-9]+ ");
  static const std::regex kSummary(" last [0-9]+ s:");
  for (const std::string& line : log.Lines("TARN ")) {
    // Summaries follow the process's clock, not the test's.
    if (std::regex_search(line, kSummary)) continue;
    // The draw counter counts every draw the process saw.
    lines.push_back(std::regex_replace(line, kDrawNumber, "#N "));
  }
  return lines;
}

// Fills the arena with pointers to itself, so that a probe that follows a word read through a
// register lands on committed memory again.
class ProbeHooksTest : public test::ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    for (uint32_t offset = 0; offset < kArenaSize; offset += 4) {
      // Offset 4 gives 4 * 5 + 0x100 = 0x114, so that word holds 0x40000114. The remainder keeps
      // each pointer in the lower 0x8000 bytes, which leaves at least as much committed arena
      // above it for the records a probe reads there.
      Store32(kArena + offset, kArena + ((offset * 5 + 0x100) % kPatternSpan & ~3u));
    }
  }
  void TearDown() override {
    // The settings are reached by name and outlive the fixture, so they are switched off here,
    // also after a failed test, to keep later tests from inheriting them.
    for (const char* setting : kProbeSettings) orvix::cvar::SetFlagByName(setting, "false");
    ProbeTest::TearDown();
  }
  // Every register a different arena address; row moves them so that no two rows read alike.
  static Registers RegistersFor(uint32_t row) {
    Registers r{};
    // Neighbouring registers are 0x200 apart and neighbouring rows 0x10: r3 in row 2 is 0x40000000
    // + 0x600 + 0x20 = 0x40000620.
    for (uint32_t i = 0; i < r.size(); ++i) r[i].u64 = kArena + 0x200 * i + 0x10 * row;
    return r;
  }
  // With own_on true, setting is on and the others are off; with false it is the reverse. For
  // example, ("tarn_debug_rtt", false) leaves rtt off and turns the other four on, which exposes a
  // hook that tests the wrong setting.
  static void EnableOnly(const char* setting, bool own_on) {
    for (const char* other : kProbeSettings) {
      const bool on = (std::string_view(other) == setting) == own_on;
      ASSERT_TRUE(orvix::cvar::SetFlagByName(other, on ? "true" : "false"));
    }
  }
};

TEST_F(ProbeHooksTest, EachHookFollowsItsSettingAndReadsItsRegisters) {
  // Builds a row for a hook that takes r3, r4 and r1. The state name goes to the oracle alone; the
  // hook receives nothing but registers and has to supply the same name itself.
  const auto blend = [](const char* state, void (*hook)(orvix::ppc::Register&, orvix::ppc::Register&,
                                                        orvix::ppc::Register&)) {
    return HookCase{state, "tarn_debug_blend", [hook](Registers& r) { hook(r[3], r[4], r[1]); },
                    [state](Oracles& o, Registers& r) { o.blend.Note(state, r[3].u32, r[4].u32, r[1].u32); }};
  };
  using DrawHook = void (*)(orvix::ppc::Register&, orvix::ppc::Register&, orvix::ppc::Register&, orvix::ppc::Register&,
                            orvix::ppc::Register&);
  // The hook takes the stack register r1 first, while the probe takes it last, so the two argument
  // lists differ on purpose.
  const auto draw = [](const char* name, DrawHook hook) {
    return HookCase{name, "tarn_debug_blend", [hook](Registers& r) { hook(r[1], r[3], r[4], r[5], r[12]); },
                    [name](Oracles& o, Registers& r) {
                      o.blend.Draw(name, r[3].u32, r[4].u32, r[5].u32, r[12].u32, r[1].u32);
                    }};
  };
  // The Direct3D texture that an engine texture's pass makes watched.
  const auto watched = [this](Registers& r) { return Load32(r[31].u32 + offsetof(RttEngineTexture, d3d_texture)); };
  const HookCase cases[] = {
      {"TarnBinkUpdate", "tarn_debug_bink", [](Registers& r) { TarnBinkUpdate(r[3]); },
       [](Oracles& o, Registers& r) { o.bink.Update(r[3].u32); }},
      {"TarnBinkDraw", "tarn_debug_bink", [](Registers& r) { TarnBinkDraw(r[3]); },
       [](Oracles& o, Registers& r) { o.bink.Draw(r[3].u32); }},
      {"TarnRttBegin", "tarn_debug_rtt",
       [](Registers& r) {
         TarnRttEnter(r[3]);
         TarnRttBegin(r[29], r[31]);
         TarnRttEnd(r[31]);
       },
       [](Oracles& o, Registers& r) {
         o.rtt.Enter();
         o.rtt.Begin(r[29].u32, r[31].u32);
         o.rtt.End(r[31].u32);
       }},
      {"TarnRttSetRenderTarget in a pass", "tarn_debug_rtt",
       [](Registers& r) {
         // The row opens and closes its own pass, and the oracle repeats the sequence, so the call
         // in between does not depend on what an earlier row left open.
         TarnRttBegin(r[29], r[31]);
         TarnRttSetRenderTarget(r[3], r[5], r[31]);
         TarnRttEnd(r[31]);
       },
       [](Oracles& o, Registers& r) {
         o.rtt.Begin(r[29].u32, r[31].u32);
         o.rtt.SetRenderTarget(r[5].u32, r[31].u32);
         o.rtt.End(r[31].u32);
       }},
      {"TarnRttResolve in a pass", "tarn_debug_rtt",
       [](Registers& r) {
         TarnRttBegin(r[29], r[31]);
         TarnRttResolve(r[4], r[6]);
         TarnRttResolveRect(r[3]);
         TarnRttEnd(r[31]);
       },
       [](Oracles& o, Registers& r) {
         o.rtt.Begin(r[29].u32, r[31].u32);
         o.rtt.Resolve(r[4].u32, r[6].u32);
         o.rtt.ResolveRect();
         o.rtt.End(r[31].u32);
       }},
      {"TarnRttSetTexture after a pass", "tarn_debug_rtt",
       [watched](Registers& r) {
         TarnRttBegin(r[29], r[31]);
         TarnRttEnd(r[31]);
         // The pattern's r5 is not the texture that the pass made watched, so it is replaced with
         // the one read from the engine texture in r31.
         r[5].u64 = watched(r);
         TarnRttSetTexture(r[3], r[4], r[5]);
       },
       [watched](Oracles& o, Registers& r) {
         o.rtt.Begin(r[29].u32, r[31].u32);
         o.rtt.End(r[31].u32);
         r[5].u64 = watched(r);
         o.rtt.SetTexture(r[4].u32, r[5].u32);
       }},
      blend("SrcBlend", TarnBlendSrc),
      blend("BlendOp", TarnBlendOp),
      blend("DestBlend", TarnBlendDest),
      blend("SrcBlendAlpha", TarnBlendSrcAlpha),
      blend("BlendOpAlpha", TarnBlendOpAlpha),
      blend("DestBlendAlpha", TarnBlendDestAlpha),
      blend("AlphaBlendEnable", TarnBlendEnable),
      blend("SeparateAlphaBlendEnable", TarnBlendSeparate),
      draw("draw4578", TarnDraw4578),
      draw("draw48C0", TarnDraw48C0),
      draw("draw4BF8", TarnDraw4BF8),
      draw("draw4E38", TarnDraw4E38),
      {"TarnDraw4838", "tarn_debug_blend",
       [](Registers& r) {
         // A count and a stride cannot stay arena addresses: r5 would be 0x40000B20 in this row.
         // Two vertices of 16 bytes make 32 bytes of vertex data.
         r[5].u64 = 2;   // vertices
         r[7].u64 = 16;  // stride
         TarnDraw4838(r[1], r[3], r[4], r[5], r[6], r[7], r[12]);
       },
       [](Oracles& o, Registers& r) {
         r[5].u64 = 2;
         r[7].u64 = 16;
         // This hook stands for two probe calls. Their order matters, because the logged lines are
         // compared in sequence.
         o.blend.Draw("drawUP4838", r[3].u32, r[4].u32, r[5].u32, r[12].u32, r[1].u32);
         o.blend.UserDraw(r[1].u32, r[4].u32, r[5].u32, r[6].u32, r[7].u32, r[12].u32);
       }},
      {"TarnDrawSetTexture", "tarn_debug_blend",
       [](Registers& r) {
         // The same r4 is also the second argument of the draw that follows, so the oracle has to
         // zero it too.
         r[4].u64 = 0;  // sampler 0, which the next draw shows
         TarnDrawSetTexture(r[3], r[4], r[5]);
         TarnDraw4578(r[1], r[3], r[4], r[5], r[12]);
       },
       [](Oracles& o, Registers& r) {
         r[4].u64 = 0;
         o.blend.SetTexture(r[4].u32, r[5].u32);
         o.blend.Draw("draw4578", r[3].u32, r[4].u32, r[5].u32, r[12].u32, r[1].u32);
       }},
      {"TarnResolveCall", "tarn_debug_resolve", [](Registers& r) { TarnResolveCall(r[4], r[5], r[6], r[7], r[10], r[12]); },
       [](Oracles& o, Registers& r) { o.resolve.Resolve(r[4].u32, r[5].u32, r[6].u32, r[7].u32, r[10].u32, r[12].u32); }},
      {"TarnClearCall", "tarn_debug_resolve", [](Registers& r) { TarnClearCall(r[4], r[5], r[6], r[7], r[12]); },
       [](Oracles& o, Registers& r) { o.resolve.Clear(r[4].u32, r[5].u32, r[6].u32, r[7].u32, r[12].u32); }},
      {"TarnViewRect", "tarn_debug_resolve", [](Registers& r) { TarnViewRect(r[3], r[12]); },
       [](Oracles& o, Registers& r) { o.resolve.ViewRect(r[3].u32, r[12].u32); }},
      {"TarnSwapFetch", "tarn_debug_resolve", [](Registers& r) { TarnSwapFetch(r[4]); },
       [](Oracles& o, Registers& r) { o.resolve.SwapFetch(r[4].u32); }},
      {"TarnSetViewport", "tarn_debug_resolve", [](Registers& r) { TarnSetViewport(r[3], r[4], r[12]); },
       [](Oracles& o, Registers& r) { o.resolve.SetViewport(r[3].u32, r[4].u32, r[12].u32); }},
      {"TarnSetScissor", "tarn_debug_resolve", [](Registers& r) { TarnSetScissor(r[3], r[4], r[12]); },
       [](Oracles& o, Registers& r) { o.resolve.SetScissor(r[3].u32, r[4].u32, r[12].u32); }},
      {"TarnVsConstants", "tarn_debug_resolve",
       [](Registers& r) {
         // As with the vertex count above, r6 is a number of items here and would otherwise be an
         // arena address.
         r[6].u64 = 3;  // constants
         TarnVsConstants(r[1], r[4], r[5], r[6]);
       },
       [](Oracles& o, Registers& r) {
         r[6].u64 = 3;
         o.resolve.VsConstants(r[1].u32, r[4].u32, r[5].u32, r[6].u32);
       }},
      {"TarnBinkDoFrame", "tarn_debug_resolve", [](Registers& r) { TarnBinkDoFrame(r[3], r[12]); },
       [](Oracles& o, Registers& r) { o.resolve.BinkDoFrame(r[3].u32, r[12].u32); }},
      {"TarnViewMatrices", "tarn_debug_resolve", [](Registers& r) { TarnViewMatrices(r[3]); },
       [](Oracles& o, Registers& r) { o.resolve.ViewMatrices(r[3].u32); }},
      {"TarnGridConstants", "tarn_debug_resolve", [](Registers& r) { TarnGridConstants(r[31]); },
       [](Oracles& o, Registers& r) { o.resolve.GridConstants(r[31].u32); }},
      {"TarnMapMatrices", "tarn_debug_map", [](Registers& r) { TarnMapMatrices(r[31]); },
       [](Oracles& o, Registers& r) { o.resolve.MapMatrices(r[31].u32); }},
      {"TarnMapRect", "tarn_debug_map", [](Registers& r) { TarnMapRect(r[25], r[27]); },
       [](Oracles& o, Registers& r) { o.resolve.MapRect(r[25].u32, r[27].u32); }},
      {"TarnMapPanelMessage", "tarn_debug_map", [](Registers& r) { TarnMapPanelMessage(r[1], r[4], r[5]); },
       [](Oracles& o, Registers& r) { o.resolve.MapPanelMessage(r[1].u32, r[4].u32, r[5].u32); }},
  };
  // The map camera is only logged when it is the kind the map draws.
  for (uint32_t row = 0; row < std::size(cases); ++row) {
    // Written for each row, since r31 moves with the row; this way the table can be reordered
    // without looking up where the map camera's row stands. It is done before either loop, so
    // hooks and oracles read the same memory.
    At<MapCamera>(RegistersFor(row)[31].u32).kind = 1;
  }

  for (uint32_t row = 0; row < std::size(cases); ++row) {
    const HookCase& c = cases[row];
    SCOPED_TRACE(c.name);
    // Turns on all settings but the row's own, so silence here can come from that one setting
    // alone.
    EnableOnly(c.setting, false);
    Registers r = RegistersFor(row);
    log.Clear();
    c.hook(r);
    // The message is evaluated just when the check fails, and then there is at least one line, so
    // front() is valid.
    EXPECT_TRUE(ProbeLines(log).empty()) << ProbeLines(log).front();
  }

  // One set of oracles serves the whole loop, so state that earlier rows leave in the probes
  // builds up on this side as well.
  Oracles oracles;
  for (uint32_t row = 0; row < std::size(cases); ++row) {
    const HookCase& c = cases[row];
    SCOPED_TRACE(c.name);
    EnableOnly(c.setting, true);
    Registers r = RegistersFor(row);
    log.Clear();
    c.hook(r);
    const std::vector<std::string> from_hook = ProbeLines(log);
    // The hook may have changed its registers, as the rows that set r4 to r7 do, so the oracle
    // starts from a new copy.
    r = RegistersFor(row);
    log.Clear();
    c.probe(oracles, r);
    const std::vector<std::string> from_probe = ProbeLines(log);
    // Two empty lists would compare equal, so a row that logs nothing on either side must fail
    // here.
    ASSERT_FALSE(from_probe.empty()) << "the row's registers show nothing";
    EXPECT_EQ(from_hook, from_probe);
  }
}

// Hooks that only count show in the probe's next summary, which the process's steady clock
// times: the test waits for it once. Each is called with its own setting off first.
TEST_F(ProbeHooksTest, HooksThatOnlyCountShowInTheNextSummary) {
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_bink", "true"));
  ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_rtt", "true"));
  Oracles oracles;
  // Each call gets registers of its own, so that a hook that reads the wrong one reads another
  // value.
  const uint32_t movie = RegistersFor(40)[3].u32;
  const uint32_t texture = RegistersFor(40)[31].u32;
  Registers flush = RegistersFor(41);
  Registers wait = RegistersFor(42);
  wait[3].u64 = 0;  // the codec's wait found a frame
  Registers ready = RegistersFor(43);
  // Just the register under test gets the movie's address; the others keep addresses of row 43,
  // which would be counted under another key or not at all.
  ready[31].u64 = movie;
  Registers realtime = RegistersFor(44);
  realtime[31].u64 = movie;
  Registers pass = RegistersFor(45);
  pass[31].u64 = texture;

  // Whatever summary is due comes now, before the counts.
  TarnBinkUpdate(flush[3]);
  TarnRttEnter(flush[3]);
  oracles.bink.Update(flush[3].u32);
  oracles.rtt.Enter();
  Registers update = RegistersFor(40);
  // Runs the hooks twice, first with their setting off and then on. The summaries must show a
  // count of 1; a hook that ignored its setting would show 2.
  const auto counting_hooks = [&](const char* setting, const std::function<void()>& hooks) {
    EnableOnly(setting, false);  // counted nowhere
    hooks();
    ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_bink", "true"));
    ASSERT_TRUE(orvix::cvar::SetFlagByName("tarn_debug_rtt", "true"));
    hooks();
  };
  TarnBinkUpdate(update[3]);
  counting_hooks("tarn_debug_bink", [&] {
    TarnBinkWaitResult(wait[3]);
    TarnBinkReady(ready[31]);
    TarnBinkRealtime(realtime[1], realtime[31]);
  });
  // Begin stays outside the lambda and runs once with the setting on, so both runs of the counting
  // hooks follow the same pass.
  TarnRttBegin(pass[29], pass[31]);
  counting_hooks("tarn_debug_rtt", [&] {
    TarnRttResolveRect(pass[3]);
    TarnRttEnd(pass[31]);
  });
  // The oracles get each call once, in the order of the runs above that had the setting on.
  oracles.bink.Update(movie);
  oracles.bink.WaitResult(0);
  oracles.bink.Ready(movie);
  oracles.bink.Realtime(realtime[1].u32, movie);
  oracles.rtt.Begin(pass[29].u32, texture);
  oracles.rtt.ResolveRect();
  oracles.rtt.End(texture);

  // Collects the summary lines of the test's own movie and texture, bink before rtt. The key is
  // printed as eight hex digits, so the movie's line begins "TARN bink 40000880 last 2 s:", and
  // the movie used for the flush is left out.
  const auto summaries = [&] {
    std::vector<std::string> lines;
    for (const char* prefix : {"TARN bink ", "TARN rtt "}) {
      const uint32_t key = std::string_view(prefix) == "TARN bink " ? movie : texture;
      for (const std::string& line : log.Lines(fmt::format("{}{:08X} last 2 s:", prefix, key))) lines.push_back(line);
    }
    return lines;
  };
  // The hooks run on real time, so the test has to sleep. One bink interval plus a twentieth of
  // the rtt one covers both as long as the rtt interval is not longer than that sum.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kBinkSummaryIntervalNs + kRttSummaryIntervalNs / 20));
  log.Clear();
  // A summary comes out during a later call, not by itself, so each probe is poked once after the
  // wait.
  TarnBinkUpdate(update[3]);
  TarnRttEnter(flush[3]);
  const std::vector<std::string> from_hooks = summaries();
  log.Clear();
  // The fake clock jumps by the same span that the hooks slept, so the oracles' summaries fall due
  // without waiting.
  oracles.clock.now += kBinkSummaryIntervalNs + kRttSummaryIntervalNs / 20;
  oracles.bink.Update(movie);
  oracles.rtt.Enter();
  const std::vector<std::string> from_probes = summaries();
  ASSERT_EQ(from_probes.size(), 2u);
  // Pins the counts on the oracle's side first, so that the comparison below cannot pass with two
  // summaries that counted nothing. The wait result of 0 lands in the "0:" column and leaves "1+:"
  // at 0.
  EXPECT_NE(from_probes[0].find("BinkWait 0:1 1+:0, ready set 1"), std::string::npos) << from_probes[0];
  EXPECT_NE(from_probes[1].find("1 per-rect resolves, 1 ends"), std::string::npos) << from_probes[1];
  EXPECT_EQ(from_hooks, from_probes);
}

}  // namespace
}  // namespace tarn
