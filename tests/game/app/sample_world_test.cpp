// The sample title's start world, read from the sample archive through the game's own start-up
// and loaders: the placed objects with their render objects, mesh sets, mesh resources, material
// and texture; the light; the section's ambient colour; the frame summary's count of them; the
// scripted object with its class, whose thread counts the ticks it runs; the effect object, whose
// batch binding holds the archive's effect template and the instance built from it; the agent's
// record with the parameters the archive gives it; the area in the start world's section; the
// animated object's sequence, whose part names and holds its clip; the objects in the active and
// shown lists once the world is in play; and a few hundred frames of it through the job system,
// judged by their outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/frame_counters.h"
#include "game/app/job_queue.h"
#include "game/app/time_stamp_table.h"
#include "game/app/world_bands.h"
#include "game/app/world_controller.h"
#include "game/app/world_destroy.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/app/world_switch.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_lookup.h"
#include "game/areas/area_object.h"
#include "game/areas/path_points.h"
#include "game/areas/route_search_run.h"
#include "game/areas/table_record.h"
#include "game/areas/world_find_area.h"
#include "game/characters/playback/anim_record.h"
#include "game/characters/playback/anim_segment.h"
#include "game/characters/playback/clip_records.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/pose_frame.h"
#include "game/characters/character_side_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_block_index.h"
#include "game/core/heap_state.h"
#include "game/math/types.h"
#include "game/core/movie_threads.h"
#include "game/natives/mesh_part_index.h"
#include "game/natives/movie_natives.h"
#include "game/render/movie_list_nodes.h"
#include "game/render/movie_object.h"
#include "game/natives/world_view_natives.h"
#include "game/objects/anim_sets.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "game/objects/object_placement.h"
#include "game/physics/body_queries.h"
#include "game/physics/physics_body.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_actor_records.h"
#include "orvix/physics/kit.h"
#include "game/render/batch_instance.h"
#include "game/render/renderer.h"
#include "game/render/query_boxes.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/query_channels.h"
#include "game/scene/scene_renderer.h"
#include "game/save/save_manager.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_pool.h"
#include "game/render/frame_step_records.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/material_record.h"
#include "game/render/material_set.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "game/render/node_table.h"
#include "game/render/object_light_links.h"
#include "game/render/pose_record.h"
#include "game/render/texture_slot.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/shadows/lighting_record.h"
#include "game/script/component_descriptor.h"
#include "game/script/native_call.h"
#include "game/script/component_set.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_owner_pages.h"
#include "game/ui/element_records.h"
#include "game/ui/element_text.h"
#include "orvix/console/gpu_counters.h"
#include "orvix/console/heap_usage.h"
#include "orvix/physics/kit_counters.h"
#include "orvix/physics/kit_records.h"
#include "game/sound/ambient/ambient_area.h"
#include "game/sound/apib/ambient_api.h"
#include "game/sound/apib/ambient_area_entries.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_instance_slots.h"
#include "game/sound/manager/sound_playback.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_output_start.h"
#include "game/sound/output/sound_platform_voice.h"
#include "orvix/audio/sdl_audio_sink.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/sound_front_end.h"
#include "orvix/audio/sdl_audio_system.h"
#include "orvix/console/audio.h"
#include "game/scene/scene_frame.h"
#include "tests/support/fixed_frame_step.h"
#include "tests/support/log_capture.h"
#include "tests/game/app/app_test_support.h"
#include "tests/support/audio_tap_recorder.h"
#include "tests/support/heap_walker.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/data_archive/sample_interface.h"
#include "tools/mesh_stream/sample_scenery.h"
#include "tools/sound_data/sample_loop_data.h"
#include "tools/sound_data/sample_multi_track_data.h"
#include "tools/sound_data/sample_resident_data.h"
#include "tools/sound_data/sample_sound_data.h"

