// The control panel of the version-4 cell monitor (TFormKmu_v4): the frame
// of a cell-monitor panel whose register table the reply dispatch fills
// from the device's registers. The program never writes to this model: the
// pages other than the table are built in their empty state and do nothing.
#pragma once

#include <array>
#include <cstdint>

#include "devices/cellmonitor/bmsbundle.h"
#include "devices/cellmonitor/bmsv4.h"
#include "devices/cellmonitor/kmuv4view.h"
#include "ui/devicepanel.h"

class QGroupBox;
class QPlainTextEdit;
class QTabWidget;

namespace kelvora {

class TChartPage;

// Rows of the register table (grid rows; row 0 is the header).
constexpr int kKmuV4TableRows = 4214;
// Grid row of register 0 of each block that has rows (blocks 0 to 9).
inline constexpr std::array<int, 10> kKmuV4BlockFirstRow{1, 15, 72, 273, 474, 675, 828, 981, 1134, 1138};

class TFormKmu_v4 : public TDevicePanel, public TKmuV4View {
    Q_OBJECT
public:
    // device: the version-4 cell monitor's bundle: the panel shows its data
    // record and takes every step on the register map through it; pictures:
    // the image library (ImageByName when none is given).
    explicit TFormKmu_v4(TBmsv4Bundle& device, TPictureLoader pictures = {}, QWidget* parent = nullptr);
    ~TFormKmu_v4() override;

    bool Unavailable() const override { return (data_.flags & kDataUnavailable) != 0; }

    // ---- TKmuV4View ----
    void ShowTable(uint16_t block, bool written, const TDeviceRegisterMap& map) override;
    void ShowServiceView() override { TDevicePanel::ShowServiceView(); }

    QWidget* pnlTable = nullptr;
    QWidget* pnlGeneral = nullptr;
    QWidget* pnlSettings = nullptr;
    QWidget* pnlErrorList = nullptr;
    QWidget* pnlStat = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QPlainTextEdit* reErrorList = nullptr;
    TChartPage* chartPage = nullptr;

protected:
    TAboutDeviceInfo AboutDeviceInfo() const override;
    void PageResized(QWidget* page) override;

private:
    void BuildSettingsSheets();
    void pnlTableResize();

    TBmsv4Data& data_;
};

}  // namespace kelvora
