// Steps that the save operations share: completion records with their event, the save file's
// opening, and reading a listed save's header and words.
#pragma once

#include <cstdint>

namespace tarn::save {

// Zeroes the completion record at record and puts a new event into it; the event, 0 when none
// could be made.
uint32_t CompletionArm(uint32_t record);
// Closes the event of the manager's completion record and zeroes the event word.
void CompletionDisarm(uint32_t manager);
// The manager's completion record.
uint32_t ManagerCompletion(uint32_t manager);
// The manager's ContentDataRecord.
uint32_t ManagerContent(uint32_t manager);

// Opens the save file of name (usable) in the package opened under the manager's root name, for
// reading (share 7, open existing) or writing (create always); the handle or 0xFFFFFFFF.
uint32_t SaveFileOpen(uint32_t manager, uint32_t name, bool write);

// Opens entry index's file, takes its write time and reads its header and words into the entry;
// clears the entry's not-loaded flag when they were whole. The caller holds the storage lock and
// has opened the package.
void SaveEntryReadFile(uint32_t manager, uint32_t index);

}  // namespace tarn::save
