/*
 * Builds particle templates in guest memory from a versioned binary definition. BatchSourceCreate
 * allocates a template, BatchSourceInit gives it defaults, and BatchSourceRead overwrites these
 * item by item through DefinitionReader. BatchSourceFinish then packs sixteen of the key tracks
 * into one baked block and derives the drawing flags. References to a material set and to child
 * templates are only noted while reading and are taken last, so a refused definition can be freed
 * without giving any back. The order of the reads is the stream's format, and most items depend on
 * the version in the header word.
 */
#include "game/render/effects/effect_template.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/material_set.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/particle_constants.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using orvix::be;
using scene::KeyArray;
using scene::KeyTrack;
using scene::TrackKey;

// The title's zero and one (A and B of the template's defaults).
inline constexpr float kA = scene::kZeroConstant;
inline constexpr float kB = scene::kOneConstant;
// Further defaults are floats of the title image, read when a template is made.
inline constexpr bridge::GuestGlobal<be<float>> kDefaultPivot{0x82043FAC};
inline constexpr bridge::GuestGlobal<be<float>> kDefaultStretchRef{0x82044CB8};
inline constexpr bridge::GuestGlobal<be<float>> kDefaultHeightB{0x8204EFD4};
inline constexpr bridge::GuestGlobal<be<float>> kDefaultDelayMax{0x8209A470};
inline constexpr bridge::GuestGlobal<be<float>> kDefaultUpdateDistanceSq{0x8209A478};
inline constexpr bridge::GuestGlobal<be<float>> kDefaultRateB{0x8209ADB0};
inline constexpr bridge::GuestGlobal<be<float>> kDefaultDrag{0x8209AE44};
inline constexpr bridge::GuestGlobal<be<float>> kDefaultParam820{0x825F9AF0};

// Words of the two default keys. BatchSourceFinish masks the first key's word of array292 with
// kOrientModeMask, and 6 & 0xF0000 is 0, so an untouched track gives orientation mode 0.
inline constexpr uint32_t kDefaultFirstKeyWord = 6;
inline constexpr uint32_t kDefaultSecondKeyWord = 10;
inline constexpr int32_t kDefaultSlotCount = 100;
inline constexpr uint32_t kDefaultFlags = 0x2008;
inline constexpr int32_t kDefaultBurst = 10;
inline constexpr uint32_t kOrientModeMask = 0xF0000;
inline constexpr uint32_t kVec4Alignment = 16;
// Key counts are 16-bit fields whose high bit the bakers would take for a sign.
inline constexpr uint32_t kMaxBakedKeys = 0x7FFF;

// Versions from which a stored item is present.
inline constexpr uint32_t kSinceParamRecords = 2;
inline constexpr uint32_t kSinceSpin = 3;
inline constexpr uint32_t kSinceDurations = 4;
inline constexpr uint32_t kSinceTracks384 = 5;
inline constexpr uint32_t kSinceChildren = 6;
inline constexpr uint32_t kSinceSkips = 7;
inline constexpr uint32_t kSinceCollide = 8;
inline constexpr uint32_t kSinceGainsAndPivot = 9;
inline constexpr uint32_t kSinceStretch = 10;
inline constexpr uint32_t kSinceVectors704 = 13;
inline constexpr uint32_t kSinceTracks212 = 14;
inline constexpr uint32_t kSinceBounce = 15;
inline constexpr uint32_t kSinceChildFlags = 16;
inline constexpr uint32_t kSinceBounceLimit = 17;
inline constexpr uint32_t kSinceLevels = 18;
inline constexpr uint32_t kSinceFlipbook = 19;
inline constexpr uint32_t kSinceDrawFlags = 20;
inline constexpr uint32_t kSinceUpdateDistance = 21;

BatchSource& Source(uint32_t source) { return GuestRef<BatchSource>(source); }

uint32_t ChildSlot(uint32_t source, uint32_t k) {
  return source + uint32_t(offsetof(BatchSource, child_emitters)) + k * uint32_t(sizeof(ChildEmitter));
}
// Guest address of one of a child's two rate tracks: rate_a for false, rate_b for true.
uint32_t ChildTrack(uint32_t source, uint32_t k, bool second) {
  return ChildSlot(source, k) + uint32_t(second ? offsetof(ChildEmitter, rate_b) : offsetof(ChildEmitter, rate_a));
}

