// The cell-monitor panel's commands, protected mode, clock and alarm
// journal, offscreen: what each puts into the command block.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "devices/cellmonitor/bmstexts.h"
#include "link/devicevocabulary.h"
#include "kmufixture.h"
#include "ui/updown.h"

namespace kelvora {
namespace {

class KmuCommands : public test::KmuPanel {
protected:
    // The password dialog answers with the given text, or is cancelled.
    void AnswerPassword(const QString& text, bool ok = true) {
        onModal = [this, text, ok](QDialog& d) {
            ++passwordAsks;
            auto* e = d.findChild<QLineEdit*>("ePassword");
            EXPECT_NE(e, nullptr);
            if (!ok || !e) return int(QDialog::Rejected);
            typedAccepted = QString();
            for (QChar c : text) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(e, &press);
            }
            typedAccepted = e->text();
            QMetaObject::invokeMethod(d.findChild<QPushButton*>("btnOk"), "click");
            return d.result();
        };
    }
    void ClearPending() { map->blocks[kBmsCommand].flags = 0; }
    void Press(const char* name) { Find<QPushButton>(name)->click(); }
    int passwordAsks = 0;
    QString typedAccepted;
};

const std::string kNotProtected = "Для изменения значения параметра\r\nнеобходимо войти в защищённый режим";

TEST_F(KmuCommands, EverythingIsRefusedWithoutLink) {
    BmsSetUnavailable(data);
    SetProtected(true);
    for (const char* b : {"btnSetCommandPasswordInOut", "btnSetCommandPasswordNew", "btnSetCommandCaliberCurrentNull",
                          "btnSetCommandCaliberCurrent", "btnSetCommandSetSoc", "btnSetCommandSetFcc",
                          "btnSetCommandSetCycle", "btnSetCommandAlarmDataErase", "btnSetCommandSetDateTime",
                          "btnSetCommandGetDateTime", "btnErrorListReceive", "btnErrorListErase"}) {
        asked.clear();
        Press(b);
        EXPECT_EQ(asked, std::vector<std::string>{"Устройство не доступно"}) << b;
    }
    Find<QToolButton>("tbtnDeviceKeyMode")->click();
    EXPECT_EQ(asked.back(), "Устройство не доступно");
    EXPECT_FALSE(CommandPending());
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(wakes, 0);
}

TEST_F(KmuCommands, CommandsOutsideTheProtectedModeAreRefused) {
    MakeAvailable();
    for (const char* b : {"btnSetCommandCaliberCurrentNull", "btnSetCommandCaliberCurrent", "btnSetCommandSetSoc",
                          "btnSetCommandSetFcc", "btnSetCommandSetCycle", "btnSetCommandAlarmDataErase",
                          "btnSetCommandSetDateTime", "btnErrorListErase"}) {
        asked.clear();
        Press(b);
        EXPECT_EQ(asked, std::vector<std::string>{kNotProtected}) << b;
    }
    asked.clear();
    Press("btnSetCommandPasswordNew");
    EXPECT_EQ(asked, std::vector<std::string>{"Для изменения пароля\r\nнеобходимо войти в защищённый режим"});
    EXPECT_FALSE(CommandPending());
    EXPECT_EQ(modals, 0);
}

TEST_F(KmuCommands, EnteringSendsThePackedPassword) {
    MakeAvailable();
    AnswerPassword("Ab1#");
    Press("btnSetCommandPasswordInOut");
    EXPECT_EQ(passwordAsks, 1);
    ASSERT_TRUE(CommandPending());
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{4, 0x23316241u}));
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(asked.empty());

    // Three or five characters: the length message, nothing sent.
    for (const char* text : {"123", "12345"}) {
        ClearPending();
        asked.clear();
        AnswerPassword(QString::fromLatin1(text));
        Find<QToolButton>("tbtnDeviceKeyMode")->click();
        if (std::string(text) == "12345") {
            // The entry takes at most four characters: those four go out.
            EXPECT_EQ(typedAccepted, "1234");
            EXPECT_TRUE(CommandPending());
            EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{4, 0x34333231u}));
        } else {
            EXPECT_EQ(asked, std::vector<std::string>{"Длина пароля должна составлять 4 символа"});
            EXPECT_FALSE(CommandPending());
        }
    }
    // Cancel sends nothing.
    ClearPending();
    AnswerPassword("1234", false);
    Press("btnSetCommandPasswordInOut");
    EXPECT_FALSE(CommandPending());
}

