/*
 * Keeps the guest lists of voices, emitters, positional objects and engine listeners that place
 * game sounds for the sound core, under mutex A. SoundPositionalInit hands the core the addresses
 * of the query functions below. SoundSourceCreate ties a started instance to an emitter, and the
 * core's queries then read that emitter's position, velocity and cached callback answers.
 * SoundPositionalUpdate drops finished voices and unused emitters, then asks the game's callbacks
 * for new positions. A sound for a listener other than the primary one gets a second emitter,
 * whose placement is recomputed relative to the primary listener.
 */
#include "game/sound/api_a/sound_positional_layer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_callbacks.h"
#include "game/sound/api_a/sound_core_lists.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/api_a/sound_instance_pause.h"
#include "game/sound/api_a/sound_matrix.h"
#include "game/sound/api_a/sound_positional.h"
#include "game/sound/api_a/sound_source_requests.h"
#include "game/sound/core/sound_instances.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/core/sound_objects.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/core/sound_process.h"
#include "game/sound/core/sound_timer.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::sound {

namespace {

using core::GuestRecordOrNull;
using core::GuestRef;

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kVectorBytes = 12;
constexpr uint32_t kComputedBytes = sizeof(SoundEmitter::computed);

// A copy in the host's byte order, while GuestVec3 is the vector in guest memory. Since Load
// returns a value, a result may be stored over the vector it was computed from, provided the load
// comes first.
struct Vec3 {
  float x, y, z;
};
using GuestVec3 = be<float>[3];

SoundPositionalBlock& Block() { return *g_sound_positional; }
uint32_t BlockField(size_t offset) { return g_sound_positional.address() + uint32_t(offset); }
uint32_t VoiceList() { return BlockField(offsetof(SoundPositionalBlock, voices)); }
uint32_t ObjectList() { return BlockField(offsetof(SoundPositionalBlock, objects)); }
uint32_t EmitterList() { return BlockField(offsetof(SoundPositionalBlock, emitters)); }
uint32_t ListenerList() { return BlockField(offsetof(SoundPositionalBlock, listeners)); }
SoundPlatformArray& List(uint32_t list) { return GuestRef<SoundPlatformArray>(list); }

// Elements are guest words, so bounds of 0x100 and 0x10C give 3. A list without storage, or with
// its end before its start, counts as empty; the walks and searches below rely on this instead of
// testing for it.
uint32_t Count(const SoundPlatformArray& a) {
  return a.first == 0 || a.last < a.first ? 0 : (uint32_t(a.last) - uint32_t(a.first)) / kWordBytes;
}
uint32_t At(const SoundPlatformArray& a, uint32_t i) { return GuestRef<be<uint32_t>>(a.first + i * kWordBytes); }

// Calls visit(element) for each element from the first; the bounds are read again after every
// visit, so a position past the end is never read.
template <typename Visit>
void Walk(uint32_t list, Visit visit) {
  for (uint32_t i = 0; i < Count(List(list)); ++i) visit(At(List(list), i));
}

// The membership test that guest-supplied addresses pass before their fields are read. Address 0
// is refused outright.
bool Listed(uint32_t list, uint32_t element) {
  if (element == 0) return false;
  const SoundPlatformArray& a = List(list);
  for (uint32_t i = 0; i < Count(a); ++i) {
    if (At(a, i) == element) return true;
  }
  return false;
}

// Closes the gap and keeps the order of the rest. With first = 100, last = 116 and i = 1, place is
// 104 and behind is 8, so the words at 108 and 112 move down and last becomes 112. i must be below
// Count, or behind wraps to a huge size. The element itself is not freed here.
void RemoveAt(uint32_t list, uint32_t i) {
  SoundPlatformArray& a = List(list);
  const uint32_t place = a.first + i * kWordBytes;
  const uint32_t behind = uint32_t(a.last) - place - kWordBytes;
  if (behind != 0) SoundMemMove(place, place + kWordBytes, behind);
  a.last = a.last - kWordBytes;
}

// SoundListenerListPush takes the address of the word and not its value, so the element is first
// put in a guest stack slot that lasts as long as this call.
bool Push(uint32_t list, uint32_t element) {
  bridge::GuestStackFrame frame;
  const auto slot = frame.Local<be<uint32_t>>();
  *slot = element;
  return SoundListenerListPush(list, slot.address());
}

// Frees every element, then the storage; word +0 stays.
void ClearAndRelease(uint32_t list) {
  SoundPlatformArray& a = List(list);
  // The elements go first because their addresses are read from the storage released after them.
  // With first set to 0 the list then counts as empty, so a later walk visits nothing.
  Walk(list, [](uint32_t element) { SoundHeapFree(element); });
  if (a.first != 0) SoundHeapFree(a.first);
  a.first = 0;
  a.last = 0;
  a.end = 0;
}

// The primary listener, or 0 (logged) when the list is empty.
uint32_t Primary() {
  const SoundPlatformArray& a = List(ListenerList());
  if (Count(a) == 0) {
    ORVIX_LOG_REPEATED_ERROR(orvix::log::core(), "sound positional: there is no primary listener");
    return 0;
  }
  return At(a, 0);
}

SoundEmitter& Emitter(uint32_t e) { return GuestRef<SoundEmitter>(e); }
SoundEmitterVoice& Voice(uint32_t v) { return GuestRef<SoundEmitterVoice>(v); }
SoundEngineListener& Listener(uint32_t l) { return GuestRef<SoundEngineListener>(l); }

Vec3 Load(uint32_t address) {
  const GuestVec3& v = GuestRef<GuestVec3>(address);
  return {v[0], v[1], v[2]};
}
void Store(uint32_t address, Vec3 v) {
  GuestVec3& g = GuestRef<GuestVec3>(address);
  g[0] = v.x;
  g[1] = v.y;
  g[2] = v.z;
}
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// x1 * y1 + (z1 * z2 + y1' * y2'), the console's fused dot order.
float Dot(float ax, float bx, float az, float bz, float ay, float by) { return std::fma(ax, bx, std::fma(az, bz, ay * by)); }

// A callback's vector with a component that is not finite becomes zero: nothing from the game
// may carry a NaN into the core's placement.
void Sanitize(uint32_t address) {
  GuestVec3& v = GuestRef<GuestVec3>(address);
  if (std::isfinite(float(v[0])) && std::isfinite(float(v[1])) && std::isfinite(float(v[2]))) return;
  ORVIX_LOG_WARN(orvix::log::core(), "sound positional: a callback gave a vector that is not finite; zero used");
  Store(address, {kSoundZero, kSoundZero, kSoundZero});
}

// The callback writes straight into destination, which is checked only afterwards. A callback of 0
// leaves destination with the value it had, so a field without a callback keeps its last contents.
void CallVectorCallback(uint32_t callback, uint32_t first, uint32_t destination) {
  if (callback == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound positional: no vector callback for {:08X}", first);
    return;
  }
  bridge::GuestInvoke<void>(callback, first, destination);
  Sanitize(destination);
}

// Asks the emitter's own position and velocity callbacks.
void AskEmitter(uint32_t e) {
  const auto* object = GuestRecordOrNull<SoundPositionalObject>(Emitter(e).positional_object);
  if (object == nullptr) return;
  const uint32_t user = Emitter(e).user;
  CallVectorCallback(object->position, user, e + uint32_t(offsetof(SoundEmitter, position)));
  CallVectorCallback(object->velocity, user, e + uint32_t(offsetof(SoundEmitter, velocity)));
}

// K / length, 0 for a zero or non-finite length: a source on its listener has no direction.
float InverseLength(uint32_t vector) {
  const float length = SoundVec3ApproxLength(vector);
  // Written as a negated comparison so that a NaN length, for which every ordering comparison is
  // false, also takes the zero path. The second test catches infinity.
  if (!(length > kSoundZero) || !std::isfinite(length)) return kSoundZero;
  return kSoundUnit / length;
}

// Common body of the four primary listener queries; field is a byte offset into
// SoundEngineListener. Without the lock, a primary listener or a usable destination, nothing is
// written and the caller's vector stays as it was.
void ListenerCopy(size_t field, uint32_t destination) {
  SoundLockAScope lock;
  if (!lock) return;
  const uint32_t p = Primary();
  if (p == 0 || GuestRecordOrNull<GuestVec3>(destination) == nullptr) return;
  SoundMemCopy(destination, p + uint32_t(field), kVectorBytes);
}

// The emitter's reference when it has one, else the emitter.
uint32_t Source(uint32_t e) { return Emitter(e).reference != 0 ? uint32_t(Emitter(e).reference) : e; }

const SoundPositionalObject* ObjectOf(uint32_t e) {
  return GuestRecordOrNull<SoundPositionalObject>(Emitter(e).positional_object);
}

// Guards the entries that take an emitter address from outside; entry only names the caller in the
// log. An emitter must therefore be in the list before a query about it can be answered.
bool ListedEmitter(uint32_t e, const char* entry) {
  if (Listed(EmitterList(), e)) return true;
  ORVIX_LOG_REPEATED_ERROR(orvix::log::core(), "sound positional: {} with {:08X}, which is not a listed emitter", entry,
                           e);
  return false;
}

// The slot is a template argument, so the three forwarders differ only in which member they read.
// The call uses the emitter's own object and user word, where the computed and cached queries go
// to the reference.
template <be<uint32_t> SoundPositionalObject::*Slot>
void ForwardThrough(uint32_t emitter, uint32_t argument) {
  SoundLockAScope lock;
  if (!lock || !ListedEmitter(emitter, "a forwarder")) return;
  const auto* object = ObjectOf(emitter);
  if (object == nullptr || object->*Slot == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound emitter {:08X}: no forwarder in its slot", emitter);
    return;
  }
  bridge::GuestInvoke<void>(uint32_t(object->*Slot), uint32_t(Emitter(emitter).user), argument);
}

using ObjectRoutine = void (*)(int32_t owner, float seconds, uint32_t curve);
// Works on the engine objects' handles and not on the voice list, so no voice is unlisted here; a
// stopped one leaves in a later SoundPositionalUpdate, once its instance is gone.
void ForEachObject(ObjectRoutine routine, float seconds, uint32_t curve) {
  SoundLockAScope lock;
  if (!lock) return;
  Walk(ObjectList(), [&](uint32_t r) {
    const auto* object = GuestRecordOrNull<SoundPositionalObject>(r);
    if (object == nullptr) return;
    SoundLockAScope inner;
    routine(object->handle, seconds, curve);
  });
}

// A voice counts as active here also when only a child of it still sounds. Stopping does not
// change the voice list, so the walk can go on over it; the entries remain until
// SoundPositionalUpdate removes them.
void StopVoicesWhere(bool (*matches)(uint32_t voice, uint32_t listener), uint32_t listener) {
  Walk(VoiceList(), [&](uint32_t v) {
    if (SoundSourceActive(v) == 0 || !matches(v, listener)) return;
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound positional: report {}: voice {:08X} stopped",
                    kSoundListenerStopReport, v);
    SoundSourceStop(v, 0, 0, kSoundZero);
  });
}

}  // namespace

