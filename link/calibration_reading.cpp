#include "link/calibration_reading.h"

#include <exception>
#include <utility>

#include "platform/error_box.h"
#include "protocol/wire_protocol.h"

namespace boardlink {
namespace {

// How long a step waits for the command that holds the link to end.
constexpr int kBusyRetryMs = 10;

constexpr uint8_t kCollectorDrivePin = 3, kBaseDrivePin = 5;
constexpr uint8_t kVuChannel = 0, kVceChannel = 1, kViChannel = 2, kVbeChannel = 3;

}  // namespace

CalibrationReading::CalibrationReading(CalibrationBoard board, QObject* parent)
    : QObject(parent), board_(std::move(board)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CalibrationReading::step);
}

void CalibrationReading::schedule(int ms) { timer_.start(ms); }

void CalibrationReading::readReference() {
    if (running()) return;
    stage_ = Stage::Reference;
    done_ = 0;
    sumA_ = 0.0;
    schedule(0);
}

void CalibrationReading::measureResistor(CircuitResistor which) {
    if (running()) return;
    which_ = which;
    pin_ = which == CircuitResistor::Collector ? kCollectorDrivePin : kBaseDrivePin;
    stage_ = Stage::Settling;
    driveSet_ = false;
    done_ = 0;
    sumA_ = sumB_ = 0.0;
    schedule(0);
}

void CalibrationReading::cancel() {
    if (!running()) return;
    stage_ = Stage::GivingBack;
    // A write now, while a command (this reading's own among them) waits, would be dropped.
    schedule(board_.busy() ? kBusyRetryMs : 0);
}

void CalibrationReading::giveDriveBack() {
    if (!driveSet_) return;
    driveSet_ = false;
    // Nothing to do for a port that went: the board no longer drives what it was given.
    try {
        board_.writeAnalog(pin_, priorDuty_);
    } catch (const std::exception&) {
    }
}

void CalibrationReading::fail(const QString& why) {
    timer_.stop();
    giveDriveBack();
    stage_ = Stage::Idle;
    emit failed(why);
}

bool CalibrationReading::readOnce(uint8_t channel, double* sum) {
    const Stage stage = stage_;
    const uint16_t count = board_.readAnalog(channel);
    if (stage_ != stage) return false;  // cancelled meanwhile: the timer gives the drive back
    if (!board_.lastReadReplied()) {
        fail(channel == protocol::kBandgapChannel
                 ? QStringLiteral("La scheda non risponde al canale del riferimento (14): "
                                  "firmware senza riferimento?")
                 : QStringLiteral("La scheda non risponde al canale %1.").arg(channel));
        return false;
    }
    *sum += count;
    return true;
}

void CalibrationReading::step() {
    if (stage_ == Stage::Idle) return;
    // Running inside another command's wait: that command must end first.
    if (board_.busy()) return schedule(kBusyRetryMs);
    try {
        switch (stage_) {
            case Stage::Idle:
                return;
            case Stage::GivingBack:
                giveDriveBack();
                stage_ = Stage::Idle;
                return;
            case Stage::Reference:
                if (!readOnce(protocol::kBandgapChannel, &sumA_)) return;
                emit progress(++done_, kReferenceReadings);
                if (done_ < kReferenceReadings) return schedule(0);
                stage_ = Stage::Idle;
                emit referenceRead(sumA_ / kReferenceReadings);
                return;
            case Stage::Settling:
                priorDuty_ = board_.dutyAskedFor(pin_);
                driveSet_ = true;
                board_.writeAnalog(pin_, kMeasuringDuty);
                stage_ = Stage::Drops;
                return schedule(which_ == CircuitResistor::Collector ? kCollectorSettleMs
                                                                     : kBaseSettleMs);
            case Stage::Drops: {
                // The drive and the drop in turn, so that a slow drift shows in both alike.
                const bool collector = which_ == CircuitResistor::Collector;
                const bool drive = done_ % 2 == 0;
                const uint8_t channel = collector ? (drive ? kVuChannel : kVceChannel)
                                                  : (drive ? kViChannel : kVbeChannel);
                if (!readOnce(channel, drive ? &sumA_ : &sumB_)) return;
                emit progress(++done_, 2 * kDropReadings);
                if (done_ < 2 * kDropReadings) return schedule(0);
                giveDriveBack();
                stage_ = Stage::Idle;
                emit resistorRead(which_, sumA_ / kDropReadings, sumB_ / kDropReadings);
                return;
            }
        }
    } catch (const std::exception& e) {
        // The port is closed or went: the user sees the link's own message once.
        fail(QStringLiteral("Lettura non riuscita."));
        platform::showErrorBox(QString::fromUtf8(e.what()));
    }
}

}  // namespace boardlink
