// An inverter panel over a data record and a register map of its own, with
// the message boxes answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QPixmap>

#include "devices/inverter/ui/dcacbox.h"
#include "devices/inverter/vk5170.h"
#include "testpicture.h"

namespace kelvora::test {

// A message box as the panel asked it.
struct TDcacAsked {
    std::string text;
    std::string caption;
    bool question = false;
};

class DcacBoxPanel : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(Vk5170Create(map, 3));
            Vk5170SetEnabled(map.get(), true);
        }
        Vk5170BindData(data, &state);
        form = std::make_unique<TFormDcacBox>(data, map, &TestPicture);
        form->ask = [this](const QString& text, const QString& caption, TPanelButtons buttons) {
            asked.push_back({text.toStdString(), caption.toStdString(), buttons == TPanelButtons::YesNo});
            if (answers.empty()) return buttons == TPanelButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        form->wakePolling = [this] { ++wakes; };
    }
    void TearDown() override {
        form.reset();
        std::lock_guard lock(RegisterMapLock());
        Vk5170Destroy(map);
    }

    template <class T>
    T* Find(const char* name) {
        return form->findChild<T*>(QString::fromLatin1(name));
    }
    // The link is up: the inverter answers.
    void MakeAvailable() {
        data.flags &= uint8_t(~1u);
        map->exchange.flags &= uint8_t(~kExchNoLink);
    }
    std::vector<std::string> AskedTexts() const {
        std::vector<std::string> t;
        for (const auto& a : asked) t.push_back(a.text);
        return t;
    }
    // Block 0 is waiting to be written with this command.
    bool CommandQueued() const { return map->blocks[kVk5170Info].flags & kBlockWritePending; }

    TRegisterMapRef map;
    TVk5170Data data;
    TDcacBoxPanelState state;
    std::unique_ptr<TFormDcacBox> form;
    std::vector<TDcacAsked> asked;
    std::deque<bool> answers;
    int wakes = 0;
};

}  // namespace kelvora::test