// The twenty tracks' defaults, in the order they are made.
struct TrackDefault {
  // The offset is in bytes from the start of BatchSource, and kind is handed to KeyArrayInit. Both
  // default keys get the same x, y and z, so a default track is constant.
  uint32_t offset, kind;
  float x, y, z;
};
// The size is fixed by kBatchSourceKeyArrays. A missing entry would be zero-filled, and offset 0
// would make BatchSourceInit build a key array over the start of the template.
constexpr TrackDefault kTrackDefaults[kBatchSourceKeyArrays] = {
    {offsetof(BatchSource, array156), 3, kB, kB, kA}, {offsetof(BatchSource, array172), 3, kB, kB, kA},
    {offsetof(BatchSource, array196), 1, kB, kB, kB}, {offsetof(BatchSource, array228), 1, kB, kB, kB},
    {offsetof(BatchSource, array212), 4, kB, kA, kA}, {offsetof(BatchSource, array244), 4, kB, kA, kA},
    {offsetof(BatchSource, array260), 4, kB, kA, kA}, {offsetof(BatchSource, array276), 4, kB, kA, kA},
    {offsetof(BatchSource, array292), 6, kA, kA, kB}, {offsetof(BatchSource, array312), 2, kA, kA, kA},
    {offsetof(BatchSource, array328), 2, kA, kA, kA}, {offsetof(BatchSource, array384), 2, kA, kA, kA},
    {offsetof(BatchSource, array400), 2, kA, kA, kA}, {offsetof(BatchSource, array480), 5, kA, kA, kA},
    {offsetof(BatchSource, array496), 5, kA, kA, kA}, {offsetof(BatchSource, array512), 2, kA, kA, kA},
    {offsetof(BatchSource, array552), 2, kA, kA, kA}, {offsetof(BatchSource, array568), 2, kA, kA, kA},
    {offsetof(BatchSource, array584), 5, kA, kA, kA}, {offsetof(BatchSource, array600), 5, kA, kA, kA},
};
inline constexpr uint32_t kChildTrackKind = 3;

// The baked tables: table index, track and bytes per key, in baking order.
enum class Baker { kVec4, kVec3, kVec2, kScalar };
struct BakeStep {
  uint32_t table;
  uint32_t track;
  Baker baker;
};
// The order decides where each table lies in the block and is not the table numbering: the first
// step fills table 2. The tracks array552, array568, array584 and array600 are not baked.
constexpr BakeStep kBakeSteps[kBatchSourceTracks] = {
    {2, offsetof(BatchSource, array156), Baker::kVec2},   {3, offsetof(BatchSource, array172), Baker::kVec2},
    {0, offsetof(BatchSource, array196), Baker::kVec4},   {1, offsetof(BatchSource, array228), Baker::kVec4},
    {4, offsetof(BatchSource, array212), Baker::kScalar}, {5, offsetof(BatchSource, array244), Baker::kScalar},
    {6, offsetof(BatchSource, array260), Baker::kScalar}, {7, offsetof(BatchSource, array276), Baker::kScalar},
    {8, offsetof(BatchSource, array312), Baker::kVec3},   {9, offsetof(BatchSource, array328), Baker::kVec3},
    {10, offsetof(BatchSource, array384), Baker::kVec3},  {11, offsetof(BatchSource, array400), Baker::kVec3},
    {12, offsetof(BatchSource, array292), Baker::kVec3},  {13, offsetof(BatchSource, array512), Baker::kVec3},
    {14, offsetof(BatchSource, array480), Baker::kScalar}, {15, offsetof(BatchSource, array496), Baker::kScalar},
};

// Must name the same key type as the matching BakeTrack function. The block is sized from these
// numbers, so a smaller one here would let the bakers write past its end.
uint32_t KeyBytes(Baker b) {
  switch (b) {
    case Baker::kVec4: return sizeof(scene::Vec4Key);
    case Baker::kVec3: return sizeof(scene::Vec3Key);
    case Baker::kVec2: return sizeof(scene::Vec2Key);
    case Baker::kScalar: return sizeof(scene::ScalarKey);
  }
  return 0;
}
// Room a kind-1 table may lose to its 16-byte alignment.
inline constexpr uint32_t kVec4AlignmentRoom = kVec4Alignment - 4;

KeyTrack& Table(uint32_t source, uint32_t table) {
  return GuestRef<KeyTrack>(source + kBatchSourceTracksOffset + table * uint32_t(sizeof(KeyTrack)));
}

uint32_t TrackCount(uint32_t source, uint32_t track) { return GuestRef<KeyArray>(source + track).count; }

// Each baker fills the table from the track's keys at block + used (aligned) and moves used on;
// a table without keys keeps the address where its keys would start.
template <typename Key, typename Fill>
void BakeTrack(uint32_t source, uint32_t table, uint32_t track, uint32_t align, uint32_t extra, Fill fill) {
  // Relies on baked_block and baked_used being set, and on BakedCountsSound having accepted the
  // track.
  BatchSource& s = Source(source);
  const KeyArray& a = GuestRef<KeyArray>(source + track);
  const uint32_t n = a.count;
  KeyTrack& e = Table(source, table);
  e.count = n;
  const uint32_t block = s.baked_block;
  const uint32_t used = s.baked_used;
  // Rounds up to a power-of-two alignment: with 16, 0x1004 becomes 0x1010. With 1 the mask is all
  // ones and the address stays.
  const uint32_t at = (block + used + (align - 1)) & ~(align - 1);
  e.keys = at;
  // The alignment gap is not counted as such; extra pays for it. Twelve bytes are enough for a
  // 16-byte alignment as long as block + used is a multiple of 4.
  s.baked_used = used + n * uint32_t(sizeof(Key)) + extra;
  for (uint32_t i = 0; i < n; ++i) fill(GuestRef<Key>(at + i * uint32_t(sizeof(Key))), GuestRef<TrackKey>(a.keys + i * uint32_t(sizeof(TrackKey))));
}

