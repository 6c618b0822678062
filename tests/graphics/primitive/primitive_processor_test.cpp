/*
 * Drives a PrimitiveProcessor with guest draws and checks the host draw it answers with: primitive
 * type, vertex count, index buffer kind, endianness and restart flag. A test writes indices into
 * guest memory, describes a draw in a Draw struct, and the fixture's Process encodes it into
 * registers before calling the processor. Two fakes stand in for the host: one records page
 * uploads, the other hands out plain heap memory for the built-in and converted index buffers and
 * logs each request. The tests read the length of that request log as the number of conversions
 * done, which is how cache hits, invalidation and refused draws become visible. Registers and
 * shared memory are common to every processor a test makes, so one draw can be run against hosts
 * of different abilities.
 */
#include "orvix/graphics/primitive_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/shared_memory.h"
#include "orvix/memory/byte_order.h"
#include "tests/support/decommit_racer.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics {
namespace {

using xenos::Endian;
using xenos::IndexFormat;
using xenos::PrimitiveType;
using Kind = PrimitiveProcessor::IndexBufferKind;
using VsType = Shader::HostVertexShaderType;

// Shared memory with no host GPU behind it: an upload copies nothing, it is noted in uploads and
// its pages are marked valid. A page that shows up there again must therefore have been
// invalidated since its last upload.
class TestSharedMemory : public SharedMemory {
 public:
  explicit TestSharedMemory(memory::Memory& memory) : SharedMemory(memory) { InitializeCommon(); }
  bool fail_uploads = false;
  std::vector<std::pair<uint32_t, uint32_t>> uploads;  // (first page, page count)

 protected:
  bool UploadRanges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) override {
    // A failed upload returns before it is recorded and leaves the pages invalid, so a later
    // request for them has to upload again.
    if (fail_uploads) return false;
    uploads.insert(uploads.end(), ranges.begin(), ranges.end());
    // Ranges arrive in pages while MakeRangeValid takes bytes, hence the shifts on both start and
    // length. Without this call the pages would stay invalid and each later request would upload
    // them anew.
    for (const auto& [page, count] : ranges) MakeRangeValid(page << page_size_log2(), count << page_size_log2(), false);
    return true;
  }
};

// Keeps the built-in index buffer and hands out per-frame converted space from host memory.
class TestPrimitiveProcessor : public PrimitiveProcessor {
 public:
  TestPrimitiveProcessor(const RegisterFile& regs, memory::Memory& memory, SharedMemory& shared)
      : PrimitiveProcessor(regs, memory, shared) {}
  using PrimitiveProcessor::builtin_ib_offset_expansion_strips;
  using PrimitiveProcessor::builtin_ib_offset_fan_list;
  using PrimitiveProcessor::builtin_ib_offset_quad_list;
  using PrimitiveProcessor::InitializeCommon;

  // The arguments of one request for converted space, kept so that tests can check format and
  // alignment as well as count the conversions.
  struct Request {
    IndexFormat format;
    uint32_t count;
    bool coalign;
    uint32_t address;
  };
  std::vector<uint8_t> builtin;
  std::vector<Request> requests;
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
  // Start of the usable data inside the buffer of the same handle. It differs from the
  // allocation's start when the data was shifted for co-alignment, so reads must go through this
  // pointer and not through buffers.
  std::vector<uint8_t*> buffer_data;
  bool fail_requests = false;

  template <typename T>
  std::vector<T> Converted(size_t handle, uint32_t count) const {
    std::vector<T> out(count);
    std::memcpy(out.data(), buffer_data[handle], count * sizeof(T));
    return out;
  }

 protected:
  bool InitializeBuiltinIndexBuffer(size_t size, std::function<void(void*)> fill) override {
    // The non-zero pattern makes bytes that the fill callback leaves untouched stand out from a
    // real index 0.
    builtin.assign(size, 0xCC);
    fill(builtin.data());
    return true;
  }
  void* RequestHostConvertedIndexBufferForCurrentFrame(IndexFormat format, uint32_t count, bool coalign,
                                                       uint32_t address, size_t& handle) override {
    // Recorded before the failure switch is looked at, so refused requests count in
    // requests.size() too.
    requests.push_back({format, count, coalign, address});
    if (fail_requests) return nullptr;
    const size_t bytes = size_t(count) * (format == IndexFormat::kInt32 ? 4 : 2);
    // The 32 spare bytes leave room for a shift of up to 15 bytes and still some slack behind the
    // last index.
    buffers.push_back(std::make_unique<uint8_t[]>(bytes + 32));
    uint8_t* data = buffers.back().get();
    // Moves the start forward until its low four bits equal those of the guest address. With data
    // ending in 0x8 and an address ending in 0x0, (0x0 - 0x8) & 15 is 8, so the data begins at the
    // next multiple of 16. The subtraction may wrap, which is harmless because the mask keeps just
    // the low bits.
    data += coalign ? ((address - reinterpret_cast<uintptr_t>(data)) & 15) : 0;
    buffer_data.push_back(data);
    // Handles are positions in buffers and buffer_data, which must grow and be cleared together.
    handle = buffers.size() - 1;
    return data;
  }
};

constexpr uint32_t kIndices = 0x00100000;  // physical address of the guest's index buffer
// Fits in 16 bits and differs from 0xFFFF, the restart value of 16-bit host indices, so a strip
// that contains it cannot be passed on as it is.
constexpr uint16_t kReset = 0x1234;

