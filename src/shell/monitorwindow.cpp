/*
 * Shows RS-485 frames as coloured text lines and lets the user set byte masks, filters and colours
 * for them. Frames arrive from the link's frame listener, go with the shared monitor record to the
 * monitor functions, and finished lines come back through AppendLine, which stores them and tells
 * the line view to catch up. The view reads the form's line store and keeps no copy, so each
 * change of the store must be followed by LinesChanged. The buttons write straight into the
 * monitor record. Layout, window dragging and the hexadecimal key filter run through the form's
 * event filter.
 */
#include "shell/monitorwindow.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

namespace kelvora {

namespace {

// Stored colours are 24-bit RGB without alpha. ToColor adds opaque alpha and ToRgb strips it
// again, so 0xFF0000 becomes 0xFFFF0000 and returns as 0xFF0000.
QColor ToColor(uint32_t rgb) { return QColor(QRgb(0xFF000000u | rgb)); }
uint32_t ToRgb(const QColor& c) { return uint32_t(c.rgb() & 0xFFFFFFu); }

template <class T>
T* Named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A plain child widget does not paint its own background, so the palette change shows only with
// autoFillBackground on. Both the colour panels and the lamp are painted this way.
void Fill(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Width of the right-hand column. The groups' inner controls sit at fixed positions that reach x =
// 218, and pnlMonitorPortResize gives the log what this column leaves over.
constexpr int kGroupWidth = 230;

}  // namespace

// ---------------------------------------------------------------------------
// The lines

TMonitorLineView::TMonitorLineView(const TMonitorLines& lines, QWidget* parent)
    : QAbstractScrollArea(parent), lines_(lines) {
    // The horizontal range is computed as the character count times the width of "0", which holds
    // only for a fixed-pitch font. The style hint asks for a typewriter face where the named font
    // is missing.
    QFont font(QStringLiteral("Lucida Console"), 8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(p);
    viewport()->setBackgroundRole(QPalette::Base);
    UpdateRanges();
}

// Used as a divisor for rows and mouse positions, hence at least 1.
int TMonitorLineView::LineHeight() const { return std::max(1, fontMetrics().height()); }

QColor TMonitorLineView::LineColor(size_t i) const { return ToColor(lines_.Line(i).color); }

int TMonitorLineView::FirstVisibleLine() const { return verticalScrollBar()->value(); }

// The vertical bar counts lines, the horizontal one pixels. With 100 lines and room for 36 whole
// rows the vertical maximum is 64, which puts the last line in the bottom row; with fewer lines
// than rows it is 0. The 4 extra pixels are the 2-pixel left margin used in painting and as much
// on the right.
void TMonitorLineView::UpdateRanges() {
    const int rows = std::max(1, viewport()->height() / LineHeight());
    // Scroll bars take int, so the line count is capped before the conversion.
    const int count = int(std::min<size_t>(lines_.Count(), size_t(INT32_MAX)));
    verticalScrollBar()->setPageStep(rows);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, std::max(0, count - rows));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')));
    horizontalScrollBar()->setRange(0, std::max(0, widest_ + 4 - viewport()->width()));
}

// Must run after each single appended line, because only the last line is measured for the width.
// The widest line is remembered even after it has been dropped, and forgotten only when the store
// is empty.
void TMonitorLineView::LinesChanged() {
    QScrollBar* v = verticalScrollBar();
    // Read before UpdateRanges moves the maximum; afterwards a view that stood at the end would no
    // longer look so. An empty log has value and maximum 0, so a new log follows its end from the
    // first line.
    const bool atBottom = v->value() >= v->maximum();
    if (lines_.Count() == 0) {
        droppedSeen_ = 0;
        widest_ = 0;
        anchor_ = cursor_ = -1;
    }
    // Lines dropped at the top: the lines in view move up with them.
    const uint64_t dropped = lines_.Dropped() >= droppedSeen_ ? lines_.Dropped() - droppedSeen_ : 0;
    // The unsigned difference above is taken only when the counter has not gone back; otherwise it
    // would wrap to a huge number.
    droppedSeen_ = lines_.Dropped();
    if (lines_.Count() > 0) {
        const QString& last = lines_.Line(lines_.Count() - 1).text;
        widest_ = std::max<int>(widest_, int(last.size()) * fontMetrics().horizontalAdvance(QLatin1Char('0')));
    }
    // Taken before UpdateRanges, which may clamp the bar's value. If the bar stood at 40 and 3
    // lines were dropped, it goes to 37 and the same text stays in view; a line that has itself
    // been dropped gives 0.
    const int keep = int(std::max<int64_t>(0, int64_t(v->value()) - int64_t(dropped)));
    UpdateRanges();
    v->setValue(atBottom ? v->maximum() : keep);
    viewport()->update();
}

// A position above the viewport counts as its first row. The result can lie past the last line, so
// callers must check or clamp it.
int TMonitorLineView::LineAt(int y) const { return verticalScrollBar()->value() + std::max(0, y) / LineHeight(); }

void TMonitorLineView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int lh = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int first = verticalScrollBar()->value();
    // The text starts 2 pixels from the left edge and moves left with the horizontal bar.
    const int x = 2 - horizontalScrollBar()->value();
    const int64_t base = int64_t(lines_.Dropped());
    // Anchor and cursor are absolute line numbers, the dropped count plus the index, so a
    // selection stays on its text while lines fall off the top. Dragging upwards puts the cursor
    // before the anchor, hence the min and max.
    const int64_t selFrom = std::min(anchor_, cursor_), selTo = std::max(anchor_, cursor_);
    // The extra rows cover a line cut off by the bottom edge; the loop ends early at the last
    // stored line.
    const int rows = viewport()->height() / lh + 1;
    for (int k = 0; k <= rows; ++k) {
        const size_t i = size_t(first) + size_t(k);
        if (i >= lines_.Count()) break;
        const int y = k * lh;
        const int64_t abs = base + int64_t(i);
        const TMonitorLine& line = lines_.Line(i);
        if (anchor_ >= 0 && abs >= selFrom && abs <= selTo) {
            painter.fillRect(QRect(0, y, viewport()->width(), lh), palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(ToColor(line.color));
        }
        // drawText takes the baseline, not the top of the row, so the ascent is added.
        painter.drawText(x, y + ascent, line.text);
    }
}

void TMonitorLineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // As in LinesChanged, the end position is read before the range changes, so a log that follows
    // its end keeps doing so after a resize.
    const bool atBottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    UpdateRanges();
    if (atBottom) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMonitorLineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const int i = LineAt(int(event->position().y()));
    // A click below the last line clears the selection.
    if (size_t(i) >= lines_.Count()) {
        anchor_ = cursor_ = -1;
    } else {
        cursor_ = int64_t(lines_.Dropped()) + i;
        // With Shift the old anchor stays and the selection stretches to the clicked line; without
        // an anchor Shift acts like a plain click.
        if (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0) anchor_ = cursor_;
    }
    viewport()->update();
}

void TMonitorLineView::mouseMoveEvent(QMouseEvent* event) {
    // A drag that began below the last line has no anchor and selects nothing. The check for an
    // empty store also keeps the clamp on the next line from giving -1.
    if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0 || lines_.Count() == 0) return;
    const int i = std::min<int>(LineAt(int(event->position().y())), int(lines_.Count()) - 1);
    cursor_ = int64_t(lines_.Dropped()) + i;
    viewport()->update();
}