// Keeps four values and the time of each key; value[4] and word are not carried into the table.
void BakeTrackVec4(uint32_t source, uint32_t table, uint32_t track) {
  BakeTrack<scene::Vec4Key>(source, table, track, kVec4Alignment, kVec4AlignmentRoom, [](scene::Vec4Key& k, const TrackKey& t) {
    k.x = t.value[0];
    k.y = t.value[1];
    k.z = t.value[2];
    k.w = t.value[3];
    k.time = t.time;
  });
}
// Alignment 1 places these keys directly behind the previous table, with no room added. The Vec2
// and scalar bakers do the same.
void BakeTrackVec3(uint32_t source, uint32_t table, uint32_t track) {
  BakeTrack<scene::Vec3Key>(source, table, track, 1, 0, [](scene::Vec3Key& k, const TrackKey& t) {
    k.x = t.value[0];
    k.y = t.value[1];
    k.z = t.value[2];
    k.time = t.time;
  });
}
void BakeTrackVec2(uint32_t source, uint32_t table, uint32_t track) {
  BakeTrack<scene::Vec2Key>(source, table, track, 1, 0, [](scene::Vec2Key& k, const TrackKey& t) {
    k.x = t.value[0];
    k.y = t.value[1];
    k.time = t.time;
  });
}
void BakeTrackScalar(uint32_t source, uint32_t table, uint32_t track) {
  BakeTrack<scene::ScalarKey>(source, table, track, 1, 0, [](scene::ScalarKey& k, const TrackKey& t) {
    k.value = t.value[0];
    k.time = t.time;
  });
}

// Whether every baked track's count can be baked: below 0x8000 and within its keys.
bool BakedCountsSound(uint32_t source) {
  // Runs before any size is computed, because the counts may come from the stream. The cap also
  // keeps the products in BatchSourceBakedSize small.
  for (const BakeStep& step : kBakeSteps) {
    const KeyArray& a = GuestRef<KeyArray>(source + step.track);
    const uint32_t n = a.count;
    // A track may point at the common default key pair instead of keys of its own. Its capacity is
    // not consulted then, and the count is held against the pair's length.
    const bool shared = a.keys == scene::kDefaultKeyPair.address();
    // An empty track passes even with a null key address, since baking it reads no key.
    if (n == 0) continue;
    if (n > kMaxBakedKeys || a.keys == 0 || (!shared && n > a.capacity) || (shared && n > scene::kDefaultKeyPairKeys)) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceBake: track +{} of template {:#x} claims {} keys it does not hold",
                      step.track, source, n);
      return false;
    }
  }
  return true;
}

// The stored definition, read item by item; a stream that runs short fails and reads zeros.
class DefinitionReader {
 public:
  DefinitionReader(core::LoadStream& stream, uint32_t source, uint32_t version)
      : s_(stream), source_(source), version_(version) {}

  bool From(uint32_t v) const { return version_ >= v; }
  // Most skipped words exist only from version 7, hence the default argument. Skip(0) skips in
  // every version.
  void Skip(uint32_t v = kSinceSkips) {
    if (From(v)) s_.Skip(4);
  }
  uint32_t Word() { return s_.U32(); }
  template <typename Field>
  void Put(Field& field) {
    // Copies the 32-bit word unchanged, so floats and integers take the same path. One-byte fields
    // cannot use it, which is why the flipbook bytes are assigned from Word().
    static_assert(sizeof(Field) == 4);
    GuestRef<be<uint32_t>>(Address(field)) = Word();
  }
  // One stored key array: its header and keys must lie in what is left of the stream.
  void Track(uint32_t array) {
    // After a failure no further array is loaded; the template is going to be discarded.
    if (!ok()) return;
    // KeyArrayLoad reports the bytes it used through a guest address, so the result word lives in
    // a guest stack frame and not in a host variable.
    bridge::GuestStackFrame frame;
    auto offset = frame.Local<be<uint32_t>>();
    *offset = 0;
    if (scene::KeyArrayLoad(array, s_.cursor(), offset.address(), s_.bytes_left()) == 0) {
      refused_ = true;
      return;
    }
    // The loader read from the cursor without moving the stream, so the stream is moved past the
    // array here.
    s_.Skip(*offset);
  }
  void Track(KeyArray& array) { Track(Address(array)); }
  // Joins two kinds of failure: the stream ran short, or a value was refused. Nothing resets
  // refused_, so one refusal lasts to the end of the read.
  bool ok() const { return s_.ok() && !refused_; }
  void Refuse() { refused_ = true; }
  core::LoadStream& stream() { return s_; }

 private:
  template <typename Field>
  uint32_t Address(Field& field) {
    // Turns a host reference back into a guest address by its distance from the template's start.
    // The field must therefore lie inside this reader's own template.
    return source_ + uint32_t(reinterpret_cast<const uint8_t*>(&field) - reinterpret_cast<const uint8_t*>(&Source(source_)));
  }

  core::LoadStream& s_;
  uint32_t source_;
  uint32_t version_;
  bool refused_ = false;
};

// What the read takes by id once the definition is known to be whole.
struct Acquisitions {
  bool render_object = false;
  uint32_t render_object_id = 0;
  struct Child {
    // slot is the index into child_emitters, not an address.
    uint32_t slot, id;
  };
  std::vector<Child> children;
};

