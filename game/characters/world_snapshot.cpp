/*
 * Saves and restores the marked fields of a world's non-persistent objects through a byte cursor
 * over one buffer. SnapshotWriter walks objects, then their parts, then field tables, and writes
 * headers only once a field needs them; SnapshotReader walks the same nesting, finding objects,
 * parts and fields again by id. Both pass through RegistryIdOf or ObjectOfId, so addresses never
 * enter the buffer, and both use FieldAddress to find a value. The write leaves its buffer noted
 * in the world record, and the read ends by discarding it.
 */
#include "game/characters/world_snapshot.h"

#include <array>

#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/objects/game_object.h"
#include "game/script/chained_field_address.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "game/script/field_table.h"
#include "orvix/console/memory_routines.h"

namespace tarn::characters {

namespace {

using core::GuestRef;
using script::ComponentDescriptor;
using script::ComponentSet;
using script::FieldDef;
using script::FieldFlags;
using script::FieldTable;

constexpr uint16_t kPersistentState = 0x0004;  // GameObject::state: the object survives a reset
constexpr uint32_t kFieldHeadBytes = 8;         // key and size
constexpr uint32_t kPartHeadBytes = 8;          // id and the two counts
constexpr uint32_t kIdBytes = 4;

// The snapshot's values are big-endian and unaligned.
void StoreBe(uint32_t at, uint32_t value, uint32_t bytes) {
  // The highest byte goes first, one byte at a time, so the address needs no alignment: 0x1234 in
  // 2 bytes is stored as 12 34.
  for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(at + i) = uint8_t(value >> (8 * (bytes - 1 - i)));
}
uint32_t LoadBe(uint32_t at, uint32_t bytes) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value = value << 8 | GuestRef<uint8_t>(at + i);
  return value;
}

// Address 0, a missing directory, an unlisted object and an entry with id 0 all give
// kNoSnapshotId, which ObjectOfId turns back into 0. A null reference therefore survives the round
// trip as null.
uint32_t RegistryIdOf(uint32_t object) {
  const uint32_t dir = *core::g_object_directory;
  if (object == 0 || dir == 0) return kNoSnapshotId;
  const int32_t element = core::DirectoryFindObject(dir, object);
  const core::IdRegistryEntry* e = element < 0 ? nullptr : core::DirectoryEntry(dir, uint32_t(element));
  return e == nullptr || e->id == 0 ? kNoSnapshotId : uint32_t(e->id);
}
uint32_t ObjectOfId(uint32_t id) {
  const uint32_t dir = *core::g_object_directory;
  if (id == kNoSnapshotId || dir == 0) return 0;
  const int32_t element = core::DirectoryFindId(dir, id);
  const core::IdRegistryEntry* e = element < 0 ? nullptr : core::DirectoryEntry(dir, uint32_t(element));
  return e == nullptr ? 0 : uint32_t(e->object);
}

// The object's component set when its type word gives it one.
uint32_t InstanceRecord(uint32_t object) {
  if ((GuestRef<objects::GameObject>(object).type & objects::ObjectTypeBits::kComponentSet) == 0) return 0;
  return objects::GameObjectComponentSet(object);
}
// The clamp keeps part indices inside the component arrays, and inside shared_seen in WriteObject,
// whatever count the set holds.
uint32_t PartCount(uint32_t set) {
  const uint32_t n = GuestRef<ComponentSet>(set).component_count;
  return n < script::kMaxComponents ? n : script::kMaxComponents;
}

const FieldDef& Field(uint32_t table, uint32_t i) {
  return GuestRef<FieldDef>(table + script::kFieldTableHeader + i * uint32_t(sizeof(FieldDef)));
}

enum class Group { kInstance, kShared };

// Where descriptor d of a part's group lives: group A in the object's data block for the part,
// group B in the class data along the part's base chain; 0 where there is no data block, whose
// fields are neither written nor applied.
uint32_t FieldAddress(Group group, uint32_t set, uint32_t part_index, uint32_t part, const FieldDef& d) {
  if (group == Group::kShared) return script::ChainedFieldAddress(part, d.offset);
  const uint32_t block = GuestRef<ComponentSet>(set).data_blocks[part_index];
  return block == 0 ? 0 : block + d.offset;
}

// The cursor never passes the capacity, provided the capacity is at least the 4 bytes of the
// leading record count; WorldSnapshotWrite checks that before it constructs a writer. An object
// with one part and one 4-byte field takes 5 + 8 + 12 bytes, so a snapshot of it alone is 29 bytes
// long.
class SnapshotWriter {
 public:
  SnapshotWriter(uint32_t base, uint32_t capacity) : base_(base), capacity_(capacity) {}