// Both arguments are addresses of three guest floats. The sum of squares is formed in float with
// fused steps, and only the root is taken in double before rounding back, so (3, 4, 0) against the
// origin gives 5.
float SoundVec3Distance(uint32_t a_address, uint32_t b_address) {
  const Vec3 a = Load(a_address);
  const Vec3 b = Load(b_address);
  const Vec3 d = Sub(a, b);
  const float s = std::fma(d.x, d.x, std::fma(d.z, d.z, d.y * d.y));
  return float(std::sqrt(double(s)));
}

// Turns a source position into the place where the primary listener should hear it, by one of
// three rules chosen by the listener. The destination is cleared before the source is read, so the
// two must not overlap. Without a primary listener the zeros remain.
void SoundRelativePosition(uint32_t source, uint32_t listener, uint32_t destination) {
  Store(destination, {kSoundZero, kSoundZero, kSoundZero});
  const uint32_t p = Primary();
  if (p == 0) return;
  if (listener == p) {
    SoundMemCopy(destination, source, kVectorBytes);
    return;
  }
  const SoundEngineListener& primary = Listener(p);
  // For the selected listener only the distance counts: the source is put straight ahead of the
  // primary one. With the primary at the origin, its front (0, 0, 1) and a source 5 away in
  // whatever direction, the result is (0, 0, 5).
  if (listener == *g_sound_selected_listener) {
    // The position is the first field of SoundEngineListener, so a listener's address also serves
    // as the address of its position vector. The Load calls on listener and p below depend on the
    // same layout.
    const float r = SoundVec3Distance(listener, source);
    Store(destination, {std::fma(float(primary.front[0]), r, float(primary.position[0])),
                        std::fma(float(primary.front[1]), r, float(primary.position[1])),
                        std::fma(float(primary.front[2]), r, float(primary.position[2]))});
    return;
  }
  // Other listeners keep the source's offset from them, passed through the rows of derived and
  // added to the primary position. If both listeners have the same axes, derived is the identity:
  // a listener at (10, 0, 0), a source at (12, 0, 0) and a primary at the origin give (2, 0, 0).
  const SoundEngineListener& l = Listener(listener);
  const Vec3 q = Sub(Load(source), Load(listener));
  auto row = [&](int n) {
    return Dot(q.x, l.derived[3 * n], q.z, l.derived[3 * n + 2], q.y, l.derived[3 * n + 1]);
  };
  const Vec3 d{row(0), row(1), row(2)};
  Store(destination, {d.x + float(primary.position[0]), d.y + float(primary.position[1]), d.z + float(primary.position[2])});
}

