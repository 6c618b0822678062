/*
 * Finds the language, loads a text table for it and formats numbers, dates and times by its
 * customs. LocaleStaticInit must run first: it marks the language cache unread and writes the
 * fixed texts from which file names, the default name and the formats are taken. LocaleStartup
 * then builds the Locale and hands it to LocaleInit, which calls LocaleTableLoad language by
 * language until a table opens. The formatters need no Locale; they share only the cached language
 * and the fixed texts with the loading side.
 */
#include "game/core/locale.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/lsbl_table.h"
#include "orvix/console/language.h"
#include "orvix/console/number_text.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/system_time.h"
#include "orvix/console/wide_formatted_text.h"
#include "orvix/memory/memory.h"

namespace tarn::core {
namespace {

using orvix::be;
namespace console = orvix::console;

constexpr char16_t kDateFormatA[] = u"%d/%d/%d";
constexpr char16_t kDateFormatB[] = u"%d.%d.%d";
constexpr char16_t kTimeFormat[] = u"%d:%02d";
constexpr char16_t kBeforeNoon[] = u" AM";
constexpr char16_t kAfterNoon[] = u" PM";
constexpr char16_t kDefaultName[] = u"???";
// Indexed by language id, with entry 0 a filler because CachedLanguage gives 1 to 9; German (3)
// gets '.', French (4) a space.
constexpr char kSeparators[kLanguageCount + 1] = {',', ',', ',', '.', ' ', '.', '.', ',', ',', ','};

template <size_t N, size_t M>
void WriteWide(be<uint16_t> (&out)[N], const char16_t (&text)[M]) {
  // M counts the terminator, so a text that would lose it does not compile.
  static_assert(M <= N);
  for (size_t i = 0; i < M; ++i) out[i] = uint16_t(text[i]);
}

// Turns a host pointer into a guest address by its offset in the record: default_name, at offset
// 256, gives the record's address + 256. field must point into g_locale_texts.
uint32_t TextAddress(const void* field) {
  return g_locale_texts.address() +
         uint32_t(reinterpret_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(g_locale_texts.get()));
}

bool Writable(uint32_t address, uint32_t bytes) {
  return GuestWritable(address, bytes);
}

// The 64-bit parameter takes both the console's unsigned value and the signed cache word
// unchanged: 0xFFFFFFFF stays 4294967295, -1 stays -1, and both are refused.
bool IsLanguage(int64_t id) { return id >= 1 && id <= kLanguageCount; }

// Fills the cache from the console when it is still unread; values outside 1 to 9 become 1. The
// word is guest memory: whatever else it holds also reads as 1, so that it never indexes past the
// language tables.
uint32_t CachedLanguage() {
  be<int32_t>& cache = *g_console_language_cache;
  if (cache == kLanguageNotRead) {
    const uint32_t language = console::XGetLanguage();
    cache = int32_t(IsLanguage(language) ? language : kLanguageEnglish);
  }
  return IsLanguage(cache) ? uint32_t(int32_t(cache)) : kLanguageEnglish;
}

void WriteEmptyText(uint32_t buffer) {
  if (buffer != 0 && Writable(buffer, 2)) GuestRef<be<uint16_t>>(buffer) = 0;
}

}  // namespace

bridge::PlacedGuestGlobal<be<uint32_t>> g_locale{"core.locale"};
bridge::PlacedGuestGlobal<be<int32_t>> g_console_language_cache{"core.console_language_cache"};
bridge::PlacedGuestGlobal<LocaleTexts> g_locale_texts{"core.locale_texts"};

void LocaleStaticInit() {
  *g_console_language_cache = kLanguageNotRead;
  LocaleTexts& t = *g_locale_texts;
  for (uint32_t id = 0; id <= kLanguageCount; ++id) {
    std::strncpy(t.language_names[id], kLanguageNames[id], sizeof t.language_names[id] - 1);
  }
  WriteWide(t.date_format_a, kDateFormatA);
  WriteWide(t.date_format_b, kDateFormatB);
  WriteWide(t.time_format, kTimeFormat);
  WriteWide(t.before_noon, kBeforeNoon);
  WriteWide(t.after_noon, kAfterNoon);
  WriteWide(t.default_name, kDefaultName);
}
TARN_GUEST_FUNCTION(LocaleStaticInit);

uint32_t GetConsoleLanguageCached() { return CachedLanguage(); }
TARN_GUEST_FUNCTION(GetConsoleLanguageCached, 82103758);

void LocaleStartup() {
  uint32_t locale;
  {
    HeapLockScope lock;
    locale = HeapNew(sizeof(Locale));
  }
  if (locale == 0) {
    ORVIX_LOG_ERROR(CoreLog(), "LocaleStartup: no room for the locale");
    return;
  }
  Locale& l = GuestRef<Locale>(locale);
  l.table = 0;
  // Stays 0 when the name finds no room below; g_locale is set by then, so the locale goes on
  // without a default name.
  l.default_name = 0;
  *g_locale = locale;
  const uint32_t default_text = TextAddress(g_locale_texts->default_name);
  const uint32_t units = console::GuestWcslen(default_text);
  uint32_t name;
  {
    HeapLockScope lock;
    name = HeapNew((units + 1) * 2);
  }
  if (name != 0) {
    console::GuestWcscpy(name, default_text);
    GuestRef<Locale>(locale).default_name = name;
  }
  // Must come before LocaleInit, since LocaleTableLoad builds its paths from this prefix; sizeof
  // brings the terminator along.
  std::memcpy(GuestRef<Locale>(locale).path_prefix, kLocalePathPrefix, sizeof kLocalePathPrefix);
  LocaleInit(locale);
}

void LocaleInit(uint32_t locale) {
  // The old table is closed here because LocaleTableLoad overwrites the handle without closing it.
  // Text addresses obtained from that table are no longer valid afterwards.
  if (const uint32_t table = GuestRef<Locale>(locale).table; table != 0) {
    LsblTableClose(table);
    GuestRef<Locale>(locale).table = 0;
  }
  const uint32_t language = CachedLanguage();
  if (LocaleTableLoad(locale, language)) return;
  if (GetConsoleLanguageCached() != kLanguageEnglish && LocaleTableLoad(locale, kLanguageEnglish)) return;
  if (LocaleTableLoad(locale, kLanguageJapanese)) return;
  // Ids 3 to 9 in turn, passing over the console's own language, whose file has already failed:
  // for German (3) the loop starts with French (4).
  for (uint32_t other = kLanguageGerman; other <= kLanguageCount; ++other) {
    if (other != GetConsoleLanguageCached() && LocaleTableLoad(locale, other)) return;
  }
  ORVIX_LOG_WARN(CoreLog(), "LocaleInit: no table file of any language opens; texts fall back to the default name");
}

bool LocaleTableLoad(uint32_t locale, uint32_t language) {
  if (language == 0 || language > kLanguageCount) return false;
  Locale& l = GuestRef<Locale>(locale);
  // strnlen bounds the prefix and the name should either fill its array without a terminator.
  // German gives "game:\Text\German.lsbl".
  const std::string path =
      std::string(l.path_prefix, strnlen(l.path_prefix, sizeof l.path_prefix)) +
      std::string(g_locale_texts->language_names[language], strnlen(g_locale_texts->language_names[language], 16)) +
      kLocaleFileEnding;
  if (path.size() + 1 > kLocalePathBytes) {
    ORVIX_LOG_WARN(CoreLog(), "LocaleTableLoad: the path of language {} is longer than {} bytes", language,
                   kLocalePathBytes - 1);
    GuestRef<Locale>(locale).table = 0;
    return false;
  }
  bridge::GuestStackFrame frame;
  const uint32_t buffer = frame.Allocate(kLocalePathBytes);
  std::memcpy(&GuestRef<char>(buffer), path.c_str(), path.size() + 1);
  const uint32_t table = LsblTableOpen(buffer, kLsblLoadWhole);
  GuestRef<Locale>(locale).table = table;
  if (table != 0) ORVIX_LOG_INFO(CoreLog(), "locale: texts of {}", path);
  return table != 0;
}

uint32_t LocaleLanguageName() { return TextAddress(g_locale_texts->language_names[CachedLanguage()]); }

uint32_t LocaleThousandsSeparator() { return uint32_t(uint8_t(kSeparators[CachedLanguage()])); }

void FormatNumberGrouped(int32_t value, uint32_t buffer) {
  if (!Writable(buffer, kGroupedNumberBytes)) {
    ORVIX_LOG_WARN(CoreLog(), "FormatNumberGrouped: {} bytes at {:#010x} are not writable", kGroupedNumberBytes,
                   buffer);
    return;
  }
  console::GuestItoa(value, buffer, 10);
  const uint32_t length = console::GuestStrlen(buffer);
  // A copy, because the grouped text is written back over the same buffer.
  const std::string text(&GuestRef<char>(buffer), length);
  const size_t sign = text[0] == '-' ? 1 : 0;
  const size_t digits = text.size() - sign;
  if (digits <= 3) return;
  const char separator = char(LocaleThousandsSeparator());
  std::string grouped = text.substr(0, sign);
  for (size_t i = 0; i < digits; ++i) {
    // Digits are counted from the right: 1234567 has 7, so separators go before i = 1 and i = 4,
    // giving "1,234,567" in English. The test of i keeps 123456 from starting with a separator.
    if (i != 0 && (digits - i) % 3 == 0) grouped.push_back(separator);
    grouped.push_back(text[sign + i]);
  }
  std::memcpy(&GuestRef<char>(buffer), grouped.c_str(), grouped.size() + 1);
}

void FormatDateTime(uint32_t time, uint32_t date, uint32_t clock) {
  if (!GuestReadable(time, sizeof(console::GuestFileTime)) ||
      (date != 0 && !Writable(date, kDateTextUnits * 2)) || (clock != 0 && !Writable(clock, kTimeTextUnits * 2))) {
    ORVIX_LOG_WARN(CoreLog(), "FormatDateTime: time {:#010x}, date {:#010x} or time text {:#010x} is not usable", time,
                   date, clock);
    return;
  }
  const console::GuestFileTime& value = GuestRef<console::GuestFileTime>(time);
  bridge::GuestStackFrame frame;
  const uint32_t local = frame.Local<console::GuestFileTime>().address();
  const uint32_t fields = frame.Local<console::GuestSystemTime>().address();
  // A zero time stops here before either conversion runs; the calendar fields come from local, so
  // GuestGetLocalTime has to succeed first.
  if ((value.high == 0 && value.low == 0) || !console::GuestGetLocalTime(time, local) ||
      !console::GuestFileTimeToSystemTime(local, fields)) {
    WriteEmptyText(date);
    WriteEmptyText(clock);
    return;
  }
  const console::GuestSystemTime st = GuestRef<console::GuestSystemTime>(fields);
  const uint32_t year = st.year, month = st.month, day = st.day, hour = st.hour, minute = st.minute;
  const uint32_t format_a = TextAddress(g_locale_texts->date_format_a);
  const uint32_t format_b = TextAddress(g_locale_texts->date_format_b);
  const uint32_t language = GetConsoleLanguageCached();
  if (date != 0) {
    // 7 March 2009 reads 3/7/2009 in English, 2009/3/7 in Japanese, 7.3.2009 in German and
    // 7/3/2009 in the rest.
    switch (language) {
      case kLanguageEnglish:
        console::GuestSwprintf(date, kDateTextUnits, format_a, month, day, year);
        break;
      case kLanguageJapanese:
        console::GuestSwprintf(date, kDateTextUnits, format_a, year, month, day);
        break;
      case kLanguageGerman:
        console::GuestSwprintf(date, kDateTextUnits, format_b, day, month, year);
        break;
      default:
        console::GuestSwprintf(date, kDateTextUnits, format_a, day, month, year);
        break;
    }
  }
  if (clock == 0) return;
  const uint32_t time_format = TextAddress(g_locale_texts->time_format);
  if (language != kLanguageEnglish) {
    console::GuestSwprintf(clock, kTimeTextUnits, time_format, hour, minute);
    return;
  }
  // The 12-hour clock has no 0: hour 15 shows as 3, while hour 0 and hour 12 (12 - 12 = 0) both
  // become 12.
  uint32_t shown = hour > 11 ? hour - 12 : hour;
  if (shown == 0) shown = 12;
  console::GuestSwprintf(clock, kTimeTextUnits, time_format, shown, minute);
  // Chosen by hour, not by shown, which is 12 at midnight and at noon alike.
  const uint32_t half = TextAddress(hour < 12 ? g_locale_texts->before_noon : g_locale_texts->after_noon);
  // Strictly less leaves a unit for the terminator: "12:05" and " AM" take 5 + 3 = 8 of the 16.
  if (console::GuestWcslen(clock) + console::GuestWcslen(half) < kTimeTextUnits) console::GuestWcscat(clock, half);
}

}  // namespace tarn::core
