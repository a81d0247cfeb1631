// The firmware loader window, offscreen: its controls by name, the device
// list, the step buttons' requests and refusals, the transfer log and the
// gauge, and the image files it takes or refuses.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <memory>
#include <vector>

#include "devices/inverter/vk5170.h"
#include "devices/inverter/vk5170profile.h"
#include "devices/remotepanel/rcontrolprofile.h"
#include "link/bootloader_testutil.h"
#include "link/linkclient.h"
#include "platform/atomicfile.h"
#include "shell/devicetable.h"
#include "shell/loaderwindow.h"
#include "devices/remotepanel/rcontrol.h"
#include "testutil.h"

namespace kelvora {
namespace {

using test::FaultGuard;

// Looks a control up by object name and type, so a renamed control or one of another class fails
// with its name printed. EXPECT is used because gtest's ASSERT macros cannot stand in a function
// that returns a value. The null therefore goes back to the caller, and a test that must stop
// there checks it again, as the caption loop does.
template <class T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

struct TMessage {
    QString text;
    QString caption;
    // Member by member equality lets a test compare the whole recorded vector at once, so the
    // number of messages and their order are checked along with the texts.
    bool operator==(const TMessage&) const = default;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of TMessage;
// it makes a failed comparison print readable text instead of raw bytes.
void PrintTo(const TMessage& m, std::ostream* os) { *os << m.text.toStdString() << " / " << m.caption.toStdString(); }

const QString kWarning = QStringLiteral("Предупреждение");
// The order matters: ControlsByNameAfterCreation pairs each entry with the caption at the same
// index of its own array, so a button added or moved here needs the same change there.
const char* const kDeviceButtons[] = {"btnDeviceOpen", "btnDeviceClose", "btnDescriptor", "btnCpuInfo",
                                      "btnEraseFlash", "btnProgramFlash", "btnAutoProgramFlash"};

class BootLoaderWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder becomes the program folder before the form is built. The image
        // files written by the tests and the working copy FlashFileTempo.bin land there and go
        // away with the fixture.
        ASSERT_TRUE(folder.isValid());
        ::setenv("KELVORA_DIR", folder.path().toLocal8Bit().constData(), 1);
        {
            // The three maps are set up under the register map lock, and the block ends before the
            // form is constructed, so the form's own code does not run with the lock held. An
            // ASSERT that fails inside leaves SetUp and releases the lock through the guard.
            std::lock_guard lock(RegisterMapLock());
            // The charger gets a bare map and so has no boot loader session, while the two units
            // created from profiles do have one. The refusal tests rely on this difference.
            ASSERT_TRUE(RegisterMapCreate(link.deviceTable.maps[kSlotCharger], kKindCharger, 64, nullptr, 0, false));
            ASSERT_TRUE(UnitCreate(kVk5170Profile, link.deviceTable.maps[kSlotInverter], 3));
            ASSERT_TRUE(UnitCreate(kRcontrolProfile, link.deviceTable.maps[kSlotRemotePanel], 16));
            for (uint16_t slot : {kSlotCharger, kSlotInverter, kSlotRemotePanel})
                RegisterMapSetEnabled(link.deviceTable.maps[slot].get(), true);
        }
        // The two devices start in different states on purpose: the panel is unavailable and lacks
        // the [C] mark in the list, the inverter has clear flags and shows it.
        panelData.flags = kDataUnavailable;
        inverterData.flags = 0;
        form = std::make_unique<TFormBootLoader>(link);
        // Replaces the modal box with a recorder. A real box would stop the test until someone
        // closed it; here the texts and captions collect in order and are compared afterwards.
        form->messageBox = [this](const QString& text, const QString& caption) {
            messages.push_back({text, caption});
        };
        TBootLoaderControl& c = form->Control();
        c.busSettings = &bus;
        // The index is the row in the device list, not the slot: row 1 is the inverter and row 3
        // the remote panel. The flags are passed by address, so a test can change panelData or
        // inverterData later and the form sees it at its next refresh.
        c.devices[1] = {&inverterData.flags, Vk5170SuspendPolling, Vk5170ResumePolling};
        c.devices[3] = {&panelData.flags, RcontrolSuspendPolling, RcontrolResumePolling};
    }

    void TearDown() override { ::unsetenv("KELVORA_DIR"); }

    // Dereferences the session without a check, so it may be called for the inverter and the
    // remote panel only; the charger's pointer is empty.
    TBootLoaderSession& Session(uint16_t slot) { return *link.deviceTable.maps[slot]->bootLoader; }

    // The QFile closes when the function returns, which flushes the bytes, so the path handed back
    // names a complete file that the form can open at once.
    QString WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    // Activation comes first because it fills the list; before that there is no row to select. The
    // change handler is called directly as well, since a combo box emits nothing when the row is
    // already the current one. The argument is a list row, as for the devices table.
    void Choose(int item) {
        form->FormActivate();
        Child<QComboBox>(*form, "cbDeviceList")->setCurrentIndex(item);
        form->cbDeviceListChange(item);
    }