// Reduces the motion to its part along the line from the source to the primary listener, so
// sideways motion drops out. Take a still primary listener at the origin, a source at (0, 0, 10)
// moving at (0, 0, -3), and a separate destination. Then d and e are (0, 0, -10), c2 is 30, s is
// 3, t is -3 and k is 0.3, which gives (0, 0, -3) again, as far as the approximate length allows.
void SoundRelativeVelocity(uint32_t o, uint32_t listener, uint32_t destination) {
  Store(destination, {kSoundZero, kSoundZero, kSoundZero});
  const uint32_t p = Primary();
  if (p == 0) return;
  const uint32_t o_position = o + uint32_t(offsetof(SoundEmitter, position));
  const uint32_t o_velocity = o + uint32_t(offsetof(SoundEmitter, velocity));
  if (listener == p) SoundMemCopy(destination, o_velocity, kVectorBytes);
  // Emitters of a selected listener that is not the primary one end here with the zero velocity
  // stored above, which matches their fixed placement straight ahead.
  if (listener == *g_sound_selected_listener) return;
  bridge::GuestStackFrame frame;
  const auto d_slot = frame.Local<GuestVec3>();
  const auto e_slot = frame.Local<GuestVec3>();
  const Vec3 d = Sub(Load(listener), Load(o_position));
  Store(d_slot.address(), d);
  const Vec3 lv = Load(listener + uint32_t(offsetof(SoundEngineListener, velocity)));
  const float c1 = Dot(lv.x, d.x, lv.z, d.z, d.y, lv.y);
  // The lengths are taken from guest memory, which is why d and e are also stored in frame slots.
  // A zero length gives a factor of 0 and not infinity, so a source exactly on a listener yields a
  // finite velocity.
  const float a = InverseLength(d_slot.address());
  const Vec3 e = Sub(Load(p), Load(o_position));
  Store(e_slot.address(), e);
  // Read now: when the destination is the source's own velocity, the clear above counts.
  const Vec3 ov = Load(o_velocity);
  const float c2 = Dot(ov.x, d.x, ov.z, d.z, d.y, ov.y);
  const Vec3 pv = Load(p + uint32_t(offsetof(SoundEngineListener, velocity)));
  const float c3 = Dot(pv.x, e.x, pv.z, e.z, pv.y, e.y);
  const float s = std::fma(a, c2, a * c1);
  const float b = InverseLength(e_slot.address());
  const float t = std::fma(b, c3, -s);
  const float k = -(t * b);
  Store(destination, {k * e.x, k * e.y, k * e.z});
}

// Brings one emitter up to date outside the regular update, as SoundSourceCreate needs before it
// starts an instance. The position must be settled before the velocity, because
// SoundRelativeVelocity reads the emitter's position to find its direction.
void SoundRefreshEmitter(uint32_t e) {
  AskEmitter(e);
  // Clears the cached bits, so the next computed or cached query calls the game again instead of
  // repeating an old answer.
  Emitter(e).state = 0;
  const uint32_t listener = Emitter(e).listener;
  const uint32_t reference = Emitter(e).reference;
  if (reference != 0 && GuestRecordOrNull<SoundEmitter>(reference) != nullptr) {
    SoundRelativePosition(reference + uint32_t(offsetof(SoundEmitter, position)), listener,
                          e + uint32_t(offsetof(SoundEmitter, position)));
  }
  SoundRelativeVelocity(e, listener, e + uint32_t(offsetof(SoundEmitter, velocity)));
}

// Handles only emitters without a reference. Those with one take their placement from the
// reference later, and since the cached queries also go to the reference, clearing state here
// renews the answers for both.
void SoundRefreshFreeEmitters() {
  Walk(EmitterList(), [](uint32_t e) {
    if (GuestRecordOrNull<SoundEmitter>(e) == nullptr || Emitter(e).reference != 0) return;
    AskEmitter(e);
    Emitter(e).state = 0;
  });
}

