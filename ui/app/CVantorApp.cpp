#include "ui/app/CVantorApp.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "ui/app/CMainFrame.h"
#include "ui/app/Resources.h"
#include "ui/app/UiThread.h"
#include "ui/controls/CThumbnailWorker.h"
#include "ui/pages/ScanStateDriver.h"

int CVantorApp::Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The same names as the settings: saved scans go to ~/.local/share/Orvane/Orvane Photo Recovery.
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Photo Recovery"));
    ResetStateFolder();
    QApplication::setFont(ui::DialogFont());
    ui::InstallMessagePump();
    int result = 0;
    {
        CMainFrame frame;
        frame.show();
        result = app.exec();
    }
    // The window is gone; a thumbnail worker may still wait on a read of a stalled disk, and
    // the program ends once it is back.
    CThumbnailWorker::JoinStoppedWorkers();
    return result;
}