  // Writes one object's record; false, the cursor back at its start, when it does not fit.
  bool WriteObject(uint32_t object) {
    const uint32_t set = InstanceRecord(object);
    // An object without a component set has no fields to save, which counts as success and does
    // not stop the objects after it.
    if (set == 0) return true;
    const uint32_t start = cursor_;
    object_id_ = RegistryIdOf(object);
    object_header_ = false;
    part_counter_ = 0;
    std::array<uint16_t, script::kMaxComponents> shared_seen{};
    uint32_t marked = 0;
    for (uint32_t c = 0; c < PartCount(set); ++c) {
      const uint32_t part = GuestRef<ComponentSet>(set).descriptors[c];
      if (part == 0) continue;
      const ComponentDescriptor& p = GuestRef<ComponentDescriptor>(part);
      const uint32_t resource = p.serial % script::kClassTableCapacity;
      part_header_ = false;
      counts_ = {0, 0};
      bool fits = true;
      if (p.field_table != 0) fits = WritePart(Group::kInstance, set, c, part, p.field_table);
      // Group B belongs to the class, so it is skipped once an earlier object has written it. The
      // mark is set further down, only after the fields are in the buffer.
      if (fits && GuestRef<ComponentDescriptor>(part).class_field_table != 0 && !seen_[resource]) {
        fits = WritePart(Group::kShared, set, c, part, GuestRef<ComponentDescriptor>(part).class_field_table);
      }
      if (!fits) {
        // The object's shared fields were not kept: the classes it marked are unseen again.
        for (uint32_t i = 0; i < marked; ++i) seen_[shared_seen[i]] = 0;
        // Taking the cursor back drops the partial record: size() no longer covers its bytes, and
        // the object count was not raised yet.
        cursor_ = start;
        return false;
      }
      // The counts are known only after the fields are written, so they are patched into the place
      // reserved in the part header. A part without a written field has no header and nothing to
      // patch.
      if (part_header_) {
        StoreBe(base_ + counts_at_, counts_[0], 2);
        StoreBe(base_ + counts_at_ + 2, counts_[1], 2);
        if (counts_[1] != 0 && !seen_[resource]) {
          seen_[resource] = 1;
          shared_seen[marked++] = uint16_t(resource);
        }
      }
    }
    // An object that wrote no field has left no bytes behind, so it must not be counted either;
    // the reader would otherwise expect a record for it.
    if (object_header_) {
      StoreBe(base_ + part_count_at_, part_counter_, 1);
      ++object_count_;
    }
    return true;
  }

  uint32_t object_count() const { return object_count_; }
  uint32_t size() const { return cursor_; }

 private:
  bool Put(uint32_t value, uint32_t bytes) {
    // Comparing with the remaining room, instead of adding to the cursor, cannot wrap around for a
    // large byte count.
    if (bytes > capacity_ - cursor_) return false;
    StoreBe(base_ + cursor_, value, bytes);
    cursor_ += bytes;
    return true;
  }

