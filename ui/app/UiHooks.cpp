/*
 * Sends the program's user-facing calls (message box, folder picker, opening a URL, a millisecond
 * clock, local time) through one process-wide UiHooks table. The defaults use Qt and the C
 * library. The public functions read the table on every call, so a replaced member takes effect at
 * once; ResetUiHooks restores the defaults.
 */
#include "ui/app/UiHooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <chrono>

#include "ui/app/FolderPicker.h"
#include "ui/app/MessageBoxLayout.h"

namespace ui {
namespace {

int ShowMessageBox(const std::string& text, const std::string& caption, int flags) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(text, caption, flags);
    const int answer = box->exec();
    // For a Yes/No box, Yes gives kIdYes and any other result, such as closing the box, gives
    // kIdNo. Every other button set answers kIdOk.
    if ((flags & 0x0F) == kMbYesNo) return answer == QMessageBox::Yes ? kIdYes : kIdNo;
    return kIdOk;
}

std::string ShowFolderPicker(const std::string& title) {
    const std::unique_ptr<QFileDialog> dialog = MakeFolderPicker(title);
    // A cancelled dialog or an empty selection gives the empty string.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::string();
    return dialog->selectedFiles().front().toStdString();
}

void OpenWithDesktop(const std::string& url) {
    if (!url.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

uint32_t SteadyTicks() {
    using namespace std::chrono;
    // Cutting to 32 bits wraps about every 49.7 days. Differences taken in uint32_t stay right
    // across the wrap.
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
    // Built on first use and then shared by every caller and every test.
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