// The primary listener has to stay first in the list: the walk reaches it first, so its derived
// rows are already this update's when the later listeners multiply by them.
void SoundRefreshListeners() {
  Walk(ListenerList(), [](uint32_t l) {
    if (GuestRecordOrNull<SoundEngineListener>(l) == nullptr) return;
    static constexpr size_t kFields[kSoundListenerQueryCount] = {
        offsetof(SoundEngineListener, position), offsetof(SoundEngineListener, velocity),
        offsetof(SoundEngineListener, front), offsetof(SoundEngineListener, top)};
    for (uint32_t q = 0; q < kSoundListenerQueryCount; ++q) {
      // The callback order is position, velocity, front, top, the same as in the table given to
      // SoundSetListenerCallbacks. The callback receives the listener's address as its first
      // argument.
      CallVectorCallback(Block().listener_callbacks[q], l, l + uint32_t(kFields[q]));
    }
    SoundEngineListener& x = Listener(l);
    const Vec3 t{x.top[0], x.top[1], x.top[2]};
    const Vec3 f{x.front[0], x.front[1], x.front[2]};
    // The cross product of top and front. With top (0, 1, 0) and front (0, 0, 1) the side axis is
    // (1, 0, 0). It is recomputed each time because the game supplies only the other two axes.
    x.side[0] = std::fma(t.y, f.z, -(t.z * f.y));
    x.side[1] = std::fma(f.x, t.z, -(f.z * t.x));
    x.side[2] = std::fma(t.x, f.y, -(t.y * f.x));
    for (int c = 0; c < 3; ++c) {
      x.derived[c] = x.top[c];
      x.derived[3 + c] = x.side[c];
      x.derived[6 + c] = x.front[c];
    }
    const uint32_t p = At(List(ListenerList()), 0);
    // The primary listener keeps its plain axes in derived, since the products for the other
    // listeners are built from them.
    if (l == p) return;
    bridge::GuestStackFrame frame;
    const auto inverse = frame.Local<be<float>[9]>();
    // Indices 0, 4 and 8 are the diagonal of a 3 by 3 matrix stored row by row, so this writes the
    // identity.
    for (int i = 0; i < 9; ++i) (*inverse)[i] = i % 4 == 0 ? kSoundUnit : kSoundZero;
    const uint32_t derived = l + uint32_t(offsetof(SoundEngineListener, derived));
    // A singular matrix (zero axes) leaves the identity: the listener is placed as the primary one.
    SoundMatrixGaussJordan(derived, 3, inverse.address(), 3);
    SoundMatrixMultiply(p + uint32_t(offsetof(SoundEngineListener, derived)), inverse.address(), derived, 3);
  });
}

// Recomputes the emitters that have a reference from the reference's position and velocity. It
// must follow SoundRefreshFreeEmitters and SoundRefreshListeners, or the results would mix this
// update's values with the last one's.
void SoundRefreshAttachedEmitters() {
  Walk(EmitterList(), [](uint32_t e) {
    if (GuestRecordOrNull<SoundEmitter>(e) == nullptr) return;
    const uint32_t r = Emitter(e).reference;
    if (r == 0 || GuestRecordOrNull<SoundEmitter>(r) == nullptr) return;
    const uint32_t listener = Emitter(e).listener;
    SoundRelativePosition(r + uint32_t(offsetof(SoundEmitter, position)), listener,
                          e + uint32_t(offsetof(SoundEmitter, position)));
    SoundRelativeVelocity(r, listener, e + uint32_t(offsetof(SoundEmitter, velocity)));
  });
}

uint32_t SoundPositionalInit() {
  SoundLockAScope lock;
  // Returns 0 both when nothing could be started and when the layer already runs.
  // SoundPositionalReset leaves started set, so only SoundPositionalShutdown makes another start
  // possible.
  if (!lock || Block().started != 0) return 0;
  *g_sound_default_listener = SoundCoreListenerCreate();
  // Without the default listener nothing is registered and started stays 0, so a later call can
  // try again.
  if (*g_sound_default_listener == kSoundNoCoreListener) return 0;
  SoundPositionalBlock& b = Block();
  b.listener_queries[0] = TARN_GUEST_ADDRESS(SoundPrimaryListenerPosition);
  b.listener_queries[1] = TARN_GUEST_ADDRESS(SoundPrimaryListenerVelocity);
  b.listener_queries[2] = TARN_GUEST_ADDRESS(SoundPrimaryListenerFront);
  b.listener_queries[3] = TARN_GUEST_ADDRESS(SoundPrimaryListenerTop);
  // The four queries ignore their first argument and answer for the listener that is first in the
  // list at the time of the call, so the core need not be told when that listener changes.
  SoundCoreSetListenerQueries(BlockField(offsetof(SoundPositionalBlock, listener_queries)));
  // Resets the whole description first, so callback slots not named below, such as 1 and 7, hold
  // the empty description's value and nothing left from an earlier run.
  b.description = SoundObjectDescription{};
  b.description.callbacks[0] = TARN_GUEST_ADDRESS(SoundEnginePositionQuery);
  b.description.callbacks[2] = TARN_GUEST_ADDRESS(SoundEngineVelocityQuery);
  b.description.callbacks[3] = TARN_GUEST_ADDRESS(SoundEmitterGetComputed);
  b.description.callbacks[4] = TARN_GUEST_ADDRESS(SoundEmitterCallbackQuery);
  b.description.callbacks[5] = TARN_GUEST_ADDRESS(SoundEmitterCachedQuery);
  b.description.callbacks[6] = TARN_GUEST_ADDRESS(SoundEmitterCachedRecordQuery);
  b.description.callbacks[8] = TARN_GUEST_ADDRESS(SoundReturnOne);
  b.forwarders[0] = TARN_GUEST_ADDRESS(SoundEmitterForward32);
  b.forwarders[1] = TARN_GUEST_ADDRESS(SoundEmitterForward36);
  b.forwarders[2] = TARN_GUEST_ADDRESS(SoundEmitterForward40);
  b.item_pair_configured = 0;
  b.started = 1;
  return 1;
}