namespace tarn::app::test {
namespace {

using Bits = objects::ObjectTypeBits;
constexpr float kQuarterTurn = 1.5707964f;

class SampleWorldTest : public AppTest {
 protected:
  // The campaign program's start-up on the sample archive; the start world, 0 when none.
  uint32_t Start() {
    folder_.Write("Brumo.big", tools::SampleArchive());
    folder_.Write(tools::kSampleMoviePath, tools::SampleMovie());
    const uint32_t app = NewApp();
    CopyText(App().archive_name, kAppTextBytes, "game:\\Brumo.big");
    AppStartup(app);
    return *kCurrentWorld;
  }
  std::vector<uint32_t> PlacedObjects(uint32_t world) {
    const WorldListRecord& l = At<WorldRecord>(world).placed_list;
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < l.count; ++i) objects.push_back(At<orvix::be<uint32_t>>(l.data + 8 * i));
    return objects;
  }
  objects::GameObject& O(uint32_t object) { return At<objects::GameObject>(object); }
  // What the game heap has handed out: the bytes of its blocks, a large one (of the size the heap
  // maps on its own) counted by the mapping pages it takes. A large request lands in a free chunk of
  // the arena that fits or in pages of its own, whichever the heap meets first: when a world's
  // unload frees such a chunk, which of the next world's large blocks takes it (its physics pools,
  // the loader's buffers) goes by which thread asks first. The arena's used bytes and the mapped
  // bytes then moved by the pages' rounding (9,696 bytes, a 550,400-byte pool and a 344,096-byte
  // block trading places) though the same blocks were there.
  static uint64_t GameHeapHandedOut() {
    constexpr uint64_t kPage = core::kHeapPageSize;
    const auto pages = [](uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
    const core::HeapLockScope lock;
    uint64_t bytes = 0;
    for (uint32_t b = core::HeapBlockIndexAtOrBelow(0xFFFFFFFF); b != 0; b = core::HeapBlockIndexAtOrBelow(b - 1)) {
      const uint32_t size = core::Block(b).size();
      bytes += size >= core::kHeapMapThreshold ? pages(size) : size;
    }
    return bytes;
  }
  // The placed object whose type word has all of bits, 0 when none has.
  uint32_t PlacedWith(uint32_t world, uint32_t bits) {
    for (const uint32_t object : PlacedObjects(world)) {
      if ((O(object).type & bits) == bits) return object;
    }
    return 0;
  }
  // The scripted object: the first placed object with a script that is no light (the sun's class
  // only sets its cascades).
  uint32_t ScriptedObject(uint32_t world) {
    for (const uint32_t object : PlacedObjects(world)) {
      if ((O(object).type & Bits::kComponentSet) && !(O(object).type & Bits::kLoadedRecord)) return object;
    }
    return 0;
  }
  // The same among those standing at height z.
  uint32_t PlacedWith(uint32_t world, uint32_t bits, float z) {
    for (const uint32_t object : PlacedObjects(world)) {
      if ((O(object).type & bits) == bits && float(Position(object).z) == z) return object;
    }
    return 0;
  }
  // The angle about z of the skeleton's second node in the object's pose (NaN without a pose).
  float TurnedNodeAngle(uint32_t object) {
    const uint32_t render = O(object).render;
    const uint32_t pose = render != 0 ? uint32_t(At<render::RenderObject>(render).pose) : 0u;
    if (pose == 0 || At<render::PoseRecord>(pose).node_count < 2 || At<render::PoseRecord>(pose).node_matrices == 0) {
      return std::nanf("");
    }
    const math::Matrix44& m = At<math::Matrix44>(At<render::PoseRecord>(pose).node_matrices + render::kPoseMatrixSize);
    return std::atan2(float(m.m[0][1]), float(m.m[0][0]));
  }
  math::Vec3 Position(uint32_t object) { return At<math::Vec3>(O(object).transform + objects::kMatrixTranslationOffset); }
  // The animated object with the movie's screen: the walker (the agent) is animated too.
  uint32_t AnimatedObject(uint32_t world) {
    for (const uint32_t object : PlacedObjects(world)) {
      if ((O(object).type & (Bits::kAnimation | Bits::kAreaQuery)) == Bits::kAnimation) return object;
    }
    return 0;
  }
  // The swing of the walker's leg (0 or 1) in its pose, about the axis across its route: the angle of
  // the leg node's z axis from upright towards the route's direction (NaN without a pose).
  float LegSwing(uint32_t walker, uint32_t leg) {
    const uint32_t render = O(walker).render;
    const uint32_t pose = render != 0 ? uint32_t(At<render::RenderObject>(render).pose) : 0u;
    if (pose == 0 || At<render::PoseRecord>(pose).node_count < 3 || At<render::PoseRecord>(pose).node_matrices == 0) {
      return std::nanf("");
    }
    const math::Matrix44& m =
        At<math::Matrix44>(At<render::PoseRecord>(pose).node_matrices + (1 + leg) * render::kPoseMatrixSize);
    const float dx = tools::kSampleAgentGoal[0] - tools::kSampleAgentPosition[0];
    const float dy = tools::kSampleAgentGoal[1] - tools::kSampleAgentPosition[1];
    const float forward = (float(m.m[2][0]) * dx + float(m.m[2][1]) * dy) / std::hypot(dx, dy);
    return std::atan2(forward, float(m.m[2][2]));
  }
};

// What the start's sounds left on the audio device: the front left, right and centre channels of
// every pass the console audio library's feed thread mixed while the frames ran, gathered from its
// tap after each frame, and the frame summary's sound counters.
struct HeardSound {
  std::vector<float> left, right, centre;
  uint64_t passes = 0;  // mixed while the frames ran
  uint64_t playing_before = 0, playing_most = 0, playing_after = 0;
  uint64_t mixed = 0;  // "voices mixed" while the frames ran
  // Each sound the start plays (by SampleScriptSound): the handle it kept, whether its leaf was
  // seen in some frame with a direct voice that is a slot of the manager's sound, and whether the
  // leaf is still listed once the frames have run.
  struct Started {
    uint32_t handle = 0;
    bool slot_seen = false;
    bool leaf_after = false;
    // The scripted object's x in the first and the last frame after which the leaf was listed.
    float carrier_first_x = NAN, carrier_last_x = NAN;
    // After each of those frames: the device frames heard by then and the object's x. A loaded
    // machine's frames are uneven, so where the object was is read from here, not from the time.
    std::vector<std::pair<size_t, float>> carrier_track;
  };
  std::array<Started, tools::kSampleScriptSoundCount> sounds{};
  const Started& Of(tools::SampleScriptSound sound) const { return sounds[size_t(sound)]; }
  uint32_t manager_sounds_most = 0;  // the most sounds the manager played after a frame
  uint32_t manager_sounds_after = 0;
  // The ambient area the scripted object carries: the frames after which it was listed, and in
  // which its bed voice or a one-shot was an engine instance; whether any is left after the frames.
  uint32_t area_frames = 0, bed_frames = 0, one_shot_frames = 0;
  bool area_after = false, bed_after = false;
  orvix::console::Audio3DListener listener{};  // the output layer's listener after the frames
  std::chrono::microseconds longest_frame{0};  // the longest frame step with its pause, while fed
  // Passes in which the output ring's voice ran past what the output thread had written, while the
  // frames ran: a loaded machine may run that thread late, and those passes play silence.
  uint64_t ring_underruns = 0;
  // Whether what was heard is without such gaps, so that a sound's level in every window of it
  // can be judged; the most band windows the gaps may have added to a sound's span.
  bool Continuous() const { return ring_underruns == 0; }
  size_t GapWindows() const;
};

// The passes so far in which the output ring's voice found nothing new written; 0 without a ring.
uint64_t RingUnderruns() {
  const uint32_t device = core::GuestRef<orvix::be<uint32_t>>(sound::SoundOutputDeviceSlotAddress());
  if (device == 0) return 0;
  const uint32_t ring = core::GuestRef<sound::SoundOutputThread>(device).ring_voice;
  if (ring == 0) return 0;
  return orvix::console::AudioVoiceUnderruns(core::GuestRef<sound::SoundOutPlatformVoice>(ring).library_voice);
}

// The ambient areas listed and, of the first, whether its bed's first voice and any one-shot
// are instances of the engine, read under the lock the frame's ambient pass takes.
struct AmbientSeen {
  bool area = false, bed = false, one_shot = false;
};
AmbientSeen AmbientNow() {
  const sound::SoundLockAScope lock;
  AmbientSeen seen;
  const sound::SoundList& areas = core::GuestRef<sound::SoundList>(sound::AmbientAreaList());
  if (areas.count == 0 || areas.head == 0) return seen;
  seen.area = true;
  const uint32_t area = core::GuestRef<sound::SoundListNode>(areas.head).payload;
  const sound::AmbientArea& a = core::GuestRef<sound::AmbientArea>(area);
  const int32_t context = int32_t(uint32_t(sound::g_ambient_layer->contexts[sound::kAmbientObjectPlain]));
  const auto playing = [context](uint32_t block) { return sound::SoundKeyInstanceExists(int32_t(block), context) != 0; };
  if (a.bed_count != 0 && a.bed_voices != 0) {
    seen.bed = playing(a.bed_voices + uint32_t(offsetof(sound::AmbientBedVoice, block)));
  }
  for (uint32_t node = a.one_shots.head; node != 0 && !seen.one_shot;
       node = core::GuestRef<sound::SoundListNode>(node).next) {
    const uint32_t one_shot = core::GuestRef<sound::SoundListNode>(node).payload;
    seen.one_shot = playing(one_shot + uint32_t(offsetof(sound::AmbientOneShot, block)));
  }
  return seen;
}

// The sounds the manager plays, read under the lock its output thread takes.
uint32_t ManagerSounds() {
  const sound::SoundLockBScope lock;
  return core::GuestRef<sound::SoundEngineManager>(sound::SoundEngineManagerRecordAddress()).playbacks.count;
}

// The leaf of the instance id's handle, 0 when none is listed.
uint32_t LeafOfHandle(uint32_t handle) {
  for (uint32_t i = sound::g_sound_instance_list->first; i != 0; i = core::GuestRef<sound::SoundInstance>(i).next) {
    if (uint32_t(int32_t(core::GuestRef<sound::SoundInstance>(i).id)) == handle) return i;
  }
  return 0;
}

// Whether the leaf's direct voice is an instance slot whose voice is a sound the manager lists.
bool PlaysAsManagerSound(uint32_t leaf) {
  const sound::SoundInstanceSlot* slot = sound::SoundSlotFromHandle(core::GuestRef<sound::SoundInstance>(leaf).word32);
  const uint32_t manager = sound::SoundEngineManagerRecordAddress();
  // The probe asks without the manager's warning for a sound it no longer lists: a leaf outlives
  // its sound by a few frames, and each would log.
  return slot != nullptr && sound::SoundPlaybackStillListed(manager, slot->voice);
}

// 50 ms windows, stepped by 25 ms: whole periods of both the tone's 440 Hz and the stream's 660 Hz,
// so that each window's projection on one frequency does not see the other.
constexpr size_t kBandWindow = 2400;
constexpr size_t kBandStep = 1200;
constexpr int64_t kBandStepMicroseconds = int64_t(kBandStep) * 1'000'000 / 48'000;
constexpr double kDeviceRate = 48000.0;

// The gaps' frames, in windows, and one for where they move a span's ends across a window's edge.
size_t HeardSound::GapWindows() const {
  if (ring_underruns == 0) return 0;
  return size_t((ring_underruns * orvix::console::kAudioPassFrames + kBandStep - 1) / kBandStep) + 1;
}

// The amplitude of the hz component of each window.
std::vector<double> Band(const std::vector<float>& x, double hz) {
  std::vector<double> out;
  for (size_t at = 0; at + kBandWindow <= x.size(); at += kBandStep) {
    double re = 0, im = 0;
    for (size_t i = 0; i < kBandWindow; ++i) {
      const double a = 2.0 * M_PI * hz * double(i) / kDeviceRate;
      re += double(x[at + i]) * std::cos(a);
      im -= double(x[at + i]) * std::sin(a);
    }
    out.push_back(2.0 * std::hypot(re, im) / double(kBandWindow));
  }
  return out;
}

// The windows from the first to the last one that holds more than 40% of the sound's level:
// those that hold more than 40% of its length. {first, count}; count 0 when none does.
std::pair<size_t, size_t> BandSpan(const std::vector<double>& band, double level) {
  const auto loud = [level](double a) { return a > 0.4 * level; };
  const auto first = std::find_if(band.begin(), band.end(), loud);
  if (first == band.end()) return {band.size(), 0};
  const auto last = std::find_if(band.rbegin(), band.rend(), loud).base();
  return {size_t(first - band.begin()), size_t(last - first)};
}

// Each window's median with its two neighbours either side: what lasts less than three windows
// is gone.
std::vector<double> Steady(const std::vector<double>& band) {
  std::vector<double> out(band.size());
  for (size_t w = 0; w < band.size(); ++w) {
    std::array<double, 5> near{};
    for (size_t k = 0; k < near.size(); ++k) {
      const size_t at = w + k;
      near[k] = at >= 2 && at - 2 < band.size() ? band[at - 2] : 0.0;
    }
    std::nth_element(near.begin(), near.begin() + 2, near.end());
    out[w] = near[2];
  }
  return out;
}

class SampleWorldSoundTest : public SampleWorldTest {
 protected:
  // The start and frames frames through the job system on SDL's dummy device, one frame period
  // apart, as the program runs them.
  // Unfed, no device takes the mixer's passes: only the counters are read.
  HeardSound RunStart(uint32_t frames, bool fed = true) {
    HeardSound heard;
    for (const tools::SampleSoundFile& file : tools::SampleSoundFiles()) folder_.Write(file.path, file.bytes);
    setenv("CI", "1", 1);  // SDL's dummy driver
    std::unique_ptr<orvix::system::IAudioSystem> device = orvix::audio::sdl::SDLAudioSystem::Create(nullptr);
    EXPECT_TRUE(device) << "the dummy device";
    if (!device) return heard;
    // As the run does: the start-up's first frame update ends with a collection of the game heap,
    // which moves what the sound engine must find where it left it.
    AppHeapRootsInstall();
    const uint32_t world = Start();
    EXPECT_NE(world, 0u);
    if (world == 0) return heard;
    if (fed) orvix::audio::SharedVoiceOutputFeed(&dynamic_cast<orvix::audio::sdl::SDLAudioSystem&>(*device));
    // The frame summary's counters of sound, read as the summary reads them.
    const auto counter = [counters = GameFrameCounters()](std::string_view name) {
      for (const FrameCounter& c : counters) {
        if (c.name == name) return c.read();
      }
      ADD_FAILURE() << "no counter " << name;
      return uint64_t(0);
    };
    heard.playing_before = counter("sounds playing");
    const uint64_t mixed_before = counter("voices mixed");
    const uint32_t jobs = orvix::load_shared_be(*g_job_system);
    const uint32_t scripted = ScriptedObject(world);
    EXPECT_TRUE(jobs != 0 && scripted != 0);
    if (jobs == 0 || scripted == 0) return heard;
    const uint32_t data = At<script::ComponentSet>(objects::GameObjectComponentSet(scripted)).data_blocks[0];
    if (!fed) {
      for (uint32_t frame = 0; frame < frames; ++frame) {
        JobRunMain(jobs, 0);
        heard.playing_most = std::max(heard.playing_most, counter("sounds playing"));
        heard.manager_sounds_most = std::max(heard.manager_sounds_most, ManagerSounds());
      }
      heard.mixed = counter("voices mixed") - mixed_before;
      return heard;
    }
    // Every pass from here on, read on the mixing thread before it mixes the next.
    tarn::test::AudioTapRecording recording(table_, Zeroed(4), /*from_now=*/true);
    const uint64_t underruns_before = RingUnderruns();
    constexpr std::chrono::microseconds kFramePeriod{16'667};
    const auto handle_of = [&](size_t sound) {
      return uint32_t(At<orvix::be<uint32_t>>(data + tools::SampleScriptSoundAt(tools::SampleScriptSound(sound)).handle));
    };
    for (uint32_t frame = 0; frame < frames; ++frame) {
      const auto step_start = std::chrono::steady_clock::now();
      JobRunMain(jobs, 0);
      std::this_thread::sleep_for(kFramePeriod);
      heard.longest_frame = std::max(heard.longest_frame, std::chrono::duration_cast<std::chrono::microseconds>(
                                                              std::chrono::steady_clock::now() - step_start));
      heard.playing_most = std::max(heard.playing_most, counter("sounds playing"));
      heard.manager_sounds_most = std::max(heard.manager_sounds_most, ManagerSounds());
      for (size_t k = 0; k < heard.sounds.size(); ++k) {
        const uint32_t leaf = LeafOfHandle(handle_of(k));
        if (leaf != 0 && PlaysAsManagerSound(leaf)) heard.sounds[k].slot_seen = true;
        if (leaf != 0) {
          HeardSound::Started& started = heard.sounds[k];
          if (std::isnan(started.carrier_first_x)) started.carrier_first_x = Position(scripted).x;
          started.carrier_last_x = Position(scripted).x;
          started.carrier_track.emplace_back(recording.recorder().Frames(), started.carrier_last_x);
        }
      }
      const AmbientSeen ambient = AmbientNow();
      heard.area_frames += ambient.area ? 1 : 0;
      heard.bed_frames += ambient.bed ? 1 : 0;
      heard.one_shot_frames += ambient.one_shot ? 1 : 0;
    }
    recording.Stop();
    heard.ring_underruns = RingUnderruns() - underruns_before;
    EXPECT_TRUE(recording.recorder().KeptUp()) << "every pass was read from the tap";
    heard.left = recording.recorder().Channel(0);
    heard.right = recording.recorder().Channel(1);
    heard.centre = recording.recorder().Channel(2);
    heard.passes = recording.recorder().Frames() / orvix::console::kAudioPassFrames;
    heard.playing_after = counter("sounds playing");
    heard.mixed = counter("voices mixed") - mixed_before;
    for (size_t k = 0; k < heard.sounds.size(); ++k) {
      heard.sounds[k].handle = handle_of(k);
      heard.sounds[k].leaf_after = LeafOfHandle(heard.sounds[k].handle) != 0;
    }
    heard.manager_sounds_after = ManagerSounds();
    const AmbientSeen ambient = AmbientNow();
    heard.area_after = ambient.area;
    heard.bed_after = ambient.bed;
    {
      const sound::SoundLockBScope lock;
      heard.listener = *sound::g_sound_out_listener;
    }
    orvix::audio::SharedVoiceOutputUnfeed();
    return heard;
  }
};

// The tone is heard as its samples are, a quarter of full scale, and so is the stream, a quarter
// of full scale in its file: the centre pan gives the manager's mono sound and the console
// library's ring voice their own level on both front speakers.
constexpr double kToneLevel = 0.25;
constexpr double kStreamLevel = 0.25;
// What a window holds of a frequency that does not sound in it while the start's other sounds
// play: the streamed waves' lossy coding spreads a little of each over the neighbouring bands, and
// a sound that starts or ends inside a window spreads over its neighbours: three bands (60 Hz)
// away, as the sequence's 780 Hz entry is from the random container's 840 Hz, that is about a
// tenth of its level. A window that a sound fills holds its level within as much.
constexpr double kSilentBand = 0.04;
constexpr double kLevelTolerance = kSilentBand;

// The start plays its sounds at once; the tone's 100 ms, the stream's and the layer's 300 ms end
// within the run, with what the output ring and the device add. The sequence's second entry
// plays 300 ms after its first, and the positional source loops until its stop's tick: the runs
// that wait for every sound to end are longer.
constexpr uint32_t kSoundFrames = 40;
constexpr uint32_t kEveryEndFrames = 200;

// The start's tone through the program's own path: the script's native opens the channel, the
// play action starts the resident bank wave through the node start, the manager's single-source
// voice reads its little-endian PCM from the bank's memory, the output thread fills the device's
// ring from the manager's mixer, the console audio library's feed thread mixes the ring into SDL's
// dummy device, and it is read back from the library's tap: the sample bank's 100 ms, 440 Hz tone
// at a quarter of full scale on both front speakers, then silence, and its leaf gone.
TEST_F(SampleWorldSoundTest, TheStartsToneIsHeardOnTheAudioDevice) {
  const HeardSound heard = RunStart(kSoundFrames);
  const HeardSound::Started& tone = heard.Of(tools::SampleScriptSound::kTone);
  EXPECT_NE(tone.handle, sound::kSoundNoHandle) << "the script started the tone";
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  const std::vector<double> band = Band(heard.left, tools::kSamplePackageWaveHz);
  const auto [first, count] = BandSpan(band, kToneLevel);
  ASSERT_NE(count, 0u) << "the tone was heard";
  // 100 ms: four or five windows hold more than 40% of it.
  EXPECT_GE(count, 4u);
  EXPECT_LE(count, 5u + heard.GapWindows());
  EXPECT_NEAR(*std::max_element(band.begin(), band.end()), kToneLevel, kLevelTolerance) << "its level, in a window it fills";
  for (size_t w = first + count + 1; w < band.size(); ++w) EXPECT_LT(band[w], kSilentBand) << "silent after its end: " << w;
  EXPECT_TRUE(tone.slot_seen) << "the tone's leaf and the manager's sound of its slot";
  EXPECT_FALSE(tone.leaf_after) << "no leaf left after the tone's end";
  // It plays in the ring's voice, which lives on after it: the summary counts no voice more than
  // that one and the positional source's own 3D voice, which may end within a slow run.
  EXPECT_LE(heard.playing_before, heard.playing_after);
  EXPECT_GE(heard.playing_after, 1u) << "the ring's voice";
  EXPECT_LE(heard.playing_most, 2u) << "sounds playing";
}

// Without a device the start's sounds are started, the manager's, but nothing mixes them: none is
// counted as playing.
TEST_F(SampleWorldSoundTest, WithoutADeviceNoSoundIsCountedAsPlaying) {
  const HeardSound heard = RunStart(kSoundFrames, /*fed=*/false);
  EXPECT_NE(heard.manager_sounds_most, 0u) << "the manager plays the start's sounds";
  EXPECT_EQ(heard.playing_most, 0u);
  EXPECT_EQ(heard.mixed, 0u);
}

// The start's stream through the same path, read from its file on the disc: the streaming reader
// starts with the manager's output, the direct voice of its streamed wave is the manager's sound,
// whose single-source voice pulls the file through a stream source and the little-endian PCM stage
// into the manager's mixer, the output thread fills the device's ring from it, and the feed thread
// mixes the ring: 300 ms of 660 Hz, without a gap, then silence.
TEST_F(SampleWorldSoundTest, TheStartsStreamIsHeardWithItsOwnFrequency) {
  const HeardSound heard = RunStart(kSoundFrames);
  const HeardSound::Started& started = heard.Of(tools::SampleScriptSound::kStream);
  EXPECT_NE(started.handle, sound::kSoundNoHandle) << "the script started the stream";
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  const std::vector<double> stream = Band(heard.left, tools::kSamplePackageStreamHz);
  const std::vector<double> tone = Band(heard.left, tools::kSamplePackageWaveHz);
  const auto [first, count] = BandSpan(stream, kStreamLevel);
  ASSERT_NE(count, 0u) << "the stream was heard";
  // 300 ms: twelve or thirteen windows hold more than 40% of it; every window inside it holds it
  // whole, so the reader kept up and no block of it was lost or repeated.
  EXPECT_GE(count, 12u);
  EXPECT_LE(count, 13u + heard.GapWindows());
  if (heard.Continuous()) {
    for (size_t w = first + 1; w + 1 < first + count; ++w) {
      EXPECT_NEAR(stream[w], kStreamLevel, kLevelTolerance) << "its level in window " << w;
    }
  }
  for (size_t w = first + count + 1; w < stream.size(); ++w) EXPECT_LT(stream[w], kSilentBand) << "silent after: " << w;
  // Its direct voice was the manager's sound, started through the node start; the manager ended
  // the sound at its end and the leaf's next update found it gone and let the leaf go, rather
  // than handing levels to it every frame.
  EXPECT_TRUE(started.slot_seen) << "the stream's leaf and the manager's sound of its slot";
  EXPECT_FALSE(started.leaf_after) << "no leaf left after the stream's end";
  // Its own frequency: where the stream sounds after the tone's end, nothing is heard at 440 Hz.
  const auto [tone_first, tone_count] = BandSpan(tone, kToneLevel);
  for (size_t w = std::max(first, tone_first + tone_count + 1); w < first + count; ++w) {
    EXPECT_LT(tone[w], kSilentBand) << "no tone in window " << w;
  }
}

// The span of a sound heard at hz ({first window, count}): at its level in every window inside
// it (a gap or a lost block would show as a dip), silent after it.
std::pair<size_t, size_t> HeardAtItsLevel(const HeardSound& heard, double hz) {
  const std::vector<double> band = Band(heard.left, hz);
  const std::pair<size_t, size_t> span = BandSpan(band, kStreamLevel);
  const auto [first, count] = span;
  EXPECT_NE(count, 0u) << "heard";
  if (count == 0) return span;
  if (heard.Continuous()) {
    for (size_t w = first + 1; w + 1 < first + count; ++w) {
      EXPECT_NEAR(band[w], kStreamLevel, kLevelTolerance) << "window " << w;
    }
  }
  for (size_t w = first + count + 1; w < band.size(); ++w) {
    EXPECT_LT(band[w], kSilentBand) << "silent after: " << w;
  }
  return span;
}

// The span of a wave of frames (a 300 ms stream by default) heard at hz ({first window, count}):
// whole at its file's level inside it, silent after it.
std::pair<size_t, size_t> HeardWhole(const HeardSound& heard, double hz,
                                     uint32_t frames = tools::kSamplePackageStreamFrames) {
  const std::pair<size_t, size_t> span = HeardAtItsLevel(heard, hz);
  const auto [first, count] = span;
  if (count == 0) return span;
  EXPECT_GE(count, frames / kBandStep);
  EXPECT_LE(count, frames / kBandStep + 1 + heard.GapWindows());
  return span;
}

// The span of the one entry of entries that was heard whole ({first window, count}); a failure
// when none or both were.
std::pair<size_t, size_t> OneHeard(const HeardSound& heard, const tools::SampleStreamedEntry (&entries)[2]) {
  std::vector<std::pair<size_t, size_t>> found;
  for (const tools::SampleStreamedEntry& e : entries) {
    SCOPED_TRACE(e.hz);
    if (BandSpan(Band(heard.left, e.hz), kStreamLevel).second != 0) found.push_back(HeardWhole(heard, e.hz));
  }
  EXPECT_EQ(found.size(), 1u) << "one entry of the container";
  return found.empty() ? std::pair<size_t, size_t>{0, 0} : found[0];
}

// The start's layer through the same path: its definition's play action starts the layer through
// SoundNodePlay, which starts both its entries through it again: the switch, whose default key
// chooses its first entry, and the random container, which draws one of its two. Each of those is
// a streamed Vorbis wave that the manager plays from its own file: both are heard at once, each
// at its own frequency and its file's level for its 300 ms, then silence; the switch's other
// entry never is.
TEST_F(SampleWorldSoundTest, TheStartsLayerPlaysItsSwitchsChoiceAndItsRandomDrawAtOnce) {
  const HeardSound heard = RunStart(kSoundFrames);
  EXPECT_NE(heard.Of(tools::SampleScriptSound::kLayer).handle, sound::kSoundNoHandle) << "the script started the layer";
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  const std::pair<size_t, size_t> chosen = HeardWhole(heard, tools::kSampleSwitchEntries[0].hz);
  EXPECT_EQ(BandSpan(Band(heard.left, tools::kSampleSwitchEntries[1].hz), kStreamLevel).second, 0u)
      << "the switch's other entry";
  const std::pair<size_t, size_t> drawn = OneHeard(heard, tools::kSampleRandomEntries);
  EXPECT_LE(std::max(chosen.first, drawn.first) - std::min(chosen.first, drawn.first), 1u)
      << "both start together: the switch's entry at window " << chosen.first << ", the drawn one at " << drawn.first
      << "; the ring ran out in " << heard.ring_underruns << " passes, the longest frame " << heard.longest_frame.count()
      << " us";
}

// Once every wave of the start has played out, the manager plays no sound of it, and no leaf of
// the start's sounds is left: each container's leaf learns from its slot that its entries ended.
TEST_F(SampleWorldSoundTest, NoSoundOfTheStartIsLeftPlayingOnceItsWavesHaveEnded) {
  const HeardSound heard = RunStart(kEveryEndFrames);
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  EXPECT_GE(heard.manager_sounds_most, 6u)
      << "the tone, the stream, the layer's two, the sequence's entry and the playlist's";
  EXPECT_EQ(heard.manager_sounds_after, 0u);
  for (size_t k = 0; k < heard.sounds.size(); ++k) {
    EXPECT_NE(heard.sounds[k].handle, sound::kSoundNoHandle) << "sound " << k;
    EXPECT_FALSE(heard.sounds[k].leaf_after) << "sound " << k;
  }
}

// The positional source, started attached to the scripted object as the object moves along x, is
// heard from the corner camera's object, which the corner class binds as the listener: the frame's
// positional update carries that object's place and axes to the output layer's listener, from
// which the source's 3D voice is placed (the engine's z mirrored).
TEST_F(SampleWorldSoundTest, TheWorldIsHeardFromTheCornerCameraWhereThePositionalSourceStarts) {
  const HeardSound heard = RunStart(kSoundFrames);
  EXPECT_NE(heard.Of(tools::SampleScriptSound::kPositional).handle, sound::kSoundNoHandle)
      << "the script started the positional source";
  const float (&at)[3] = tools::kSampleCornerCameraPosition;
  EXPECT_FLOAT_EQ(heard.listener.position.x, at[0]);
  EXPECT_FLOAT_EQ(heard.listener.position.y, at[1]);
  EXPECT_FLOAT_EQ(heard.listener.position.z, -at[2]);
  const float c = std::cos(tools::kSampleCornerCameraPitch), s = std::sin(tools::kSampleCornerCameraPitch);
  EXPECT_NEAR(heard.listener.front.y, c, 1e-5f) << "the camera's pitched forward axis";
  EXPECT_NEAR(heard.listener.front.z, s, 1e-5f);
}

// The positional source at the device: the object passes in front of the corner camera, so the
// source is heard at its pitch first on one side and, once past, on the other, through the
// evaluation of the object's place, the manager's 3D voice and the device's pan. Its wave loops
// until the script stops it, in the tick that takes the object as far past the listener as it
// started before it: counted in frames, so the pass is heard whatever the frames' pace.
TEST_F(SampleWorldSoundTest, ThePositionalSourcePansAsTheObjectPassesTheListener) {
  const HeardSound heard = RunStart(kEveryEndFrames);
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  // Ahead of the listener most of the source is on the centre speaker, which tells where it sounds.
  // On the front speakers it is quiet, and the ambient one-shots' 1400 Hz, starting and ending
  // inside windows, spreads over its band there in many windows: each side is judged by its median.
  const std::vector<double> centre = Steady(Band(heard.centre, tools::kSamplePositionalHz));
  const std::vector<double> left = Band(heard.left, tools::kSamplePositionalHz);
  const std::vector<double> right = Band(heard.right, tools::kSamplePositionalHz);
  const double peak = *std::max_element(centre.begin(), centre.end());
  const std::pair<size_t, size_t> span = BandSpan(centre, peak);
  const size_t first = span.first, count = span.second;  // named, not bound: the lambdas below take them
  // The stop's tick comes after as many frames, each at least a frame period long.
  const size_t stop_windows = size_t(tools::kSamplePositionalStopTick) * 16'667 / size_t(kBandStepMicroseconds);
  ASSERT_GE(count + 4, stop_windows) << "heard, looping, until the script stops it";
  ASSERT_LT(first + count + 4, centre.size()) << "and stopped within the run";
  for (size_t w = first + count + 1; w < centre.size(); ++w) {
    EXPECT_LT(centre[w], 0.1 * peak) << "window " << w << ", after the stop";
  }
  const HeardSound::Started& source = heard.Of(tools::SampleScriptSound::kPositional);
  const float listener_x = tools::kSampleCornerCameraPosition[0];
  EXPECT_GE(source.carrier_last_x - listener_x, listener_x - source.carrier_first_x)
      << "played until the object was as far past the listener as it started before it";
  // The windows heard while the object was well before the listener, and those while it was as
  // far past it: where it was when a window ends is where the last frame before that end left it.
  const float reach = 0.5f * (listener_x - source.carrier_first_x);
  const auto carrier_x_at = [&](size_t frames) {
    float x = source.carrier_first_x;
    for (const auto& [heard_by, at] : source.carrier_track) {
      if (heard_by > frames) break;
      x = at;
    }
    return x;
  };
  const auto side = [&](bool past) {
    std::vector<double> l, r;
    for (size_t w = first; w < first + count; ++w) {
      const float x = carrier_x_at(w * kBandStep + kBandWindow);
      if (past ? x > listener_x + reach : x < listener_x - reach) {
        l.push_back(left[w]);
        r.push_back(right[w]);
      }
    }
    EXPECT_GE(l.size(), 4u) << (past ? "windows heard past the listener" : "windows heard before it");
    if (l.empty()) return past ? 1.0 : 0.0;
    const auto median = [](std::vector<double>& span) {
      std::nth_element(span.begin(), span.begin() + std::ptrdiff_t(span.size() / 2), span.end());
      return span[span.size() / 2];
    };
    return median(l) / std::max(median(r), 1e-9);
  };
  const double before = side(false);
  const double after = side(true);
  SCOPED_TRACE(testing::Message() << "left over right before " << before << ", after " << after << "; the object from x "
                                  << source.carrier_first_x << " to " << source.carrier_last_x);
  EXPECT_GT(before, 1.5) << "approaching from the listener's left";
  EXPECT_LT(after, 1.0 / 1.5) << "gone past to its right";
  EXPECT_FALSE(source.leaf_after) << "gone after its stop";
}

// The ambient area through the program's own path: the scripted object's sound emitter, in its
// request state, makes the area from its parameter object in the frame's sound step; the area's
// bed voice is an instance of the engine whose definition plays the bed wave through the manager,
// started again each time the wave ends, heard at its pitch and at its own level (the area's level
// 1) while the listener is within the area's zone; a one-shot of the chirp is scattered near the
// listener and heard too.
TEST_F(SampleWorldSoundTest, TheAmbientAreasBedIsHeardWhileTheListenerIsInItsZone) {
  const HeardSound heard = RunStart(kSoundFrames);
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  EXPECT_GE(heard.area_frames, kSoundFrames - 2) << "the area is made in the first frames";
  EXPECT_GE(heard.bed_frames, heard.area_frames * 3 / 4) << "its bed plays, started again as its wave ends";
  const std::vector<double> bed = Band(heard.left, tools::kSampleAmbientBedHz);
  const auto [first, count] = BandSpan(bed, kToneLevel);
  ASSERT_GT(count, 0u) << "the bed is heard";
  EXPECT_GE(count, bed.size() - first - 2) << "to the end of the run, restarts and all";
  // Every window of the bed's but those that hold a restart (or a gap of the ring's) holds the
  // bed's level.
  size_t level = 0;
  for (size_t w = first; w < first + count; ++w) level += std::fabs(bed[w] - kToneLevel) < kLevelTolerance ? 1 : 0;
  EXPECT_GE(level + heard.GapWindows(), count * 3 / 4) << "at its wave's level";
  EXPECT_GT(heard.one_shot_frames, 0u) << "a one-shot started";
  const std::vector<double> chirp = Band(heard.left, tools::kSampleAmbientOneShotHz);
  EXPECT_GT(*std::max_element(chirp.begin(), chirp.end()), 0.5 * kToneLevel) << "the one-shot is heard";
}

// The scripted object carries the area away: once the listener is past the area's outer zone the
// bed fades out and ends, no one-shot is started any more, and no voice of the area is left; the
// area itself stays with its object.
TEST_F(SampleWorldSoundTest, TheAmbientBedEndsOnceTheObjectHasCarriedItsAreaPastTheListener) {
  const HeardSound heard = RunStart(kEveryEndFrames);
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  const std::vector<double> bed = Band(heard.left, tools::kSampleAmbientBedHz);
  const auto [first, count] = BandSpan(bed, kToneLevel);
  ASSERT_GT(count, 0u) << "the bed is heard";
  ASSERT_LT(first + count + 4, bed.size()) << "and ends within the run";
  for (size_t w = first + count + 1; w < bed.size(); ++w) EXPECT_LT(bed[w], kSilentBand) << "window " << w;
  EXPECT_TRUE(heard.area_after) << "the area stays with its object";
  EXPECT_FALSE(heard.bed_after) << "no bed voice is left";
  EXPECT_LT(heard.one_shot_frames, heard.area_frames);
  EXPECT_EQ(heard.manager_sounds_after, 0u);
}

// The start's sequence: started through SoundNodePlay, it starts its entries one after the other
// through it again, each a streamed wave heard for its 300 ms at its file's level, the second
// from the first's end: the leaf's update reaches the sequence's slot, which learns there that
// its first entry ended and starts the next.
TEST_F(SampleWorldSoundTest, TheStartsSequencePlaysItsEntriesOneAfterTheOther) {
  const HeardSound heard = RunStart(kEveryEndFrames);
  EXPECT_NE(heard.Of(tools::SampleScriptSound::kSequence).handle, sound::kSoundNoHandle)
      << "the script started the sequence";
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  const auto [first, count] = HeardWhole(heard, tools::kSampleSequenceEntries[0].hz);
  const auto [second, second_count] = HeardWhole(heard, tools::kSampleSequenceEntries[1].hz);
  EXPECT_NE(second_count, 0u);
  // The slot learns that its first entry ended at a frame's leaf update: the gap is at most a frame
  // (the first frames that build the world's programs are the longest) and a window either side.
  const size_t frame_windows = size_t((heard.longest_frame.count() + kBandStepMicroseconds - 1) / kBandStepMicroseconds);
  EXPECT_LE(std::max(second, first + count) - std::min(second, first + count), 2u + frame_windows + heard.GapWindows())
      << "one after the other; the longest frame " << heard.longest_frame.count() << " us";
  EXPECT_FALSE(heard.Of(tools::SampleScriptSound::kSequence).leaf_after) << "gone after its last entry";
}

// The two waves of a sound the start plays, at hz[0] and hz[1], each heard whole for its frames
// ({first window, count} each), once the script has started it.
std::array<std::pair<size_t, size_t>, 2> HeardBothWhole(const HeardSound& heard, tools::SampleScriptSound which,
                                                        const double (&hz)[2], uint32_t frames) {
  EXPECT_NE(heard.Of(which).handle, sound::kSoundNoHandle) << "the script started it";
  EXPECT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  return {HeardWhole(heard, hz[0], frames), HeardWhole(heard, hz[1], frames)};
}

// The start's playlist (type 5): started through SoundNodePlay, the playlist layer plays its
// resident entries one after the other, each for its 200 ms at the bank's level, then nothing.
TEST_F(SampleWorldSoundTest, TheStartsPlaylistPlaysItsResidentEntriesOneAfterTheOther) {
  const HeardSound heard = RunStart(kEveryEndFrames);
  const auto [a, b] =
      HeardBothWhole(heard, tools::SampleScriptSound::kPlaylist, tools::kSamplePlaylistHz, tools::kSamplePlaylistEntryFrames);
  const auto [first, count] = a;
  const auto [second, second_count] = b;
  EXPECT_NE(second_count, 0u);
  EXPECT_LE(std::max(second, first + count) - std::min(second, first + count), 2u + heard.GapWindows())
      << "one after the other";
  EXPECT_FALSE(heard.Of(tools::SampleScriptSound::kPlaylist).leaf_after) << "gone after its last entry";
}

// The start's multi-track sound (type 6, its two tracks each with an output of its own): the
// multi-track output node reads its stream from the disc and both tracks are heard together, each
// at its pitch for its 300 ms at the file's level, then nothing.
TEST_F(SampleWorldSoundTest, TheStartsMultiTrackSoundPlaysBothTracksFromItsStreamTogether) {
  const HeardSound heard = RunStart(kEveryEndFrames);
  const auto [a, b] = HeardBothWhole(heard, tools::SampleScriptSound::kMultiTrack, tools::kSampleMultiTrackHz,
                                     tools::kSampleMultiTrackFrames);
  EXPECT_NE(a.second, 0u);
  EXPECT_NE(b.second, 0u);
  EXPECT_LE(std::max(a.first, b.first) - std::min(a.first, b.first), 1u) << "the tracks play together";
  EXPECT_FALSE(heard.Of(tools::SampleScriptSound::kMultiTrack).leaf_after) << "gone after its tracks";
}

// The start's looped sound: the bank's wave gives an intro part and a loop part, and its loop
// word has the manager play it through the intro-and-loop player, whose segment node loops the
// single-source voice over the bank's memory. It is heard at its level past its data's length,
// with no window inside it short of its level (a seam between passes would show as a dip), until
// the frame function stops it at its tick; then silence, and no leaf left.
TEST_F(SampleWorldSoundTest, TheStartsLoopedSoundLoopsWithoutAGapUntilTheScriptStopsIt) {
  const HeardSound heard = RunStart(kSoundFrames);
  const HeardSound::Started& loop = heard.Of(tools::SampleScriptSound::kLoop);
  EXPECT_NE(loop.handle, sound::kSoundNoHandle) << "the script started it";
  ASSERT_GT(heard.passes, 20u) << "the feed thread mixes at the device's pace";
  const auto [first, count] = HeardAtItsLevel(heard, tools::kSampleLoopHz);
  EXPECT_GE(count * kBandStep, size_t(tools::kSampleLoopIntroFrames + 2 * tools::kSampleLoopFrames))
      << "past its data's length by a whole pass of its loop";
  EXPECT_LT((first + count + 2) * kBandStep, heard.left.size()) << "stopped within the run";
  EXPECT_TRUE(loop.slot_seen) << "its leaf and the manager's sound of its slot";
  EXPECT_FALSE(loop.leaf_after) << "no leaf left after its stop";
}

TEST_F(SampleWorldTest, TheStartWorldPlacesTheSceneryAndTheLight) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const std::vector<uint32_t> placed = PlacedObjects(world);
  ASSERT_EQ(placed.size(), tools::SampleWorldObjectCount()) << "every entry of the object list";
  EXPECT_EQ(WorldObjectCount(), tools::SampleWorldObjectCount()) << "the frame summary's count";

