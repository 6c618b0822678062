// Copies for the game of what the processing engine holds: a summary of every geometry with its
// vertex, outline and link copies, a summary of every portal, and a source's path points. The
// copies are engine heap blocks that the game hands back to the release routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::sound {

struct SoundGeometrySummary {
  orvix::be<uint32_t> id;
  orvix::be<uint32_t> vertex_count;
  orvix::be<uint32_t> vertices;  // 16 bytes each, 0 when none or no block
  orvix::be<uint32_t> anchor_count;
  orvix::be<uint32_t> anchors;  // 12 bytes each
  orvix::be<uint32_t> link_count;
  orvix::be<uint32_t> links;  // 20 bytes each
  orvix::be<uint32_t> stacked;
  orvix::be<float> floor;
  orvix::be<float> ceiling;
  orvix::be<uint32_t> above_id;  // all ones for none
  orvix::be<uint32_t> below_id;
  orvix::be<uint32_t> id_again;
};
static_assert(offsetof(SoundGeometrySummary, link_count) == 20 && offsetof(SoundGeometrySummary, above_id) == 40);
static_assert(sizeof(SoundGeometrySummary) == 52);

struct SoundVertexCopy {
  orvix::be<float> x, y;
  orvix::be<uint32_t> word;
  orvix::be<float> value;
};
static_assert(sizeof(SoundVertexCopy) == 16);
struct SoundAnchorCopy {
  orvix::be<uint32_t> closed;
  orvix::be<int32_t> first_id;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(SoundAnchorCopy) == 12);
struct SoundLinkCopy {
  orvix::be<int32_t> a_id, b_id;
  orvix::be<float> value;
  orvix::be<int32_t> id;
  orvix::be<uint32_t> last;
};
static_assert(sizeof(SoundLinkCopy) == 20);

struct SoundPortalSummary {
  orvix::be<uint32_t> home, linked;
  orvix::be<float> x1, y1, x2, y2;
  orvix::be<float> low, high;
  orvix::be<uint32_t> word;
  orvix::be<uint32_t> portal;
};
static_assert(offsetof(SoundPortalSummary, low) == 24 && sizeof(SoundPortalSummary) == 40);

// Each answers the number of summaries written; out takes the array (0 for none).
uint32_t SoundProcGeometrySnapshot(uint32_t engine, uint32_t out);
void SoundProcGeometrySnapshotFree(uint32_t engine, uint32_t array_word, uint32_t count);
uint32_t SoundProcPortalSnapshot(uint32_t engine, uint32_t out);
void SoundProcSnapshotFree(uint32_t engine, uint32_t array_word);
// Path A's point count with out 0 or max 0; else the x, y pairs of at most max points copied.
uint32_t SoundSourcePathPointsGet(uint32_t engine, uint32_t context, uint32_t client, uint32_t out, uint32_t max);

// The entries: the group's section, 0 without an engine, and the caller's words and buffers
// written only where guest memory takes them.
uint32_t SoundApiBGeometrySnapshot(uint32_t out);
void SoundApiBGeometrySnapshotFree(uint32_t array_word, uint32_t count);
uint32_t SoundApiBPortalSnapshot(uint32_t out);
void SoundApiBSnapshotFree(uint32_t array_word);
uint32_t SoundApiBSourcePathPoints(uint32_t context, uint32_t client, uint32_t out, uint32_t max);

}  // namespace tarn::sound
