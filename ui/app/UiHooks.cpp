#include "ui/app/UiHooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <chrono>

namespace ui {
namespace {

int ShowMessageBox(const std::string& text, const std::string& caption, int flags) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (flags & 0xF0) {
        case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
        case kMbIconExclamation: box.setIcon(QMessageBox::Warning); break;
        case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    if ((flags & 0x0F) == kMbYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? kIdYes : kIdNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kIdOk;
}

std::string ShowFolderPicker(const std::string& title) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromStdString(title))
        .toStdString();
}

void OpenWithDesktop(const std::string& url) {
    if (!url.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

uint32_t SteadyTicks() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

UiHooks Defaults() { return UiHooks{ShowMessageBox, ShowFolderPicker, OpenWithDesktop, SteadyTicks, LocalNow}; }

}  // namespace

UiHooks& Hooks() {
    static UiHooks hooks = Defaults();
    return hooks;
}

void ResetUiHooks() { Hooks() = Defaults(); }

int MessageBox(const std::string& text, const std::string& caption, int flags) {
    return Hooks().messageBox(text, caption, flags);
}
std::string PickFolder(const std::string& title) { return Hooks().pickFolder(title); }
void OpenUrl(const std::string& url) { Hooks().openUrl(url); }
uint32_t TickCount() { return Hooks().tickCount(); }
std::tm LocalTime() { return Hooks().localTime(); }

}  // namespace ui
