// The sample archive with one byte changed, as a damaged copy of the disc would hand it over,
// through the program's own start-up and a few hundred frames of the job system: no crash, the
// heap whole, the damage refused with a line, and the log small however long the damage repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/render/resources/registered_resource.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/app/job_queue.h"
#include "game/app/world_record.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"
#include "tests/game/app/app_test_support.h"
#include "tests/game/app/sample_archive_records.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"
#include "tools/data_archive/sample_archive.h"
#include "tools/level_records/game_object_writer.h"
#include "tools/material_stream/material_stream_writer.h"
#include "tools/mesh_stream/mesh_resource_writer.h"
#include "tools/mesh_stream/mesh_stream_writer.h"
#include "tools/script_classes/script_class_writer.h"

namespace tarn::app::test {
namespace {

using script::ScriptValueType;
using script::VmSlot;

constexpr uint32_t kFrames = 300;
constexpr size_t kLogBytesBound = 8192;  // the start-up's own lines, and each fault's at its 1st, 10th and 100th time

// The bytes of a node header as a class record holds it: the word {operand, opcode, flags} in the
// archive's little-endian order.
constexpr size_t kOpcodeByte = 1;
std::vector<uint8_t> Node(uint16_t operand, VmSlot slot, uint8_t flags) {
  return {flags, uint8_t(slot), uint8_t(operand), uint8_t(operand >> 8)};
}

// Where the pattern lies in the archive; npos when it does not.
size_t Find(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& pattern) {
  const auto at = std::search(archive.begin(), archive.end(), pattern.begin(), pattern.end());
  return at == archive.end() ? std::string::npos : size_t(at - archive.begin());
}

class DamagedArchiveTest : public AppTest {
 protected:
  // The start-up on the archive and the frames; the lines logged meanwhile.
  std::vector<std::string> Run(const std::vector<uint8_t>& archive) {
    orvix::test::LogCapture log;
    folder_.Write("Brumo.big", archive);
    folder_.Write(tools::kSampleMoviePath, tools::SampleMovie());
    NewApp();
    CopyText(App().archive_name, kAppTextBytes, "game:\\Brumo.big");
    AppStartup(*kAppObject);
    const uint32_t jobs = orvix::load_shared_be(*g_job_system);
    EXPECT_NE(jobs, 0u) << "the start-up reached the frames";
    for (uint32_t frame = 0; jobs != 0 && frame < kFrames; ++frame) JobRunMain(jobs, 0);
    EXPECT_TRUE(tarn::test::CheckHeapInvariants());
    return log.lines();
  }
  static size_t LogBytes(const std::vector<std::string>& lines) {
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    return bytes;
  }
  static size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
};

// The scripted object's tick adds 1 to its counter: an assignment whose destination is the
// address of member word 0, then the constant 1. One byte of the address node changed: as a
// constant it takes the next node's header as its word and leaves the assignment short of an
// operand; as the member's value it makes the counter's value (0) the destination. Either repeats
// on every tick of the thread. One start-up a test: the program starts once a process run.
struct Damage {
  const char* name;
  VmSlot address_node;
  const char* refusal;
};
class DamagedScriptTest : public DamagedArchiveTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedScriptTest, ADamagedAssignmentIsRefusedEveryTickWithoutFloodingTheLog) {
  const uint8_t int32 = uint8_t(ScriptValueType::kInt32);
  std::vector<uint8_t> tick = Node(uint16_t(int32 << 8 | int32), VmSlot::kAssign, 2);  // +=
  for (const auto& node : {Node(tools::kSampleScriptCounterOffset, VmSlot::kMemberAddress, int32),
                           Node(1, VmSlot::kConst, uint8_t(ScriptValueType::kInt16))}) {
    tick.insert(tick.end(), node.begin(), node.end());
  }
  std::vector<uint8_t> archive = tools::SampleArchive();
  const size_t at = Find(archive, tick);
  ASSERT_NE(at, std::string::npos) << "the tick's code is in the archive";
  archive[at + 4 + kOpcodeByte] = uint8_t(GetParam().address_node);
  const std::vector<std::string> lines = Run(archive);
  EXPECT_GE(Count(lines, GetParam().refusal), 2u) << "the damage is refused with a line, and counted";
  EXPECT_GE(Count(lines, "(seen 100 times)"), 1u) << "it repeated every tick";
  EXPECT_LE(LogBytes(lines), kLogBytesBound);
}

INSTANTIATE_TEST_SUITE_P(AddressNode, DamagedScriptTest,
                         ::testing::Values(Damage{"Constant", VmSlot::kConst, "script operand stack underflow"},
                                           Damage{"MemberValue", VmSlot::kMember,
                                                  "script store of 4 bytes at 00000000 refused"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One byte of a record's body changed, the record found by its kind: the first of that kind in the
// index, as the loaders meet it.
struct RecordDamage {
  const char* name;
  uint16_t kind;
  size_t body_byte;
  uint8_t mask;  // XORed into the byte
  const char* refusal;
};
class DamagedRecordTest : public DamagedArchiveTest, public ::testing::WithParamInterface<RecordDamage> {};

TEST_P(DamagedRecordTest, ADamagedRecordIsRefusedWithoutHarmingTheHeap) {
  std::vector<uint8_t> archive = tools::SampleArchive();
  const size_t body = FindRecordBody(archive, GetParam().kind);
  ASSERT_NE(body, std::string::npos) << "a record of the kind is in the archive";
  archive.at(body + GetParam().body_byte) ^= GetParam().mask;
  const std::vector<std::string> lines = Run(archive);
  EXPECT_GE(Count(lines, GetParam().refusal), 1u) << "the damage is refused with a line";
  EXPECT_LE(LogBytes(lines), kLogBytesBound);
}

INSTANTIATE_TEST_SUITE_P(Record, DamagedRecordTest,
                         ::testing::Values(RecordDamage{"GameObjectType", tools::kGameObjectTypeCode, 17, 0xFF,
                                                        "GameObjectLoad: the object of element"},
                                           // The material sets' registered resource: its first graph's node count
                                           // (after the header word, the version, the stamp and the options) made
                                           // more than its bytes can hold.
                                           RecordDamage{"ResourceGraphNodeCount", render::kRegisteredResourceType, 16,
                                                        0xFF, "does not read as a resource"},
                                           // The crate's mesh: after the empty word table, its sub-mesh count, then
                                           // one sub-mesh (11 bytes), its stride byte, vertex count and index count.
                                           RecordDamage{"MeshSubMeshCount", tools::kMeshResourceTypeCode, 4, 0xFF,
                                                        "is refused: its sub-meshes are cut"},
                                           RecordDamage{"MeshPrimitiveCount", tools::kMeshResourceTypeCode, 20, 0xFF,
                                                        "is refused: a sub-mesh draws past its buffers"},
                                           RecordDamage{"MeshStride", tools::kMeshResourceTypeCode, 24, 0xFF,
                                                        "is refused: its stride byte is not its layout's vertex size"},
                                           RecordDamage{"MeshVertexCount", tools::kMeshResourceTypeCode, 26, 0xFF,
                                                        "is refused: its vertices are cut"},
                                           RecordDamage{"MeshIndexCount", tools::kMeshResourceTypeCode, 30, 0xFF,
                                                        "is refused: its indices are cut"},
                                           // The first scenery mesh set's word 0, its part's mesh resource id: one
                                           // bit makes it the set's own id, a record of another kind.
                                           RecordDamage{"MeshSetPartResource", tools::kMeshSetTypeCode, 5, 0x01,
                                                        "names a record of kind 0x1df4, not 0x3668"},
                                           // The scripted class's word table: its base, then its functions by
                                           // state; word 3 is state 1's. Without it the start runs every tick,
                                           // and with it the save and its missing thumbnail.
                                           RecordDamage{"ScriptClassStateFunction", tools::kScriptClassTypeCode, 16,
                                                        0xFF, "which the class has no function for"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same tick queues an effect spawn with the word constants kind, count, owner 0 and no
// vectors. The owner word's second byte changed makes it 0x0000FF00, below any mapping, which
// every frame's effect draw reads as the owner's material set.
TEST_F(DamagedArchiveTest, AnEffectOwnerThatIsNoRecordIsNotDrawn) {
  std::vector<uint8_t> spawn;
  for (const uint32_t value : {tools::kSampleSpawnCount, 0u, 0u, 0u}) {
    const std::vector<uint8_t> node = Node(0, VmSlot::kConst, uint8_t(ScriptValueType::kInt32));
    spawn.insert(spawn.end(), node.begin(), node.end());
    for (uint32_t i = 0; i < 4; ++i) spawn.push_back(uint8_t(value >> (8 * i)));
  }
  std::vector<uint8_t> archive = tools::SampleArchive();
  const size_t at = Find(archive, spawn);
  ASSERT_NE(at, std::string::npos) << "the spawn's constants are in the archive";
  constexpr size_t kOwnerWord = 12;  // past the count's node and word and the owner's node
  archive[at + kOwnerWord + 1] = 0xFF;
  const std::vector<std::string> lines = Run(archive);
  EXPECT_GE(Count(lines, "EffectsDraw: owner 0x0000ff00 is no readable material set"), 2u)
      << "refused with a line, and counted";
  EXPECT_GE(Count(lines, "(seen 100 times)"), 1u) << "it repeated every frame";
  EXPECT_LE(LogBytes(lines), kLogBytesBound);
}

}  // namespace
}  // namespace tarn::app::test
