#pragma once
// The in-memory scan-state stream lives with the engine, which copies records through it.
#include "engine/state/MemoryStream.h"
