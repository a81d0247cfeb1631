// A charger panel over a data record and a register map of its own, with
// the message boxes answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPixmap>

#include "devices/charger/ferrant.h"
#include "devices/charger/ui/chrgnet.h"
#include "testpicture.h"

namespace kelvora::test {

// A message box as the panel asked it.
struct TAsked {
    std::string text;
    std::string caption;
    bool question = false;
};

class ChrgNetPanel : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(FerrantCreate(map, kFerrantDefaultAddress));
            FerrantSetEnabled(map.get(), true);
        }
        FerrantBindData(data, &state);
        form = std::make_unique<TFormChrgNet>(data, map, &TestPicture);
        form->ask = [this](const QString& text, const QString& caption, TChrgNetButtons buttons) {
            asked.push_back({text.toStdString(), caption.toStdString(), buttons == TChrgNetButtons::YesNo});
            if (answers.empty()) return buttons == TChrgNetButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        form->wakePolling = [this] { ++wakes; };
    }
    void TearDown() override {
        form.reset();
        std::lock_guard lock(RegisterMapLock());
        FerrantDestroy(map);
    }

    template <class T>
    T* Find(const char* name) {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    // The link is up: the charger answers.
    void MakeAvailable() {
        data.flags &= uint8_t(~kDataUnavailable);
        map->exchange.flags &= uint8_t(~kExchNoLink);
    }
    std::vector<std::string> AskedTexts() const {
        std::vector<std::string> t;
        for (const auto& a : asked) t.push_back(a.text);
        return t;
    }

    TRegisterMapRef map;
    TFerrantData data;
    TChrgNetPanelState state;
    std::unique_ptr<TFormChrgNet> form;
    std::vector<TAsked> asked;
    std::deque<bool> answers;
    int wakes = 0;
};

}  // namespace kelvora::test
