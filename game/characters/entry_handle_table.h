// The character side's entry handle table, as the application's start-up and shutdown reach it.
#pragma once

namespace tarn::characters {

// Empties the entry handle table and dispatches its binding lists. Until the character update is
// part of the program it records its call only.
void EntryHandleTableReset();

}  // namespace tarn::characters