  const std::vector<tools::SceneryPlacement> scenery = tools::SampleSceneryPlacements();
  std::vector<uint32_t> mesh_sets;
  uint32_t lights = 0, batch_lights = 0, suns = 0;
  for (const uint32_t object : placed) {
    ASSERT_NE(object, 0u);
    constexpr uint32_t kOwnTests =
        Bits::kComponentSet | Bits::kEffectTree | Bits::kAreaQuery | Bits::kAnimation | Bits::kPhysicsRep;
    // The sun's script only sets its cascades: it is counted with the lights.
    if ((O(object).type & kOwnTests) && !(O(object).type & Bits::kLoadedRecord)) continue;
    if (O(object).type & Bits::kLoadedRecord) {
      ASSERT_NE(O(object).ext, 0u);
      const uint32_t light = At<objects::ObjectExtension>(O(object).ext).loaded_record;
      ASSERT_NE(light, 0u);
      const render::LoadedRecord& l = At<render::LoadedRecord>(light);
      if (l.type == render::LightType::kRenderSet) {
        ++batch_lights;
        EXPECT_FLOAT_EQ(Position(object).z, tools::kSampleBatchLightPosition[2]);
        continue;
      }
      if (l.type == render::LightType::kNoRange) {
        ++suns;
        EXPECT_EQ((l.flags & render::LightFlags::kCascades) != 0, tools::kSampleSunCasts) << "the sun casts shadows";
        // It travels along its matrix's second row: down, and away from the camera.
        const math::Matrix44& m = At<math::Matrix44>(O(object).transform);
        EXPECT_LT(float(m.m[1][2]), -0.5f);
        EXPECT_GT(float(m.m[1][1]), 0.0f);
        continue;
      }
      ++lights;
      EXPECT_EQ(l.type, render::LightType::kSphere);
      EXPECT_FLOAT_EQ(float(l.far_range), tools::kSampleLightFarRange);
      EXPECT_FLOAT_EQ(Position(object).z, tools::kSampleLightPosition[2]);
      continue;
    }
    ASSERT_TRUE(O(object).type & Bits::kRenderObject);
    ASSERT_NE(O(object).render, 0u);
    const uint32_t set = At<render::RenderObject>(O(object).render).mesh_set;
    ASSERT_NE(set, 0u) << "the render object's mesh set came from the archive";
    mesh_sets.push_back(set);
    // Its lighting record came from the object stream: the working copy the draws read is lit at
    // the object's place.
    const render::RenderObject& r = At<render::RenderObject>(O(object).render);
    ASSERT_NE(r.lighting_loaded, 0u);
    ASSERT_NE(r.lighting, 0u);
    const scene::LightingRecord& lighting = At<scene::LightingRecord>(r.lighting);
    EXPECT_EQ(lighting.colour, tools::kSampleObjectLightColour);
    EXPECT_EQ(lighting.flags, tools::kSampleObjectLightFlags);
    EXPECT_FLOAT_EQ(float(lighting.cube.lit_point.x), Position(object).x);
    const render::MeshPart& part = At<render::MeshPart>(render::MeshPartAddress(set, 0));
    EXPECT_NE(part.resource, 0u) << "the mesh resource";
    ASSERT_EQ(part.element_count, 1);
    const uint32_t materials = At<orvix::be<uint32_t>>(part.elements);
    ASSERT_NE(materials, 0u) << "the material set";
    const render::MaterialRecord& m = At<render::MaterialRecord>(render::MaterialSetRecord(materials, 0));
    ASSERT_EQ(m.stage_count, 1);
    EXPECT_NE(At<render::MaterialStage>(m.stages).slot.resolved, 0u) << "the texture the material samples";
  }
  EXPECT_EQ(lights, 1u);
  EXPECT_EQ(batch_lights, 1u);
  EXPECT_EQ(suns, 1u);
  // The scenery, then the ground and the sky, each with a mesh set of its own.
  ASSERT_EQ(mesh_sets.size(), scenery.size() + 2);
  for (size_t i = 0; i < scenery.size(); ++i) {
    EXPECT_EQ(mesh_sets[i], mesh_sets[scenery[i].mesh == 0 ? 0 : 4]) << "one mesh set per scenery mesh, shared " << i;
  }
  for (const size_t own : {scenery.size(), scenery.size() + 1}) {
    EXPECT_EQ(std::count(mesh_sets.begin(), mesh_sets.end(), mesh_sets[own]), 1) << own;
  }
  uint8_t ambient[4];
  std::memcpy(ambient, &At<WorldRecord>(world).lighting.ambient_colour, 4);
  EXPECT_EQ(ambient[0], 0x30) << "the section's ambient colour";
}

// The scripted object carries the sample class, with its start state and its frame state; its
// thread, run as the object tick runs it (the object selected, then ScriptTick), adds 1 to its
// counter on each tick, the start's and the frame state's alike.
TEST_F(SampleWorldTest, TheScriptedObjectsPeriodicThreadCountsItsTicks) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t scripted = ScriptedObject(world);
  ASSERT_NE(scripted, 0u);
  EXPECT_FLOAT_EQ(Position(scripted).x, tools::kSampleScriptedStart[0]);
  const uint32_t set = objects::GameObjectComponentSet(scripted);
  ASSERT_NE(set, 0u);
  const script::ComponentSet& s = At<script::ComponentSet>(set);
  ASSERT_EQ(s.component_count, 1);
  const uint32_t cls = s.descriptors[0];
  ASSERT_NE(cls, 0u) << "the class came from the archive";
  const script::ComponentDescriptor& c = At<script::ComponentDescriptor>(cls);
  EXPECT_EQ(c.data_size, tools::kSampleScriptDataBytes);
  ASSERT_EQ(c.slot_count_a, 2);
  EXPECT_NE(At<orvix::be<uint32_t>>(c.slots_a), 0u) << "state 0's function";
  EXPECT_NE(At<orvix::be<uint32_t>>(c.slots_a + 4), 0u) << "state 1's function";
  ASSERT_NE(s.data_blocks[0], 0u);
  ASSERT_EQ(s.entry_mask, 1u) << "one thread";