bool ReadParamRecords(DefinitionReader& r, uint32_t source) {
  const int32_t n = int32_t(r.Word());
  // A zero or negative count means no records and is not an error.
  if (n < 1 || !r.ok()) return r.ok();
  // Checked before anything is allocated, so a count larger than the remaining data cannot ask for
  // memory.
  if (!r.stream().Holds(uint64_t(n), kBatchSourceParamRecordBytes, "the template's parameter records")) return false;
  BatchSource& s = Source(source);
  const uint32_t count = s.rotation_range_count;
  // The pointer array takes 4 bytes per record, so the total must stay at or below 0x3FFFFFFF for
  // the byte size to fit in 32 bits. The sum is made in 64 bits so that it cannot wrap first.
  if (uint64_t(count) + uint64_t(n) > std::numeric_limits<uint32_t>::max() / 4) {
    r.Refuse();
    return false;
  }
  // The field is replaced only on success, so after a failure the template still names its earlier
  // array.
  const uint32_t grown = core::HeapReallocLocked(s.rotation_ranges, (count + uint32_t(n)) * 4);
  if (grown == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRead: no room for {} parameter records", n);
    r.Refuse();
    return false;
  }
  s.rotation_ranges = grown;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t record = core::NewLocked(kBatchSourceParamRecordBytes);
    if (record == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRead: no room for parameter record {} of {}", i, n);
      r.Refuse();
      return false;
    }
    *kBatchSourceParamCount = uint32_t(*kBatchSourceParamCount) + 1;
    *kBatchSourceParamBytes = uint32_t(*kBatchSourceParamBytes) + kBatchSourceParamRecordBytes;
    be<uint32_t>* words = &GuestRef<be<uint32_t>>(record);
    for (uint32_t w = 0; w < kBatchSourceParamRecordBytes / 4; ++w) words[w] = r.Word();
    const uint32_t index = s.rotation_range_count;
    // The pointer is stored before the count grows. If a later record cannot be allocated, the
    // count covers only entries that were filled.
    GuestRef<be<uint32_t>>(grown + index * 4) = record;
    s.rotation_range_count = index + 1;
  }
  return r.ok();
}

// The stored slot count over the slot-count divisor, at least 1 when both are nonzero.
int32_t DividedSlotCount(int32_t w) {
  const int32_t d = *kBatchSourceSlotDivisor;
  // A zero divisor leaves the stored count undivided, and a stored zero stays zero.
  if (w == 0 || d == 0) return w;
  // The quotient of INT32_MIN and -1 does not fit in an int32_t, so it is taken as 0 and raised to
  // 1. Likewise 100 / 3 gives 33, while 2 / 5 gives 0 and so 1.
  const int32_t q = (w == std::numeric_limits<int32_t>::min() && d == -1) ? 0 : w / d;
  return std::max(q, 1);
}

// True when both rate tracks have exactly two keys whose first value is zero, as BatchSourceInit
// makes them. A track with another number of keys does not count as default, even if its values
// are zero.
bool ChildTracksDefault(uint32_t source, uint32_t k) {
  for (bool second : {false, true}) {
    const KeyArray& a = GuestRef<KeyArray>(ChildTrack(source, k, second));
    if (a.count != 2 || a.keys == 0) return false;
    const TrackKey* keys = &GuestRef<TrackKey>(a.keys);
    if (!(float(keys[0].value[0]) == kA) || !(float(keys[1].value[0]) == kA)) return false;
  }
  return true;
}

void ReadChildSection(DefinitionReader& r, uint32_t source, Acquisitions& take) {
  BatchSource& s = Source(source);
  const int32_t c = int32_t(r.Word());
  r.Skip();
  // The slots are a fixed array inside the template, so a larger count is refused, not cut down. A
  // negative count is read as no children.
  if (c > int32_t(kBatchSourceChildEmitters)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRead: {} children do not fit the template's {} child slots", c,
                    kBatchSourceChildEmitters);
    r.Refuse();
    return;
  }
  const uint32_t children = c > 0 ? uint32_t(c) : 0;
  // The stream holds the children in two passes: first the flags and tracks of each child, then
  // the ids of each.
  for (uint32_t k = 0; k < children && r.ok(); ++k) {
    ChildEmitter& e = s.child_emitters[k];
    if (r.From(kSinceChildFlags)) r.Put(e.flags);
    r.Track(e.rate_a);
    r.Track(e.rate_b);
  }
  r.Skip(0);
  for (uint32_t k = 0; k < children && r.ok(); ++k) {
    r.Skip();
    const uint32_t f = r.Word();
    // The id word is present only behind a nonzero flag. It is noted here and not acquired,
    // because the rest of the definition may still be refused.
    if (f != 0) take.children.push_back({k, r.Word()});
    r.Skip();
  }
  if (r.From(kSinceCollide)) r.Put(s.collide_chance);
  if (r.From(kSinceBounce)) {
    r.Put(s.bounce_tangent);
    r.Put(s.bounce_normal);
    r.Put(s.bounce_word);
    r.Put(s.bounce_scatter);
  }
  if (r.From(kSinceBounceLimit)) r.Put(s.bounce_limit);
  if (r.From(kSinceFlipbook)) {
    // Each of these takes a whole word from the stream and keeps its low 8 bits, so a stored 260
    // becomes 4.
    s.flip_columns = uint8_t(r.Word());
    s.flip_rows = uint8_t(r.Word());
    s.flip_frames = uint8_t(r.Word());
    r.Put(s.flip_loop_time);
  }
  // This block follows the flipbook items although its version is lower. The sequence is the
  // stream's, not that of the version numbers.
  if (r.From(kSinceLevels)) {
    r.Put(s.param820);
    for (auto& threshold : s.level_thresholds) r.Put(threshold);
    r.Put(s.layer_mask);
  }
  r.Skip(0);
}

