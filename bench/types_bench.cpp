// The class factory against the bare allocation, initialisation and release of the same sizes,
// the field-by-field definition text reader against one host pass over the same text, the
// description of a 200-node graph against a memcpy of the text it writes, and the console sort of
// 10,000 draw items with the draw-list comparator against std::sort with the same comparator, and
// the card vertices of a cell of 1,000 instances in both layouts against a memcpy of their bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/ratio.h"
#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/heap_allocator.h"
#include "game/types/class_bindings.h"
#include "game/types/class_factory.h"
#include "game/types/definition_object.h"
#include "game/render/shadergen/shader_gen_context.h"
#include "game/types/scratch_text_pool.h"
#include "game/math/types.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/scene/draw_record.h"
#include "game/scene/mesh_set.h"
#include "game/types/draw_record_compare.h"
#include "game/types/field_layouts.h"
#include "game/types/image_data.h"
#include "game/render/device_lock.h"
#include "game/render/gpu_buffer.h"
#include "game/types/cell_grid.h"
#include "game/types/instance_cards.h"
#include "orvix/console/graphics.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/search.h"
#include "tests/support/definition_environment.h"
#include "tests/support/guest_text_stream.h"

namespace {

using namespace tarn;
using namespace tarn::types;

// Built on the first call and kept until exit. The fixtures below call it at the start of their
// constructors, so it exists before their first guest allocation. It also finishes construction
// before they do, and so is destroyed after them.
test::DefinitionEnvironment& Environment() {
  static test::DefinitionEnvironment environment;
  return environment;
}

// All the objects are made before the first is deleted, so the heap holds one of each class at the
// same time. The ids run without gaps from 0 to kClassCount - 1.
void CreateAndDeleteEveryClass() {
  uint32_t objects[kClassCount];
  for (uint32_t id = 0; id < kClassCount; ++id) objects[id] = CreateObjectByType(0, id);
  for (uint32_t object : objects) VirtualDelete(object);
}

// Follows the same pattern as the factory run: every block is live before the first is freed, and
// the sizes come from the same bindings. What the factory costs beyond this is its own work.
void AllocateClearAndFreeTheSameSizes() {
  uint32_t blocks[kClassCount];
  for (uint32_t id = 0; id < kClassCount; ++id) {
    core::HeapLockScope lock;
    blocks[id] = core::HeapNew(BindingOf(id).size);
    orvix::console::GuestMemset(blocks[id], 0, BindingOf(id).size);
  }
  for (uint32_t block : blocks) {
    core::HeapLockScope lock;
    core::HeapFree(block);
  }
}

// Twenty fields for three objects: five floats and five texts, nine floats, one integer.
std::string DefinitionText() {
  std::string text = "// a definition\n";
  // Multiples of 0.25 are exact in binary, and std::to_string prints them in full, as in
  // "0.250000" for Value1. Reading them back loses nothing, so they can later be compared with
  // plain equality.
  for (int i = 1; i <= 5; ++i) text += "\tValue" + std::to_string(i) + " = " + std::to_string(i * 0.25) + "\n";
  for (int i = 1; i <= 5; ++i) text += "\tText" + std::to_string(i) + " = text_number_" + std::to_string(i) + "\n";
  for (int r = 1; r <= 3; ++r) {
    // The cells take the values -2 to 2, so negative numbers and zero are read too: M13 is -2 and
    // M22 is 0.
    for (int c = 1; c <= 3; ++c) text += "\tM" + std::to_string(r) + std::to_string(c) + " = " + std::to_string(r - c) + "\n";
  }
  text += "\tIndex = 12\n";
  return text;
}

// The order of kClasses is tied to TextReadByEachObject. Entry k there holds the lines that the
// object of class kClasses[k] reads, and DifferingFields pairs them by index.
struct TextObjects {
  static constexpr uint32_t kClasses[3] = {73, 89, 29};
  uint32_t stream = 0;
  uint32_t reader = 0;
  uint32_t objects[3] = {};
  TextObjects() {
    Environment();
    stream = test::NewTextStream(DefinitionText(), 0x10000);
    reader = core::NewLocked(sizeof(DefinitionReader));
    // The block from NewLocked is cleared here before the stream is set, so the reader starts with
    // every other field zero.
    orvix::console::GuestMemset(reader, 0, sizeof(DefinitionReader));
    core::GuestRef<DefinitionReader>(reader).stream = stream;
    for (int k = 0; k < 3; ++k) objects[k] = CreateObjectByType(0, kClasses[k]);
  }
  // The three objects share one reader and one stream and read one after the other. Their fields
  // are not cleared in between, so a repeated call writes over the values of the previous one.
  void Read() {
    for (uint32_t object : objects) CallSlot<uint32_t>(object, kSlotReadFieldsText, reader);
  }
};

TextObjects& Objects() {
  static TextObjects objects;
  return objects;
}

// One pass over the text: lines without blanks, split at the delimiter, into a map.
std::map<std::string, std::string> HostFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::string line;
  // The added newline makes the loop flush a last line that has none of its own.
  for (char c : text + "\n") {
    if (c == '\n' || c == '\r') {
      // The comment is cut before the split, so an "=" inside a comment is never taken for a
      // delimiter. A line that was only a comment becomes empty and adds no field, and so does the
      // empty line between "\r" and "\n".
      const size_t comment = line.find("//");
      if (comment != std::string::npos) line.resize(comment);
      const size_t split = line.find('=');
      // "\tValue1 = 0.250000" has become "Value1=0.250000" by now and is stored as Value1 with the
      // value 0.250000. A line without a delimiter becomes a key with an empty value, and a
      // repeated key keeps its last value.
      if (!line.empty()) fields[line.substr(0, split)] = split == std::string::npos ? "" : line.substr(split + 1);
      line.clear();
    } else if (c != ' ' && c != '\t') {
      line += c;
    }
  }
  return fields;
}

