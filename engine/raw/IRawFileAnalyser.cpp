/*
 * Defaults: the size rule keeps the header test's size; both byte prefilters accept every byte.
 */
#include "engine/raw/IRawFileAnalyser.h"

bool IRawFileAnalyser::CalculateFileSize(CRawFileInfo& /*hit*/, CRawFileReader& /*reader*/) {
    return true;
}

bool IRawFileAnalyser::MayAcceptFirstByte(uint8_t /*firstByte*/) const {
    return true;
}

bool IRawFileAnalyser::MayAcceptFifthByte(uint8_t /*fifthByte*/) const {
    return true;
}
