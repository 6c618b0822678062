#include "game/types/typed_loader_tables.h"

#include "game/core/least_form_calls.h"

namespace tarn::types {

void TypedLoaderTablesCreate() { core::LeastFormCallRecord("TypedLoaderTablesCreate", 0); }
void TypedLoaderTablesFree() { core::LeastFormCallRecord("TypedLoaderTablesFree", 0); }
void GcMarkTypedLoaderTables() { core::LeastFormCallRecord("GcMarkTypedLoaderTables", 0); }
void MediaManagerClear(uint32_t mode) { core::LeastFormCallRecord("MediaManagerClear", mode); }

}  // namespace tarn::types
