// The progress window as the reply dispatcher drives it through ProgressStep.
#include <cstdlib>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include "link/dispatch.h"
#include "link/registermap.h"
#include "ui/progresswindow.h"

namespace kelvora {
namespace {

const QString kCaption = QStringLiteral("Сохранение настроек");
const QString kDataError = QStringLiteral("Ошибка данных");
constexpr uint16_t kRefused = 4;   // exception code of a refused write

struct ProgressFixture : ::testing::Test {
    TFormProcess form;
    TDispatchServices services;
    TRegisterBlock block;
    QProgressBar* bar = nullptr;
    QLabel* error = nullptr;
    QPushButton* close = nullptr;

    void SetUp() override {
        services.progress = &form;
        block.bitmapBytes = 32;
        bar = form.findChild<QProgressBar*>("pbProcess");
        error = form.findChild<QLabel*>("labProcessError");
        close = form.findChild<QPushButton*>("btnClose");
        ASSERT_TRUE(bar && error && close);
        EXPECT_EQ(close->text(), "Закрыть");
        EXPECT_FALSE(form.isVisible());
    }
    // One acknowledgement as the dispatcher handles it: the step, and Finish
    // when the block is complete.
    bool Ack(uint16_t count, uint16_t code = 0) {
        const bool done = ProgressStep(services, block, kCaption, code, count);
        if (done) form.Finish();
        return done;
    }
    void ExpectRunningView(int position) {
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.Running());
        EXPECT_EQ(form.windowTitle(), kCaption);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 32);
        EXPECT_EQ(bar->value(), position);
        EXPECT_FALSE(close->isVisible());
        EXPECT_FALSE(error->isVisible());
        // The window heights 68 (running) and 100 (failed) of the window
        // with its frame, less the 35 pixels of caption and borders.
        EXPECT_EQ(form.height(), 33);
        EXPECT_EQ(form.width(), 409);
    }
};

TEST_F(ProgressFixture, ThirtyTwoAcknowledgementsFinishTheWindow) {
    for (uint16_t n = 1; n < 32; ++n) {
        ASSERT_FALSE(Ack(n));
        ExpectRunningView(n);
    }
    EXPECT_TRUE(Ack(32));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Running());
    EXPECT_EQ(bar->value(), 32);
}

// A refused step keeps the window open with the error until the user closes
// it, whichever way; the next operation then starts with a fresh window.
TEST_F(ProgressFixture, RefusedStepKeepsTheWindowOpenUntilClosed) {
    for (const bool byButton : {true, false}) {
        SCOPED_TRACE(byButton ? "close button" : "window close");
        ASSERT_FALSE(Ack(1));
        ASSERT_FALSE(Ack(6, kRefused));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(bar->value(), 6);
        EXPECT_EQ(error->text(), kDataError);
        EXPECT_TRUE(error->isVisible());
        EXPECT_TRUE(close->isVisible());
        EXPECT_EQ(form.height(), 65);
        // The error text and the close button fit into it.
        EXPECT_LE(close->geometry().bottom(), form.height());
        EXPECT_LE(error->geometry().bottom(), form.height());

        // Later acknowledgements, the last one included, change nothing.
        for (uint16_t n = 7; n <= 32; ++n) Ack(n);
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.Running());
        EXPECT_EQ(bar->value(), 6);
        EXPECT_EQ(error->text(), kDataError);

        if (byButton)
            close->click();
        else
            form.close();
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.Running());
        EXPECT_EQ(form.ErrorCode(), 0);

        ASSERT_FALSE(Ack(1));
        ExpectRunningView(1);
        EXPECT_TRUE(error->text().isEmpty());
        EXPECT_TRUE(Ack(32));
        EXPECT_FALSE(form.isVisible());
    }
}

// Where no window manager places windows (as here, offscreen) the window
// still opens centred over its panel, and inside the work area when the
// panel lies at the screen's edge.
TEST_F(ProgressFixture, OpensOverItsPanelInsideTheWorkArea) {
    QWidget panel;
    form.owner = [&panel] { return &panel; };
    panel.setGeometry(300, 200, 600, 400);
    panel.show();
    form.Prepare(0, 32, kCaption, 0);
    form.UpdateView();
    form.Start();
    QCoreApplication::processEvents();
    ASSERT_TRUE(form.isVisible());
    const QPoint centre = form.frameGeometry().center();
    EXPECT_LE(std::abs(centre.x() - 600), 1) << centre.x();
    EXPECT_LE(std::abs(centre.y() - 400), 1) << centre.y();
    form.close();

    const QRect area = panel.screen()->availableGeometry();
    panel.setGeometry(area.right() - 150, area.bottom() - 20, 300, 100);
    form.Start();
    QCoreApplication::processEvents();
    EXPECT_TRUE(area.contains(form.frameGeometry()));
    form.close();
}

}  // namespace
}  // namespace kelvora
