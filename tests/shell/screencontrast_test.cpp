// The "О разработчике" window: every text on its pictures stands out from
// what lies behind it. The window is grabbed and looked at in small cells:
// in each cell the most frequent colour is the background, pixels that
// differ from it are ink, and the ink that differs most must reach the
// contrast ratio of readable text (3:1, the least for large text) against
// the background. Straight edges between two areas (a full row or column of
// ink in a cell) are not text and are passed over.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include "shell/aboutinfo.h"
#include "shell/splash.h"
#include "shell/startup.h"

namespace kelvora {
namespace {

double Channel(int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Relative luminance of an sRGB colour.
double Luminance(QRgb rgb) {
    return 0.2126 * Channel(qRed(rgb)) + 0.7152 * Channel(qGreen(rgb)) + 0.0722 * Channel(qBlue(rgb));
}

double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

struct TCellFault {
    QRect cell;
    double contrast;
};

// The cells of image whose ink is too weak against their background.
std::vector<TCellFault> WeakInk(const QImage& image, int side = 16) {
    constexpr double kInk = 1.1;         // a pixel this far from the background is ink
    constexpr double kReadable = 3.0;
    std::vector<TCellFault> faults;
    for (int top = 0; top + side <= image.height(); top += side / 2) {
        for (int left = 0; left + side <= image.width(); left += side / 2) {
            // Colours counted in coarse buckets; the background is the mean
            // of the fullest bucket's pixels.
            struct TBucket {
                int count = 0;
                double luminance = 0;
            };
            std::map<QRgb, TBucket> buckets;
            for (int y = top; y < top + side; ++y) {
                for (int x = left; x < left + side; ++x) {
                    TBucket& b = buckets[image.pixel(x, y) & 0xF8F8F8u];
                    ++b.count;
                    b.luminance += Luminance(image.pixel(x, y));
                }
            }
            const TBucket& fullest = std::max_element(buckets.begin(), buckets.end(), [](auto& a, auto& b) {
                                         return a.second.count < b.second.count;
                                     })->second;
            const double lb = fullest.luminance / fullest.count;
            std::vector<int> rowInk(size_t(side), 0), columnInk(size_t(side), 0);
            int ink = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const double c = Contrast(Luminance(image.pixel(left + x, top + y)), lb);
                    if (c < kInk) continue;
                    ++ink;
                    ++rowInk[size_t(y)];
                    ++columnInk[size_t(x)];
                }
            }
            // The strongest ink near the cell: a cell may hold only the
            // soft edge of a letter whose stroke lies next to it.
            double strongest = 1.0;
            const QRect near = QRect(left - side, top - side, 3 * side, 3 * side).intersected(image.rect());
            for (int y = near.top(); y <= near.bottom(); ++y)
                for (int x = near.left(); x <= near.right(); ++x)
                    strongest = std::max(strongest, Contrast(Luminance(image.pixel(x, y)), lb));
            const bool edge = std::any_of(rowInk.begin(), rowInk.end(), [side](int n) { return n == side; }) ||
                              std::any_of(columnInk.begin(), columnInk.end(), [side](int n) { return n == side; });
            if (ink >= 3 && !edge && strongest < kReadable) faults.push_back({QRect(left, top, side, side), strongest});
        }
    }
    return faults;
}

TMakerContacts Contacts() {
    TMakerContacts c;
    c.company = QStringLiteral("Норвальт");
    c.web = QStringLiteral("www.example.com");
    c.salesEmail = QStringLiteral("sales@example.com");
    c.freeCall = QStringLiteral("8-800-000-00-00");
    return c;
}

// The measure itself: white text on a pale picture fails it, dark text on
// white and white text on a dark band pass.
TEST(ScreenContrast, TheMeasureTellsPaleFromReadableText) {
    struct TCase {
        QColor background, text;
        bool readable;
    };
    const TCase cases[] = {
        {QColor(0xE8, 0xEC, 0xF0), Qt::white, false},
        {QColor(0xF4, 0xF4, 0xF4), QColor(0xD8, 0xD8, 0xD8), false},
        {Qt::white, QColor(0x2f, 0x3e, 0x4e), true},
        {QColor(0x2f, 0x3e, 0x4e), Qt::white, true},
    };
    for (const TCase& c : cases) {
        QPixmap pm(300, 60);
        pm.fill(c.background);
        {
            QPainter p(&pm);
            QFont f = p.font();
            f.setPixelSize(20);
            p.setFont(f);
            p.setPen(c.text);
            p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Кельвора 1.0"));
        }
        EXPECT_EQ(WeakInk(pm.toImage()).empty(), c.readable) << c.text.name().toStdString() << " on "
                                                             << c.background.name().toStdString();
    }
}

TEST(ScreenContrast, DeveloperWindowTextsAreReadable) {
    ASSERT_FALSE(ProgramVersion().isEmpty());
    TFormScreen screen(Contacts());
    screen.SetMode(1);
    screen.show();
    QApplication::processEvents();
    // The pictures: everything above the buttons.
    auto* site = screen.findChild<QWidget*>(QStringLiteral("btnSiteClick"));
    ASSERT_NE(site, nullptr);
    const QImage grab = screen.grab(QRect(0, 0, screen.width(), site->y() - 2)).toImage();
    const std::vector<TCellFault> faults = WeakInk(grab);
    std::string where;
    for (const TCellFault& f : faults)
        where += " (" + std::to_string(f.cell.x()) + "," + std::to_string(f.cell.y()) + ": " +
                 std::to_string(f.contrast) + ")";
    EXPECT_TRUE(faults.empty()) << faults.size() << " cells of weak text:" << where;
    if (qEnvironmentVariableIsSet("KELVORA_SCREENSHOT")) grab.save(QStringLiteral("/tmp/kelvora-about-screen.png"));
}

}  // namespace
}  // namespace kelvora
