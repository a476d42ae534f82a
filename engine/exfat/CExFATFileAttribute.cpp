#include "engine/exfat/CExFATFileAttribute.h"

#include <new>

#include "engine/exfat/ExFatEntrySet.h"
#include "engine/state/IRSData.h"
#include "engine/state/SectionNumbers.h"

CExFATFileAttribute::CExFATFileAttribute() { KeepNameCase(); }

CExFATFileAttribute* CreateExFATFileAttribute() { return new (std::nothrow) CExFATFileAttribute(); }

int CExFATFileAttribute::Save(IRSData& stream) {
    CFATFileAttribute::Save(stream);
    section::WriteLe<uint64_t>(stream, m_nValidDataLength);
    return 1;
}

int CExFATFileAttribute::Load(IRSData& stream) {
    CFATFileAttribute::Load(stream);
    m_nValidDataLength = section::ReadLe<uint64_t>(stream);
    return 1;
}

std::unique_ptr<CExFATFileAttribute> CreateFileFromEntrySet(const ExFatEntrySet& set, uint64_t heapStart) {
    std::unique_ptr<CExFATFileAttribute> record(CreateExFATFileAttribute());
    if (!record) return nullptr;
    record->SetName(set.name.c_str());
    record->SetSize(set.IsFolder() ? 0 : set.dataLength);
    record->SetValidDataLength(set.validDataLength);
    record->SetAttributes(set.attributes);
    record->SetTimes(set.creationTime, set.lastWriteTime, set.lastAccessTime);
    record->SetStatusFlags(set.deleted ? iFileInformation::kStatusDeleted : 0);
    record->SetFirstCluster(set.firstCluster);
    record->SetPosition(heapStart, 1);
    return record;
}