void TMonitorLineView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        const QString text = SelectedText();
        // With nothing selected the clipboard keeps what it holds.
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        if (lines_.Count() > 0) {
            // With 100 lines dropped and 50 stored, the selection becomes 100 to 149.
            anchor_ = int64_t(lines_.Dropped());
            cursor_ = anchor_ + int64_t(lines_.Count()) - 1;
            viewport()->update();
        }
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Turns the absolute numbers back into indexes and cuts them to the stored lines. With 100
// dropped, a selection from 90 to 105 gives indexes 0 to 5, so six lines. If the whole selection
// has been dropped, the upper bound is negative, the loop does not run and the text is empty.
QString TMonitorLineView::SelectedText() const {
    if (anchor_ < 0 || lines_.Count() == 0) return QString();
    const int64_t base = int64_t(lines_.Dropped());
    const int64_t from = std::max<int64_t>(std::min(anchor_, cursor_) - base, 0);
    const int64_t to = std::min<int64_t>(std::max(anchor_, cursor_) - base, int64_t(lines_.Count()) - 1);
    QStringList out;
    for (int64_t i = from; i <= to; ++i) out << lines_.Line(size_t(i)).text;
    return out.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------
// Colour panels

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setCursor(Qt::PointingHandCursor);
}

// Only repaints the panel and emits nothing; the form's colour setters keep it equal to the
// monitor record.
void TColorPanel::SetColor(const QColor& color) {
    color_ = color;
    Fill(this, color);
}

void TColorPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

// ---------------------------------------------------------------------------
// The window

TFormMonitorPort::TFormMonitorPort(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("FormMonitorPort");
    setWindowTitle(QStringLiteral("Монитор"));
    resize(636, 570);
    setMinimumSize(636, 570);
    // The monitor functions are given only monitor_, so this is their way back to the form.
    monitor_.sink = this;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pnlMonitorPort_ = Named(new QWidget(this), "pnlMonitorPort");
    layout->addWidget(pnlMonitorPort_);
    // The panel's children are placed by hand, not by a layout, so its resize events must reach
    // eventFilter.
    pnlMonitorPort_->installEventFilter(this);

    reMonitorPort_ = Named(new TMonitorLineView(lines_, pnlMonitorPort_), "reMonitorPort");
    btnClearMonitorPort_ = Named(new QPushButton(QStringLiteral("Очистить"), pnlMonitorPort_), "btnClearMonitorPort");
    btnClearMonitorPort_->resize(96, 28);

    gbMonitorReceiverPort_ = Named(new QGroupBox(QStringLiteral("Приём RS485"), pnlMonitorPort_), "gbMonitorReceiverPort");
    gbMonitorReceiverPort_->resize(kGroupWidth, 282);
    auto edit = [this](const char* name, const char* labelName, const char* label, int y) {
        auto* l = Named(new QLabel(QString::fromUtf8(label), gbMonitorReceiverPort_), labelName);
        l->setGeometry(10, y + 2, 156, 20);
        auto* e = Named(new QLineEdit(QStringLiteral("00"), gbMonitorReceiverPort_), name);
        e->setGeometry(170, y, 48, 24);
        e->setMaxLength(2);
        // The pattern also accepts empty text, so that a field can be cleared while typing;
        // SetMaskAndFilter therefore has to check for it. The validator also covers pasted text,
        // which does not pass the key filter.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), e));
        e->installEventFilter(this);
        return e;
    };
    auto button = [this](const char* name, const char* text, int x, int y) {
        auto* b = Named(new QPushButton(QString::fromUtf8(text), gbMonitorReceiverPort_), name);
        b->setGeometry(x, y, 100, 28);
        return b;
    };
    leMaskAddrReceiverPort_ = edit("leMaskAddrReceiverPort", "labMaskAddrReceiverPort", "Маска адреса (HEX)", 22);
    leFilterAddrReceiverPort_ =
        edit("leFilterAddrReceiverPort", "labFilterAddrReceiverPort", "Фильтр адреса (HEX)", 50);
    auto* btnSetAddr = button("btnSetAddrReceiverPort", "Применить", 10, 80);
    auto* btnClearAddr = button("btnClearAddrReceiverPort", "Сбросить", 118, 80);
    leMaskCmdReceiverPort_ = edit("leMaskCmdReceiverPort", "labMaskCmdReceiverPort", "Маска команды (HEX)", 118);
    leFilterCmdReceiverPort_ =
        edit("leFilterCmdReceiverPort", "labFilterCmdReceiverPort", "Фильтр команды (HEX)", 146);
    auto* btnSetCmd = button("btnSetCmdReceiverPort", "Применить", 10, 176);
    auto* btnClearCmd = button("btnClearCmdReceiverPort", "Сбросить", 118, 176);
    auto* btnEnable = button("btnEnableReceiverPort", "Разрешить", 10, 220);
    auto* btnDisable = button("btnDisableReceiverPort", "Запретить", 118, 220);
    shpActionReceiverPort_ = Named(new QFrame(gbMonitorReceiverPort_), "shpActionReceiverPort");
    shpActionReceiverPort_->setGeometry(107, 254, 16, 16);
    shpActionReceiverPort_->setFrameShape(QFrame::Box);
    SetLamp(kColorSilver);

    gbMonitorColor_ = Named(new QGroupBox(QStringLiteral("Цвет"), pnlMonitorPort_), "gbMonitorColor");
    gbMonitorColor_->resize(kGroupWidth, 90);
    auto* labTransfer = Named(new QLabel(QStringLiteral("Передача"), gbMonitorColor_), "labColorTransfer");
    labTransfer->setGeometry(10, 26, 100, 20);
    auto* labReceiver = Named(new QLabel(QStringLiteral("Приём"), gbMonitorColor_), "labColorReceiver");
    labReceiver->setGeometry(10, 56, 100, 20);
    pnlColorTransfer_ = Named(new TColorPanel(gbMonitorColor_), "pnlColorTransfer");
    pnlColorTransfer_->setGeometry(118, 24, 100, 24);
    pnlColorReceiver_ = Named(new TColorPanel(gbMonitorColor_), "pnlColorReceiver");
    pnlColorReceiver_->setGeometry(118, 54, 100, 24);
    SetTransferColor(ToColor(kColorGray));
    SetReceiverColor(ToColor(kColorBlack));

    connect(btnClearMonitorPort_, &QPushButton::clicked, this, &TFormMonitorPort::btnClearMonitorPortClick);
    connect(btnSetAddr, &QPushButton::clicked, this, &TFormMonitorPort::btnSetAddrReceiverPortClick);
    connect(btnClearAddr, &QPushButton::clicked, this, &TFormMonitorPort::btnClearAddrReceiverPortClick);
    connect(btnSetCmd, &QPushButton::clicked, this, &TFormMonitorPort::btnSetCmdReceiverPortClick);
    connect(btnClearCmd, &QPushButton::clicked, this, &TFormMonitorPort::btnClearCmdReceiverPortClick);
    connect(btnEnable, &QPushButton::clicked, this, &TFormMonitorPort::btnEnableReceiverPortClick);
    connect(btnDisable, &QPushButton::clicked, this, &TFormMonitorPort::btnDisableReceiverPortClick);
    connect(pnlColorTransfer_, &TColorPanel::clicked, this, &TFormMonitorPort::pnlColorTransferClick);
    connect(pnlColorReceiver_, &TColorPanel::clicked, this, &TFormMonitorPort::pnlColorReceiverClick);

    // Qt holds back the resize event of a hidden widget until it is shown, so the first placement
    // is called directly, with the panel already at the window's size.
    pnlMonitorPort_->resize(size());
    pnlMonitorPortResize();
}