// One guest draw in readable form; SetDraw encodes it into registers. The defaults describe an
// untessellated 16-bit indexed triangle list with no byte swap and primitive reset off, so a test
// names just the fields it cares about.
struct Draw {
  PrimitiveType type = PrimitiveType::kTriangleList;
  xenos::SourceSelect source = xenos::SourceSelect::kDMA;
  IndexFormat format = IndexFormat::kInt16;
  uint32_t count = 0;
  // UINT32_MAX is a marker and never reaches the register: SetDraw replaces it with count. Giving
  // a smaller value describes a draw that asks for more indices than its buffer holds.
  uint32_t buffer_count = UINT32_MAX;  // VGT_DMA_SIZE indices; the draw's count unless given
  Endian endian = Endian::kNone;
  uint32_t base = kIndices;
  bool reset_enable = false;
  uint32_t reset_index = 0xFFFF;
  bool tessellated = false;  // major mode 1 on the tessellation path
  uint32_t tess_mode = 0;
};

// Owns the registers, the shared memory and a default processor for each test. Members are
// declared in dependency order, so the processor, built from references to the other two, comes
// last.
class PrimitiveProcessorTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Commits the first 4 MiB of physical memory, which covers kIndices at 1 MiB. An address such
    // as 0x00800000 stays uncommitted, and the range tests rely on that.
    CommitOrFail(memory::kFirstPhysicalView, 0x00400000);
    // The last 64 KiB below 0x20000000, for index buffers that touch the very end of physical
    // memory.
    CommitOrFail(memory::kFirstPhysicalView + 0x1FFF0000, 0x10000);
    regs_ = std::make_unique<RegisterFile>();
    // Must come before Make, which dereferences both regs_ and shared_.
    shared_ = std::make_unique<TestSharedMemory>(memory());
    // A host that draws none of the guest's special types itself.
    processor_ = Make(false, false, false, false, false, false);
  }
  void TearDown() override {
    // The processor was constructed with a reference to the shared memory, so it is destroyed
    // first.
    processor_.reset();
    shared_.reset();
  }
  // Builds a further processor for a host with the given abilities: true means that the host takes
  // full 32-bit indices or draws that primitive type itself. It shares registers and memory with
  // processor_ but has its own built-in buffer, request log and converted buffers.
  std::unique_ptr<TestPrimitiveProcessor> Make(bool full_32bit, bool fans, bool loops, bool quads, bool points,
                                               bool rectangles) {
    auto processor = std::make_unique<TestPrimitiveProcessor>(*regs_, memory(), *shared_);
    EXPECT_TRUE(processor->InitializeCommon(full_32bit, fans, loops, quads, points, rectangles));
    return processor;
  }
  // Writes every register a Draw describes, including those for features that are off, so nothing
  // of the previous draw in the same test leaks into the next one.
  void SetDraw(const Draw& d) {
    reg::VGT_DRAW_INITIATOR initiator;
    // Clearing the whole word first gives the bits that are not assigned below a defined value.
    initiator.value = 0;
    initiator.prim_type = d.type;
    initiator.source_select = d.source;
    // Tessellation needs two registers to agree: the explicit major mode here and the output path
    // written further down. Both follow the one tessellated flag.
    initiator.major_mode = d.tessellated ? xenos::MajorMode::kExplicit : xenos::MajorMode::kImplicit;
    initiator.index_size = d.format;
    initiator.num_indices = d.count;
    regs_->Write(reg::VGT_DRAW_INITIATOR::kRegisterIndex, initiator.value);
    regs_->Write(reg::VGT_DMA_BASE, d.base);
    reg::VGT_DMA_SIZE size;
    size.value = 0;
    size.num_words = d.buffer_count == UINT32_MAX ? d.count : d.buffer_count;
    size.swap_mode = d.endian;
    regs_->Write(reg::VGT_DMA_SIZE::kRegisterIndex, size.value);
    regs_->Write(reg::VGT_MULTI_PRIM_IB_RESET_INDX::kRegisterIndex, d.reset_index);
    regs_->Write(reg::PA_SU_SC_MODE_CNTL::kRegisterIndex, d.reset_enable ? 1u << 21 : 0);
    regs_->Write(reg::VGT_OUTPUT_PATH_CNTL::kRegisterIndex, d.tessellated ? 1 : 0);
    regs_->Write(reg::VGT_HOS_CNTL::kRegisterIndex, d.tess_mode);
  }
  // Stores indices in host byte order, so a draw that reads them with Endian::kNone sees the
  // values as listed. Tests of byte swapping pass words that are already swapped.
  void Write16(const std::vector<uint16_t>& indices, uint32_t address = kIndices) {
    std::memcpy(memory().TranslatePhysical(address), indices.data(), indices.size() * 2);
    // Keeps the compiler from moving the store past the code that follows. The store can trigger a
    // write watch, and the next Process call depends on that having happened.
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  void Write32(const std::vector<uint32_t>& indices, uint32_t address = kIndices) {
    std::memcpy(memory().TranslatePhysical(address), indices.data(), indices.size() * 4);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  // Encodes the draw, then runs it on p, or on the default processor when p is null. The registers
  // keep the draw afterwards.
  bool Process(const Draw& d, PrimitiveProcessor::ProcessingResult& result, TestPrimitiveProcessor* p = nullptr) {
    SetDraw(d);
    return (p ? p : processor_.get())->Process(result);
  }

  std::unique_ptr<RegisterFile> regs_;
  std::unique_ptr<TestSharedMemory> shared_;
  std::unique_ptr<TestPrimitiveProcessor> processor_;
};

// True if some captured line contains text as a substring, so tests can match the stable part of a
// message.
bool LogHas(const orvix::test::LogCapture& log, const std::string& text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(PrimitiveProcessorTest, TheBuiltInIndexBufferHoldsExpansionStripsFansAndQuads) {
  // A strip is four 32-bit indices plus a restart value, 20 bytes. There are 65535 strips and the
  // last one needs no restart after it, hence the 4 bytes less.
  const size_t strips_size = 65535 * 20 - 4;
  EXPECT_EQ(processor_->builtin_ib_offset_expansion_strips(), 0u);
  EXPECT_EQ(processor_->builtin_ib_offset_fan_list(), strips_size);
  // The fan list serves up to 65535 vertices: 65533 triangles of three 16-bit indices make 393198
  // bytes. The quad list behind it holds 65535 / 4 = 16383 quads of six indices, which is 196596
  // bytes.
  EXPECT_EQ(processor_->builtin_ib_offset_quad_list(), strips_size + 393198);
  ASSERT_EQ(processor_->builtin.size(), strips_size + 393198 + 196596);
  // Offsets are in bytes from the start of the whole buffer; memcpy reads the index without
  // needing the byte vector to be aligned for it.
  auto u32 = [&](size_t offset) {
    uint32_t v;
    std::memcpy(&v, &processor_->builtin[offset], 4);
    return v;
  };
  auto u16 = [&](size_t offset) {
    uint16_t v;
    std::memcpy(&v, &processor_->builtin[offset], 2);
    return uint32_t(v);
  };
  // Vertex n of strip s has index 4 * s + n, so a shader can recover the guest primitive by
  // dividing by 4 and the corner from the remainder.
  const uint32_t strips[] = {0, 1, 2, 3, 0xFFFFFFFF, 4, 5, 6, 7, 0xFFFFFFFF, 8};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(u32(4 * i), strips[i]) << i;
  // The very last word is the fourth corner of strip 65534, which shows that no restart value
  // trails the buffer.
  EXPECT_EQ(u32(strips_size - 4), 65534u * 4 + 3);
  const uint32_t fans[] = {1, 2, 0, 2, 3, 0};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(u16(strips_size + 2 * i), fans[i]) << i;
  // Triangle i is {i + 1, i + 2, 0}. The last one, i = 65532, starts with 65533, six bytes before
  // the end of the fan list.
  EXPECT_EQ(u16(strips_size + 393198 - 6), 65533u);
  const uint32_t quads[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(u16(strips_size + 393198 + 2 * i), quads[i]) << i;

  // Only rectangle lists expanded: 21845 strips. Everything drawn natively: no buffer at all.
  auto rectangles_only = Make(false, true, true, true, true, false);
  // A rectangle takes three guest vertices, so 65535 vertices need 65535 / 3 = 21845 strips
  // instead of one per vertex as points do.
  EXPECT_EQ(rectangles_only->builtin.size(), 21845u * 20 - 4);
  // SIZE_MAX marks a section that was not built because the host draws that type itself.
  EXPECT_EQ(rectangles_only->builtin_ib_offset_fan_list(), SIZE_MAX);
  auto native = Make(true, true, true, true, true, true);
  EXPECT_TRUE(native->builtin.empty());
  EXPECT_EQ(native->builtin_ib_offset_expansion_strips(), SIZE_MAX);
}

// Draws without a guest index buffer, including counts too short for one primitive or with
// vertices left over. Such draws still succeed: incomplete primitives just add nothing to the host
// vertex count.
TEST_F(PrimitiveProcessorTest, NonIndexedDrawsOfShortCounts) {
  const size_t fans = processor_->builtin_ib_offset_fan_list();
  const size_t quads = processor_->builtin_ib_offset_quad_list();
  const size_t strips = processor_->builtin_ib_offset_expansion_strips();
  struct Case {
    const char* name;
    PrimitiveType type;
    uint32_t count;
    PrimitiveType host_type;
    VsType vs;
    // Worked counts: a fan of 5 is 3 triangles, 9 indices; a quad list of 7 has one whole quad, 6
    // indices; 7 rectangle vertices make 2 strips, 2 * 5 - 1 = 9; 3 points make 3 * 5 - 1 = 14. A
    // loop of 4 draws 5 vertices, and closing is 4, the host index of the extra one.
    uint32_t host_count, closing;
    Kind kind;
    size_t handle;
  } cases[] = {
      {"fan of 2", PrimitiveType::kTriangleFan, 2, PrimitiveType::kTriangleList, VsType::kPlainVertex, 0, 0,
       Kind::kBuiltinAuto, fans},
      {"fan of 5", PrimitiveType::kTriangleFan, 5, PrimitiveType::kTriangleList, VsType::kPlainVertex, 9, 0,
       Kind::kBuiltinAuto, fans},
      {"loop of 1", PrimitiveType::kLineLoop, 1, PrimitiveType::kLineStrip, VsType::kPlainVertex, 0, 0, Kind::kNone,
       SIZE_MAX},
      {"loop of 4", PrimitiveType::kLineLoop, 4, PrimitiveType::kLineStrip, VsType::kPlainVertex, 5, 4, Kind::kNone,
       SIZE_MAX},
      {"quad list of 7", PrimitiveType::kQuadList, 7, PrimitiveType::kTriangleList, VsType::kPlainVertex, 6, 0,
       Kind::kBuiltinAuto, quads},
      {"rectangle list of 7", PrimitiveType::kRectangleList, 7, PrimitiveType::kTriangleStrip, VsType::kRectangleList,
       9, 0, Kind::kBuiltinAuto, strips},
      {"rectangle list of 2", PrimitiveType::kRectangleList, 2, PrimitiveType::kTriangleStrip, VsType::kRectangleList,
       0, 0, Kind::kBuiltinAuto, strips},
      {"points", PrimitiveType::kPointList, 3, PrimitiveType::kTriangleStrip, VsType::kPointSprite, 14, 0,
       Kind::kBuiltinAuto, strips},
      {"triangle strip", PrimitiveType::kTriangleStrip, 5, PrimitiveType::kTriangleStrip, VsType::kPlainVertex, 5, 0,
       Kind::kNone, SIZE_MAX},
  };
  for (const Case& c : cases) {
    PrimitiveProcessor::ProcessingResult r;
    ASSERT_TRUE(Process({.type = c.type, .source = xenos::SourceSelect::kAutoIndex, .count = c.count}, r)) << c.name;
    EXPECT_EQ(r.guest_type, c.type) << c.name;
    EXPECT_EQ(r.host_type, c.host_type) << c.name;
    EXPECT_EQ(r.vs_type, c.vs) << c.name;
    EXPECT_EQ(r.guest_vertex_count, c.count) << c.name;
    EXPECT_EQ(r.host_vertex_count, c.host_count) << c.name;
    EXPECT_EQ(r.line_loop_closing_index, c.closing) << c.name;
    EXPECT_EQ(r.index_buffer_kind, c.kind) << c.name;
    EXPECT_EQ(r.host_index_buffer_handle, c.handle) << c.name;
    EXPECT_EQ(r.guest_index_base, 0u) << c.name;
    // In this table the cases that need another vertex shader are exactly those drawn from
    // expansion strips, and strips in one draw need restart to be kept apart. This holds even for
    // two rectangle vertices, where nothing is drawn.
    EXPECT_EQ(r.host_primitive_restart, c.vs != VsType::kPlainVertex) << c.name;
  }
  // A host that draws them all: unchanged.
  auto native = Make(true, true, true, true, true, true);
  for (PrimitiveType type : {PrimitiveType::kTriangleFan, PrimitiveType::kLineLoop, PrimitiveType::kQuadList,
                             PrimitiveType::kRectangleList, PrimitiveType::kPointList}) {
    PrimitiveProcessor::ProcessingResult r;
    ASSERT_TRUE(Process({.type = type, .source = xenos::SourceSelect::kAutoIndex, .count = 7}, r, native.get()));
    EXPECT_EQ(r.host_type, type);
    EXPECT_EQ(r.vs_type, VsType::kPlainVertex);
    EXPECT_EQ(r.host_vertex_count, 7u);
    EXPECT_EQ(r.index_buffer_kind, Kind::kNone);
  }
}

TEST_F(PrimitiveProcessorTest, IndexedDrawsOfTheGuestsBuffer) {
  orvix::test::LogCapture log;
  PrimitiveProcessor::ProcessingResult r;
  // The smaller of the two counts wins: 30 indices are asked for, the buffer holds 12, and both
  // the guest and host counts become 12.
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleList, .count = 30, .buffer_count = 12, .base = kIndices + 1}, r));
  EXPECT_EQ(r.guest_vertex_count, 12u);
  EXPECT_EQ(r.host_vertex_count, 12u);
  EXPECT_EQ(r.index_buffer_kind, Kind::kGuest);
  EXPECT_EQ(r.guest_index_base, kIndices);  // aligned down to the index size
  EXPECT_EQ(r.host_index_format, IndexFormat::kInt16);
  EXPECT_TRUE(LogHas(log, "30 vertices attempted to be drawn with an index buffer only containing 12"));

  // With 16-bit indices just the byte swap inside each half is kept. Reversing all four bytes thus
  // reduces to k8in16, and k16in32, which exchanges halves without touching their bytes, reduces
  // to no swap.
  struct Case {
    Endian guest, host;
  } endians[] = {{Endian::k8in16, Endian::k8in16}, {Endian::k8in32, Endian::k8in16}, {Endian::k16in32, Endian::kNone}};
  for (const Case& c : endians) {
    ASSERT_TRUE(Process({.count = 3, .endian = c.guest}, r));
    EXPECT_EQ(r.host_index_endian, c.host) << uint32_t(c.guest);
  }
  EXPECT_TRUE(LogHas(log, "32-bit endian swap mode 2 is used for 16-bit indices"));
  ASSERT_TRUE(Process({.format = IndexFormat::kInt32, .count = 3, .endian = Endian::k8in32}, r));
  EXPECT_EQ(r.host_index_format, IndexFormat::kInt32);
  EXPECT_EQ(r.host_index_endian, Endian::k8in32);

  // Expanded rectangles read the guest's indices in the vertex shader.
  ASSERT_TRUE(Process({.type = PrimitiveType::kRectangleList, .count = 6, .endian = Endian::k8in16}, r));
  EXPECT_EQ(r.index_buffer_kind, Kind::kBuiltinGuestIndices);
  // Six vertices are two rectangles: two strips of four with one restart between them.
  EXPECT_EQ(r.host_vertex_count, 9u);
  EXPECT_EQ(r.host_index_endian, Endian::k8in16);
  EXPECT_EQ(r.guest_index_base, kIndices);
}

