// Quellin's factory programs: the bank shipped as "FormantDef" beside the plug-in, which the
// preset menu offers on first use and the revert of an unsaved slot falls back to.
#pragma once

#include "formantfx/FormantProgram.h"

namespace mirelva::formantfx {

// Program 0 holds the effect's defaults (no shift, unity gains); then formant steps from -1200
// to +1200 cents, characters, gentle variations, levels, and free "User" slots at the defaults.
FormantBank factoryPrograms();

}  // namespace mirelva::formantfx
