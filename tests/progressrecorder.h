// The progress window of the panels' exchanges, with what the dispatcher told
// it: the real window does the showing, the recorder keeps the calls
// ("prepare <caption>", "error <text>", "finish <caption>"), the range of the
// last Prepare and the position of the last result.
#pragma once

#include <string>
#include <vector>

#include <QString>

#include "link/dispatch.h"
#include "ui/progresswindow.h"

namespace kelvora::test {

struct TProgressRecorder : TProgressView {
    TFormProcess window;
    QString caption;
    std::vector<std::string> events;
    int minimum = -1;
    int maximum = -1;
    int position = 0;

    bool Running() const override { return window.Running(); }
    void Prepare(int min, int max, const QString& c, int p) override {
        caption = c;
        minimum = min;
        maximum = max;
        events.push_back("prepare " + c.toStdString());
        window.Prepare(min, max, c, p);
    }
    void UpdateView() override { window.UpdateView(); }
    void Start() override { window.Start(); }
    void SetResult(int p, bool error, const QString& text) override {
        position = p;
        if (error) events.push_back("error " + text.toStdString());
        window.SetResult(p, error, text);
    }
    void Cut(const QString& text) override {
        events.push_back("cut " + text.toStdString());
        window.Cut(text);
    }
    void Finish() override {
        events.push_back("finish " + caption.toStdString());
        window.Finish();
    }
};

}  // namespace kelvora::test
