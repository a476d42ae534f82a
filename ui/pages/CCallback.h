#pragma once
#include <cstdint>

#include "engine/model/iCallback.h"

class CProgressPanel;

// Progress of saving and loading scan states shown on a waiting window's bar. Called on the
// worker; every bar operation runs on the user-interface thread and is waited for.
class CCallback : public iCallback {
public:
    explicit CCallback(CProgressPanel* window) : m_pWindow(window) {}

    int Begin(const std::string& text, int total) override;
    int Step(int units) override;
    int SetPos(int position) override;
    int End() override;
    int Tick() override { return 0; }

private:
    CProgressPanel* m_pWindow;
    uint32_t m_nStartTick = 0;
    uint32_t m_nLastRefresh = 0;
    int m_nTotal = 0;
    int m_nPosition = 0;
};