    // Picks a file in the open dialog with the filter's index (1 BIN,
    // 2 BIN Enc, 3 HEX) and presses "Открыть".
    void OpenFile(const QString& path, int filterIndex) {
        // The replacement dialog stays installed after OpenFile returns, so it keeps its own
        // copies of the path and the index instead of references to the parameters.
        form->chooseFile = [path, filterIndex](QString& name, int& index) {
            name = path;
            index = filterIndex;
            return true;
        };
        form->btnFileFlashOpenClick();
    }

    // Reads either view as lines: a list view through its model, row by row, and a text view by
    // splitting its text. An empty text view still yields one empty line, which is why tests for
    // an empty log look at toPlainText instead of the size of this list.
    QStringList Lines(const char* view) {
        if (auto* list = form->findChild<QListView*>(QString::fromLatin1(view))) {
            QStringList lines;
            QAbstractItemModel* model = list->model();
            for (int row = 0; model && row < model->rowCount(); ++row)
                lines << model->data(model->index(row, 0)).toString();
            return lines;
        }
        return Child<QPlainTextEdit>(*form, view)->toPlainText().split(QLatin1Char('\n'));
    }

    QTemporaryDir folder;
    // The form is given the link and pointers to bus, panelData and inverterData. Members are
    // destroyed in reverse order, so keeping form below these four makes it go first, while what
    // it points to still exists.
    TLink link{kSlotCount};
    TDeviceBusSettings bus;
    TRcontrolData panelData;
    TVk5170Data inverterData;
    std::unique_ptr<TFormBootLoader> form;
    std::vector<TMessage> messages;
};

TEST_F(BootLoaderWindow, ControlsByNameAfterCreation) {
    EXPECT_EQ(form->objectName(), "FormBootLoader");
    EXPECT_EQ(form->windowTitle(), "Загрузчик");
    EXPECT_EQ(form->width(), 700);
    EXPECT_EQ(form->height(), 365);
    EXPECT_EQ(Child<QGroupBox>(*form, "gbBootLoader")->title(), "Загрузчик");
    EXPECT_EQ(Child<QGroupBox>(*form, "gbFileFlash")->title(), "Flash");
    EXPECT_EQ(Child<QLabel>(*form, "Label1")->text(), "Список устройств");
    const char* const captions[] = {"Открыть устройство", "Закрыть устройство", "Описатель", "О процессоре",
                                    "Стереть Flash", "Программировать", "Автопрограммирование"};
    for (size_t k = 0; k < std::size(kDeviceButtons); ++k) {
        auto* b = Child<QPushButton>(*form, kDeviceButtons[k]);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->text(), QString::fromUtf8(captions[k]));
        // No device is chosen yet, so each of the seven device buttons starts disabled; choosing
        // one and opening it enables them in stages.
        EXPECT_FALSE(b->isEnabled()) << kDeviceButtons[k];
    }
    EXPECT_EQ(Child<QPushButton>(*form, "btnFileFlashOpen")->text(), "Открыть");
    EXPECT_EQ(Child<QPushButton>(*form, "btnFileFlashReOpen")->text(), "!");
    auto* name = Child<QLineEdit>(*form, "eFileFlashName");
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_TRUE(name->text().isEmpty());
    auto* caption = Child<QLineEdit>(*form, "eFileFlashCaption");
    EXPECT_TRUE(caption->isReadOnly());
    EXPECT_EQ(caption->text(), "  Адрес   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    auto* transfer = Child<QPlainTextEdit>(*form, "reFileTransfer");
    EXPECT_TRUE(transfer->isReadOnly());
    EXPECT_TRUE(transfer->toPlainText().isEmpty());
    EXPECT_EQ(transfer->font().family(), "Lucida Console");
    // The hex view is a list that formats only the lines it shows.
    auto* hex = Child<QListView>(*form, "reFileFlash");
    EXPECT_EQ(hex->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(hex->uniformItemSizes());
    EXPECT_EQ(hex->model()->rowCount(), 0);
    EXPECT_EQ(hex->font().family(), "Lucida Console");
    EXPECT_EQ(caption->font().family(), "Lucida Console");
    EXPECT_TRUE(Child<QComboBox>(*form, "cbDeviceList")->count() == 0);
    EXPECT_TRUE(Child<QFrame>(*form, "pnlBootLoader"));
    // The file dialog is built when a file is first chosen.
    EXPECT_FALSE(form->findChild<QWidget*>("odlgOpenFile"));
    auto* gauge = Child<QProgressBar>(*form, "ggBootLoader");
    EXPECT_FALSE(gauge->isTextVisible());
    EXPECT_EQ(gauge->value(), 0);
    EXPECT_EQ(form->GaugeColor(), QColor(0, 255, 0));

    // The transfer log is shown, the hex view and its switch are not until
    // the service view.
    form->show();
    // isVisible is false for every child of a window that is not shown, so these checks mean
    // something only after show().
    EXPECT_FALSE(Child<QCheckBox>(*form, "chbFileFlashVisible")->isVisible());
    EXPECT_FALSE(Child<QFrame>(*form, "pnBlFile")->isVisible());
    EXPECT_TRUE(Child<QFrame>(*form, "pnlBlTransfer")->isVisible());
    form->ShowServiceView();
    auto* box = Child<QCheckBox>(*form, "chbFileFlashVisible");
    EXPECT_TRUE(box->isVisible());
    // One click swaps the two panels: the hex view appears and the transfer log is hidden. The
    // second click below has to take the hex view away again.
    box->click();
    EXPECT_TRUE(Child<QFrame>(*form, "pnBlFile")->isVisible());
    EXPECT_FALSE(Child<QFrame>(*form, "pnlBlTransfer")->isVisible());
    box->click();
    EXPECT_FALSE(Child<QFrame>(*form, "pnBlFile")->isVisible());

    // The width stays 700, the height never goes below 365; the views follow.
    form->resize(900, 200);
    // Lets pending resize and layout events run before the geometry is read. The request for 900
    // by 200 must end as 700 by 365.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->width(), 700);
    EXPECT_EQ(form->height(), 365);
    form->resize(700, 600);
    QCoreApplication::processEvents();
    auto* gb = Child<QGroupBox>(*form, "gbFileFlash");
    // At a height of 600 the gauge ends 10 pixels above the lower edge, the Flash group ends 6
    // pixels above the gauge, and the transfer panel takes the group's height less 52 and 4. The
    // expected values are derived from the actual gauge and group, so they hold for whatever
    // height the style gives the gauge.
    EXPECT_EQ(gauge->y(), 600 - gauge->height() - 10);
    EXPECT_EQ(gb->height(), gauge->y() - gb->y() - 6);
    EXPECT_EQ(Child<QFrame>(*form, "pnlBlTransfer")->height(), gb->height() - 52 - 4);
}

TEST_F(BootLoaderWindow, DeviceListShowsPolledAndAnsweringDevices) {
    // Only these two slots are marked as polled, so rows 1 and 3 carry [R] while rows 0 and 2 end
    // in the blank that separates the name from its marks.
    bus.enabled[kSlotInverter] = 1;
    bus.enabled[kSlotRemotePanel] = 1;
    form->FormActivate();
    auto* list = Child<QComboBox>(*form, "cbDeviceList");
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->itemText(0), "Феррант ");
    EXPECT_EQ(list->itemText(1), "ВК-5170 [R][C]");
    EXPECT_EQ(list->itemText(2), "КМУ ");
    EXPECT_EQ(list->itemText(3), "ЛК-5 [R]");
    EXPECT_EQ(list->currentIndex(), -1);

    Choose(3);
    EXPECT_TRUE(Child<QPushButton>(*form, "btnDeviceOpen")->isEnabled());
    // The automatic chain is offered while the device is still closed because it begins with the
    // open step itself; erasing on its own needs a device that is already open.
    EXPECT_TRUE(Child<QPushButton>(*form, "btnAutoProgramFlash")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*form, "btnEraseFlash")->isEnabled());
    // Reactivation keeps the item and refreshes its marks.
    panelData.flags = 0;
    form->FormActivate();
    EXPECT_EQ(list->currentIndex(), 3);
    EXPECT_EQ(list->itemText(3), "ЛК-5 [R][C]");