TEST_F(KmuCommands, LeavingAsksNoPasswordAndTheIndicatorFollowsTheDevice) {
    MakeAvailable();
    SetProtected(true);
    Press("btnSetCommandPasswordInOut");
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{5, 0}));
    // The indicator changes only with BatteryMode read from the device.
    EXPECT_EQ(Find<QPushButton>("btnSetCommandPasswordInOut")->text(), QString::fromUtf8("Войти"));
    form->TrackProtectedMode();
    form->ShowProtectedMode();
    EXPECT_EQ(Find<QPushButton>("btnSetCommandPasswordInOut")->text(), QString::fromUtf8("Выйти"));
    EXPECT_EQ(form->KeyModeImage(), 15);
    // Command 4 acknowledged while the bit stays clear: no change.
    SetProtected(false);
    form->TrackProtectedMode();
    form->ShowProtectedMode();
    form->ShowCommandConfirmation(0);
    form->TrackProtectedMode();
    form->ShowProtectedMode();
    EXPECT_EQ(Find<QPushButton>("btnSetCommandPasswordInOut")->text(), QString::fromUtf8("Войти"));
    EXPECT_EQ(form->KeyModeImage(), 14);
}

TEST_F(KmuCommands, NewPasswordTakesDigitsOnly) {
    MakeAvailable();
    SetProtected(true);
    AnswerPassword("12a34");
    Press("btnSetCommandPasswordNew");
    EXPECT_EQ(typedAccepted, "1234");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{6, 0x34333231u}));
}

TEST_F(KmuCommands, CommandValuesAreEnteredThenSent) {
    MakeAvailable();
    SetProtected(true);
    auto* current = Find<QLineEdit>("eSetCmdCaliberCurrent");
    Type(current, "12,5");
    EXPECT_EQ(state.calibrationCurrentEntry, 12500);
    EXPECT_EQ(current->text(), "12,500");
    Press("btnSetCommandCaliberCurrent");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{1, 12500}));
    // Sent again with the same value.
    ClearPending();
    Press("btnSetCommandCaliberCurrent");
    EXPECT_TRUE(CommandPending());
    // A further key withdraws the value.
    ClearPending();
    Type(current, "7", false);
    Press("btnSetCommandCaliberCurrent");
    EXPECT_EQ(asked.back(), "Значение параметра не установлено");
    EXPECT_FALSE(CommandPending());
    // Zero point.
    Press("btnSetCommandCaliberCurrentNull");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{1, 0}));

    // Range: 10000,001 refused, 0,000 shown.
    auto* fcc = Find<QLineEdit>("eSetCmdSetFcc");
    Type(fcc, "10000,001");
    EXPECT_EQ(asked.back(), "Диапазон значения должен быть от 0 до 10000,000");
    EXPECT_EQ(fcc->text(), "0,000");
    ClearPending();
    Press("btnSetCommandSetFcc");
    EXPECT_EQ(asked.back(), "Значение параметра не установлено");
    EXPECT_FALSE(CommandPending());
    fcc->clear();
    Type(fcc, "372");
    Press("btnSetCommandSetFcc");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{8, 372000}));

    auto* cycles = Find<QLineEdit>("eSetCmdSetCycle");
    Type(cycles, "10001");
    EXPECT_EQ(asked.back(), "Диапазон значения должен быть от 0 до 10000");
    cycles->clear();
    Type(cycles, "10000");
    Press("btnSetCommandSetCycle");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{9, 10000}));
    Type(Find<QLineEdit>("eSetCmdSetSoc"), "1,5");
    Press("btnSetCommandSetSoc");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{7, 1500}));
    // The cycle command still sends the cycle count, not a charge.
    Press("btnSetCommandSetCycle");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{9, 10000}));

    // A malformed text is refused with a message and never sent as 0.
    ClearPending();
    asked.clear();
    current->clear();
    Type(current, "1,2,3");
    EXPECT_EQ(asked, std::vector<std::string>{"Значение параметра не установлено"});
    Press("btnSetCommandCaliberCurrent");
    EXPECT_FALSE(CommandPending());
    // An empty text: "Нет данных".
    current->clear();
    asked.clear();
    Type(current, "");
    EXPECT_EQ(asked, std::vector<std::string>{"Нет данных"});
    EXPECT_EQ(current->text(), "0,000");
}

TEST_F(KmuCommands, EraseCommandsFromBothButtons) {
    MakeAvailable();
    SetProtected(true);
    Press("btnSetCommandAlarmDataErase");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{3, 0}));
    ClearPending();
    Press("btnErrorListErase");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{3, 0}));
}

