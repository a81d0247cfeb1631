// The progress window of a device operation made of several acknowledged
// writes (a settings or RS-485 block). The reply dispatcher opens it at the
// first acknowledgement, moves the bar with each further one and closes it at
// the last; a refused step keeps it open with the error and a close button
// until the user closes it. It only shows what it is told.
#pragma once

#include <cstdint>
#include <functional>

#include <QString>
#include <QWidget>

#include "link/dispatch.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kelvora {

class TFormProcess : public QWidget, public TProgressView {
    Q_OBJECT
public:
    explicit TFormProcess(QWidget* parent = nullptr);

    bool Running() const override { return running_ != 0; }
    // Stores the range, position and caption; clears the error.
    void Prepare(int minimum, int maximum, const QString& caption, int position) override;
    // Copies the state to the controls; with an error the window grows to
    // show the error text and the close button.
    void UpdateView() override;
    // Marks the window running and shows it (modeless), centred over the
    // window `owner` names (the panel of the device being written), inside
    // its screen's work area.
    void Start() override;
    std::function<QWidget*()> owner;
    // Position, error and error text; changes nothing once an error is kept.
    void SetResult(int position, bool error, const QString& text) override;
    // Closes the window unless an error is kept.
    void Finish() override;
    // Keeps the bar where it is, shows the text and the close button; the
    // window no longer counts as running, so a new transfer prepares it.
    void Cut(const QString& text) override;

    uint16_t ErrorCode() const { return errorCode_; }

    // Client heights of the two states: the bar alone; bar, error text and
    // close button.
    static constexpr int kClientWidth = 409;
    static constexpr int kRunningHeight = 33;
    static constexpr int kFailedHeight = 65;

protected:
    void closeEvent(QCloseEvent* event) override;   // FormClose

private:
    void btnCloseClick();

    uint16_t running_ = 0;
    uint16_t errorCode_ = 0;
    int minimum_ = 0;
    int maximum_ = 0;
    int position_ = 0;
    QString errorText_;
    QString caption_;

    QProgressBar* pbProcess = nullptr;
    QLabel* labProcessError = nullptr;
    QPushButton* btnClose = nullptr;
};

}  // namespace kelvora
