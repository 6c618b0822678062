// The locale: the table file of localized texts for the console's language (lsbl_table.h) and a
// default name text, built once at core start-up, with fallbacks to English and then the other
// languages; and the language-dependent formatting of numbers, dates and times.
//
// Language ids are the console's, 1 (English) to 9; anything else counts as 1. The current
// language is cached in one word (−1 until first read), which the script natives' routine
// GetConsoleLanguageCached owns and the locale routines also fill.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kLocalePathPrefixBytes = 256;
inline constexpr uint32_t kLanguageEnglish = 1;
inline constexpr uint32_t kLanguageJapanese = 2;
inline constexpr uint32_t kLanguageGerman = 3;
inline constexpr uint32_t kLanguageCount = 9;
inline constexpr int32_t kLanguageNotRead = -1;
// A language's table file: the prefix, the language's name (by id; 0 is not a language), the ending.
inline constexpr char kLocalePathPrefix[] = "game:\\Text\\";
inline constexpr char kLocaleFileEnding[] = ".lsbl";
inline constexpr const char* kLanguageNames[kLanguageCount + 1] = {"",        "English", "Japanese", "German",  "French",
                                                                   "Spanish", "Italian", "Korean",   "Chinese", "Portuguese"};

struct Locale {
  char path_prefix[kLocalePathPrefixBytes];  // start of every table file path, zero-terminated
  orvix::be<uint32_t> default_name;          // 16-bit text in the game heap
  orvix::be<uint32_t> table;                 // LsblTableOpen handle, 0 when none
};
static_assert(offsetof(Locale, default_name) == 256);
static_assert(sizeof(Locale) == 264);

// Sizes of the callers' buffers: FormatNumberGrouped writes at most this many bytes ("-2,147,483,648"
// and its terminator), FormatDateTime at most these many 16-bit units per text.
inline constexpr uint32_t kGroupedNumberBytes = 16;
inline constexpr uint32_t kDateTextUnits = 24;
inline constexpr uint32_t kTimeTextUnits = 16;
// Table file paths are built in a buffer of this many bytes, terminator included.
inline constexpr uint32_t kLocalePathBytes = 260;

// The fixed texts of the game's data that the locale uses, in guest memory for the routines that
// hand out or format with their addresses.
struct LocaleTexts {
  char language_names[kLanguageCount + 1][16];  // by language id; 0 is not a language
  orvix::be<uint16_t> date_format_a[16];
  orvix::be<uint16_t> date_format_b[16];
  orvix::be<uint16_t> time_format[8];
  orvix::be<uint16_t> before_noon[4];
  orvix::be<uint16_t> after_noon[4];
  orvix::be<uint16_t> default_name[8];
};
static_assert(offsetof(LocaleTexts, date_format_a) == 160 && offsetof(LocaleTexts, default_name) == 256);
static_assert(sizeof(LocaleTexts) == 272);

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_locale;                 // the one Locale
extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_console_language_cache;  // −1 until read
extern bridge::PlacedGuestGlobal<LocaleTexts> g_locale_texts;

// Static initialiser: the language cache reads "not read", and the fixed texts are written.
void LocaleStaticInit();

// The console language, 1 to 9, read once from the console and cached.
uint32_t GetConsoleLanguageCached();

void LocaleStartup();
void LocaleInit(uint32_t locale);
// Loads the whole table of one language; false (table 0) when it cannot be opened.
bool LocaleTableLoad(uint32_t locale, uint32_t language);
// Guest address of the current language's name text.
uint32_t LocaleLanguageName();
uint32_t LocaleThousandsSeparator();
// value in decimal with thousands separators between digit groups (a minus sign is not a digit:
// -1234 gives "-1,234"). buffer must hold kGroupedNumberBytes; one that is not writable is left alone.
void FormatNumberGrouped(int32_t value, uint32_t buffer);
// The date and the time of the 64-bit file time at time into 16-bit text buffers of
// kDateTextUnits and kTimeTextUnits units; either may be 0. A time of 0, or one the calendar
// cannot show, gives empty texts.
void FormatDateTime(uint32_t time, uint32_t date, uint32_t clock);

}  // namespace tarn::core