  const uint32_t vm = *script::kGameSingleton;
  ASSERT_NE(vm, 0u);
  const uint32_t counter = s.data_blocks[0] + tools::kSampleScriptCounterOffset;
  const uint32_t before = At<orvix::be<uint32_t>>(counter);
  constexpr uint32_t kTicks = 3;
  for (uint32_t tick = 0; tick < kTicks; ++tick) {
    script::ScriptVm& v = At<script::ScriptVm>(vm);
    v.self_set = set;
    v.target_set = set;
    v.self_object = scripted;
    v.target_object = scripted;
    script::ScriptTick(vm);
  }
  EXPECT_EQ(At<orvix::be<uint32_t>>(counter), before + kTicks);
}

// The effect object's batch binding took the template by its id from the archive, and the binding's
// instance was built from it with the template's count of particle slots (taken when it first
// emits); a second of the object's effect update, as the effect job runs it, emits particles.
TEST_F(SampleWorldTest, TheEffectObjectsBindingHoldsTheArchivesTemplateAndItsInstance) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t effect = PlacedWith(world, Bits::kEffectTree);
  ASSERT_NE(effect, 0u);
  EXPECT_FLOAT_EQ(Position(effect).y, tools::kSampleEffectPosition[1]);
  ASSERT_NE(O(effect).ext, 0u);
  const uint32_t binding = At<objects::ObjectExtension>(O(effect).ext).batch_binding;
  ASSERT_NE(binding, 0u);
  const scene::BatchBinding& b = At<scene::BatchBinding>(binding);
  ASSERT_NE(b.source, 0u) << "the template came from the archive";
  const render::BatchSource& source = At<render::BatchSource>(b.source);
  EXPECT_EQ(int32_t(source.stored_slot_count), tools::kSampleEffectSlotCount);
  EXPECT_GT(int32_t(source.slot_count), 0);
  ASSERT_NE(b.instance, 0u);
  const render::BatchInstance& instance = At<render::BatchInstance>(b.instance);
  EXPECT_EQ(uint32_t(instance.source), uint32_t(b.source)) << "the instance was built from the template";
  EXPECT_EQ(int32_t(instance.slot_count), int32_t(source.slot_count));

