/*
 * An IRSException that answers the code it was built with.
 */
#pragma once
#include "engine/state/IRSException.h"

class CRSException : public IRSException {
public:
    explicit CRSException(int code) : m_nCode(code) {}
    int GetErrorCode() const override { return m_nCode; }

private:
    int m_nCode;
};
