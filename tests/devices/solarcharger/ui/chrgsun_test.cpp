// The solar-charger placeholder panel.
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "devices/solarcharger/ui/chrgsun.h"

namespace kelvora {
namespace {

TEST(ChrgSun, AnEmptyWindowThatNeverShrinksBelow600By500) {
    TFormChrgSun form;
    EXPECT_EQ(form.objectName(), "FormChrgSun");
    EXPECT_EQ(form.windowTitle(), "FormChrgSun");
    EXPECT_EQ(form.size(), QSize(800, 600));
    // The search is recursive, so a control nested inside another widget would be found too.
    EXPECT_TRUE(form.findChildren<QWidget*>().isEmpty()) << "no controls";
    form.show();
    form.resize(300, 200);
    // Pending events are handled before the size is read, so a correction made during event
    // handling counts.
    QApplication::processEvents();
    EXPECT_EQ(form.size(), QSize(600, 500));
    form.resize(700, 450);
    QApplication::processEvents();
    // Each dimension is limited by itself: 450 rises to 500 while 700 stays.
    EXPECT_EQ(form.size(), QSize(700, 500));
    // A right-button press does nothing.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    // Delivered synchronously, so the checks can follow at once.
    QApplication::sendEvent(&form, &press);
    EXPECT_EQ(form.size(), QSize(700, 500));
    EXPECT_TRUE(form.isVisible());
}

}  // namespace
}  // namespace kelvora