  // The effect's per-frame update, as the effect job runs it for the object: particles are emitted.
  const uint32_t clock = *core::g_game_clock;
  ASSERT_NE(clock, 0u);
  for (int frame = 0; frame < 30; ++frame) {
    core::GameClock& c = At<core::GameClock>(clock);
    core::GameClockFrameDeltaStore(c, 1.0f / 30.0f);
    c.accumulated_seconds = double(c.accumulated_seconds) + 1.0 / 30.0;
    objects::ObjectBatchBindingUpdate(effect);
  }
  const render::BatchInstance& after = At<render::BatchInstance>(b.instance);
  EXPECT_GT(int32_t(after.live_count), 0) << "the effect's particles";
  EXPECT_LE(int32_t(after.live_count), int32_t(after.slot_count));
  EXPECT_NE(after.slots, 0u);
}

// The effect's particles through the job system, frame by frame as the main loop runs them: the
// effect job updates the object's instance every frame (its template updates it from past the
// camera's distance), its particles age by the slots' step and retire at the end of their life
// while new ones are emitted, and every frame the effect job queues the instance's binding for the
// views to draw (the renderer's draw queue holds it, and only it, after the frame).
TEST_F(SampleWorldTest, TheEffectsParticlesAgeRetireAndAreQueuedForTheViewsEveryFrame) {
  // The same steps whatever the machine's load: a loaded machine's frame of nearly a second aged
  // every particle past its one-second life at once, and none was drawn until new ones were emitted.
  const tarn::test::FixedFrameStep fixed_step(1.0 / 60.0);
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  const uint32_t effect = PlacedWith(world, Bits::kEffectTree);
  ASSERT_NE(effect, 0u);
  const uint32_t binding = At<objects::ObjectExtension>(O(effect).ext).batch_binding;
  ASSERT_NE(binding, 0u);
  const uint32_t renderer = *render::g_renderer;
  ASSERT_NE(renderer, 0u);
  constexpr uint32_t kFrames = 150;  // two and a half particle lives
  constexpr std::chrono::microseconds kFramePeriod{16'667};
  // A slot whose age falls back was retired and given to a new particle.
  std::vector<float> ages(size_t(tools::kSampleEffectSlotCount), 0.0f);
  uint32_t reborn = 0;
  float oldest = 0.0f;
  uint32_t queued_frames = 0;
  auto next_frame = std::chrono::steady_clock::now();
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    std::this_thread::sleep_until(next_frame);
    next_frame = std::chrono::steady_clock::now() + kFramePeriod;
    JobRunMain(jobs, 0);
    const core::ShortArray& queue = At<render::SceneRenderer>(renderer).pointer_list_a;
    if (queue.count == 1 && At<orvix::be<uint32_t>>(queue.data) == binding) ++queued_frames;
    const render::BatchInstance& in = At<render::BatchInstance>(At<scene::BatchBinding>(binding).instance);
    for (int32_t i = 0; in.slots != 0u && i < in.slot_count; ++i) {
      const scene::BatchSlot& slot = At<scene::BatchSlot>(in.slots + uint32_t(i) * uint32_t(sizeof(scene::BatchSlot)));
      if ((slot.flags & scene::kSlotLive) == 0 || size_t(i) >= ages.size()) continue;
      reborn += float(slot.time) < ages[size_t(i)] ? 1u : 0u;
      ages[size_t(i)] = slot.time;
      oldest = std::max(oldest, float(slot.time));
      EXPECT_LE(float(slot.time), tools::kSampleEffectLifetime) << "a particle past its life is retired";
    }
  }
  EXPECT_EQ(queued_frames, kFrames) << "queued for the views every frame";
  EXPECT_GT(oldest, 0.5f * tools::kSampleEffectLifetime) << "the particles age";
  // Past the first life, a second's emission at the template's rate goes into retired slots.
  EXPECT_GE(reborn, tools::kSampleEffectRate) << "the old particles retired for new ones";
}

// The agent object's area-side record was made from its stored parameters: the radius and the kinds
// of area it may use, each also kept as the default a reset returns to.
TEST_F(SampleWorldTest, TheAgentObjectCarriesAnAgentWithItsStoredParameters) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t agent_object = PlacedWith(world, Bits::kAreaQuery);
  ASSERT_NE(agent_object, 0u);
  EXPECT_FLOAT_EQ(Position(agent_object).x, tools::kSampleAgentPosition[0]);
  ASSERT_NE(O(agent_object).ext, 0u);
  const uint32_t agent = At<objects::ObjectExtension>(O(agent_object).ext).area_side;
  ASSERT_NE(agent, 0u);
  const areas::AreaAgent& a = At<areas::AreaAgent>(agent);
  EXPECT_FLOAT_EQ(float(a.parameter_float), tools::kSampleAgentRadius);
  EXPECT_FLOAT_EQ(float(a.parameter_float_default), tools::kSampleAgentRadius);
  EXPECT_EQ(uint16_t(a.parameter_half), tools::kSampleAgentAreaKinds);
  EXPECT_EQ(uint32_t(a.parameter_word_default), 0u);
  EXPECT_EQ(uint32_t(a.parameter_word) & areas::kAgentParameterBits, 0u) << "bit 31 may ask for its area again";
}

// The area world the start world acquires is its section, attached as the world came into play:
// its list holds the area object, which owns the area record and outline the archive stores, of
// the agent's kinds, and the area lookups over that list find it for those kinds only.
TEST_F(SampleWorldTest, TheStartWorldsSectionHoldsTheAreaForTheAgentsKinds) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const WorldRecord& w = At<WorldRecord>(world);
  ASSERT_EQ(w.section_count, 1u);
  const uint32_t section = w.sections[0];
  ASSERT_NE(section, 0u);
  const WorldListRecord& list = At<WorldRecord>(section).area_list;
  ASSERT_EQ(list.count, 1u);
  const uint32_t object = At<orvix::be<uint32_t>>(list.data);
  ASSERT_NE(object, 0u);
  ASSERT_EQ(object & kWorldListTag, 0u);
  EXPECT_EQ(At<orvix::be<uint16_t>>(object), 2) << "the section's reference and the start world's";
  const areas::AreaObject& a = At<areas::AreaObject>(object);
  EXPECT_NE(a.link_flags & areas::AreaLinkBits::kLinked, 0) << "it owns its area";
  EXPECT_EQ(a.query_mask, tools::kSampleAgentAreaKinds);
  // Its first entry, the carrier, is bound back to it as it loads: an agent's object that the carrier
  // is attached to finds the area through it.
  const uint32_t carrier = areas::AreaObjectChild(object);
  ASSERT_NE(carrier, 0u);
  EXPECT_EQ(O(carrier).kind, objects::GameObjectKind::kCountedEntry);
  ASSERT_NE(O(carrier).ext, 0u);
  EXPECT_EQ(uint32_t(At<objects::ObjectExtension>(O(carrier).ext).counted_record), object);
  EXPECT_EQ(areas::AttachedAreaObject(carrier, tools::kSampleAgentAreaKinds), object);
  EXPECT_EQ(areas::AttachedAreaObject(carrier, uint16_t(~tools::kSampleAgentAreaKinds)), 0u);
  const uint32_t record = objects::GetOwnerLink(object);
  ASSERT_NE(record, 0u);
  const areas::TableRecord& r = At<areas::TableRecord>(record);
  EXPECT_EQ(r.area_id, tools::kSampleAreaRecordId);
  EXPECT_EQ(uint32_t(r.outline.vertices.count), 4u);
  EXPECT_FLOAT_EQ(float(r.outline.max_height), tools::kSampleAreaHighest);

  const math::Vec3 at{tools::kSampleAgentPosition[0], tools::kSampleAgentPosition[1], tools::kSampleAgentPosition[2]};
  const float reach = tools::kSampleAreaHalfSize + 1.0f;
  math::Vec3 edge{};
  uint8_t no_point = 1;
  EXPECT_EQ(areas::WorldFindNearestArea(section, at, &edge, tools::kSampleAgentAreaKinds, &no_point, reach), object);
  EXPECT_EQ(no_point, 0);
  EXPECT_FLOAT_EQ(std::hypot(float(edge.x) - float(at.x), float(edge.y) - float(at.y)), tools::kSampleAreaHalfSize)
      << "the nearest edge of the square around the agent";
  const uint16_t other_kinds = uint16_t(~tools::kSampleAgentAreaKinds);
  EXPECT_EQ(areas::WorldFindNearestArea(section, at, &edge, other_kinds, nullptr, reach), 0u);

  // The start world in play holds the section's area in its own list (the activation's reset gives
  // it back after releasing the list), once and untagged: the lookups over the current world, the
  // ones a route request makes, find it.
  const WorldListRecord& own = w.area_list;
  ASSERT_EQ(uint32_t(own.count), 1u);
  EXPECT_EQ(uint32_t(own.tagged_count), 0u);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(own.data)), object);
  EXPECT_EQ(areas::WorldFindAreaAt(world, at, tools::kSampleAgentAreaKinds), object);
  EXPECT_EQ(areas::WorldFindAreaAt(world, at, other_kinds), 0u);
}

// A reset request in play (the frame-start job's reset) leaves the start world as a world switch
// does: its area list holds the section's area again, once, with one reference of its own, and the
// lookups still find it.
TEST_F(SampleWorldTest, AResetRequestKeepsTheSectionsAreaInPlay) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  const WorldRecord& w = At<WorldRecord>(world);
  ASSERT_EQ(uint32_t(w.area_list.count), 1u);
  const uint32_t object = At<orvix::be<uint32_t>>(w.area_list.data);
  for (uint32_t reset = 0; reset < 3; ++reset) {
    SCOPED_TRACE(reset);
    At<WorldRecord>(world).update_request = 1;
    JobRunMain(jobs, 0);
    EXPECT_EQ(At<WorldRecord>(world).update_request, 0) << "the request was served";
    ASSERT_EQ(uint32_t(w.area_list.count), 1u);
    EXPECT_EQ(uint32_t(w.area_list.tagged_count), 0u);
    EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(w.area_list.data)), object);
    EXPECT_EQ(At<orvix::be<uint16_t>>(object), 2) << "the section's reference and the world's, no more";
    const math::Vec3 at{tools::kSampleAgentPosition[0], tools::kSampleAgentPosition[1], tools::kSampleAgentPosition[2]};
    EXPECT_EQ(areas::WorldFindAreaAt(world, at, tools::kSampleAgentAreaKinds), object);
  }
}

// The animated object's playback record took the archive's sequence, whose one part plays the
// archive's clip again and again (its step leads back to itself), in every section.
TEST_F(SampleWorldTest, TheAnimatedObjectsSequenceNamesItsClip) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t animated = AnimatedObject(world);
  ASSERT_NE(animated, 0u);
  EXPECT_FLOAT_EQ(Position(animated).y, tools::kSampleAnimatedPosition[1]);
  ASSERT_NE(O(animated).anim, 0u);
  const uint32_t sequence = At<characters::AnimRecord>(O(animated).anim).bank;
  ASSERT_NE(sequence, 0u) << "the sequence came from the archive";
  ASSERT_EQ(At<objects::AnimSequence>(sequence).part_count, 1);
  const uint32_t part = At<orvix::be<uint32_t>>(objects::AnimSequencePartSlot(sequence, 0));
  ASSERT_NE(part, 0u) << "the part came from the archive";
  const objects::AnimSequencePart& p = At<objects::AnimSequencePart>(part);
  EXPECT_EQ(uint32_t(p.section_mask[0]), 0xFFFFFFFFu);
  ASSERT_EQ(p.entry_count, 1);
  const objects::AnimPartEntry& step = At<objects::AnimPartEntry>(objects::AnimPartEntryAt(part, 0));
  EXPECT_EQ(uint32_t(step.clip_id), tools::kSampleClipId);
  EXPECT_EQ(step.repeat, tools::kSampleClipRepeat);
  EXPECT_EQ(step.next_step, 0) << "back to itself";
  // The start world is registered with the controller: every section of it is loaded, so the
  // part is active and holds its clip (before, only a world that a request loaded counted).
  EXPECT_EQ(p.flags, objects::kAnimPartActive);
  ASSERT_NE(uint32_t(step.resource), 0u) << "the clip was acquired";
  EXPECT_EQ(uint32_t(p.length), characters::kEndlessClip) << "the part's chain measured: it comes back";
  // The clip turns the second node of the skeleton that the object's model carries, and the model's
  // second part, the crate on that node.
  const characters::AnimSegment& clip = At<characters::AnimSegment>(step.resource);
  ASSERT_EQ(clip.track_count, 2);
  const characters::AnimTrack& track = At<characters::AnimTrack>(clip.tracks[0]);
  EXPECT_EQ(uint32_t(track.node_id), tools::kSampleTurnedNodeId);
  EXPECT_EQ(track.kind, characters::AnimTrackKind::kBone);
  const characters::AnimTrack& part_track = At<characters::AnimTrack>(clip.tracks[1]);
  EXPECT_EQ(uint32_t(part_track.node_id), tools::kSampleTurnedCrateMeshId);
  EXPECT_EQ(part_track.kind, characters::AnimTrackKind::kPart);
  ASSERT_NE(O(animated).render, 0u);
  const uint32_t set = At<render::RenderObject>(O(animated).render).mesh_set;
  ASSERT_NE(set, 0u);
  const uint32_t skeleton = At<render::MeshSet>(set).node_table;
  ASSERT_NE(skeleton, 0u) << "the skeleton came from the archive";
  EXPECT_EQ(At<render::NodeTable>(skeleton).node_count, 2);
  EXPECT_EQ(render::FindRecord208(skeleton, tools::kSampleTurnedNodeId), 1);
  EXPECT_EQ(natives::MeshPartIndexById(O(animated).render, tools::kSampleTurnedCrateMeshId), 1)
      << "the part track's id names the second part";
}

