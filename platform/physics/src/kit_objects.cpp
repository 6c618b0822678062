#include "kit_objects.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "kit_internal.h"
#include "kit_log.h"
#include "orvix/console/heaps.h"
#include "orvix/memory/memory.h"
#include "orvix/physics/kit_hold.h"

namespace orvix::physics {

namespace {

// Released records wait this long before the allocator may hand their blocks out again, so that a
// handle kept past a release names nothing rather than a newer object.
constexpr size_t kReleasedRecordsKept = 1024;
// Calls kept for KitCalls; older ones are dropped.
constexpr size_t kCallsKept = 1u << 16;

struct Entry {
  uint32_t handle = 0;  // 0: a free slot
  KitObjectKind kind{};
  std::unique_ptr<KitObject> object;
};

// The live objects by handle: every kit call looks its objects up, often several times, so the
// table is open addressed (linear probing, at most half full) rather than a node per object.
class EntryTable {
 public:
  Entry* Find(uint32_t handle) { return const_cast<Entry*>(std::as_const(*this).Find(handle)); }
  const Entry* Find(uint32_t handle) const {
    if (handle == 0 || slots_.empty()) return nullptr;
    for (size_t i = Home(handle);; i = Next(i)) {
      const Entry& e = slots_[i];
      if (e.handle == handle) return &e;
      if (e.handle == 0) return nullptr;
    }
  }

  // handle is not in the table.
  void Insert(uint32_t handle, KitObjectKind kind, std::unique_ptr<KitObject> object) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    size_t i = Home(handle);
    while (slots_[i].handle != 0) i = Next(i);
    slots_[i] = Entry{handle, kind, std::move(object)};
    ++count_;
  }

  // Takes the entry out; the slots after it in its run move back so that no probe stops short.
  Entry Take(Entry* entry) {
    size_t hole = size_t(entry - slots_.data());
    Entry taken = std::move(*entry);
    *entry = Entry{};
    --count_;
    for (size_t i = Next(hole); slots_[i].handle != 0; i = Next(i)) {
      const size_t home = Home(slots_[i].handle);
      // Movable into the hole when its home is not in (hole, i] (cyclically).
      if (((i - home) & Mask()) >= ((i - hole) & Mask())) {
        slots_[hole] = std::move(slots_[i]);
        slots_[i] = Entry{};
        hole = i;
      }
    }
    return taken;
  }

  template <typename F>
  void ForEach(F f) {
    for (Entry& e : slots_) {
      if (e.handle != 0) f(e);
    }
  }

  size_t size() const { return count_; }

  void clear() {
    // The table is empty before the objects go: nothing finds one half destroyed.
    std::vector<Entry> slots = std::move(slots_);
    slots_.clear();
    count_ = 0;
    slots.clear();
  }

 private:
  static constexpr size_t kFirstSize = 256;
  size_t Mask() const { return slots_.size() - 1; }
  size_t Next(size_t i) const { return (i + 1) & Mask(); }
  // Fibonacci hashing: the product's top bits mix every bit of the handle (records lie at regular
  // strides, which low bits would fold onto a few slots).
  size_t Home(uint32_t handle) const { return size_t(uint32_t(handle * 0x9E3779B1u) >> shift_); }

  void Grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_ = std::vector<Entry>(old.empty() ? kFirstSize : 2 * old.size());
    shift_ = 32 - std::countr_zero(slots_.size());
    count_ = 0;
    for (Entry& e : old) {
      if (e.handle != 0) Insert(e.handle, e.kind, std::move(e.object));
    }
  }

  std::vector<Entry> slots_;  // a power of two long
  int shift_ = 32;           // 32 less the bits of a slot index
  size_t count_ = 0;
};

struct Registry {
  memory::Memory* memory = nullptr;  // the guest memory the records are in
  uint64_t memory_serial = 0;        // and its serial: another memory may reuse its host address
  EntryTable objects;
  std::array<uint32_t, kKitObjectKindCount> class_tables{};
  std::array<uint32_t, kKitObjectKindCount> live{};
  std::deque<uint32_t> released;
  std::vector<uint32_t> spare;  // records out of their wait, for new objects
  std::deque<KitCall> calls;
  uint32_t serial = 0;
};

