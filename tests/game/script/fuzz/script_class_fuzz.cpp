// Any bytes as a set of script records in an archive: classes, field tables, code records,
// value-list bundles and creation streams are loaded, every class and set is put to use
// (defaults applied, reset, cloned) and released again, without a wild access or a wait that
// never ends.
//
// Input: a record count byte, then per record a kind byte, an id count byte with one byte per id
// (a record's number, or 0xFF for none), a length byte and that many payload bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/script/class_loaders.h"
#include "game/script/component_descriptor.h"
#include "game/script/component_set.h"
#include "tests/support/data_archive_environment.h"
#include "tools/data_archive/data_archive_writer.h"

namespace tarn::script {
namespace {

constexpr uint16_t kCreationStreamKind = 0x7101;
constexpr uint32_t kMaxRecords = 16;
constexpr uint32_t kMaxIds = 8;
constexpr uint32_t kFirstId = 0x100;
constexpr uint8_t kNoIdByte = 0xFF;
constexpr uint16_t kKinds[] = {ScriptResourceKind::kClass,       ScriptResourceKind::kFieldTableA,
                               ScriptResourceKind::kFieldTableB, ScriptResourceKind::kCodeRecordA,
                               ScriptResourceKind::kCodeRecordB, ScriptResourceKind::kValueLists,
                               kCreationStreamKind};

uint32_t FuzzCreationStreamLoad(uint32_t element, uint32_t) {
  bridge::GuestStackFrame frame;
  auto length = frame.Local<orvix::be<uint32_t>>();
  if (core::RegistryBlockFetch(*core::g_object_directory, element, length.address()) == 0) return 0;
  return ComponentSetRead();
}
TARN_GUEST_FUNCTION(FuzzCreationStreamLoad);

struct Record {
  uint16_t kind;
  std::vector<uint32_t> ids;
  std::vector<uint8_t> payload;
};

std::vector<Record> Parse(std::span<const uint8_t> in) {
  std::vector<Record> records;
  size_t at = 0;
  const auto next = [&]() -> int { return at < in.size() ? in[at++] : -1; };
  const int count = next();
  if (count < 0) return records;
  const uint32_t n = uint32_t(count) % kMaxRecords + 1;
  for (uint32_t r = 0; r < n; ++r) {
    const int kind = next(), ids = next();
    if (kind < 0 || ids < 0) break;
    Record record{kKinds[uint32_t(kind) % std::size(kKinds)], {}, {}};
    for (uint32_t i = 0; i < uint32_t(ids) % (kMaxIds + 1); ++i) {
      const int id = next();
      if (id < 0) break;
      record.ids.push_back(id == kNoIdByte ? 0xFFFFFFFF : kFirstId + uint32_t(id) % n);
    }
    const int length = next();
    for (int i = 0; i < length; ++i) {
      const int b = next();
      if (b < 0) break;
      record.payload.push_back(uint8_t(b));
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace
}  // namespace tarn::script

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  using namespace tarn::script;
  const std::vector<Record> records = Parse(std::span(data, size));
  if (records.empty()) return 0;
  tools::DataArchiveWriter writer;
  for (size_t i = 0; i < records.size(); ++i) {
    writer.Add(kFirstId + uint32_t(i), records[i].kind, records[i].ids, records[i].payload);
  }
  std::vector<uint8_t> archive = writer.Build();
  archive.resize(std::max<size_t>(archive.size(), 4096), 0);
  test::DataArchiveEnvironment env;
  env.WriteGameFile("Data.bin", archive);
  if (!env.OpenArchive("Data.bin")) return 0;
  const uint32_t registry = *core::g_resource_registry;
  ScriptClassLoadersRegister(registry);
  core::ResourceHandlerRegister(registry + uint32_t(offsetof(core::ResourceRegistry, load_handlers)),
                                kCreationStreamKind, TARN_GUEST_ADDRESS(FuzzCreationStreamLoad));
  const uint32_t slots = core::NewLocked(uint32_t(4 * records.size()));
  if (slots == 0) return 0;
  // A class lives only while something holds a reference on it: a set's destruction may free a
  // class (and the classes it uses) that a later record names. The harness takes its own
  // reference on each class, as a creation stream does, and gives them back at the end.
  const auto is_class = [&](size_t i) { return records[i].kind == ScriptResourceKind::kClass; };
  const auto slot = [&](size_t i) -> uint32_t { return core::GuestRef<orvix::be<uint32_t>>(slots + uint32_t(4 * i)); };
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t flags = is_class(i) ? core::RequestState::kAddReference : 0;
    core::RegistryAcquireById(registry, kFirstId + uint32_t(i), flags, 0, slots + uint32_t(4 * i));
  }
  core::RegistryRunPending(registry);
  for (size_t i = 0; i < records.size(); ++i) {
    const uint32_t object = slot(i);
    if (object == 0) continue;
    if (is_class(i)) {
      const uint32_t set = ComponentSetCreate(kStreamEntryCount);
      if (set == 0) continue;
      ComponentSetFindOrAdd(set, object, 1);
      ComponentSetReset(set, 1);
      ComponentSetDestroy(set);
    } else if (records[i].kind == kCreationStreamKind) {
      ComponentSetReset(object, 0);
      if (const uint32_t clone = ComponentSetClone(object); clone != 0) ComponentSetDestroy(clone);
      ComponentSetDestroy(object);
    }
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (is_class(i) && slot(i) != 0) DescriptorRelease(slot(i));
  }
  return 0;
}