// Items of the definition up to the child section.
void ReadItems(DefinitionReader& r, uint32_t source, uint32_t header, Acquisitions& take) {
  // Each read moves the cursor, so a line left out or moved shifts everything behind it. Fields
  // whose version test fails keep the values they had before the read.
  BatchSource& s = Source(source);
  r.Skip();
  if (r.From(kSinceParamRecords) && !ReadParamRecords(r, source)) return;
  r.Skip();
  r.Track(s.array156);
  r.Skip();
  r.Track(s.array172);
  if (r.From(kSinceStretch)) {
    for (auto& f : s.stretch_min) r.Put(f);
    for (auto& f : s.stretch_max) r.Put(f);
    for (auto& f : s.stretch_ref_speed) r.Put(f);
  }
  if (r.From(kSinceGainsAndPivot)) {
    for (auto& f : s.stretch_gain) r.Put(f);
    for (auto& f : s.pivot) r.Put(f);
  }
  if (r.From(kSinceVectors704)) {
    r.Put(s.anchor.x);
    r.Put(s.anchor.y);
    r.Put(s.anchor.z);
    r.Put(s.overlay_params.x);
    r.Put(s.overlay_params.y);
    r.Put(s.overlay_params.z);
    r.Put(s.overlay_params.w);
    r.Put(s.drag);
    r.Put(s.height_b);
  }
  r.Skip();
  r.Track(s.array196);
  r.Skip();
  r.Track(s.array228);
  if (r.From(kSinceTracks212)) {
    r.Track(s.array212);
    r.Track(s.array244);
  }
  for (KeyArray* a : {&s.array260, &s.array276, &s.array292}) {
    r.Skip();
    r.Track(*a);
  }
  r.Skip();
  // The header word carries flags beside the version. This one says that a render object's id
  // follows in the stream.
  if (header & kBatchSourceHasRenderObject) {
    take.render_object = true;
    take.render_object_id = r.stream().Id();
  }
  // The test order matters: from version 7 on one word is read, and a second is skipped only if
  // the first is kBatchSourceNoId. Older streams have neither.
  if (r.From(kSinceSkips) && r.Word() == kBatchSourceNoId) r.Skip();
  r.Track(s.array312);
  r.Skip();
  r.Track(s.array328);
  r.Skip();
  if (r.From(kSinceTracks384)) r.Track(s.array384);
  r.Skip();
  if (r.From(kSinceTracks384)) r.Track(s.array400);
  r.Skip();
  r.Skip();
  // Stored by component: x of all eight vectors, two skipped words, then y and z in the same way.
  // The w components are not in the stream and keep their earlier values.
  SourceVec4* const rows[] = {&s.v0, &s.v1, &s.v2, &s.v3, &s.emission_origin, &s.colour_min, &s.colour_max, &s.emission_direction};
  for (be<float> SourceVec4::*component : {&SourceVec4::x, &SourceVec4::y, &SourceVec4::z}) {
    for (SourceVec4* row : rows) r.Put(row->*component);
    r.Skip();
    r.Skip();
  }
  for (KeyArray* a : {&s.array480, &s.array496, &s.array512}) {
    r.Track(*a);
    r.Skip();
  }
  if (r.From(kSinceSpin)) {
    be<float>* const spin[] = {&s.spin_centre_min[0], &s.spin_centre_min[1], &s.spin_centre_max[0],
                               &s.spin_centre_max[1], &s.spin_angle_min,     &s.spin_angle_max};
    // Each of the six floats is followed by a skipped word.
    for (be<float>* f : spin) {
      r.Put(*f);
      r.Skip();
    }
  }
  r.Skip();
  if (r.From(kSinceDurations)) {
    for (KeyArray* a : {&s.array552, &s.array568, &s.array584, &s.array600}) r.Track(*a);
    r.Put(s.duration_min);
    r.Put(s.duration_max);
  }
  r.Skip();
  r.Put(s.shape_a);
  r.Put(s.shape_b);
  r.Put(s.emission_kind);
  r.Skip();
  const int32_t stored = int32_t(r.Word());
  s.stored_slot_count = stored;
  // Both forms are kept: the count as stored, and the count after the divisor that the rest of the
  // template works with.
  s.slot_count = DividedSlotCount(stored);
  // The two counts are tested separately because a negative stored count with a negative divisor
  // gives a positive quotient. Testing ok() first avoids a second message when the stream has
  // already failed.
  if (r.ok() && (stored > kBatchSourceSlotLimit || s.slot_count > kBatchSourceSlotLimit)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRead: a stored slot count of {} ({} slots) passes the limit of {}",
                    stored, int32_t(s.slot_count), kBatchSourceSlotLimit);
    r.Refuse();
  }
  r.Put(s.rate_a);
  r.Put(s.rate_b);
  r.Skip();
  r.Put(s.delay_min);
  r.Put(s.delay_max);
  r.Put(s.burst_min);
  // Streams before version 15 carry only burst_min, so burst_max is left untouched.
  if (r.From(kSinceBounce)) r.Put(s.burst_max);
  r.Put(s.flags);
  if (r.From(kSinceDrawFlags)) r.Put(s.draw_flags);
  if (r.From(kSinceUpdateDistance)) r.Put(s.update_distance_sq);
  r.Skip();
  if (r.From(kSinceChildren)) ReadChildSection(r, source, take);
}