[[gnu::always_inline]] inline Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The object each kind found last in the registry (by kind; a removed object leaves it): a call's
// steps and a build's commands find the same scene, actor or joint again and again, and a match
// spares the probe of the table.
struct LastFound {
  uint32_t handle = 0;
  KitObject* object = nullptr;
};
std::array<LastFound, kKitObjectKindCount> g_last_found{};

// Takes every body and constraint out of its scene's Bullet world, so that the objects can then go
// in any order (a world that goes last would otherwise reach bodies already gone).
void EmptyWorlds(Registry& r) {
  r.objects.ForEach([](Entry& entry) {
    if (entry.kind != KitObjectKind::kScene) return;
    btDiscreteDynamicsWorld& world = *static_cast<KitSceneObject&>(*entry.object).world;
    for (int i = world.getNumConstraints(); i-- > 0;) world.removeConstraint(world.getConstraint(i));
    for (int i = world.getNumCollisionObjects(); i-- > 0;)
      world.removeCollisionObject(world.getCollisionObjectArray()[i]);
  });
}

[[gnu::noinline]] void StartOver(Registry& r, memory::Memory* memory, uint64_t serial) {
  ForgetPendingBodies();
  EmptyWorlds(r);
  g_last_found.fill({});
  r.objects.clear();
  r.class_tables.fill(0);
  r.live.fill(0);
  r.released.clear();
  r.spare.clear();
  r.memory = memory;
  r.memory_serial = serial;
}

// A registry made for other guest memory (a test's earlier one) holds nothing of this one's.
[[gnu::always_inline]] inline Registry& CurrentRegistry() {
  Registry& r = TheRegistry();
  memory::Memory* memory = memory::Memory::active();
  const uint64_t serial = memory != nullptr ? memory->serial() : 0;
  if (r.memory != memory || r.memory_serial != serial) [[unlikely]] {
    StartOver(r, memory, serial);
  }
  return r;
}

uint32_t KindClassTable(Registry& r, KitObjectKind kind) {
  uint32_t& table = r.class_tables[uint32_t(kind)];
  if (table == 0) {
    // The kind's class table: nothing calls through it, it only has to be the kind's own.
    table = console::GuestMalloc(16);
    if (table != 0) std::memset(r.memory->TranslateVirtual(table), 0, 16);
  }
  return table;
}

const char* KindName(KitObjectKind kind) {
  switch (kind) {
    case KitObjectKind::kSdk:
      return "SDK";
    case KitObjectKind::kFoundation:
      return "foundation";
    case KitObjectKind::kScene:
      return "scene";
    case KitObjectKind::kMaterial:
      return "material";
    case KitObjectKind::kActor:
      return "actor";
    case KitObjectKind::kShape:
      return "shape";
    case KitObjectKind::kJoint:
      return "joint";
    case KitObjectKind::kEffector:
      return "effector";
    case KitObjectKind::kTriangleMesh:
      return "triangle mesh";
    case KitObjectKind::kConvexMesh:
      return "convex mesh";
    case KitObjectKind::kCcdSkeleton:
      return "collision skeleton";
    case KitObjectKind::kControllerManager:
      return "controller manager";
    case KitObjectKind::kController:
      return "controller";
  }
  return "object";
}

}  // namespace

LogCategoryId KitLog() {
  static const LogCategoryId id = RegisterLogCategory("physics-kit");
  return id;
}

std::mutex& KitMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {
// The registry as the outermost lock readied it (set under KitMutex).
Registry* g_held_registry = nullptr;

// Out of line: the calls that reach the held registry do not carry the readying's code.
[[gnu::noinline]] Registry& RegistryReadiedNow() { return CurrentRegistry(); }

// The calls under the lock reach the registry directly; one reached before any lock was taken
// (nothing made yet) is readied here.
[[gnu::always_inline]] inline Registry& HeldRegistry() {
  Registry* r = g_held_registry;
  return r != nullptr ? *r : RegistryReadiedNow();
}
}  // namespace

void KitHoldRegistry() noexcept { g_held_registry = &CurrentRegistry(); }

KitHold::KitHold() { KitEnter(); }
KitHold::~KitHold() { KitLeave(); }

