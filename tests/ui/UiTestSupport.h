#pragma once
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QSettings>
#include <QWidget>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "disk/CDataBase.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/DeviceListItemInfo.h"

// Where the window tests write what people may want to look at (screenshots).
inline std::string UiOutputDir() { return OPR_UI_OUTPUT_DIR; }

inline void SaveScreenshot(QWidget& widget, const std::string& name) {
    const QString folder = QString::fromStdString(UiOutputDir() + "/screenshots");
    QDir().mkpath(folder);
    widget.grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

// A row of a device list: its kind (the icon), its name and its two further columns.
inline DeviceListItemInfo DeviceListRow(int kind, const std::string& name, const std::string& column2,
                                        const std::string& third, int savedKind = 0) {
    DeviceListItemInfo item;
    item.kind = kind;
    item.name = name;
    item.column2 = column2;
    item.details = third;
    item.altColumn3 = third;
    item.savedKind = savedKind;
    return item;
}

// The bytes of the file at `path` ("" when it cannot be read).
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline QColor PixelAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// Puts `bytes` in the place of the card file `path` holds: every handle open on it reads them
// now, as a card reader's handle reads the card put into it.
inline void PutCard(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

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

// The window's tests run as an installation with both of these pages set (the test main sets
// them in settings of the test process's own).
inline const char kTestSupportPage[] = "https://orvane.example/support";
inline const char kTestDownloadPage[] = "https://orvane.example/download";

// Sets one of the installation's settings for the life of the object; an empty value takes it
// away.
class ScopedSetting {
public:
    ScopedSetting(const QString& key, const QString& value) : key_(key) {
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane Photo Recovery"));
        hadOld_ = settings.contains(key);
        old_ = settings.value(key);
        Put(settings, value);
    }
    ~ScopedSetting() {
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane Photo Recovery"));
        if (hadOld_)
            settings.setValue(key_, old_);
        else
            settings.remove(key_);
    }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    void Put(QSettings& settings, const QString& value) {
        if (value.isEmpty())
            settings.remove(key_);
        else
            settings.setValue(key_, value);
    }

    QString key_;
    QVariant old_;
    bool hadOld_ = false;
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