TEST_F(KmuCommands, ConfirmationsShowAfterTheDispatch) {
    form->ShowCommandConfirmation(0);
    EXPECT_TRUE(asked.empty());
    ProcessEvents();
    EXPECT_EQ(asked, std::vector<std::string>{"Команда выполнена"});
    form->ShowCommandConfirmation(3);
    ProcessEvents();
    EXPECT_EQ(asked.back(), "Ошибка выполнения команды");
}

// "Установить ток" with 0 would send the zero-point calibration (command 1
// with 0) while current flows: refused; the zero point has its own button.
TEST_F(KmuCommands, CalibrationCurrentOfZeroIsRefused) {
    MakeAvailable();
    SetProtected(true);
    auto* current = Find<QLineEdit>("eSetCmdCaliberCurrent");
    for (const char* zero : {"0", "0,000", "-0"}) {
        current->clear();
        Type(current, zero);
        EXPECT_EQ(current->text(), "0,000") << zero;
        ClearPending();
        asked.clear();
        Press("btnSetCommandCaliberCurrent");
        EXPECT_FALSE(CommandPending()) << zero;
        EXPECT_EQ(asked, std::vector<std::string>{"Ток калибровки не может быть равен нулю.\r\nДля калибровки "
                                                  "нуля датчика тока\r\nнажмите \"Установить ноль датчика тока\""})
            << zero;
    }
    // Without the protected mode the usual refusal comes first.
    SetProtected(false);
    asked.clear();
    Press("btnSetCommandCaliberCurrent");
    EXPECT_EQ(asked, std::vector<std::string>{"Для изменения значения параметра\r\nнеобходимо войти в защищённый режим"});
    SetProtected(true);
    // The zero-point button sends it; a current of 0,001 goes out as 1.
    Press("btnSetCommandCaliberCurrentNull");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{1, 0}));
    ClearPending();
    current->clear();
    Type(current, "0,001");
    Press("btnSetCommandCaliberCurrent");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{1, 1}));
}

TEST_F(KmuCommands, ClockIsReadAndSetFromAValidDate) {
    MakeAvailable();
    SetProtected(true);
    // The device clock at 0 s: 1.1.2000 00:00:00.
    Press("btnSetCommandGetDateTime");
    const std::pair<const char*, const char*> zero[] = {
        {"eSetCmdDateTimeDay", "1"}, {"eSetCmdDateTimeMonth", "1"},  {"eSetCmdDateTimeYear", "2000"},
        {"eSetCmdDateTimeHour", "0"}, {"eSetCmdDateTimeMinute", "0"}, {"eSetCmdDateTimeSecond", "0"}};
    for (const auto& [name, text] : zero) EXPECT_EQ(Find<QLineEdit>(name)->text(), text) << name;
    // 2024-06-20 08:00:00 = 772185600 s.
    data.measureRead[48] = uint16_t(772185600u & 0xFFFF);
    data.measureRead[49] = uint16_t(772185600u >> 16);
    Press("btnSetCommandGetDateTime");
    EXPECT_EQ(Find<QLineEdit>("eSetCmdDateTimeDay")->text(), "20");
    EXPECT_EQ(Find<QLineEdit>("eSetCmdDateTimeYear")->text(), "2024");
    EXPECT_EQ(Find<QLineEdit>("eSetCmdDateTimeHour")->text(), "8");
    Type(Find<QLineEdit>("eSetCmdDateTimeMinute"), "30");
    Find<TUpDown>("udSetCmdDateTimeSecond")->ClickButton(TUpDownButton::Next);
    EXPECT_EQ(Find<QLineEdit>("eSetCmdDateTimeSecond")->text(), "1");
    Press("btnSetCommandSetDateTime");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{2, 772185600u + 30 * 60 + 1}));

    // Nothing read or entered: no date, nothing sent.
    state.dateTimeEntry = {};
    ClearPending();
    asked.clear();
    Press("btnSetCommandSetDateTime");
    EXPECT_EQ(asked, std::vector<std::string>{"Неверные дата или время"});
    EXPECT_FALSE(CommandPending());
    // 31 February.
    state.dateTimeEntry = {2024, 2, 31, 0, 12, 0, 0, 0};
    Press("btnSetCommandSetDateTime");
    EXPECT_FALSE(CommandPending());
    // The PC's clock.
    form->now = [] { return QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)); };
    Find<QCheckBox>("chbSetCmdDateTimeSystemTime")->setChecked(true);
    Press("btnSetCommandSetDateTime");
    EXPECT_EQ(QueuedCommand(), (std::pair<uint16_t, uint32_t>{2, DateTimeToDeviceSeconds(2030, 1, 2, 0, 3, 4, 5)}));
    EXPECT_EQ(DateTimeToDeviceSeconds(2030, 1, 2, 0, 3, 4, 5), 946868645u);
}