    form->ShowOpenedState();
    EXPECT_FALSE(Child<QPushButton>(*form, "btnDeviceOpen")->isEnabled());
    for (const char* b : {"btnDeviceClose", "btnDescriptor", "btnCpuInfo", "btnEraseFlash", "btnProgramFlash"})
        EXPECT_TRUE(Child<QPushButton>(*form, b)->isEnabled()) << b;
    form->ShowClosedState();
    EXPECT_TRUE(Child<QPushButton>(*form, "btnDeviceOpen")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*form, "btnProgramFlash")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(*form, "btnAutoProgramFlash")->isEnabled());
}

TEST_F(BootLoaderWindow, GaugeFollowsTheSteps) {
    auto* gauge = Child<QProgressBar>(*form, "ggBootLoader");
    form->StartGauge(16);
    EXPECT_EQ(gauge->maximum(), 16);
    EXPECT_EQ(gauge->value(), 0);
    // The step index counts from zero and the gauge shows steps done: index 0 of 16 gives 1, index
    // 15 gives 16. The return value is true for the last step only in this pair of calls, which is
    // how the end of a run is seen.
    EXPECT_FALSE(form->StepGauge(16, 0, false));
    EXPECT_EQ(gauge->value(), 1);
    EXPECT_TRUE(form->StepGauge(16, 15, false));
    EXPECT_EQ(gauge->value(), 16);
    EXPECT_EQ(form->GaugeColor(), QColor(0, 255, 0));
    // An index past the end leaves the gauge at its maximum of 16, and the error flag turns it
    // red. ResetGauge then has to restore the range of 100 as well as the value and the colour, as
    // StartGauge had changed the maximum.
    form->StepGauge(16, 20, true);
    EXPECT_EQ(gauge->value(), 16);
    EXPECT_EQ(form->GaugeColor(), QColor(255, 0, 0));
    form->ResetGauge();
    EXPECT_EQ(gauge->maximum(), 100);
    EXPECT_EQ(gauge->value(), 0);
    EXPECT_EQ(form->GaugeColor(), QColor(0, 255, 0));
    form->CompleteGauge(false);
    EXPECT_EQ(gauge->value(), 100);
    EXPECT_EQ(form->GaugeColor(), QColor(0, 255, 0));
    form->CompleteGauge(true);
    EXPECT_EQ(form->GaugeColor(), QColor(255, 0, 0));
}