// Returning the field count gives the timing loops a value that depends on the whole pass, which
// they can hand to DoNotOptimize.
size_t HostPass(const std::string& text) { return HostFields(text).size(); }

// What the three objects' reads go over: each reads its definition from the start through the line
// of the last field of its own (five values and five texts; nine cells; the index), so one host pass
// of each of those runs of lines is the same work.
std::vector<std::string> TextReadByEachObject(const std::string& text) {
  std::vector<std::string> runs;
  for (const char* last_field : {"Text5", "M33", "Index"}) {
    // Searches for the first occurrence, so each name must not appear earlier in the text. "Text5"
    // is clear of the values, which are written in lower case as text_number_5. The runs overlap:
    // each starts at the top of the text, and they take in 11, 20 and 21 lines, the comment line
    // included.
    const size_t line_end = text.find('\n', text.find(last_field));
    runs.push_back(text.substr(0, line_end + 1));
  }
  return runs;
}

// For the definition text this adds 10, 19 and 20 fields, 49 in all, because the later runs go
// over the earlier objects' lines again.
size_t HostPassPerObject(const std::vector<std::string>& runs) {
  size_t fields = 0;
  for (const std::string& run : runs) fields += HostPass(run);
  return fields;
}

// Each object's fields after a read from cleared fields, against the host pass of the lines it
// reads: the fields whose value differs from its line's, or that have no line.
uint64_t DifferingFields(TextObjects& objects, const std::vector<std::string>& runs) {
  // Earlier reads, such as those of the benchmarks, leave correct values behind. Clearing the
  // fields first means that one the read misses shows up as a difference, unless its expected
  // value is itself zero, as with M11.
  for (int k = 0; k < 3; ++k) {
    for (const FieldDesc& field : LayoutOf(BindingOf(TextObjects::kClasses[k]).layout).fields) {
      const uint32_t bytes = field.read_kind == FieldKind::kText ? kTextFieldSize : 4;
      orvix::console::GuestMemset(objects.objects[k] + field.offset, 0, bytes);
    }
  }
  objects.Read();
  uint64_t differing = 0;
  for (int k = 0; k < 3; ++k) {
    const std::map<std::string, std::string> host = HostFields(runs[size_t(k)]);
    for (const FieldDesc& field : LayoutOf(BindingOf(TextObjects::kClasses[k]).layout).fields) {
      const auto line = host.find(Texts().field_name[field.name]);
      // A field of the layout whose name has no line in the object's run counts as one difference,
      // so a wrong pairing of classes and runs is noticed.
      if (line == host.end()) {
        ++differing;
        continue;
      }
      const uint32_t at = objects.objects[k] + field.offset;
      const char* value = line->second.c_str();
      switch (field.read_kind) {
        case FieldKind::kFloat:
          // Exact equality is intended here: the text holds small integers and multiples of 0.25,
          // which float represents without rounding.
          differing += float(core::GuestRef<orvix::be<float>>(at)) != std::strtof(value, nullptr);
          break;
        case FieldKind::kText:
          // The length is bounded by the field size, so a text that fills its field without a
          // terminator is not read past its end.
          differing += std::string(&core::GuestRef<char>(at), strnlen(&core::GuestRef<char>(at), kTextFieldSize)) !=
                       line->second;
          break;
        default:
          differing += int32_t(core::GuestRef<orvix::be<int32_t>>(at)) != std::strtol(value, nullptr, 10);
      }
    }
  }
  return differing;
}