TEST_F(PrimitiveProcessorTest, ResetIndicesOf16BitStrips) {
  PrimitiveProcessor::ProcessingResult r;
  // The host's own restart value.
  Write16({1, 2, 3, 0xFFFF, 4, 5, 6});
  // The reset index is already what the host restarts on, so the guest's buffer can be used
  // directly and no converted space is requested.
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleStrip, .count = 7, .reset_enable = true}, r));
  EXPECT_EQ(r.index_buffer_kind, Kind::kGuest);
  EXPECT_TRUE(r.host_primitive_restart);
  EXPECT_TRUE(processor_->requests.empty());

  // Another reset index: replaced by the restart value...
  Write16({1, 2, 3, kReset, 4, 5, 6});
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleStrip, .count = 7, .reset_enable = true, .reset_index = kReset},
                      r));
  EXPECT_EQ(r.index_buffer_kind, Kind::kConverted);
  EXPECT_EQ(r.host_index_format, IndexFormat::kInt16);
  EXPECT_TRUE(r.host_primitive_restart);
  ASSERT_EQ(processor_->requests.size(), 1u);
  // Replacing a reset index keeps each index in its slot, and the request asks for a destination
  // aligned like the guest address.
  EXPECT_TRUE(processor_->requests[0].coalign);
  EXPECT_EQ(processor_->requests[0].address, kIndices);
  EXPECT_EQ(processor_->Converted<uint16_t>(r.host_index_buffer_handle, 7),
            (std::vector<uint16_t>{1, 2, 3, 0xFFFF, 4, 5, 6}));

  // ...widened to 32 bits when 0xFFFF is a real index too.
  Write16({0xFFFF, 2, 3, kReset, 4, 5, 6});
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleStrip, .count = 7, .reset_enable = true, .reset_index = kReset},
                      r));
  EXPECT_EQ(r.host_index_format, IndexFormat::kInt32);
  // In 32-bit output the real index 0xFFFF stays distinct from the restart value 0xFFFFFFFF; in
  // 16-bit output the two would have been the same.
  EXPECT_EQ(processor_->Converted<uint32_t>(r.host_index_buffer_handle, 7),
            (std::vector<uint32_t>{0xFFFF, 2, 3, 0xFFFFFFFF, 4, 5, 6}));

  // Not present: the guest's buffer.
  Write16({1, 2, 3, 4});
  ASSERT_TRUE(Process({.type = PrimitiveType::kLineStrip, .count = 4, .reset_enable = true, .reset_index = kReset}, r));
  EXPECT_EQ(r.index_buffer_kind, Kind::kGuest);

  // A reset index that 16 bits cannot hold is no reset index.
  ASSERT_TRUE(Process(
      {.type = PrimitiveType::kTriangleStrip, .count = 7, .reset_enable = true, .reset_index = 0x011234}, r));
  EXPECT_EQ(r.index_buffer_kind, Kind::kGuest);
  EXPECT_FALSE(r.host_primitive_restart);

  // Lists are never split.
  for (PrimitiveType type : {PrimitiveType::kPointList, PrimitiveType::kLineList, PrimitiveType::kTriangleList,
                             PrimitiveType::kRectangleList, PrimitiveType::kQuadList}) {
    // A host that draws these types itself has no reason to convert for the primitive type, so a
    // converted buffer or a restart flag here could come just from the reset index.
    auto native = Make(true, true, true, true, true, true);
    ASSERT_TRUE(Process({.type = type, .count = 4, .reset_enable = true, .reset_index = kReset}, r, native.get()));
    EXPECT_FALSE(r.host_primitive_restart) << uint32_t(type);
    EXPECT_EQ(r.index_buffer_kind, Kind::kGuest) << uint32_t(type);
  }
}

