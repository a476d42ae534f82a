/*
 * Checks the text-fit checker against a real window. A window whose label, painted text and button
 * all fit must give no problems at all. Shrinking the label, cutting the painted room, adding an
 * overlapping banner and adding cut data marked whole-on-hover must give exactly three messages. A
 * separate test shows that a caption wider than its window is found and stops being found once the
 * window is widened.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include "TextFit.h"
#include "ui/app/Resources.h"
#include "ui/controls/DrawnText.h"

namespace {

// A widget that paints one text in a given rectangle, as the program's controls do.
class PaintedText : public QWidget {
public:
    // `wholeOnHover` marks the painted text as data shown whole on hover, which the checker lets
    // end in "...".
    PaintedText(QWidget* parent, QRect room, QString text, bool wholeOnHover = false)
        : QWidget(parent), room_(room), text_(std::move(text)), hover_(wholeOnHover) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(ui::MakeFont("Arial", 16, 400));
        // `room_` is in the widget's own coordinates, so a room taller than the widget is cut by
        // the widget's bottom: the 20-high room in a 12-high widget below.
        ui::PaintText(painter, this, room_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_,
                      Qt::ElideRight, hover_);
    }

private:
    QRect room_;
    QString text_;
    bool hover_;
};

// An empty string means the checker found nothing.
std::string Problems(QWidget& window) { return JoinProblems(TextFitProblems(window)); }

}  // namespace

// The checker itself: each kind of fault it is there for is found and told in words, and a
// window whose texts all show whole passes.
TEST(TextFit, FindsCutAndOverlappingTexts) {
    QWidget window;
    window.resize(400, 200);
    auto* label = new QLabel(QStringLiteral("Remaining time:   less than 1 minute"), &window);
    label->setFont(ui::MakeFont("Arial", 16, 400));
    label->setGeometry(10, 10, 360, 20);
    auto* painted = new PaintedText(&window, QRect(0, 0, 300, 20), QStringLiteral("System Type"));
    painted->setGeometry(10, 50, 300, 20);
    auto* button = new QPushButton(QStringLiteral("Update"), &window);
    button->setGeometry(300, 100, 80, 24);
    window.show();
    EXPECT_EQ(Problems(window), "");

    // At 200 wide the label's text no longer fits, so it is reported with the width it needs and
    // the "200x20" it has.
    label->resize(200, 20);
    painted->setGeometry(10, 50, 300, 12);  // the painted room is cut by its widget's bottom
    auto* name = new PaintedText(&window, QRect(0, 0, 60, 20), QStringLiteral("(NTFS)CANON_DC(1045.50 GB)"), true);
    name->setGeometry(10, 140, 60, 20);
    auto* banner = new QLabel(QStringLiteral("please update to the new version."), &window);
    // The banner and button geometries share 80x20, yet the expected overlap is 55x14, so the
    // checker measures areas smaller than the widgets' whole rectangles.
    banner->setGeometry(150, 100, 240, 20);
    // Children added after the window is shown stay hidden until shown, and only visible texts are
    // compared.
    name->show();
    banner->show();
    const std::vector<std::string> problems = TextFitProblems(window);
    const std::string all = JoinProblems(problems);
    EXPECT_NE(all.find("QLabel \"Remaining time:   less than 1 minute\": needs "), std::string::npos) << all;
    EXPECT_NE(all.find("has 200x20"), std::string::npos) << all;
    EXPECT_NE(all.find("\"System Type\": is cut to"), std::string::npos) << all;
    EXPECT_NE(all.find("QPushButton \"Update\" and QLabel \"please update to the new version.\" overlap by 55x14"),
              std::string::npos) << all;
    EXPECT_EQ(all.find("CANON_DC"), std::string::npos) << "data shown whole on hover may be cut:\n" << all;
    // The three problems are the label, the cut "System Type" and the overlap; the cut name marked
    // whole-on-hover adds none.
    EXPECT_EQ(problems.size(), 3u) << all;
}

TEST(TextFit, ACaptionWiderThanItsWindowIsFound) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Orvane Photo Recovery"));
    // At 150 wide the caption does not fit; at 400 it does.
    window.resize(150, 80);
    window.show();
    const std::string all = Problems(window);
    EXPECT_NE(all.find("caption of QWidget \"Orvane Photo Recovery\": needs a window"), std::string::npos) << all;
    window.resize(400, 80);
    EXPECT_EQ(Problems(window), "");
}
