#include "disk/CDataBase.h"

CDataBase* CDataBase::GetInstance() {
    static CDataBase instance;  // built on first use (thread-safe), destroyed at process exit
    return &instance;
}