void TFormMonitorPort::OnFrame(TFrameKind kind, const TFrameEvent& frame) { MonitorPortFrame(monitor_, kind, frame); }

void TFormMonitorPort::ShowRxFrame(bool unsolicited, bool stale, const uint8_t* bytes, size_t length,
                                   TWallTime end) {
    // The qualifier is needed: inside the class the method's own name hides the namespace
    // function. The same holds for ShowTxFrame.
    kelvora::ShowRxFrame(monitor_, unsolicited, stale, bytes, length, end);
}

void TFormMonitorPort::ShowTxFrame(const uint8_t* bytes, size_t length, TWallTime emptied) {
    kelvora::ShowTxFrame(monitor_, bytes, length, emptied);
}

// One LinesChanged for each line, as the view's width and drop bookkeeping expect.
void TFormMonitorPort::AppendLine(TMonitorLine line) {
    lines_.AppendLine(std::move(line));
    reMonitorPort_->LinesChanged();
}

QColor TFormMonitorPort::GetTransferColor() const { return ToColor(monitor_.transferColor); }

// The panel is painted from the stored value, so the two cannot differ, and any alpha is lost on
// the way. Lines already stored carry their own colour and keep it.
void TFormMonitorPort::SetTransferColor(const QColor& color) {
    monitor_.transferColor = ToRgb(color);
    pnlColorTransfer_->SetColor(ToColor(monitor_.transferColor));
}