// The walker (the agent) stands on a skeleton of its hips and a leg on each side; its clip swings
// each leg's node. Each leg is skinned: its mesh's one element names a palette of the hips and the
// leg's own node.
TEST_F(SampleWorldTest, TheWalkersClipSwingsTheLegsOfItsSkeleton) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t walker = PlacedWith(world, Bits::kAnimation | Bits::kAreaQuery);
  ASSERT_NE(walker, 0u);
  ASSERT_NE(O(walker).render, 0u);
  const uint32_t set = At<render::RenderObject>(O(walker).render).mesh_set;
  ASSERT_NE(set, 0u);
  const uint32_t skeleton = At<render::MeshSet>(set).node_table;
  ASSERT_NE(skeleton, 0u);
  EXPECT_EQ(At<render::NodeTable>(skeleton).node_count, 3);
  ASSERT_NE(O(walker).anim, 0u);
  const uint32_t sequence = At<characters::AnimRecord>(O(walker).anim).bank;
  ASSERT_NE(sequence, 0u);
  const uint32_t part = At<orvix::be<uint32_t>>(objects::AnimSequencePartSlot(sequence, 0));
  ASSERT_NE(part, 0u);
  const objects::AnimPartEntry& step = At<objects::AnimPartEntry>(objects::AnimPartEntryAt(part, 0));
  EXPECT_EQ(uint32_t(step.clip_id), tools::kSampleWalkClipId);
  ASSERT_NE(uint32_t(step.resource), 0u) << "the walk clip was acquired";
  const characters::AnimSegment& clip = At<characters::AnimSegment>(step.resource);
  ASSERT_EQ(clip.track_count, 2) << "a bone track a leg";
  for (uint32_t leg = 0; leg < 2; ++leg) {
    SCOPED_TRACE(leg);
    EXPECT_EQ(render::FindRecord208(skeleton, tools::kSampleWalkerLegNodeIds[leg]), int32_t(1 + leg));
    const int32_t index = natives::MeshPartIndexById(O(walker).render, tools::kSampleWalkerLegMeshIds[leg]);
    ASSERT_EQ(index, int32_t(1 + leg));
    const characters::AnimTrack& bone = At<characters::AnimTrack>(clip.tracks[leg]);
    EXPECT_EQ(uint32_t(bone.node_id), tools::kSampleWalkerLegNodeIds[leg]);
    EXPECT_EQ(bone.kind, characters::AnimTrackKind::kBone);
    const uint32_t mesh = At<render::MeshPart>(render::MeshPartAddress(set, uint32_t(index))).resource;
    ASSERT_NE(mesh, 0u);
    ASSERT_EQ(At<scene::MeshResource>(mesh).sub_mesh_count, 1);
    const uint32_t palette = At<scene::SubMesh>(scene::SubMeshAddress(mesh, 0)).blob;
    ASSERT_NE(palette, 0u) << "the leg's element names a palette";
    ASSERT_EQ(At<scene::SubMeshBlob>(palette).length, 2);
    EXPECT_EQ(At<uint8_t>(palette + scene::kSubMeshBlobHeaderSize), 0) << "the hips";
    EXPECT_EQ(At<uint8_t>(palette + scene::kSubMeshBlobHeaderSize + 1), 1 + leg) << "the leg's own node";
  }
}


// The start world comes into play through the activation update: every object of its object list
// stands in the active list (none is dormant), and those with a view-side part in the shown list.
// The world reset of the activation runs before the lists are filled; after them it would take
// every object that is not persistent out again.
TEST_F(SampleWorldTest, TheStartWorldsObjectsStandInTheActiveAndTheShownList) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const WorldRecord& w = At<WorldRecord>(world);
  const std::vector<uint32_t> placed = PlacedObjects(world);
  ASSERT_EQ(placed.size(), tools::SampleWorldObjectCount());
  EXPECT_EQ(uint32_t(w.active_list.count), placed.size());
  for (const uint32_t object : placed) {
    SCOPED_TRACE(object);
    const objects::GameObject& o = O(object);
    ASSERT_EQ(ObjectBandCode(object, BandSet::kActivity), kBandCodeTop);
    ASSERT_LT(uint16_t(o.activity_index), uint32_t(w.active_list.count));
    EXPECT_EQ(uint32_t(At<WorldListPair>(w.active_list.data + kPairEntry * o.activity_index).object), object);
    EXPECT_NE(o.flags8 & objects::ObjectFlagBits::kActive, 0) << "activated";
    if ((o.type & kViewSideKinds) == 0) continue;
    ASSERT_EQ(ObjectBandCode(object, BandSet::kView), kBandCodeTop);
    ASSERT_LT(uint16_t(o.view_index), uint32_t(w.shown_list.count));
    EXPECT_EQ(uint32_t(At<WorldListPair>(w.shown_list.data + kPairEntry * o.view_index).object), object);
  }
}


