// Any bytes as native calls of a script: every native of the table, each called through a
// native-call node of the script machine with hostile argument words, on a current object that has
// every part. No native may fault, hang, break the game heap or take longer than kSlowCallLimit,
// whatever it is handed.
//
// Input: up to kMaxCalls calls, each a 2-byte native id of the table (big-endian, taken modulo the
// table's size; an id the table does not list names the next listed one), a signature byte (below
// 0xF0 the native's own code, else the next byte modulo 127 names any code), a result byte (kind in
// bits 0 to 2, bit 7 pushes) and, per argument word of the code, a kind byte and 4 value bytes
// (ArgumentKind; missing bytes are 0).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <bit>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/initializer_table.h"
#include "game/app/native_build_list.h"
#include "game/characters/playback/anim_manager.h"
#include "game/app/world_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/heap_block_index.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_services.h"
#include "game/physics/shape_list.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/data_archive_environment.h"
#include "tests/support/heap_walker.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::test {

struct FuzzNative {
  const char* name;
  uint32_t routine;
  uint32_t code;  // the native's own signature code; past 126 when it has none
  bool float_result;
};

// Every native of the program, from the list generated out of their registrations.
inline const std::vector<FuzzNative>& FuzzNatives() {
#define NATIVE(name, code, float_result) FuzzNative{#name, TARN_GUEST_ADDRESS(name), code, float_result},
  static const std::vector<FuzzNative> natives = {
#include "native_list.inc"
  };
#undef NATIVE
  return natives;
}

// A native of the table by its id: the next listed id at or after id (wrapping), its routine and
// the call shape the table gives it.
struct TableNative {
  uint32_t id;
  const char* name;
  uint32_t routine;
  uint32_t code;
  bool float_result;
};
inline TableNative TableNativeAt(uint32_t id) {
  for (uint32_t k = 0; k < script::kNativeCount; ++k) {
    const uint32_t at = (id + k) % script::kNativeCount;
    if (const app::NativeBuildRecord* r = app::NativeBuildRecordOf(at)) {
      return {at, r->routine_name.data(), app::NativeRoutineAt(at), r->shape.code,
              r->shape.kind == script::NativeResultKind::kFloat};
    }
  }
  std::abort();  // the table lists ids
}

inline constexpr uint32_t kMaxNativeCalls = 16;
inline constexpr uint32_t kFuzzNativeId = 300;  // a free id of the test's native table
inline constexpr uint32_t kOwnCodeBelow = 0xF0;
// Pages of the environment: one writable page with an unmapped one behind it, one read-only page,
// both pages at the high view's seam committed, and a range never committed.
inline constexpr uint32_t kScratchPage = 0x60000000;
inline constexpr uint32_t kReadOnlyPage = 0x60010000;
inline constexpr uint32_t kUnmappedRange = 0x60020000;
inline constexpr uint32_t kBelowSeamPage = orvix::memory::kHighViewStart - orvix::memory::kPageSize;
inline constexpr uint32_t kPage = orvix::memory::kPageSize;
inline constexpr uint32_t kForgedBytes = 256;
inline constexpr uint32_t kCodeBytes = 256;  // a native-call node and its six constants, then zeros
inline constexpr uint32_t kTopPage = 0xFFFFF000;  // the last page of guest memory, committed
inline constexpr uint32_t kEdgeBlockBytes = 40;   // a live block whose end and header words are edges
inline constexpr uint32_t kFreedBlocks = 4;
// A call that has not returned after this long is a hang; one past kSlowCallLimit is reported.
inline constexpr auto kWatchdogLimit = std::chrono::seconds(20);
inline constexpr auto kSlowCallLimit = std::chrono::milliseconds(100);
// The current object's type word: a part for every bit that builds one (transform with its saved
// half, level record, animation holder, shape record, physics side record, sound emitter, the
// record and child table of the extension).
inline constexpr uint32_t kEveryPartType =
    objects::ObjectTypeBits::kPlaced | objects::ObjectTypeBits::kFullTransform |
    objects::ObjectTypeBits::kSavedTransform | objects::ObjectTypeBits::kRenderObject |
    objects::ObjectTypeBits::kAnimation | objects::ObjectTypeBits::kOrientedBounds |
    objects::ObjectTypeBits::kLocalBox | objects::ObjectTypeBits::kBoundsBox | objects::ObjectTypeBits::kPhysicsSide |
    objects::ObjectTypeBits::kSoundRecord | objects::ObjectTypeBits::kRecord216 | objects::ObjectTypeBits::kChildTable;

