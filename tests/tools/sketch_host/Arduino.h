#pragma once
// Just enough of the Arduino core for the firmware sketch to compile on the host, so that a
// test can call its functions: the serial port records what the sketch writes and serves what
// the test queues, the analog inputs read a value the test sets, the clock is the test's.

#include <cstdint>
#include <deque>
#include <string>

constexpr uint8_t INPUT = 0;
constexpr uint8_t OUTPUT = 1;
constexpr uint8_t INPUT_PULLUP = 2;
constexpr uint8_t LOW = 0;
constexpr uint8_t HIGH = 1;

struct HostSerial {
    std::string written;         // every byte the sketch sent
    std::deque<uint8_t> queued;  // what it will read next
    unsigned long baud = 0;

    void begin(unsigned long b) { baud = b; }
    size_t write(uint8_t byte) {
        written.push_back(static_cast<char>(byte));
        return 1;
    }
    int available() const { return static_cast<int>(queued.size()); }
    int read() {
        if (queued.empty()) return -1;
        const int b = queued.front();
        queued.pop_front();
        return b;
    }
};

struct HostBoard {
    unsigned long now = 0;  // ms, what millis() says
    int analogValue = 0;    // what every analog input reads
    int admuxValue = 0;     // what the converter reads when ADMUX selects something itself
    int conversions = 0;    // started through ADCSRA's ADSC
    int digitalValue = LOW;
    int lastPinMode = -1;
};

inline HostSerial Serial;
inline HostBoard hostBoard;

// The converter's registers, as far as a sketch that sets ADMUX itself uses them: a
// conversion started by setting ADSC is done at once and reads hostBoard.admuxValue.
constexpr uint8_t ADSC = 6;
constexpr uint8_t REFS0 = 6;
constexpr uint8_t REFS1 = 7;
constexpr unsigned _BV(uint8_t bit) { return 1u << bit; }
inline uint8_t ADMUX = 0;
struct HostAdcsra {
    HostAdcsra& operator|=(unsigned bits) {
        if (bits & _BV(ADSC)) ++hostBoard.conversions;
        return *this;
    }
    unsigned operator&(unsigned) const { return 0; }
};
inline HostAdcsra ADCSRA;
struct HostAdcResult {
    operator int() const { return hostBoard.admuxValue; }
};
inline HostAdcResult ADC;

inline unsigned long millis() { return hostBoard.now; }
inline int analogRead(uint8_t) { return hostBoard.analogValue; }
inline void analogWrite(uint8_t, int) {}
inline void pinMode(uint8_t, uint8_t mode) { hostBoard.lastPinMode = mode; }
inline int digitalRead(uint8_t) { return hostBoard.digitalValue; }
inline void digitalWrite(uint8_t, uint8_t) {}

void setup();
void loop();