// 200 nodes: objects of the classes with a describe member, in turn, each input connected to one of
// four sources of widths 1 to 4 or left open.
struct DescribedGraph {
  static constexpr uint32_t kNodes = 200;
  uint32_t context = 0;
  std::vector<uint32_t> nodes;
  std::vector<char> copy;
  DescribedGraph() {
    Environment();
    ScratchTextPoolCreate();
    context = core::NewLocked(sizeof(render::ShaderGenContext));
    uint32_t sources[4];
    for (uint32_t w = 0; w < 4; ++w) {
      // All four sources are objects of class 0 and differ only in output kind. The expression
      // gives kinds 2, 3, 4 and 1 for w from 0 to 3, so `sources[3]` is the one of kind 1.
      sources[w] = CreateObjectByType(0, 0);
      CallSlot<uint32_t>(sources[w], kSlotSetOutputKind, (w + 1) % 4 + 1, 0u);
    }
    std::vector<uint32_t> ids;
    // Classes without a describe member are left out because Describe calls that slot on every
    // node. At least one class must have it, as the size of this list is a divisor below.
    for (uint32_t id = 0; id < kClassCount; ++id) {
      if (BindingOf(id).describe != nullptr) ids.push_back(id);
    }
    for (uint32_t i = 0; nodes.size() < kNodes; ++i) {
      const uint32_t node = CreateObjectByType(0, ids[i % ids.size()]);
      const uint32_t inputs = core::GuestRef<TypeDescriptor>(node).input_count;
      for (uint32_t k = 0; k < inputs; ++k) {
        // One input in three stays open and the others rotate through the sources. For node 0,
        // input 0 is open, input 1 takes `sources[1]` and input 2 takes `sources[2]`; for node 1
        // the open one is input 2.
        if ((i + k) % 3 != 0) CallSlot<uint32_t>(node, kSlotConnectInput, k, sources[(i + k) % 4], 4u + k % 4, 0u);
      }
      nodes.push_back(node);
    }
    // Sized for all the sections when full. Describe counts at most kSectionSize bytes for each
    // section, so the count it returns always fits in a Copy.
    copy.resize(render::kSectionCount * render::kSectionSize);
  }
  // The text bytes written.
  size_t Describe() {
    // The context is cleared on each call, so the text of an earlier run is not counted again. The
    // clearing is included in the time of a describe.
    orvix::console::GuestMemset(context, 0, sizeof(render::ShaderGenContext));
    for (uint32_t node : nodes) CallSlot<uint32_t>(node, kSlotDescribe, context);
    size_t bytes = 0;
    const render::ShaderGenContext& c = core::GuestRef<render::ShaderGenContext>(context);
    // The nodes' text gathers in several fixed-size sections, so the total is the sum of their
    // lengths. The bound stops the count at the section's end if it has no terminator.
    for (const auto& section : c.sections) bytes += strnlen(section, render::kSectionSize);
    return bytes;
  }
  // `bytes` must not exceed the size of all sections together, which is also the size of `copy`.
  void Copy(size_t bytes) {
    const char* from = core::GuestRef<render::ShaderGenContext>(context).sections[0];
    std::memcpy(copy.data(), from, bytes);
    benchmark::DoNotOptimize(copy.data());
  }
};

DescribedGraph& Graph() {
  static DescribedGraph graph;
  return graph;
}