enum ArgumentKind : uint8_t {
  kRaw,          // the value as it stands
  kSmall,        // its low byte: ids, indexes, flags
  kUnmapped,     // inside a range that is not committed
  kReadOnly,     // inside a read-only page
  kScratch,      // inside a writable page, near its end records run into unmapped memory
  kAtSeam,       // across or beside the high view's seam
  kWrongKind,    // a record of another kind: a VM record, the world, a block of the input's bytes
  kOddFloat,     // NaN, infinities, -0, the largest float, a denormal
  kHugeCount,    // counts and sizes far past any bound
  kPlainFloat,   // a float of moderate size
  kCurrentObject,
  kZero,
  kHeapBlock,    // inside a zeroed heap block
  kFreedBlock,   // inside a block the heap took back
  kBlockEdge,    // a live block's last words, or its header
  kTopOfMemory,  // the last bytes below 2^32, their page committed
  kObjectPart,   // inside the current object's transform or shape record, now and then misaligned
  kArgumentKinds
};

// The profile natives store their settings with an fsync, which a busy disk can hold past
// kSlowCallLimit: the sweep's game folder lives in memory where the machine has a memory file system.
inline std::filesystem::path NativeCallFolderBase() {
  const char* memory_fs = "/dev/shm";
  return ::access(memory_fs, W_OK | X_OK) == 0 ? std::filesystem::path(memory_fs) : std::filesystem::temp_directory_path();
}

