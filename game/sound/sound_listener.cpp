/*
 * Answers where the listener is and how it is turned, from one view of the guest records. ReadLive
 * fills the view under the sound lock, Publish leaves a copy of it in atomic words, and Current
 * takes the live view if it can enter the lock at once, or else the copy. Apart from the velocity,
 * each answer depends on the view's flags: the listener's vector when they allow it, a fixed
 * default when not. SoundListenerSetup creates the record and hands the callbacks to the engine.
 */
#include "game/sound/sound_listener.h"

#include <array>
#include <atomic>
#include <bit>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/objects/game_object.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_positional_layer.h"
#include "game/sound/apib/sound_api_b_entries.h"
#include "game/sound/core/sound_timer.h"
#include "game/sound/sound_front_end.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using Vec = std::array<float, 3>;

// What the callbacks need of the records, read at once.
struct ListenerView {
  // The cleared members describe a disabled manager without a listener, so a view that is never
  // filled leads to the defaults.
  bool enabled = false;
  bool record = false;
  uint32_t secondary_id = 0;
  uint32_t listener_word = 0;
  bool object = false;
  uint32_t type = 0;
  bool transform = false;
  bool position_at = false;  // the position address is not 0
  Vec position{};
  Vec row0{};
  Vec row1{};  // also the three floats at transform + 16 when it holds only a position
};

Vec ReadVec(uint32_t at) {
  return {core::GuestRef<orvix::be<float>>(at), core::GuestRef<orvix::be<float>>(at + 4),
          core::GuestRef<orvix::be<float>>(at + 8)};
}

// Under the sound lock.
ListenerView ReadLive() {
  ListenerView v;
  if (const auto* m = core::GuestRecordOrNull<SoundManager>(*g_sound_manager); m != nullptr) {
    v.enabled = m->enabled != 0;
    v.listener_word = m->listener_word;
  }
  const auto* r = core::GuestRecordOrNull<SoundListenerRecord>(*g_sound_listener_record);
  if (r == nullptr) return v;
  v.record = true;
  v.secondary_id = r->secondary_id;
  if (r->objects.count == 0 || r->objects.data == 0) return v;
  const uint32_t object = core::GuestRef<SoundListenerElement>(r->objects.data).object;
  if (object == 0) return v;
  v.object = true;
  const objects::GameObject& o = core::GuestRef<objects::GameObject>(object);
  v.type = o.type;
  const uint32_t transform = o.transform;
  v.transform = transform != 0;
  // A full transform keeps its position in the fourth 16-byte row, at 3 * 16 = 48; other objects
  // have it at the start. For a transform at 0x2000 that is 0x2030 or 0x2000.
  const uint32_t position = (v.type & objects::ObjectTypeBits::kFullTransform) != 0 ? transform + 48 : transform;
  v.position_at = position != 0;
  // With the full transform bit and a null transform the address above is 48, so position_at is
  // set; this return keeps that address from being read, and the position stays zero.
  if (!v.transform) return v;
  v.position = ReadVec(position);
  v.row1 = ReadVec(transform + 16);
  if ((v.type & objects::ObjectTypeBits::kFullTransform) != 0) v.row0 = ReadVec(transform);
  return v;
}

// The published copy: a sequence word around words that are each atomic, so a reader never waits
// and never sees a half-written view (it retries a bounded number of times, then takes defaults).
constexpr uint32_t kViewWords = 16;
// The limit keeps an engine thread from spinning on while a writer is held up between its two
// sequence stores.
constexpr int kReadAttempts = 64;
// Odd while a write is under way, even when the words belong together.
std::atomic<uint32_t> g_sequence{0};
std::array<std::atomic<uint32_t>, kViewWords> g_words{};

// Word 0 holds the flags, one bit each: enabled, record and object give 1 + 2 + 4 = 7. Floats
// travel as their bits, so their values arrive unchanged. Unpack must mirror any change to this
// layout.
std::array<uint32_t, kViewWords> Pack(const ListenerView& v) {
  std::array<uint32_t, kViewWords> w{};
  w[0] = uint32_t(v.enabled) | uint32_t(v.record) << 1 | uint32_t(v.object) << 2 | uint32_t(v.transform) << 3 |
         uint32_t(v.position_at) << 4;
  w[1] = v.secondary_id;
  w[2] = v.listener_word;
  w[3] = v.type;
  for (int i = 0; i < 3; ++i) {
    w[4 + i] = std::bit_cast<uint32_t>(v.position[i]);
    w[7 + i] = std::bit_cast<uint32_t>(v.row0[i]);
    w[10 + i] = std::bit_cast<uint32_t>(v.row1[i]);
  }
  return w;
}