TEST_F(KmuCommands, JournalLinesByRecord) {
    MakeAvailable();
    // The slot lists what the read brings, as the dispatch calls it.
    bundle->slot.view = form.get();
    // The request just ended: its reply's exception code, or no reply (the
    // exchange keeps the code of the reply before it).
    auto reply = [&](uint8_t code) {
        if (code != kBmsJournalNoReply) map->exchange.exceptionCode = code;
        bundle->slot.ReadDone(*map, code != kBmsJournalNoReply);
    };
    Press("btnErrorListReceive");
    EXPECT_TRUE(map->blocks[kBmsJournal].flags & kBlockReadOnce);
    EXPECT_EQ(wakes, 1);
    // Record 0 good, record 1 empty, record 2 bad type, record 3 refused, record 4 timed out.
    auto record = [&](int r, uint32_t time, uint16_t type, uint16_t cell) {
        data.journalRead[size_t(4 * r)] = uint16_t(time & 0xFFFF);
        data.journalRead[size_t(4 * r + 1)] = uint16_t(time >> 16);
        data.journalRead[size_t(4 * r + 2)] = type;
        data.journalRead[size_t(4 * r + 3)] = cell;
    };
    record(0, 0, 0, 3);
    record(1, 0xFFFFFFFFu, 0, 0);
    record(2, 5, 20, 1);
    record(3, 10, 4, 4);
    record(4, 20, 5, 5);   // a stale record: the request timed out
    const uint8_t codes[5] = {0, 0, 0, 2, kBmsJournalNoReply};
    for (int r = 0; r < 5; ++r) {
        Request(kBmsJournal, 0x7400 + 4 * r, 4);
        reply(codes[r]);
    }
    const QStringList lines = form->JournalText().split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QString::fromUtf8("№пп      Дата/время      Ячейка      Описание"));
    EXPECT_EQ(lines[1], QString::fromUtf8("0   2000.01.01 00:00.00   3     Высокое напряжение элемента"));
    EXPECT_EQ(lines[2], QString::fromUtf8("Пустая запись"));
    EXPECT_EQ(lines[3], QString::fromUtf8("Ошибка записи"));
    EXPECT_EQ(lines[4], QString::fromUtf8("Ошибка чтения записи из устройства"));
    EXPECT_EQ(lines[5], QString::fromUtf8("Ошибка чтения записи из устройства"));
    EXPECT_EQ(state.journalLineCount, 5);
    // A request past the journal's records adds nothing.
    Request(kBmsJournal, 0x7400 + 4 * 768, 4);
    reply(0);
    EXPECT_EQ(form->JournalText().split('\n').size(), 6);
    // "Очистить поле" leaves the header and the count.
    Press("btnErrorListClear");
    EXPECT_EQ(form->JournalText(), QString::fromUtf8("№пп      Дата/время      Ячейка      Описание"));
    EXPECT_EQ(state.journalLineCount, 5);
    // A record out of the order is left out.
    Request(kBmsJournal, 0x7400 + 4 * 7, 4);
    reply(0);
    EXPECT_EQ(form->JournalText().split('\n').size(), 1);
    // The read started again at its first record (a time-out, or the port
    // closed and opened): the list starts again, no record comes twice.
    Request(kBmsJournal, 0x7400, 4);
    reply(0);
    EXPECT_EQ(form->JournalText().split('\n'),
              (QStringList{QString::fromUtf8("№пп      Дата/время      Ячейка      Описание"),
                           QString::fromUtf8("0   2000.01.01 00:00.00   3     Высокое напряжение элемента")}));
    EXPECT_EQ(state.journalLineCount, 1);
    // The read has passed its last request: that record is the last line,
    // and nothing comes after it.
    map->blocks[kBmsJournal].flags = 0;
    Request(kBmsJournal, 0x7404, 4);
    reply(0);
    EXPECT_EQ(form->JournalText().split('\n').size(), 3);
    Request(kBmsJournal, 0x7400, 4);
    reply(0);
    EXPECT_EQ(form->JournalText().split('\n').size(), 3);
    bundle->slot.view = nullptr;
}

TEST(KmuPassword, PacksTheLowBytesFirstCharacterLowest) {
    EXPECT_EQ(PackKmuPassword("1234"), 0x34333231u);
    EXPECT_EQ(PackKmuPassword("Ab1#"), 0x23316241u);
    EXPECT_EQ(PackKmuPassword(QString::fromUtf8("Жd00")), 0x30306416u);   // Ж is U+0416
}

}  // namespace
}  // namespace kelvora