class NativeCallEnvironment {
 public:
  NativeCallEnvironment() : watchdog_([this] { Watch(); }) {
    orvix::memory::Memory& m = env_.memory();
    const uint32_t singleton_page = script::kGameSingleton.address() & ~0xFFFFu;
    const uint32_t world_page = app::kCurrentWorld.address() & ~0xFFFFu;
    if (!m.Commit(singleton_page, 0x10000) || !m.Commit(world_page, 0x10000) || !m.Commit(kScratchPage, kPage) ||
        !m.Commit(kReadOnlyPage, kPage) || !m.Protect(kReadOnlyPage, kPage, orvix::memory::kProtectRead) ||
        !m.Commit(kBelowSeamPage, kPage) || !m.Commit(orvix::memory::kHighViewStart, kPage) ||
        !m.Commit(kTopPage, kPage)) {
      std::fprintf(stderr, "native call environment: no pages\n");
      std::abort();
    }
    // As the program starts: the image's static initialisers (the physics locks among them), then
    // the animation holder's standard tree.
    for (const orvix::console::StartupInitializer init : app::StartupInitializers()) init();
    script::InitGlobalHandlerTable();
    characters::AnimPlaybackStartup();
    vm_ = script::ScriptVmCreate();
    world_ = NewZeroed(sizeof(app::WorldRecord));
    forged_ = NewZeroed(kForgedBytes);
    heap_block_ = NewZeroed(kForgedBytes);
    object_ = objects::AllocObjectRecord();
    if (object_ != 0) orvix::console::GuestMemset(object_, 0, sizeof(objects::GameObject));
    code_ = NewZeroed(kCodeBytes);
    decoy_vm_ = NewZeroed(sizeof(script::ScriptVm));
    edge_block_ = NewZeroed(kEdgeBlockBytes);
    for (uint32_t& block : freed_) block = NewZeroed(kForgedBytes);
    if (vm_ == 0 || world_ == 0 || forged_ == 0 || heap_block_ == 0 || object_ == 0 || code_ == 0 ||
        decoy_vm_ == 0 || edge_block_ == 0 || std::find(std::begin(freed_), std::end(freed_), 0u) != std::end(freed_)) {
      std::fprintf(stderr, "native call environment: no heap\n");
      std::abort();
    }
    for (uint32_t block : freed_) core::HeapFreeLocked(block);
    *script::kGameSingleton = vm_;
    BuildEveryPart();
    const script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm_);
    stack_base_ = v.stack_base;
    stack_end_ = v.stack_end;
  }
  ~NativeCallEnvironment() {
    stop_.store(true);
    watchdog_.join();
  }
  NativeCallEnvironment(const NativeCallEnvironment&) = delete;
  NativeCallEnvironment& operator=(const NativeCallEnvironment&) = delete;

  // Calls the native at index (of FuzzNatives) with the code and argument words through a native-call
  // node of the VM.
  void Call(uint32_t index, uint32_t code, uint8_t result, const uint32_t* words) {
    const FuzzNative& native = FuzzNatives()[index];
    CallRoutine(native.name, native.routine, code, result, words);
  }
  void Call(const TableNative& native, uint32_t code, uint8_t result, const uint32_t* words) {
    CallRoutine(native.name, native.routine, code, result, words);
  }

  // Calls routine with the code and argument words through a native-call node of the VM, on the
  // current object as the last call left it (KeepEveryPart).
  void CallRoutine(const char* name, uint32_t routine, uint32_t code, uint8_t result, const uint32_t* words) {
    script::ScriptVm& v = core::GuestRef<script::ScriptVm>(vm_);
    v.natives[kFuzzNativeId] = routine;
    reached_.insert(routine);
    v.self_object = object_;
    v.target_object = object_;
    v.stop_flag = 0;
    v.stack_base = stack_base_;  // a native may have been handed the VM as another record
    v.stack_end = stack_end_;
    v.stack_top = stack_base_;
    v.extra_arg_words = 0;
    *script::kGameSingleton = vm_;
    *app::kCurrentWorld = 0;  // a zeroed world record is no world: world_ is only a record of another kind
    tools::ScriptAssembler a;
    a.NativeCall(kFuzzNativeId, code, script::NativeResultKind(result & 7), (result & 0x80) != 0);
    for (uint32_t k = 0; k < script::NativeArity(code); ++k) {
      a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kInt32));
      a.Word(words[k]);
    }
    const std::optional<std::vector<uint8_t>> node = a.Finish();
    if (!node || node->size() > kCodeBytes) std::abort();
    orvix::console::GuestMemset(code_, 0, kCodeBytes);  // slot-0 nodes behind the node
    std::memcpy(&core::GuestRef<uint8_t>(code_), node->data(), node->size());
    const auto start = std::chrono::steady_clock::now();
    running_.store(name, std::memory_order_release);
    started_.store(start.time_since_epoch().count(), std::memory_order_release);
    script::VmDispatch(vm_, code_);
    running_.store(nullptr, std::memory_order_release);
    if (const auto took = std::chrono::steady_clock::now() - start; took > kSlowCallLimit) {
      std::fprintf(stderr, "native call: %s took %lld ms\n", name,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
      std::abort();
    }
    const uint32_t* end = words + script::NativeArity(code);
    KeepEveryPart(std::find(words, end, object_) != end);
  }

  // Whether p lies in the payload or header of a block the heap has handed out.
  static bool InLiveBlock(uint32_t p) {
    const uint32_t block = core::HeapBlockIndexAtOrBelow(p + core::kHeapPayloadOffset);
    return block != 0 && uint64_t(p) < uint64_t(block) + core::Block(block).size();
  }

  // How many distinct routines the calls so far have run.
  size_t natives_reached() const { return reached_.size(); }
  uint32_t object() const { return object_; }
  const objects::GameObject& current() const { return core::GuestRef<objects::GameObject>(object_); }
  uint32_t freed_block(uint32_t k) const { return freed_[k % kFreedBlocks]; }
  uint32_t edge_block() const { return edge_block_; }
  // The argument word of a kind and a value.
  uint32_t Argument(uint8_t kind, uint32_t value) const {
    static constexpr uint32_t kOddFloats[] = {0x7FC00000, 0x7F800001, 0x7F800000, 0xFF800000,
                                              0x80000000, 0x7F7FFFFF, 0x00000001, 0xFFFFFFFF};
    static constexpr uint32_t kHugeCounts[] = {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0x10000, 0xFFFF, 0x1000000};
    switch (kind % kArgumentKinds) {
      case kSmall: return value & 0xFF;
      case kUnmapped: return kUnmappedRange + (value & 0xFFFF);
      case kReadOnly: return kReadOnlyPage + (value & (kPage - 1));
      case kScratch: return kScratchPage + (value & (kPage - 1));
      case kAtSeam: return orvix::memory::kHighViewStart - 0x20 + (value & 0x3F);
      case kWrongKind: {
        const uint32_t records[] = {decoy_vm_, world_, forged_, forged_ + (value >> 8) % kForgedBytes};
        return records[value % std::size(records)];
      }
      case kOddFloat: return kOddFloats[value % std::size(kOddFloats)];
      case kHugeCount: return kHugeCounts[value % std::size(kHugeCounts)];
      case kPlainFloat: return std::bit_cast<uint32_t>(float(int16_t(value)) / 16.0f);
      case kCurrentObject: return object_;
      case kZero: return 0;
      case kHeapBlock: return heap_block_ + value % kForgedBytes;
      case kFreedBlock: {
        // Only a block that is still free: one the game has been handed since holds its records.
        for (uint32_t k = 0; k < kFreedBlocks; ++k) {
          const uint32_t block = freed_[(value + k) % kFreedBlocks];
          if (!InLiveBlock(block)) return block + (value >> 8) % kForgedBytes;
        }
        return kUnmappedRange + (value & 0xFFFF);
      }
      case kBlockEdge: {
        // Records that run past the block's end, or start in its header or just before it.
        const uint32_t edges[] = {edge_block_ + kEdgeBlockBytes - 4 * ((value >> 8) % 8), edge_block_ - 8,
                                  edge_block_ - 4, edge_block_ - 16};
        return edges[value % std::size(edges)];
      }
      case kTopOfMemory: return 0xFFFFFFFFu - (value & 0x3F);
      case kObjectPart: {
        const objects::GameObject& o = current();
        const uint32_t parts[] = {o.transform, o.bounds};
        const uint32_t part = parts[value % std::size(parts)];
        return part == 0 ? 0 : part + ((value >> 8) & 0x3C) + ((value >> 16) % 8 == 0 ? (value >> 24) % 4 : 0);
      }
      default: return value;
    }
  }

  // The pages and blocks that calls write are given back as they were: zeroed, the forged block
  // filled with bytes.
  void Reset(const uint8_t* fill, size_t size) {
    // A freed block that the heap has handed out again is no edge any more: another is freed.
    for (uint32_t& block : freed_) {
      if (!InLiveBlock(block)) continue;
      block = NewZeroed(kForgedBytes);
      if (block == 0) std::abort();
      core::HeapFreeLocked(block);
    }
    orvix::console::GuestMemset(kScratchPage, 0, kPage);
    orvix::console::GuestMemset(heap_block_, 0, kForgedBytes);
    orvix::console::GuestMemset(world_, 0, sizeof(app::WorldRecord));
    orvix::console::GuestMemset(decoy_vm_, 0, sizeof(script::ScriptVm));
    for (uint32_t i = 0; i < kForgedBytes; ++i) {
      core::GuestRef<uint8_t>(forged_ + i) = size == 0 ? 0 : fill[i % size];
    }
  }

 private:
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  // Whether p is the payload of a block the heap handed out and has not taken back.
  static bool HandedOut(uint32_t p) {
    return p >= core::kHeapPayloadOffset && core::HeapBlockIndexAtOrBelow(p) == core::BlockOfPayload(p);
  }
  // Gives the current object every part its type word can build, and the physics side record
  // that the bit alone does not make.
  void BuildEveryPart() {
    objects::GameObjectApplyTypeWord(object_, kEveryPartType);
    const objects::GameObject& o = current();
    if (o.ext != 0 && (o.type & objects::ObjectTypeBits::kPhysicsSide)) {
      objects::ObjectExtension& e = core::GuestRef<objects::ObjectExtension>(o.ext);
      if (e.physics_side == 0) e.physics_side = physics::PhysicsSideRecordCreate(2);
    }
    std::memcpy(object_image_, &core::GuestRef<uint8_t>(object_), sizeof(object_image_));
  }
  // After a call: the object the next call runs on. One that the game's own code changed (a type
  // word, a part replaced) is consistent: what it lost is built again. One handed as an argument
  // may hold any bytes: its record before the call comes back, without the parts the game took
  // back meanwhile (their words and bits dropped), and those are built again.
  void KeepEveryPart(bool handed) {
    objects::GameObject& o = core::GuestRef<objects::GameObject>(object_);
    if (std::memcmp(&o, object_image_, sizeof(object_image_)) == 0) return;
    if (handed) {
      std::memcpy(&o, object_image_, sizeof(object_image_));
      using Bits = objects::ObjectTypeBits;
      const auto drop_freed = [&](orvix::be<uint32_t>& word, uint32_t bits) {
        if (word != 0 && !HandedOut(word)) {
          word = 0;
          o.type = o.type & ~bits;
        }
      };
      drop_freed(o.transform, Bits::kTransformBits | Bits::kPhysicsRep);
      drop_freed(o.render, Bits::kRenderObject);
      drop_freed(o.anim, Bits::kAnimation);
      drop_freed(o.bounds, Bits::kBoundsBits);
      drop_freed(o.ext, Bits::kExtension | Bits::kExtensionBits);
    }
    BuildEveryPart();
  }
  void Watch() {
    while (!stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const char* native = running_.load(std::memory_order_acquire);
      const auto since = std::chrono::steady_clock::duration(started_.load(std::memory_order_acquire));
      if (native != nullptr && std::chrono::steady_clock::now().time_since_epoch() - since > kWatchdogLimit) {
        std::fprintf(stderr, "native call watchdog: %s has not returned\n", native);
        std::abort();
      }
    }
  }

  DataArchiveEnvironment env_{NativeCallFolderBase()};
  uint32_t vm_ = 0;
  uint32_t world_ = 0;
  uint32_t forged_ = 0;
  uint32_t heap_block_ = 0;
  uint32_t object_ = 0;
  uint32_t code_ = 0;
  uint32_t decoy_vm_ = 0;  // a VM record that no call runs on
  uint32_t edge_block_ = 0;
  uint32_t freed_[kFreedBlocks] = {};
  alignas(objects::GameObject) uint8_t object_image_[sizeof(objects::GameObject)] = {};
  uint32_t stack_base_ = 0;
  uint32_t stack_end_ = 0;
  std::unordered_set<uint32_t> reached_;
  std::atomic<const char*> running_{nullptr};
  std::atomic<int64_t> started_{0};
  std::atomic<bool> stop_{false};
  std::thread watchdog_;
};

