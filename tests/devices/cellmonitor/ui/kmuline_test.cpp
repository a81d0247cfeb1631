// The cell-monitor panel on the simulated cell monitor: measurements, the
// protected mode and commands as frames on the wire, the alarm journal read
// over all 768 records, and the pictures of the documentation.
#include <atomic>

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "kmulinefixture.h"
#include "ui/linkicon.h"
#include "ui/namedcolors.h"

namespace kelvora {
namespace {

using test::KmuLine;
using namespace std::chrono_literals;
using test::WaitUntil;

TEST_F(KmuLine, MeasurementsOfTheSimulatedPack) {
    OpenAndWaitForAPass();
    // The simulated pack has 16 cells.
    ASSERT_TRUE(WaitUntil([&] { return form->findChild<QLineEdit*>("eMeasDesignCellNumber")->text() == "16"; }, 5s));
    ASSERT_TRUE(WaitUntil([&] { return !form->findChild<QLineEdit*>("eMeasCellVoltage11")->text().isEmpty(); }, 5s));
    EXPECT_TRUE(form->findChild<QLineEdit*>("eMeasCellVoltage11")->text().endsWith(QString::fromUtf8(" В")));
    EXPECT_TRUE(form->findChild<QScrollBar*>("scrbMeasCells")->isEnabled());
    EXPECT_EQ(form->findChild<QScrollBar*>("scrbMeasCells")->maximum(), 4);
    EXPECT_EQ(form->findChild<TLinkIcon*>("imgDevicePgModbus")->PictureName(), "24_24_MODBUS_GREEN");
    EXPECT_EQ(form->findChild<QLineEdit*>("eMeasPackVoltage")->palette().color(QPalette::Base), QColor(clWindow));
    // 380 А*ч; 296,5 А*ч of 372 А*ч left: 197 h to empty, 30 h to full
    // ("Время до полного разряда, ч" is in hours, not minutes).
    EXPECT_EQ(form->findChild<QLineEdit*>("eMeasDesignCapacity")->text(), "380,000");
    EXPECT_EQ(form->findChild<QLineEdit*>("eMeasRemainingPackCapacity")->text(), "296,500");
    EXPECT_EQ(form->findChild<QLineEdit*>("eMeasAverageTimeEmpty")->text(), "197");
    EXPECT_EQ(form->findChild<QLineEdit*>("eMeasAverageTimeFull")->text(), "30");
    // Firmware 20105 with the data-record's serial 1.
    EXPECT_TRUE(asked.empty());
}

TEST_F(KmuLine, ProtectedModeAndCommandsGoOutAsTheirFrames) {
    OpenAndWaitForAPass();
    AnswerPassword("1234");
    form->findChild<QPushButton*>("btnSetCommandPasswordInOut")->click();
    ASSERT_TRUE(WaitUntil([&] { return !CommandFrames().empty(); }, 5s));
    EXPECT_EQ(CommandFrames()[0], "EE 10 00 2D 00 03 06 00 04 32 31 34 33 E4 1C");
    // The device's echo confirms it; the indicator follows the device.
    ASSERT_TRUE(WaitUntil([&] { return !asked.empty(); }, 5s));
    EXPECT_EQ(asked[0], "Команда выполнена");
    ASSERT_TRUE(WaitUntil([&] { return form->KeyModeImage() == 15; }, 5s));
    EXPECT_EQ(form->findChild<QPushButton*>("btnSetCommandPasswordInOut")->text(), QString::fromUtf8("Выйти"));

    // Erase the journal: command 3.
    form->findChild<QPushButton*>("btnSetCommandAlarmDataErase")->click();
    ASSERT_TRUE(WaitUntil([&] { return CommandFrames().size() >= 2 && asked.size() >= 2; }, 5s));
    EXPECT_EQ(CommandFrames()[1], "EE 10 00 2D 00 03 06 00 03 00 00 00 00 58 7E");
    EXPECT_EQ(asked[1], "Команда выполнена");

    // Leave: command 5 without a password.
    onModal = nullptr;
    form->findChild<QToolButton*>("tbtnDeviceKeyMode")->click();
    ASSERT_TRUE(WaitUntil([&] { return CommandFrames().size() >= 3 && form->KeyModeImage() == 14; }, 5s));
    EXPECT_EQ(CommandFrames()[2], "EE 10 00 2D 00 03 06 00 05 00 00 00 00 D0 7E");
    EXPECT_EQ(form->findChild<QPushButton*>("btnSetCommandPasswordInOut")->text(), QString::fromUtf8("Войти"));
}

TEST_F(KmuLine, ARefusedCommandIsAnExecutionErrorAndATimedOutOneConfirmsNothing) {
    // A long reply wait: the device below answers late on purpose.
    link->portSettings.timeWait = 600000;
    OpenAndWaitForAPass();
    // A command the device does not know is answered with an exception.
    {
        std::lock_guard lock(RegisterMapLock());
        QueueKmuCommand(Map(), data, 11, 0);
    }
    link->WakePolling();
    ASSERT_TRUE(WaitUntil([&] { return !asked.empty(); }, 5s));
    EXPECT_EQ(asked, std::vector<std::string>{"Ошибка выполнения команды"});
    // The reply to the command is lost: nothing is confirmed. The write is
    // sent again on the next pass, and only that answered one is confirmed.
    // The device loses the reply to the first command write it gets (the
    // command is executed); the main thread hears of each command sent just
    // before its reply or time-out is handled.
    bool lost = false;
    for (int round = 0; round < 5 && !lost; ++round) {
        asked.clear();
        int commandsSent = 0;
        size_t askedAtResend = 99;
        std::atomic<int> commandWrites{0};
        device->SetFunctionHook([&](devsim::SimDevice&, const devsim::Frame& request) -> std::optional<devsim::Frame> {
            // Function 0x10 at the command register 0x002D.
            if (request.size() > 3 && request[1] == 0x10 && request[2] == 0x00 && request[3] == 0x2D &&
                ++commandWrites == 1)
                line->SetFault(238, devsim::Fault::NoReply().Times(1));
            return std::nullopt;
        });
        slot->sent = [&](TDeviceRegisterMap& m) {
            if (m.currentBlock != kBmsCommand) return;
            if (++commandsSent == 2) askedAtResend = asked.size();
        };
        {
            std::lock_guard lock(RegisterMapLock());
            QueueKmuCommand(Map(), data, kKmuCmdLeaveProtected, 0);
        }
        link->WakePolling();
        ASSERT_TRUE(WaitUntil([&] { return commandsSent >= 2 || !asked.empty(); }, 10s));
        if (commandsSent < 2) {
            // Answered before the fault: the reply was not lost this time.
            ASSERT_TRUE(WaitUntil([&] { return !line->ActiveFault(238); }, 5s));
            slot->sent = nullptr;
            device->SetFunctionHook(nullptr);
            continue;
        }
        lost = true;
        EXPECT_EQ(askedAtResend, 0u);
        ASSERT_TRUE(WaitUntil([&] { return !asked.empty(); }, 5s));
        slot->sent = nullptr;
        device->SetFunctionHook(nullptr);
        test::SpinFor(200ms);
        EXPECT_EQ(asked, std::vector<std::string>{"Команда выполнена"});
    }
    EXPECT_TRUE(lost);
}

TEST_F(KmuLine, TheJournalIsReadOverAllItsRecords) {
    OpenAndWaitForAPass();
    form->findChild<QPushButton*>("btnErrorListReceive")->click();
    // Read to its end: the block has passed its last request. (A time-out on
    // a loaded machine starts the block again from its first record: those
    // records then come twice, each line the record its request asked for.)
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(RegisterMapLock());
        return panelState.journalLineCount >= 768 && !(Map().blocks[kBmsJournal].flags & kBlockReadOnce);
    }, 90s));
    test::SpinFor(200ms);
    const QStringList all = form->JournalText().split('\n');
    ASSERT_GE(all.size(), 769);
    EXPECT_EQ(all[0], QString::fromUtf8("№пп      Дата/время      Ячейка      Описание"));
    // The last complete pass: the simulated device's five records, then empty ones.
    const QStringList lines = QStringList{all[0]} + all.mid(all.size() - 768);
    EXPECT_EQ(lines[1], QString::fromUtf8("0   2024.03.08 09:15.02   0     Превышен максимальный ток заряда"));
    EXPECT_EQ(lines[2], QString::fromUtf8("1   2024.03.08 09:15.40   7     Высокое напряжение элемента"));
    EXPECT_EQ(lines[3], QString::fromUtf8("2   2024.04.11 22:03.17   12    Потеря связи с датчиками"));
    EXPECT_EQ(lines[5], QString::fromUtf8("4   2024.06.19 14:30.00   0     Высокая средняя температура АБ"));
    for (int k = 6; k <= 768; ++k) EXPECT_EQ(lines[k], QString::fromUtf8("Пустая запись")) << k;
    EXPECT_TRUE(asked.empty());
}

