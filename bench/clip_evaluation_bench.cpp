// One clip of 60 bone tracks evaluated into frame B (translations dense, keyed or constant; rotations
// dense, keyed packed, dense packed or constant; every other bone a smooth Hermite scale) against
// the same interpolation in a plain host loop over the same keys unpacked into host floats, the key
// indices found beforehand as the cursors are. Both sides are timed in one run; the report also
// gives how far the two sides' results lie apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/clip_evaluation.h"
#include "game/characters/clip_playback_state.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/curve_track.h"
#include "game/characters/pose_frame.h"
#include "game/characters/transform_sampling.h"
#include "game/core/guest_ref.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/track_sets/track_set_writer.h"

namespace {

using namespace tarn::characters;
using orvix::be;
using tarn::core::GuestRef;
using TM = TangentMode;

// Must fit in a byte: the track count and the cursor targets are cast to uint8_t. The mix of
// channels repeats every 12 bones, so 60 bones hold five whole rounds: 20 of each translation
// form, 15 of each rotation kind and 30 with a scale.
constexpr uint32_t kBones = 60;
constexpr uint16_t kFrames = 33;
constexpr uint16_t kKeyStep = 4;  // keyed tracks: a key every 4 frames
// 32 / 4 + 1 = 9 keys, at frames 0, 4, ... 32. The last key falls on the last frame only because
// kFrames - 1 is a multiple of kKeyStep; with 35 frames the keys would still end at 32 and leave
// frames 33 and 34 uncovered.
constexpr uint32_t kKeys = (kFrames - 1) / kKeyStep + 1;
// Lies between two frames and between two keys, so that dense and keyed tracks both really
// interpolate, and far enough from the ends for the Hermite to have a neighbouring key on each
// side.
constexpr float kTime = 17.4f;

using V3 = std::array<float, 3>;
using Q4 = std::array<float, 4>;

// A bone's channels as the host loop holds them.
enum class Form { kDense, kKeyed, kConst };
// The three channels are chosen independently. A form fixes how many elements its vector holds:
// kFrames, kKeys or 1. The scale vectors stay empty unless has_scale is set.
struct HostBone {
  Form translation_form;
  std::vector<V3> translations;  // per frame, per key, or one
  Form rotation_form;
  std::vector<Q4> rotations;
  bool has_scale = false;
  std::vector<float> scale_frames, scale_values;
};
struct HostOut {
  V3 translation;
  Q4 rotation;
  float scale_x;
};

// HostEvaluate uses this form for translations, while rotations use (1 - u) * a + u * b. The two
// round differently, and the report allows a disagreement of only 1e-6, so they are not freely
// interchangeable.
float Lerp(float a, float b, float u) { return a + u * (b - a); }

// Normalized linear blend along the shorter arc. The first operand is taken by value because it
// may be negated: q and -q are the same rotation, but Disagreement compares component by
// component, so negating b instead would give the opposite signs and count as a large difference.
Q4 NlerpShortArc(Q4 a, const Q4& b, float u) {
  if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0.0f)
    for (float& c : a) c = -c;
  Q4 r;
  for (int k = 0; k < 4; ++k) r[k] = (1.0f - u) * a[k] + u * b[k];
  // No test for zero is needed with unit inputs and u from 0 to 1: after the flip the dot product
  // is not negative, so the squared length is at least (1 - u)^2 + u^2, which is never below one
  // half.
  const float g = 1.0f / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  for (float& c : r) c *= g;
  return r;
}

// The smooth-tangent cubic of keys k and k + 1, with the previous and the next-but-one keys.
float HostHermite(const HostBone& b, uint32_t k, float time) {
  // Key k + 1 must exist. Keys k - 1 and k + 2 are optional, and are tested for before they are
  // read.
  const std::vector<float>& t = b.scale_frames;
  const std::vector<float>& y = b.scale_values;
  const float D = y[k + 1] - y[k];
  const float r = 1.0f / (t[k + 1] - t[k]);
  const float slope = D * r;
  const float m0 = k > 0 ? (y[k + 1] - y[k - 1]) / (t[k + 1] - t[k - 1]) : slope;
  const float m1 = k + 2 < t.size() ? (y[k + 2] - y[k]) / (t[k + 2] - t[k]) : -slope;
  const float u = r * (time - t[k]);
  // Passes through both keys whatever the slopes: u = 0 leaves y[k], and at u = 1 the m0 and m1
  // terms cancel, leaving y[k] + D = y[k + 1].
  return y[k] + u * (m0 + u * ((3.0f * D - 2.0f * m0 - m1) + u * (m0 + m1 - 2.0f * D)));
}