// 10,000 draw items over 500 objects (a fifth of them with a full transform) of four parts each,
// priorities -2 to 2, in a random order; each sort starts from a copy of that order.
struct DrawList {
  static constexpr uint32_t kItems = 10000;
  static constexpr uint32_t kObjects = 500;
  static constexpr uint32_t kParts = 4;
  static constexpr uint32_t kBytes = kItems * uint32_t(sizeof(scene::DrawRecord));
  uint32_t unsorted = 0;
  uint32_t work = 0;
  std::vector<uint32_t> order;  // record addresses, for std::sort
  uint32_t compare = 0;
  DrawList() {
    Environment();
    // The console sort calls its comparator through a guest address, while std::sort calls the
    // same function directly. Part of the difference between the two times is therefore the cost
    // of that call.
    compare = TARN_GUEST_ADDRESS(DrawRecordCompare);
    std::mt19937 random(10000);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    const uint32_t renderer = Zeroed(sizeof(render::SceneRenderer));
    *render::g_renderer = renderer;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) core::GuestRef<render::SceneRenderer>(renderer).view_matrix.m[i][j] = uniform(-1, 1);
    std::vector<uint32_t> objects;
    for (uint32_t k = 0; k < kObjects; ++k) {
      // A mesh set ends in its array of parts, so the block is sized as the offset of the array
      // plus four parts.
      const uint32_t set = Zeroed(uint32_t(offsetof(scene::MeshSet, parts) + kParts * sizeof(scene::MeshPart)));
      for (uint32_t p = 0; p < kParts; ++p) {
        const uint32_t resource = Zeroed(sizeof(scene::MeshResource));
        scene::MeshResource& r = core::GuestRef<scene::MeshResource>(resource);
        // Low corners are drawn at or below zero and high corners at or above it, so no box is
        // inverted and each contains its local origin.
        r.low_x = uniform(-5, 0), r.low_y = uniform(-5, 0), r.low_z = uniform(-5, 0);
        r.high_x = uniform(0, 5), r.high_y = uniform(0, 5), r.high_z = uniform(0, 5);
        core::GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, p)).resource = resource;
      }
      // Every fifth object gets a block of 16 floats and the others one of 3. The flag set below
      // has to agree with this choice, since kPositionOnly marks the blocks that hold only a
      // position.
      const bool matrix = k % 5 == 0;
      const uint32_t transform = Zeroed(matrix ? sizeof(math::Matrix44) : sizeof(math::Vec3));
      for (uint32_t w = 0; w < (matrix ? 16u : 3u); ++w) {
        core::GuestRef<be<float>>(transform + 4 * w) = uniform(-100, 100);
      }
      const uint32_t object = Zeroed(sizeof(render::RenderObject));
      render::RenderObject& o = core::GuestRef<render::RenderObject>(object);
      o.flags = matrix ? 0u : render::RenderObjectFlags::kPositionOnly;
      o.mesh_set = set;
      o.transform = transform;
      // The byte holds a signed priority: k % 5 of 0 gives -2, stored as 0xFE, and 4 gives 2. It
      // uses the same remainder as the choice of transform, so the objects with a matrix are
      // exactly those of priority -2.
      o.held_byte = uint8_t(int8_t(k % 5) - 2);
      objects.push_back(object);
    }
    unsorted = Zeroed(kBytes);
    work = Zeroed(kBytes);
    // There are 2,000 pairs of object and part for 10,000 items, so a pair occurs five times on
    // average. The list therefore has many equal records and ties for the sorts to deal with.
    for (uint32_t i = 0; i < kItems; ++i) {
      scene::DrawRecord& r = core::GuestRef<scene::DrawRecord>(unsorted + i * uint32_t(sizeof(scene::DrawRecord)));
      r.entry = objects[random() % kObjects];
      r.part = uint8_t(random() % kParts);
    }
    order.resize(kItems);
  }
  static uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  void GuestSort() {
    // The console sort works in place, so without a fresh copy each call after the first would
    // sort a list already in order. The copy is part of the time measured.
    orvix::console::GuestMemcpy(work, unsorted, kBytes);
    orvix::console::GuestQsort(work, kItems, sizeof(scene::DrawRecord), compare);
  }
  // std::sort moves record addresses; the records are then gathered in that order.
  void HostSort() {
    for (uint32_t i = 0; i < kItems; ++i) order[i] = unsorted + i * uint32_t(sizeof(scene::DrawRecord));
    // The comparator takes guest addresses, so the address list can be passed to it as it stands.
    // Testing for a negative result gives std::sort a usable order even for ties: 1 both ways
    // means that neither record is less, so they count as equivalent.
    std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) { return DrawRecordCompare(a, b) < 0; });
    // The records in `unsorted` have not moved, so this gathering step is what leaves `work`
    // sorted, as GuestSort does. It belongs to the host side's time.
    for (uint32_t i = 0; i < kItems; ++i) {
      orvix::console::GuestMemcpy(work + i * uint32_t(sizeof(scene::DrawRecord)), order[i], sizeof(scene::DrawRecord));
    }
  }
  // The comparator ties the records of one object (1 both ways), which the two sorts leave in
  // orders of their own: the places whose object differs between the two sorts, and the records
  // one sort holds that the other does not.
  uint64_t DifferingPlaces() {
    using Record = std::array<uint8_t, sizeof(scene::DrawRecord)>;
    // Takes a host copy of `work`, which the next sort overwrites.
    auto records = [this] {
      std::vector<Record> records(kItems);
      std::memcpy(records.data(), &core::GuestRef<uint8_t>(work), kBytes);
      return records;
    };
    GuestSort();
    std::vector<Record> guest = records();
    HostSort();
    std::vector<Record> host = records();
    uint64_t differing = 0;
    for (uint32_t i = 0; i < kItems; ++i) {
      // Compares only the leading bytes of each record, which relies on `entry` being its first
      // field. If one sort leaves parts 1 and 3 of an object in that order and the other leaves 3
      // and 1, nothing is counted.
      differing += std::memcmp(guest[i].data(), host[i].data(), sizeof(scene::DrawRecord::entry)) != 0;
    }
    // Sorting by raw bytes puts both lists into one common order, so comparing them place by place
    // shows whether they hold the same records. One lost record can shift many places, so the
    // count is zero for equal lists but otherwise not an exact number of records.
    std::sort(guest.begin(), guest.end());
    std::sort(host.begin(), host.end());
    for (uint32_t i = 0; i < kItems; ++i) differing += guest[i] != host[i];
    return differing;
  }
};

