#pragma once
// What the board link window says of the board beside the port's own errors: a board that does
// not answer, a board that was unplugged, and one that came back. Widget-free; the window shows
// line() and follows connectionChanged().
//
// Not answering: after an opening, the ready wait (BoardRestart) ran out without the ready
// byte, and the first command that went out got no reply, nor any before it. A board without
// our firmware does just that; one that says it is ready, or answers once, is ours. The reads
// still give what they give (0): only the line tells. It goes at the first reply.
//
// Supply not tracked: the program found the board answering but not its reading of the chip's
// reference (an older firmware), so the supply the sweeps ran at is taken as nominal. Said once
// in the program's run, unless the board is not answering or unplugged then; it stays until
// something else is said.
//
// Unplugged: a line error closed the port (AfComPort::Lost). From then on the device's path is
// looked at, without opening it, a few times a second (once a second while another program
// holds it); once it is there and free the port is opened again, once, as the restore at start
// opens it, and the restarted board gets its duties back as after any opening. An opening that
// fails there is not tried again until the device has gone and come back. Any other opening or
// closing of the port ends the wait, and so does stopWaiting().

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace platform {
class AfComPort;
}

namespace boardlink {

class BoardProtocol;

class BoardWatch : public QObject {
    Q_OBJECT
public:
    enum class Line {
        None,
        NotAnswering,      // the board says nothing: most likely no firmware on it
        Unplugged,         // the port was lost; waiting for the device to come back
        PluggedBack,       // the port was opened again after a loss
        SupplyNotTracked,  // the board does not read its reference: the supply is assumed
    };

    // How often the path of a lost device is looked at.
    static constexpr int kLookIntervalMs = 250;
    // How often a device that is back but held by another program is looked at.
    static constexpr int kBusyLookIntervalMs = 1000;
    // How long "plugged back" stays said, unless something else is said first.
    static constexpr int kPluggedBackShownMs = 10000;

    // Watches the port and the commands that go through link, from now on.
    BoardWatch(platform::AfComPort& port, BoardProtocol& link, QObject* parent = nullptr);

    Line line() const { return line_; }
    // True from a loss until the port is open again or the wait ended.
    bool waitingForDevice() const { return lookTimer_.isActive(); }
    // The user chose to stay disconnected: a lost board is no longer waited for.
    void stopWaiting();
    // The board answered a sweep but not its reading of the reference: says so, once.
    void supplyNotTracked();

signals:
    void lineChanged(boardlink::BoardWatch::Line line);
    // The port was closed by a loss (false) or opened again by this watch (true).
    void connectionChanged(bool open);

private:
    void opened();
    void closed();
    void lost();
    void replied(bool ok);
    void look();
    void setLine(Line line);

    platform::AfComPort& port_;
    BoardProtocol& link_;
    QTimer lookTimer_;
    QTimer pluggedBackTimer_;
    QElapsedTimer lastProbe_;  // since the last look at a present device that was busy
    Line line_ = Line::None;
    bool answered_ = false;       // a reply came since the last opening
    bool reopening_ = false;      // this watch is opening the port
    bool reopenRefused_ = false;  // an opening failed with the device present
    bool supplyNotTrackedSaid_ = false;
};

}  // namespace boardlink
