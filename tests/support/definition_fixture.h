// Fixtures of the definition-object tests: the collector harness with the program's registered
// routines in its function table and the definition classes' image data written; a guest text
// stream over a guest buffer with a C stream's end (true only after a read found nothing);
// DefinitionReader and DefinitionWriter records over such streams; and a recording class, a copy
// of a class's table whose input and output declarations log their calls before they run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/types/class_slots.h"
#include "game/types/definition_records.h"
#include "tests/support/guest_text_stream.h"
#include "tests/support/heap_fixture.h"

namespace tarn::test {

struct RecordedCall {
  uint32_t slot;
  uint32_t first;
  uint32_t second;
  bool operator==(const RecordedCall&) const = default;
};

class DefinitionTest : public CollectorTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A stream holding text, with room for capacity bytes of written text in all.
  uint32_t NewTextStream(std::string_view text, uint32_t capacity = 0x10000);
  std::string StreamText(uint32_t stream);
  uint32_t NewReader(uint32_t stream, uint32_t definition_start = 0);
  uint32_t NewWriter(uint32_t stream, std::string_view prefix = "");
  // A guest text (a heap block) for a name argument.
  uint32_t GuestText(std::string_view text);

  // An object of class id whose table is the recording copy of class id's; its InitDefinition
  // runs (after the class table is set) with a cleared log.
  uint32_t NewRecordedObject(uint32_t id, uint32_t list = 0);
  // The recording class also logs the component-use masks it receives (slot 21), and passes
  // nothing on, and its MakeDefaultNames calls (slot 31) with the list's count at that moment.
  const std::vector<RecordedCall>& Recorded() const;
  void ClearRecorded();

  // Frees a block of the test's own under the heap lock.
  void Free(uint32_t block);

  // Fills the game heap and keeps the address space full, so that every allocation fails, until
  // ReleaseHeap.
  void ExhaustHeap();
  void ReleaseHeap();

 private:
  std::vector<uint32_t> filler_;
};

}  // namespace tarn::test