DrawList& Draws() {
  static DrawList draws;
  return draws;
}

void BM_GuestQsortTenThousandDrawItems(benchmark::State& state) {
  // Fetched before the loop, so building the list is not part of the measured time.
  DrawList& draws = Draws();
  for (auto _ : state) draws.GuestSort();
  state.SetItemsProcessed(state.iterations() * DrawList::kItems);
}
BENCHMARK(BM_GuestQsortTenThousandDrawItems)->Unit(benchmark::kMillisecond);

void BM_StdSortTenThousandDrawItems(benchmark::State& state) {
  DrawList& draws = Draws();
  for (auto _ : state) draws.HostSort();
  state.SetItemsProcessed(state.iterations() * DrawList::kItems);
}
BENCHMARK(BM_StdSortTenThousandDrawItems)->Unit(benchmark::kMillisecond);

void BM_DescribeTwoHundredNodes(benchmark::State& state) {
  DescribedGraph& graph = Graph();
  size_t bytes = 0;
  for (auto _ : state) bytes = graph.Describe();
  // Uses the byte count of the last iteration for all of them, which fits because the graph stays
  // the same and each describe starts from a cleared context.
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_DescribeTwoHundredNodes)->Unit(benchmark::kMicrosecond);

void BM_FactoryCreateDelete(benchmark::State& state) {
  // Makes sure the environment is built before the timed loop rather than inside its first
  // iteration.
  Environment();
  for (auto _ : state) CreateAndDeleteEveryClass();
  state.SetItemsProcessed(state.iterations() * kClassCount);
}
BENCHMARK(BM_FactoryCreateDelete)->Unit(benchmark::kMicrosecond);

void BM_AllocateClearFree(benchmark::State& state) {
  Environment();
  for (auto _ : state) AllocateClearAndFreeTheSameSizes();
  state.SetItemsProcessed(state.iterations() * kClassCount);
}
BENCHMARK(BM_AllocateClearFree)->Unit(benchmark::kMicrosecond);

void BM_ReadTwentyFieldsFromText(benchmark::State& state) {
  TextObjects& objects = Objects();
  for (auto _ : state) objects.Read();
}
BENCHMARK(BM_ReadTwentyFieldsFromText)->Unit(benchmark::kMicrosecond);

void BM_HostPassOverTheText(benchmark::State& state) {
  // The text is built once outside the loop, so only the pass over it is timed.
  const std::string text = DefinitionText();
  for (auto _ : state) benchmark::DoNotOptimize(HostPass(text));
}
BENCHMARK(BM_HostPassOverTheText)->Unit(benchmark::kMicrosecond);

