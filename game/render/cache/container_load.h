// The shader cache's start-up load: the key list gives the directories, the index file their
// microcode ids, the microcode file the code from which every cached shader and program object is
// made before the first frame. Damaged files are refused as a whole or from the damage on; counts
// and sizes from the files are bounded by the bytes the file still holds.
#pragma once

#include <cstdint>

namespace tarn::render::cache {

inline constexpr uint32_t kReadBufferBytes = 131072;

// Loads the cache of the engine object in g_engine from its files.
void ResourceFileOpen();

// 1 when the read buffer was made (position and count 0), else 0.
uint32_t ReadBufferCreate(uint32_t object);
// Copies count bytes of the stream through the read buffer to destination; the bytes delivered.
uint32_t BufferedRead(uint32_t object, uint32_t stream, uint32_t destination, uint32_t count);
// 0 valid, 1 the file does not open, -1 damaged. The index header's stamp replaces the object's.
int32_t ReadSatxHeader(uint32_t object);
int32_t ReadSdfxHeader(uint32_t object);
// Puts both backups in place of the index and the microcode file: 1 when both were put back.
uint32_t ContainerRestoreBackups(uint32_t object);
// Fills the program entry's key from a key list line.
void ProgramKeyParse(uint32_t object, uint32_t line, uint32_t entry);
void ContainerLoadMicrocode(uint32_t object);
void NeededIdsCollect(uint32_t object, uint32_t vertex_list, uint32_t pixel_list);
void NeededIdsMarkLoaded(uint32_t object, uint32_t vertex_list, uint32_t pixel_list);
uint32_t SdfxFileReadAll(uint32_t object, uint32_t vertex_list, uint32_t pixel_list);
void LoadedObjectsAttach(uint32_t object, uint32_t vertex_list, uint32_t pixel_list);
// A shader record (one reference, its size counted) made from size bytes of microcode, or 0; a
// shader whose code does not span exactly size bytes is refused.
uint32_t VertexShaderFromMicrocode(uint32_t object, uint32_t microcode, uint32_t size);
uint32_t PixelShaderFromMicrocode(uint32_t object, uint32_t microcode, uint32_t size);
// A program pair holding the records' shaders (each one more reference), or 0.
uint32_t ProgramObjectCreate(uint32_t object, uint32_t vertex_record, uint32_t pixel_record);

}  // namespace tarn::render::cache
