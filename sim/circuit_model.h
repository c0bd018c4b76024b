// The test circuit behind the simulated board: PWM pin 3 feeds the collector supply VU and PWM
// pin 5 the base drive VI, each through an RC filter; VU -- 330 ohm -- collector, VI -- 56 kohm
// -- base, emitter to ground, NPN small-signal transistor (BC547B class), optionally heated by
// its own dissipation through a first-order thermal RC. The board's analog inputs read
// channel 0 = VU, 1 = VCE, 2 = VI, 3 = VBE through a 10-bit converter; channels 4 and 5 read
// fixed voltages, channel 14 the chip's bandgap reference. Time is the caller's (seconds,
// non-decreasing); no I/O, no threads, not thread-safe.
#pragma once

#include <cstdint>
#include <random>

#include "device/transistor.h"
#include "sim/operating_point.h"
#include "sim/rc_filter.h"
#include "sweep/circuit.h"

namespace bjtsim {

constexpr int kCollectorPin = 3;  // PWM pin driving VU
constexpr int kBasePin = 5;       // PWM pin driving VI
constexpr int kAdcMax = sweep::kFullScaleCounts;

enum Channel : int {
    ChannelVU = 0,
    ChannelVCE = 1,
    ChannelVI = 2,
    ChannelVBE = 3,
    ChannelBandgap = 14  // the chip's internal reference, read against the supply
};

// Where the converter's noise enters: at its input, before rounding (as a real converter's, so
// that averages resolve below a count), or added to the rounded count.
enum class AdcNoise { Input, Output };

// What sits in the socket: the transistor, or one known resistor as a calibration of the
// circuit's own resistors uses (collector to emitter with the base open, or base to emitter with
// the collector open).
enum class SocketPart { Transistor, ResistorCE, ResistorBE };

struct CircuitParams {
    double supply = sweep::kNominalSupplyVolts;  // PWM high level and converter reference, V
    double rc = sweep::kNominalCollectorOhms;    // collector resistor, ohm
    double rb = sweep::kNominalBaseOhms;         // base resistor, ohm
    double tauCollector = 0.012;  // VU filter time constant, s: settled within a count in 100 ms
    double tauBase = 0.060;       // VI filter time constant, s: settled within a count in 500 ms
    device::TransistorParams transistor;
    double channel4Volts = 0.0;  // fixed inputs read on channels 4 and 5
    double channel5Volts = sweep::kNominalSupplyVolts;
    double bandgap = 1.100;  // the chip's internal reference, V: 1.0 to 1.2 from chip to chip
    // The firmware reads the reference on channel 14; false: an older one, which leaves that
    // channel unanswered as every other outside 0..5.
    bool answersBandgap = true;
    SocketPart socket = SocketPart::Transistor;
    double socketOhms = 1000.0;  // the resistor in the socket, when there is one
    bool noise = true;
    // Input: Gaussian of noiseRms counts before rounding, drawn again beyond +-noiseCounts, so
    // that a reading stays within noiseCounts of the clean count. Output: a uniform
    // -noiseCounts..+noiseCounts added to the rounded count.
    // Input by default, as a real converter has it: a reading's rounding is dithered, so the
    // record's means resolve below a count. Added after rounding, every mean keeps the rounding
    // of its level (up to half a count, 2.4 mV of VBE) and the fitted model follows it.
    AdcNoise noiseAt = AdcNoise::Input;
    double noiseRms = 0.5;
    int noiseCounts = 1;
    double ambientC = 25.0;   // room the transistor sits in, deg C
    double thermalRth = 0.0;  // junction to ambient, K/W; 0 keeps the junction at ambientC
    double thermalTau = 0.0;  // thermal time constant, s
    uint32_t seed = 1;        // noise sequence; equal seeds give equal sequences
};

class CircuitModel {
public:
    explicit CircuitModel(CircuitParams p = {});

    // Pins 3 and 5 step their filter's input to duty/255 of the supply at time t; other pins
    // are ignored.
    void setDuty(int pin, uint8_t duty, double tSeconds);
    // What sits in the socket from now on, as when someone swaps the part on the bench.
    void setSocket(SocketPart part, double ohms) {
        p_.socket = part;
        p_.socketOhms = ohms;
    }
    // Volts at analog input `channel` at time t; 0 for a channel the board does not have.
    double voltage(int channel, double tSeconds);
    // 10-bit conversion of voltage(): round(V / supply * 1023), with noise if enabled (see
    // CircuitParams::noiseAt), clamped to 0..1023.
    uint16_t adcCount(int channel, double tSeconds);

    // The circuit at time t, with the filters where they are then.
    OperatingPoint operatingPointAt(double tSeconds) const;
    // Steady state for two duties (filters fully settled, the junction at the temperature its
    // dissipation holds it at).
    OperatingPoint operatingPoint(uint8_t dutyVU, uint8_t dutyVI) const;
    // Steady state for two filter outputs in volts, the junction at junctionCelsius().
    OperatingPoint operatingPointVolts(double vu, double vi) const;
    // The junction temperature as of the last setDuty() or voltage() call.
    double junctionCelsius() const { return p_.ambientC + rise_; }
    // Noise-free count of a voltage.
    uint16_t countOf(double volts) const;
    double dutyVolts(uint8_t duty) const { return duty / 255.0 * p_.supply; }

    const CircuitParams& params() const { return p_; }
    // Another part in the socket: the filters stay where they are, the junction at ambient.
    void setTransistor(const device::TransistorParams& t) {
        p_.transistor = t;
        rise_ = 0.0;
    }

private:
    OperatingPoint solveAt(double vu, double vi, double junctionC) const;
    // Moves the junction temperature on to time t.
    void heatUntil(double tSeconds);
    double inputNoise();

    CircuitParams p_;
    RcFilter collectorFilter_;
    RcFilter baseFilter_;
    std::mt19937 rng_;
    double rise_ = 0.0;         // junction above ambient, K
    double thermalTime_ = 0.0;  // time rise_ is for
    double lastChange_ = 0.0;   // last duty change
};

// Dissipation of the transistor at an operating point, W.
double dissipation(const OperatingPoint& op);

// Volts of the channel in a solved operating point (channels 0..3), else 0.
double channelVolts(const OperatingPoint& op, int channel);

}  // namespace bjtsim