// The indices are worked out once for all bones, since every dense track shares the frames and
// every keyed track the key step. For 17.4: frame 17 with u about 0.4, and key 4 (frame 16) with u
// about 1.4 / 4 = 0.35. Nothing is clamped, so time must be at least 0 and below 32; at 32 both i0
// + 1 reads would run past the last element.
void HostEvaluate(const std::vector<HostBone>& bones, float time, HostOut* out) {
  const uint32_t frame = uint32_t(time);
  const float frame_u = time - float(frame);
  const uint32_t key = frame / kKeyStep;
  const float key_u = (time - float(key * kKeyStep)) * (1.0f / float(kKeyStep));
  for (size_t i = 0; i < bones.size(); ++i) {
    const HostBone& b = bones[i];
    HostOut& o = out[i];
    // Constant tracks get index 0 and the keyed factor, but their callers return element 0 without
    // using either.
    const auto pick = [&](Form f, uint32_t& i0, float& u) {
      i0 = f == Form::kDense ? frame : f == Form::kKeyed ? key : 0;
      u = f == Form::kDense ? frame_u : key_u;
    };
    uint32_t i0;
    float u;
    pick(b.translation_form, i0, u);
    if (b.translation_form == Form::kConst) {
      o.translation = b.translations[0];
    } else {
      const V3& a = b.translations[i0];
      const V3& c = b.translations[i0 + 1];
      o.translation = {Lerp(a[0], c[0], u), Lerp(a[1], c[1], u), Lerp(a[2], c[2], u)};
    }
    // Picked again because a bone's rotation may have another form than its translation.
    pick(b.rotation_form, i0, u);
    o.rotation =
        b.rotation_form == Form::kConst ? b.rotations[0] : NlerpShortArc(b.rotations[i0], b.rotations[i0 + 1], u);
    // The scale keys sit on the same step as the other keyed tracks, so the shared key index
    // serves here too. A bone without a scale reports 1, as Disagreement assumes for the guest
    // side.
    o.scale_x = b.has_scale ? HostHermite(b, key, time) : 1.0f;
  }
}

// Builds the same clip twice from one stream of random values, as guest tracks and as host
// vectors, then enters the guest clip and moves it to kTime. After the constructor only frame B
// changes, so Evaluate can be repeated with the same result.
struct Setup {
  tarn::test::GuestProgram program{"clip evaluation bench"};
  uint32_t record = 0, clip = 0, state_slot = 0, time = 0;
  std::vector<HostBone> host;

  // Copies a written track body into guest memory behind its header and returns the guest address.
  // The body's size must fit in 16 bits.
  uint32_t Curve(const tarn::tools::TrackData& body) {
    const uint32_t size = uint32_t(sizeof(CurveTrack) + body.bytes.size());
    const uint32_t track = orvix::bench::GuestZeroed(program, size, "a track");
    Track(track).kind = body.kind;
    Track(track).body_size = uint16_t(body.bytes.size());
    for (size_t i = 0; i < body.bytes.size(); ++i) GuestRef<uint8_t>(TrackBody(track) + uint32_t(i)) = body.bytes[i];
    // Comes last: it is given only the track's address, so the header and the copied bytes must
    // already be in place.
    CurveTrackSwapBody(track);
    return track;
  }
  // The rotations the guest track holds, unpacked (packed kinds decoded once, here).
  std::vector<Q4> Unpacked(uint32_t track, uint32_t count, bool keyed) {
    std::vector<Q4> out;
    for (uint32_t i = 0; i < count; ++i) {
      const PackedRotation& p = *TrackElement<PackedRotation>(track, i * uint32_t(sizeof(PackedRotation)));
      const tarn::math::Vec4f q = PackedRotationDecode(p, keyed ? kKeyedPackedRotation : kDensePackedRotation);
      out.push_back({q[0], q[1], q[2], q[3]});
    }
    return out;
  }

