#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// The answers the program asks of the user and of the desktop go through these hooks, so
// that tests can script the answers and check the exact texts. The defaults use Qt.
namespace ui {

// Message box buttons and icon, and the answers.
enum : int {
    kMbOk = 0x00,
    kMbYesNo = 0x04,
    kMbIconQuestion = 0x20,
    kMbIconExclamation = 0x30,
    kMbIconInformation = 0x40,
    kIdOk = 1,
    kIdYes = 6,
    kIdNo = 7,
};

struct UiHooks {
    // text, caption, buttons | icon -> the answer
    std::function<int(const std::string&, const std::string&, int)> messageBox;
    // dialog title -> the chosen folder, "" when cancelled
    std::function<std::string(const std::string&)> pickFolder;
    std::function<void(const std::string&)> openUrl;
    // milliseconds of a monotonic clock
    std::function<uint32_t()> tickCount;
    std::function<std::tm()> localTime;
};

// The hooks in use; tests replace members and put back the defaults with ResetUiHooks.
UiHooks& Hooks();
void ResetUiHooks();

int MessageBox(const std::string& text, const std::string& caption, int flags);
std::string PickFolder(const std::string& title);
void OpenUrl(const std::string& url);
uint32_t TickCount();
std::tm LocalTime();

}  // namespace ui
