#include "ui/pages/OpenWholeTree.h"

#include "disk/IDevice.h"
#include "engine/search/CSearchMachine.h"
#include "platform/MessagePump.h"
#include "ui/app/UiHooks.h"

namespace {

const char* const kListAgain =
    "The disk stopped responding while its files were listed. Check that it is still connected, then press Yes "
    "to list them again.";

// Asks the user to connect the disk until it answers again, found anew among the machine's
// disks when it came back as a new device; false when the user gives up.
bool WaitForTheDisk(IDevice& device) {
    for (;;) {
        if (ui::MessageBox(kListAgain, "Orvane Photo Recovery", ui::kMbYesNo | ui::kMbIconExclamation) != ui::kIdYes)
            return false;
        // Finding the disk again may wait for the system: on a worker while this thread pumps.
        bool back = false;
        platform::RunWhilePumping([&device, &back] { back = device.Reconnect(); });
        if (back) return true;
    }
}

}  // namespace

CRootNode* OpenWholeTree(CSearchMachine& machine, CSearchedPartitionInfo* candidate, iSearch* panel, uint64_t step) {
    for (;;) {
        CRootNode* tree = machine.OpenSearchedPartition(candidate, panel, step);
        if (!machine.OpenStoppedResponding() || machine.GetDevice() == nullptr) return tree;
        if (!WaitForTheDisk(*machine.GetDevice())) return nullptr;
    }
}
