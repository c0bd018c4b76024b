#pragma once
// The readings a calibration of the board takes, one command at a time on a timer of their own,
// so the window that asked goes on meanwhile: the chip's internal reference (channel 14) read
// 64 times, and the two drops across a known resistor in the socket at a set drive, from which a
// circuit resistor follows. A step that finds the link busy (another command waits, and this
// step runs inside that wait) tries again a little later; nothing is read twice at once.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace boardlink {

// What the readings need of the board link (TFormArduSerCom's operations).
struct CalibrationBoard {
    std::function<bool()> busy;
    std::function<uint16_t(uint8_t channel)> readAnalog;  // RdAna; may raise the send error
    std::function<bool()> lastReadReplied;
    std::function<void(uint8_t pin, uint8_t duty)> writeAnalog;  // WrAna
    std::function<uint8_t(uint8_t pin)> dutyAskedFor;            // what the program drives now
};

// Which of the circuit's resistors a known resistor in the socket measures: the collector's
// (the known one from collector to emitter) or the base's (from base to emitter).
enum class CircuitResistor { Collector, Base };

class CalibrationReading : public QObject {
    Q_OBJECT
public:
    static constexpr int kReferenceReadings = 64;
    static constexpr int kDropReadings = 32;  // of each of the two channels
    // The drive the resistor measurements set: high enough for fine drops, below full scale so
    // that no reading clips at 1023.
    static constexpr uint8_t kMeasuringDuty = 204;
    // The filters' settling after the drive steps: 12 ms and 60 ms time constants on the board.
    static constexpr int kCollectorSettleMs = 300;
    static constexpr int kBaseSettleMs = 800;

    explicit CalibrationReading(CalibrationBoard board, QObject* parent = nullptr);

    bool running() const { return stage_ != Stage::Idle; }
    // Each starts nothing while a reading runs; each ends with finished() or failed().
    void readReference();
    // Sets the resistor's drive, waits for the filter, reads the drive and the drop across the
    // known resistor, then gives the drive back the duty the program had asked for.
    void measureResistor(CircuitResistor which);
    // Stops what runs; neither signal follows. The drive is given back as above, at once or, when
    // a command holds the link, as soon as it is free (running() until then).
    void cancel();

    // The resistor that the known one and the two mean counts imply: R = Rk (drive - drop) / drop.
    static double resistorFrom(double knownOhms, double driveCounts, double dropCounts) {
        return knownOhms * (driveCounts - dropCounts) / dropCounts;
    }

signals:
    // The reference's mean count; for a resistor, the drive's and the drop's mean counts.
    void referenceRead(double meanCounts);
    void resistorRead(boardlink::CircuitResistor which, double driveCounts, double dropCounts);
    // A reading that got no reply or could not be sent; the message says which, in Italian.
    void failed(const QString& why);
    // After every reading that ran to its end.
    void progress(int done, int total);

private:
    enum class Stage { Idle, Reference, Settling, Drops, GivingBack };
    void step();
    void schedule(int ms);
    void fail(const QString& why);
    void giveDriveBack();
    // One read of `channel`; false when it got no reply (failed emitted) or the reading was
    // cancelled while it waited.
    bool readOnce(uint8_t channel, double* sum);

    CalibrationBoard board_;
    QTimer timer_;
    Stage stage_ = Stage::Idle;
    CircuitResistor which_ = CircuitResistor::Collector;
    uint8_t pin_ = 0;
    uint8_t priorDuty_ = 0;
    bool driveSet_ = false;
    int done_ = 0;
    double sumA_ = 0.0, sumB_ = 0.0;
};

}  // namespace boardlink

Q_DECLARE_METATYPE(boardlink::CircuitResistor)