// Makes the engine object and the record that ties its handle to the game's callbacks. The
// callback table is copied, so the game may reuse its memory afterwards. Every failure is reported
// as kSoundNoRecord.
uint32_t SoundPositionalObjectCreate(uint32_t callbacks, uint32_t creation_word) {
  SoundLockAScope lock;
  if (!lock) return kSoundNoRecord;
  if (GuestRecordOrNull<uint8_t[kSoundObjectCallbackBytes]>(callbacks) == nullptr) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound positional: no callback table at {:08X}", callbacks);
    return kSoundNoRecord;
  }
  const int32_t handle = SoundObjectCreate(BlockField(offsetof(SoundPositionalBlock, description)), creation_word);
  if (handle == -1) return kSoundNoRecord;
  const uint32_t record = SoundHeapAlloc(sizeof(SoundPositionalObject));
  if (record == 0) return kSoundNoRecord;
  // The copy below covers only the six callbacks at +4 to +27. The zeros left in slots 28 to 40
  // and in item_pair_applied mean that nothing is set there yet.
  SoundMemFill(record, 0, sizeof(SoundPositionalObject));
  GuestRef<SoundPositionalObject>(record).handle = handle;
  SoundMemCopy(record + uint32_t(offsetof(SoundPositionalObject, position)), callbacks, kSoundObjectCallbackBytes);
  if (!Push(ObjectList(), record)) {
    SoundHeapFree(record);
    return kSoundNoRecord;
  }
  return record;
}

// Finds or makes the emitter for this user word and object under the primary listener, adds a
// second emitter for another listener, then starts the instance and lists a voice for it. Both
// addresses from the caller must be listed. The result is the voice's address, which
// SoundSourceActive and SoundSourceStop accept.
uint32_t SoundSourceCreate(int32_t key, uint32_t positional_object, uint32_t listener, uint32_t action_slot,
                           uint32_t word, uint32_t, uint32_t word9, uint32_t word10, float seconds) {
  const uint32_t user = uint32_t(key);
  SoundLockAScope lock;
  if (!lock) return kSoundNoRecord;
  const uint32_t p = Primary();
  if (p == 0) return kSoundNoRecord;
  if (!Listed(ObjectList(), positional_object) || !Listed(ListenerList(), listener)) {
    ORVIX_LOG_REPEATED_ERROR(orvix::log::core(),
                             "sound positional: a voice start names an unlisted object {:08X} or listener {:08X}",
                             positional_object, listener);
    return kSoundNoRecord;
  }
  // Looked up with the primary listener, so repeated starts with the same user word and object
  // share one base emitter, and the game's callbacks are asked once for all of them.
  uint32_t e = SoundSourceEntryFind(user, positional_object, p);
  if (e == 0) {
    e = SoundSourceEntryCreate(user, positional_object, p, 0);
    if (e == 0) return kSoundNoRecord;
    if (!Push(EmitterList(), e)) {
      SoundHeapFree(e);
      return kSoundNoRecord;
    }
  }
  if (listener != p) {
    const uint32_t base = e;
    e = SoundSourceEntryCreate(user, positional_object, listener, base);
    if (e == 0) return kSoundNoRecord;
    if (!Push(EmitterList(), e)) {
      // The new emitter counted as a user of its base. As it never got into the list, the update
      // will not give that count back, so it is done here; otherwise the base would stay for good.
      Emitter(base).use_count = Emitter(base).use_count - 1;
      SoundHeapFree(e);
      return kSoundNoRecord;
    }
  }
  const uint32_t v = SoundHeapAlloc(sizeof(SoundEmitterVoice));
  // Emitters made above stay listed with a use count of 0 if no voice uses them, and the next
  // SoundPositionalUpdate frees them, so no cleanup is needed here.
  if (v == 0) return kSoundNoRecord;
  SoundMemFill(v, 0, sizeof(SoundEmitterVoice));
  Voice(v).emitter = e;
  Emitter(e).use_count = Emitter(e).use_count + 1;
  // The refresh comes before the start so that position queries made while the instance opens find
  // current values. The emitter is already listed by now, without which those queries would write
  // nothing.
  SoundRefreshEmitter(e);
  const int32_t handle = GuestRef<SoundPositionalObject>(positional_object).handle;
  const int32_t id = SoundEngineChannelOpenB(int32_t(e), handle, action_slot, word, word10, seconds, word9);
  Voice(v).id = id;
  // A refused start gives its count back, so the next update frees an emitter no voice uses.
  if (id == -1 || !Push(VoiceList(), v)) {
    // An instance that did start but whose voice could not be listed is stopped at once, since no
    // voice would be left through which to reach it.
    if (id != -1) SoundStopInstance(id, kSoundZero, 0);
    Emitter(e).use_count = Emitter(e).use_count - 1;
    SoundHeapFree(v);
    return kSoundNoRecord;
  }
  return v;
}