// A cell of 1,000 instances, a template quad of 28-byte float vertices, and the buffers of both
// layouts sized for all of them.
struct CardCell {
  static constexpr uint32_t kInstances = 1000;
  static constexpr uint32_t kStride = 28;
  uint32_t grid = 0, model = 0, a_expanded = 0, a_card = 0, b = 0, copy_from = 0, copy_to = 0;

  static uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // Makes a guest buffer record and returns its address. The buffer itself is reached through the
  // record's `resource`, which is what the lock and unlock calls take.
  static uint32_t Buffer(uint32_t size) {
    const uint32_t record = Zeroed(sizeof(render::GpuBufferRecord));
    render::GpuBufferCreateA(record, size, 0);
    core::GuestRef<render::GpuBufferRecord>(record).extra = size;
    return record;
  }
  CardCell() {
    Environment();
    // The device lock is initialised before the first buffer is created or locked.
    render::DeviceLockStaticInit();
    const uint32_t mesh = Zeroed(sizeof(scene::MeshResource));
    const uint32_t vb = Buffer(4 * kStride);
    core::GuestRef<scene::MeshResource>(mesh).vertex_buffer = vb;
    core::GuestRef<scene::MeshResource>(mesh).vertex_stride = uint8_t(kStride);
    const uint32_t at = orvix::console::GpuVertexBufferLock(core::GuestRef<render::GpuBufferRecord>(vb).resource, 0, 0, 0);
    const float quad[4][5] = {{-1, 0, 2, 0, 0.25f}, {-1, 0, 0, 0, 0}, {1, 0, 2, 0.5f, 0.25f}, {1, 0, 0, 0.5f, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
      // The five floats fill the first 20 bytes of each 28-byte vertex. The fourth float of vertex
      // 2, for example, goes to offset 2 * 28 + 12 = 68.
      for (uint32_t k = 0; k < 5; ++k) core::GuestRef<orvix::be<float>>(at + i * kStride + 4 * k) = quad[i][k];
    }
    orvix::console::GpuVertexBufferUnlock(core::GuestRef<render::GpuBufferRecord>(vb).resource);
    // The set has a single part, and its resource is the quad's mesh. The model refers to the set,
    // so this is how the template reaches the build calls.
    const uint32_t set = Zeroed(uint32_t(offsetof(scene::MeshSet, parts) + sizeof(scene::MeshPart)));
    core::GuestRef<scene::MeshSet>(set).count = 1;
    core::GuestRef<scene::MeshSet>(set).part_count = 1;
    core::GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, 0)).resource = mesh;
    model = Zeroed(sizeof(render::RenderObject));
    core::GuestRef<render::RenderObject>(model).mesh_set = set;

    grid = InstanceGridCreate(0);
    const uint32_t box = Zeroed(24);
    // The box measures one cell edge along each of the first two axes. The instances below go into
    // the cell at the start of the grid's cell array.
    const float b6[6] = {0, 0, 0, kCellEdge, kCellEdge, 4};
    for (uint32_t i = 0; i < 6; ++i) core::GuestRef<orvix::be<float>>(box + 4 * i) = b6[i];
    InstanceGridBuild(grid, box);
    const uint32_t items = core::GuestRef<InstanceGrid>(grid).cells.data + offsetof(GridCell, items);
    // Storage for the instances is ensured before the count is set and before `data` is read for
    // the fill, so the writes go to the array as it stands after that call.
    ShortArrayEnsure128(items, kInstances);
    core::GuestRef<core::ShortArray>(items).count = kInstances;
    std::mt19937 random(5);
    // Each instance is four words, or 16 bytes, so the loop writes 4,000 words and fills 16,000
    // bytes. The mask clears the top two bits of each word.
    for (uint32_t j = 0; j < kInstances * 4; ++j) {
      core::GuestRef<orvix::be<uint32_t>>(core::GuestRef<core::ShortArray>(items).data + 4 * j) = uint32_t(random()) & 0x3FFFFFFF;
    }
    // The expanded layout needs kCardBytesE bytes for every instance. The shared layout needs one
    // set of card vertices, whatever the number of instances, and one CardInstanceS per instance
    // in `b`.
    a_expanded = Buffer(kInstances * kCardBytesE);
    a_card = Buffer(kCardTriangleVertices * sizeof(CardVertexS));
    b = Buffer(kInstances * sizeof(CardInstanceS));
    copy_from = Zeroed(kInstances * kCardBytesE);
    copy_to = Zeroed(kInstances * kCardBytesE);
  }
  // The two builds differ only in the buffers passed: a zero in place of the instance buffer gives
  // the expanded layout, and passing `b` gives the shared one.
  void BuildExpanded() { InstanceCellBuildVertices(grid, 0, 0, a_expanded, 0, 0, 0, model); }
  void BuildShared() { InstanceCellBuildVertices(grid, 0, 0, a_card, b, 0, 0, model); }
  // `bytes` may be at most kInstances * kCardBytesE, the size of both copy buffers.
  void Copy(uint32_t bytes) { orvix::console::GuestMemcpy(copy_to, copy_from, bytes); }
};

