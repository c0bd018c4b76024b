#include "link/board_watch.h"

#include <QFileInfo>
#include <exception>

#include "link/board_protocol.h"
#include "platform/serial/afcomport.h"
#include "platform/serial/serial_device.h"

namespace boardlink {

BoardWatch::BoardWatch(platform::AfComPort& port, BoardProtocol& link, QObject* parent)
    : QObject(parent), port_(port), link_(link) {
    lookTimer_.setInterval(kLookIntervalMs);
    pluggedBackTimer_.setSingleShot(true);
    pluggedBackTimer_.setInterval(kPluggedBackShownMs);
    connect(&lookTimer_, &QTimer::timeout, this, &BoardWatch::look);
    connect(&pluggedBackTimer_, &QTimer::timeout, this, [this] {
        if (line_ == Line::PluggedBack) setLine(Line::None);
    });
    connect(&port_, &platform::AfComPort::Opened, this, &BoardWatch::opened);
    connect(&port_, &platform::AfComPort::Closed, this, &BoardWatch::closed);
    connect(&port_, &platform::AfComPort::Lost, this, &BoardWatch::lost);
    link_.setReplyObserver([this](bool ok) { replied(ok); });
}

void BoardWatch::stopWaiting() {
    if (!lookTimer_.isActive()) return;
    lookTimer_.stop();
    setLine(Line::None);
}

void BoardWatch::supplyNotTracked() {
    if (supplyNotTrackedSaid_ || line_ == Line::NotAnswering || line_ == Line::Unplugged) return;
    supplyNotTrackedSaid_ = true;
    pluggedBackTimer_.stop();
    setLine(Line::SupplyNotTracked);
}

void BoardWatch::opened() {
    lookTimer_.stop();
    answered_ = false;
    if (!reopening_) setLine(Line::None);
}

void BoardWatch::closed() {
    lookTimer_.stop();
    setLine(Line::None);
}

void BoardWatch::lost() {
    reopenRefused_ = false;
    lastProbe_.invalidate();
    lookTimer_.start();
    setLine(Line::Unplugged);
    emit connectionChanged(false);
}

void BoardWatch::replied(bool ok) {
    if (ok) {
        answered_ = true;
        if (line_ == Line::NotAnswering) setLine(Line::None);
        return;
    }
    // A wait that the port's loss ended says nothing of the board.
    if (!answered_ && !link_.SaidReady() && !link_.RestartPending() && port_.IsOpen())
        setLine(Line::NotAnswering);
}

void BoardWatch::look() {
    const QString path = port_.DevicePathFor(port_.ComNumber());
    // Most looks end here, with the device away: one stat.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        reopenRefused_ = false;
        lastProbe_.invalidate();
        return;
    }
    // Refused while present: each opening would restart the board.
    if (reopenRefused_) return;
    // Not yet ours to open (its rights not yet set, another program looking at it): looked at
    // again less often, since the look goes through every process's descriptors.
    if (lastProbe_.isValid() && !lastProbe_.hasExpired(kBusyLookIntervalMs)) return;
    lastProbe_.start();
    if (platform::probeDevice(path) != platform::PortState::Free) return;
    lastProbe_.invalidate();
    reopening_ = true;
    try {
        port_.OpenPort();
    } catch (const std::exception&) {
        reopenRefused_ = true;
    }
    reopening_ = false;
    if (!port_.IsOpen()) return;
    setLine(Line::PluggedBack);
    pluggedBackTimer_.start();
    emit connectionChanged(true);
}

void BoardWatch::setLine(Line line) {
    if (line == line_) return;
    line_ = line;
    emit lineChanged(line);
}

}  // namespace boardlink
