// The rows' checks, built four ways by the compile checks of
// tests/CMakeLists.txt: the program's rows and a device more with an
// address and a kind of its own, and a test's table with a value for every
// slot (it compiles); the device more at the charger's address, of the
// inverter's kind, and a test's table that misses a slot (each must fail to
// compile).
#include <array>
#include <utility>

#include "devicerows/devicerows.h"
#include "slottable.h"

namespace kelvora {
namespace {

constexpr TDeviceProfile ProfileMore() {
    TDeviceProfile profile{};
    profile.slot = kSlotCount;
#if KELVORA_CHECK_CASE == 1
    profile.defaultAddress = 64;   // the charger's
#else
    profile.defaultAddress = 200;
#endif
#if KELVORA_CHECK_CASE == 2
    profile.kind = kKindInverter;
#else
    profile.kind = TDeviceKind(90);
#endif
    return profile;
}
constexpr TDeviceProfile kProfileMore = ProfileMore();

template <size_t... I>
constexpr std::array<TDeviceRow, sizeof...(I) + 1> RowsAnd(const TDeviceRow& extra, std::index_sequence<I...>) {
    return {{kDeviceRows[I]..., extra}};
}
constexpr auto kRowsMore = RowsAnd(TDeviceRow{kProfileMore, nullptr, "more"}, std::make_index_sequence<kSlotCount>());
static_assert(RowsInSlotOrder(kRowsMore));
static_assert(RowAddressesDiffer(kRowsMore), "every row has a default address of its own");
static_assert(RowKindsDiffer(kRowsMore), "every row has a map kind of its own");

// A table of N values written out, N the slot count or one less.
template <size_t... I>
constexpr auto TableOf(std::index_sequence<I...>) {
    const int values[] = {int(I)...};
    return test::PerSlot<int>(values);
}
#if KELVORA_CHECK_CASE == 3
constexpr auto kTable = TableOf(std::make_index_sequence<kSlotCount - 1>());
#else
constexpr auto kTable = TableOf(std::make_index_sequence<kSlotCount>());
#endif
static_assert(kTable.size() == kSlotCount);

}  // namespace
}  // namespace kelvora