CardCell& Cards() {
  static CardCell cards;
  return cards;
}

void BM_CardVerticesExpanded(benchmark::State& state) {
  CardCell& cards = Cards();
  for (auto _ : state) cards.BuildExpanded();
  // Items are vertices here but instances in BM_CardInstancesShared, so the item rates of the two
  // benchmarks are not in the same unit.
  state.SetItemsProcessed(state.iterations() * CardCell::kInstances * kCardCorners);
  state.SetBytesProcessed(state.iterations() * CardCell::kInstances * kCardBytesE);
}
BENCHMARK(BM_CardVerticesExpanded)->Unit(benchmark::kMicrosecond);

void BM_CardInstancesShared(benchmark::State& state) {
  CardCell& cards = Cards();
  for (auto _ : state) cards.BuildShared();
  state.SetItemsProcessed(state.iterations() * CardCell::kInstances);
  state.SetBytesProcessed(state.iterations() * CardCell::kInstances * sizeof(CardInstanceS));
}
BENCHMARK(BM_CardInstancesShared)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheCardBytes(benchmark::State& state) {
  CardCell& cards = Cards();
  for (auto _ : state) cards.Copy(CardCell::kInstances * kCardBytesE);
  state.SetBytesProcessed(state.iterations() * CardCell::kInstances * kCardBytesE);
}
BENCHMARK(BM_MemcpyOfTheCardBytes)->Unit(benchmark::kMicrosecond);

