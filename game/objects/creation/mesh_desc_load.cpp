/*
 * Builds a mesh description from serialized data in two layers. MeshDescLoad fetches the node's
 * block, allocates and registers the description, and undoes both when reading fails; MeshDescRead
 * consumes the stream strictly in serialized order and stores each array in the description as
 * soon as it exists. A failure halfway therefore needs no cleanup in the reader, since the loader
 * frees the description together with what it already holds. Each count is checked against the
 * block before memory is requested for it.
 */
#include "game/objects/creation/mesh_desc_load.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/mesh_desc.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/physics/list16.h"

namespace tarn::objects {

namespace {

using characters::MeshDesc;
using characters::MeshFace;
using characters::MeshVertex;
using core::GuestRef;
using orvix::be;
using Flags = MeshDescDataFlags;

constexpr uint32_t kGapAfterByte2 = 2;
constexpr uint32_t kSkippedBlockHead = 24;
constexpr uint32_t kSkippedBlockWord = 8;   // per k
constexpr uint32_t kSkippedBlockShort = 2;  // per j
constexpr uint32_t kValuesSize = 16;        // the two u64
// The data's first value of a face is its last in memory.
constexpr uint32_t kFaceOrder[] = {3, 0, 1, 2};

MeshDesc& Desc(uint32_t desc) { return GuestRef<MeshDesc>(desc); }

// Returns 0 without consuming any vertex when the heap has no room, so the stream is then no
// longer aligned with the fields that follow and the caller has to stop.
uint32_t ReadVectors(core::LoadStream& s, uint16_t n) {
  const uint32_t array = core::NewLocked(n * uint32_t(sizeof(MeshVertex)));
  if (array == 0) return 0;
  for (uint16_t i = 0; i < n; ++i) {
    for (auto& w : GuestRef<MeshVertex>(array + i * uint32_t(sizeof(MeshVertex))).words) w = s.U32();
  }
  return array;
}

uint32_t ReadFaces(core::LoadStream& s, uint16_t m) {
  const uint32_t array = core::NewLocked(m * uint32_t(sizeof(MeshFace)));
  if (array == 0) return 0;
  for (uint16_t i = 0; i < m; ++i) {
    MeshFace& f = GuestRef<MeshFace>(array + i * uint32_t(sizeof(MeshFace)));
    // Serialized values a, b, c, d go to places 3, 0, 1, 2, so memory holds b, c, d, a.
    for (const uint32_t place : kFaceOrder) f.values[place] = s.U16();
  }
  return array;
}

// The low half is read in a statement of its own because C++ does not fix the order in which the
// operands of | are evaluated; two reads in one expression could swap the halves.
uint64_t ReadU64(core::LoadStream& s) {
  const uint64_t low = s.U32();
  return low | uint64_t(s.U32()) << 32;
}

bool ReadRecords(core::LoadStream& s, uint32_t list, uint16_t c) {
  physics::List16& l = GuestRef<physics::List16>(list);
  const uint32_t data = core::HeapReallocLocked(l.data, c * physics::kList16ElementSize);
  if (data == 0) return false;
  l.data = data;
  l.capacity = c;
  l.count = 0;
  bridge::GuestStackFrame frame;
  // List16Push takes a guest address, so each record is staged in a guest stack frame and the same
  // local is refilled for every element.
  auto record = frame.Local<be<uint16_t>[8]>();
  for (uint16_t i = 0; i < c; ++i) {
    for (auto& v : *record) v = s.U16();
    if (!physics::List16Push(list, record.address())) return false;
  }
  return true;
}

}  // namespace

bool MeshDescRead(uint32_t desc, core::LoadStream& s) {
  if (!characters::MeshDescReset(desc)) return false;
  const uint16_t n = s.U16();
  if (!s.ok() || !s.Holds(n, sizeof(MeshVertex), "a mesh description's vertices")) return false;
  const uint32_t vertices = ReadVectors(s, n);
  // Stored before the check for 0, so that from here on the description, not this function, holds
  // the array.
  Desc(desc).vertices = vertices;
  Desc(desc).vertex_count = n;
  const uint16_t m = s.U16();
  // One check covers both arrays of m elements, the faces and the face vectors, because no further
  // check is made before the vectors are read.
  if (vertices == 0 || !s.ok() || !s.Holds(m, sizeof(MeshFace) + sizeof(MeshVertex), "a mesh description's faces")) {
    return false;
  }
  const uint32_t faces = ReadFaces(s, m);
  Desc(desc).faces = faces;
  Desc(desc).face_count = m;
  const uint32_t vectors = faces != 0 ? ReadVectors(s, m) : 0;
  Desc(desc).face_vectors = vectors;
  if (vectors == 0) return false;
  const uint8_t f = s.U8();
  Desc(desc).byte2 = s.U8();
  s.Skip(kGapAfterByte2);
  if ((f & Flags::kSkippedBlock) != 0) {
    const uint32_t k = s.U32();
    const uint32_t j = s.U32();
    // Computed in 64 bits: k = 0x20000000 times 8 is 2^32, which would wrap to 0 in 32 bits and
    // pass the check. With k = 2 and j = 3 the block is 24 + 16 + 6 = 46 bytes.
    const uint64_t skipped = kSkippedBlockHead + uint64_t(kSkippedBlockWord) * k + uint64_t(kSkippedBlockShort) * j;
    if (!s.ok() || !s.Holds(skipped, 1, "a mesh description's skipped block")) return false;
    s.Skip(uint32_t(skipped));
  }
  if ((f & Flags::kByte3) != 0) Desc(desc).byte3 = s.U8();
  Desc(desc).flag_a = (f & Flags::kFlagA) != 0 ? 1 : 0;
  Desc(desc).flag_b = (f & Flags::kFlagB) != 0 ? 1 : 0;
  const uint16_t c = s.U16();
  // Covers the records and the two u64 after them: c = 3 needs 3 * 16 + 16 = 64 bytes.
  if (!s.ok() || !s.Holds(uint64_t(c) * physics::kList16ElementSize + kValuesSize, 1, "a mesh description's records")) {
    return false;
  }
  // With c = 0 the list stays as MeshDescReset left it.
  if (c != 0 && !ReadRecords(s, Desc(desc).list, c)) return false;
  Desc(desc).value_a = ReadU64(s);
  Desc(desc).value_b = ReadU64(s);
  const uint32_t id = s.Id();
  if (!s.ok()) return false;
  // A failed binding leaves the object word 0 and keeps the description.
  characters::MeshDescBindObject(desc, id);
  return true;
}

uint32_t MeshDescLoad(uint32_t node, uint32_t) {
  const uint32_t dir = *core::g_object_directory;
  {
    bridge::GuestStackFrame frame;
    auto length = frame.Local<be<uint32_t>>();
    if (core::RegistryBlockFetch(dir, node, length.address()) == 0) return 0;
  }
  core::LoadStream s = core::LoadStream::Open(dir);
  const uint32_t desc = core::NewLockedZeroed(sizeof(MeshDesc));
  if (desc == 0) {
    s.End("a mesh description without room");
    s.Commit();
    return 0;
  }
  // The key is set before reading, so the failure path below has to remove it again before it
  // frees the description; otherwise the directory would keep an entry for freed memory.
  core::RegistryEntrySetObject(dir, node, desc);
  const bool read = MeshDescRead(desc, s);
  // A failed read with the stream still ok did not come from the data, for example an array that
  // could not be allocated, so the stream is ended here with that reason.
  if (!read && s.ok()) s.End("a mesh description without room");
  s.Commit();
  if (read) return desc;
  core::RegistryReleaseIndex(dir, node);
  characters::MeshDescFree(desc);
  return 0;
}
TARN_GUEST_FUNCTION(MeshDescLoad);

}  // namespace tarn::objects
