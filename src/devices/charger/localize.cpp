#include "devices/charger/localize.h"

#include <mutex>

namespace kelvora {

namespace {

constexpr const char* kTexts[kLocalizeTextCount] = {
    // Unit symbols.
    "В", "А", "Вт", "С", "Гц", "А*ч", "Вт*ч", "°C", "°K", "°F", "%", "м", "мин", "с", "сек", "мс", "ч", "час",
    "день", "мВ/°C", "мВ/°K", "мВ/°F",
    // Captions of the live values.
    "Стадия заряда", "Напряжение АБ", "Ток АБ", "Темп. АБ", "Темп. прибора", "Время стадии", "Время заряда",
    // Captions of the current stage.
    "", "Напряжение", "Ток", "Темп. АБ мин.", "Темп. АБ макс.", "Время стадии", "Время заряда",
    // Captions of the charged capacities.
    "Сеанс", "Сумма", "Пользователь",
    // Device state texts (set, clear).
    "Устройство подключено", "Устройство не подключено", "Устройство доступно", "Устройство не доступно",
    "Устройство активно", "Устройство не активно", "Ошибка статуса управления", "Нет ошибки",
};

std::mutex gCountLock;
int gUsers = 0;

}  // namespace

const std::array<QString, kLocalizeTextCount>& LocalizeTexts() {
    static const std::array<QString, kLocalizeTextCount> texts = [] {
        std::array<QString, kLocalizeTextCount> t;
        for (int k = 0; k < kLocalizeTextCount; ++k) t[size_t(k)] = QString::fromUtf8(kTexts[k]);
        return t;
    }();
    return texts;
}

int LocalizeStartup() {
    std::lock_guard lock(gCountLock);
    if (gUsers++ == 0) LocalizeTexts();
    return gUsers;
}

// The table is immutable and stays readable to the end of the process, so the
// last shut-down only ends the count.
int LocalizeShutdown() {
    std::lock_guard lock(gCountLock);
    if (gUsers > 0) --gUsers;
    return gUsers;
}

QString LocalizeLabel(int caption, int unit) {
    const auto& t = LocalizeTexts();
    if (caption < 0 || caption >= kLocalizeTextCount) return QString();
    QString label = t[size_t(caption)];
    if (unit >= kLocalizeUnits && unit < kLocalizeValueCaptions) label += QStringLiteral(", ") + t[size_t(unit)];
    return label;
}

}  // namespace kelvora