TEST_F(BootLoaderWindow, TransferLogEntries) {
    TBootLoaderDescriptor d;
    d.Version = 0x0102;
    d.SkillEnc = 1;
    d.Encription = 0xABC;
    form->ShowDescriptor(d);
    TBootLoaderCpuInfo c;
    c.IDreg2 = 0x12345678;
    c.IDreg3 = 0xBEEF;
    c.AppIntegrityFalse = 0x1F;
    form->ShowCpuInfo(c);
    const QString rule(49, QLatin1Char('='));
    const QStringList lines = Lines("reFileTransfer");
    // The descriptor takes 10 lines, a rule, eight fields and a closing rule; the processor
    // information takes 11, with nine fields between its rules. Its entry therefore starts at
    // index 10, and field n of it stands at index 10 + n.
    ASSERT_EQ(lines.size(), 10 + 11);
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], QString("Version").leftJustified(40) + "0x0102");
    EXPECT_EQ(lines[3], QString("Encription").leftJustified(40) + "0x0ABC");
    EXPECT_EQ(lines[8], QString("Reserve_4").leftJustified(40) + "0x0000");
    EXPECT_EQ(lines[9], rule);
    EXPECT_EQ(lines[10], rule);
    // The number of hex digits follows the field and not the value: 0xBEEF in IDreg3 is filled up
    // to eight digits, while 0x1F in AppIntegrityFalse gets four.
    EXPECT_EQ(lines[13], QString("IDreg2").leftJustified(40) + "0x12345678");
    EXPECT_EQ(lines[14], QString("IDreg3").leftJustified(40) + "0x0000BEEF");
    EXPECT_EQ(lines[19], QString("AppIntegrityFalse").leftJustified(40) + "0x001F");
    EXPECT_EQ(lines[20], rule);

    form->ShowLoaderError();
    EXPECT_TRUE(messages.empty());   // opens after the port thread's call
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, (std::vector<TMessage>{{"Версия загрузчика не поддерживается", kWarning}}));
}

