// Helpers of the boot-loader tests: a view that records what the step
// handling shows, and firmware images with a recognisable pattern.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "link/bootloaderprotocol.h"

namespace kelvora::test {

// The loader window as the step handling drives it: the gauge's range,
// position and colour, the button state and every call in order.
struct TBootViewRecorder : TBootLoaderView {
    std::vector<std::string> calls;
    uint32_t maximum = 100;
    uint32_t position = 0;
    bool red = false;
    bool opened = false;
    bool blocksDone = false;   // the block gauge reached its end without a failure
    std::vector<TBootLoaderDescriptor> descriptors;
    std::vector<TBootLoaderCpuInfo> cpuInfos;
    int loaderErrors = 0;

    void ResetGauge() override {
        calls.push_back("reset");
        maximum = 100;
        position = 0;
        red = false;
    }
    void CompleteGauge(bool failed) override {
        calls.push_back(failed ? "complete-red" : "complete");
        position = maximum;
        red = red || failed;
    }
    void StartGauge(uint32_t n) override {
        calls.push_back("start " + std::to_string(n));
        maximum = n;
        position = 0;
        red = false;
    }
    bool StepGauge(uint32_t n, uint32_t k, bool failed) override {
        if (failed) calls.push_back("step-red " + std::to_string(k));
        position = std::min<uint32_t>(n, k + 1);
        red = red || failed;
        if (!failed && k + 1 >= n) blocksDone = true;
        return k + 1 >= n;
    }
    void ShowOpenedState() override {
        calls.push_back("opened");
        opened = true;
    }
    void ShowClosedState() override {
        calls.push_back("closed");
        opened = false;
    }
    void ShowDescriptor(const TBootLoaderDescriptor& d) override {
        calls.push_back("descriptor");
        descriptors.push_back(d);
    }
    void ShowCpuInfo(const TBootLoaderCpuInfo& c) override {
        calls.push_back("cpu");
        cpuInfos.push_back(c);
    }
    void ShowLoaderError() override {
        calls.push_back("loader-error");
        ++loaderErrors;
    }
    void ShowNoAnswer(TBootLoaderStep step) override { calls.push_back("no-answer " + std::to_string(int(step))); }
    void ShowPortClosed(TBootLoaderStep step) override {
        calls.push_back("port-closed " + std::to_string(int(step)));
    }
    bool Full() const { return position == maximum; }
    bool HasCall(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
};

// Bytes of an image that show where each byte came from.
inline std::vector<uint8_t> PatternImage(size_t n, uint8_t seed = 0x5A) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((i * 131 + seed + (i >> 8)) & 0xFF);
    return bytes;
}

}  // namespace kelvora::test
