#include "devices/inverter/ui/dcacboxorv.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/images.h"
#include "ui/registertable.h"

namespace kelvora {

TFormDcacBoxOrv::TFormDcacBoxOrv(QWidget* parent)
    : TDevicePanel(QStringLiteral("FormDcacBoxOrv"), QString(), TPictureLoader(&ImageByName), parent) {
    // The inverter panel's tool bar: every page button shown, the about
    // button, the separator and the seven settings buttons.
    static constexpr TPanelPage kPages[] = {kPageTable,     kPageGeneral,     kPageInner, kPageSettings,
                                            kPageErrorList, kPageErrorStatus, kPageStat};
    BuildToolBar("tbDcacBoxOrvDevice", kPages, {}, {});
    SettingsButton(kSettingsUndo)->setToolTip(QStringLiteral("Отменить"));

    // Only the table button does something: it shows the table and disables
    // the settings buttons. The other buttons do nothing.
    for (QToolButton* button : ToolBar()->findChildren<QToolButton*>()) disconnect(button, nullptr, this, nullptr);
    connect(PageButton(kPageTable), &QToolButton::clicked, this, &TDevicePanel::tbtnTableClick);
    // The settings buttons stay enabled until the table is shown.
    for (int k = 0; k < kSettingsButtonCount; ++k) SettingsButton(TPanelSettingsButton(k))->setEnabled(true);

    // An empty grid of three columns.
    QWidget* pnlTable = BuildTablePage({QString(), QString(), QString()}, {});
    Table()->verticalHeader()->setDefaultSectionSize(16);
    auto* tableBox = new QVBoxLayout(pnlTable);
    tableBox->setContentsMargins(8, 24, 8, 8);
    tableBox->addWidget(Table());

    // The tool bar over the page.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(ToolBar());
    column->addWidget(pnlTable, 1);
}

TFormDcacBoxOrv::~TFormDcacBoxOrv() = default;

void TFormDcacBoxOrv::mousePressEvent(QMouseEvent* event) { event->ignore(); }

void TFormDcacBoxOrv::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

}  // namespace kelvora