TEST_F(BootLoaderWindow, StepButtonsRequestTheirStep) {
    // The window alone: the port stands open (no poll cycle runs here).
    form->Control().portOpen = [] { return true; };
    Choose(3);
    TBootLoaderSession& s = Session(kSlotRemotePanel);
    // Each row gives the button, the bit of its step in pendingSteps and the retries it is
    // allowed. Erasing is bit 5, so the mask must be 32, and it is the one step here with 32
    // retries instead of 16.
    struct {
        const char* button;
        uint16_t bit;
        uint8_t retries;
    } rows[] = {{"btnDeviceOpen", 0, 16}, {"btnDescriptor", 1, 16}, {"btnCpuInfo", 2, 16},
                {"btnEraseFlash", 5, 32}, {"btnDeviceClose", 8, 16}};
    for (const auto& r : rows) {
        form->StartGauge(5);
        // Leaves the gauge at 3 of 5 and red, so that the zero and the green found after the click
        // prove that the request reset it.
        form->StepGauge(5, 2, true);
        auto* b = Child<QPushButton>(*form, r.button);
        // A click on a disabled button does nothing, and the closed state leaves several of these
        // disabled, so the button is enabled by hand.
        b->setEnabled(true);
        b->click();
        EXPECT_EQ(s.pendingSteps, 1u << r.bit) << r.button;
        EXPECT_EQ(s.retries, r.retries) << r.button;
        EXPECT_EQ(Child<QProgressBar>(*form, "ggBootLoader")->value(), 0) << r.button;
        EXPECT_EQ(form->GaugeColor(), QColor(0, 255, 0)) << r.button;
        // No poll cycle takes the step: it waits, and a second press is
        // refused while it does.
        form->btnEraseFlashClick();
        EXPECT_EQ(s.pendingSteps, 1u << r.bit);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, bootmsg::Busy);
        messages.clear();
        // Clears the waiting step; without this the next row's click would be refused as busy.
        BootLoaderReset(*link.deviceTable.maps[kSlotRemotePanel]);
    }
    EXPECT_FALSE(link.deviceTable.flags & kTablePolling);

    // Program and the automatic chain need an image of the device.
    form->btnProgramFlashClick();
    form->btnAutoProgramFlashClick();
    EXPECT_EQ(messages, (std::vector<TMessage>{{"Выберете файл", kWarning}, {"Выберете файл", kWarning}}));
    EXPECT_EQ(s.pendingSteps, 0);
    messages.clear();
    // 200 bytes chosen with filter 2 count as enciphered. The first attempt to program must fail
    // on that, and only after entries 1 and 2 of the descriptor reply are set does the same click
    // request bit 6.
    OpenFile(WriteFile("enc.bin", test::PatternImage(200)), 2);
    ASSERT_TRUE(form->Control().ImageLoaded());
    // Enciphered, and no descriptor read yet that allows it.
    form->btnProgramFlashClick();
    EXPECT_EQ(messages, (std::vector<TMessage>{{"Шифрование не поддерживается", kWarning}}));
    s.descriptorReply[1] = 1;
    s.descriptorReply[2] = 1;
    form->btnProgramFlashClick();
    EXPECT_EQ(s.pendingSteps, 1u << 6);
    EXPECT_EQ(s.programmingMode, 0);
    BootLoaderReset(*link.deviceTable.maps[kSlotRemotePanel]);
    form->btnAutoProgramFlashClick();
    // The chain is requested as two bits at once, 1 + 512 = 513: bit 0 is the ordinary open step
    // and bit 9 marks the automatic run.
    EXPECT_EQ(s.pendingSteps, (1u << 0) | (1u << 9));

    // The inverter's open suspends its polling.
    BootLoaderReset(*link.deviceTable.maps[kSlotRemotePanel]);
    Choose(1);
    form->btnDeviceOpenClick();
    // The suspension comes through the callback registered for row 1 in SetUp, and it takes effect
    // with the request itself, before any poll cycle has run.
    EXPECT_EQ(link.deviceTable.maps[kSlotInverter]->blocks[0].kind, kBlockSuspended);
    EXPECT_EQ(Session(kSlotInverter).pendingSteps, 1u);

    // The charger has no boot loader: every step says so at once and
    // nothing is requested.
    BootLoaderReset(*link.deviceTable.maps[kSlotInverter]);
    Choose(0);
    messages.clear();
    for (const char* b : kDeviceButtons) {
        Child<QPushButton>(*form, b)->setEnabled(true);
        Child<QPushButton>(*form, b)->click();
    }
    // One message for each of the seven buttons, and the same one: with the port open and an image
    // loaded earlier, the missing boot loader is what gets reported. The check below makes sure
    // that the attempts did not create a session for the charger.
    EXPECT_EQ(messages, std::vector<TMessage>(std::size(kDeviceButtons),
                                              {"Устройство не поддерживает\r\nработу с внешним загрузчиком", kWarning}));
    EXPECT_FALSE(link.deviceTable.maps[kSlotCharger]->bootLoader);
}

// A step the device never answered: a line in the transfer log at once and a
// message after the port thread's call.
TEST_F(BootLoaderWindow, AStepNeverAnsweredIsToldInTheLogAndAMessage) {
    form->ShowNoAnswer(TBootLoaderStep::Open);
    // The log line names the step by the caption of its button, while the message box that follows
    // leaves the step out.
    EXPECT_EQ(Lines("reFileTransfer").last(), "Устройство не отвечает загрузчику: Открыть устройство");
    EXPECT_TRUE(messages.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, (std::vector<TMessage>{{"Устройство не отвечает загрузчику", kWarning}}));
}

