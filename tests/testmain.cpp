// Test main: a QCoreApplication (the port thread's calls run on its event
// loop) and a pinned locale, so texts with decimal separators are stable.
#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