// Removes finished voices, then unused emitters, then refreshes what remains. The order matters:
// freeing voices lowers the emitters' counts, and refreshing last spares the game callbacks for
// emitters about to go.
void SoundPositionalUpdate() {
  SoundLockAScope lock;
  if (!lock) return;
  auto sort_by = [](uint32_t list, auto key) {
    SoundPlatformArray& a = List(list);
    std::vector<uint32_t> elements;
    for (uint32_t i = 0; i < Count(a); ++i) elements.push_back(At(a, i));
    std::stable_sort(elements.begin(), elements.end(), [&](uint32_t x, uint32_t y) { return key(x) < key(y); });
    for (uint32_t i = 0; i < elements.size(); ++i) GuestRef<be<uint32_t>>(a.first + i * kWordBytes) = elements[i];
  };
  // Holds a count at 0 instead of letting it wrap to 0xFFFFFFFF, which would keep its owner listed
  // forever.
  auto lower = [](be<uint32_t>& count) {
    if (count == 0) {
      ORVIX_LOG_REPEATED_ERROR(orvix::log::core(), "sound positional: a count below 0 is kept at 0");
      return;
    }
    count = count - 1;
  };
  // Voices without children come first, so a parent's count can reach 0 before the loop gets to
  // it. A finished child and its finished parent, with counts 0 and 1, both go in one pass. In
  // longer chains voices with equal counts keep their list order, so a parent placed ahead of its
  // child waits for the next update.
  sort_by(VoiceList(), [](uint32_t v) { return uint32_t(Voice(v).children); });
  // The loop frees voices and emitters only: the instances stay as they are.
  const SoundListedInstanceIds instances;
  for (uint32_t i = 0; i < Count(List(VoiceList()));) {
    const uint32_t v = At(List(VoiceList()), i);
    // A voice with children stays even after its own instance has ended, because the children hold
    // its address in parent and lower its count through it. i does not advance after a removal, as
    // the next voice has moved into its place.
    if (instances.Exists(Voice(v).id) || Voice(v).children != 0) {
      ++i;
      continue;
    }
    RemoveAt(VoiceList(), i);
    if (const uint32_t parent = Voice(v).parent; parent != 0) lower(Voice(parent).children);
    if (const uint32_t e = Voice(v).emitter; GuestRecordOrNull<SoundEmitter>(e) != nullptr) lower(Emitter(e).use_count);
    SoundHeapFree(v);
  }
  // Sorted only now, since the loop above changed the counts. An emitter with count 0 precedes its
  // reference with count 1; freeing the first lowers the second to 0, and the same pass frees that
  // too. A reference stays allocated as long as an emitter made under it is listed.
  sort_by(EmitterList(), [](uint32_t e) { return uint32_t(Emitter(e).use_count); });
  for (uint32_t i = 0; i < Count(List(EmitterList()));) {
    const uint32_t e = At(List(EmitterList()), i);
    if (Emitter(e).use_count != 0) {
      ++i;
      continue;
    }
    RemoveAt(EmitterList(), i);
    if (const uint32_t r = Emitter(e).reference; r != 0) lower(Emitter(r).use_count);
    SoundHeapFree(e);
  }
  // Free emitters and listeners are refreshed first because the attached emitters are computed
  // from both.
  SoundRefreshFreeEmitters();
  SoundRefreshListeners();
  SoundRefreshAttachedEmitters();
}

// Tells whether the voice or one of its direct children still has an instance. Voice 0 skips the
// list check and matches the voices without a parent, so it asks whether any top-level voice
// sounds.
uint32_t SoundSourceActive(uint32_t voice) {
  SoundLockAScope lock;
  if (!lock) return 0;
  if (voice != 0) {
    if (!Listed(VoiceList(), voice)) {
      ORVIX_LOG_REPEATED_ERROR(orvix::log::core(), "sound positional: {:08X} is not a listed voice", voice);
      return 0;
    }
    if (SoundInstanceExists(Voice(voice).id) != 0) return 1;
  }
  uint32_t active = 0;
  Walk(VoiceList(), [&](uint32_t w) {
    if (active == 0 && Voice(w).parent == voice && SoundInstanceExists(Voice(w).id) != 0) active = 1;
  });
  return active;
}

// Fades out the voice and its direct children with the same time and curve. Voice 0 is refused
// here, unlike in SoundSourceActive. The voice records stay listed for SoundPositionalUpdate to
// free.
void SoundSourceStop(uint32_t voice, uint32_t, uint32_t curve, float seconds) {
  SoundLockAScope lock;
  if (!lock) return;
  if (!Listed(VoiceList(), voice)) {
    ORVIX_LOG_REPEATED_ERROR(orvix::log::core(), "sound positional: a stop of {:08X}, which is not a listed voice",
                             voice);
    return;
  }
  SoundStopInstance(Voice(voice).id, seconds, curve);
  Walk(VoiceList(), [&](uint32_t w) {
    if (Voice(w).parent == voice) SoundStopInstance(Voice(w).id, seconds, curve);
  });
}

void SoundPositionalStopAll(float seconds, uint32_t curve) { ForEachObject(SoundStopOwner, seconds, curve); }
void SoundPositionalPauseAll(float seconds, uint32_t curve) { ForEachObject(SoundPauseOwnerFade, seconds, curve); }
void SoundPositionalResumeAll(float seconds, uint32_t curve) { ForEachObject(SoundResumeOwnerFade, seconds, curve); }

// Copies out a block that the game computes at most once between refreshes; the computed bit in
// state marks it as present. block_slot is not the destination but the address of a word holding
// it, and the game's callback gets its block the same way through a frame slot. Destinations that
// cannot be resolved are skipped one by one.
void SoundEmitterGetComputed(uint32_t emitter, uint32_t block_slot, uint32_t word0, uint32_t word1, uint32_t word2) {
  SoundLockAScope lock;
  if (!lock || !ListedEmitter(emitter, "a computed block query")) return;
  // The answer is stored in the reference, so all emitters under one base share a single callback
  // call and its result.
  const uint32_t s = Source(emitter);
  if (GuestRecordOrNull<SoundEmitter>(s) == nullptr) return;
  const uint32_t block = s + uint32_t(offsetof(SoundEmitter, computed));
  const uint32_t words = s + uint32_t(offsetof(SoundEmitter, computed_words));
  if ((Emitter(s).state & kSoundEmitterComputed) == 0) {
    const auto* object = ObjectOf(s);
    if (object != nullptr && object->compute != 0) {
      bridge::GuestStackFrame frame;
      const auto slot = frame.Local<be<uint32_t>>();
      *slot = block;
      bridge::GuestInvoke<void>(uint32_t(object->compute), uint32_t(Emitter(s).user), slot.address(), words,
                                words + kWordBytes, words + 2 * kWordBytes);
      Emitter(s).state = Emitter(s).state | kSoundEmitterComputed;
    }
  }
  // Without a compute callback there is no block: zeros copied out would overwrite the caller's.
  if ((Emitter(s).state & kSoundEmitterComputed) == 0) {
    ORVIX_LOG_DEBUG(orvix::log::core(), "sound emitter {:08X}: no compute callback; nothing copied", s);
    return;
  }
  const auto* destination = GuestRecordOrNull<be<uint32_t>>(block_slot);
  if (destination != nullptr && GuestRecordOrNull<uint8_t[kComputedBytes]>(*destination) != nullptr) {
    SoundMemCopy(*destination, block, kComputedBytes);
  }
  const uint32_t outs[3] = {word0, word1, word2};
  for (uint32_t i = 0; i < 3; ++i) {
    if (GuestRecordOrNull<be<uint32_t>>(outs[i]) != nullptr) SoundMemCopy(outs[i], words + i * kWordBytes, kWordBytes);
  }
}

