#pragma once
#include <cstdint>

class CRootNode;
class CSearchMachine;
class CSearchedPartitionInfo;
class iSearch;

// Opens `candidate` into its tree with the machine (CSearchMachine::OpenSearchedPartition).
// When the disk stopped responding while the tree was built, the user is asked to check that
// it is still connected and to list the files again: the disk is asked again (found anew when
// it came back as a new device) and the tree built anew, until it is built whole or the user
// declines (no tree then).
CRootNode* OpenWholeTree(CSearchMachine& machine, CSearchedPartitionInfo* candidate, iSearch* panel, uint64_t step);
