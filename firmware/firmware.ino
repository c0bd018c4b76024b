// Companion firmware of the BJT bench for an ATmega328P board at 16 MHz (Arduino Uno or Nano).
//
// The PC sends one-letter commands at 115200 8N1; this sketch obeys them. Of its own it sends
// one byte, 'R', as the last step of its set-up: opening the port restarts the board, and the
// PC waits for that byte before it sends its first command, which the bootloader would
// otherwise take for one of its own. Arguments marked "digit" travel as 0x30 plus their
// value, mod 256.
//
// | frame                | when                          | does                       | reply                |
// |----------------------|-------------------------------|----------------------------|----------------------|
// | 'A' ch(digit)        | ch 0..5                       | analogRead(ch)             | count, low byte first|
// | 'A' '>' (ch 14)      | always                        | the 1.1 V bandgap vs AVCC  | count, low byte first|
// | 'U' pin(digit) value | pin 2..19, value raw 0..255   | analogWrite(pin, value)    | 'K'                  |
// | 'P' pin(digit) mode  | pin 2..19, mode digit 0..2    | pinMode: INPUT, OUTPUT, INPUT_PULLUP | 'K'        |
// | 'I' pin(digit)       | pin 0..19                     | digitalRead(pin)           | '1' or '0'           |
// | 'O' pin(digit) level | pin 2..19, level digit 0..1   | digitalWrite(pin, level)   | 'K'                  |
//
// A frame outside those ranges does nothing and gets no reply. Pins 0 and 1 carry the serial
// line, so they are never driven: a stray command must not cut the link. Any other first byte
// is dropped, and a frame whose arguments stall for 50 ms is dropped, so a lost or extra byte
// costs at most one frame. Channel 14 is the chip's own 1.1 V bandgap read against the supply
// (AVCC is the converter's reference), which tells the PC the supply; analogRead() cannot
// select it, so the sketch sets ADMUX itself.
#include <Arduino.h>

static const unsigned long kBaud = 115200;
static const unsigned long kFrameTimeoutMs = 50;
static const uint8_t kPinCount = 20;  // D0..D13, then A0..A5 as 14..19
static const uint8_t kFirstDrivablePin = 2;
static const uint8_t kAnalogChannels = 6;
static const uint8_t kBandgapChannel = 14;  // ADMUX MUX3..0 = 1110: the 1.1 V bandgap
// Conversions thrown away after the bandgap is switched in: the sample capacitor charges from
// the bandgap's high output impedance, and the reference itself starts up in up to 70 us.
// At the core's 125 kHz converter clock these take about 2 ms.
static const uint8_t kBandgapSettleConversions = 20;
static const uint8_t kAck = 'K';
static const uint8_t kReady = 'R';

static uint8_t frame[3];
static uint8_t frameHave = 0;  // bytes of the current frame received so far
static uint8_t frameNeed = 0;  // its full length, known from the letter
static unsigned long frameStart = 0;

// Length of the frame that a letter opens, or 0 for a byte that opens none.
static uint8_t frameLength(uint8_t letter) {
  switch (letter) {
    case 'A':
    case 'I':
      return 2;
    case 'U':
    case 'P':
    case 'O':
      return 3;
    default:
      return 0;
  }
}

static uint8_t digit(uint8_t b) { return (uint8_t)(b - '0'); }

static bool drivable(uint8_t pin) { return pin >= kFirstDrivablePin && pin < kPinCount; }

// One conversion on the channel ADMUX selects, as analogRead() runs it.
static int convert() {
  ADCSRA |= _BV(ADSC);
  while (ADCSRA & _BV(ADSC)) {
  }
  return ADC;
}

// The bandgap against AVCC. analogRead() writes the whole ADMUX at each call, so the next
// ordinary read selects its channel again.
static int readBandgap() {
  ADMUX = _BV(REFS0) | kBandgapChannel;
  for (uint8_t i = 0; i < kBandgapSettleConversions; i++) convert();
  return convert();
}

static void readAnalog(uint8_t channel) {
  if (channel >= kAnalogChannels && channel != kBandgapChannel) return;
  int count = channel == kBandgapChannel ? readBandgap() : analogRead(channel);
  Serial.write((uint8_t)(count & 0xFF));
  Serial.write((uint8_t)(count >> 8));
}

static void writeAnalog(uint8_t pin, uint8_t value) {
  if (!drivable(pin)) return;
  analogWrite(pin, value);
  Serial.write(kAck);
}

static void setMode(uint8_t pin, uint8_t mode) {
  static const uint8_t modes[] = {INPUT, OUTPUT, INPUT_PULLUP};
  if (!drivable(pin) || mode >= sizeof modes) return;
  pinMode(pin, modes[mode]);
  Serial.write(kAck);
}

static void readDigital(uint8_t pin) {
  if (pin >= kPinCount) return;
  Serial.write(digitalRead(pin) == HIGH ? '1' : '0');
}

static void writeDigital(uint8_t pin, uint8_t level) {
  if (!drivable(pin) || level > 1) return;
  digitalWrite(pin, level ? HIGH : LOW);
  Serial.write(kAck);
}

static void execute() {
  switch (frame[0]) {
    case 'A':
      readAnalog(digit(frame[1]));
      break;
    case 'U':
      writeAnalog(digit(frame[1]), frame[2]);
      break;
    case 'P':
      setMode(digit(frame[1]), digit(frame[2]));
      break;
    case 'I':
      readDigital(digit(frame[1]));
      break;
    case 'O':
      writeDigital(digit(frame[1]), digit(frame[2]));
      break;
  }
}

// Forgets a partial frame whose arguments have stalled, so the next byte starts afresh.
static void dropStaleFrame() {
  if (frameHave != 0 && millis() - frameStart >= kFrameTimeoutMs) frameHave = 0;
}

void setup() {
  Serial.begin(kBaud);
  Serial.write(kReady);
}

void loop() {
  dropStaleFrame();
  while (Serial.available() > 0) {
    uint8_t b = (uint8_t)Serial.read();
    dropStaleFrame();
    if (frameHave == 0) {
      frameNeed = frameLength(b);
      if (frameNeed == 0) continue;
      frameStart = millis();
    }
    frame[frameHave++] = b;
    if (frameHave == frameNeed) {
      execute();
      frameHave = 0;
    }
  }
}