  // SnapshotWritePart: the saved fields of one group, with the headers they need.
  bool WritePart(Group group, uint32_t set, uint32_t index, uint32_t part, uint32_t table) {
    const uint32_t n = GuestRef<FieldTable>(table).field_count;
    for (uint32_t i = 0; i < n; ++i) {
      const FieldDef& d = Field(table, i);
      if ((d.flags & FieldFlags::kSaved) == 0) continue;
      const uint32_t address = FieldAddress(group, set, index, part, d);
      if (address == 0) continue;
      // Headers wait for the first field that has an address. part_header_ stays set between the
      // two groups of a part, so group B continues under the header that group A wrote.
      if (!object_header_) {
        if (!Put(object_id_, kIdBytes)) return false;
        part_count_at_ = cursor_;
        if (!Put(0, 1)) return false;
        object_header_ = true;
      }
      if (!part_header_) {
        if (!Put(RegistryIdOf(part), kIdBytes)) return false;
        counts_at_ = cursor_;
        // Four zero bytes hold the place of the two 16-bit counts.
        if (!Put(0, 4)) return false;
        ++part_counter_;
        part_header_ = true;
      }
      if (!WriteField(address, Field(table, i))) return false;
      ++counts_[group == Group::kInstance ? 0 : 1];
    }
    return true;
  }

  // SnapshotWriteField.
  bool WriteField(uint32_t address, const FieldDef& d) {
    const uint32_t size = d.size;
    const uint16_t flags = d.flags;
    if (!Put(d.field_id, 4) || !Put(size, 4)) return false;
    // The whole value is checked here, which is why the results of Put in the reference branch can
    // be ignored.
    if (size > capacity_ - cursor_) return false;
    if ((flags & FieldFlags::kReference) != 0) {
      // Each 32-bit address becomes an id, and a remainder is filled with zeros to keep the stored
      // length equal to the size: 10 bytes give two ids and 2 zero bytes.
      for (uint32_t w = 0; w < size / kIdBytes; ++w) Put(RegistryIdOf(LoadBe(address + kIdBytes * w, kIdBytes)), kIdBytes);
      for (uint32_t b = size / kIdBytes * kIdBytes; b < size; ++b) Put(0, 1);
      return true;
    }
    orvix::console::GuestMemcpy(base_ + cursor_, address, size);
    cursor_ += size;
    return true;
  }

  uint32_t base_, capacity_;
  uint32_t cursor_ = kIdBytes;  // after the record count
  uint32_t object_count_ = 0;
  // Kept for the whole snapshot, unlike the header flags and counts below, which start again with
  // each object or part.
  std::array<uint8_t, script::kClassTableCapacity> seen_{};
  uint32_t object_id_ = kNoSnapshotId;
  bool object_header_ = false, part_header_ = false;
  uint32_t part_count_at_ = 0, counts_at_ = 0, part_counter_ = 0;
  std::array<uint32_t, 2> counts_{};
};

// Every read goes through the bounds check against length_, and the first failure sets ok_ to
// false for good. Skipping still parses the record heads, because records carry no total length
// and the cursor must land on the next one.
class SnapshotReader {
 public:
  SnapshotReader(uint32_t base, uint32_t length) : base_(base), length_(length) {}

  void ReadAll() {
    uint32_t records = 0;
    if (!Get(&records, 4)) return;
    for (uint32_t r = 0; r < records && ok_; ++r) {
      uint32_t id = 0;
      if (!Get(&id, kIdBytes)) return;
      const uint32_t object = ObjectOfId(id);
      const uint32_t set = object != 0 ? InstanceRecord(object) : 0;
      // The object may be gone or have no component set now; its record is passed over and the
      // next one is still applied.
      if (set == 0) {
        SkipObject();
      } else {
        ApplyObject(set);
      }
    }
  }

 private:
  bool Get(uint32_t* value, uint32_t bytes) {
    if (!ok_ || bytes > length_ - cursor_) return Fail();
    *value = LoadBe(base_ + cursor_, bytes);
    cursor_ += bytes;
    return true;
  }
  bool Skip(uint32_t bytes) {
    if (!ok_ || bytes > length_ - cursor_) return Fail();
    cursor_ += bytes;
    return true;
  }
  // Logs only the first failure, and returns false so that callers can return its result directly.
  bool Fail() {
    if (ok_) {
      ORVIX_LOG_ERROR(core::CoreLog(), "WorldSnapshotRead: the snapshot ends inside a record at byte {} of {}",
                      cursor_, length_);
    }
    ok_ = false;
    return false;
  }