uint32_t KitObjectAdd(KitObjectKind kind, std::unique_ptr<KitObject> object, uint32_t class_table) {
  Registry& r = HeldRegistry();
  if (r.memory == nullptr) return 0;
  if (class_table == 0) class_table = KindClassTable(r, kind);
  uint32_t record = 0;
  if (class_table != 0 && !r.spare.empty()) {
    record = r.spare.back();
    r.spare.pop_back();
  } else if (class_table != 0) {
    record = console::GuestMalloc(sizeof(KitObjectRecord));
  }
  if (record == 0) {
    ORVIX_LOG_ERROR(KitLog(), "no guest memory for a kit {}", KindName(kind));
    return 0;
  }
  KitObjectRecord& head = *r.memory->At<KitObjectRecord>(record);
  head.class_table = class_table;
  head.user_data = 0;
  head.kind = uint32_t(kind);
  head.serial = ++r.serial;
  object->handle = record;
  r.objects.Insert(record, kind, std::move(object));
  ++r.live[uint32_t(kind)];
  return record;
}

namespace {
// The object of handle from the table, which becomes its kind's last found.
[[gnu::noinline]] KitObject* FindInTable(uint32_t handle, KitObjectKind kind, const char* call) {
  if (const Entry* e = HeldRegistry().objects.Find(handle); e != nullptr && e->kind == kind) [[likely]] {
    LastFound& last = g_last_found[uint32_t(kind)];
    last = {handle, e->object.get()};
    return last.object;
  }
  if (call != nullptr) {
    ORVIX_LOG_WARN(KitLog(), "{}: {:#010x} names no live kit {}; nothing done", call, handle, KindName(kind));
  }
  return nullptr;
}
}  // namespace

KitObject* KitObjectFind(uint32_t handle, KitObjectKind kind, const char* call) {
  // Every kit call finds its objects, most often several: the kind's last one, else a probe of the
  // table and the kind.
  const LastFound& last = g_last_found[uint32_t(kind)];
  if (handle == last.handle && handle != 0) return last.object;
  return FindInTable(handle, kind, call);
}

void KitObjectRemove(uint32_t handle) {
  Registry& r = HeldRegistry();
  Entry* e = r.objects.Find(handle);
  if (e == nullptr) return;
  --r.live[uint32_t(e->kind)];
  if (LastFound& last = g_last_found[uint32_t(e->kind)]; last.handle == handle) last = {};
  const Entry taken = r.objects.Take(e);
  // The record says it is no object any more, for guest code that looks.
  r.memory->At<KitObjectRecord>(handle)->kind = 0;
  r.released.push_back(handle);
  if (r.released.size() > kReleasedRecordsKept) {
    r.spare.push_back(r.released.front());
    r.released.pop_front();
  }
}

void KitRecordsGiveBack() {
  Registry& r = CurrentRegistry();
  if (r.objects.size() != 0) return;
  for (const uint32_t record : r.released) console::GuestFree(record);
  for (const uint32_t record : r.spare) console::GuestFree(record);
  r.released.clear();
  r.spare.clear();
  for (uint32_t& table : r.class_tables) {
    console::GuestFree(table);
    table = 0;
  }
}

uint32_t KitObjectUserData(uint32_t handle) { return HeldRegistry().memory->At<KitObjectRecord>(handle)->user_data; }

void KitObjectSetUserData(uint32_t handle, uint32_t user_data) {
  HeldRegistry().memory->At<KitObjectRecord>(handle)->user_data = user_data;
}

void KitRecordCallNow(const char* call, uint32_t object, std::initializer_list<double> args) {
  Registry& r = HeldRegistry();
  r.calls.push_back(KitCall{call, object, std::vector<double>(args)});
  if (r.calls.size() > kCallsKept) r.calls.pop_front();
}

std::vector<KitCall> KitCalls() {
  KitLock lock;
  Registry& r = CurrentRegistry();
  return {r.calls.begin(), r.calls.end()};
}

void KitCallsRecord(bool on) {
  KitLock lock;
  KitCallsRecordingFlag() = on;
}

void KitCallsClear() {
  KitLock lock;
  CurrentRegistry().calls.clear();
}

