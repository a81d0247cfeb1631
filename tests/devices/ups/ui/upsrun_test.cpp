// The UPS panel across the boundaries of a run on the simulated line: a
// settings field takes the device's limits only when both its minimum and
// its maximum arrived in the run; after the port opened again, and after the
// UPS was silent and answers again, an entry waits for them.
#include <QTest>
#include <QToolButton>

#include <atomic>

#include "devices/ups/ui/upssettings.h"
#include "devsim/simdevice.h"
#include "ui/numberedit.h"
#include "ui/updown.h"
#include "upslinefixture.h"

namespace kelvora {
namespace {

using test::UpsLine;
using test::WaitUntil;
using namespace std::chrono_literals;

constexpr uint16_t kStandby = 42;   // "Время перехода в спящий, сек"

class UpsRun : public UpsLine {
protected:
    void SetUp() override {
        UpsLine::SetUp();
        link->portSettings.timeWait = 400000;
        // Reads of the maxima block get exception 02 while refused.
        test::RefuseReadsWhile(*device, [this](uint16_t first) { return refuseMaxima.load() && (first >> 8) == 0x3A; });
    }
    void Click(const char* name) { form->findChild<QToolButton*>(QString::fromLatin1(name))->click(); }
    void Enter(const QString& text) {
        auto* e = form->findChild<TNumberEdit*>(QStringLiteral("eSetStandbyPeriod"));
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    bool Whole(uint16_t block) { return BlockArrived(Map(), block); }

    std::atomic<bool> refuseMaxima{false};
};

TEST_F(UpsRun, AfterAReopenAndAfterALostLinkAFieldWaitsForBothLimitsOfTheRun) {
    ASSERT_TRUE(device->SetRegister(0x3800 + kStandby, 120));
    ASSERT_TRUE(device->SetRegister(0x3900 + kStandby, 5));
    ASSERT_TRUE(device->SetRegister(0x3A00 + kStandby, 900));
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return Whole(kTrnSds) && Whole(kTrnSdsMin) && Whole(kTrnSdsMax); }, 15s));
    Click("tbtnDeviceSettings");
    Click("tbtnSettingsReceive");
    ASSERT_EQ(data.sdsEdit[kStandby], 120);
    Enter(QStringLiteral("250"));
    EXPECT_EQ(data.sdsEdit[kStandby], 250);
    asked.clear();

    // The second run: the minimum is now 30; the maxima are refused.
    ASSERT_TRUE(device->SetRegister(0x3900 + kStandby, 30));
    refuseMaxima = true;
    Reopen();
    ASSERT_TRUE(WaitUntil([&] { return !(data.flags & kDataUnavailable) && Whole(kTrnSdsMin); }, 15s));
    EXPECT_FALSE(Whole(kTrnSdsMax));
    Enter(QStringLiteral("25"));
    EXPECT_EQ(data.sdsEdit[kStandby], 250) << "neither 5..900 of the first run nor 30..30";
    EXPECT_EQ(asked, std::vector<std::string>{kUpsLimitsNotRead});
    asked.clear();
    refuseMaxima = false;
    ASSERT_TRUE(WaitUntil([&] { return Whole(kTrnSdsMax); }, 15s));
    Enter(QStringLiteral("25"));
    EXPECT_EQ(data.sdsEdit[kStandby], 30) << "this run's minimum";
    EXPECT_TRUE(asked.empty()) << asked.front();

    // The UPS falls silent until it is declared unavailable, then answers
    // again with its maxima refused for a while.
    refuseMaxima = true;
    line->SetFault(32, devsim::Fault::NoReply());
    ASSERT_TRUE(WaitUntil([&] { return (data.flags & kDataUnavailable) != 0; }, 15s));
    line->ClearFault(32);
    ASSERT_TRUE(WaitUntil([&] { return !(data.flags & kDataUnavailable) && Whole(kTrnSdsMin); }, 15s));
    Enter(QStringLiteral("400"));
    EXPECT_EQ(data.sdsEdit[kStandby], 30);
    EXPECT_EQ(asked, std::vector<std::string>{kUpsLimitsNotRead});
    asked.clear();
    refuseMaxima = false;
    ASSERT_TRUE(WaitUntil([&] { return Whole(kTrnSdsMax); }, 15s));
    Enter(QStringLiteral("400"));
    EXPECT_EQ(data.sdsEdit[kStandby], 400);
    EXPECT_TRUE(asked.empty()) << asked.front();
}

}  // namespace
}  // namespace kelvora
