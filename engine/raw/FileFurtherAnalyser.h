#pragma once
#include "engine/raw/IRawFileAnalyser.h"

// The analyser of one of the further file types (documents, archives, mail stores, drawings
// and others). It holds its place in the analyser list and answers by its type name, but its
// header test rejects every sector, so these types never become hits. One class serves all
// of them; the analyser list gives each object its type id and name.
class FileFurtherAnalyser : public IRawFileAnalyser {
public:
    FileFurtherAnalyser(int typeId, const char* typeName);
    bool CheckFileHeader(const uint8_t* sector, CRawFileInfo& hit) override;
    const char* GetTypeName() const override { return m_pTypeName; }
    bool MayAcceptFirstByte(uint8_t) const override { return false; }

private:
    const char* m_pTypeName;
};
