/*
 * Keeps the state of a multi-step transfer apart from the controls that show it. Prepare and
 * SetResult only store values, and UpdateView copies them to the bar, the label and the button, so
 * a caller has to follow them with UpdateView. A kept error makes SetResult and Finish do nothing
 * until Prepare or closing the window clears it. Cut stores its error and refreshes the view
 * itself.
 */
#include "ui/progresswindow.h"

#include <algorithm>

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ui/dialogplacement.h"

namespace kelvora {

TFormProcess::TFormProcess(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormProcess"));
    // The window lives for the whole run; closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    pbProcess = new QProgressBar(this);
    pbProcess->setObjectName(QStringLiteral("pbProcess"));
    pbProcess->setGeometry(8, 8, 393, 17);
    pbProcess->setTextVisible(false);
    pbProcess->setRange(0, 0);

    labProcessError = new QLabel(this);
    labProcessError->setObjectName(QStringLiteral("labProcessError"));
    labProcessError->setGeometry(8, 40, 280, 17);

    // FormCreate
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(302, 32, 99, 25);
    btnClose->hide();
    connect(btnClose, &QPushButton::clicked, this, &TFormProcess::btnCloseClick);
    setFixedSize(kClientWidth, kFailedHeight + 20);
}

void TFormProcess::Prepare(int minimum, int maximum, const QString& caption, int position) {
    minimum_ = minimum;
    // A maximum below the minimum is raised to it, because std::clamp in UpdateView needs its
    // bounds in order.
    maximum_ = std::max(minimum, maximum);
    position_ = position;
    caption_ = caption;
    errorText_.clear();
    errorCode_ = 0;
}

void TFormProcess::UpdateView() {
    setWindowTitle(caption_);
    pbProcess->setRange(minimum_, maximum_);
    // The bar refuses a value outside its range; show the nearest end instead.
    pbProcess->setValue(std::clamp(position_, minimum_, maximum_));
    labProcessError->setText(errorText_);
    const bool failed = errorCode_ != 0;
    labProcessError->setVisible(failed);
    btnClose->setVisible(failed);
    setFixedSize(kClientWidth, failed ? kFailedHeight : kRunningHeight);
}

void TFormProcess::Start() {
    running_ = 1;
    // The height is settled before the centring below, which uses it: over a centre of (500, 400)
    // the 409 x 33 window moves to (296, 384).
    if (errorCode_ == 0) setFixedSize(kClientWidth, kRunningHeight);
    // Over its panel also where no window manager places it.
    if (QWidget* over = owner ? owner() : nullptr; over && !isVisible()) {
        move(over->frameGeometry().center() - QPoint(width() / 2, height() / 2));
        PlaceOnOwnerScreen(this, over);
    }
    show();
    raise();
}

void TFormProcess::SetResult(int position, bool error, const QString& text) {
    // The first error wins, so a later successful step cannot wipe its text or move the bar.
    if (errorCode_ != 0) return;
    position_ = position;
    errorText_ = text;
    errorCode_ = error ? 1 : 0;
}

void TFormProcess::Finish() {
    if (errorCode_ != 0) return;
    running_ = 0;
    close();
}

void TFormProcess::Cut(const QString& text) {
    // Unlike SetResult, this replaces an error already kept.
    errorText_ = text;
    errorCode_ = 1;
    running_ = 0;
    UpdateView();
}

// Closing from the title bar ends here too, so the error is dropped and the next Finish is not
// held back by it.
void TFormProcess::closeEvent(QCloseEvent* event) {
    running_ = 0;
    errorCode_ = 0;
    QWidget::closeEvent(event);
}

void TFormProcess::btnCloseClick() {
    running_ = 0;
    errorCode_ = 0;
    close();
}

}  // namespace kelvora
