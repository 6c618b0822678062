// Every pass the console audio library mixes, once and in order. The library's tap keeps only the
// recent passes (about a third of a second), so the recorder is filled from a pass callback on the
// mixing thread, before every pass: a test thread that the machine leaves unscheduled for longer
// than the tap lasts would lose some.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "game/core/guest_ref.h"
#include "orvix/console/audio.h"
#include "orvix/ppc/context.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"

namespace tarn::test {

class AudioTapRecorder {
 public:
  // Takes the passes mixed since the last read; passes that left the tap unread clear KeptUp.
  void Poll() {
    uint64_t mixed = 0;
    const std::vector<float> all = orvix::console::AudioTapRead(&mixed);
    const size_t passes = all.size() / (orvix::console::kAudioChannels * orvix::console::kAudioPassFrames);
    const std::lock_guard hold(mutex_);
    const uint64_t fresh = first_ ? passes : mixed - mixed_;
    first_ = false;
    mixed_ = mixed;
    if (fresh > passes) {
      kept_up_ = false;
      return;
    }
    const size_t from = (passes - size_t(fresh)) * orvix::console::kAudioPassFrames * orvix::console::kAudioChannels;
    frames_.insert(frames_.end(), all.begin() + std::ptrdiff_t(from), all.end());
  }
  // Counts the passes mixed so far as read, so the recorder holds only what follows.
  void SkipPast() {
    uint64_t mixed = 0;
    orvix::console::AudioTapRead(&mixed);
    const std::lock_guard hold(mutex_);
    first_ = false;
    mixed_ = mixed;
  }
  bool KeptUp() const {
    const std::lock_guard hold(mutex_);
    return kept_up_;
  }
  size_t Frames() const {
    const std::lock_guard hold(mutex_);
    return frames_.size() / orvix::console::kAudioChannels;
  }
  std::vector<float> Channel(size_t channel) const {
    const std::lock_guard hold(mutex_);
    std::vector<float> out;
    out.reserve(frames_.size() / orvix::console::kAudioChannels);
    for (size_t i = channel; i < frames_.size(); i += orvix::console::kAudioChannels) out.push_back(frames_[i]);
    return out;
  }
  std::vector<float> Loudest() const {
    std::vector<double> energy(orvix::console::kAudioChannels, 0.0);
    {
      const std::lock_guard hold(mutex_);
      for (size_t i = 0; i < frames_.size(); ++i) {
        energy[i % orvix::console::kAudioChannels] += double(frames_[i]) * frames_[i];
      }
    }
    return Channel(size_t(std::max_element(energy.begin(), energy.end()) - energy.begin()));
  }

 private:
  mutable std::mutex mutex_;
  bool first_ = true;
  bool kept_up_ = true;
  uint64_t mixed_ = 0;
  std::vector<float> frames_;
};

// The recorder's pass callback, registered at a synthetic code address for as long as it lives.
// One at a time: the library calls the one routine.
class AudioTapRecording {
 public:
  // `registration` is a guest word the library fills with the callback's handle. The recorder
  // starts with the passes the tap still holds, or, `from_now`, with the next pass.
  AudioTapRecording(orvix::runtime::FunctionTable& table, uint32_t registration, bool from_now = false) {
    if (from_now) recorder_.SkipPast();
    Active() = &recorder_;
    table.RegisterFunction(kRoutine, &PassRoutine);
    EXPECT_EQ(orvix::console::AudioPassCallbackRegister(1, kRoutine, 0, registration), orvix::console::kAudioOk);
    callback_ = core::GuestRef<orvix::be<uint32_t>>(registration);
  }
  ~AudioTapRecording() { Stop(); }
  AudioTapRecording(const AudioTapRecording&) = delete;
  AudioTapRecording& operator=(const AudioTapRecording&) = delete;

  // Ends the callbacks and takes the passes mixed since the last one.
  void Stop() {
    if (callback_ == 0) return;
    EXPECT_EQ(orvix::console::AudioPassCallbackUnregister(callback_), orvix::console::kAudioOk);
    callback_ = 0;
    Active() = nullptr;
    recorder_.Poll();
  }
  AudioTapRecorder& recorder() { return recorder_; }

 private:
  static constexpr uint32_t kRoutine =
      orvix::ppc::kCodeBase + orvix::ppc::kCodeSize + orvix::runtime::kSyntheticCodeRange - 20;
  static std::atomic<AudioTapRecorder*>& Active() {
    static std::atomic<AudioTapRecorder*> active{nullptr};
    return active;
  }
  static void PassRoutine(PPCContext&, uint8_t*) {
    if (AudioTapRecorder* tap = Active().load()) tap->Poll();
  }

  AudioTapRecorder recorder_;
  uint32_t callback_ = 0;
};

}  // namespace tarn::test
