#include "prosody/SegmentLabel.h"