// Counts a device's answered reads.
struct TCountingSlot : TSlotHandler {
    std::atomic<int> answered{0};
    void ReadDone(TDeviceRegisterMap&, bool ok) override { answered += ok ? 1 : 0; }
};

// The journal's 768 requests take some 15 s; a charger on the same line is
// polled between them all that time, not once the journal has been read.
TEST_F(KmuLine, AChargerOnTheLineKeepsItsTurnsWhileTheJournalIsRead) {
    AddDevice("charger", 64, 300us);
    TCountingSlot charger;
    {
        std::lock_guard lock(RegisterMapLock());
        const TRegisterBlockDef defs[] = {{kBlockRead, kBlockCyclic, 0x0000, 8, 8, 8}};
        ASSERT_TRUE(RegisterMapCreate(link->deviceTable.maps[kSlotCharger], kKindCharger, 64, defs, 1, false));
        RegisterMapSetEnabled(link->deviceTable.maps[kSlotCharger].get(), true);
    }
    link->dispatcher.handlers[kSlotCharger] = &charger;
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return charger.answered > 0; }, 10s));
    const int before = charger.answered;
    form->findChild<QPushButton*>("btnErrorListReceive")->click();
    // A quarter of the journal: the charger has kept its turn in every round
    // (the journal takes a share of each round, not the whole line), where it
    // used to wait for all 768 records.
    ASSERT_TRUE(WaitUntil([&] { return panelState.journalLineCount >= 192; }, 60s));
    EXPECT_GE(charger.answered - before, 5);
    {
        std::lock_guard lock(RegisterMapLock());
        EXPECT_TRUE(Map().blocks[kBmsJournal].flags & kBlockReadOnce);
    }
    // The records still come in their order, each once (a time-out would
    // start the journal again at its first record).
    test::SpinFor(200ms);
    const QStringList lines = form->JournalText().split('\n');
    ASSERT_GE(lines.size(), 193);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0   2024.03.08"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("4   2024.06.19"))) << lines[5].toStdString();
    EXPECT_EQ(lines[192], QString::fromUtf8("Пустая запись"));
    link->dispatcher.handlers[kSlotCharger] = nullptr;
    StopPort();
}

