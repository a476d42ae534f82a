/*
 * Keeps a type id and name; its header test rejects every sector.
 */
#include "engine/raw/FileFurtherAnalyser.h"

FileFurtherAnalyser::FileFurtherAnalyser(int typeId, const char* typeName) : m_pTypeName(typeName) {
    m_nTypeId = typeId;
}

bool FileFurtherAnalyser::CheckFileHeader(const uint8_t* /*sector*/, CRawFileInfo& /*hit*/) {
    return false;
}
