#pragma once
#include <cstdint>
#include <string>

#include "engine/model/iFileInformation.h"

// The view state that every kind of record keeps as plain stored fields: check state, the
// counters of the by-type view and of the search result, the spare values and the temporary
// preview copy. Each record class derives from it and adds what describes its file.
class CFileInformationBase : public iFileInformation {
public:
    uint32_t IsInTypeView() override { return m_bInTypeView; }
    void SetInTypeView(uint32_t inTypeView) override { m_bInTypeView = inTypeView; }
    void SetTypeViewIndex(uint32_t index) override { m_nTypeViewIndex = index; }
    uint32_t GetTypeViewIndex() override { return m_nTypeViewIndex; }
    void SetCheckedCount(uint32_t count) override { m_nCheckedCount = count; }
    uint32_t GetCheckedCount() override { return m_nCheckedCount; }
    void SetFileCount(uint32_t count) override { m_nFileCount = count; }
    uint32_t GetFileCount() override { return m_nFileCount; }
    uint32_t GetSpareValue() override { return m_nSpareValue; }
    void SetSpareValue(uint32_t value) override { m_nSpareValue = value; }
    uint8_t GetCheckState() override { return m_nCheckState; }
    void SetCheckState(uint8_t state) override { m_nCheckState = state; }
    uint32_t GetSpareValue2() override { return m_nSpareValue2; }
    void SetSpareValue2(uint32_t value) override { m_nSpareValue2 = value; }
    void SetInSearchResult(uint32_t inResult) override { m_bInSearchResult = inResult; }
    uint32_t IsInSearchResult() override { return m_bInSearchResult; }
    void SetSearchResultIndex(uint32_t index) override { m_nSearchResultIndex = index; }
    uint32_t GetSearchResultIndex() override { return m_nSearchResultIndex; }
    void SetTempFileKept(uint32_t kept) override { m_bTempFileKept = kept; }
    uint32_t IsTempFileKept() override { return m_bTempFileKept; }
    void SetTempFilePath(const std::string& path) override { m_strTempFilePath = path; }
    std::string GetTempFilePath() override { return m_strTempFilePath; }

private:
    uint32_t m_bTempFileKept = 0;
    std::string m_strTempFilePath;
    uint32_t m_bInTypeView = 0;
    uint32_t m_nTypeViewIndex = 0;
    uint32_t m_nSpareValue = 0;
    uint32_t m_nFileCount = 0;
    uint32_t m_nCheckedCount = 0;
    uint8_t m_nCheckState = kUnchecked;
    uint32_t m_nSpareValue2 = 0;
    uint32_t m_bInSearchResult = 0;
    uint32_t m_nSearchResultIndex = 0;
};
