// 10,000 mixed physics commands posted while the list records and then replayed, against the same
// kit stand-in calls made directly: the list's cost is the copy of each command's words into the
// recording, its read back and the dispatch, on top of kit calls that take the kit's lock and look
// their object up. Both timed in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bridge/guest_global.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_actor_commands.h"
#include "game/physics/physics_command_list.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/memory.h"
#include "orvix/physics/kit.h"
#include "tests/support/kit_scene.h"
#include "support/ratio.h"

namespace tarn::physics {
namespace {

using orvix::be;

constexpr uint32_t kCommands = 10000;
constexpr uint32_t kActors = 64;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "physics command list bench: %s\n", what);
  std::abort();
}

uint32_t NewZeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block == 0) Fail("no room in the game heap");
  orvix::console::GuestMemset(block, 0, size);
  return block;
}

// One command of the mix as its poster has it: a velocity, a controller position or a collision
// switch, in turn.
struct Command {
  uint32_t id;
  uint32_t target;  // the kit actor, the controller index or the actor record
  float x, y, z;
  uint8_t on;
};

struct Setup {
  orvix::memory::Memory memory;
  uint32_t list = 0;
  uint32_t payload = 0;
  std::vector<Command> commands;
  std::vector<uint32_t> actors, records;

  Setup() {
    if (!memory.Initialize() || !bridge::PlaceGuestGlobals(memory)) Fail("no guest memory");
    core::HeapLockStaticInit();
    list = NewZeroed(sizeof(PhysicsCommandList));
    *g_physics_command_list = list;
    payload = NewZeroed(kPhysicsPayloadMaxBytes);
    orvix::physics::KitReset();
    const uint32_t scene = test::NewKitScene();
    for (uint32_t i = 0; i < kActors; ++i) {
      const uint32_t actor = test::AddKitDynamicActor(scene, 1);
      const uint32_t record = NewZeroed(sizeof(PhysicsActorRecord));
      core::GuestRef<PhysicsActorRecord>(record).actor = actor;
      actors.push_back(actor);
      records.push_back(record);
    }
    for (uint32_t i = 0; i < kCommands; ++i) {
      const float f = float(i);
      switch (i % 3) {
        case 0:
          commands.push_back({PhysicsCommandId::kActorSetLinearVelocity, actors[i % kActors], f, -f, 1, 0});
          break;
        case 1:
          commands.push_back({PhysicsCommandId::kActorSetLinearVelocity, actors[(i * 7) % kActors], 2, f, -1, 0});
          break;
        default:
          commands.push_back({PhysicsCommandId::kActorSetCollision, records[i % kActors], 0, 0, 0, uint8_t(i & 8)});
          break;
      }
    }
    // Storage grown to the frame's size once, as in a running game.
    RecordAndReplay();
  }

  // The posters' side: each command's payload written into the poster's guest buffer, then posted.
  void Post(const Command& c) {
    auto* w = &core::GuestRef<be<uint32_t>>(payload);
    w[0] = c.target;
    if (c.id == PhysicsCommandId::kActorSetCollision) {
      w[1] = uint32_t(c.on) << 24;
      PhysicsCommandPost(list, c.id, payload, 8);
      return;
    }
    w[1] = std::bit_cast<uint32_t>(c.x);
    w[2] = std::bit_cast<uint32_t>(c.y);
    w[3] = std::bit_cast<uint32_t>(c.z);
    PhysicsCommandPost(list, c.id, payload, 16);
  }

  void RecordAndReplay() {
    core::GuestRef<PhysicsCommandList>(list).recording = 1;
    for (const Command& c : commands) Post(c);
    core::GuestRef<PhysicsCommandList>(list).recording = 0;
    PhysicsCommandReplay(0);
  }

  // The same kit calls with the values in hand.
  void Direct() {
    for (const Command& c : commands) {
      switch (c.id) {
        case PhysicsCommandId::kActorSetLinearVelocity:
          orvix::physics::KitActorSetLinearVelocity(c.target, {c.x, c.y, c.z});
          break;
        default:
          ActorSetCollision(c.target, c.on);
          break;
      }
    }
    benchmark::ClobberMemory();
  }

  // Every actor at a velocity that no command sets and its collision at `on`: a switch left
  // undone shows in one of the two passes.
  void Reset(uint8_t on) {
    for (uint32_t i = 0; i < kActors; ++i) {
      orvix::physics::KitActorSetLinearVelocity(actors[i], {-7, -7, -7});
      ActorSetCollision(records[i], on);
    }
  }
  // What the commands leave: each actor's velocity, its collision flag and its shapes' flags.
  std::vector<uint32_t> State() const {
    namespace kit = orvix::physics;
    std::vector<uint32_t> state;
    for (const uint32_t actor : actors) {
      const kit::KitVec3 v = kit::KitActorGetLinearVelocity(actor);
      const bool off = kit::KitActorReadActorFlag(actor, kit::KitActorFlag::kDisableCollision);
      state.insert(state.end(), {std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y),
                                 std::bit_cast<uint32_t>(v.z), uint32_t(off)});
      for (const uint32_t shape : kit::KitActorGetShapes(actor)) state.push_back(kit::KitShapeGetFlags(shape));
    }
    return state;
  }
  // Values that differ between the state the replay leaves and the one the direct calls leave.
  uint64_t DifferingState() {
    uint64_t differing = 0;
    for (const uint8_t on : {0, 1}) {
      Reset(on);
      RecordAndReplay();
      const std::vector<uint32_t> replayed = State();
      Reset(on);
      Direct();
      const std::vector<uint32_t> direct = State();
      for (size_t i = 0; i < replayed.size(); ++i) differing += replayed[i] != direct[i];
    }
    return differing;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_RecordAndReplay(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.RecordAndReplay();
  state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
}
BENCHMARK(BM_RecordAndReplay);

void BM_DirectKitCalls(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Direct();
  state.SetItemsProcessed(int64_t(state.iterations()) * kCommands);
}
BENCHMARK(BM_DirectKitCalls);

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("physics command list bench",
                                  "the actors after the replay and after the direct calls", s.DifferingState());
  const auto t = orvix::bench::TimeAlternated([&] { s.RecordAndReplay(); }, [&] { s.Direct(); }, 101);
  orvix::bench::PrintAgainstFloor("record and replay of 10,000 mixed commands", t.first_median, kCommands, "command",
                                  "the same kit calls made directly", t.second_median);
  // The kit calls dominate both sides; recording copies two to five words per command and the
  // replay reads them back and dispatches, which should stay within half the calls' own cost.
  constexpr double kDirectGoal = 1.5;
  orvix::bench::ReportGoal("record and replay of 10,000 physics commands, time over direct kit calls",
                           t.first_median / t.second_median, orvix::bench::Goal::kAtMost, kDirectGoal);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
