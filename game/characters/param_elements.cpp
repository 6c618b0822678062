/*
 * Sizes, releases and marks a parameter element by walking its port array, a counted table of
 * 32-bit guest pointers.
 */
#include "game/characters/param_elements.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/objects/param_def.h"
#include "game/objects/param_entry.h"

namespace tarn::characters {

using core::GuestRef;
using objects::ParamElement;

namespace {

// Adds the state of the element's type and of each non-null port's binding type: 40 bytes for the
// type and ports of 8 and 12 give 60.
uint32_t ElementStateSize(uint32_t element) {
  const ParamElement& e = GuestRef<ParamElement>(element);
  uint32_t size = objects::ElementTypeStateSize(e.type);
  for (uint32_t q = 0; q < e.ports.count; ++q) {
    const uint32_t port = GuestRef<orvix::be<uint32_t>>(e.ports.data + 4 * q);
    if (port != 0) size += objects::BindingTypeStateSize(GuestRef<objects::ParamPort>(port).type);
  }
  return size;
}

}  // namespace

uint32_t ParamElementSize(uint32_t element) { return ElementStateSize(element); }

uint32_t ParamElementBlockSize(uint32_t element) { return ElementStateSize(element); }

// Frees the ports before the array that lists them; the element block itself stays. The cleared
// fields make a second release do nothing.
void ParamElementRelease(uint32_t element) {
  core::ByteArray& ports = GuestRef<ParamElement>(element).ports;
  for (uint32_t q = 0; q < ports.count; ++q) {
    const uint32_t port = GuestRef<orvix::be<uint32_t>>(ports.data + 4 * q);
    if (port != 0) core::HeapFreeLocked(port);
  }
  if (ports.data != 0) core::HeapFreeLocked(ports.data);
  ports.data = 0;
  ports.capacity = 0;
  ports.count = 0;
}

void GcMarkParamElement(uint32_t element) {
  if (!core::GcVisitObject(element)) return;
  core::ByteArray& ports = GuestRef<ParamElement>(element).ports;
  // The port pointers must be read through the relocated array address, not the old one.
  const uint32_t data = core::GcRelocateField(ports.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t q = 0; q < ports.count; ++q) core::GcRelocateField(GuestRef<orvix::be<uint32_t>>(data + 4 * q));
}

}  // namespace tarn::characters
