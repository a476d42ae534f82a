#pragma once
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <deque>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "ui/app/UiHooks.h"

// Where the window tests write what people may want to look at (screenshots).
inline std::string UiOutputDir() { return OPR_UI_OUTPUT_DIR; }

inline void SaveScreenshot(QWidget& widget, const std::string& name) {
    const QString folder = QString::fromStdString(UiOutputDir() + "/screenshots");
    QDir().mkpath(folder);
    widget.grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

inline QColor PixelAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Message boxes answered from a script; every box asked is kept as "text|caption".
class ScriptedMessageBoxes {
public:
    explicit ScriptedMessageBoxes(std::deque<int> answers = {}) : answers_(std::move(answers)) {
        ui::Hooks().messageBox = [this](const std::string& text, const std::string& caption, int flags) -> int {
            asked.push_back(text + "|" + caption);
            flags_.push_back(flags);
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected message box: " << text;
                return ui::kIdNo;
            }
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        ui::Hooks().openUrl = [this](const std::string& url) { opened.push_back(url); };
    }
    ~ScriptedMessageBoxes() { ui::ResetUiHooks(); }
    void Answer(int answer) { answers_.push_back(answer); }
    int LastFlags() const { return flags_.empty() ? -1 : flags_.back(); }

    std::vector<std::string> asked;
    std::vector<std::string> opened;

private:
    std::deque<int> answers_;
    std::vector<int> flags_;
};

// Puts the fields the window reads back to their starting values.
inline void ResetWindowState() {
    CDataBase* db = CDataBase::GetInstance();
    db->m_nScanSource = 0;
    db->m_bNewVersionAvailable = 0;
    db->m_nSearchDlgLayout = 2;
    db->m_bRecovering = 0;
    db->m_bScanSuspended = 0;
    db->m_bStateSaveStarted = 0;
}
