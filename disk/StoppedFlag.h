#pragma once
#include <atomic>

// Whether a drive has stopped responding, read and set as an atomic flag is, which also
// remembers that the drive stopped until its handle has been checked again: letting the
// reads be tried again (store(false)) leaves that to the next check, so that a handle that
// fails for good is found out however often the reads were retried meanwhile.
class StoppedFlag {
public:
    bool load() const { return m_bStopped.load(); }
    void store(bool stopped) {
        if (stopped) m_bSinceChecked.store(true);
        m_bStopped.store(stopped);
    }
    // The drive stopped since the handle was last found reading.
    bool StoppedSinceChecked() const { return m_bSinceChecked.load(); }
    void Checked() { m_bSinceChecked.store(false); }

private:
    std::atomic<bool> m_bStopped{false};
    std::atomic<bool> m_bSinceChecked{false};
};
