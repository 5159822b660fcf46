#include "prosody/PitchSmooth.h"
