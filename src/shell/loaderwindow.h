// The firmware loader window: a device, an image file, then the boot
// loader step by step (open, descriptor, CPU information, erase, program,
// close) or the automatic chain. The window requests the steps through its
// control; the step handling of every slot with a boot loader shows its
// results here (gauge, transfer log, button states).
#pragma once

#include <functional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "link/bootloaderprotocol.h"
#include "shell/loadercontrol.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kelvora {

class THexDumpModel;

class TFormBootLoader : public QWidget, public TBootLoaderView {
    Q_OBJECT
public:
    explicit TFormBootLoader(TLink& link, QWidget* parent = nullptr);

    // The main window fills in the devices (data flags, suspend and resume)
    // and the bus settings, and hands the window to the slots'
    // BootLoaderAttachSlot as their view.
    TBootLoaderControl& Control() { return control_; }

    // Message boxes (text, caption) with an OK button; tests replace it.
    std::function<void(const QString& text, const QString& caption)> messageBox;
    // The open dialog: true with the chosen file and the filter's index
    // (1 BIN, 2 BIN Enc, 3 HEX); false when cancelled. Tests replace it.
    std::function<bool(QString& fileName, int& filterIndex)> chooseFile;

    // Steps as the step handling shows them.
    void ResetGauge() override;
    void CompleteGauge(bool failed) override;
    void StartGauge(uint32_t blocks) override;
    bool StepGauge(uint32_t n, uint32_t k, bool failed) override;
    void ShowOpenedState() override;
    void ShowClosedState() override;
    void ShowDescriptor(const TBootLoaderDescriptor& descriptor) override;
    void ShowCpuInfo(const TBootLoaderCpuInfo& info) override;
    void ShowLoaderError() override;
    void ShowNoAnswer(TBootLoaderStep step) override;
    void ShowPortClosed(TBootLoaderStep step) override;
    // The service mode shows the switch to the hex view.
    void ShowServiceView();

    QColor GaugeColor() const { return gaugeColor_; }

    static constexpr int kWidth = 700;
    static constexpr int kMinHeight = 365;

    // Event handlers.
    void FormActivate();
    void cbDeviceListChange(int index);
    void chbFileFlashVisibleClick();
    void btnFileFlashOpenClick();
    void btnFileFlashReOpenClick();
    void btnDeviceOpenClick();
    void btnDeviceCloseClick();
    void btnDescriptorClick();
    void btnCpuInfoClick();
    void btnEraseFlashClick();
    void btnProgramFlashClick();
    void btnAutoProgramFlashClick();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormResize();
    void pnlBootLoaderResize();
    void pnBlFileResize();
    void pnlBlTransferResize();
    void SetGaugeColor(const QColor& color);
    void SetDeviceButtons(bool open, bool others, bool automatic);
    void ShowLoad(const TFirmwareLoad& load);
    void AddTransferEntry(const QStringList& lines);
    bool DialogChooseFile(QString& fileName, int& filterIndex);

    TBootLoaderControl control_;
    QColor gaugeColor_;

    QFrame* pnlBootLoader = nullptr;
    QProgressBar* ggBootLoader = nullptr;
    QGroupBox* gbBootLoader = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cbDeviceList = nullptr;
    QPushButton* btnDeviceOpen = nullptr;
    QPushButton* btnDeviceClose = nullptr;
    QPushButton* btnDescriptor = nullptr;
    QPushButton* btnCpuInfo = nullptr;
    QPushButton* btnEraseFlash = nullptr;
    QPushButton* btnProgramFlash = nullptr;
    QPushButton* btnAutoProgramFlash = nullptr;
    QGroupBox* gbFileFlash = nullptr;
    QLineEdit* eFileFlashName = nullptr;
    QPushButton* btnFileFlashOpen = nullptr;
    QPushButton* btnFileFlashReOpen = nullptr;
    QCheckBox* chbFileFlashVisible = nullptr;
    QFrame* pnBlFile = nullptr;
    QLineEdit* eFileFlashCaption = nullptr;
    QListView* reFileFlash = nullptr;        // the hex view of the image (THexDumpModel)
    THexDumpModel* hexModel_ = nullptr;
    QFrame* pnlBlTransfer = nullptr;
    QPlainTextEdit* reFileTransfer = nullptr;
    QFileDialog* odlgOpenFile = nullptr;
};

}  // namespace kelvora
