#pragma once
// A board with an Arduino bootloader, as far as a loader sees it: a line served at a path
// (pty/line_server.h) that answers STK500v1 as optiboot does, keeps the pages written to it,
// and after "leave programming" starts a program that says "R" and answers "A" with a count.
// Each of its faults shows one way a load goes wrong.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <mutex>
#include <thread>

#include "pty/line_server.h"

class FakeBootloader {
public:
    struct Faults {
        int corruptAt = -1;  // this byte reads back inverted
        QByteArray signature = QByteArray("\x1E\x95\x0F", 3);
        int answerPages = -1;        // then stops answering: -1 never stops
        bool programSilent = false;  // the new program never says "R"
        bool vanishOnStart = false;  // the line goes away (unplugged) as the program starts
        // The bootloader's speed: at another one it hears only noise and says nothing, as a
        // UART would (0: any speed, as a pseudo-terminal carries it).
        int baud = 0;
    };

    FakeBootloader(const QString& linkPath, const Faults& faults) : faults_(faults) {
        pty::LineServer::Handlers h;
        h.received = [this](std::string_view bytes) { take(bytes); };
        h.opened = [this] {
            std::lock_guard<std::mutex> lock(m_);
            pending_.clear();
            running_ = false;
            return pty::LineServer::Clock::duration::zero();
        };
        server_ = std::make_unique<pty::LineServer>(
            pty::LineServer::Options{QFile::encodeName(linkPath).toStdString(), "", false}, h);
    }

    ~FakeBootloader() {
        if (vanisher_.joinable()) vanisher_.join();
    }

    QByteArray flash() const {
        std::lock_guard<std::mutex> lock(m_);
        return flash_;
    }
    QByteArray received() const {
        std::lock_guard<std::mutex> lock(m_);
        return received_;
    }

private:
    void take(std::string_view bytes) {
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(m_);
            received_.append(bytes.data(), int(bytes.size()));
            pending_.append(bytes.data(), int(bytes.size()));
            if (!running_ && faults_.baud != 0 && server_->lineBaud() != faults_.baud)
                pending_.clear();
            while (!pending_.isEmpty()) {
                const int used = running_ ? program(&reply) : command(&reply);
                if (used == 0) break;
                pending_.remove(0, used);
            }
        }
        if (!reply.empty()) server_->send(reply);
        if (running_ && faults_.vanishOnStart && !vanisher_.joinable()) {
            // A moment after the reply to "leave programming", as a board pulled out then.
            vanisher_ = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                server_->closeLine();
            });
        }
    }
    // The started program: "A" and a channel digit, answered with a count of 512.
    int program(std::string* reply) {
        if (pending_[0] != 'A') return 1;
        if (pending_.size() < 2) return 0;
        reply->append("\x00\x02", 2);
        return 2;
    }
    // One whole STK500v1 command at the head of pending_: its length, or 0 while incomplete.
    int command(std::string* reply) {
        const auto at = [this](int i) { return uint8_t(pending_[i]); };
        int length = 0;
        switch (pending_[0]) {
            case 0x30:
            case 0x50:
            case 0x51:
            case 0x75:
                length = 2;
                break;
            case 0x55:
                length = 4;
                break;
            case 0x74:
                length = 5;
                break;
            case 0x64:
                if (pending_.size() < 3) return 0;
                length = 5 + (at(1) << 8 | at(2));
                break;
            default:
                return 1;  // optiboot would leave for the program; noise here
        }
        if (pending_.size() < length) return 0;
        if (faults_.answerPages >= 0 && pages_ >= faults_.answerPages) return length;
        std::string data;
        switch (pending_[0]) {
            case 0x75:
                data = faults_.signature.toStdString();
                break;
            case 0x55:
                address_ = 2 * (at(1) | at(2) << 8);
                break;
            case 0x64: {
                const QByteArray page = pending_.mid(4, length - 5);
                if (flash_.size() < address_ + page.size())
                    flash_.append(
                        QByteArray(address_ + int(page.size()) - int(flash_.size()), '\xFF'));
                flash_.replace(address_, int(page.size()), page);
                ++pages_;
                break;
            }
            case 0x74: {
                QByteArray page = flash_.mid(address_, at(1) << 8 | at(2));
                if (faults_.corruptAt >= address_ && faults_.corruptAt < address_ + page.size())
                    page[faults_.corruptAt - address_] = char(~page[faults_.corruptAt - address_]);
                data = page.toStdString();
                break;
            }
            case 0x51:
                running_ = true;
                break;
        }
        reply->append("\x14", 1);
        reply->append(data);
        reply->append("\x10", 1);
        if (running_ && !faults_.programSilent) reply->append("R");
        return length;
    }

    const Faults faults_;
    mutable std::mutex m_;
    QByteArray pending_, received_, flash_;
    int address_ = 0;
    int pages_ = 0;
    bool running_ = false;
    std::unique_ptr<pty::LineServer> server_;
    std::thread vanisher_;
};
