// What the program's generated registration unit defines and exports (a dynamic-symbol list): the
// image description, the table of (guest address, host function) pairs and the registration
// function that hands the same pairs to the runtime's registrar, one call each, in table order.
#pragma once

#include "orvix/runtime/function_table.h"
#include "orvix/runtime/image_info.h"

extern "C" {
extern const PPCImageInfo PPCImageConfig;
// Strictly ascending by guest address, ended by an entry with guest 0 and host null.
extern const FuncMappingEntry PPCFuncMappings[];
void tarnbrumo_RegisterFunctions(orvix::runtime::IModuleRegistrar* registrar);
}
