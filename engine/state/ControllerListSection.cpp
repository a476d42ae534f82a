#include "engine/state/ControllerListSection.h"

#include "engine/exfat/CExFATSearchController.h"
#include "engine/fat/CFATSearchController.h"
#include "engine/ntfs/CNTFSSearchController.h"
#include "engine/raw/CRAWSearchController.h"
#include "engine/state/CRSException.h"
#include "engine/state/SectionNumbers.h"

namespace {

// A scan runs at most one controller of each kind. A larger count is damage; refusing it
// before anything is made keeps a small file from making many controllers, each far larger
// than the four bytes of its kind (and the carving controller reads nothing more).
constexpr uint64_t kMostControllers = 4;

std::unique_ptr<IFileSystemSearchController> NewControllerOfKind(uint32_t kind) {
    switch (kind) {
        case IFileSystemSearchController::kNtfs: return std::make_unique<CNTFSSearchController>();
        case IFileSystemSearchController::kFat: return std::make_unique<CFATSearchController>();
        case IFileSystemSearchController::kRaw: return std::make_unique<CRAWSearchController>();
        case IFileSystemSearchController::kExFat: return std::make_unique<CExFATSearchController>();
        default: throw CRSException(kRSErrorCutShort);
    }
}

}  // namespace

int SaveControllerList(const std::vector<IFileSystemSearchController*>& list, IRSData& out) {
    if (!out.BeginSection(GUID_RS_CONTROLLERS)) return 0;
    section::WriteLe<uint64_t>(out, list.size());
    for (IFileSystemSearchController* controller : list) {
        section::WriteLe<uint32_t>(out, uint32_t(controller->GetKind()));
        controller->SaveState(out);
    }
    out.EndSection();
    return 1;
}

int LoadControllerList(std::vector<std::unique_ptr<IFileSystemSearchController>>& list, IRSData& in) {
    const size_t before = list.size();
    try {
        in.BeginSection(GUID_RS_CONTROLLERS);
        const uint64_t count = section::ReadLe<uint64_t>(in);
        if (count > kMostControllers) throw CRSException(kRSErrorCutShort);
        for (uint64_t i = 0; i < count; ++i) {
            std::unique_ptr<IFileSystemSearchController> controller = NewControllerOfKind(section::ReadLe<uint32_t>(in));
            controller->LoadState(in);
            list.push_back(std::move(controller));
        }
        in.EndSection();
    } catch (...) {
        list.resize(before);
        throw;
    }
    return 1;
}
