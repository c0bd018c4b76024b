#include "firmware/hil/uart_pty.h"

#include <simavr/avr_uart.h>

#include <stdexcept>
#include <system_error>

#include "firmware/hil/atmega328p.h"

namespace bjthil {

namespace {

constexpr uint32_t kBaud = 115200;
constexpr uint32_t kBitsPerFrame = 10;  // start, 8 data, stop

}  // namespace

UartPty::UartPty(const std::string& linkPath) {
    pty::LineServer::Handlers h;
    h.received = [this](std::string_view bytes) { take(bytes); };
    h.opened = [this] {
        ++openings_;
        return pty::LineServer::Clock::duration{};
    };
    try {
        line_ = std::make_unique<pty::LineServer>(pty::LineServer::Options{linkPath, "", false}, h);
    } catch (const std::system_error& e) {
        throw std::runtime_error(e.what());
    }
    slavePath_ = line_->slavePath();
}

UartPty::~UartPty() = default;

void UartPty::attach(avr_t* avr) {
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    // STDIO would echo the firmware's bytes on our stdout; POLL_SLEEP sleeps a microsecond
    // each time the firmware polls the UART, which slows the simulation a thousandfold.
    flags &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);

    input_ = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            onOutput, this);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), onXon,
                            this);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                            onXoff, this);
    frameCycles_ = (uint64_t(m328p::kClockHz) * kBitsPerFrame + kBaud - 1) / kBaud;
    avr_cycle_timer_register(avr, frameCycles_, feed, this);
}

void UartPty::rearm(avr_t* avr) {
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    xon_ = false;  // the reset UART has no receiver until the firmware enables it again
    avr_cycle_timer_register(avr, frameCycles_, feed, this);
}

void UartPty::onOutput(avr_irq_t*, uint32_t value, void* param) {
    auto* self = static_cast<UartPty*>(param);
    const auto b = uint8_t(value);
    // A client that does not read must not stall the simulation: what the line cannot take
    // is lost, as on a real line, and what is sent while nobody holds it goes nowhere. Nor
    // does what the chip sends between an opening and the restart it causes: on a board, DTR
    // resets the chip at once, so the new client never hears the old program.
    const bool restartDue =
        self->holdUntilReset_ && self->openingsHandled_ != self->openings_.load();
    if (!restartDue) self->line_->send(std::string_view(reinterpret_cast<const char*>(&b), 1));
    self->fromFirmware_++;
    if (self->tap_) self->tap_(false, b);
}

void UartPty::onXon(avr_irq_t*, uint32_t, void* param) {
    static_cast<UartPty*>(param)->xon_ = true;
}

void UartPty::onXoff(avr_irq_t*, uint32_t value, void* param) {
    if (value) static_cast<UartPty*>(param)->xon_ = false;
}

// Runs once per frame time of simulated time and hands the firmware at most one byte.
avr_cycle_count_t UartPty::feed(avr_t*, avr_cycle_count_t when, void* param) {
    auto* self = static_cast<UartPty*>(param);
    // The line server tells of an opening before it passes on the new client's bytes: when
    // these are here, so is the count of their opening.
    const bool reset = !self->holdUntilReset_ || self->openingsHandled_ == self->openings_.load();
    if (self->xon_ && reset && self->waiting_.load() != 0) {
        uint8_t b;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            b = self->pending_.front();
            self->pending_.pop_front();
            self->waiting_--;
        }
        self->toFirmware_++;
        if (self->tap_) self->tap_(true, b);
        avr_raise_irq(self->input_, b);
    }
    return when + self->frameCycles_;
}

void UartPty::take(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    waiting_ += uint64_t(bytes.size());
}

}  // namespace bjthil