ListenerView Unpack(const std::array<uint32_t, kViewWords>& w) {
  ListenerView v;
  v.enabled = (w[0] & 1) != 0;
  v.record = (w[0] & 2) != 0;
  v.object = (w[0] & 4) != 0;
  v.transform = (w[0] & 8) != 0;
  v.position_at = (w[0] & 16) != 0;
  v.secondary_id = w[1];
  v.listener_word = w[2];
  v.type = w[3];
  for (int i = 0; i < 3; ++i) {
    v.position[i] = std::bit_cast<float>(w[4 + i]);
    v.row0[i] = std::bit_cast<float>(w[7 + i]);
    v.row1[i] = std::bit_cast<float>(w[10 + i]);
  }
  return v;
}

// Writers hold the sound lock, so there is one at a time.
void Publish(const ListenerView& v) {
  const std::array<uint32_t, kViewWords> w = Pack(v);
  const uint32_t s = g_sequence.load(std::memory_order_relaxed);
  // Odd from here: a reader that started at 4 finds 5 or 6 on its second look and tries again.
  g_sequence.store(s + 1, std::memory_order_relaxed);
  // Orders the odd value before the words, so a reader that picks up a new word cannot then find
  // the old sequence.
  std::atomic_thread_fence(std::memory_order_release);
  for (uint32_t i = 0; i < kViewWords; ++i) g_words[i].store(w[i], std::memory_order_relaxed);
  // Even again; the release makes the words visible to a reader that loads this value.
  g_sequence.store(s + 2, std::memory_order_release);
}

ListenerView ReadPublished() {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const uint32_t before = g_sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue;
    std::array<uint32_t, kViewWords> w{};
    for (uint32_t i = 0; i < kViewWords; ++i) w[i] = g_words[i].load(std::memory_order_relaxed);
    // Keeps the second look at the sequence after the word loads; moved ahead of them, it could
    // miss a write that overlapped.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (g_sequence.load(std::memory_order_relaxed) == before) return Unpack(w);
  }
  // No attempt got a whole copy: the empty view makes the callbacks give their defaults.
  return {};
}

ListenerView Current() {
  const uint32_t lock = g_sound_lock.address();
  // SoundLockScope would wait here; the try does not, and it succeeds again for a thread that
  // already owns the lock. Each successful try needs its own leave below.
  if (orvix::console::RtlTryEnterCriticalSection(lock) == 0) return ReadPublished();
  const ListenerView v = ReadLive();
  Publish(v);
  orvix::console::RtlLeaveCriticalSection(lock);
  return v;
}

void Write(uint32_t out, const float* values, int n) {
  for (int i = 0; i < n; ++i) core::GuestRef<orvix::be<float>>(out + 4 * uint32_t(i)) = values[i];
}
void WriteVec(uint32_t out, const Vec& v) { Write(out, v.data(), 3); }

bool Placed(const ListenerView& v) { return v.object && (v.type & objects::ObjectTypeBits::kPlaced) != 0; }
bool Oriented(const ListenerView& v) {
  return v.object && (v.type & objects::ObjectTypeBits::kFullTransform) != 0 && v.transform;
}

constexpr Vec kZero{0, 0, 0}, kForward{0, 1, 0}, kRight{1, 0, 0};

}  // namespace

// Waits for the lock, so it is not for the engine's callbacks. Called after the listener record is
// released, it replaces the copy that still held the old position.
void SoundListenerPublish() {
  SoundLockScope lock;
  Publish(ReadLive());
}

void SoundListenerGetPosition(uint32_t listener_id, uint32_t out) {
  if (out == 0) return;
  const ListenerView v = Current();
  const bool ok = listener_id != v.secondary_id && v.enabled && Placed(v) && v.position_at;
  WriteVec(out, ok ? v.position : kZero);
}
TARN_GUEST_FUNCTION(SoundListenerGetPosition);

void SoundListenerGetVelocity(uint32_t, uint32_t out) {
  if (out != 0) WriteVec(out, kZero);
}
TARN_GUEST_FUNCTION(SoundListenerGetVelocity);

void SoundListenerGetForward(uint32_t listener_id, uint32_t out) {
  if (out == 0) return;
  const ListenerView v = Current();
  WriteVec(out, listener_id != v.secondary_id && v.enabled && Oriented(v) ? v.row1 : kForward);
}
TARN_GUEST_FUNCTION(SoundListenerGetForward);