uint32_t SoundListenerDestroy(uint32_t listener) {
  SoundLockAScope lock;
  if (!lock) return 0;
  // The voices are stopped before the listener is looked up, so they are stopped even when the
  // call then returns 0. It has to precede the free, because the match compares the listener
  // address held in each emitter.
  StopVoicesWhere(
      [](uint32_t v, uint32_t l) {
        const auto* e = GuestRecordOrNull<SoundEmitter>(Voice(v).emitter);
        return e != nullptr && e->listener == l;
      },
      listener);
  const uint32_t count = Count(List(ListenerList()));
  const bool is_default = listener == *g_sound_default_listener;
  if (count >= 2 && is_default) return 0;
  if (is_default) {
    SoundCoreListenerDestroyAll();
    *g_sound_default_listener = kSoundNoListener;
  }
  // Drops the selection so that no later comparison matches an address the heap may hand out
  // again.
  if (*g_sound_selected_listener == listener) *g_sound_selected_listener = kSoundNoListener;
  for (uint32_t i = 0; i < Count(List(ListenerList())); ++i) {
    if (At(List(ListenerList()), i) != listener) continue;
    RemoveAt(ListenerList(), i);
    // Only an address found in the list is freed; one that is not listed falls through to the
    // final 0.
    SoundHeapFree(listener);
    return 1;
  }
  return 0;
}

void SoundPositionalReset() {
  SoundLockAScope lock;
  if (!lock) return;
  // Everything is stopped while the voice list and the emitters still exist, since the stop goes
  // through both.
  StopVoicesWhere([](uint32_t, uint32_t) { return true; }, 0);
  ClearAndRelease(ListenerList());
  SoundCoreListenerDestroyAll();
  *g_sound_default_listener = kSoundNoListener;
  *g_sound_selected_listener = kSoundNoListener;
}

void SoundPositionalShutdown() {
  SoundLockAScope lock;
  if (!lock) return;
  // The reset takes mutex A again while this scope holds it, so the lock must admit its owner more
  // than once. It runs first because stopping the voices needs the lists released below.
  SoundPositionalReset();
  ClearAndRelease(ObjectList());
  ClearAndRelease(EmitterList());
  ClearAndRelease(VoiceList());
  Block().started = 0;
}

// Takes a table of four guest function addresses and copies it, so it need not outlive the call.
// They are first used in the next SoundRefreshListeners.
void SoundSetListenerCallbacks(uint32_t callbacks) {
  SoundLockAScope lock;
  if (!lock || GuestRecordOrNull<be<uint32_t>[kSoundListenerQueryCount]>(callbacks) == nullptr) return;
  SoundMemCopy(BlockField(offsetof(SoundPositionalBlock, listener_callbacks)), callbacks,
               sizeof(SoundPositionalBlock::listener_callbacks));
}

void SoundEnginePositionQuery(uint32_t emitter, uint32_t destination) {
  SoundLockAScope lock;
  if (!lock || !ListedEmitter(emitter, "a position query") || GuestRecordOrNull<GuestVec3>(destination) == nullptr) return;
  SoundMemCopy(destination, emitter + uint32_t(offsetof(SoundEmitter, position)), kVectorBytes);
}

void SoundEngineVelocityQuery(uint32_t emitter, uint32_t destination) {
  SoundLockAScope lock;
  if (!lock || !ListedEmitter(emitter, "a velocity query") || GuestRecordOrNull<GuestVec3>(destination) == nullptr) return;
  SoundMemCopy(destination, emitter + uint32_t(offsetof(SoundEmitter, velocity)), kVectorBytes);
}

// Not cached: each call asks the game again, with the reference's user word when the emitter has a
// reference.
uint32_t SoundEmitterCallbackQuery(uint32_t emitter, uint32_t argument) {
  SoundLockAScope lock;
  if (!lock || !ListedEmitter(emitter, "a callback query")) return 0;
  const uint32_t s = Source(emitter);
  const auto* object = ObjectOf(s);
  if (object == nullptr || object->slot16 == 0) return 0;
  return bridge::GuestInvoke<uint32_t>(uint32_t(object->slot16), uint32_t(Emitter(s).user), argument);
}

// a and b reach the game only on the first call after a refresh. Later calls return the stored
// word even if their arguments differ.
uint32_t SoundEmitterCachedQuery(uint32_t emitter, uint32_t a, uint32_t b) {
  SoundLockAScope lock;
  if (!lock || !ListedEmitter(emitter, "a cached query")) return 0;
  const uint32_t s = Source(emitter);
  SoundEmitter& x = Emitter(s);
  const auto* object = ObjectOf(s);
  if ((x.state & kSoundEmitterCached20) == 0 && object != nullptr && object->slot20 != 0) {
    x.cached20 = bridge::GuestInvoke<uint32_t>(uint32_t(object->slot20), uint32_t(x.user), a, b);
    x.state = x.state | kSoundEmitterCached20;
  }
  return x.cached20;
}

