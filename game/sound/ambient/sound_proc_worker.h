// The processing engine's worker: its construction with the worker thread, the period loop that
// visits one changed source at a time and spreads the visits over the period, the step that
// gives the working copy its path to the listener, and the teardown after the worker has ended.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The period word at start: 6553 units of 1/65536 s, a tenth of a second.
inline constexpr int32_t kSoundProcPeriod = 0x1999;
inline constexpr float kSoundProcTimeScale = 1.0f / 65536.0f;
inline constexpr float kSoundProcMilliseconds = 1000.0f;
// The listener counts as moved beyond these (a difference equal to one is no move).
inline constexpr float kSoundProcPositionTolerance = 0.25f;
inline constexpr float kSoundProcHeightTolerance = 0.5f;
inline constexpr float kSoundProcBendScale = 2.0f;
inline constexpr uint32_t kSoundProcStackSize = 0x10000;
inline constexpr uint32_t kSoundProcSectionBytes = 128;
// The worker sleeps at most this long between two looks at the stop word.
inline constexpr uint32_t kSoundProcSleepSliceMs = 10;

// Holds the engine's inner section for a scope (nothing when the engine has none): the processing
// step and the path query run inside it, and so do the entries that change what they read.
class SoundProcInnerScope {
 public:
  explicit SoundProcInnerScope(uint32_t engine);
  ~SoundProcInnerScope();
  SoundProcInnerScope(const SoundProcInnerScope&) = delete;
  SoundProcInnerScope& operator=(const SoundProcInnerScope&) = delete;

 private:
  uint32_t section_;
};

// Constructs the engine in its 412 bytes with its update timer and inner section, then starts the
// worker (created suspended, placed on the processor of thread kind 1, resumed). Returns the
// engine, or 0 (logged, nothing kept) when the inner section's block cannot be had. Without a
// thread the engine is kept and never processes.
uint32_t SoundProcThreadStart(uint32_t engine);
// The worker's entry: period loops until the stop word is set; 0.
uint32_t SoundProcThread(uint32_t engine);
// The period loop on the worker: a working copy and two timers for its run, periods until stop.
void SoundProcCycle(uint32_t engine);
// Under the API group's section: loads the first source that is neither done nor skipped into the
// working copy (0), or clears every done word, loads the head source and answers 1.
uint32_t SoundProcPickNext(uint32_t engine, uint32_t work);
// Under the API group's section: the thread's listener takes the API side's when the geometry
// differs or x, y or the height moved beyond its tolerance; the height is always taken. Returns
// the changed word it stores.
uint32_t SoundProcListenerUpdate(uint32_t engine);
// Under the inner section: the working copy's path to the thread's listener (direct when out of
// range or in sight, else propagated), then done and skip set and both paths resolved.
void SoundProcSourceStep(uint32_t engine, uint32_t work);
// What a source holds: its lists, arrays, owned nodes and scratch places, and its base. Queued
// commands are run first. The block is the caller's.
void SoundSourceRelease(uint32_t source);
// Every source's sounds stopped at once, its queue dropped, and it is released and freed.
void PathEmittersClear(uint32_t engine);
// After the worker has ended: the sources, the route table, the clients, the timer, the inner
// section, the portals and geometries with their arrays and lists, the thread handle and both
// listeners' storage. The engine block is the caller's.
void SoundProcEngineFree(uint32_t engine);

}  // namespace tarn::sound
