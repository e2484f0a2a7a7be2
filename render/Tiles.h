// The renderers' tiles are shared out among threads as every job's are.
#pragma once

#include "common/Tiles.h"
