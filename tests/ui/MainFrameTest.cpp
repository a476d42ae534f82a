/*
 * Tests the main window's starting and minimum size, its sunken edge, title, icon and centring,
 * the exit question on close, stopping a running job before closing, the parsing done by
 * ReadProfileInt and the update check against a local HTTP server. LoopbackServer answers, closes
 * or stays silent on each connection. CheckAgainst clears the new-version flag, starts a
 * CUpdateCheck at that server and pumps events until the check is done, then returns the flag.
 * Each test that builds a window or runs a check first calls ResetWindowState.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <memory>
#include <thread>

#include "UiTestSupport.h"
#include "platform/FileSystem.h"
#include "ui/app/CMainFrame.h"
#include "ui/app/CUpdateCheck.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CButtonEx.h"
#include "ui/pages/CDeviceListPage.h"
#include "ui/pages/CNewVersionDig.h"
#include "ui/pages/Cpage.h"

namespace {

TEST(CMainFrame, ClientAreaMinimumTitleAndCentre) {
    ResetWindowState();
    CMainFrame frame;
    frame.show();
    QApplication::processEvents();
    // The starting size and the minimum size are both 740 x 500.
    EXPECT_EQ(frame.size(), QSize(740, 500));
    EXPECT_EQ(frame.minimumSize(), QSize(740, 500));
    // The view's sunken edge takes 2 pixels on each side; the host fills what is inside.
    EXPECT_EQ(frame.View()->geometry(), QRect(0, 0, 740, 500));
    // The host is inset 2 pixels on every side: 740 - 2 * 2 = 736 and 500 - 2 * 2 = 496.
    EXPECT_EQ(frame.View()->PageHost()->geometry(), QRect(2, 2, 736, 496));
    const QImage edge = frame.View()->grab().toImage();
    // The edge is drawn in two tones along the top, light grey outside and darker grey inside,
    // while the bottom row and right column are white.
    EXPECT_EQ(PixelAt(edge, 100, 0), QColor(160, 160, 160));
    EXPECT_EQ(PixelAt(edge, 100, 1), QColor(105, 105, 105));
    EXPECT_EQ(PixelAt(edge, 100, 499), QColor(255, 255, 255));
    EXPECT_EQ(PixelAt(edge, 739, 100), QColor(255, 255, 255));
    EXPECT_EQ(PixelAt(edge, 100, 2), QColor(255, 255, 255));  // the host's first row
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Orvane Photo Recovery"));
    EXPECT_FALSE(frame.windowIcon().isNull());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Up to 2 pixels of difference from the centre of the screen's available area is accepted.
    EXPECT_LE(std::abs(frame.geometry().center().x() - screen.center().x()), 2);

    // The minimum size makes the window keep 740 x 500.
    frame.resize(600, 400);  // smaller is refused
    EXPECT_EQ(frame.size(), QSize(740, 500));
    frame.resize(900, 700);  // larger is allowed and the host lays itself out again
    QApplication::processEvents();
    Cpage* host = frame.View()->PageHost();
    // 900 - 4 = 896 and 700 - 4 = 696, the same 2-pixel inset as before.
    EXPECT_EQ(host->size(), QSize(896, 696));
    host->ShowPage(1);
    // In the 896 x 696 host this leaves 144 pixels to the right edge and 40 to the bottom, so the
    // button follows the bottom-right corner.
    EXPECT_EQ(host->Button(Cpage::kScan)->pos(), QPoint(752, 656));
    SaveScreenshot(frame, "main_window_900x700");
    host->ShowPage(0);
    // The window goes back to its starting size before the main screenshot is taken.
    frame.resize(740, 500);
    QApplication::processEvents();
    SaveScreenshot(frame, "main_window");
    // The exit question is answered Yes so that close goes through.
    ScriptedMessageBoxes script({ui::kIdYes});
    frame.close();
}

TEST(CMainFrame, CloseAnsweredNoThenYes) {
    ResetWindowState();
    CMainFrame frame;
    frame.show();
    // The first answer is No, so the first close returns false and the window stays visible. The
    // second answer is Yes.
    ScriptedMessageBoxes script({ui::kIdNo, ui::kIdYes});
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(frame.close());
    EXPECT_FALSE(frame.isVisible());
    // Each question is recorded as text and caption joined by "|". Two closes give two identical
    // entries.
    EXPECT_EQ(script.asked, (std::vector<std::string>(2, "Did you want to exit?|Orvane Photo Recovery")));
}

// A device list running a job that stops only when asked and reports through the window.
class BusyDeviceList : public CDeviceListPage {
public:
    std::atomic<int> stop{0};
    std::atomic<int> reports{0};
    std::thread worker;
    // The worker posts an increment of reports to the UI every 2 ms until stop is set.
    BusyDeviceList() {
        worker = std::thread([this] {
            while (!stop) {
                ui::SendToUi([this] { ++reports; });
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // The thread is joined here too, for the case where StopWork was never reached.
    ~BusyDeviceList() override {
        stop = 1;
        if (worker.joinable()) worker.join();
    }
    // After the window's close, the test expects stop to be 1 and this thread to be no longer
    // joinable.
    void StopWork() override {
        stop = 1;
        ui::JoinPumping(worker);
    }
};

TEST(CMainFrame, ClosingWhileAJobRunsStopsItFirst) {
    ResetWindowState();
    auto* busy = new BusyDeviceList;
    CMainFrame frame({nullptr, busy, nullptr, nullptr});
    frame.show();
    while (busy->reports == 0) ui::PumpOnce();  // the job is running and reporting
    ScriptedMessageBoxes script({ui::kIdYes});
    EXPECT_TRUE(frame.close());
    EXPECT_EQ(busy->stop, 1);
    EXPECT_FALSE(busy->worker.joinable());
}

TEST(ReadProfileInt, ReadsSectionAndKeyLikeTheProfileReader) {
    struct Case { const char* text; int value; };
    // Section and key match regardless of case, and spaces around the value are trimmed. Trailing
    // non-digits are dropped, so "7000x" gives 7000. A key outside the [V] section, a negative
    // value or a missing section gives 0. A value too large for an int gives 2147483647.
    const Case cases[] = {
        {"[V]\r\nV=6326\r\n", 6326},
        {"[v]\nv = 6400 \n", 6400},
        {"[Other]\nV=9999\n[V]\nW=1\nV=7000x\n", 7000},
        {"[V]\nV=abc\n", 0},
        {"[V]\nV=-7000\n", 0},
        {"V=9000\n", 0},
        {"[W]\nV=9000\n", 0},
        {"[V]\nV=99999999999999999999\n", 2147483647},
        {"", 0},
        {"\xff\xfe<html>not an ini</html>", 0},
    };
    // On a failure the case's text is printed beside it.
    for (const Case& c : cases) EXPECT_EQ(ReadProfileInt(QByteArray(c.text), "V", "V"), c.value) << c.text;
}

// One HTTP answer per connection on a loopback port: a status line and body, or nothing
// (the connection is closed unanswered), or silence (the connection is left open).
class LoopbackServer {
public:
    enum Behaviour { kAnswer, kCloseUnanswered, kSilent };
    LoopbackServer(Behaviour behaviour, QByteArray body) : behaviour_(behaviour), body_(std::move(body)) {
        // Port 0 lets the system pick a free port, which Address reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                request_ += socket->readAll();
                // The request builds up across reads until the blank line that ends the headers
                // has arrived.
                if (!request_.contains("\r\n\r\n")) return;
                if (behaviour_ == kCloseUnanswered) socket->close();
                // kSilent returns here without closing, so the client gets no answer.
                if (behaviour_ != kAnswer) return;
                // Content-Length is taken from the body size, and the connection is closed after
                // writing.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                socket->disconnectFromHost();
            });
        });
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    const QByteArray& Request() const { return request_; }

private:
    QTcpServer server_;
    Behaviour behaviour_;
    QByteArray body_;
    QByteArray request_;
};

int CheckAgainst(LoopbackServer& server, int timeoutMs = 5000) {
    // The flag is cleared first so the result reflects this check alone.
    CDataBase::GetInstance()->m_bNewVersionAvailable = 0;
    CUpdateCheck check;
    check.SetTimeoutMs(timeoutMs);
    check.Start(server.Address());
    ui::PumpUntil(check.Done());
    return CDataBase::GetInstance()->m_bNewVersionAvailable;
}

TEST(CUpdateCheck, AnswersOfTheServerOnLoopback) {
    ResetWindowState();
    struct Case { LoopbackServer::Behaviour behaviour; const char* body; int banner; };
    // 6325 leaves the flag at 0 and 6326 sets it. Non-ini bytes, an empty body and a closed
    // connection all leave it at 0.
    const Case cases[] = {
        {LoopbackServer::kAnswer, "[V]\r\nV=6325\r\n", 0},
        {LoopbackServer::kAnswer, "[V]\r\nV=6326\r\n", 1},
        {LoopbackServer::kAnswer, "\x89PNG garbage \x01\x02", 0},
        {LoopbackServer::kAnswer, "", 0},
        {LoopbackServer::kCloseUnanswered, "", 0},
    };
    for (const Case& c : cases) {
        LoopbackServer server(c.behaviour, c.body);
        EXPECT_EQ(CheckAgainst(server), c.banner) << c.body;
        // Every case must have sent a GET for /products.ini.
        EXPECT_TRUE(server.Request().startsWith("GET /products.ini HTTP/1.1\r\n")) << server.Request().toStdString();
    }
    // Nothing is written beside the program.
    EXPECT_FALSE(platform::PathEntryExists(platform::ExecutableFolder() + "products.ini"));
}

TEST(CUpdateCheck, TooLongAnUnreachableOrSilentServerShowsNoBanner) {
    ResetWindowState();
    // More than 200 KB of body gives 0 even though it names version 9999.
    LoopbackServer huge(LoopbackServer::kAnswer, "[V]\nV=9999\n" + QByteArray(200 * 1024, ' '));
    EXPECT_EQ(CheckAgainst(huge), 0);
    LoopbackServer silent(LoopbackServer::kSilent, "");
    // A 300 ms timeout keeps the silent case from waiting the default 5000 ms.
    EXPECT_EQ(CheckAgainst(silent, 300), 0);

    // A port nobody listens on.
    QString closed;
    {
        // The probe takes a free port and is destroyed at the end of the block, leaving that port
        // with no listener.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }
    CUpdateCheck check;
    check.Start(closed);
    ui::PumpUntil(check.Done());
    EXPECT_EQ(CDataBase::GetInstance()->m_bNewVersionAvailable, 0);

    // No address set: no check at all.
    CUpdateCheck none;
    none.Start(QString());
    // With no address, Done is already 1 right after Start.
    EXPECT_EQ(none.Done(), 1);
}

TEST(CUpdateCheck, EndsWithItsWindow) {
    ResetWindowState();
    LoopbackServer silent(LoopbackServer::kSilent, "");
    {
        // The check is destroyed while it still waits on the silent server. Pumping afterwards
        // must not set the flag.
        auto check = std::make_unique<CUpdateCheck>();
        check->Start(silent.Address());
        for (int i = 0; i < 50; ++i) ui::PumpOnce();
    }
    for (int i = 0; i < 50; ++i) ui::PumpOnce();
    EXPECT_EQ(CDataBase::GetInstance()->m_bNewVersionAvailable, 0);
}

TEST(CUpdateCheck, BannerShowsAtTheNextPageChangeAfterANewerVersion) {
    ResetWindowState();
    CMainFrame frame;
    frame.show();
    Cpage* host = frame.View()->PageHost();
    LoopbackServer server(LoopbackServer::kAnswer, "[V]\nV=6326\n");
    frame.UpdateCheck()->Start(server.Address());
    ui::PumpUntil(frame.UpdateCheck()->Done());
    EXPECT_EQ(CDataBase::GetInstance()->m_bNewVersionAvailable, 1);
    EXPECT_FALSE(host->Banner()->isVisible());  // nothing tells the window
    // The page change reads the flag, and the banner appears only then.
    host->ShowPage(0);
    EXPECT_TRUE(host->Banner()->isVisible());
    // The banner runs across the full 736-pixel width of the host at its top, 20 pixels high.
    EXPECT_EQ(host->Banner()->geometry(), QRect(0, 0, 736, 20));
    QApplication::processEvents();
    SaveScreenshot(frame, "main_window_new_version");
    ScriptedMessageBoxes script({ui::kIdYes});
    frame.close();
    ResetWindowState();
}

}  // namespace
