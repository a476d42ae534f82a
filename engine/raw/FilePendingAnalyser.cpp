/*
 * Carries a type id and name but accepts no header, so it yields no hits.
 */
#include "engine/raw/FilePendingAnalyser.h"

FilePendingAnalyser::FilePendingAnalyser(int typeId, const char* typeName) : m_pTypeName(typeName) {
    m_nTypeId = typeId;
}

bool FilePendingAnalyser::CheckFileHeader(const uint8_t* /*sector*/, CRawFileInfo& /*hit*/) {
    return false;
}
