// Test main of the window's tests: one application object on the offscreen platform,
// settings and saved scans kept in folders of the build, and a failed test for every Qt warning about
// threads (a widget touched from a worker, a timer started on the wrong thread).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include "UiTestSupport.h"
#include "ui/app/UiThread.h"
#include "ui/pages/ScanStateDriver.h"

// Thread-local storage is not taken as holding memory: the leak checker's walk of the dynamic
// thread-local blocks of libraries that Qt loads and unloads can read a stale entry and crash at
// exit. This only makes the check stricter: memory held from thread-local storage alone would be
// reported, not hidden.
extern "C" const char* __lsan_default_options() { return "use_tls=0:suppressions=" OPR_UI_SUPPRESSIONS; }

namespace {
void FailOnThreadWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    fprintf(stderr, "Qt: %s\n", qPrintable(message));
    if (message.contains(QLatin1String("thread"), Qt::CaseInsensitive))
        ADD_FAILURE() << "Qt thread warning: " << message.toStdString();
}
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string output = OPR_UI_OUTPUT_DIR;
    QDir().mkpath(QString::fromStdString(output + "/config"));
    QDir().mkpath(QString::fromStdString(output + "/runtime"));
    QFile::setPermissions(QString::fromStdString(output + "/runtime"), QFileDevice::ReadOwner |
                          QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_CONFIG_HOME", (output + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (output + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (output + "/runtime").c_str(), 1);
    qInstallMessageHandler(FailOnThreadWarnings);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The installation's settings live in a folder of this process's own, so that a test that
    // changes one is not seen by the tests running beside it; the support and download pages
    // are set, as an installation that has them.
    QTemporaryDir settingsFolder(QString::fromStdString(output + "/settings-XXXXXX"));
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsFolder.path());
    {
        QSettings settings(QStringLiteral("Orvane"), QStringLiteral("Orvane Photo Recovery"));
        settings.setValue(QStringLiteral("support/page"), QString::fromLatin1(kTestSupportPage));
        settings.setValue(QStringLiteral("update/download-page"), QString::fromLatin1(kTestDownloadPage));
    }
    ui::InstallMessagePump();
    ResetStateFolder();
    return RUN_ALL_TESTS();
}
