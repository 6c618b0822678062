// The object services' long-lived records: the value kinds' routine table, the binding list
// record, the lookup lists record and the pending list; their start-up, the binding pass that
// dispatches every binding list the lookup lists name, their shutdown and their collector root.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

// Each 0 outside start-up to shutdown.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_binding_list_record;  // objects::BindingListRecord
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_lookup_lists;         // physics::LookupListsRecord
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_pending_list;         // core::ShortArray

// Fills the routine table, registers the parameter definitions' loader and creates the three
// records empty; then the entry handle table, the parameter-slot pool and the object id table.
void ObjectServicesStartup();
// Flushes the lookup lists, then dispatches each binding list they name (the count read again
// after every dispatch), emptying the binding record's list before each; empties the pending list.
void BindingListsPass();
// Frees the pending list, the lookup lists record and the binding list record (its entries
// released under the binding entry lock), each with its storage, each only when present.
void ObjectServicesShutdown();
// The collector root of the three records and the entry handle table.
void ObjectServicesGcMark();

}  // namespace tarn::characters
