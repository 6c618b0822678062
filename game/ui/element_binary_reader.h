// The binary interface document reader: opens a document's file through the data source's file
// source and the root's stream reader, checks the header, and fills the document record by record.
// The format has no lengths around the objects' records, so every record must be known; a file
// that breaks the format (a count past its bound, an unknown node type, an object the factories do
// not make, a read past the end of the file) is rejected as a whole: the reader is left invalid
// and the document it filled is discarded by its loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "game/ui/element_records.h"

namespace tarn::ui {

// The file a reader opens: its path, the data source's file source it reads through, whether it is
// open, and whether a read has passed the file's end (the missing bytes were delivered as zeros).
struct ElementInputFile {
  be<uint32_t> class_table;
  ElementNarrowString path;
  be<uint32_t> file_source;  // ElementFileSource, not owned
  uint8_t open;
  uint8_t end_of_file;
  uint8_t padding[2];
};
static_assert(offsetof(ElementInputFile, file_source) == 32 && offsetof(ElementInputFile, end_of_file) == 37);
static_assert(sizeof(ElementInputFile) == 40);

// File source class slots (the game's InterfaceStream has them): 0 delete, 1 Open(path) -> bool,
// 2 Close(), 3 Read(destination, count) -> the bytes read.
enum ElementFileSourceSlot : uint32_t {
  kFileSourceSlotDelete = 0,
  kFileSourceSlotOpen = 1,
  kFileSourceSlotClose = 2,
  kFileSourceSlotRead = 3,
};
// The data source's slot 1: CreateFile() -> a new file source, the caller's.
inline constexpr uint32_t kDataSourceSlotCreateFile = 1;

// Stream reader slots, in the order the loaders use them.
enum ElementStreamSlot : uint32_t {
  kStreamReaderSlotDelete = 0,
  kStreamReaderSlotReadBool = 1,
  kStreamReaderSlotReadFloat = 2,
  kStreamReaderSlotReadU8 = 3,
  kStreamReaderSlotReadS8 = 4,
  kStreamReaderSlotReadU16 = 5,
  kStreamReaderSlotReadS16 = 6,
  kStreamReaderSlotReadU32 = 7,
  kStreamReaderSlotReadS32 = 8,
  kStreamReaderSlotReadChars16 = 9,
  kStreamReaderSlotReadBytes = 10,
};
// The stream factory's slot 1: CreateStream() -> a new stream reader without source.
inline constexpr uint32_t kStreamFactorySlotCreate = 1;
// The reader factory's slots: 0 delete, 1 CreateReaderA(context, name, element list), the markup
// reader; 2 CreateReaderB(document, base text, document list).
inline constexpr uint32_t kReaderFactorySlotCreateA = 1;
inline constexpr uint32_t kReaderFactorySlotCreateB = 2;

struct ElementBinaryReader {
  be<uint32_t> class_table;  // g_element_visitor_table (ElementVisitorSlot)
  be<uint32_t> document;
  ElementNarrowString base_text;
  be<uint32_t> document_list;  // the system base's ElementDocumentList
  be<uint32_t> unresolved;
  be<uint32_t> file_source;   // owned
  be<uint32_t> input_file;    // ElementInputFile, owned
  be<uint32_t> input_stream;  // ElementStreamReader, owned
  be<uint32_t> invalid;       // not 0 once the file broke the format
};
static_assert(offsetof(ElementBinaryReader, base_text) == 8 && offsetof(ElementBinaryReader, document_list) == 36);
static_assert(offsetof(ElementBinaryReader, input_stream) == 52 && sizeof(ElementBinaryReader) == 60);

// The header's fixed values: the signature, the tag's top byte and the version.
inline constexpr char kDocumentSignature[] = "ELDOC";
inline constexpr uint32_t kDocumentSignatureBytes = 5;
inline constexpr uint32_t kDocumentTagByte = 0xAB;
inline constexpr uint32_t kDocumentVersion = 6;
// The folder of a document's resources, under the reader's base text.
inline constexpr char kDocumentResourceFolder[] = "res/";
// The format's bounds: the most extra words of a shared resource record, the largest count of a
// vector reservation, and the longest text a record may carry.
inline constexpr uint32_t kSharedResourceMaxWords = 15;
inline constexpr uint32_t kDocumentMaxCount = 0x3FFFFFFF;
inline constexpr uint32_t kDocumentMaxText = 1u << 16;

extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_input_file_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_game_stream_table;
extern bridge::PlacedGuestGlobal<ElementClassTable> g_element_reader_factory_table;
// The visitor table (the reader's class), the input file's, the game stream's and the reader
// factory's tables.
void ElementBinaryReaderTablesStaticInit();

// The input file over a file source; Read zero-fills what the source does not deliver and then
// keeps the end-of-file state.
uint32_t ElementInputFileCreate(std::string_view path, uint32_t file_source);
uint32_t ElementInputFileOpen(uint32_t file);
void ElementInputFileRead(uint32_t file, uint32_t destination, uint32_t count);
void ElementInputFileClose(uint32_t file);
uint32_t ElementInputFileDeletingDtor(uint32_t file, uint32_t flags);

// The game's stream reader (ElementStreamReader; its source an ElementInputFile): 2- and 4-byte
// numbers least significant byte first, bytes and 16-bit units as stored.
uint32_t ElementGameStreamCreate();
// The framework's reader factory and the game's stream factory's creation operations.
uint32_t ElementReaderFactoryCreateReaderB(uint32_t factory, uint32_t document, uint32_t base_text, uint32_t list);
uint32_t ElementGameStreamFactoryCreateStream(uint32_t factory);

uint32_t ElementBinaryReaderCtor(uint32_t reader, uint32_t document, uint32_t base_text, uint32_t list);
uint32_t ElementBinaryReaderDeletingDtor(uint32_t reader, uint32_t flags);
// Opens the base text + name through a new file source; true when open with its header accepted.
bool ElementReaderParse(uint32_t reader, std::string_view name);
void ElementReaderClose(uint32_t reader);
bool ElementReaderHeaderCheck(uint32_t reader);
// The visitor's document operation: reads the document record into the document.
void ElementBinaryVisitDocument(uint32_t reader, uint32_t document);
// Whether the file broke the format (the document must not be kept).
bool ElementReaderInvalid(uint32_t reader);

}  // namespace tarn::ui
