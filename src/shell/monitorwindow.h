// The bus monitor window: the listed frames, the receive filter, the switch
// and the two line colours. Created at start-up; it collects lines whether
// it is shown or not (MonitorPortAttach routes the port thread's frames to it).
#pragma once

#include <functional>
#include <optional>

#include <QAbstractScrollArea>
#include <QColor>
#include <QFrame>
#include <QWidget>

#include "link/busmonitor.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvora {

// The lines of the monitor: draws only the visible ones from the bounded
// store, each in its colour. Lines can be selected with the mouse (shift
// extends) and copied (Ctrl+C; Ctrl+A selects all).
class TMonitorLineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMonitorLineView(const TMonitorLines& lines, QWidget* parent = nullptr);

    // After lines were appended (and the oldest perhaps dropped) or cleared.
    void LinesChanged();

    size_t LineCount() const { return lines_.Count(); }
    QString LineText(size_t i) const { return lines_.Line(i).text; }
    QColor LineColor(size_t i) const;
    QString SelectedText() const;
    // The first line shown at the top.
    int FirstVisibleLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int LineHeight() const;
    int LineAt(int y) const;
    void UpdateRanges();

    const TMonitorLines& lines_;
    uint64_t droppedSeen_ = 0;
    int widest_ = 0;
    // Selection as absolute line numbers (dropped lines counted), -1 none.
    int64_t anchor_ = -1;
    int64_t cursor_ = -1;
};

// A panel filled with its own colour; a click is reported.
class TColorPanel : public QFrame {
    Q_OBJECT
public:
    explicit TColorPanel(QWidget* parent = nullptr);
    void SetColor(const QColor& color);
    QColor Color() const { return color_; }
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor color_;
};

class TFormMonitorPort : public QWidget, private TMonitorLineSink {
    Q_OBJECT
public:
    explicit TFormMonitorPort(QWidget* parent = nullptr);

    // A frame of the port thread (its listener calls this on the main thread).
    void OnFrame(TFrameKind kind, const TFrameEvent& frame);
    void ShowRxFrame(bool unsolicited, bool stale, const uint8_t* bytes, size_t length, TWallTime end);
    void ShowTxFrame(const uint8_t* bytes, size_t length, TWallTime emptied);

    QColor GetTransferColor() const;
    void SetTransferColor(const QColor& color);
    QColor GetReceiverColor() const;
    void SetReceiverColor(const QColor& color);

    const TMonitorPort& Monitor() const { return monitor_; }
    const TMonitorLines& Lines() const { return lines_; }

    // Message boxes and the colour dialog go through here (tests replace them).
    std::function<void(const QString& text, const QString& caption)> message;
    std::function<std::optional<QColor>(const QColor& current)> chooseColor;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void btnClearMonitorPortClick();
    void btnSetAddrReceiverPortClick();
    void btnClearAddrReceiverPortClick();
    void btnSetCmdReceiverPortClick();
    void btnClearCmdReceiverPortClick();
    void btnEnableReceiverPortClick();
    void btnDisableReceiverPortClick();
    void pnlColorTransferClick();
    void pnlColorReceiverClick();

private:
    void AppendLine(TMonitorLine line) override;
    void pnlMonitorPortResize();
    bool SetMaskAndFilter(QLineEdit* maskEdit, QLineEdit* filterEdit, uint8_t& mask, uint8_t& filter);
    void SetLamp(uint32_t rgb);
    void ShowMessage(const QString& text, const QString& caption);
    std::optional<QColor> ChooseColor(const QColor& current);

    TMonitorLines lines_;
    TMonitorPort monitor_;

    QWidget* pnlMonitorPort_ = nullptr;
    TMonitorLineView* reMonitorPort_ = nullptr;
    QPushButton* btnClearMonitorPort_ = nullptr;
    QGroupBox* gbMonitorReceiverPort_ = nullptr;
    QLineEdit* leMaskAddrReceiverPort_ = nullptr;
    QLineEdit* leFilterAddrReceiverPort_ = nullptr;
    QLineEdit* leMaskCmdReceiverPort_ = nullptr;
    QLineEdit* leFilterCmdReceiverPort_ = nullptr;
    QFrame* shpActionReceiverPort_ = nullptr;
    QGroupBox* gbMonitorColor_ = nullptr;
    TColorPanel* pnlColorTransfer_ = nullptr;
    TColorPanel* pnlColorReceiver_ = nullptr;
};

// Routes the port thread's frames to the monitor window.
void MonitorPortAttach(TLinkClient& client, TFormMonitorPort& form);

}  // namespace kelvora
