/*
 * Fills a combo box with the probed ports and turns a pick into an opening of the bound port
 * component. ProbePorts() gathers numbers and states, BuildList() stores them as item data, and
 * the delegate and the selection read them back from there. held_ is the number the chooser stands
 * for, kept apart from the current row because a rebuilt list may lack it. When the list is empty,
 * a hint takes the place of the drop-down.
 */
#include "platform/serial/afportcombobox.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <exception>

#include "platform/app_path.h"
#include "platform/error_box.h"
#include "platform/serial/afcomport.h"
#include "platform/serial/port_devices.h"

namespace platform {
namespace {

// Number and state travel with the entry because a row does not tell the port: with absent ports
// left out, row 0 may be COM 3.
constexpr int kNumberRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;

// Draws a busy port's entry in the grey-text colour unless it is selected or focused.
class PortEntryDelegate : public QStyledItemDelegate {
public:
    PortEntryDelegate(AfPortComboBox* box) : QStyledItemDelegate(box), box_(box) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool marked = option->state & (QStyle::State_Selected | QStyle::State_HasFocus);
        // Set at each drawing, so an entry changes colour as the highlight moves over it, without
        // a rebuild.
        option->palette.setColor(QPalette::Text, box_->EntryTextColor(index.row(), marked));
    }

private:
    AfPortComboBox* box_;
};

}  // namespace

AfPortComboBox::AfPortComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new PortEntryDelegate(this));
    // activated comes only from the user's choice, so the setCurrentIndex() calls in BuildList()
    // and SelectPort() open no port.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &AfPortComboBox::onPick);
}

QList<AfPortComboBox::Entry> AfPortComboBox::ProbePorts(const AfComPort* port, int options,
                                                        int maxComPorts) {
    QList<Entry> entries;
    for (int n = 1; n <= maxComPorts; ++n) {
        // Without a port component there are no named devices, and the default ones are probed.
        const PortState state = probeDevice(port ? port->DevicePathFor(n) : devicePathFor(n, {}));
        if (state == PortState::Absent && (options & pcCheckExist)) continue;
        entries.append({n, state});
    }
    return entries;
}

void AfPortComboBox::BuildList(const QList<Entry>& entries) {
    QSignalBlocker quiet(this);
    clear();
    for (const Entry& entry : entries) {
        addItem(QStringLiteral("COM %1").arg(entry.number));
        setItemData(count() - 1, entry.number, kNumberRole);
        setItemData(count() - 1, static_cast<int>(entry.state), kStateRole);
    }
    // findData() gives -1 when the held number is not listed: the box then shows no entry, but
    // held_ keeps the number, so a later list that has it shows it again.
    setCurrentIndex(findData(held_, kNumberRole));
    showWhetherEmpty();
}

QString AfPortComboBox::EmptyListHint() const {
    // With 16 ports the hint speaks of COM 1-8 and COM 9-16. Each arg() fills the lowest markers
    // left, so the calls below must follow the order %1 to %8.
    constexpr int half = kMaxComPorts / 2;
    const QString config = QFileInfo(configPathFor(executableFilePath())).absoluteFilePath();
    return QStringLiteral(
               "Nessuna porta trovata. L'elenco mostra le porte presenti fra COM 1-%1 (da %2 a "
               "%3) e COM %4-%5 (da %6 a %7), e i dispositivi che la sezione [Ports] di %8 "
               "assegna a un numero, come COM3=/dev/ttyS0. Collegare la scheda, oppure avviare "
               "la scheda simulata con bjt-board-sim --link PERCORSO --connect, e riavviare il "
               "programma.")
        .arg(half)
        .arg(defaultDevicePath(1), defaultDevicePath(half))
        .arg(half + 1)
        .arg(kMaxComPorts)
        .arg(defaultDevicePath(half + 1), defaultDevicePath(kMaxComPorts), config);
}

void AfPortComboBox::showWhetherEmpty() {
    // Only an empty list: with entries and none held, the box shows nothing as before.
    const bool empty = count() == 0;
    setPlaceholderText(empty ? QStringLiteral("Nessuna") : QString());
    setToolTip(empty ? EmptyListHint() : QString());
}

void AfPortComboBox::showPopup() {
    if (count() > 0) {
        QComboBox::showPopup();
        return;
    }
    // An empty drop-down would say nothing: it says where ports come from instead, and goes
    // as a dropped list goes, at the next click.
    if (!emptyListPopup_) {
        // Made once and owned by the box; the text and size are set anew at every showing.
        emptyListPopup_ = new QLabel(this, Qt::Popup);
        emptyListPopup_->setObjectName(QStringLiteral("EmptyListPopup"));
        emptyListPopup_->setWordWrap(true);
        emptyListPopup_->setMargin(6);
        emptyListPopup_->setFrameStyle(QFrame::Box | QFrame::Plain);
        emptyListPopup_->setAutoFillBackground(true);
        emptyListPopup_->setBackgroundRole(QPalette::ToolTipBase);
        emptyListPopup_->setForegroundRole(QPalette::ToolTipText);
    }
    emptyListPopup_->setText(EmptyListHint());
    emptyListPopup_->setFixedWidth(320);
    emptyListPopup_->adjustSize();
    // A popup is a window of its own, so the point below the box has to be given in screen
    // coordinates.
    emptyListPopup_->move(mapToGlobal(QPoint(0, height())));
    emptyListPopup_->show();
}

// With COM 2 and COM 5 listed, 5 shows row 1, while 9 shows row 0 and holds 2.
void AfPortComboBox::SelectPort(int n) {
    if (n == held_) return;
    QSignalBlocker quiet(this);
    held_ = n;
    const int index = findData(n, kNumberRole);
    if (index >= 0) {
        setCurrentIndex(index);
    } else if (count() > 0) {
        setCurrentIndex(0);
        held_ = EntryNumber(0);
    } else {
        held_ = 0;
        setCurrentIndex(-1);
    }
}

int AfPortComboBox::EntryNumber(int index) const { return itemData(index, kNumberRole).toInt(); }

PortState AfPortComboBox::EntryState(int index) const {
    return static_cast<PortState>(itemData(index, kStateRole).toInt());
}

QColor AfPortComboBox::EntryTextColor(int index, bool selectedOrFocused) const {
    const bool grey =
        (Options & pcHighlightOpen) && !selectedOrFocused && EntryState(index) == PortState::Busy;
    return palette().color(grey ? QPalette::Disabled : QPalette::Active,
                           grey ? QPalette::Text : QPalette::ButtonText);
}

void AfPortComboBox::onPick(int index) {
    // Read before the list is rebuilt, since index may mean another port afterwards.
    const int n = EntryNumber(index);
    std::exception_ptr failure;
    try {
        if (ComPort && n != 0) {
            ComPort->setComNumber(static_cast<uint16_t>(n));
            // setComNumber() reopens only a port that was open; a closed one just stores the
            // number and still needs opening. Picking the number already open does nothing to the
            // port.
            if (!ComPort->IsOpen()) ComPort->OpenPort();
        }
    } catch (...) {
        // Kept until the end, so that the list and the selection are brought up to date after a
        // failed opening too.
        failure = std::current_exception();
    }
    // The list shows this program's own port as busy from now on.
    BuildList();
    // BuildList() restored the entry held before the pick; this moves to the picked one.
    SelectPort(n);
    if (failure) guarded([&] { std::rethrow_exception(failure); });
}

}  // namespace platform