// Takes the render object and the children by id; true when something makes the template show.
bool Acquire(uint32_t source, const Acquisitions& take) {
  // A registry of 0 skips every acquisition, yet the result can still be true, because it depends
  // on what the definition names and not on what was found.
  const uint32_t registry = *core::g_resource_registry;
  BatchSource& s = Source(source);
  bool shows = false;
  if (take.render_object && take.render_object_id != kBatchSourceNoId) {
    // Set before the request is made, so a material set that cannot be acquired still counts.
    shows = true;
    if (registry == 0 ||
        core::RegistryAcquireByIdOfKind(take.render_object_id, kMaterialSetType, core::RequestState::kAddReference, 0,
                                        source + uint32_t(offsetof(BatchSource, render_object))) == 0) {
      s.render_object = 0;
    }
  }
  for (const Acquisitions::Child& c : take.children) {
    ChildEmitter& e = s.child_emitters[c.slot];
    // A slot may already hold a source if the template is read again. The field is cleared before
    // the release, so the slot never names a source that has been given up.
    if (e.source != 0u) {
      const uint32_t held = e.source;
      e.source = 0;
      BatchSourceRelease(held);
    }
    // A child counts only if it has an id and at least one of its rate tracks differs from the
    // zero default.
    if (c.id != kBatchSourceNoId && !ChildTracksDefault(source, c.slot)) shows = true;
    e.source = 0;
    if (registry != 0) {
      // The child emission reads the child's source as a BatchSource.
      core::RegistryAcquireByIdOfKind(c.id, kBatchSourceTypeId, core::RequestState::kAddReference, 0,
                                      ChildSlot(source, c.slot) + uint32_t(offsetof(ChildEmitter, source)));
    }
  }
  return shows;
}

// Frees a template that was refused before it took any reference.
void DiscardRefused(uint32_t source) {
  // The arrays are freed first, because their addresses are stored in the template itself.
  BatchSourceFreeArrays(source);
  core::HeapFreeLocked(source);
}

}  // namespace

// Makes a constant track: two keys with the same values at times zero and one. The first parameter
// is unused.
void BatchTrackInitDefault(uint32_t, uint32_t array, uint32_t kind, float x, float y, float z) {
  scene::KeyArrayInit(array, kind);
  KeyArray& a = GuestRef<KeyArray>(array);
  // Without key storage there is nothing to write, and the count is left as KeyArrayInit set it.
  if (a.keys == 0) return;
  a.count = 2;
  TrackKey* keys = &GuestRef<TrackKey>(a.keys);
  const float times[2] = {kA, kB};
  const uint32_t words[2] = {kDefaultFirstKeyWord, kDefaultSecondKeyWord};
  for (uint32_t i = 0; i < 2; ++i) {
    keys[i].value[0] = x;
    keys[i].value[1] = y;
    keys[i].value[2] = z;
    keys[i].value[3] = kA;
    keys[i].value[4] = kA;
    keys[i].time = times[i];
    keys[i].word = words[i];
  }
}