// A few hundred frames of the start world through the job system as the main loop runs it: the
// scripted object's thread runs once in every frame, the light holds a slot, the effect's
// particles live, the two bodies are built from their shape lists and the box falls, the animated
// object is updated, every frame reaches the graphics library as draws, and the world's
// heap use stays the same from frame to frame; unloading the world gives its record back.
TEST_F(SampleWorldTest, AFewHundredFramesOfTheStartWorldThroughTheJobSystem) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  ASSERT_NE(jobs, 0u);
  const uint32_t scripted = ScriptedObject(world);
  const uint32_t lit = PlacedWith(world, Bits::kLoadedRecord);
  const uint32_t batch_light = PlacedWith(world, Bits::kLoadedRecord, tools::kSampleBatchLightPosition[2]);
  const uint32_t effect = PlacedWith(world, Bits::kEffectTree);
  ASSERT_NE(batch_light, 0u);
  orvix::test::LogCapture log;
  ASSERT_NE(scripted, 0u);
  ASSERT_NE(lit, 0u);
  ASSERT_NE(effect, 0u);
  const uint32_t counter =
      At<script::ComponentSet>(objects::GameObjectComponentSet(scripted)).data_blocks[0] + tools::kSampleScriptCounterOffset;
  const uint32_t before = At<orvix::be<uint32_t>>(counter);
  const uint32_t box_object = PlacedWith(world, Bits::kPhysicsRep | Bits::kPhysicsSide, tools::kSampleBoxPosition[2]);
  const uint32_t ground = PlacedWith(world, Bits::kPhysicsRep | Bits::kPhysicsSide, 0.0f);
  ASSERT_NE(box_object, 0u);
  ASSERT_NE(ground, 0u);
  ASSERT_NE(box_object, ground);
  constexpr float kDriftTolerance = 0.05f;
  const uint64_t steps = orvix::physics::KitStepsTaken();
  const uint64_t characters_updated = characters::CharactersUpdated();
  const uint32_t animated = AnimatedObject(world);
  const uint64_t ticks = script::ScriptTicksRun();
  const uint64_t threads = script::ScriptThreadsRun();
  const uint64_t natives = script::NativeCallsMade();
  const uint64_t draws = orvix::console::GpuDrawsSent();
  const uint64_t screens = ui::InterfaceScreensDrawn();
  const uint32_t script_data =
      At<script::ComponentSet>(objects::GameObjectComponentSet(scripted)).data_blocks[0];
  const auto used = [] { return GameHeapHandedOut(); };

  std::vector<float> turns;
  const uint32_t agent_object = PlacedWith(world, Bits::kAreaQuery);
  ASSERT_NE(agent_object, 0u);
  std::vector<uint8_t> agent_states;
  std::vector<math::Vec3> agent_path;
  std::vector<float> swings[2];
  constexpr uint32_t kFrames = 300;
  constexpr uint32_t kSettled = 100;
  uint32_t used_settled = 0;
  // Each frame lasts at least a 60th of a second, as the presentation paces the main loop: the
  // game's clock, which steps the simulation, reads the real time.
  constexpr std::chrono::microseconds kFramePeriod{16'667};
  auto next_frame = std::chrono::steady_clock::now();
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    std::this_thread::sleep_until(next_frame);
    next_frame = std::chrono::steady_clock::now() + kFramePeriod;
    JobRunMain(jobs, 0);
    turns.push_back(TurnedNodeAngle(animated));
    swings[0].push_back(LegSwing(agent_object, 0));
    swings[1].push_back(LegSwing(agent_object, 1));
    agent_states.push_back(At<script::ComponentSet>(objects::GameObjectComponentSet(agent_object)).entries[0].state);
    agent_path.push_back(Position(agent_object));
    ASSERT_EQ(uint32_t(At<orvix::be<uint32_t>>(counter)), before + frame + 1) << "one tick in each frame";
    if (frame + 1 == kSettled) used_settled = used();
  }
  // The light pass handed the batch light to the renderer as its loaded record; the sphere light
  // is no batch light.
  const render::SceneRenderer& renderer = At<render::SceneRenderer>(*render::g_renderer);
  const uint32_t batch_record = At<objects::ObjectExtension>(O(batch_light).ext).loaded_record;
  EXPECT_EQ(uint32_t(renderer.loaded_records[0]), batch_record) << "the renderer's loaded record";
  EXPECT_EQ(renderer.primary_node_count, 1u);
  EXPECT_EQ(renderer.secondary_node_count, 0u);
  EXPECT_EQ(renderer.batch_mode, 1) << "the batch draws take the loaded record's light";
  EXPECT_EQ(float(At<render::LoadedRecord>(batch_record).third_pair_factor), scene::kFullWeight)
      << "the pixel environment set the light up";
  EXPECT_EQ(log.Count("batch mode without a loaded record"), 0u);
  // The scripted object, the agent, the animated object, the corner view's camera and the sun.
  constexpr uint32_t kScriptedObjects = tools::kSampleSunCasts ? 5 : 4;
  EXPECT_EQ(script::ScriptTicksRun() - ticks, kScriptedObjects * kFrames) << "every scripted object ticked each frame";
  EXPECT_EQ(script::ScriptThreadsRun() - threads, kScriptedObjects * kFrames)
      << "every object's thread ran a state in every frame";
  // The scripted object's start makes seven calls, those of its menu, its save, its tone's and its movie's, then two a frame; the animated object's
  // start its two; the agent's start its two, then one a frame until the tick that ends its walk.
  const auto arrived = std::find(agent_states.begin(), agent_states.end(), tools::kSampleAgentArrivedState);
  ASSERT_NE(arrived, agent_states.end()) << "the agent arrived";
  const uint32_t agent_calls = uint32_t(arrived - agent_states.begin());
  EXPECT_EQ(script::NativeCallsMade() - natives, 7 + tools::kSampleMenuNatives + tools::kSampleSaveNatives + tools::kSampleSoundNatives + tools::kSampleMovieNatives + 2 * (kFrames - 1) + tools::kSampleAnimNatives + tools::kSampleAgentAnimNatives + tools::kSampleCornerNatives + (tools::kSampleSunCasts ? tools::kSampleSunNatives : 0) + agent_calls);
  EXPECT_EQ(used(), used_settled) << "a running world allocates nothing per frame";
  EXPECT_GE(orvix::console::GpuDrawsSent() - draws, kFrames) << "each frame draws";

  // The bodies were built from their definitions with the boxes of their shape lists, and the
  // physics frame moves the two boxes: they fall, held together by their joint, onto the ground,
  // which their shapes' filter material (from the world's physics material list) lets them meet,
  // and come to rest on it. The ground's kinematic actor stays with its object.
  const auto actor_of = [&](uint32_t object, uint32_t i) {
    const physics::PhysicsBody& body = At<physics::PhysicsBody>(O(object).physics);
    if (body.actor_slots == 0) return 0u;
    const uint32_t record = At<orvix::be<uint32_t>>(body.actor_slots + 4 * i);
    return record != 0 ? uint32_t(At<physics::PhysicsActorRecord>(record).actor) : 0u;
  };
  const struct {
    uint32_t object, actor;
    float half_x;
  } shapes_expected[] = {{box_object, 0, tools::kSampleBoxHalfSize},
                         {box_object, 1, tools::kSampleBoxHalfSize},
                         {ground, 0, tools::kSampleGroundHalfSize}};
  for (const auto& c : shapes_expected) {
    const uint32_t actor = actor_of(c.object, c.actor);
    ASSERT_NE(actor, 0u) << "the body was built: " << c.object << " " << c.actor;
    const std::vector<uint32_t> shapes = orvix::physics::KitActorGetShapes(actor);
    ASSERT_EQ(shapes.size(), 1u);
    orvix::physics::KitVec3 half{};
    ASSERT_TRUE(orvix::physics::KitBoxShapeGetDimensions(shapes[0], &half));
    EXPECT_FLOAT_EQ(half.x, c.half_x) << "the shape list's box";
  }
  const physics::PhysicsBody& box_body = At<physics::PhysicsBody>(O(box_object).physics);
  ASSERT_NE(box_body.joint_slots, 0u);
  const uint32_t joint = At<orvix::be<uint32_t>>(box_body.joint_slots);
  ASSERT_NE(joint, 0u) << "the joint entry made a joint";
  EXPECT_NE(uint32_t(At<physics::PhysicsHandle>(joint).joint), 0u) << "with a kit joint";
  const orvix::physics::KitVec3 a = orvix::physics::KitActorGetGlobalPosition(actor_of(box_object, 0));
  const orvix::physics::KitVec3 b = orvix::physics::KitActorGetGlobalPosition(actor_of(box_object, 1));
  // Resting on the plane z = 0: each box's centre a half size above it.
  constexpr float kRestTolerance = 0.05f, kRestSpeed = 0.05f;
  EXPECT_NEAR(b.z, tools::kSampleBoxHalfSize, kRestTolerance) << "the second box lies on the ground too";
  EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z), tools::kSampleBoxSpacing, kDriftTolerance)
      << "the joint holds the boxes apart as they were placed";
  const math::Vec3 box = Position(box_object);
  EXPECT_NEAR(float(box.z), tools::kSampleBoxHalfSize, kRestTolerance) << "the box lies on the ground";
  EXPECT_NEAR(float(box.x), tools::kSampleBoxPosition[0], kDriftTolerance);
  EXPECT_NEAR(float(box.y), tools::kSampleBoxPosition[1], kDriftTolerance);
  const uint32_t velocity = Zeroed(sizeof(math::Vec3));
  physics::ObjectVirtualStateQuery(O(box_object).physics, velocity, box_object);
  const math::Vec3 v = At<math::Vec3>(velocity);
  EXPECT_LT(std::hypot(float(v.x), float(v.y), float(v.z)), kRestSpeed) << "at rest";
  EXPECT_FLOAT_EQ(float(Position(ground).z), 0.0f);
  EXPECT_GE(orvix::physics::KitStepsTaken() - steps, kFrames) << "the physics frame stepped every frame";
  EXPECT_GT(characters::CharactersUpdated() - characters_updated, 0u) << "the animated object's playback";
  // The agent's script asked for a route from where it stands to its goal across the area; the
  // path-request job placed both ends in the area and the search found the route, which ends at the
  // goal. The script waited for it, then walked it: every frame the agent stood on the route,
  // advancing, and it arrived at the goal and stays there.
  const areas::AreaAgent& agent = At<areas::AreaAgent>(At<objects::ObjectExtension>(O(agent_object).ext).area_side);
  EXPECT_EQ(uint32_t(agent.route_status), uint32_t(areas::kRouteFound));
  ASSERT_GT(uint32_t(agent.steps.count), 0u) << "the route's steps";
  ASSERT_NE(uint32_t(agent.steps.data), 0u);
  const math::Vec3 route_end =
      At<areas::PathStep>(agent.steps.data + (uint32_t(agent.steps.count) - 1) * sizeof(areas::PathStep)).position;
  const math::Vec3 start{tools::kSampleAgentPosition[0], tools::kSampleAgentPosition[1], tools::kSampleAgentPosition[2]};
  const math::Vec3 goal{tools::kSampleAgentGoal[0], tools::kSampleAgentGoal[1], tools::kSampleAgentGoal[2]};
  constexpr float kArrival = 1e-3f;
  EXPECT_NEAR(float(route_end.x), float(goal.x), areas::kRouteGoalTolerance);
  EXPECT_NEAR(float(route_end.y), float(goal.y), areas::kRouteGoalTolerance);
  const float route_length = std::hypot(float(goal.x) - float(start.x), float(goal.y) - float(start.y));
  float travelled = 0.0f;
  uint32_t walking_frames = 0;
  for (size_t i = 0; i < agent_path.size(); ++i) {
    SCOPED_TRACE(i);
    const float dx = float(agent_path[i].x) - float(start.x), dy = float(agent_path[i].y) - float(start.y);
    // On the segment from the start to the goal, never behind where it was.
    const float along = (dx * (float(goal.x) - float(start.x)) + dy * (float(goal.y) - float(start.y))) / route_length;
    const float across = (dx * (float(goal.y) - float(start.y)) - dy * (float(goal.x) - float(start.x))) / route_length;
    EXPECT_NEAR(across, 0.0f, kArrival);
    EXPECT_GE(along, travelled - kArrival);
    EXPECT_LE(along, route_length + kArrival);
    if (along > travelled + kArrival) ++walking_frames;
    travelled = std::max(travelled, along);
  }
  EXPECT_EQ(walking_frames, tools::kSampleAgentWalkSteps) << "one step a frame";
  EXPECT_NEAR(float(Position(agent_object).x), float(goal.x), kArrival);
  EXPECT_NEAR(float(Position(agent_object).y), float(goal.y), kArrival);
  EXPECT_EQ(agent_states.back(), tools::kSampleAgentArrivedState);
  // It walked with its clip: each leg's node swung forward and back by about a stride, the two legs
  // opposite ways, and a new pose in most frames, the walk's frames among them.
  for (uint32_t leg = 0; leg < 2; ++leg) {
    SCOPED_TRACE(leg);
    uint32_t changes = 0;
    for (size_t i = 0; i < swings[leg].size(); ++i) {
      ASSERT_FALSE(std::isnan(swings[leg][i])) << "the walker's pose has its leg nodes";
      EXPECT_NEAR(swings[leg][i], -swings[1 - leg][i], 1e-3f) << "the legs swing opposite ways";
      if (i > 0 && swings[leg][i] != swings[leg][i - 1]) ++changes;
    }
    const auto [least, most] = std::minmax_element(swings[leg].begin(), swings[leg].end());
    EXPECT_NEAR(*most, tools::kSampleWalkerStride, 0.05f) << "forward";
    EXPECT_NEAR(*least, -tools::kSampleWalkerStride, 0.05f) << "and back";
    EXPECT_GE(changes, kFrames / 2);
  }

  // Its script played the clip: the playback is bound to the standard tree's entry, whose first
  // leaf stands on the clip at full weight.
  const characters::AnimRecord& anim = At<characters::AnimRecord>(O(animated).anim);
  ASSERT_NE(anim.playback.entry_slot, characters::kNoEntrySlot) << "bound";
  ASSERT_GT(uint32_t(anim.playback.leaf_states.count), 0u);
  const characters::AnimLeafState& leaf = At<characters::AnimLeafState>(anim.playback.leaf_states.data);
  EXPECT_EQ(uint32_t(leaf.clip_id), tools::kSampleAnimClipIndex) << "the sequence's clip";
  EXPECT_FLOAT_EQ(float(leaf.weight), 1.0f);
  std::string angles;
  for (size_t i = 0; i < turns.size(); i += 5) angles += std::to_string(turns[i]) + " ";
  // The second node's matrix turns with the clip, frame by frame over its second, from the rest
  // pose up to a quarter turn about z, one way (the clip plays again and again).
  float least = 10.0f, most = 0.0f;
  uint32_t changes = 0;
  for (size_t i = 0; i < turns.size(); ++i) {
    ASSERT_FALSE(std::isnan(turns[i])) << "the pose has its node matrices";
    least = std::min(least, std::fabs(turns[i]));
    most = std::max(most, std::fabs(turns[i]));
    if (i > 0 && turns[i] != turns[i - 1]) ++changes;
  }
  EXPECT_TRUE(std::all_of(turns.begin(), turns.end(), [](float t) { return t <= 0.0f; }) ||
              std::all_of(turns.begin(), turns.end(), [](float t) { return t >= 0.0f; }))
      << "one way: " << angles;
  EXPECT_LT(least, 0.05f) << angles;
  EXPECT_NEAR(most, kQuarterTurn, 0.1f) << angles;
  EXPECT_LE(most, kQuarterTurn + 1e-3f) << angles;
  EXPECT_GE(changes, kFrames / 2) << "a new pose in most frames: " << angles;
  // Its render object took the skeleton of its mesh set: one matrix per node for the pose.
  ASSERT_NE(O(animated).render, 0u);
  const uint32_t pose = At<render::RenderObject>(O(animated).render).pose;
  ASSERT_NE(pose, 0u);
  EXPECT_EQ(At<render::PoseRecord>(pose).node_count, 2) << "the skeleton's nodes";
  EXPECT_NE(uint32_t(At<render::PoseRecord>(pose).node_matrices), 0u);

  // The frame state moved the scripted object along x by its step each frame after the start, to the
  // position it keeps in its data.
  const math::Vec3 moved = Position(scripted);
  const math::Vec3 kept = At<math::Vec3>(script_data + tools::kSampleScriptPositionOffset);
  EXPECT_FLOAT_EQ(float(moved.x), tools::kSampleScriptedStart[0] + tools::kSampleScriptedStep * float(kFrames - 1));
  EXPECT_FLOAT_EQ(float(moved.y), tools::kSampleScriptedStart[1]);
  EXPECT_FLOAT_EQ(float(moved.z), tools::kSampleScriptedStart[2]);
  EXPECT_EQ(std::memcmp(&moved, &kept, sizeof(moved)), 0) << "where the script put it";
  // Its effect spawns keep the pool's records coming and going: records live, and every one of
  // them was made in the last frames (the first ones are long retired).
  const uint32_t pool = *render::g_effect_pool;
  ASSERT_NE(pool, 0u);
  const render::EffectRecordPool& p = At<render::EffectRecordPool>(pool);
  EXPECT_GT(uint32_t(p.live_count), 0u) << "the spawned records";
  EXPECT_LT(uint32_t(p.live_count), tools::kSampleSpawnCount * kFrames) << "and the old ones retired";
  // The start loaded the HUD's page, put its screen on the interface's layers and wrote its caption.
  const uint32_t owner = *render::g_element_owner;
  ASSERT_NE(owner, 0u);
  EXPECT_GE(int32_t(At<orvix::be<int32_t>>(script_data + tools::kSampleScriptPageKeyOffset)), 0) << "the page's key";
  const int32_t caption = At<orvix::be<int32_t>>(script_data + tools::kSampleScriptCaptionOffset);
  ASSERT_GE(caption, 0) << "the caption";
  EXPECT_EQ(ui::ElementLayerCount(owner + uint32_t(offsetof(render::ElementOwner, base_draw_layer))), 1u);
  const uint32_t caption_item = ui::PtrVectorAtChecked(owner, uint32_t(caption));
  ASSERT_NE(caption_item, 0u);
  const uint32_t text = At<ui::ElementChildLink>(caption_item).target + uint32_t(offsetof(ui::ElementText, text));
  const ui::ElementWideString& t = At<ui::ElementWideString>(text);
  const std::string hud = tools::kSampleHudText;
  ASSERT_EQ(uint32_t(t.length), hud.size());
  ASSERT_LE(uint32_t(t.capacity), ui::kWideStringInPlaceCapacity) << "short enough to be held in place";
  std::string shown;
  for (uint32_t i = 0; i < hud.size(); ++i) shown.push_back(char(uint16_t(At<orvix::be<uint16_t>>(text + 2 * i))));
  EXPECT_EQ(shown, hud) << "the caption's text";
  // The start wrote its save and read it back: the write and the load succeeded, the save was
  // found by its name in the list the write refreshed, with the word the script gave it, and the
  // load put back the memory word that the script had cleared after the write.
  EXPECT_EQ(int32_t(At<orvix::be<int32_t>>(script_data + tools::kSampleScriptSaveWriteOffset)), 0) << "written";
  const int32_t save_index = At<orvix::be<int32_t>>(script_data + tools::kSampleScriptSaveIndexOffset);
  ASSERT_GE(save_index, 0) << "listed by its name";
  EXPECT_EQ(int32_t(At<orvix::be<int32_t>>(script_data + tools::kSampleScriptSaveLoadOffset)), 0) << "loaded";
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(script_data + tools::kSampleScriptSaveReadOffset)),
            tools::kSampleSaveMemoryValue)
      << "the memory word read back";
  const uint32_t saves = *save::g_save_manager;
  ASSERT_NE(saves, 0u);
  EXPECT_EQ(save::SaveListEntryWord(saves, save_index, 0), tools::kSampleSaveWord) << "the save's word";
  // The start set the first member's view: its field of view, near and far distances.
  ASSERT_NE(natives::WorldMemberView(0), 0u) << "the world's first member has a view";
  EXPECT_FLOAT_EQ(natives::NativeViewGetFov(0), tools::kSampleViewFov);
  // Drawn only once the scene's pass reaches the interface frame.
  (void)screens;

  const uint32_t light = At<objects::ObjectExtension>(O(lit).ext).loaded_record;
  const render::LoadedRecord& l = At<render::LoadedRecord>(light);
  ASSERT_NE(l.slot, render::kNoRecordSlot) << "the light pass gave the light its slot";
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(render::g_record_slot_table->data + 4 * l.slot)), light);
  // The scenery the light reaches links it; the render side's block of its slot, which the material
  // pass uploads, holds it in the space of the view the frame's last scene drew under: the world's
  // scene writes it under the main camera, the scene drawn over the world (the map panel's and the
  // interface's) again under the fixed map camera its draw pass leaves, and the corner view's scene,
  // the frame's last, under the corner view's camera.
  for (const uint32_t object : PlacedObjects(world)) {
    constexpr uint32_t kNotScenery = Bits::kComponentSet | Bits::kAnimation | Bits::kLoadedRecord;
    if ((O(object).type & Bits::kRenderObject) == 0 || (O(object).type & kNotScenery) != 0) continue;
    const render::RenderObject& r = At<render::RenderObject>(O(object).render);
    const math::Vec3 p = Position(object);
    const float dx = float(p.x) - tools::kSampleLightPosition[0], dy = float(p.y) - tools::kSampleLightPosition[1],
                dz = float(p.z) - tools::kSampleLightPosition[2];
    const bool reached = dx * dx + dy * dy + dz * dz < tools::kSampleLightFarRange * tools::kSampleLightFarRange;
    bool linked = false;
    for (uint32_t i = 0; r.lights != 0 && i < std::min(r.light_count, r.light_capacity); ++i) {
      linked = linked || At<render::LightLink>(r.lights + 8 * i).light == light;
    }
    EXPECT_EQ(linked, reached) << "the scenery object at " << float(p.x) << ", " << float(p.y);
  }
  const uint32_t block = render::RecordSlotMatrix(l.slot);
  ASSERT_NE(block, 0u);
  // The frame's last scene is the corner view's, under its camera: the camera object's matrix (its
  // rows the view's axes: across, forward pitched down, up).
  const float(&eye)[3] = tools::kSampleCornerCameraPosition;
  const float c = std::cos(tools::kSampleCornerCameraPitch), s = std::sin(tools::kSampleCornerCameraPitch);
  const float axes[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, c, -s}, {0.0f, s, c}};
  for (int k = 0; k < 3; ++k) {
    float expected = 0.0f;
    for (int j = 0; j < 3; ++j) expected += (tools::kSampleLightPosition[j] - eye[j]) * axes[k][j];
    EXPECT_NEAR(float(At<math::Matrix44>(block).m[3][k]), expected, 1e-4f) << k;
  }
  const uint32_t binding = At<objects::ObjectExtension>(O(effect).ext).batch_binding;
  const render::BatchInstance& instance = At<render::BatchInstance>(At<scene::BatchBinding>(binding).instance);
  EXPECT_GT(int32_t(instance.live_count), 0) << "the effect's particles";
  EXPECT_LE(int32_t(instance.live_count), int32_t(instance.slot_count));
  EXPECT_EQ(uint32_t(At<WorldRecord>(world).active_list.count), tools::SampleWorldObjectCount())
      << "the objects are still simulated";

  // The world unloads as its last reference goes: its record and what only it holds are given back,
  // and its objects keep only the reference of the controller's placement entries, which outlive it.
  const uint64_t used_running = used();
  const std::vector<uint32_t> placed = PlacedObjects(world);
  *kCurrentWorld = 0;
  WorldDestroy(world, Zeroed(sizeof(TimeStampTable)), 1);
  tarn::test::HeapWalk walk;
  ASSERT_TRUE(tarn::test::CheckHeapInvariants(&walk));
  for (const tarn::test::WalkedBlock& b : walk.blocks) {
    if (world >= b.address && world < b.address + b.size) {
      EXPECT_FALSE(b.in_use) << "the world record";
    }
  }
  EXPECT_LT(used(), used_running);
  for (const uint32_t object : placed) EXPECT_EQ(uint16_t(O(object).count), 1u) << object;
}

