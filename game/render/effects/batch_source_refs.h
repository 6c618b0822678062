// The batch source's lifetime as the particle and instance code need it: references under the
// batch-source lock, the release of a source with its key arrays and child sources, the default
// keys of a fresh array, and the collector's mark routine.
#pragma once

#include <cstdint>

namespace tarn::render {

// 0 is ignored.
void BatchSourceAddRef(uint32_t source);
// At the last reference the source is freed with its key arrays, baked block and child sources.
void BatchSourceRelease(uint32_t source);
// Releases the storage of the source's twenty key arrays and its child emitters' forty.
void BatchSourceFreeKeyArrays(uint32_t source);
// KeyArrayInit(array, kind) and two keys {a, b, c, 0, 0} at times 0 and 1 with words 6 and 10. x is
// not read.
void KeyArrayInitDefault(uint32_t x, uint32_t array, uint32_t kind, float a, float b, float c);
// The collector's mark routine of a source; word is the source's baked-block word, not read.
void GcMarkBatchSource(uint32_t source, uint32_t word);

}  // namespace tarn::render