void SoundListenerGetRight(uint32_t listener_id, uint32_t out) {
  if (out == 0) return;
  const ListenerView v = Current();
  WriteVec(out, listener_id != v.secondary_id && v.enabled && Oriented(v) ? v.row0 : kRight);
}
TARN_GUEST_FUNCTION(SoundListenerGetRight);

void SoundHostGetListenerPosition(uint32_t out) {
  if (out == 0) return;
  const ListenerView v = Current();
  WriteVec(out, v.record && v.enabled && Placed(v) && v.position_at ? v.position : kZero);
}
TARN_GUEST_FUNCTION(SoundHostGetListenerPosition);

void SoundHostGetListenerForward(uint32_t out) {
  if (out == 0) return;
  const ListenerView v = Current();
  WriteVec(out, v.record && v.enabled && Placed(v) && v.transform ? v.row1 : kForward);
}
TARN_GUEST_FUNCTION(SoundHostGetListenerForward);

void SoundListenerGetPosition2D(uint32_t out_xy, uint32_t out_height, uint32_t out_word) {
  if (out_xy == 0 || out_height == 0 || out_word == 0) return;
  const ListenerView v = Current();
  // Written before the tests, so the word is given even while the manager is disabled.
  core::GuestRef<orvix::be<uint32_t>>(out_word) = v.listener_word;
  const bool ok = v.record && v.enabled && Placed(v) && v.position_at;
  const Vec p = ok ? v.position : kZero;
  Write(out_xy, p.data(), 2);
  Write(out_height, &p[2], 1);
}
TARN_GUEST_FUNCTION(SoundListenerGetPosition2D);

void SoundListenerGetAxes2D(uint32_t out_forward, uint32_t out_right) {
  if (out_forward == 0 || out_right == 0) return;
  const ListenerView v = Current();
  const bool ok = v.enabled && v.record && Oriented(v);
  // The height part is dropped and the rest is not scaled back to unit length: a forward of (0,
  // 0.6, 0.8) is written as (0, 0.6).
  Write(out_forward, (ok ? v.row1 : kForward).data(), 2);
  Write(out_right, (ok ? v.row0 : kRight).data(), 2);
}
TARN_GUEST_FUNCTION(SoundListenerGetAxes2D);

void SoundListenerSetup(uint32_t manager) {
  SoundLockScope lock;
  SoundManager* m = core::GuestRecordOrNull<SoundManager>(manager);
  if (m == nullptr) return;
  m->listener_flag = SoundPositionalInit() != 0 ? 1 : 0;
  const uint32_t record = core::NewLockedZeroed(sizeof(SoundListenerRecord));
  if (record == 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound start-up: no room for the listener record; no listener");
    return;
  }
  SoundListenerRecord& r = core::GuestRef<SoundListenerRecord>(record);
  r.source_level = kSoundZero;
  r.next_id = 1;
  *g_sound_listener_record = record;
  // The engine reads the table through a guest address, so it is built on the guest stack and
  // lasts only until this routine returns.
  bridge::GuestStackFrame frame;
  auto table = frame.Local<SoundListenerCallbacks>();
  *table = SoundListenerCallbacks{{TARN_GUEST_ADDRESS(SoundListenerGetPosition), TARN_GUEST_ADDRESS(SoundListenerGetVelocity),
                                   TARN_GUEST_ADDRESS(SoundListenerGetForward), TARN_GUEST_ADDRESS(SoundListenerGetRight)}};
  SoundSetListenerCallbacks(table.address());
  if (m->group_b_present != 0) {
    // Group B takes each routine from a cell that holds its address.
    auto cell = frame.Local<orvix::be<uint32_t>>();
    *cell = TARN_GUEST_ADDRESS(SoundListenerGetPosition2D);
    SoundApiBListenerCallbackSet(cell.address());
    *cell = TARN_GUEST_ADDRESS(SoundListenerGetAxes2D);
    SoundApiBAxesCallbackSet(cell.address());
  }
  // As returned: -1 (none could be made) is refused by the engine wherever it is handed on.
  r.primary_id = SoundListenerCreate();
  r.secondary_id = SoundListenerCreate();
  // The selected listener is the one whose position and directions the group A callbacks answer
  // with defaults.
  SoundListenerSelect(r.secondary_id);
}

}  // namespace tarn::sound
