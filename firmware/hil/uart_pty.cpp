#include "firmware/hil/uart_pty.h"

#include <poll.h>
#include <simavr/avr_uart.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "firmware/hil/atmega328p.h"
#include "pty/raw_pty.h"
#include "pty/watched_line.h"

namespace bjthil {

namespace {

constexpr uint32_t kBaud = 115200;
constexpr uint32_t kBitsPerFrame = 10;  // start, 8 data, stop

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

UartPty::UartPty(const std::string& linkPath) : linkPath_(linkPath) {
    // A client that does not read must not stall the simulation: its bytes are lost instead,
    // as on a real line; hence the non-blocking master.
    pty::WatchedLine opened;
    try {
        opened = pty::openWatchedLine(linkPath_, true);
    } catch (const std::system_error& e) {
        throw std::runtime_error(e.what());
    }
    watch_ = std::move(opened.watch);
    pty::RawPty& line = opened.line;
    master_ = line.master;
    slave_ = line.slave;
    slavePath_ = line.slavePath;
    int wake[2];
    if (pipe(wake) != 0) {
        const int e = errno;
        pty::unlinkIfPointsTo(linkPath_, slavePath_);
        pty::closeRawPty(line);
        errno = e;
        fail("pipe");
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    reader_ = std::thread([this] { readLoop(); });
}

UartPty::~UartPty() {
    char b = 0;
    (void)!write(wakeWrite_, &b, 1);
    reader_.join();
    pty::unlinkIfPointsTo(linkPath_, slavePath_);
    close(wakeRead_);
    close(wakeWrite_);
    close(slave_);
    close(master_);
}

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
    uint8_t b = uint8_t(value);
    // Sent while nobody holds the port, it goes nowhere, as on a board's closed port (our own
    // slave descriptor would keep it for the next client).
    if (self->holders_.load(std::memory_order_relaxed) > 0) (void)!write(self->master_, &b, 1);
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
    if (self->xon_ && self->waiting_.load(std::memory_order_relaxed) != 0) {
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

void UartPty::readLoop() {
    pollfd fds[3] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {watch_->fd(), POLLIN, 0}};
    uint8_t buf[4096];
    for (;;) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[2].revents) {
            const pty::OpenWatch::Changes c = watch_->take();
            // What the firmware sent while nobody held the port went nowhere; our own slave
            // descriptor would keep it for the next client.
            if (c.fell) tcflush(slave_, TCIFLUSH);
            holders_ = c.holders;
            if (c.rises > 0) openings_ += uint64_t(c.rises);
        }
        if (!(fds[0].revents & POLLIN)) {
            // Only a hang-up or error can get here, and our own slave descriptor should rule
            // both out; do not spin on it.
            if (fds[0].revents) usleep(10000);
            continue;
        }
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.insert(pending_.end(), buf, buf + n);
        waiting_ += uint64_t(n);
    }
}

}  // namespace bjthil