// While the port is closed a step is refused with a message and nothing is
// requested; a port that closes while a step waits or is on the wire ends
// the chain with a red gauge and a line in the transfer log.
TEST_F(BootLoaderWindow, APortClosedRefusesStepsAndACloseIsToldInTheLog) {
    // SetUp installs no portOpen, and the form treats that as a closed port, so the first round of
    // clicks needs no further preparation.
    Choose(3);
    TBootLoaderSession& s = Session(kSlotRemotePanel);
    const char* const steps[] = {"btnDeviceOpen", "btnDescriptor", "btnCpuInfo", "btnEraseFlash", "btnDeviceClose"};
    for (const char* b : steps) {
        Child<QPushButton>(*form, b)->setEnabled(true);
        Child<QPushButton>(*form, b)->click();
    }
    EXPECT_EQ(messages, std::vector<TMessage>(std::size(steps), {"Порт закрыт: откройте порт в главном окне", kWarning}));
    EXPECT_EQ(s.pendingSteps, 0);
    EXPECT_FALSE(form->Control().AnyTransferActive());
    EXPECT_TRUE(Child<QPlainTextEdit>(*form, "reFileTransfer")->toPlainText().isEmpty());

    struct {
        const char* button;
        const char* line;
    } cuts[] = {{"btnDescriptor", "Порт закрыт, обмен с загрузчиком прерван: Описатель"},
                {"btnEraseFlash", "Порт закрыт, обмен с загрузчиком прерван: Стереть Flash"},
                {"btnDeviceOpen", "Порт закрыт, обмен с загрузчиком прерван: Открыть устройство"}};
    form->Control().portOpen = [] { return true; };
    for (const auto& c : cuts) {
        messages.clear();
        Child<QPushButton>(*form, c.button)->setEnabled(true);
        Child<QPushButton>(*form, c.button)->click();
        ASSERT_TRUE(messages.empty()) << c.button;
        // A step counts as an active transfer from the moment it is requested, even though no poll
        // cycle has picked it up. That is what lets PortClosed find it, log it and clear it.
        ASSERT_TRUE(form->Control().AnyTransferActive());
        form->Control().PortClosed();
        EXPECT_EQ(Lines("reFileTransfer").last(), c.line);
        EXPECT_EQ(form->GaugeColor(), QColor(255, 0, 0));
        EXPECT_FALSE(form->Control().AnyTransferActive());
        EXPECT_EQ(s.pendingSteps, 0);
    }
    // A step already taken off the list (on the wire) is the one named.
    Child<QPushButton>(*form, "btnDeviceOpen")->click();
    // Imitates a step that has been taken for sending: the waiting list is empty and currentStep
    // holds the step. The click had asked for the open step, so a log line that names programming
    // shows that currentStep was used.
    s.pendingSteps = 0;
    s.currentStep = uint8_t(TBootLoaderStep::Blocks);
    form->Control().PortClosed();
    EXPECT_EQ(Lines("reFileTransfer").last(), "Порт закрыт, обмен с загрузчиком прерван: Программировать");
    // Nothing at work: a close adds nothing.
    const int lines = int(Lines("reFileTransfer").size());
    form->Control().PortClosed();
    EXPECT_EQ(Lines("reFileTransfer").size(), lines);
}

TEST_F(BootLoaderWindow, StepsRefusedForASlotThatIsNotPolled) {
    // portOpen is not set here either, yet the message is about polling and not about the port, so
    // the form checks the slot before it checks the port.
    RegisterMapSetEnabled(link.deviceTable.maps[kSlotRemotePanel].get(), false);
    Choose(3);
    form->btnDeviceOpenClick();
    EXPECT_EQ(messages, (std::vector<TMessage>{{"Опрос устройства не включён", kWarning}}));
    EXPECT_EQ(Session(kSlotRemotePanel).pendingSteps, 0);
}

