#include "prosody/WaveFileReader.h"