// Pictures of the pages with the simulated cell monitor: into the folder
// named by KELVORA_SHOT_DIR (docs/cellmonitor-*.png), else a scratch folder.
TEST_F(KmuLine, PagesRenderWithTheSimulatedCellMonitor) {
    QTemporaryDir scratch;
    const bool forDocs = qEnvironmentVariableIsSet("KELVORA_SHOT_DIR");
    const QString folder = forDocs ? qEnvironmentVariable("KELVORA_SHOT_DIR") : scratch.path();
    // A pack of 200 cells.
    device->SetRegister(uint16_t(kBmsBlocks[kBmsConfig].firstRegister + 0x28), 200);
    form->ShowServiceView();
    // At the size the panel opens with (in service mode).
    form->show();
    OpenAndWaitForAPass();
    ASSERT_TRUE(WaitUntil([&] { return panelState.cellCountLast == 200; }, 10s));
    auto* scroll = form->findChild<QScrollBar*>("scrbMeasCells");
    scroll->setValue(scroll->maximum());
    ASSERT_TRUE(WaitUntil([&] { return data.cellVoltageRead[199] != 0; }, 10s));
    test::SpinFor(300ms);
    EXPECT_EQ(form->CellView().Slots[11].cell, 199);
    form->findChild<QPushButton*>("btnErrorListReceive")->click();
    ASSERT_TRUE(WaitUntil([&] { return panelState.journalLineCount >= 768; }, 60s));
    struct TShot {
        const char* button;
        const char* file;
    };
    const TShot shots[] = {{"tbtnDeviceGeneral", "cellmonitor-measure.png"},
                           {"tbtnDeviceErrorList", "cellmonitor-journal.png"},
                           {"tbtnTable", "cellmonitor-table.png"}};
    for (const TShot& shot : shots) {
        form->findChild<QToolButton*>(QString::fromLatin1(shot.button))->click();
        if (std::string(shot.button) == "tbtnDeviceErrorList") {
            auto* journal = form->findChild<QPlainTextEdit*>("reErrorList");
            journal->verticalScrollBar()->setValue(0);
        }
        test::SpinFor(300ms);
        const QImage image = form->grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromLatin1(shot.file))));
    }
}

}  // namespace
}  // namespace kelvora
