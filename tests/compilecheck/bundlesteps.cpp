// A device's records as the bundle takes them, built three ways by the
// compile checks of tests/CMakeLists.txt: spelt right (it compiles), and two
// ways with the encoding step misspelt (each must fail to compile).
#include "link/deviceprofile.h"

namespace kelvora {
namespace {

constexpr TExchangeBlock kExchange[] = {{0, true, false}};
constexpr TDeviceProfile ProfileExchanging() {
    TDeviceProfile profile{};
    profile.exchange = kExchange;
    return profile;
}
constexpr TDeviceProfile kProfile = ProfileExchanging();

struct TRecords {
    static constexpr const TDeviceProfile& kProfile = kelvora::kProfile;
#if KELVORA_CHECK_CASE == 2
    // The step is not declared, but the row's exchanged blocks need it.
    static constexpr TDeviceSteps kSteps{.images = true};
#else
    static constexpr TDeviceSteps kSteps{.images = true, .encode = true};
#endif
    TRecords(TRegisterMapRef& /*map*/, TDispatchServices& /*services*/) {}
    struct {
        uint8_t flags = 0;
    } data;
    TSlotHandler slot;
    void Bind() {}
    TBlockImages ImagesOf(uint16_t /*block*/) { return {}; }
#if KELVORA_CHECK_CASE == 0
    void Encode(TDeviceRegisterMap& /*map*/) {}
#else
    void Encdoe(TDeviceRegisterMap& /*map*/) {}
#endif
};

}  // namespace

// Instantiating the bundle runs its checks.
template class TDeviceBundleOf<TRecords>;

}  // namespace kelvora