void ReportRatios() {
  Environment();
  const double factory = orvix::bench::SecondsPerCall(CreateAndDeleteEveryClass, 200, 3);
  const double bare = orvix::bench::SecondsPerCall(AllocateClearAndFreeTheSameSizes, 200, 3);
  // The 103 in this text and in the goal's name is written out and does not follow kClassCount.
  std::printf("factory: 103 objects made and deleted %.1f us, bare allocation, clear and free %.1f us, ratio %.1f\n",
              factory * 1e6, bare * 1e6, factory / bare);
  orvix::bench::ReportGoal("class factory, 103 objects made and deleted, over bare allocation, clear and free",
                           factory / bare, orvix::bench::Goal::kAtMost, 8);
  TextObjects& objects = Objects();
  const std::string text = DefinitionText();
  const std::vector<std::string> runs = TextReadByEachObject(text);
  // The fields are checked before any of the text timings, so the ratios below are for a reader
  // that agrees with the host pass.
  orvix::bench::RequireSameResult("types bench", "the fields read against the host pass's",
                                  DifferingFields(objects, runs));
  constexpr int kTextCallsPerRound = 50;
  constexpr int kTextRounds = 31;
  // Wraps a call so that one timed round makes 50 of them. The wrapper holds its own copy of the
  // callable, but the lambdas passed in refer to locals of this function and must not outlive it.
  auto batch = [](auto&& call) {
    return [call] {
      for (int i = 0; i < kTextCallsPerRound; ++i) call();
    };
  };
  // The reads are timed twice, once alternating with each host loop, so each ratio uses medians
  // taken in the same stretch of the run.
  const orvix::bench::AlternatedTiming one_pass =
      orvix::bench::TimeAlternated(batch([&] { objects.Read(); }),
                                   batch([&] { benchmark::DoNotOptimize(HostPass(text)); }), kTextRounds);
  const orvix::bench::AlternatedTiming per_object =
      orvix::bench::TimeAlternated(batch([&] { objects.Read(); }),
                                   batch([&] { benchmark::DoNotOptimize(HostPassPerObject(runs)); }), kTextRounds);
  // The medians are for a whole batch: one of 5 ms would mean 100 us per call. The ratio of two
  // medians needs no such division.
  const double reader = per_object.first_median / kTextCallsPerRound;
  const double host = per_object.second_median / kTextCallsPerRound;
  size_t characters = 0;
  // This exceeds the length of the text, because the runs overlap and the last one is the text as
  // a whole.
  for (const std::string& run : runs) characters += run.size();
  std::printf("definition text: 20 fields read %.1f us; one host pass over the text (%zu characters) %.1f us, ratio "
              "%.1f; a host pass over the lines each object reads (%zu characters) %.1f us, ratio %.1f (medians of %d "
              "alternated rounds)\n",
              reader * 1e6, text.size(), one_pass.second_median / kTextCallsPerRound * 1e6,
              one_pass.first_median / one_pass.second_median, characters, host * 1e6, reader / host, kTextRounds);
  orvix::bench::ReportGoal("definition text, 20 fields, time over a host pass of the lines each object reads",
                           reader / host, orvix::bench::Goal::kAtMost, 3.0);
  // The shares named in this note are fixed text and are not measured by the run that prints them.
  std::printf("note: definition text is bound by the two guest calls a character into the stream's read and end "
              "methods (every stream is a guest object, read a character at a time): the test stream's methods and their "
              "adapters take over a quarter of the time, the line loop around them a seventh, the index of the fields "
              "read (hashing, strings, nodes) an eighth, the scans a tenth\n");
  DescribedGraph& graph = Graph();
  // One describe before the timing supplies the byte count, which then sets the size of the memcpy
  // and both MB/s figures.
  const size_t bytes = graph.Describe();
  const double describe = orvix::bench::SecondsPerCall([&] { graph.Describe(); }, 20, 3);
  const double copy = orvix::bench::SecondsPerCall([&] { graph.Copy(bytes); }, 200, 3);
  std::printf("describe: 200 nodes, %zu bytes of text in %.1f us (%.1f MB/s); memcpy of the same bytes %.2f us "
              "(%.0f MB/s), ratio %.0f\n",
              bytes, describe * 1e6, bytes / describe / 1e6, copy * 1e6, bytes / copy / 1e6, describe / copy);
  DrawList& draws = Draws();
  // Checked before timing, so the two times are for sorts that agree on the object at each place
  // and on the set of records.
  orvix::bench::RequireSameResult("types bench", "the draw records sorted by each sort", draws.DifferingPlaces());
  const double guest_sort = orvix::bench::SecondsPerCall([&] { draws.GuestSort(); }, 5, 3);
  const double host_sort = orvix::bench::SecondsPerCall([&] { draws.HostSort(); }, 5, 3);
  std::printf("draw list: 10,000 items sorted by the console sort %.2f ms, by std::sort with the same comparator "
              "%.2f ms, ratio %.2f\n",
              guest_sort * 1e3, host_sort * 1e3, guest_sort / host_sort);
  orvix::bench::ReportGoal("draw list sort, 10,000 items, console sort over std::sort with the same comparator",
                           guest_sort / host_sort, orvix::bench::Goal::kAtMost, 2.5);
  CardCell& cards = Cards();
  const double expanded = orvix::bench::SecondsPerCall([&] { cards.BuildExpanded(); }, 20, 3);
  const double shared = orvix::bench::SecondsPerCall([&] { cards.BuildShared(); }, 20, 3);
  const uint32_t expanded_bytes = CardCell::kInstances * kCardBytesE;
  const uint32_t shared_bytes = CardCell::kInstances * uint32_t(sizeof(CardInstanceS));
  // Each layout is set against a memcpy of its own size, so the two ratios have different
  // baselines. Only the ratio of layout E is held to a goal; that of layout S is just printed.
  const double copy_expanded = orvix::bench::SecondsPerCall([&] { cards.Copy(expanded_bytes); }, 200, 3);
  const double copy_shared = orvix::bench::SecondsPerCall([&] { cards.Copy(shared_bytes); }, 200, 3);
  std::printf("cards: 1,000 instances, layout E %.1f us (%.1f M vertices/s), memcpy of its %u bytes %.2f us, ratio "
              "%.0f; layout S %.1f us, memcpy of its %u bytes %.2f us, ratio %.0f\n",
              expanded * 1e6, CardCell::kInstances * kCardCorners / expanded / 1e6, expanded_bytes,
              copy_expanded * 1e6, expanded / copy_expanded, shared * 1e6, shared_bytes, copy_shared * 1e6,
              shared / copy_shared);
  orvix::bench::ReportGoal("card vertices, 1,000 instances in layout E, time over a memcpy of their bytes",
                           expanded / copy_expanded, orvix::bench::Goal::kAtMost, 100);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatios); }
