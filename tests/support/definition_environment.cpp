/*
 * Finishes the environment on top of program_'s guest memory: class image data first, then the
 * text stream class.
 */
#include "tests/support/definition_environment.h"

#include "game/types/image_data.h"
#include "tests/support/guest_text_stream.h"

namespace tarn::test {

DefinitionEnvironment::DefinitionEnvironment() {
  types::DefinitionImageDataInit();
  InstallTextStreamClass();
}

}  // namespace tarn::test