TEST_F(PrimitiveProcessorTest, ResetIndicesOf32BitStripsAreComparedOnTheirLow24Bits) {
  // Big-endian guest words; the reset index 0x123456 with a stray top byte.
  auto be32 = [](uint32_t v) { return __builtin_bswap32(v); };
  // After swapping, 0xAB123456 matches the reset index because the top byte is ignored, and
  // 0x01000004 comes out as index 4 for the same reason.
  Write32({be32(1), be32(2), be32(0xAB123456), be32(3), be32(0x01000004)});
  const Draw draw{.type = PrimitiveType::kTriangleStrip, .format = IndexFormat::kInt32, .count = 5,
                  .endian = Endian::k8in32, .reset_enable = true, .reset_index = 0x123456};
  PrimitiveProcessor::ProcessingResult r;
  ASSERT_TRUE(Process(draw, r));
  EXPECT_EQ(r.index_buffer_kind, Kind::kConverted);
  EXPECT_EQ(r.host_index_endian, Endian::kNone);  // swapped here: the host takes 24-bit indices
  EXPECT_EQ(processor_->Converted<uint32_t>(r.host_index_buffer_handle, 5),
            (std::vector<uint32_t>{1, 2, 0xFFFFFFFF, 3, 4}));

  auto full = Make(true, false, false, false, false, false);
  ASSERT_TRUE(Process(draw, r, full.get()));
  EXPECT_EQ(r.host_index_endian, Endian::k8in32);  // the vertex shader swaps
  // Real indices stay in guest byte order with the top byte cleared. The restart value reads the
  // same in either byte order, so it needs no swap.
  EXPECT_EQ(full->Converted<uint32_t>(r.host_index_buffer_handle, 5),
            (std::vector<uint32_t>{be32(1), be32(2), 0xFFFFFFFF, be32(3), be32(4)}));
}

