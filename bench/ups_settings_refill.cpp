// The UPS panel's settings page refill: RefreshSettingsPage after Receive,
// Open or Default fills every settings control (47 numeric fields with
// their up-downs, 8 switch words, the battery type, the stage tabs and the
// RS-485 fields) from the edit images. Goal: under 5 ms on the main thread.
//
// Measured twice, each over alternating images (TRAC and GEL, so that the
// stage tabs are rebuilt every time), the panel shown offscreen at 900x760
// on the sheet "Зарядное устройство":
// 1. the refill call alone;
// 2. the refill and the paint that follows it (processEvents).
//
//   ups_settings_refill [iterations]
#include <QApplication>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devices/ups/trn.h"
#include "devices/ups/trnbundle.h"
#include "devices/ups/trnprofile.h"
#include "devices/ups/upschargeprofile.h"
#include "devices/ups/ui/ups.h"

using namespace kelvora;
using Clock = std::chrono::steady_clock;

namespace {

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void Report(const char* what, const std::vector<double>& ms) {
    std::printf("%-28s median %.3f ms  p90 %.3f ms  max %.3f ms  (%zu runs)\n", what, Percentile(ms, 0.5),
                Percentile(ms, 0.9), Percentile(ms, 1.0), ms.size());
}

void FillImage(TTrnData& data, uint16_t type) {
    TrnLoadDefaultSettings(data.sdsEdit);
    TrnLoadDefaultLinkSettings(data.sdsRsEdit);
    data.sdsEdit[trn::word::kTypeBatt] = type;
    for (uint16_t slot = kTrnFirstStageSlot; slot <= kTrnLastStageSlot; ++slot) TrnLoadDefaultStage(data.sdsEdit, slot);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;

    TRegisterMapRef map;
    UnitCreate(kTrnProfile, map, 32);
    TDispatchServices services;
    TTrnBundle ups(map, services);
    TTrnData& data = ups.data;
    TrnBindData(data, &ups.panel);
    for (size_t w = 0; w < kTrnSdsCount; ++w) {
        data.sdsMinRead[w] = 0;
        data.sdsMaxRead[w] = 60000;
    }
    data.sdpRead[2] = 0xFF;

    TFormUps_7_900 form(ups);
    form.resize(900, 760);
    form.show();
    form.tbtnDeviceSettingsClick();
    if (auto* sheets = form.findChild<QTabWidget*>(QStringLiteral("pcDeviceSettings"))) sheets->setCurrentIndex(4);
    FillImage(data, 36);
    form.RefreshSettingsPage();
    app.processEvents();

    std::vector<double> refill;
    std::vector<double> painted;
    for (int i = 0; i < iterations; ++i) {
        FillImage(data, (i & 1) ? 0 : 36);
        const auto t0 = Clock::now();
        form.RefreshSettingsPage();
        const auto t1 = Clock::now();
        refill.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    for (int i = 0; i < iterations; ++i) {
        FillImage(data, (i & 1) ? 0 : 36);
        const auto t0 = Clock::now();
        form.RefreshSettingsPage();
        app.processEvents();
        const auto t1 = Clock::now();
        painted.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("UPS settings page refill (goal: under 5 ms on the main thread)\n");
    Report("refill", refill);
    Report("refill + paint", painted);
    UnitDestroy(kTrnProfile, map);
    return Percentile(painted, 0.5) < 5.0 ? 0 : 1;
}
