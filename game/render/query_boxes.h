// The occlusion query box set: the unit box's vertex and index buffers and two pools of GPU
// occlusion queries, the plain pool serving while the device record's query-count word is 0, the
// counted pool while it is not. The scene renderer's query set is one; the interface's global set
// is taken down and built again when the EDRAM surfaces change. The occlusion pass draws boxes
// with it: QueryBoxPassBegin once, then QueryBoxDraw for each box inside its query.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/vectors.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

enum QueryBoxPool : uint32_t { kPlainQueries = 0, kCountedQueries = 1, kQueryBoxPoolCount = 2 };

struct QueryBoxSet {
  orvix::be<uint32_t> vertex_buffer;  // GpuBufferRecord of the 8 corners (one reference), or 0
  orvix::be<uint32_t> index_buffer;   // GpuBufferRecord of the 36 indices (one reference), or 0
  core::U32Vector queries[kQueryBoxPoolCount];  // by QueryBoxPool
};
static_assert(offsetof(QueryBoxSet, index_buffer) == 4 && offsetof(QueryBoxSet, queries) == 8);
static_assert(sizeof(QueryBoxSet) == 32);

// A box to draw: its low corner, then its high corner.
struct QueryBox {
  orvix::be<float> min[3];
  orvix::be<float> max[3];
};
static_assert(sizeof(QueryBox) == 24);

// The box corners: the unit box around the origin, corner values kBoxLow and kBoxHigh.
struct QueryBoxVertex {
  orvix::be<float> x, y, z;
};
static_assert(sizeof(QueryBoxVertex) == 12);

inline constexpr uint32_t kQueryBoxVertexCount = 8;
inline constexpr uint32_t kQueryBoxIndexCount = 36;  // twelve triangles of a list
inline constexpr uint32_t kQueryBoxVertexStride = sizeof(QueryBoxVertex);
inline constexpr uint32_t kQueryBoxVertexBytes = kQueryBoxVertexCount * kQueryBoxVertexStride;
inline constexpr uint32_t kQueryBoxBufferFlags = 159;
inline constexpr uint32_t kQuerySetFirstQueries = 100;
inline constexpr uint32_t kGpuOcclusionQuery = 9;
// The pass's shader, declaration and states, all render-side data.
inline constexpr uint32_t kQueryBoxShaderB = 1;        // entry of g_shader_table_b: the depth-only shader
inline constexpr uint32_t kQueryBoxDeclaration = 24;   // of the device record's declaration table
inline constexpr uint32_t kQueryBoxMatrixRegister = 4;  // the four view columns the shader reads
inline constexpr uint32_t kQueryBoxCullMode = 2;

extern bridge::PlacedGuestGlobal<QueryBoxSet> g_interface_surface_set;
// The scene renderer's set, or 0; the box draws use it.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_query_set;

// The pool that serves while the device record's query-count word is as it is now.
uint32_t QueryBoxPoolIndex();
// The guest address of the set's pool of that index (a core::U32Vector).
inline uint32_t QueryBoxPoolAddress(uint32_t set, uint32_t pool) {
  return set + uint32_t(offsetof(QueryBoxSet, queries)) + pool * uint32_t(sizeof(core::U32Vector));
}

// Clears the set, makes its first 100 queries and its box buffers. A set whose buffers could not be
// made keeps none and draws nothing; one short of queries serves the ones it has.
void QueryBoxSetInit(uint32_t set);
// Releases the set's buffer records, every query of both pools and the pools' storage, and clears
// them; the caller frees the set.
void QueryBoxSetRelease(uint32_t set);
// Makes n occlusion queries (over the query-count word, 1 while it is 0) into the pool that the
// word selects. A query the library cannot make, or one the pool cannot take, ends the run
// (logged); what was made stays.
void QueryPoolGrow(uint32_t set, uint32_t n);
// Makes and fills the set's two box buffers, each holding one reference. When either cannot be
// made or filled, neither is kept (logged).
void QueryBoxBuffersCreate(uint32_t set);
// Binds the box geometry of the renderer's query set for a run of box draws: the occlusion vertex
// shader and no pixel shader, the box declaration, the box vertices on stream 0 and the box
// indices; culling 2 and no depth writes.
void QueryBoxPassBegin();
// Draws the box (a QueryBox) with the bound box geometry: the unit box placed onto it through the
// renderer's view-projection, one list draw of 36 indices. Nothing for a set without buffers.
void QueryBoxDraw(uint32_t box);

}  // namespace tarn::render