TEST_F(PrimitiveProcessorTest, TessellatedDrawsTruncate32BitIndicesTo24Bits) {
  auto be32 = [](uint32_t v) { return __builtin_bswap32(v); };
  // Just the first word has a top byte to lose: 0xFF000001 becomes 1, while 0x00ABCDEF already
  // fits in 24 bits.
  Write32({be32(0xFF000001), be32(2), be32(0x00ABCDEF)});
  const Draw draw{.type = PrimitiveType::kTriangleList, .format = IndexFormat::kInt32, .count = 3,
                  .endian = Endian::k8in32, .tessellated = true};
  PrimitiveProcessor::ProcessingResult r;
  ASSERT_TRUE(Process(draw, r));
  EXPECT_EQ(r.vs_type, VsType::kTessTriangleCpIndexed);
  EXPECT_TRUE(r.IsTessellated());
  EXPECT_EQ(r.index_buffer_kind, Kind::kConverted);
  EXPECT_EQ(r.host_index_endian, Endian::kNone);
  EXPECT_EQ(processor_->Converted<uint32_t>(r.host_index_buffer_handle, 3),
            (std::vector<uint32_t>{1, 2, 0xABCDEF}));
  // Cached like any conversion.
  ASSERT_TRUE(Process(draw, r));
  EXPECT_EQ(processor_->requests.size(), 1u);

  auto full = Make(true, false, false, false, false, false);
  ASSERT_TRUE(Process(draw, r, full.get()));
  // A host with full 32-bit indices gets the guest's words untouched, stray top byte included.
  EXPECT_EQ(r.index_buffer_kind, Kind::kGuest);
}