  bool SkipFields(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t key = 0, size = 0;
      if (!Get(&key, 4) || !Get(&size, 4) || !Skip(size)) return false;
    }
    return true;
  }

  // SnapshotSkipObject, from the part record count on.
  void SkipObject() {
    uint32_t parts = 0;
    if (!Get(&parts, 1)) return;
    for (uint32_t p = 0; p < parts; ++p) {
      uint32_t id = 0, a = 0, b = 0;
      if (!Get(&id, kIdBytes) || !Get(&a, 2) || !Get(&b, 2) || !SkipFields(a + b)) return;
    }
  }

  // SnapshotApplyObject.
  void ApplyObject(uint32_t set) {
    uint32_t parts = 0;
    if (!Get(&parts, 1)) return;
    for (uint32_t p = 0; p < parts; ++p) {
      uint32_t id = 0;
      if (!Get(&id, kIdBytes)) return;
      const uint32_t part = ObjectOfId(id);
      uint32_t index = script::kMaxComponents;
      // A part must belong to this object's set as well as be known to the directory. An unknown
      // id gives part 0, which skips the search and leaves index at kMaxComponents, the value for
      // not found.
      for (uint32_t j = 0; part != 0 && j < PartCount(set); ++j) {
        if (GuestRef<ComponentSet>(set).descriptors[j] == part) {
          index = j;
          break;
        }
      }
      if (index == script::kMaxComponents) {
        uint32_t a = 0, b = 0;
        if (!Get(&a, 2) || !Get(&b, 2) || !SkipFields(a + b)) return;
        continue;
      }
      if (!ApplyPart(set, index, part)) return;
    }
  }

  // SnapshotApplyPart.
  bool ApplyPart(uint32_t set, uint32_t index, uint32_t part) {
    uint32_t a = 0, b = 0;
    if (!Get(&a, 2) || !Get(&b, 2)) return false;
    const uint32_t instance_table = GuestRef<ComponentDescriptor>(part).field_table;
    // Group A precedes group B as in the writer. A group whose table no longer exists is still
    // skipped field by field, or group B and the next part would be read from the wrong place.
    if (a != 0 && !(instance_table != 0 ? ApplyFields(a, Group::kInstance, set, index, part, instance_table)
                                        : SkipFields(a))) {
      return false;
    }
    const uint32_t shared_table = GuestRef<ComponentDescriptor>(part).class_field_table;
    if (b != 0 && !(shared_table != 0 ? ApplyFields(b, Group::kShared, set, index, part, shared_table)
                                      : SkipFields(b))) {
      return false;
    }
    return true;
  }

  // SnapshotApplyFields.
  bool ApplyFields(uint32_t n, Group group, uint32_t set, uint32_t index, uint32_t part, uint32_t table) {
    for (uint32_t r = 0; r < n; ++r) {
      uint32_t key = 0, size = 0;
      if (!Get(&key, 4) || !Get(&size, 4)) return false;
      const FieldDef* d = Find(table, key);
      // The size must match exactly, since the copy below writes that many bytes into the live
      // field.
      if (d == nullptr || (d->flags & FieldFlags::kSaved) == 0 || d->size != size) {
        if (!Skip(size)) return false;
        continue;
      }
      // Checked before anything is stored, so a field is applied whole or not at all.
      if (size > length_ - cursor_) return Fail();
      const uint32_t address = FieldAddress(group, set, index, part, *d);
      if (address == 0) {
        cursor_ += size;
        continue;
      }
      if ((d->flags & FieldFlags::kReference) != 0) {
        for (uint32_t w = 0; w < size / kIdBytes; ++w) {
          // An id that no longer names an object stores 0 in the reference.
          StoreBe(address + kIdBytes * w, ObjectOfId(LoadBe(base_ + cursor_ + kIdBytes * w, kIdBytes)), kIdBytes);
        }
      } else {
        orvix::console::GuestMemcpy(address, base_ + cursor_, size);
      }
      cursor_ += size;
    }
    return true;
  }

