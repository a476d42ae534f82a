#include "ui/app/CVantorApp.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "ui/app/CMainFrame.h"
#include "ui/app/Resources.h"
#include "ui/app/UiThread.h"

int CVantorApp::Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The same names as the settings: saved scans go to ~/.local/share/Orvane/Orvane Photo Recovery.
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane Photo Recovery"));
    QApplication::setFont(ui::MakeFont("MS Shell Dlg", 12, 400));
    ui::InstallMessagePump();
    CMainFrame frame;
    frame.show();
    return app.exec();
}
