// One animation tick, all seven stages of the playback pass and the pose application, for 100
// characters on the standard tree each playing three weighted clips (a pair fading out under a
// third) of a root track and 40 bone tracks, against two peers timed in the same run: a memcpy of
// the bytes the tick writes (each character's frame A and three sample frames, and its skin
// palette), and the plain clip evaluation loop (AnimEvalClip of the same three clips per character
// into frame B), which shows what the stages add to the sampling of the tracks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/characters/anim_events.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/clip_evaluation.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/render/pose_record.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/game/characters/weighted_clips_scene.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::characters;
using orvix::be;
using tarn::core::GuestRef;
using Scene = tarn::test::WeightedClipsScene;

constexpr uint32_t kCharacters = 100;
constexpr uint32_t kBones = 40;
constexpr float kStep = 1.0f / 60;
// Frame A and one sample frame per clip.
constexpr uint32_t kFramesWritten = 1 + Scene::kClips;
constexpr float kClipTime = 11.5f;

struct Setup {
  tarn::test::GuestProgram program{"anim full tick bench"};
  uint32_t work = 0, eval_record = 0, output = 0;
  // The clip evaluation loop's own record, bound to an animated character, and one entered state
  // per clip with its bone tracks bound to the bones in order (its object has no skeleton to bind
  // them by id).
  uint32_t clip_record = 0;
  uint32_t states[Scene::kClips] = {};
  Scene scene{[this](uint32_t size) { return orvix::bench::GuestZeroed(program, size, "the scene"); }, kBones, 121};
  std::vector<uint8_t> source, copy;  // the floor's bytes

  Setup() {
    AnimPlaybackStartup();
    if (*g_anim_standard_tree == 0) program.Fail("no standard tree");
    work = Zeroed(sizeof(AnimPassWork), "the work record");
    AnimPassWorkInit(work);
    eval_record = Zeroed(sizeof(CharacterEvalRecord), "the evaluation record");
    GuestRef<AnimPassWork>(work).eval_record = eval_record;
    output = Zeroed(sizeof(EventList), "the event list");
    for (uint32_t i = 0; i < kCharacters; ++i) {
      Scene::Play play;
      play.phase = 0.1f + 0.8f * float(i) / float(kCharacters);
      if (scene.AddCharacter(play).object == 0) program.Fail("no character");
    }
    // One tick first: the clip cursors, snapshots and palettes exist from then on.
    Tick();
    if (GuestRef<AnimPassWork>(work).samples.count != Scene::kClips) {
      std::fprintf(stderr, "anim full tick bench: the tick gathered %u clip requests, not %u\n",
                   unsigned(GuestRef<AnimPassWork>(work).samples.count), Scene::kClips);
    }
    const size_t bytes = size_t(kFramesWritten) * sizeof(PoseFrame) + size_t(kBones) * tarn::render::kPoseMatrixSize;
    source.assign(bytes * kCharacters, 1);
    copy.assign(source.size(), 0);
    ClipLoopSetup();
  }

  uint32_t Zeroed(uint32_t size, const char* what) { return orvix::bench::GuestZeroed(program, size, what); }

  void ClipLoopSetup() {
    const uint32_t object = Zeroed(0x200, "the clip loop's object");
    const uint32_t character = Zeroed(sizeof(AnimRecord), "the clip loop's character");
    GuestRef<AnimRecord>(character).state_flags = kCharacterAnimated;
    const uint32_t binding = Zeroed(sizeof(AnimBinding), "the clip loop's binding");
    GuestRef<AnimBinding>(binding).game_object = object;
    GuestRef<AnimBinding>(binding).character_record = character;
    clip_record = Zeroed(sizeof(CharacterEvalRecord), "the clip loop's evaluation record");
    CharacterEvalBind(clip_record, binding);
    const uint32_t slot = Zeroed(4, "a state slot");
    const uint32_t time = Zeroed(4, "a time");
    for (uint32_t c = 0; c < Scene::kClips; ++c) {
      GuestRef<be<uint32_t>>(slot) = 0;
      GuestRef<be<float>>(time) = 0.0f;
      if (AnimSegmentEnter(clip_record, scene.segment(c), slot, time, 0, 0, 0, 0) != 1) program.Fail("a clip did not enter");
      states[c] = GuestRef<be<uint32_t>>(slot);
      for (uint32_t i = 0; i < kBones; ++i)
        GuestRef<AnimTrackCursor>(GuestRef<AnimLeafPlayback>(states[c]).cursors[i + 1]).target = uint8_t(i);
      GuestRef<be<float>>(time) = kClipTime;
      if (AnimSegmentEvaluate(clip_record, scene.segment(c), states[c], time, 0, 0, 0, 0) != 1)
        program.Fail("the time is not in a clip");
    }
  }

  void Tick() const {
    for (const Scene::Character& c : scene.characters())
      AnimPassCharacter(c.anim_record, 0, work, c.object, 1, output, kStep);
  }
  void ClipLoop() const {
    const uint32_t frame_b = clip_record + uint32_t(offsetof(CharacterEvalRecord, frame_b));
    for (uint32_t i = 0; i < kCharacters; ++i) {
      for (uint32_t c = 0; c < Scene::kClips; ++c) {
        PoseFrameReset(frame_b);
        AnimEvalClip(clip_record, frame_b, states[c], scene.segment(c));
      }
    }
  }
  void Floor() { std::memcpy(copy.data(), source.data(), source.size()); }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_AnimFullTick(benchmark::State& state) {
  const Setup& s = Shared();
  for (auto _ : state) {
    s.Tick();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AnimFullTick);

void BM_MemcpyOfTheWrittenFramesAndPalettes(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    s.Floor();
    benchmark::DoNotOptimize(s.copy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyOfTheWrittenFramesAndPalettes);

void BM_ClipEvaluationLoop(benchmark::State& state) {
  const Setup& s = Shared();
  for (auto _ : state) {
    s.ClipLoop();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClipEvaluationLoop);

void Report() {
  Setup& s = Shared();
  // Rounds of about five milliseconds: the copy's 7 MB leave the caches cold for a round's first
  // tick, which four ticks share.
  const auto floor_call = [&] {
    s.Floor();
    benchmark::DoNotOptimize(s.copy.data());
  };
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Tick(); }, 4, floor_call, 40);
  const double tick = timed.first, floor = timed.second;
  const double clips = orvix::bench::SecondsPerCall([&] { s.ClipLoop(); }, 20, 5);
  char work[128];
  std::snprintf(work, sizeof(work), "one seven-stage tick of %u characters, %u weighted clips of %u bones each",
                kCharacters, Scene::kClips, kBones);
  char floor_name[96];
  std::snprintf(floor_name, sizeof(floor_name), "memcpy of the %zu frame and palette bytes it writes", s.source.size());
  orvix::bench::PrintAgainstFloor(work, tick, kCharacters, "character", floor_name, floor);
  std::printf("the same tick against %u AnimEvalClip calls of the same clips: %.2f ms vs %.2f ms: %.1fx\n",
              kCharacters * Scene::kClips, tick * 1e3, clips * 1e3, tick / clips);
  // regression bound: no goal was set
  orvix::bench::ReportBound("animation: seven-stage tick of 100 characters / memcpy of what it writes", tick / floor,
                            orvix::bench::Goal::kAtMost, 17.0);
  // regression bound: no goal was set
  orvix::bench::ReportBound("animation: seven-stage tick of 100 characters / AnimEvalClip calls of its clips",
                            tick / clips, orvix::bench::Goal::kAtMost, 3.5);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
