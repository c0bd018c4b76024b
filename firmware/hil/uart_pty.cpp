#include "uart_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <simavr/avr_uart.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "atmega328p.h"

namespace bjthil {

namespace {

constexpr uint32_t kBaud = 115200;
constexpr uint32_t kBitsPerFrame = 10;  // start, 8 data, stop

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Points `link` at `target`; an old symlink there is replaced, anything else is left alone.
void makeLink(const std::string& target, const std::string& link) {
    if (symlink(target.c_str(), link.c_str()) == 0) return;
    struct stat st;
    if (errno != EEXIST || lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        fail("cannot link " + link);
    if (unlink(link.c_str()) != 0 || symlink(target.c_str(), link.c_str()) != 0)
        fail("cannot link " + link);
}

}  // namespace

UartPty::UartPty(const std::string& linkPath) : linkPath_(linkPath) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) fail("openpty");
    slavePath_ = name;
    // Raw both ways: without this the line discipline would echo the client's bytes back
    // to it and mangle CR/LF and zero bytes.
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(slave_, TCSANOW, &tio);
    // A client that does not read must not stall the simulation: its bytes are lost instead,
    // as on a real line.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    int wake[2];
    if (pipe(wake) != 0) fail("pipe");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    try {
        makeLink(slavePath_, linkPath_);
    } catch (...) {
        close(wakeRead_);
        close(wakeWrite_);
        close(slave_);
        close(master_);
        throw;
    }
    reader_ = std::thread([this] { readLoop(); });
}

UartPty::~UartPty() {
    char b = 0;
    (void)!write(wakeWrite_, &b, 1);
    reader_.join();
    char target[256] = {};
    if (readlink(linkPath_.c_str(), target, sizeof target - 1) > 0 && slavePath_ == target)
        unlink(linkPath_.c_str());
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

void UartPty::onOutput(avr_irq_t*, uint32_t value, void* param) {
    auto* self = static_cast<UartPty*>(param);
    uint8_t b = uint8_t(value);
    (void)!write(self->master_, &b, 1);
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
    pollfd fds[2] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    uint8_t buf[4096];
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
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