  Setup() {
    // The fixed seed gives the same clip on each run with a given standard library. Adding or
    // moving a draw changes every value drawn after it.
    std::mt19937 rng(117);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::normal_distribution<float> gauss;
    const auto unit = [&] {
      // Four normal values scaled to length 1 give directions spread evenly over the unit sphere,
      // so some neighbouring rotations have a negative dot product and take the sign flip.
      Q4 q{gauss(rng), gauss(rng), gauss(rng), gauss(rng)};
      const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      for (float& c : q) c /= n;
      return q;
    };
    std::vector<uint32_t> tracks;
    for (uint32_t b = 0; b < kBones; ++b) {
      HostBone h;
      std::vector<AnimChannel> channels;
      // Relies on the order of the enumerators: remainder 0 is dense, 1 keyed and 2 constant.
      h.translation_form = Form(b % 3);
      const uint32_t n_t = h.translation_form == Form::kDense   ? kFrames
                           : h.translation_form == Form::kKeyed ? kKeys
                                                                : 1;
      for (uint32_t i = 0; i < n_t; ++i) h.translations.push_back({value(rng), value(rng), value(rng)});
      uint32_t t_curve;
      if (h.translation_form == Form::kDense) {
        t_curve = Curve(tarn::tools::DenseVector3Track(h.translations));
      } else if (h.translation_form == Form::kKeyed) {
        std::vector<tarn::tools::LinearVector3KeyDesc> keys;
        for (uint32_t i = 0; i < kKeys; ++i) keys.push_back({uint16_t(i * kKeyStep), h.translations[i]});
        t_curve = Curve(tarn::tools::LinearVector3Track(keys));
      } else {
        t_curve = Curve(tarn::tools::ConstVector3Track(h.translations[0]));
      }
      channels.push_back({uint32_t(TransformChannelId::kTranslation), 0, t_curve});

      uint32_t r_curve;
      // Scales go to even bones only, so they meet the two dense rotation kinds (cases 0 and 2),
      // never the keyed or constant ones.
      switch (b % 4) {
        case 0: {
          h.rotation_form = Form::kDense;
          for (uint32_t i = 0; i < kFrames; ++i) h.rotations.push_back(unit());
          r_curve = Curve(tarn::tools::DenseQuatTrack(h.rotations));
          break;
        }
        case 1: {
          h.rotation_form = Form::kKeyed;
          std::vector<tarn::tools::PackedQuatKeyDesc> keys;
          for (uint32_t i = 0; i < kKeys; ++i) keys.push_back({uint16_t(i * kKeyStep), unit()});
          r_curve = Curve(tarn::tools::KeyedPackedQuatTrack(keys));
          // The host takes the rotations back from the packed track instead of keeping the ones
          // drawn. Packing loses precision, and with the original values that loss would show up
          // as disagreement between the two sides.
          h.rotations = Unpacked(r_curve, kKeys, true);
          break;
        }
        case 2: {
          h.rotation_form = Form::kDense;
          std::vector<Q4> frames;
          for (uint32_t i = 0; i < kFrames; ++i) frames.push_back(unit());
          r_curve = Curve(tarn::tools::DensePackedQuatTrack(frames));
          h.rotations = Unpacked(r_curve, kFrames, false);
          break;
        }
        default:
          h.rotation_form = Form::kConst;
          h.rotations.push_back(unit());
          r_curve = Curve(tarn::tools::ConstQuatTrack(h.rotations[0]));
          break;
      }
      channels.push_back({uint32_t(TransformChannelId::kRotation), 0, r_curve});

      if (b % 2 == 0) {
        h.has_scale = true;
        std::vector<tarn::tools::HermiteKeyDesc> keys;
        for (uint32_t i = 0; i < kKeys; ++i) {
          h.scale_frames.push_back(float(i * kKeyStep));
          // value gives -2 to 2, so the scales lie between 0.5 and 1.5.
          h.scale_values.push_back(1.0f + 0.25f * value(rng));
          keys.push_back({uint16_t(i * kKeyStep), h.scale_values.back(), TM::kSmooth, TM::kSmooth});
        }
        channels.push_back({uint32_t(TransformChannelId::kScaleX), 0, Curve(tarn::tools::HermiteTrack(keys))});
      }

      // The track's size depends on its channel count, two or three here, so it is allocated only
      // after all the channels are gathered.
      const uint32_t size = AnimTrackSize(uint32_t(channels.size()));
      const uint32_t track = orvix::bench::GuestZeroed(program, size, "a bone track");
      AnimTrack& t = GuestRef<AnimTrack>(track);
      t.kind = AnimTrackKind::kBone;
      t.channel_count = uint8_t(channels.size());
      for (size_t j = 0; j < channels.size(); ++j) t.channels[j] = channels[j];
      tracks.push_back(track);
      host.push_back(std::move(h));
    }

    clip = orvix::bench::GuestZeroed(program, AnimSegmentSize(kBones), "the clip");
    AnimSegment& s = GuestRef<AnimSegment>(clip);
    s.reference_count = 1;
    s.frame_count = kFrames;
    s.track_count = uint8_t(kBones);
    for (uint32_t i = 0; i < kBones; ++i) s.tracks[i] = tracks[i];

    const uint32_t object = orvix::bench::GuestZeroed(program, 0x200, "the game object");
    const uint32_t character = orvix::bench::GuestZeroed(program, sizeof(AnimRecord), "the character");
    GuestRef<AnimRecord>(character).state_flags = kCharacterAnimated;
    const uint32_t binding = orvix::bench::GuestZeroed(program, sizeof(AnimBinding), "the binding");
    GuestRef<AnimBinding>(binding).game_object = object;
    GuestRef<AnimBinding>(binding).character_record = character;
    record = orvix::bench::GuestZeroed(program, sizeof(CharacterEvalRecord), "the evaluation record");
    CharacterEvalBind(record, binding);

    // Entered at 0, bound bone i to track i, then set to the time: the set moves bound cursors.
    state_slot = orvix::bench::GuestZeroed(program, 4, "the state slot");
    time = orvix::bench::GuestZeroed(program, 4, "the time");
    GuestRef<be<float>>(time) = 0.0f;
    // The state's address is delivered through state_slot, so state() means nothing before this
    // call has succeeded.
    if (AnimSegmentEnter(record, clip, state_slot, time, 0, 0, 0, 0) != 1) program.Fail("the clip did not enter");
    const uint32_t state = GuestRef<be<uint32_t>>(state_slot);
    for (uint32_t i = 0; i < kBones; ++i)
      GuestRef<AnimTrackCursor>(GuestRef<AnimLeafPlayback>(state).cursors[i]).target = uint8_t(i);
    GuestRef<be<float>>(time) = kTime;
    if (AnimSegmentEvaluate(record, clip, state, time, 0, 0, 0, 0) != 1) program.Fail("the time is not in the clip");
    PoseFrameReset(frame_b());
  }