QColor TFormMonitorPort::GetReceiverColor() const { return ToColor(monitor_.receiverColor); }

void TFormMonitorPort::SetReceiverColor(const QColor& color) {
    monitor_.receiverColor = ToRgb(color);
    pnlColorReceiver_->SetColor(ToColor(monitor_.receiverColor));
}

void TFormMonitorPort::SetLamp(uint32_t rgb) { Fill(shpActionReceiverPort_, ToColor(rgb)); }

// A handler set in message replaces the modal box; chooseColor does the same for the colour
// dialog.
void TFormMonitorPort::ShowMessage(const QString& text, const QString& caption) {
    if (message) return message(text, caption);
    QMessageBox::information(this, caption, text);
}

// An empty result means the dialog was cancelled, and the callers then leave the colour as it is.
std::optional<QColor> TFormMonitorPort::ChooseColor(const QColor& current) {
    if (chooseColor) return chooseColor(current);
    QColorDialog dialog(current, this);
    dialog.setObjectName("cdlgColorMonitor");
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedColor();
}

void TFormMonitorPort::btnClearMonitorPortClick() {
    lines_.Clear();
    reMonitorPort_->LinesChanged();
}

// Writes both values or neither: the references are touched only after both texts have passed, so
// a missing filter does not leave a new mask beside the old filter. Texts are read as hexadecimal,
// "1F" giving 31. Empty fields are reported to the user, the mask first.
bool TFormMonitorPort::SetMaskAndFilter(QLineEdit* maskEdit, QLineEdit* filterEdit, uint8_t& mask,
                                        uint8_t& filter) {
    if (maskEdit->text().isEmpty()) {
        ShowMessage(QStringLiteral("Маска не определена"), QStringLiteral("Сообщение"));
        return false;
    }
    if (filterEdit->text().isEmpty()) {
        ShowMessage(QStringLiteral("Фильтр не определён"), QStringLiteral("Сообщение"));
        return false;
    }
    bool maskOk = false, filterOk = false;
    const uint m = maskEdit->text().toUInt(&maskOk, 16);
    const uint f = filterEdit->text().toUInt(&filterOk, 16);
    if (!maskOk || !filterOk || m > 0xFF || f > 0xFF) return false;   // the edits allow no such text
    mask = uint8_t(m);
    filter = uint8_t(f);
    return true;
}

void TFormMonitorPort::btnSetAddrReceiverPortClick() {
    SetMaskAndFilter(leMaskAddrReceiverPort_, leFilterAddrReceiverPort_, monitor_.receive.addressMask,
                     monitor_.receive.addressFilter);
}

// Resets the fields and the record together, so the zeros hold at once without the apply button.
void TFormMonitorPort::btnClearAddrReceiverPortClick() {
    leMaskAddrReceiverPort_->setText(QStringLiteral("00"));
    leFilterAddrReceiverPort_->setText(QStringLiteral("00"));
    monitor_.receive.addressMask = 0;
    monitor_.receive.addressFilter = 0;
}

