#include "prosody/TevVad2.h"
