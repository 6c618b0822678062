/*
 * Records what the movie objects do and writes it to the log in two forms: a line when an object's
 * fields change, and a summary of counts at most every two seconds. The hooks at the end pass
 * guest register values to one shared BinkProbe while the setting is on. Each public method takes
 * the mutex and the private helpers rely on it being held. Update also remembers its object, since
 * WaitResult is given none.
 */
#include "bink_probe.h"

#include "orvix/cvar.h"
#include "orvix/log.h"
#include "probe_memory.h"
#include "probe_records.h"

namespace {

ORVIX_FLAG(bool, tarn_debug_bink, false, "TARN",
           "Log the campaign's Bink video objects (Tacfeed, #2): ready flag, state, frame number, BinkWait "
           "results, read buffer",
           orvix::cvar::kLifecycleLive);

// Never destroyed: guest threads may still play movies while the process exits.
tarn::BinkProbe* const g_probe = new tarn::BinkProbe(tarn::SteadyTimingClock());

}  // namespace

namespace tarn {

using probe::BinkHandle;
using probe::Readable;
using probe::RecordAt;

// Starting from the present time puts the first summary at least one full interval after
// construction.
BinkProbe::BinkProbe(TimingClock& clock) : clock_(clock), last_summary_ns_(clock.NowNs()) {}

// Compares the object's fields with those last logged and writes a line only when they differ. The
// caller must hold mutex_.
void BinkProbe::Observe(uint32_t object, const char* name) {
  Snapshot snapshot;
  const BinkMovieObject* movie = RecordAt<BinkMovieObject>(object);
  // An unreadable object leaves the snapshot at zero, so its handle is zero as well and the codec
  // record is not looked up.
  if (Readable(movie)) {
    snapshot.bink = movie->bink;
    snapshot.ready = movie->ready;
    snapshot.state36 = movie->state36;
    snapshot.state40 = movie->state40;
    snapshot.b44 = movie->b44;
    snapshot.b46 = movie->b46;
    snapshot.b48 = movie->b48;
    snapshot.n56 = movie->n56;
    snapshot.n60 = movie->n60;
  }
  const BinkHandle* bink = snapshot.bink ? RecordAt<BinkHandle>(snapshot.bink) : nullptr;
  if (Readable(bink)) {
    snapshot.width = bink->width;
    snapshot.height = bink->height;
    snapshot.frame_count = bink->frame_count;
  }
  // An object seen for the first time is inserted and logged at once; a known one must differ from
  // its stored snapshot.
  auto [state, inserted] = states_.try_emplace(object, snapshot);
  if (!inserted) {
    if (state->second == snapshot) return;
    state->second = snapshot;
  }
  // Kept out of the snapshot on purpose: as a compared field, the frame number would cause a line
  // for every frame played.
  const uint32_t frame = Readable(bink) ? uint32_t(bink->frame) : 0;
  ORVIX_LOG_INFO(orvix::log::core(),
                 "TARN bink {:08X} ({}): bink {:08X} {}x{} frame {}/{} ready {} state36 {} state40 {} b44 {} b46 {} "
                 "b48 {} n56 {} n60 {}",
                 object, name, snapshot.bink, snapshot.width, snapshot.height, frame, snapshot.frame_count,
                 snapshot.ready, snapshot.state36, snapshot.state40, snapshot.b44, snapshot.b46, snapshot.b48,
                 snapshot.n56, snapshot.n60);
}

// Runs only from Update and Draw, with mutex_ held, so no timer is involved and a pause in both
// delays the summary beyond two seconds.
void BinkProbe::MaybeSummarise() {
  const uint64_t now = clock_.NowNs();
  if (now - last_summary_ns_ < kBinkSummaryIntervalNs) return;
  last_summary_ns_ = now;
  for (auto& [object, counts] : counts_) {
    if (counts.updates == 0 && counts.draws == 0) continue;
    ORVIX_LOG_INFO(orvix::log::core(),
                   "TARN bink {:08X} last 2 s: {} updates, {} draws ({} with a frame), BinkWait 0:{} 1+:{}, ready set "
                   "{}, frame {}, read buffer {}/{}",
                   object, counts.updates, counts.draws, counts.draws_with_frame, counts.wait_zero,
                   counts.wait_nonzero, counts.ready_steps, counts.frame, counts.read_buffer_48,
                   counts.read_buffer_44);
    // Only the counts restart; the frame and read-buffer values stay, so a later line can repeat
    // the last ones seen.
    counts.updates = counts.draws = counts.draws_with_frame = 0;
    counts.wait_zero = counts.wait_nonzero = counts.ready_steps = 0;
  }
}

void BinkProbe::Update(uint32_t object) {
  std::lock_guard lock(mutex_);
  current_ = object;
  ++counts_[object].updates;
  Observe(object, "update");
  MaybeSummarise();
}

// Charges the wait to the object of the latest Update, so that hook has to run before this one.
void BinkProbe::WaitResult(uint32_t result) {
  std::lock_guard lock(mutex_);
  Counts& counts = counts_[current_];
  ++(result == 0 ? counts.wait_zero : counts.wait_nonzero);
}

void BinkProbe::Ready(uint32_t object) {
  std::lock_guard lock(mutex_);
  Counts& counts = counts_[object];
  ++counts.ready_steps;
  const BinkMovieObject* movie = RecordAt<BinkMovieObject>(object);
  const uint32_t handle = probe::FieldOr0(movie, &BinkMovieObject::bink);
  const BinkHandle* bink = handle ? RecordAt<BinkHandle>(handle) : nullptr;
  // The number is stored here and printed by the next summary, which therefore shows the latest
  // ready frame, not the one being drawn.
  if (Readable(bink)) counts.frame = bink->frame;
}

void BinkProbe::Realtime(uint32_t stack_pointer, uint32_t object) {
  std::lock_guard lock(mutex_);
  Counts& counts = counts_[object];
  const BinkRealtime* realtime = RecordAt<BinkRealtime>(stack_pointer + kBinkRealtimeStackOffset);
  // When the record can't be read, the earlier buffer values stay in place.
  if (!Readable(realtime)) return;
  counts.read_buffer_44 = realtime->read_buffer_44;
  counts.read_buffer_48 = realtime->read_buffer_48;
}

void BinkProbe::Draw(uint32_t object) {
  std::lock_guard lock(mutex_);
  Counts& counts = counts_[object];
  ++counts.draws;
  // The flag is tested during the draw itself, so the summary can show draws that came without a
  // new frame.
  if (probe::FieldOr0(RecordAt<BinkMovieObject>(object), &BinkMovieObject::ready) != 0) ++counts.draws_with_frame;
  Observe(object, "draw");
  MaybeSummarise();
}

}  // namespace tarn

// The setting is tested on each call, here and in the hooks below, so the probe can be switched
// while the game runs.
void TarnBinkUpdate(orvix::ppc::Register& r3) {
  if (tarn_debug_bink.get()) g_probe->Update(r3.u32);
}

void TarnBinkWaitResult(orvix::ppc::Register& r3) {
  if (tarn_debug_bink.get()) g_probe->WaitResult(r3.u32);
}

void TarnBinkReady(orvix::ppc::Register& r31) {
  if (tarn_debug_bink.get()) g_probe->Ready(r31.u32);
}

void TarnBinkRealtime(orvix::ppc::Register& r1, orvix::ppc::Register& r31) {
  if (tarn_debug_bink.get()) g_probe->Realtime(r1.u32, r31.u32);
}

void TarnBinkDraw(orvix::ppc::Register& r3) {
  if (tarn_debug_bink.get()) g_probe->Draw(r3.u32);
}
