#pragma once
#include "engine/raw/CRAWSearchController.h"
#include "engine/raw/CRawFileInfoList.h"
#include "engine/search/CSearchMachine.h"

// A scan of a device by a search machine with the carving controller alone, as the
// device-list page sets one up; the machine stays for opening the carved partition.
class CarvingScan {
public:
    CarvingScan(IDevice& device, CRawFileInfoList& hits) {
        raw_.SetRawFileInfoList(&hits);
        machine_.SetDevice(&device);
        machine_.SetRawFileInfoList(&hits);
        machine_.AddController(&raw_);
    }
    int Run() { return machine_.StartSearch(nullptr, ScanRange{}); }
    CSearchMachine& Machine() { return machine_; }

private:
    CRAWSearchController raw_;
    CSearchMachine machine_;
};
