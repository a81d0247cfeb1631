// What a reply's values repaint: the window shows the same pixels as when
// every changed widget repaints itself whole and at once, as Qt's own
// setters do.
#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

#include "ui/fieldstyle.h"
#include "ui/valuefield.h"

namespace kelvora {
namespace {

// Counts the paint events a widget gets and keeps the last one's region.
class TPaintLog : public QObject {
public:
    int paints = 0;
    QRegion last;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            last = static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// A page as the panels have it: in a tab page, a group box with a cell's
// gauge and value fields (white, red as a value not live, disabled).
struct TPageWindow {
    explicit TPageWindow(QStyle* style) {
        auto* tabs = new QTabWidget(&window);
        auto* page = new QWidget;
        tabs->addTab(page, QStringLiteral("Работа"));
        box = new QGroupBox(QStringLiteral("Ячейка 1"), page);
        auto* rows = new QVBoxLayout(box);
        gauge = new QProgressBar(box);
        gauge->setRange(0, 4200);
        gauge->setValue(0);
        gauge->setTextVisible(false);
        rows->addWidget(gauge);
        for (int k = 0; k < 3; ++k) {
            auto* field = new QLineEdit(box);
            field->setReadOnly(true);
            field->setAlignment(Qt::AlignRight);
            fields.push_back(field);
            rows->addWidget(field);
        }
        QPalette red = fields[1]->palette();
        red.setColor(QPalette::Base, Qt::red);
        fields[1]->setPalette(red);
        fields[2]->setEnabled(false);
        (new QVBoxLayout(page))->addWidget(box);
        (new QVBoxLayout(&window))->addWidget(tabs);
        for (QWidget* w : window.findChildren<QWidget*>()) w->setStyle(style);
        window.setStyle(style);
        window.resize(240, 200);
        window.show();
    }
    // The window's pixels in its backing store, as the screen shows them.
    QImage Shown() const {
        return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(
            QImage::Format_ARGB32);
    }
    QWidget window;
    QGroupBox* box = nullptr;
    QProgressBar* gauge = nullptr;
    std::vector<QLineEdit*> fields;
};

void Settle() {
    for (int k = 0; k < 5; ++k) QApplication::processEvents();
}

class ReplyRepaint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fusion);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&direct.window));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
        Settle();
    }
    const std::unique_ptr<QStyle> fusion{QStyleFactory::create(QStringLiteral("Fusion"))};
    // The program's style: Fusion, painting the fields' panels from a copy
    // where it can.
    const std::unique_ptr<TFieldStyle> fieldStyle{new TFieldStyle(QStyleFactory::create(QStringLiteral("Fusion")))};
    // One window set through Qt's setters in Fusion, one through the value
    // helpers in the program's style.
    TPageWindow direct{fusion.get()}, shown{fieldStyle.get()};
};

TEST_F(ReplyRepaint, ValueFieldsShowTheSamePixelsRepaintingOnlyInsideTheirFrame) {
    // The device's first reply: the fields are painted whole once.
    for (size_t k = 0; k < direct.fields.size(); ++k) {
        direct.fields[k]->setText(QStringLiteral("1"));
        ShowValueText(shown.fields[k], QStringLiteral("1"));
    }
    Settle();
    ASSERT_EQ(direct.Shown(), shown.Shown());
    TPaintLog fieldLog, boxLog;
    shown.fields[0]->installEventFilter(&fieldLog);
    shown.box->installEventFilter(&boxLog);
    // Texts of replies: longer, shorter, wider than the field, empty.
    const char* const texts[] = {"231.06 В", "0.00 В", "Трансляция сети, автономный инвертор, буфер", "",
                                 "-12.5 °C"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const QString text = QString::fromUtf8(t);
        for (size_t k = 0; k < direct.fields.size(); ++k) {
            direct.fields[k]->setText(text);
            ShowValueText(shown.fields[k], text);
            EXPECT_EQ(shown.fields[k]->text(), text);
        }
        const int fieldPaints = fieldLog.paints, boxPaints = boxLog.paints;
        Settle();
        EXPECT_EQ(direct.Shown(), shown.Shown());
        // Neither the field's frame nor the group box under the field was
        // painted again: only the inside of the frame, less its corners.
        const QRect inside = shown.fields[0]->rect().adjusted(1, 1, -1, -1);
        QRegion insideLessCorners(inside.adjusted(1, 0, -1, 0));
        insideLessCorners += inside.adjusted(0, 1, 0, -1);
        EXPECT_GT(fieldLog.paints, fieldPaints);
        EXPECT_TRUE((fieldLog.last - insideLessCorners).isEmpty()) << fieldLog.last.boundingRect().x();
        EXPECT_EQ(boxLog.paints, boxPaints);
    }
    // Every field's text change was painted from the kept panels (twice for
    // each text: the white and the red field; the disabled one too).
    EXPECT_GE(fieldStyle->CopiedPanels(), 2 * std::size(texts));
    TPaintLog& log = fieldLog;
    // The same text again repaints nothing.
    const int paints = log.paints;
    ShowValueText(shown.fields[0], QStringLiteral("-12.5 °C"));
    Settle();
    EXPECT_EQ(log.paints, paints);
    // A hidden field takes its text and shows it when shown.
    shown.fields[0]->hide();
    direct.fields[0]->hide();
    ShowValueText(shown.fields[0], QStringLiteral("7 А"));
    direct.fields[0]->setText(QStringLiteral("7 А"));
    shown.fields[0]->show();
    direct.fields[0]->show();
    Settle();
    EXPECT_EQ(shown.fields[0]->text(), "7 А");
    EXPECT_EQ(direct.Shown(), shown.Shown());
    // The field turns red (a value not live) and is painted whole by itself,
    // over what lay under it; then the window grows, and the group box's
    // tint under the fields with it.
    for (TPageWindow* w : {&direct, &shown}) {
        QPalette red = w->fields[0]->palette();
        red.setColor(QPalette::Base, Qt::red);
        w->fields[0]->setPalette(red);
    }
    Settle();
    EXPECT_EQ(direct.Shown(), shown.Shown());
    for (TPageWindow* w : {&direct, &shown}) w->window.resize(300, 260);
    Settle();
    EXPECT_EQ(direct.Shown(), shown.Shown());
    for (size_t k = 0; k < direct.fields.size(); ++k) {
        direct.fields[k]->setText(QStringLiteral("5.5"));
        ShowValueText(shown.fields[k], QStringLiteral("5.5"));
    }
    Settle();
    EXPECT_EQ(direct.Shown(), shown.Shown());
}

