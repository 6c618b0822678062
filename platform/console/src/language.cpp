/*
 * Registers the console_language setting, 1 unless changed, and answers XGetLanguage with the
 * number it holds at the time of the call.
 */
#include "orvix/console/language.h"

#include "orvix/cvar.h"

namespace orvix::console {
namespace {

ORVIX_FLAG(uint32_t, console_language, 1, "Console",
           "The console's language: 1 English, 2 Japanese, 3 German, 4 French, 5 Spanish, 6 Italian, 7 Korean, "
           "8 Chinese, 9 Portuguese");

}  // namespace

uint32_t XGetLanguage() { return console_language.get(); }

}  // namespace orvix::console