TEST_F(PrimitiveProcessorTest, IndexedConversionsOfFansLoopsAndQuads) {
  PrimitiveProcessor::ProcessingResult r;
  // The reset index splits the buffer into loops {1, 2} and {3, 4, 5}. Each is closed by repeating
  // its first index: the closing 1 takes the slot of the reset index and the closing 3 is
  // appended, so six input slots give seven output indices.
  Write16({1, 2, kReset, 3, 4, 5});
  ASSERT_TRUE(Process({.type = PrimitiveType::kLineLoop, .count = 6, .reset_enable = true, .reset_index = kReset}, r));
  EXPECT_EQ(r.host_type, PrimitiveType::kLineStrip);
  EXPECT_EQ(r.index_buffer_kind, Kind::kConverted);
  EXPECT_FALSE(r.host_primitive_restart);
  EXPECT_EQ(r.host_vertex_count, 7u);
  EXPECT_FALSE(processor_->requests.back().coalign);
  EXPECT_EQ(processor_->Converted<uint16_t>(r.host_index_buffer_handle, 7),
            (std::vector<uint16_t>{1, 2, 1, 3, 4, 5, 3}));

  // Quad lists are lists: the reset index is an index like any other.
  Write16({1, 2, kReset, 3, 4, 5, 6, 7});
  ASSERT_TRUE(Process({.type = PrimitiveType::kQuadList, .count = 8, .reset_enable = true, .reset_index = kReset}, r));
  EXPECT_EQ(processor_->Converted<uint16_t>(r.host_index_buffer_handle, r.host_vertex_count),
            (std::vector<uint16_t>{1, 2, kReset, 1, kReset, 3, 4, 5, 6, 4, 6, 7}));

  // 32-bit fans on a 24-bit host: swapped here.
  auto be32 = [](uint32_t v) { return __builtin_bswap32(v); };
  // Around the first index 7 the fan gives triangles {8, 9, 7} and {9, 10, 7}, with the hub last,
  // as in the built-in fan list.
  Write32({be32(7), be32(8), be32(9), be32(10)});
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .format = IndexFormat::kInt32, .count = 4,
                       .endian = Endian::k8in32},
                      r));
  EXPECT_EQ(r.host_index_endian, Endian::kNone);
  EXPECT_EQ(processor_->Converted<uint32_t>(r.host_index_buffer_handle, 6),
            (std::vector<uint32_t>{8, 9, 7, 9, 10, 7}));
}

TEST_F(PrimitiveProcessorTest, ConvertedIndicesAreCachedUntilAGuestWriteOrTheFrameEnds) {
  Write16({1, 2, 3, 4, 5, 6, 7, 8});
  const Draw fan{.type = PrimitiveType::kTriangleFan, .count = 8};
  PrimitiveProcessor::ProcessingResult first, again;
  ASSERT_TRUE(Process(fan, first));
  ASSERT_TRUE(Process(fan, again));
  EXPECT_EQ(processor_->requests.size(), 1u);
  EXPECT_EQ(again.host_index_buffer_handle, first.host_index_buffer_handle);
  // A cache hit must refill the whole result, not just the handle: 8 vertices give 6 triangles, 18
  // indices.
  EXPECT_EQ(again.host_vertex_count, 18u);
  EXPECT_EQ(again.index_buffer_kind, Kind::kConverted);

  // A plain store into the indices, seen through the runtime's watches.
  *memory().At<be<uint16_t>>(memory::kFirstPhysicalView + kIndices + 6) = uint16_t(0x0900);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ASSERT_TRUE(Process(fan, again));
  EXPECT_EQ(processor_->requests.size(), 2u);
  EXPECT_EQ(processor_->Converted<uint16_t>(again.host_index_buffer_handle, 6),
            (std::vector<uint16_t>{2, 3, 1, 3, 9, 1}));

  // A store outside the indices, even in their 256 KiB bucket, keeps the entry.
  ASSERT_TRUE(Process(fan, again));
  EXPECT_EQ(processor_->requests.size(), 2u);
  *memory().At<be<uint32_t>>(memory::kFirstPhysicalView + kIndices + 0x20000) = 1u;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ASSERT_TRUE(Process(fan, again));
  EXPECT_EQ(processor_->requests.size(), 2u);

  processor_->ClearPerFrameCache();
  ASSERT_TRUE(Process(fan, again));
  EXPECT_EQ(processor_->requests.size(), 3u);

  // Other conversions of the same range are other entries.
  ASSERT_TRUE(Process({.type = PrimitiveType::kLineLoop, .count = 8}, again));
  EXPECT_EQ(processor_->requests.size(), 4u);
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 7}, again));
  EXPECT_EQ(processor_->requests.size(), 5u);
}

TEST_F(PrimitiveProcessorTest, SmallConversionsBypassTheCache) {
  // The limit is inclusive: 99 indices are converted on both draws, 100 indices once and then
  // found in the cache, which makes 2 + 1 requests.
  ASSERT_TRUE(cvars::primitive_processor_cache_min_indices.set(100));
  PrimitiveProcessor::ProcessingResult r;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 99}, r));
  EXPECT_EQ(processor_->requests.size(), 2u);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 100}, r));
  EXPECT_EQ(processor_->requests.size(), 3u);
  // The setting is global to the process, so it is put back to 0 for the tests that run
  // afterwards.
  ASSERT_TRUE(cvars::primitive_processor_cache_min_indices.set(0));
}