void TFormMonitorPort::btnSetCmdReceiverPortClick() {
    SetMaskAndFilter(leMaskCmdReceiverPort_, leFilterCmdReceiverPort_, monitor_.receive.functionMask,
                     monitor_.receive.functionFilter);
}

void TFormMonitorPort::btnClearCmdReceiverPortClick() {
    leMaskCmdReceiverPort_->setText(QStringLiteral("00"));
    leFilterCmdReceiverPort_->setText(QStringLiteral("00"));
    monitor_.receive.functionMask = 0;
    monitor_.receive.functionFilter = 0;
}

// The button sits in the receive group but switches both directions, and the lamp shows their
// common state. Masks and filters stay as they are.
void TFormMonitorPort::btnEnableReceiverPortClick() {
    monitor_.receive.flags |= kMonitorShown;
    monitor_.transmit.flags |= kMonitorShown;
    SetLamp(kColorLime);
}

void TFormMonitorPort::btnDisableReceiverPortClick() {
    // ~ widens its operand to int, so the cast brings the inverted mask back to the flags' 8 bits;
    // the other flags are kept.
    monitor_.receive.flags &= uint8_t(~kMonitorShown);
    monitor_.transmit.flags &= uint8_t(~kMonitorShown);
    SetLamp(kColorSilver);
}

void TFormMonitorPort::pnlColorTransferClick() {
    if (const auto c = ChooseColor(GetTransferColor())) SetTransferColor(*c);
}

void TFormMonitorPort::pnlColorReceiverClick() {
    if (const auto c = ChooseColor(GetReceiverColor())) SetReceiverColor(*c);
}

// At the least size, 636 x 570, the column starts at x = 400 and the log spans 8 to 392. The
// colour group then ends at y = 388 and the clear button starts at 534, so they do not meet; a
// lower minimum height would use up that gap.
void TFormMonitorPort::pnlMonitorPortResize() {
    const int w = pnlMonitorPort_->width();
    const int h = pnlMonitorPort_->height();
    const int gx = w - kGroupWidth - 6;
    reMonitorPort_->setGeometry(8, 8, std::max(0, w - kGroupWidth - 22), std::max(0, h - 16));
    gbMonitorReceiverPort_->move(gx, 8);
    gbMonitorColor_->move(gx, 8 + gbMonitorReceiverPort_->height() + 8);
    btnClearMonitorPort_->move(w - btnClearMonitorPort_->width() - 6, h - btnClearMonitorPort_->height() - 8);
}

bool TFormMonitorPort::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnlMonitorPort_) {
        if (event->type() == QEvent::Resize) {
            pnlMonitorPortResize();
        } else if (event->type() == QEvent::MouseButtonPress &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The free area of the window drags it.
            if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        // The hexadecimal key filter of the four edits: keys that type a
        // character are filtered, the others (arrows, Delete) pass.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace) return false;
        const QString text = key->text();
        if (text.isEmpty()) return false;
        const QChar c = MonitorHexKey(text.at(0));
        // A null character means the key is not accepted; returning true swallows it before the
        // edit sees it.
        if (c.isNull() || text.size() != 1) return true;
        // The filter may answer with a different character from the one typed. That one is
        // inserted instead, still under the edit's length limit and validator, and the original
        // key is swallowed so that it is not typed as well.
        if (c != text.at(0)) {
            edit->insert(QString(c));
            return true;
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// The listener holds a reference to the form, so the form must outlive it or the listener must be
// replaced first.
void MonitorPortAttach(TLinkClient& client, TFormMonitorPort& form) {
    client.listeners.frame = [&form](TFrameKind kind, const TFrameEvent& frame) { form.OnFrame(kind, frame); };
}

}  // namespace kelvora
