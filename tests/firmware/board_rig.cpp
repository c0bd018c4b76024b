/*
 * Runs the firmware in simulated time and talks to it over a pty whose far end is served on
 * another thread. Simulated time is moved on with advance(), while the waits for the pty go by the
 * wall clock and abort through qFatal after 5 s. The board's byte counters tie the two together:
 * they tell when input has arrived and how many reply bytes to read.
 */
#include "tests/firmware/board_rig.h"

#include <QElapsedTimer>
#include <QTest>
#include <thread>

#include "firmware/hil/atmega328p.h"

BoardRig::BoardRig(std::unique_ptr<bjthil::Circuit> circuit, uint32_t supplyMillivolts) {
    bjthil::HilOptions options;
    options.firmware = BJT_FIRMWARE_ELF;
    options.linkPath = dir_.filePath("board").toStdString();
    options.clock = bjthil::Clock::Stepped;
    options.supplyMillivolts = supplyMillivolts;
    board_ = std::make_unique<bjthil::HilBoard>(options, std::move(circuit));
    if (!line_.open(QString::fromStdString(options.linkPath)))
        qFatal("cannot open %s", options.linkPath.c_str());
    // The bridge passes on the firmware's bytes only once it has seen the line opened.
    QElapsedTimer timer;
    timer.start();
    while (board_->lineHolders() == 0) {
        if (timer.elapsed() > 5000) qFatal("the bridge never saw the line opened");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    board_->advance(0.010);
    bootBytes_ = line_.read(int(board_->bytesFromFirmware()), 5000);
}

QByteArray BoardRig::exchange(const QByteArray& bytes, double settleSeconds) {
    // Taken and waiting bytes are summed, so a byte passing from one to the other leaves the total
    // unchanged: from a total of 10, sending 2 bytes waits for 12.
    const uint64_t inBefore = board_->bytesToFirmware() + board_->bytesWaiting();
    const uint64_t outBefore = board_->bytesFromFirmware();
    if (!line_.write(bytes)) qFatal("cannot write to the board");
    // The bridge's reader takes the bytes off the pty on its own thread.
    QElapsedTimer timer;
    timer.start();
    while (board_->bytesToFirmware() + board_->bytesWaiting() < inBefore + uint64_t(bytes.size())) {
        if (timer.elapsed() > 5000) qFatal("the bridge never saw the bytes");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (board_->bytesWaiting() > 0 && !board_->halted()) board_->advance(0.001);
    board_->advance(settleSeconds);
    // The counter gives the exact reply length, so with a silent firmware this is 0 and the read
    // returns at once.
    const int answered = int(board_->bytesFromFirmware() - outBefore);
    return line_.read(answered, 5000);
}

std::vector<uint8_t> BoardRig::driveRegisters() {
    using namespace bjthil::m328p;
    std::vector<uint8_t> regs;
    for (uint16_t a : {DDRB, PORTB, DDRC, PORTC, DDRD, PORTD, TCCR0A, OCR0A, OCR0B, TCCR1A, OCR1AL,
                       OCR1BL, TCCR2A, OCR2A, OCR2B})
        regs.push_back(board_->readRegister(a));
    return regs;
}