TEST_F(PrimitiveProcessorTest, InvalidationDropsEntriesOfTheBucketsTouched) {
  PrimitiveProcessor::ProcessingResult r;
  // Across the bucket boundary at 0x140000.
  const uint32_t spanning = 0x140000 - 8;
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 16, .base = spanning}, r));
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 16, .base = kIndices}, r));
  ASSERT_EQ(processor_->requests.size(), 2u);
  EXPECT_EQ(processor_->MemoryInvalidationCallback(0x180000, 4, true), memory::kNothingInvalidated);
  // An inexact invalidation may drop the whole bucket, and the range returned says so: the 4 bytes
  // grow to 0x140000 with length 0x40000.
  const auto dropped = processor_->MemoryInvalidationCallback(0x140010, 4, false);
  EXPECT_EQ(dropped.first, 0x140000u);
  EXPECT_EQ(dropped.second, 0x40000u);
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 16, .base = spanning}, r));
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 16, .base = kIndices}, r));
  // Just the spanning entry is converted again. The one at kIndices lies wholly in the bucket
  // before the invalidated one and is still cached.
  EXPECT_EQ(processor_->requests.size(), 3u);
  // Exact: only entries the bytes overlap.
  EXPECT_EQ(processor_->MemoryInvalidationCallback(kIndices + 32, 4, true), memory::kNothingInvalidated);
  EXPECT_EQ(processor_->MemoryInvalidationCallback(kIndices + 30, 2, true), (std::pair<uint32_t, uint32_t>{kIndices + 30, 2}));
  // An empty range and one that starts at the end of physical memory are accepted and report that
  // nothing was invalidated.
  EXPECT_EQ(processor_->MemoryInvalidationCallback(0, 0, false), memory::kNothingInvalidated);
  EXPECT_EQ(processor_->MemoryInvalidationCallback(0x20000000, 4, false), memory::kNothingInvalidated);
}

// The primitive processor drops its whole 256 KiB bucket on a guest store; the shared memory only
// up to its GPU-written pages. Only what both let go of loses its watch: resolved data stays valid
// and watched, and so do guest pages the shared memory kept.
TEST_F(PrimitiveProcessorTest, AStoreIntoACachedIndexBufferLiftsOnlyWhatBothCachesDropped) {
  const uint32_t page = memory::page_size();
  const uint32_t resolved = kIndices + 8 * page;   // written by the GPU
  const uint32_t guest_data = kIndices + 32 * page;  // uploaded guest data
  shared_->RangeWrittenByGpu(resolved, page);
  ASSERT_TRUE(shared_->RequestRange(guest_data, page));
  // Forgets the upload made by the setup, so that whatever appears in the list later is an upload
  // caused by an invalidation.
  shared_->uploads.clear();
  PrimitiveProcessor::ProcessingResult r;
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 16}, r));
  // The second draw has to hit the cache. Otherwise the new conversion after the store would prove
  // nothing about the entry being dropped.
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 16}, r));
  ASSERT_EQ(processor_->requests.size(), 1u) << "cached";

  Write16({1, 2, 3});  // a plain guest store into the index buffer
  // Both caches have let go of the index page itself, so its watch is gone until the next draw
  // uses it.
  EXPECT_FALSE(memory().IsPhysicalWriteWatched(kIndices));
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 16}, r));
  EXPECT_EQ(processor_->requests.size(), 2u) << "the cached conversion was dropped";
  EXPECT_EQ(processor_->Converted<uint16_t>(r.host_index_buffer_handle, 3), (std::vector<uint16_t>{2, 3, 1}));

  ASSERT_TRUE(shared_->RequestRange(resolved, page));
  ASSERT_TRUE(shared_->RequestRange(guest_data, page));
  EXPECT_TRUE(shared_->uploads.empty()) << "neither the resolved nor the guest page was invalidated";
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(resolved));
  EXPECT_TRUE(memory().IsPhysicalWriteWatched(guest_data));

  // The kept watch still sees the guest's next store there.
  memory().TranslatePhysical(guest_data)[0] = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ASSERT_TRUE(shared_->RequestRange(guest_data, page));
  ASSERT_EQ(shared_->uploads.size(), 1u);
  // Exactly one page is uploaded again, the one holding the byte just stored.
  EXPECT_EQ(shared_->uploads[0], std::make_pair(guest_data / page, 1u));
}

TEST_F(PrimitiveProcessorTest, IndexRangesStayInsidePhysicalMemory) {
  orvix::test::LogCapture log;
  PrimitiveProcessor::ProcessingResult r;
  // Two 16-bit indices from 0x1FFFFFFE would end at 0x20000002, past physical memory. From
  // 0x1FFFFFFC they end exactly at 0x20000000, which is allowed.
  EXPECT_FALSE(Process({.count = 2, .base = 0x1FFFFFFE}, r));
  EXPECT_TRUE(LogHas(log, "Primitive processor: index buffer at 1FFFFFFE+4 runs past guest physical memory"));
  EXPECT_TRUE(Process({.count = 2, .base = 0x1FFFFFFC}, r));
  EXPECT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 2, .base = 0x1FFFFFFC}, r));
  // Rectangles whose indices are fetched by the vertex shader go through the same range check:
  // three indices need 6 bytes and just 2 remain.
  EXPECT_FALSE(Process({.type = PrimitiveType::kRectangleList, .count = 3, .base = 0x1FFFFFFE}, r));
  EXPECT_FALSE(Process({.count = 4, .base = 0x00800000}, r));  // not committed
  EXPECT_TRUE(LogHas(log, "Primitive processor: index buffer at 00800000+8 is not readable guest memory"));
}

// Index buffers that end where readable memory ends: any read past the last index would fault.
TEST_F(PrimitiveProcessorTest, ConversionsReadNoIndexPastTheBuffer) {
  constexpr uint32_t kEnd = 0x00400000;  // the committed memory ends here
  PrimitiveProcessor::ProcessingResult r;
  // The length changes by one index at a time, so the buffer's start moves through differing
  // alignments and the conversion meets many different leftover counts at its end. There is no
  // check beyond success, as a read past the end would fault.
  for (uint32_t count = 1; count <= 70; ++count) {
    for (IndexFormat format : {IndexFormat::kInt16, IndexFormat::kInt32}) {
      const uint32_t base = kEnd - count * (format == IndexFormat::kInt32 ? 4 : 2);
      for (PrimitiveType type : {PrimitiveType::kTriangleStrip, PrimitiveType::kTriangleFan, PrimitiveType::kLineLoop,
                                 PrimitiveType::kQuadList}) {
        // Enabling a reset index makes strips be searched for it, which also reads the guest's
        // indices.
        ASSERT_TRUE(Process({.type = type, .format = format, .count = count, .base = base, .reset_enable = true,
                             .reset_index = 0x7777},
                            r))
            << count;
      }
    }
  }
}

