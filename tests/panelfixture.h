// A device panel over its device's bundle on a register map of its own, as
// the program wires it, with the message boxes answered by the test: the
// one fixture of every device's panel tests. The device's own records give
// its profile row (the unit's routines and the default address), its data
// record, panel state and slot handler, owned by the bundle; `Bind` binds
// the data record to the panel state. The panel reaches the map through the
// bundle alone (the panel is built on it), and the bundle's wakes of the
// poll cycle are counted. A
// device's fixture derives from it and adds what its panel needs besides (a
// password, modal dialogs).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <QPixmap>
#include <QString>

#include "link/deviceprofile.h"
#include "link/registermap.h"
#include "testpicture.h"
#include "ui/devicepanel.h"

namespace kelvora::test {

// A message box as the panel asked it.
struct TAsked {
    std::string text;
    std::string caption;
    bool question = false;
};

// TAskedRecord: what `asked` keeps of each message box, its text alone
// (std::string) or the whole box (TAsked).
template <class TRecords, class TForm, auto Bind, class TAskedRecord = TAsked>
class TPanelFixture : public ::testing::Test {
protected:
    static constexpr const TDeviceProfile& kProfile = TRecords::kProfile;
    using TData = decltype(TRecords::data);
    using TState = decltype(TRecords::panel);

    void SetUp() override {
        {
            std::lock_guard lock(RegisterMapLock());
            ASSERT_TRUE(UnitCreate(kProfile, map, uint8_t(kProfile.defaultAddress)));
            UnitSetEnabled(kProfile, map.get(), true);
        }
        Bind(data, &state);
        Bound();
        bundle->wakePolling = [this] { ++wakes; };
        form = std::make_unique<TForm>(*bundle, &TestPicture);
        form->ask = [this](const QString& text, const QString& caption, TPanelButtons buttons) {
            if constexpr (std::is_same_v<TAskedRecord, std::string>)
                asked.push_back(text.toStdString());
            else
                asked.push_back({text.toStdString(), caption.toStdString(), buttons == TPanelButtons::YesNo});
            captions.push_back(caption.toStdString());
            if (answers.empty()) return buttons == TPanelButtons::Ok;
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
    }
    void TearDown() override {
        // The form goes first, then the bundle (its slot handler's recorder
        // reads the panel state as it goes), then the map.
        form.reset();
        bundle.reset();
        std::lock_guard lock(RegisterMapLock());
        UnitDestroy(kProfile, map);
    }
    // After the data record was bound, before the form is built.
    virtual void Bound() {}

    template <class T>
    T* Find(const char* name) {
        return form->template findChild<T*>(QString::fromLatin1(name));
    }
    // The link is up: the device answers.
    void MakeAvailable() {
        data.flags &= uint8_t(~kDataUnavailable);
        map->exchange.flags &= uint8_t(~kExchNoLink);
    }
    std::vector<std::string> AskedTexts() const {
        std::vector<std::string> t;
        for (const auto& a : asked) {
            if constexpr (std::is_same_v<TAskedRecord, std::string>)
                t.push_back(a);
            else
                t.push_back(a.text);
        }
        return t;
    }

    TRegisterMapRef map;
    TDispatchServices services;
    std::unique_ptr<TDeviceBundleOf<TRecords>> bundle = std::make_unique<TDeviceBundleOf<TRecords>>(map, services);
    TData& data = bundle->data;
    TState& state = bundle->panel;
    std::unique_ptr<TForm> form;
    std::vector<TAskedRecord> asked;
    std::vector<std::string> captions;   // of every message box, in order
    std::deque<bool> answers;            // the answers to the next boxes; none left: OK, and No
    int wakes = 0;
};

}  // namespace kelvora::test
