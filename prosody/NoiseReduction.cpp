#include "prosody/NoiseReduction.h"