TEST_F(BootLoaderWindow, LoadedImageFillsTheSessionTheHexViewAndTheCopy) {
    Choose(3);
    const std::vector<uint8_t> image = test::PatternImage(32);
    const QString path = WriteFile("first.bin", image);
    // A stale copy from an earlier run is replaced.
    {
        // The old copy is longer than the new image, 100 bytes against 32. Had the file only been
        // overwritten from the start, the comparison of the whole content below would find the
        // remains.
        QFile stale(folder.filePath("FlashFileTempo.bin"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(100, 'x'));
    }
    OpenFile(path, 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Child<QLineEdit>(*form, "eFileFlashName")->text(), "first.bin");
    const TBootLoaderSession& s = Session(kSlotRemotePanel);
    EXPECT_EQ(s.imageSize, 32u);
    // Words are two bytes and blocks 128 bytes, both rounded up: 32 bytes make 16 words and one
    // block.
    EXPECT_EQ(s.words, 16u);
    EXPECT_EQ(s.blockCount, 1u);
    EXPECT_EQ(s.encryptionKind, 0);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(BootLoaderImageByte(s, i), image[i]) << i;
    const QStringList lines = Lines("reFileFlash");
    // The view has size / 16 + 1 lines. 32 bytes fill two lines exactly, so the third shows only
    // the next address, 0x20; 17 bytes give two lines, the second with a single byte.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], FormatHexDumpLine(0, 16, image.data()));
    EXPECT_TRUE(lines[0].startsWith("00000000  "));
    EXPECT_EQ(lines[1], FormatHexDumpLine(16, 16, image.data() + 16));
    EXPECT_EQ(lines[2], "00000020  ");
    QFile copy(folder.filePath("FlashFileTempo.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(reinterpret_cast<const char*>(image.data()), 32));
    // Closed so that it can be opened again by name after the next load, which puts new content
    // under the same path.
    copy.close();

    // 17 bytes, enciphered: 9 words in one block, hex lines of 16 and 1.
    const std::vector<uint8_t> odd = test::PatternImage(17, 3);
    OpenFile(WriteFile("odd.bin", odd), 2);
    EXPECT_EQ(s.words, 9u);
    EXPECT_EQ(s.blockCount, 1u);
    EXPECT_EQ(s.encryptionKind, 1);
    EXPECT_EQ(BootLoaderImageByte(s, 17), 0xFF);   // the padding byte
    const QStringList oddLines = Lines("reFileFlash");
    ASSERT_EQ(oddLines.size(), 2);
    EXPECT_EQ(oddLines[1], FormatHexDumpLine(16, 1, odd.data() + 16));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy keeps the file's true length of 17; the byte added to complete the ninth word
    // exists in the session only.
    EXPECT_EQ(copy.readAll().size(), 17);

    // "!" loads the remembered file again.
    QFile::remove(folder.filePath("FlashFileTempo.bin"));
    form->btnFileFlashReOpenClick();
    EXPECT_TRUE(QFile::exists(folder.filePath("FlashFileTempo.bin")));
    EXPECT_TRUE(messages.empty());
}

// Files that are refused: the message, and the session's image and the copy
// as they were. The file field shows the chosen name (the image stays the
// earlier one); only for the charger, which has no boot loader, it keeps the
// earlier name.
struct TRefusedFile {
    const char* name;
    // The list row chosen just before the refused file is opened; the earlier image is loaded for
    // row 3 in every case.
    int item;
    int filterIndex;
    qint64 size;    // -1: no file
    std::vector<TMessage> messages;
    const char* shownName;
};

// Joins the window fixture with the table of cases, so SetUp builds a fresh form and session for
// each refused file.
class RefusedImage : public BootLoaderWindow, public ::testing::WithParamInterface<TRefusedFile> {};

TEST_P(RefusedImage, LeavesTheEarlierImage) {
    const TRefusedFile& c = GetParam();
    Choose(3);
    const std::vector<uint8_t> earlier = test::PatternImage(300);
    OpenFile(WriteFile("earlier.bin", earlier), 1);
    ASSERT_TRUE(messages.empty());
    const QString path = folder.filePath("refused.bin");
    if (c.size >= 0) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize produces a file of the wanted length without writing its data, which keeps the
        // case of more than 8 MB quick.
        ASSERT_TRUE(f.resize(c.size));
    }
    Choose(c.item);
    OpenFile(path, c.filterIndex);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(Child<QLineEdit>(*form, "eFileFlashName")->text(), c.shownName);
    // The remote panel's session is examined in the charger case too, since that is where the
    // earlier image lives. Its 300 bytes make three blocks: two full ones and 44 bytes in the
    // last.
    const TBootLoaderSession& s = Session(kSlotRemotePanel);
    EXPECT_EQ(s.imageSize, 300u);
    EXPECT_EQ(s.blockCount, 3u);
    EXPECT_EQ(BootLoaderImageByte(s, 299), earlier[299]);
    QFile copy(folder.filePath("FlashFileTempo.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.size(), 300);
    // "!" repeats the refusal.
    messages.clear();
    form->btnFileFlashReOpenClick();
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(s.imageSize, 300u);
}

// TooLarge is 65535 * 128 + 1 = 8388481 bytes, one more than the largest image accepted. Hex is
// refused for its filter index 3, whatever the content. A missing file gives two messages, the
// first without a caption. The names become part of the test names, so they must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedImage,
    ::testing::Values(
        TRefusedFile{"Missing", 3, 1, -1, {{"Ошибка открытия файла Flash", ""}, {"Ошибка открытия файла", kWarning}},
                     "refused.bin"},
        TRefusedFile{"Empty", 3, 1, 0, {{"Файл пуст", kWarning}}, "refused.bin"},
        TRefusedFile{"TooLarge", 3, 2, 65535LL * 128 + 1, {{"Файл слишком большой", kWarning}}, "refused.bin"},
        TRefusedFile{"Hex", 3, 3, 100, {{"Формат не поддерживается", kWarning}}, "refused.bin"},
        TRefusedFile{"Charger", 0, 1, 100, {{"Устройство не поддерживает\r\nработу с внешним загрузчиком", kWarning}},
                     "earlier.bin"}),
    [](const ::testing::TestParamInfo<TRefusedFile>& i) { return std::string(i.param.name); });

// A read-only installation (KELVORA_DIR on a read-only medium; injected, as
// the tests run as root): the copy goes to the user's runtime folder.
TEST_F(BootLoaderWindow, AReadOnlyProgramFolderPutsTheCopyIntoTheRuntimeFolder) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The environment belongs to the whole process, so the old value is kept and put back before
    // the checks that could end the test early.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The closing slash limits the match to files inside the folder, not to others whose names
    // merely begin the same way.
    const QByteArray programFolder = QFile::encodeName(folder.path()) + "/";
    Choose(3);
    const std::vector<uint8_t> image = test::PatternImage(300);
    const QString path = WriteFile("image.bin", image);
    {
        // The callback returns the errno a step should fail with, or 0 to let it through. Only
        // creating files in the program folder fails, so the second attempt in the runtime folder
        // can succeed. The guard lives just for the load.
        FaultGuard guard([&](TFileStep step, const QByteArray& file) {
            return step == TFileStep::Create && file.startsWith(programFolder) ? EROFS : 0;
        });
        OpenFile(path, 1);
    }
    if (oldRuntime.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", oldRuntime);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Session(kSlotRemotePanel).imageSize, 300u);
    EXPECT_FALSE(QFile::exists(folder.filePath("FlashFileTempo.bin")));
    QFile copy(runtime.filePath("kelvora/FlashFileTempo.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(reinterpret_cast<const char*>(image.data()), 300));
    EXPECT_EQ(Lines("reFileFlash").size(), 19);
}

// A full disk: the new copy cannot be written anywhere; the previous copy
// stays whole, and so does the session's image.
TEST_F(BootLoaderWindow, AFullDiskKeepsThePreviousCopy) {
    Choose(3);
    const std::vector<uint8_t> earlier = test::PatternImage(300);
    OpenFile(WriteFile("earlier.bin", earlier), 1);
    ASSERT_TRUE(messages.empty());
    {
        // Each write step fails regardless of the folder, so falling back to another folder cannot
        // help here. The source image is written by plain QFile, which does not pass through these
        // steps, and so it is complete when the form reads it.
        FaultGuard guard([](TFileStep step, const QByteArray&) { return step == TFileStep::Write ? ENOSPC : 0; });
        OpenFile(WriteFile("later.bin", test::PatternImage(5000, 9)), 1);
    }
    EXPECT_EQ(messages, (std::vector<TMessage>{{"Ошибка записи временного файла", kWarning}}));
    QFile copy(folder.filePath("FlashFileTempo.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(reinterpret_cast<const char*>(earlier.data()), 300));
    EXPECT_EQ(Session(kSlotRemotePanel).imageSize, 300u);
    // The field names the file chosen, as for any refused file; the image
    // loaded stays the earlier one.
    EXPECT_EQ(Child<QLineEdit>(*form, "eFileFlashName")->text(), "later.bin");
}

// An image "file" that is a FIFO or a device is not waited on or read.
TEST_F(BootLoaderWindow, AnImageThatIsNoRegularFileCannotBeOpened) {
    Choose(3);
    const QString fifo = folder.filePath("fifo.bin");
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero has no end,
    // so a form that simply opened and read these would hang the test. The second is reached
    // through a symbolic link, so the type that counts is that of the target.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = folder.filePath("zero.bin");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString& path : {fifo, zero}) {
        messages.clear();
        OpenFile(path, 1);
        EXPECT_EQ(messages, (std::vector<TMessage>{{"Ошибка открытия файла Flash", ""},
                                                   {"Ошибка открытия файла", kWarning}}))
            << path.toStdString();
    }
    EXPECT_FALSE(form->Control().ImageLoaded());
}

// The largest image: every byte in the session and a hex view of 524 281
// lines that formats only what it shows.
TEST_F(BootLoaderWindow, TheLargestImageLoads) {
    Choose(3);
    // 8388480 is 65535 blocks of 128 bytes, the most a 16-bit block number can count.
    const std::vector<uint8_t> image = test::PatternImage(8388480, 5);
    OpenFile(WriteFile("largest.bin", image), 1);
    EXPECT_TRUE(messages.empty());
    const TBootLoaderSession& s = Session(kSlotRemotePanel);
    EXPECT_EQ(s.imageSize, 8388480u);
    EXPECT_EQ(s.blockCount, 65535u);
    EXPECT_EQ(BootLoaderImageByte(s, 8388479), image[8388479]);
    auto* hex = Child<QListView>(*form, "reFileFlash");
    QAbstractItemModel* model = hex->model();
    ASSERT_EQ(model->rowCount(), 524281);
    // Row 524279 starts at 524279 * 16 = 8388464 and is the last with data; the row after it holds
    // only the end address, 0x7FFF80. Single rows are asked of the model, because Lines would
    // format all of them.
    EXPECT_EQ(model->data(model->index(524279, 0)).toString(), FormatHexDumpLine(8388464, 16, image.data() + 8388464));
    EXPECT_EQ(model->data(model->index(524280, 0)).toString(), "007FFF80  ");
}

TEST_F(BootLoaderWindow, FileButtonsNeedADeviceAndAnEarlierFile) {
    bool dialogShown = false;
    // Sets the flag and accepts, so a flag that is still false proves that the dialog was not even
    // asked for without a device.
    form->chooseFile = [&](QString&, int&) { return dialogShown = true; };
    form->btnFileFlashOpenClick();
    EXPECT_FALSE(dialogShown);
    // No device is chosen here either, but the message is about the file: reopening checks for a
    // remembered file before it looks at the device.
    form->btnFileFlashReOpenClick();
    EXPECT_EQ(messages,
              (std::vector<TMessage>{{"устройство не выбрано", kWarning}, {"Файл не был открыт", kWarning}}));
    // A cancelled dialog changes nothing.
    Choose(3);
    messages.clear();
    form->chooseFile = [](QString&, int&) { return false; };
    form->btnFileFlashOpenClick();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(Session(kSlotRemotePanel).image.empty());
    EXPECT_FALSE(form->Control().ImageLoaded());
}

}  // namespace
}  // namespace kelvora
