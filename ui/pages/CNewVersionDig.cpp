#include "ui/pages/CNewVersionDig.h"

#include <QLabel>
#include <algorithm>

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

void CNewVersionDig::ShowUpdateWhenPageSet() {
    // Without a download page set, Update would do nothing.
    m_btnUpdate->setVisible(!ui::DownloadPageSetting().isEmpty());
}

void CNewVersionDig::showEvent(QShowEvent*) { ShowUpdateWhenPageSet(); }

void CNewVersionDig::resizeEvent(QResizeEvent*) {
    const int buttonLeft = width() - 55;
    m_btnUpdate->move(buttonLeft, 2);
    // The text starts at the middle less 240 pixels and ends before the button: when it is
    // too long for that, it starts further left.
    const int end = buttonLeft - kTextGap;
    const int textWidth = m_text->fontMetrics().horizontalAdvance(m_text->text());
    int left = width() / 2 - 240;
    if (left + textWidth > end) left = std::max(kTextGap, end - textWidth);
    m_text->setGeometry(left, 2, std::min(width() - 60, end - left), 16);
    update();
}
