// The few ATmega328P registers the harness looks at (data-space addresses, as in avr->data),
// and the Uno/Nano numbering of its pins.
#pragma once

#include <cstdint>

namespace bjthil::m328p {

constexpr uint32_t kClockHz = 16000000;

constexpr uint16_t PINB = 0x23, DDRB = 0x24, PORTB = 0x25;
constexpr uint16_t PINC = 0x26, DDRC = 0x27, PORTC = 0x28;
constexpr uint16_t PIND = 0x29, DDRD = 0x2A, PORTD = 0x2B;
constexpr uint16_t TCCR0A = 0x44, OCR0A = 0x47, OCR0B = 0x48;
constexpr uint16_t TCCR1A = 0x80, OCR1AL = 0x88, OCR1BL = 0x8A;
constexpr uint16_t TCCR2A = 0xB0, OCR2A = 0xB3, OCR2B = 0xB4;
constexpr uint16_t ADMUX = 0x7C;  // REFS1..0 in bits 7..6, MUX3..0 in bits 3..0

// A digital pin of the board: 0..7 on port D, 8..13 on port B, 14..19 (A0..A5) on port C.
struct PinLocation {
    char port;  // 'B', 'C' or 'D'
    uint8_t bit;
    uint16_t pinReg, ddrReg, portReg;
};

constexpr int kPinCount = 20;

constexpr PinLocation pinLocation(int pin) {
    return pin < 8    ? PinLocation{'D', uint8_t(pin), PIND, DDRD, PORTD}
           : pin < 14 ? PinLocation{'B', uint8_t(pin - 8), PINB, DDRB, PORTB}
                      : PinLocation{'C', uint8_t(pin - 14), PINC, DDRC, PORTC};
}

}  // namespace bjthil::m328p
