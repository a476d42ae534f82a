#include "ui/pages/OpenWholeTree.h"

#include "disk/IDevice.h"
#include "engine/search/CSearchMachine.h"
#include "ui/app/UiHooks.h"

namespace {

const char* const kListAgain =
    "The disk stopped responding while its files were listed. Check that it is still connected, then press Yes "
    "to list them again.";

}  // namespace

CRootNode* OpenWholeTree(CSearchMachine& machine, CSearchedPartitionInfo* candidate, iSearch* panel, uint64_t step) {
    for (;;) {
        CRootNode* tree = machine.OpenSearchedPartition(candidate, panel, step);
        if (!machine.OpenStoppedResponding() || machine.GetDevice() == nullptr) return tree;
        if (ui::MessageBox(kListAgain, "Orvane Photo Recovery", ui::kMbYesNo | ui::kMbIconExclamation) != ui::kIdYes)
            return nullptr;
        machine.GetDevice()->RetryReads();
    }
}