// Runs the calls of the input; the game heap's invariants hold after them.
inline void NativeCallInputRun(NativeCallEnvironment& env, const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto next = [&]() -> uint32_t { return at < size ? data[at++] : 0; };
  const auto word = [&]() -> uint32_t { return next() << 24 | next() << 16 | next() << 8 | next(); };
  env.Reset(data, size);
  for (uint32_t n = 0; n < kMaxNativeCalls && at < size; ++n) {
    const TableNative native = TableNativeAt((next() << 8 | next()) % script::kNativeCount);
    const uint32_t choice = next();
    uint32_t code = native.code;
    if (choice >= kOwnCodeBelow || code >= script::kNativeCodeCount) code = next() % script::kNativeCodeCount;
    const uint8_t result = uint8_t(next());
    uint32_t words[script::kMaxNativeArgs] = {};
    for (uint32_t k = 0; k < script::NativeArity(code); ++k) {
      const uint8_t kind = uint8_t(next());
      words[k] = env.Argument(kind, word());
    }
    env.Call(native, code, result, words);
  }
  if (const ::testing::AssertionResult heap = CheckHeapInvariants(); !heap) {
    std::fprintf(stderr, "native calls broke the game heap: %s\n", heap.message());
    std::abort();
  }
}

}  // namespace tarn::test