// Treats the memory as raw and overwrites pointers without freeing them, so calling it on a
// template in use would lose its arrays and its baked block. It must come before
// BatchSourceClearBaked, which frees baked_block when that is nonzero.
void BatchSourceInit(uint32_t source) {
  BatchSource& s = Source(source);
  s.rotation_ranges = 0;
  s.rotation_range_count = 0;
  s.drawable = 0;
  s.key_arrays_released = 0;
  s.baked_block = 0;
  s.baked_size = 0;
  s.baked_used = 0;
  s.draw_flags = 0;
  s.child_count = int32_t(kBatchSourceChildEmitters);
  s.child_count_known = 0;
  s.anchor = SourceVec4{0, 0, 0, 0};
  s.overlay_params = SourceVec4{0, 0, 0, 0};
  s.drag = *kDefaultDrag;
  s.height_b = *kDefaultHeightB;
  s.pivot[0] = *kDefaultPivot;
  s.pivot[1] = *kDefaultPivot;
  s.render_object = 0;
  for (SourceVec4* v : {&s.v0, &s.v1, &s.v2, &s.v3, &s.emission_origin}) *v = SourceVec4{0, 0, 0, 0};
  s.colour_min = SourceVec4{kB, kB, kB, kB};
  s.colour_max = SourceVec4{kB, kB, kB, kB};
  s.emission_direction = SourceVec4{kA, kA, kB, kA};
  s.stretch_min[0] = kA;
  s.stretch_min[1] = kA;
  s.stretch_max[0] = kA;
  s.stretch_max[1] = kA;
  s.stretch_ref_speed[0] = *kDefaultStretchRef;
  s.stretch_ref_speed[1] = *kDefaultStretchRef;
  s.stretch_gain[0] = kA;
  s.stretch_gain[1] = kA;
  for (auto& f : s.spin_centre_min) f = kA;
  for (auto& f : s.spin_centre_max) f = kA;
  s.spin_angle_min = kA;
  s.spin_angle_max = kA;
  s.duration_min = kA;
  s.duration_max = kA;
  s.shape_a = kB;
  s.shape_b = kB;
  s.emission_kind = 0;
  s.bounce_tangent = kB;
  s.bounce_normal = kB;
  s.bounce_word = kB;
  s.bounce_scatter = kA;
  s.bounce_limit = 1;
  s.flip_columns = 1;
  s.flip_rows = 1;
  s.flip_frames = 1;
  s.flip_loop_time = kA;
  s.slot_count = kDefaultSlotCount;
  s.stored_slot_count = kDefaultSlotCount;
  s.rate_a = kB;
  s.rate_b = *kDefaultRateB;
  s.collide_chance = kA;
  s.delay_min = kA;
  s.delay_max = *kDefaultDelayMax;
  s.burst_min = kDefaultBurst;
  s.burst_max = kDefaultBurst;
  s.flags = kDefaultFlags;
  s.param820 = *kDefaultParam820;
  s.update_distance_sq = *kDefaultUpdateDistanceSq;
  for (auto& t : s.level_thresholds) t = 0.0f;
  s.layer_mask = 1;
  // Runs over the twenty tracks of the template itself; the two rate tracks of each child slot are
  // made in the loop below.
  for (const TrackDefault& d : kTrackDefaults) BatchTrackInitDefault(source, source + d.offset, d.kind, d.x, d.y, d.z);
  for (uint32_t k = 0; k < kBatchSourceChildEmitters; ++k) {
    s.child_emitters[k].flags = 0;
    s.child_emitters[k].source = 0;
    BatchTrackInitDefault(source, ChildTrack(source, k, false), kChildTrackKind, kA, kA, kA);
    BatchTrackInitDefault(source, ChildTrack(source, k, true), kChildTrackKind, kA, kA, kA);
  }
}

// The tables are emptied together with the block, because their key addresses point into it. A
// second call finds a zero block and frees nothing.
void BatchSourceClearBaked(uint32_t source) {
  BatchSource& s = Source(source);
  for (uint32_t k = 0; k < kBatchSourceTracks; ++k) Table(source, k) = KeyTrack{0, 0};
  if (s.baked_block != 0u) core::HeapFreeLocked(s.baked_block);
  s.baked_block = 0;
  s.baked_size = 0;
  s.baked_used = 0;
}

// Adds up exactly what BakeTrack adds to baked_used, so after a full bake used equals size. The
// two Vec4 tables each add 12 bytes of alignment room, so a template without keys still asks for
// 24.
uint32_t BatchSourceBakedSize(uint32_t source) {
  uint32_t size = 0;
  for (const BakeStep& step : kBakeSteps) {
    size += TrackCount(source, step.track) * KeyBytes(step.baker);
    if (step.baker == Baker::kVec4) size += kVec4AlignmentRoom;
  }
  return size;
}

// Returns 1 when the tables are filled and 0 when they are not. On failure the three block fields
// are zero, but the tables are not reset here; BatchSourceFinish clears them beforehand.
uint32_t BatchSourceBake(uint32_t source) {
  BatchSource& s = Source(source);
  if (s.baked_block != 0u) core::HeapFreeLocked(s.baked_block);
  s.baked_block = 0;
  s.baked_size = 0;
  s.baked_used = 0;
  if (!BakedCountsSound(source)) return 0;
  const uint32_t size = BatchSourceBakedSize(source);
  const uint32_t block = core::NewLocked(size);
  if (block == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceBake: no room for the {}-byte baked block of template {:#x}", size,
                    source);
    return 0;
  }
  // Must be set before the steps run, since BakeTrack takes the block's address from the template.
  s.baked_block = block;
  s.baked_size = size;
  for (const BakeStep& step : kBakeSteps) {
    switch (step.baker) {
      case Baker::kVec4: BakeTrackVec4(source, step.table, step.track); break;
      case Baker::kVec3: BakeTrackVec3(source, step.table, step.track); break;
      case Baker::kVec2: BakeTrackVec2(source, step.table, step.track); break;
      case Baker::kScalar: BakeTrackScalar(source, step.table, step.track); break;
    }
  }
  return 1;
}