// The callback fills the record inside the emitter and its return value is kept beside it, so both
// repeat until the next refresh. The word is returned even when destination cannot be written.
uint32_t SoundEmitterCachedRecordQuery(uint32_t emitter, uint32_t destination) {
  SoundLockAScope lock;
  if (!lock || !ListedEmitter(emitter, "a cached record query")) return 0;
  const uint32_t s = Source(emitter);
  SoundEmitter& x = Emitter(s);
  const auto* object = ObjectOf(s);
  if ((x.state & kSoundEmitterCached24) == 0 && object != nullptr && object->slot24 != 0) {
    x.cached24 = bridge::GuestInvoke<uint32_t>(uint32_t(object->slot24), uint32_t(x.user),
                                               s + uint32_t(offsetof(SoundEmitter, cached_record)));
    x.state = x.state | kSoundEmitterCached24;
  }
  if (GuestRecordOrNull<uint8_t[sizeof(SoundEmitter::cached_record)]>(destination) != nullptr) {
    SoundMemCopy(destination, s + uint32_t(offsetof(SoundEmitter, cached_record)), sizeof(SoundEmitter::cached_record));
  }
  return x.cached24;
}

void SoundEmitterForward32(uint32_t emitter, uint32_t argument) {
  ForwardThrough<&SoundPositionalObject::slot32>(emitter, argument);
}
void SoundEmitterForward36(uint32_t emitter, uint32_t argument) {
  ForwardThrough<&SoundPositionalObject::slot36>(emitter, argument);
}
void SoundEmitterForward40(uint32_t emitter, uint32_t argument) {
  ForwardThrough<&SoundPositionalObject::slot40>(emitter, argument);
}

void SoundPrimaryListenerPosition(uint32_t, uint32_t destination) {
  ListenerCopy(offsetof(SoundEngineListener, position), destination);
}
void SoundPrimaryListenerVelocity(uint32_t, uint32_t destination) {
  ListenerCopy(offsetof(SoundEngineListener, velocity), destination);
}
void SoundPrimaryListenerFront(uint32_t, uint32_t destination) {
  ListenerCopy(offsetof(SoundEngineListener, front), destination);
}
void SoundPrimaryListenerTop(uint32_t, uint32_t destination) {
  ListenerCopy(offsetof(SoundEngineListener, top), destination);
}

uint32_t SoundReturnOne() { return 1; }

// Binds each function to its guest address. The functions whose addresses SoundPositionalInit
// stores as callbacks are all in this table.
TARN_GUEST_FUNCTION(SoundPositionalInit, 82375F98);
TARN_GUEST_FUNCTION(SoundPositionalShutdown, 823770E8);
TARN_GUEST_FUNCTION(SoundPositionalReset, 82376D88);
TARN_GUEST_FUNCTION(SoundPositionalObjectCreate, 82378090);
TARN_GUEST_FUNCTION(SoundSourceCreate, 82378130);
TARN_GUEST_FUNCTION(SoundPositionalUpdate, 82377A98);
TARN_GUEST_FUNCTION(SoundListenerDestroy, 82376668);
TARN_GUEST_FUNCTION(SoundSourceActive, 82373910);
TARN_GUEST_FUNCTION(SoundSourceStop, 82373A40);
// The positional form is used for the three entries whose float argument comes before an integer
// one; where the other entries take a float, it comes last or the integer ones follow the plain
// form.
TARN_GUEST_FUNCTION_POSITIONAL(SoundPositionalStopAll, 82373C98);
TARN_GUEST_FUNCTION_POSITIONAL(SoundPositionalPauseAll, 82373D98);
TARN_GUEST_FUNCTION_POSITIONAL(SoundPositionalResumeAll, 82373E98);
TARN_GUEST_FUNCTION(SoundEmitterGetComputed, 82373F98);
TARN_GUEST_FUNCTION(SoundRefreshFreeEmitters, 82374060);
TARN_GUEST_FUNCTION(SoundRefreshListeners, 82374178);
TARN_GUEST_FUNCTION(SoundRefreshAttachedEmitters, 823743F0);
TARN_GUEST_FUNCTION(SoundRefreshEmitter, 82372B00);
TARN_GUEST_FUNCTION(SoundRelativePosition, 82372840);
TARN_GUEST_FUNCTION(SoundRelativeVelocity, 823716E8);
TARN_GUEST_FUNCTION(SoundVec3Distance, 823718B8);
TARN_GUEST_FUNCTION(SoundSetListenerCallbacks, 82370AA8);
TARN_GUEST_FUNCTION(SoundEnginePositionQuery, 82370E78);
TARN_GUEST_FUNCTION(SoundEngineVelocityQuery, 82370EC8);
TARN_GUEST_FUNCTION(SoundEmitterCallbackQuery, 82370F18);
TARN_GUEST_FUNCTION(SoundEmitterCachedQuery, 82370F88);
TARN_GUEST_FUNCTION(SoundEmitterCachedRecordQuery, 82371008);
TARN_GUEST_FUNCTION(SoundEmitterForward32, 82371198);
TARN_GUEST_FUNCTION(SoundEmitterForward36, 823711F0);
TARN_GUEST_FUNCTION(SoundEmitterForward40, 82371248);
TARN_GUEST_FUNCTION(SoundPrimaryListenerPosition, 82371528);
TARN_GUEST_FUNCTION(SoundPrimaryListenerVelocity, 82371598);
TARN_GUEST_FUNCTION(SoundPrimaryListenerFront, 82371608);
TARN_GUEST_FUNCTION(SoundPrimaryListenerTop, 82371678);
TARN_GUEST_FUNCTION(SoundReturnOne, 8238A658);

}  // namespace tarn::sound