// The start world let go of and loaded again through the world controller's requests, as the
// world-switch natives make them, and the main loop's passes, which carry the switch out: after its
// second stay, with its scripts, physics and draws running again, the game heap and the console's
// runtime heap are back at their level from before its second load. The runtime heap's only
// difference is the records of released physics-kit objects, which the kit keeps a while before
// it hands them to new objects.
TEST_F(SampleWorldTest, TheHeapsReturnToTheirLevelAfterTheWorldUnloads) {
  const auto game_used = [] { return GameHeapHandedOut(); };
  const auto runtime_used = [] {
    return int64_t(orvix::console::GuestMallocUsedBytes()) -
           int64_t(orvix::physics::KitHeldRecordCount()) * int64_t(sizeof(orvix::physics::KitObjectRecord));
  };
  const uint32_t first = Start();
  ASSERT_NE(first, 0u);
  const uint32_t app = *kAppObject;
  constexpr std::chrono::microseconds kFramePeriod{16'667};
  const auto frames = [&](uint32_t n) {
    for (uint32_t frame = 0; frame < n; ++frame) {
      std::this_thread::sleep_for(kFramePeriod);
      AppRunPass(app);
    }
  };
  // A load ahead, its world taken out of the loaded slot once loaded, the switch that lets go of
  // the current.
  const auto switch_to = [&](uint32_t id) {
    ASSERT_EQ(WorldLoadRequest(0, id), kWorldRequestDone);
    // The release waits for the registry's loads to end.
    uint32_t released = kWorldIsLoaded;
    for (uint32_t frame = 0; frame < 60 && released == kWorldIsLoaded; ++frame) {
      frames(1);
      released = WorldLoadRelease(0, id);
    }
    ASSERT_EQ(released, kWorldLoadNoChange);
    ASSERT_EQ(WorldSwitchRequest(0, id, 1, 0), kWorldRequestDone);
    frames(1);
    ASSERT_EQ(uint32_t(At<WorldRecord>(*kCurrentWorld).data_word), id);
  };
  const auto unloaded = [&](uint32_t world) {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    for (const tarn::test::WalkedBlock& b : walk.blocks) {
      if (world >= b.address && world < b.address + b.size) return !b.in_use;
    }
    return true;
  };
  frames(30);
  const size_t placed = PlacedObjects(first).size();
  ASSERT_GT(placed, 0u);
  switch_to(tools::kSampleEmptyWorldId);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(unloaded(first)) << "the switch let go of the start world's last reference";
  frames(5);
  const uint64_t game_level = game_used();
  const int64_t runtime_level = runtime_used();
  const uint32_t live_kit_objects = orvix::physics::KitLiveObjectCount();

  switch_to(tools::kSampleStartWorldId);
  ASSERT_FALSE(HasFatalFailure());
  const uint32_t second = *kCurrentWorld;
  EXPECT_EQ(PlacedObjects(second).size(), placed) << "its load placed its objects again";
  const uint64_t natives = script::NativeCallsMade();
  const uint64_t draws = orvix::console::GpuDrawsSent();
  frames(60);
  EXPECT_GT(script::NativeCallsMade(), natives) << "its scripts run again";
  // A slow machine's render pass may drop frames behind the paced passes; some must draw.
  EXPECT_GT(orvix::console::GpuDrawsSent() - draws, 0u) << "its frames draw";
  EXPECT_GT(game_used(), game_level) << "its records are back";
  switch_to(tools::kSampleEmptyWorldId);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(unloaded(second));
  frames(5);
  EXPECT_EQ(game_used(), game_level) << "the game heap";
  EXPECT_EQ(runtime_used(), runtime_level) << "the runtime heap";
  EXPECT_EQ(orvix::physics::KitLiveObjectCount(), live_kit_objects);
}

// The animated object's movie through the program's own path: its script's natives give it a
// material of its own, queue the movie's open, and later its bind to that material and its play;
// the movie threads open the disc's file and decode it, frame after frame, looped. (Here no draw
// runs a pixel program, so the scene never draws with the material and the bind leaves its stage
// alone: SampleFrameDumpMetalTest shows the movie on the object.)
TEST_F(SampleWorldTest, TheAnimatedObjectsMoviePlaysBoundToItsOwnMaterial) {
  const uint32_t world = Start();
  ASSERT_NE(world, 0u);
  const uint32_t jobs = orvix::load_shared_be(*g_job_system);
  const uint32_t animated = AnimatedObject(world);
  ASSERT_TRUE(jobs != 0 && animated != 0);
  const uint32_t data = At<script::ComponentSet>(objects::GameObjectComponentSet(animated)).data_blocks[0];
  constexpr std::chrono::microseconds kFramePeriod{16'667};
  JobRunMain(jobs, 0);  // the start's tick
  const uint32_t id = At<orvix::be<uint32_t>>(data + tools::kSampleAnimMovieIdOffset);
  ASSERT_NE(id, 0xFFFFFFFFu) << "the movie system took the open";
  EXPECT_EQ(natives::NativeMovieIsActive(id), 1u);
  // The movie and the bound material of the node with the start's id, read under the list's lock.
  const auto node_of = [&] {
    const uint32_t lock = core::g_movie_list_lock.address();
    orvix::console::RtlEnterCriticalSection(lock);
    core::MovieSlot found{};
    uint32_t walked = 0;
    for (uint32_t node = At<core::MovieThreadContext>(*core::g_movie_context).slots; node != 0 && ++walked < 64;
         node = At<core::MovieSlot>(node).next) {
      if (uint32_t(At<core::MovieSlot>(node).key) == id) found = At<core::MovieSlot>(node);
    }
    orvix::console::RtlLeaveCriticalSection(lock);
    return found;
  };
  std::set<int32_t> frames_seen;
  constexpr uint32_t kFrames = 60;  // two seconds of the movie at half the frame rate
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    std::this_thread::sleep_for(kFramePeriod);
    JobRunMain(jobs, 0);
    frames_seen.insert(int32_t(natives::NativeMovieGetFrame(id)));
  }
  EXPECT_EQ(natives::NativeMovieIsOpen(id), 1u);
  frames_seen.erase(-1);
  EXPECT_GT(frames_seen.size(), 2u) << "its frames go by";
  EXPECT_LE(*frames_seen.rbegin(), int32_t(tools::kSampleMovieFrames));
  const core::MovieSlot node = node_of();
  ASSERT_NE(node.movie, 0u);
  const uint32_t texture = At<render::MovieObject>(node.movie).texture;
  ASSERT_NE(texture, 0u);

  // The material the object draws with is its own copy, the one the node holds.
  const uint32_t set = At<render::RenderObject>(O(animated).render).mesh_set;
  ASSERT_NE(set, 0u);
  const render::MeshPart& part = At<render::MeshPart>(render::MeshPartAddress(set, tools::kSampleAnimMoviePart));
  const uint32_t materials = At<orvix::be<uint32_t>>(part.elements + 4 * tools::kSampleAnimMovieElement);
  EXPECT_EQ(uint32_t(node.scene_object), materials);
  EXPECT_EQ(uint16_t(At<render::MaterialSet>(materials).count), 2u) << "the part's reference and the movie's";
  // The scenery keeps the shared material: no movie there.
  uint32_t crate = 0;
  for (const uint32_t object : PlacedObjects(world)) {
    if ((O(object).type & Bits::kRenderObject) && !(O(object).type & Bits::kAnimation)) crate = object;
  }
  ASSERT_NE(crate, 0u);
  const uint32_t crate_set = At<render::RenderObject>(O(crate).render).mesh_set;
  const uint32_t shared = At<orvix::be<uint32_t>>(At<render::MeshPart>(render::MeshPartAddress(crate_set, 0)).elements);
  EXPECT_NE(shared, materials) << "the crates keep the shared material";
}


// The quit request's shutdown after the start world's frames: every occlusion query goes, those
// in the scene renderer's pools and those its channels still hold from the frames' passes, and so
// do the sound file layer's read buffers.
TEST_F(SampleWorldTest, TheShutdownLeavesNoQueryNorSoundFileBuffer) {
  ASSERT_NE(Start(), 0u);
  const uint32_t app = *kAppObject;
  for (uint32_t frame = 0; frame < 30; ++frame) {
    std::this_thread::sleep_for(std::chrono::microseconds(16'667));
    AppRunPass(app);
  }
  ASSERT_NE(*scene::g_query_set, 0u);
  ASSERT_NE(*render::g_renderer, 0u);
  std::vector<uint32_t> queries;
  for (const core::U32Vector& pool : At<render::QueryBoxSet>(*scene::g_query_set).queries) {
    for (int32_t i = 0; i < std::min(pool.count, pool.capacity); ++i) {
      queries.push_back(At<orvix::be<uint32_t>>(pool.data + 4 * uint32_t(i)));
    }
  }
  size_t held = 0;
  for (const render::ChannelLists& pair : At<render::SceneRenderer>(*render::g_renderer).channel_lists) {
    for (uint32_t i = 0; i < std::min<uint32_t>(pair.queries.count, pair.queries.capacity); ++i) {
      const uint32_t query = At<orvix::be<uint32_t>>(pair.queries.data + 4 * i);
      if (query != scene::kNoQuery) queries.push_back(query), ++held;
    }
  }
  ASSERT_GT(held, 0u) << "the frames' occlusion passes hold queries in their channels";
  std::vector<uint32_t> buffers;
  for (uint32_t i = 0; i < sound::kSoundAsyncFileCount; ++i) {
    buffers.push_back(At<sound::SoundAsyncFile>(sound::SoundAsyncFileAddress(i)).buffer);
    ASSERT_NE(orvix::console::GuestPhysicalSize(buffers.back()), 0u);
  }
  AppShutdown(app);
  for (const uint32_t query : queries) EXPECT_EQ(orvix::console::GuestPhysicalSize(query), 0u) << std::hex << query;
  for (const uint32_t buffer : buffers) EXPECT_EQ(orvix::console::GuestPhysicalSize(buffer), 0u) << std::hex << buffer;
}

}  // namespace
}  // namespace tarn::app::test
