#include "ui/pages/CNewVersionDig.h"

#include <QLabel>

#include "ui/app/Resources.h"
#include "ui/app/UiHooks.h"
#include "ui/controls/CButtonEx.h"

CNewVersionDig::CNewVersionDig(QWidget* parent)
    : QWidget(parent), m_text(new QLabel(this)), m_btnUpdate(new CButtonEx(275, 276, 275, 0, this)) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(39, 56, 86));
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    m_btnUpdate->SetCommandId(1030);
    connect(m_btnUpdate, &CButtonEx::clicked, this, &CNewVersionDig::OnUpdateButton);
    m_text->setFont(ui::MakeFont("Arial", 15, 500));
    m_text->setText(QStringLiteral(
        "a new version of Orvane Photo Recovery is available, please update to the new version."));
}

QString CNewVersionDig::Text() const { return m_text->text(); }

void CNewVersionDig::OnUpdateButton() { ui::OpenUrl(ui::DownloadPageSetting().toStdString()); }

void CNewVersionDig::resizeEvent(QResizeEvent*) {
    m_btnUpdate->move(width() - 55, 2);
    m_text->setGeometry(width() / 2 - 240, 2, width() - 60, 16);
    update();
}
