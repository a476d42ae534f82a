#include "ui/app/UiThread.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QThread>
#include <chrono>

#include "platform/MessagePump.h"

namespace ui {
namespace {

// Turns Enter and Escape into Space while a progress panel pumps.
class PumpingKeyFilter : public QObject {
public:
    PumpingKeyFilter() { qApp->installEventFilter(this); }
    ~PumpingKeyFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int code = key->key();
        if (code != Qt::Key_Return && code != Qt::Key_Enter && code != Qt::Key_Escape) return false;
        QKeyEvent space(key->type(), Qt::Key_Space, key->modifiers(), QStringLiteral(" "),
                        key->isAutoRepeat());
        QCoreApplication::sendEvent(target, &space);
        return true;
    }
};

}  // namespace

bool IsUiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void SendToUi(const std::function<void()>& call) {
    if (IsUiThread() || QCoreApplication::instance() == nullptr) {
        call();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&call] { call(); },
                              Qt::BlockingQueuedConnection);
}

void InstallMessagePump() { platform::SetMessagePumpHook(&PumpOnce); }

void PumpOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void PumpUntil(const std::atomic<int>& flag) {
    PumpingKeyFilter filter;
    while (!flag.load()) {
        PumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PumpOnce();
}

void JoinPumping(std::thread& thread) {
    if (!thread.joinable()) return;
    std::atomic<int> done{0};
    // The worker cannot tell us it ended without a message of its own, so poll its end
    // through a helper that joins it.
    std::thread joiner([&thread, &done] {
        thread.join();
        done = 1;
    });
    PumpUntil(done);
    joiner.join();
}

}  // namespace ui
