#pragma once
#include <memory>
#include <vector>

#include "engine/raw/IRawFileAnalyser.h"

// The process-wide list of carving analysers, one object per class, in a fixed order that
// decides every tie: a sector that two header tests accept belongs to the earlier analyser.
// Built on first use (thread-safe) and destroyed at process exit.
const std::vector<IRawFileAnalyser*>& GetAnalyserList();

// Creates the analysers of the list, in its order.
std::vector<std::unique_ptr<IRawFileAnalyser>> BuildAnalyserList();
