/*
 * Turns the engine's progress calls during scan-state saving and loading into operations on a
 * panel's progress bar. The counters move on the calling thread, and each bar change is sent as a
 * lambda to the user-interface thread. Without a window only the counters move.
 */
#include "ui/pages/CCallback.h"

#include "ui/app/UiHooks.h"
#include "ui/app/UiThread.h"
#include "ui/pages/CProgressPanel.h"

int CCallback::Begin(const std::string&, int total) {
    m_nStartTick = m_nLastRefresh = ui::TickCount();
    m_nTotal = total;
    if (m_pWindow)
        ui::SendToUi([this, total] {
            m_pWindow->Bar()->SetRange32(0, total);
            m_pWindow->Bar()->SetPos(0);
        });
    return 0;
}

int CCallback::Step(int units) {
    m_nPosition += units;
    if (m_pWindow)
        ui::SendToUi([this, units] {
            m_pWindow->Bar()->SetStep(units);
            m_pWindow->Bar()->StepIt();
        });
    return 0;
}

int CCallback::SetPos(int position) {
    m_nPosition += 1;
    if (m_pWindow) ui::SendToUi([this, position] { m_pWindow->Bar()->SetPos(position); });
    return 0;
}

int CCallback::End() {
    m_nTotal = 0;
    m_nPosition = 0;
    if (m_pWindow)
        ui::SendToUi([this] {
            int lower = 0, upper = 0;
            m_pWindow->Bar()->GetRange(lower, upper);
            // The bar ends at its upper bound, however far the steps got.
            m_pWindow->Bar()->SetPos(upper);
        });
    return 0;
}
