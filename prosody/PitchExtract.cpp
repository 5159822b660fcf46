#include "prosody/PitchExtract.h"
