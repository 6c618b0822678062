/*
 * Answers part-service calls by recording them through core::LeastFormCallRecord, without changing
 * the part's own state. The GcMark functions also have MarkBlock visit the record's block, so the
 * collector sees the block while nothing inside it is followed here. GcMarkManagerListSlot takes a
 * slot instead of a record and rewrites it before marking.
 */
#include "game/objects/object_part_least_forms.h"

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

namespace {

// The record's block once; what it holds is its own subsystem's to visit.
void MarkBlock(uint32_t record) {
  // Plain numbers are skipped, so the marks can pass on their argument unchecked.
  if (record >= core::kGcPlainNumberLimit) core::GcVisitObject(record);
}

}  // namespace

void RenderObjectReset(uint32_t render_object) { core::LeastFormCallRecord("RenderObjectReset", render_object); }

void LoadedRecordReset(uint32_t record) { core::LeastFormCallRecord("LoadedRecordReset", record); }

void AnimPlaybackReset(uint32_t record, uint32_t object) {
  core::LeastFormCallRecord("AnimPlaybackReset", record, object);
}

// The call is recorded before the visit, so it shows up even when record is a plain number that
// MarkBlock skips.
void GcMarkAnimPlayback(uint32_t record) {
  core::LeastFormCallRecord("GcMarkAnimPlayback", record);
  MarkBlock(record);
}

void PhysicsBodyRelease(uint32_t representation) {
  core::LeastFormCallRecord("PhysicsBodyRelease", representation);
}

void GcMarkPhysicsRepKind0(uint32_t representation) {
  core::LeastFormCallRecord("GcMarkPhysicsRepKind0", representation);
  MarkBlock(representation);
}

void GcMarkPhysicsRepKind1(uint32_t representation) {
  core::LeastFormCallRecord("GcMarkPhysicsRepKind1", representation);
  MarkBlock(representation);
}

// extension is only recorded; nothing is read through it.
void PhysicsSideRecordReset(uint32_t record, uint32_t extension) {
  core::LeastFormCallRecord("PhysicsSideRecordReset", record, extension);
}

void GcMarkPhysicsSideRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkPhysicsSideRecord", record);
  MarkBlock(record);
}

void InstanceTableAdd(uint32_t table, uint32_t object) { core::LeastFormCallRecord("InstanceTableAdd", table, object); }

void GcMarkChildTable(uint32_t table) {
  core::LeastFormCallRecord("GcMarkChildTable", table);
  MarkBlock(table);
}

void GcMarkManagerListSlot(uint32_t slot) {
  orvix::be<uint32_t>& word = core::GuestRef<orvix::be<uint32_t>>(slot);
  // Relocation comes first, so the recorded word and the visited block are both the new address.
  const uint32_t record = core::GcRelocateField(word);
  core::LeastFormCallRecord("GcMarkManagerListSlot", slot, record);
  MarkBlock(record);
}

void GcMarkOwnerLink(uint32_t link) {
  core::LeastFormCallRecord("GcMarkOwnerLink", link);
  MarkBlock(link);
}

}  // namespace tarn::objects
