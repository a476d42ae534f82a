#pragma once
#include <string>

// Progress of saving and loading scan states and of the other long steps that run behind a
// waiting window. Callers do not use the results.
class iCallback {
public:
    virtual ~iCallback() = default;
    // Starts a job of `total` units.
    virtual int Begin(const std::string& text, int total) = 0;
    virtual int Step(int units) = 0;
    virtual int SetPos(int position) = 0;
    virtual int End() = 0;
    // Per-item hook.
    virtual int Tick() = 0;
};