// A guest thread decommits and recommits the index buffer's page while draws convert it: the
// conversion reads the GPU's view, so it sees old or zero indices but never faults.
TEST_F(PrimitiveProcessorTest, ConversionsSurviveADecommitRaceOnTheIndices) {
  // As many 16-bit indices as fill exactly one page, the page the racer takes away.
  constexpr uint32_t kCount = memory::kPageSize / 2;
  std::vector<uint16_t> indices(kCount);
  for (uint32_t i = 0; i < kCount; ++i) indices[i] = uint16_t(i);
  const Draw fan{.type = PrimitiveType::kTriangleFan, .count = kCount, .reset_enable = true, .reset_index = kReset};
  {
    orvix::test::QuietLogging quiet;  // the draws warn of the decommitted buffer every round
    orvix::test::DecommitRacer racer(memory(), kIndices, memory::kPageSize);
    for (int round = 0; racer.KeepGoing(round, 4000); ++round) {
      PrimitiveProcessor::ProcessingResult r;
      // The result is deliberately not checked: a draw that meets the page while it is decommitted
      // may be refused. The round passes if it returns without a fault.
      Process(fan, r);
      // Each round converts again, into fresh host space.
      processor_->ClearPerFrameCache();
      processor_->buffers.clear();
      processor_->buffer_data.clear();
    }
    EXPECT_GT(racer.Stop(), 0u);
  }
  // Written after the racer's scope has ended, because decommitting does not preserve the page's
  // contents. The last draw shows that the processor still converts correctly after the race.
  Write16(indices);
  PrimitiveProcessor::ProcessingResult r;
  ASSERT_TRUE(Process(fan, r));
  EXPECT_EQ(processor_->Converted<uint16_t>(r.host_index_buffer_handle, 6), (std::vector<uint16_t>{1, 2, 0, 2, 3, 0}));
}

TEST_F(PrimitiveProcessorTest, DrawsThatCannotBeProcessedAreRefused) {
  struct Case {
    const char* name;
    Draw draw;
    // Matched as a substring, so where a message begins with changing details the table keeps just
    // its end.
    const char* message;
  } cases[] = {
      {"type 7", {.type = PrimitiveType(7), .count = 3}, "Unsupported primitive type 7"},
      {"type 16 tessellated", {.type = PrimitiveType(16), .count = 3, .tessellated = true},
       "Unsupported tessellation mode 0 for primitive type 16"},
      {"type 17 not tessellated", {.type = PrimitiveType::kTrianglePatch, .count = 3},
       "Unsupported primitive type 17"},
      {"adaptive triangle list", {.count = 3, .tessellated = true, .tess_mode = 2},
       "Unsupported tessellation mode 2 for primitive type 4"},
      {"adaptive patches from 16-bit indices", {.type = PrimitiveType::kTrianglePatch, .count = 3, .tessellated = true,
                                                .tess_mode = 2},
       "but 16-bit index buffer is provided by the guest."},
      {"adaptive patches without indices",
       {.type = PrimitiveType::kQuadPatch, .source = xenos::SourceSelect::kAutoIndex, .count = 4, .tessellated = true,
        .tess_mode = 2},
       "but no index buffer is provided by the guest."},
      {"immediate indices", {.source = xenos::SourceSelect::kImmediate, .count = 3},
       "Unsupported vertex index source 1"},
      {"immediate indices of expanded rectangles",
       {.type = PrimitiveType::kRectangleList, .source = xenos::SourceSelect::kImmediate, .count = 3},
       "Unsupported vertex index source 1"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps a message logged by an earlier case from satisfying this
    // one.
    orvix::test::LogCapture log;
    PrimitiveProcessor::ProcessingResult r;
    EXPECT_FALSE(Process(c.draw, r)) << c.name;
    EXPECT_TRUE(LogHas(log, c.message)) << c.name;
  }
  // Adaptive patches from 32-bit indices go ahead, with no reset index.
  PrimitiveProcessor::ProcessingResult r;
  ASSERT_TRUE(Process({.type = PrimitiveType::kTrianglePatch, .format = IndexFormat::kInt32, .count = 3,
                       .reset_enable = true, .tessellated = true, .tess_mode = 2},
                      r));
  EXPECT_EQ(r.vs_type, VsType::kTessTrianglePatchIndexed);
  // Primitive reset is switched on in the registers, yet the result must not carry it: adaptive
  // patches use their 32-bit index buffer without restarts.
  EXPECT_FALSE(r.host_primitive_restart);
}

TEST_F(PrimitiveProcessorTest, FailedHostBuffersAndUploadsSkipTheDraw) {
  orvix::test::LogCapture log;
  PrimitiveProcessor::ProcessingResult r;
  processor_->fail_requests = true;
  EXPECT_FALSE(Process({.type = PrimitiveType::kTriangleFan, .count = 5}, r));
  processor_->fail_requests = false;
  ASSERT_TRUE(Process({.type = PrimitiveType::kTriangleFan, .count = 5}, r));  // nothing was cached
  // One refused request and one that succeeded. Had the failure left a cache entry, the second
  // draw would have reused it and requested nothing.
  EXPECT_EQ(processor_->requests.size(), 2u);

  shared_->fail_uploads = true;
  // An address no earlier draw in this test used, so its page is not valid yet and needs the
  // upload that now fails. Three 16-bit indices account for the 0x6 bytes in the message.
  EXPECT_FALSE(Process({.count = 3, .base = 0x00200000}, r));
  EXPECT_TRUE(LogHas(log, "PrimitiveProcessor: Failed to request index buffer 0x00200000, 0x6 bytes needed, in the "
                          "shared memory"));
}

}  // namespace
}  // namespace orvix::graphics
