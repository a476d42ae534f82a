#include "ui/app/UiThread.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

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

void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        PumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void WakeUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread())) dispatcher->wakeUp();
}

void PumpUntil(const std::atomic<int>& flag) {
    PumpingKeyFilter filter;
    // The thread sleeps in the event wait until an event comes, a worker wakes it or, for
    // flags set without a wake-up, the next tick of this timer.
    QTimer tick;
    tick.start(kPumpTickMs);
    while (!flag.load()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    PumpOnce();
}

void JoinPumping(std::thread& thread) {
    if (!thread.joinable()) return;
    std::atomic<int> done{0};
    // The worker cannot tell us it ended without a message of its own: a helper joins it
    // and wakes this thread.
    std::thread joiner([&thread, &done] {
        thread.join();
        done = 1;
        WakeUiThread();
    });
    PumpUntil(done);
    joiner.join();
}

}  // namespace ui