  // Read from guest memory on each call, so the timed guest side includes this one load.
  uint32_t state() const { return GuestRef<be<uint32_t>>(state_slot); }
  // Frame B is a part of the evaluation record, not an allocation of its own.
  uint32_t frame_b() const { return record + uint32_t(offsetof(CharacterEvalRecord, frame_b)); }
  // The frame is reset once, in the set-up: bone tracks only set flags and overwrite values.
  void Evaluate() const { AnimEvalClip(record, frame_b(), state(), clip); }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_AnimEvalClip(benchmark::State& state) {
  // Fetched before the loop, which keeps the building of the clip out of the timing.
  const Setup& s = Shared();
  for (auto _ : state) {
    s.Evaluate();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AnimEvalClip);

void BM_HostLoop(benchmark::State& state) {
  const Setup& s = Shared();
  std::vector<HostOut> out(kBones);
  for (auto _ : state) {
    HostEvaluate(s.host, kTime, out.data());
    // Lets the buffer's address escape; only then does ClobberMemory force the compiler to carry
    // out the stores into it on every pass.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostLoop);

// The largest difference of a component between the two sides.
float Disagreement(const Setup& s, const std::vector<HostOut>& out) {
  // Reads whatever the last Evaluate left in frame B, so the caller must have run both sides at
  // the same time value.
  const PoseFrame& f = GuestRef<PoseFrame>(s.frame_b());
  float worst = 0.0f;
  for (uint32_t i = 0; i < kBones; ++i) {
    const BoneSample& b = f.bones[i];
    // The scale counts only where the bone's flag is set, and only its x is compared, the one
    // scale channel that the clip has.
    const float guest[] = {b.translation.x, b.translation.y, b.translation.z, b.rotation.x, b.rotation.y,
                           b.rotation.z,    b.rotation.w,    b.has_scale != 0 ? float(b.scale.x) : 1.0f};
    const HostOut& h = out[i];
    const float host[] = {h.translation[0], h.translation[1], h.translation[2], h.rotation[0],
                          h.rotation[1],    h.rotation[2],    h.rotation[3],    h.scale_x};
    for (int k = 0; k < 8; ++k) worst = std::max(worst, std::fabs(guest[k] - host[k]));
  }
  return worst;
}

// Runs each side once and checks that they agree before timing them, so a ratio is printed only
// for equal work. It needs nothing from the benchmarks that ran before it.
void Report() {
  const Setup& s = Shared();
  std::vector<HostOut> out(kBones);
  s.Evaluate();
  HostEvaluate(s.host, kTime, out.data());
  // Both sides round the same operations: a difference past a few units of the last place is a fault.
  orvix::bench::RequireAgreement("clip evaluation bench", "AnimEvalClip against the host loop", Disagreement(s, out),
                                 1e-6);
  const auto medians = orvix::bench::AlternatedSecondsPerCall([&] { s.Evaluate(); }, 2000,
                                                              [&] {
                                                                HostEvaluate(s.host, kTime, out.data());
                                                                benchmark::DoNotOptimize(out.data());
                                                              },
                                                              2000);
  // Both are seconds per call, the guest side first because it was passed first; a call covers all
  // 60 bones.
  const double eval = medians.first, host = medians.second;
  std::printf("AnimEvalClip, %u bones into frame B: %.2f us; host loop over unpacked floats %.2f us; ratio %.1f\n",
              kBones, eval * 1e6, host * 1e6, eval / host);
  // regression bound: no goal was set
  orvix::bench::ReportBound("AnimEvalClip of 60 bones / host loop over unpacked floats", eval / host,
                            orvix::bench::Goal::kAtMost, 16.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