uint32_t KitLiveObjectCount(KitObjectKind kind) {
  KitLock lock;
  const uint32_t index = uint32_t(kind);
  return index < kKitObjectKindCount ? CurrentRegistry().live[index] : 0;
}

uint32_t KitLiveObjectCount() {
  KitLock lock;
  return uint32_t(CurrentRegistry().objects.size());
}

uint32_t KitHeldRecordCount() {
  KitLock lock;
  const Registry& r = CurrentRegistry();
  return uint32_t(r.released.size() + r.spare.size());
}

void KitReset() {
  KitLock lock;
  Registry& r = CurrentRegistry();
  // Scenes first: their Bullet worlds refer to the actors' bodies and the joints' constraints.
  std::vector<uint32_t> scenes;
  r.objects.ForEach([&](const Entry& entry) {
    if (entry.kind == KitObjectKind::kScene) scenes.push_back(entry.handle);
  });
  for (const uint32_t scene : scenes) {
    if (KitSceneObject* s = PeekScene(scene)) {
      while (!s->joints.empty()) ReleaseJointObject(*s, s->joints.back());
      while (!s->effectors.empty()) ReleaseEffectorObject(*s, s->effectors.back());
      while (!s->actors.empty()) ReleaseActor(*s, s->actors.back());
    }
  }
  std::vector<uint32_t> records;
  r.objects.ForEach([&](const Entry& entry) {
    records.push_back(entry.handle);
    if (entry.kind == KitObjectKind::kTriangleMesh || entry.kind == KitObjectKind::kConvexMesh) {
      records.push_back(static_cast<KitMeshObject&>(*entry.object).owned_block);  // 0 for meshes over game arrays
    }
  });
  EmptyWorlds(r);
  g_last_found.fill({});
  r.objects.clear();
  r.live.fill(0);
  if (r.memory != nullptr) {
    for (const uint32_t record : records) console::GuestFree(record);
    for (const uint32_t record : r.released) console::GuestFree(record);
    for (const uint32_t record : r.spare) console::GuestFree(record);
    for (uint32_t& table : r.class_tables) {
      console::GuestFree(table);
      table = 0;
    }
  }
  r.released.clear();
  r.spare.clear();
  r.calls.clear();
}

// ---------------------------------------------------------------------------------------------

btTransform ToBt(const KitPose& pose) {
  const auto& m = pose.rotation;
  return btTransform(btMatrix3x3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]),
                     ToBt(pose.position));
}

KitPose FromBt(const btTransform& t) {
  KitPose pose;
  const btMatrix3x3& b = t.getBasis();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) pose.rotation[i][j] = b[i][j];
  }
  pose.position = FromBt(t.getOrigin());
  return pose;
}

btMatrix3x3 ToBt(const KitMat33& m) {
  return btMatrix3x3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]);
}

KitMat33 FromBt(const btMatrix3x3& b) {
  KitMat33 m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i][j] = b[i][j];
  }
  return m;
}

bool Finite(KitVec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Finite(const KitMat33& m) {
  for (const auto& row : m.m) {
    for (float e : row) {
      if (!std::isfinite(e)) return false;
    }
  }
  return true;
}

bool RefuseNonFinite(bool finite, const char* call, uint32_t handle) {
  if (!finite) ORVIX_LOG_WARN(KitLog(), "{}: {:#010x} is given a value that is not finite; nothing done", call, handle);
  return !finite;
}

bool Finite(const KitPose& pose) {
  for (const auto& row : pose.rotation) {
    for (float e : row) {
      if (!std::isfinite(e)) return false;
    }
  }
  return Finite(pose.position);
}

KitPose KitPoseFromRows(const float rows[16]) {
  KitPose pose;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) pose.rotation[i][j] = rows[j * 4 + i];
  }
  pose.position = {rows[12], rows[13], rows[14]};
  return pose;
}

void KitPoseToRows(const KitPose& pose, float rows[16]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rows[j * 4 + i] = pose.rotation[i][j];
    rows[i * 4 + 3] = 0;
  }
  rows[12] = pose.position.x;
  rows[13] = pose.position.y;
  rows[14] = pose.position.z;
  rows[15] = 1;
}

}  // namespace orvix::physics