  // Searching by key instead of position lets a table's fields change order between writing and
  // reading.
  static const FieldDef* Find(uint32_t table, uint32_t key) {
    const uint32_t n = GuestRef<FieldTable>(table).field_count;
    for (uint32_t i = 0; i < n; ++i) {
      if (Field(table, i).field_id == key) return &Field(table, i);
    }
    return nullptr;
  }

  uint32_t base_, length_;
  uint32_t cursor_ = 0;
  bool ok_ = true;
};

app::WorldRecord& World(uint32_t world) { return GuestRef<app::WorldRecord>(world); }

}  // namespace

bool WorldSnapshotWrite(uint32_t world, uint32_t buffer, uint32_t size_out, uint32_t capacity) {
  // Cleared first, so the early failures below report a size of 0.
  GuestRef<orvix::be<uint32_t>>(size_out) = 0;
  uint8_t owned = 0;
  if (buffer == 0) {
    buffer = core::NewLocked(kSnapshotCapacity);
    if (buffer == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "WorldSnapshotWrite: no room for a snapshot buffer: nothing saved");
      return false;
    }
    owned = 1;
    // Only lowers the limit to what was allocated: 0x100000 becomes 0x80000, while 0x1000 stays as
    // it is.
    if (capacity > kSnapshotCapacity) capacity = kSnapshotCapacity;
  }
  // A caller's buffer is noted too, with the flag at 0, so a later read can find it but
  // WorldSnapshotDiscard does not free it.
  World(world).owned_buffer = buffer;
  World(world).buffer_owned = owned;
  if (capacity < kIdBytes) {
    ORVIX_LOG_ERROR(core::CoreLog(), "WorldSnapshotWrite: a buffer of {} bytes holds no snapshot", capacity);
    return false;
  }
  SnapshotWriter w(buffer, capacity);
  bool whole = true;
  uint32_t left_out = 0;
  app::WorldListForEachPair(world + uint32_t(offsetof(app::WorldRecord, registration_list)),
                            [&](uint32_t object, uint32_t) {
                              if ((GuestRef<objects::GameObject>(object).state & kPersistentState) != 0) return;
                              // After the first object that does not fit, the rest are only
                              // counted for the log, even if a smaller one would have fitted.
                              if (whole) whole = w.WriteObject(object);
                              if (!whole) ++left_out;
                            });
  if (!whole) {
    ORVIX_LOG_ERROR(core::CoreLog(), "WorldSnapshotWrite: {} objects do not fit in {} bytes: left out", left_out,
                    capacity);
  }
  // The count goes in last, into the 4 bytes where the writer's cursor began. With no records the
  // snapshot is those 4 bytes, holding 0.
  StoreBe(buffer, w.object_count(), kIdBytes);
  GuestRef<orvix::be<uint32_t>>(size_out) = w.size();
  return whole;
}

void WorldSnapshotRead(uint32_t world, uint32_t buffer, uint32_t length) {
  if (buffer == 0) {
    buffer = World(world).owned_buffer;
    length = kSnapshotCapacity;
  }
  if (buffer != 0) SnapshotReader(buffer, length).ReadAll();
  // Runs whether the data came from the argument or from the world, and also after a read that
  // stopped early.
  WorldSnapshotDiscard(world);
}

void WorldSnapshotDiscard(uint32_t world) {
  app::WorldRecord& w = World(world);
  // Clearing both fields afterwards makes a second call free nothing.
  if (w.buffer_owned != 0 && w.owned_buffer != 0) core::HeapFreeLocked(w.owned_buffer);
  World(world).owned_buffer = 0;
  World(world).buffer_owned = 0;
}

}  // namespace tarn::characters