TEST_F(ReplyRepaint, FocusedSelectedAndCrampedFieldsShowWhatAWholeRepaintShows) {
    // A field the user clicked into (focus frame, its text selected), and one
    // whose font leaves no room around its line of text (the whole inside
    // is repainted, corners too). Only one window has the focus: after each
    // reply the window is repainted whole, and must not change.
    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    QLineEdit* const focused = shown.fields[0];
    QLineEdit* const cramped = shown.fields[2];
    focused->setFocus();
    ASSERT_TRUE(focused->hasFocus());
    QFont big = cramped->font();
    big.setPixelSize(cramped->height() - 3);
    cramped->setFont(big);
    cramped->setFixedHeight(cramped->height());
    for (QLineEdit* f : {focused, cramped}) ShowValueText(f, QStringLiteral("1"));
    Settle();
    TPaintLog log;
    cramped->installEventFilter(&log);
    const uint64_t copied = fieldStyle->CopiedPanels();
    const char* const texts[] = {"12.75", "Авария", "", "-0.5"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const QString text = QString::fromUtf8(t);
        for (QLineEdit* f : {focused, cramped}) ShowValueText(f, text);
        Settle();
        // The corner pixels inside the frame, where its rounded corners
        // blend into the group box, are painted with the text.
        EXPECT_EQ(log.last, QRegion(cramped->rect().adjusted(1, 1, -1, -1)));
        const QImage afterReply = shown.Shown();
        for (QWidget* w : shown.window.findChildren<QWidget*>()) w->update();
        Settle();
        EXPECT_EQ(afterReply, shown.Shown());
        focused->selectAll();
        Settle();
    }
    // The focused field's panel was painted by Fusion, then from its copy.
    EXPECT_GT(fieldStyle->CopiedPanels(), copied);
}

TEST_F(ReplyRepaint, AGaugeValueIsPaintedWithTheWindowsNextUpdateInTheSamePixels) {
    TPaintLog log;
    shown.gauge->installEventFilter(&log);
    // Cell voltages as a pack gives them: far moves, a move of a few
    // millivolts (too short for Qt to repaint the bar), the ends.
    const int millivolts[] = {3312, 3314, 3901, 4200, 2875, 2878, 0};
    for (int mv : millivolts) {
        SCOPED_TRACE(mv);
        direct.fields[0]->setText(QString::number(mv));
        direct.gauge->setValue(mv);
        Settle();

        ShowValueText(shown.fields[0], QString::number(mv));
        const int paints = log.paints;
        ShowGaugeValue(shown.gauge, mv);
        EXPECT_EQ(shown.gauge->value(), mv);
        EXPECT_EQ(log.paints, paints);   // nothing painted within the reply's work
        Settle();
        EXPECT_EQ(direct.Shown(), shown.Shown());
    }
    // A value shown again asks for nothing.
    const int paints = log.paints;
    ShowGaugeValue(shown.gauge, 0);
    Settle();
    EXPECT_EQ(log.paints, paints);
}

}  // namespace
}  // namespace kelvora
