#pragma once
// The port chooser: lists COM1..COMn as "COM %d", free and busy ones (absent ones left out
// with pcCheckExist), draws busy entries grey while dropped down (pcHighlightOpen), and on
// every pick by the user moves the bound port component to the picked number and opens it.

#include <QComboBox>
#include <QLabel>
#include <QStyledItemDelegate>

#include "platform/serial/port_devices.h"
#include "platform/serial/serial_device.h"

namespace platform {

class AfComPort;

enum PortComboOption { pcCheckExist = 0x1, pcHighlightOpen = 0x2 };

class AfPortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit AfPortComboBox(QWidget* parent = nullptr);

    AfComPort* ComPort = nullptr;
    int Options = pcCheckExist | pcHighlightOpen;
    int MaxComPorts = kMaxComPorts;

    // An entry of the list: a port's number and what its probe found.
    struct Entry {
        int number;
        PortState state;
    };
    // The entries BuildList() would list now for a chooser bound to port with these settings:
    // every port probed, without a chooser, so that a list can be taken before the chooser is
    // made.
    static QList<Entry> ProbePorts(const AfComPort* port, int options, int maxComPorts);

    // Probes every port and builds the list anew; keeps showing the number held, if listed.
    void BuildList() { BuildList(ProbePorts(ComPort, Options, MaxComPorts)); }
    // Builds the list from entries probed earlier, as BuildList() does from its own.
    void BuildList(const QList<Entry>& entries);
    // Holds n and shows its first entry; when none carries n, shows the first entry and holds
    // its number; an empty list holds 0. The same number as held does nothing.
    void SelectPort(int n);
    int HeldNumber() const { return held_; }

    int EntryNumber(int index) const;
    PortState EntryState(int index) const;
    // The colour an entry's text is drawn in, given whether it is selected or focused.
    QColor EntryTextColor(int index, bool selectedOrFocused) const;

    // What an empty list tells the user: which devices are listed and where others are named.
    // An empty list shows "Nessuna" and this as its tooltip, and drops this down in place of
    // its entries.
    QString EmptyListHint() const;

protected:
    void showPopup() override;

private:
    void onPick(int index);
    void showWhetherEmpty();

    int held_ = 0;
    QLabel* emptyListPopup_ = nullptr;
};

}  // namespace platform
