// The progress window of the panels' exchanges, with what the dispatcher told
// it: the real window does the showing, the recorder keeps the calls
// ("prepare <caption>", "error <text>", "finish <caption>"), the range of the
// last Prepare and the position of the last result.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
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

// The window after a closing port cut the transfer: it says so with its bar
// kept at `bar`, no longer runs, and waits for "Закрыть", which it returns
// (null when missing).
inline QPushButton* ExpectTransferCut(const TProgressRecorder& progress, int bar) {
    EXPECT_FALSE(progress.events.empty());
    if (!progress.events.empty()) {
        EXPECT_EQ(progress.events.back(), "cut Передача прервана: порт закрыт");
    }
    EXPECT_TRUE(progress.window.isVisible());
    EXPECT_FALSE(progress.window.Running());
    auto* text = progress.window.findChild<QLabel*>(QStringLiteral("labProcessError"));
    auto* close = progress.window.findChild<QPushButton*>(QStringLiteral("btnClose"));
    auto* gauge = progress.window.findChild<QProgressBar*>(QStringLiteral("pbProcess"));
    EXPECT_TRUE(text && close && gauge);
    if (!text || !close || !gauge) return nullptr;
    EXPECT_EQ(text->text(), QStringLiteral("Передача прервана: порт закрыт"));
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(gauge->value(), bar);
    return close;
}

}  // namespace kelvora::test