// Derives everything that depends on the finished tracks and fields, so it has to run after they
// are read and again when they change.
uint32_t BatchSourceFinish(uint32_t source) {
  BatchSource& s = Source(source);
  BatchSourceClearBaked(source);
  const KeyArray& orient = s.array292;
  // Takes the mode from bits 16 to 19 of the first key's word: 0x30006 gives 0x30000. A track
  // without keys gives 0.
  const uint32_t word = orient.count != 0u && orient.keys != 0u ? uint32_t(GuestRef<TrackKey>(orient.keys).word) : 0;
  s.orient_mode = word & kOrientModeMask;
  uint32_t baked = 1;
  // A template with no slots is not baked, and that counts as success.
  if (s.slot_count != 0) baked = BatchSourceBake(source);
  // Ordered comparisons: a gain that is not a number differs.
  const bool gains_zero = float(s.stretch_gain[0]) == kA && float(s.stretch_gain[1]) == kA;
  s.draw_flags = gains_zero ? (s.draw_flags & ~kSourceDrawStretch) : (s.draw_flags | kSourceDrawStretch);
  // With the rate flag set, both rates at one and a single slot, the template is marked as
  // looping, its delays are zeroed and the recycle flag is dropped. In every other case only the
  // looping flag is cleared.
  if ((s.flags & kSourceRateFromSlots) && float(s.rate_a) == kB && float(s.rate_b) == kB && s.slot_count == 1) {
    s.delay_min = kA;
    s.delay_max = kA;
    s.flags = s.flags & ~kSourceRecycleOldest;
    s.draw_flags = s.draw_flags | kSourceDrawLooping;
  } else {
    s.draw_flags = s.draw_flags & ~kSourceDrawLooping;
  }
  // Reports only the baking; the flags above are updated even when it failed.
  return baked;
}

// For a baked block whose contents have moved: shifts the tables' key addresses and leaves
// baked_block as it is. The Vec4 tables stay aligned only if the displacement is a multiple of 16.
void BatchSourceRebaseBaked(uint32_t source, int32_t displacement) {
  for (uint32_t k = 0; k < kBatchSourceTracks; ++k) {
    KeyTrack& t = Table(source, k);
    // Unsigned wrap-around makes negative displacements work: 0x1000 moved by -0x10 gives 0xFF0.
    // Empty tables at address 0 stay at 0.
    if (t.keys != 0u) t.keys = uint32_t(t.keys) + uint32_t(displacement);
  }
}

// Returns 1 for a template that is ready and 0 for a refused one. The caller must have initialised
// the template first, since items absent from older versions are not written here.
uint32_t BatchSourceRead(core::LoadStream& stream, uint32_t source) {
  BatchSourceClearBaked(source);
  const uint32_t header = stream.U32();
  const uint32_t version = header & kBatchSourceVersionMask;
  DefinitionReader r(stream, source, version);
  Acquisitions take;
  ReadItems(r, source, header, take);
  if (!r.ok()) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceRead: the version {} definition of template {:#x} is refused", version,
                    source);
    return 0;
  }
  // Comes before Acquire, so a failed bake leaves a template that holds no new references.
  // DiscardRefused depends on this order.
  if (BatchSourceFinish(source) == 0) return 0;
  if (!Acquire(source, take)) {
    BatchSource& s = Source(source);
    // Nothing in the definition would show, so the template is left with no slots and marked as
    // burst only. It still counts as read successfully.
    s.slot_count = 0;
    s.stored_slot_count = 0;
    s.flags = s.flags | kSourceBurstOnly;
  }
  return 1;
}

// Returns the guest address of the new template, or 0 on failure. The second parameter is unused.
uint32_t BatchSourceCreate(uint32_t element, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    // The fetch needs a guest address for the length. The inner scope ends that stack frame before
    // the template is made, and the length itself is not used afterwards.
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    if (dir == 0 || core::RegistryBlockFetch(dir, element, length.address()) == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceCreate: element {} has no block to read a template from", element);
      return 0;
    }
  }
  const uint32_t source = core::NewLocked(sizeof(BatchSource));
  if (source == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchSourceCreate: no room for the template of element {}", element);
    return 0;
  }
  *kBatchSourceCount = uint32_t(*kBatchSourceCount) + 1;
  *kBatchSourceBytes = uint32_t(*kBatchSourceBytes) + uint32_t(sizeof(BatchSource));
  // Gives every field a value before BatchSourceClearBaked and the reader look at it.
  BatchSourceInit(source);
  *kBatchSourceLast = source;
  BatchSource& s = Source(source);
  s.ref_count = 0;
  const core::IdRegistryEntry* entry = core::DirectoryEntry(dir, element);
  // An element without a directory entry gets the key 0.
  s.template_key = entry != nullptr ? uint32_t(entry->id) : 0u;
  s.byte908 = 0;
  BatchSourceClearBaked(source);
  core::LoadStream stream = core::LoadStream::Open();
  const uint32_t read = BatchSourceRead(stream, source);
  stream.Commit();
  if (read == 0) {
    // The pointer to the last template made must not go on naming memory that is about to be
    // freed. It is left alone if it already names another template.
    if (*kBatchSourceLast == source) *kBatchSourceLast = 0;
    DiscardRefused(source);
    return 0;
  }
  return source;
}
TARN_GUEST_FUNCTION(BatchSourceCreate);

}  // namespace tarn::render
