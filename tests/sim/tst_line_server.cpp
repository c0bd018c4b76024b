// The fake boards' line server over a real pseudo-terminal, opened at its link with plain POSIX
// calls: the ready bytes once an opening has settled, what nobody read dropped at the last
// close, answers from the callback now and at a due time, and the line vanishing and coming
// back at the same path; and the same served on the caller's thread when the caller drives it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "pty/line_server.h"
#include "tests/sim/pty_client.h"
#include "tests/support/test_folder.h"

using pty::LineServer;
using namespace std::chrono_literals;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Drives the server as its caller and reads the client's non-blocking descriptor until `want`
// bytes have come or `timeoutMs` has passed.
QByteArray driveAndRead(LineServer& server, int client, int want, int timeoutMs = 2000) {
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (got.size() < want && t.elapsed() < timeoutMs) {
        std::vector<pollfd> fds{{client, POLLIN, 0}};
        for (const int fd : server.serviceFds()) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0) continue;
        if (std::any_of(fds.begin() + 1, fds.end(), [](const pollfd& p) { return p.revents; }))
            server.serviceOnce();
        char buf[256];
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n > 0) got.append(buf, n);
    }
    return got;
}

}  // namespace

class TestLineServer : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir_ = std::make_unique<TestFolder>();
        link_ = dir_->filePath("line").toStdString();
        openings_ = 0;
        received_ = 0;
    }
    void cleanup() {
        server_.reset();
        dir_.reset();
    }

    void readyOnceTheOpeningHasSettled() {
        start();
        QElapsedTimer t;
        t.start();
        PtyClient client(link_);
        QVERIFY(client.isOpen());
        QCOMPARE(client.ready(), QByteArray("R"));
        QVERIFY(t.elapsed() >= 20);
        QCOMPARE(client.read(1, 100), QByteArray());  // once, not again
        QCOMPARE(server_->holders(), 1);
        // A second holder opens no new line: nothing is said to anybody.
        PtyClient second(link_);
        QCOMPARE(second.ready(), QByteArray());
    }

    // A client that looks at the device before it opens it for good gets one ready, not two.
    void aBurstOfOpeningsGetsOneReady() {
        start();
        for (int i = 0; i < 3; ++i) {
            const int probe = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(probe >= 0);
            ::close(probe);
        }
        PtyClient client(link_);
        QCOMPARE(client.ready() + client.read(1, 200), QByteArray("R"));
    }

    void theLastCloseDropsWhatNobodyRead() {
        start();
        {
            PtyClient client(link_);
            QCOMPARE(client.ready(), QByteArray("R"));
            server_->send("stale");
            server_->sendAt(LineServer::Clock::now() + 300ms, "late");
            QTRY_COMPARE(server_->written().size(), size_t(1));
        }
        QTRY_COMPARE(server_->holders(), 0);
        server_->send("nobody");  // nobody holds the line: it goes nowhere
        PtyClient next(link_);
        QCOMPARE(next.ready(), QByteArray("R"));
        QCOMPARE(next.read(1, 500), QByteArray());
    }

    // A client that dies holding the line exclusively (as a serial port library sets it) does
    // not lock the next one out: a real tty forgets the flag at its last close.
    void theLastCloseClearsTheExclusiveFlag() {
        start();
        const int held = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QVERIFY(::ioctl(held, TIOCEXCL) == 0);
        QTRY_COMPARE(server_->holders(), 1);
        // A second holder does not end the first one's claim.
        const int other = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QTRY_COMPARE(server_->holders(), 2);
        ::close(other);
        QTRY_COMPARE(server_->holders(), 1);
        int exclusive = 0;
        QVERIFY(::ioctl(held, TIOCGEXCL, &exclusive) == 0);
        QVERIFY(exclusive != 0);
        ::close(held);
        QTRY_COMPARE(server_->holders(), 0);
        const int next = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(next >= 0);
        exclusive = 1;
        QVERIFY(::ioctl(next, TIOCGEXCL, &exclusive) == 0);
        ::close(next);
        QCOMPARE(exclusive, 0);
    }

    void theCallbackAnswers() {
        startAnswering();
        PtyClient client(link_);
        QCOMPARE(client.ready(), QByteArray("R"));
        QCOMPARE(client.exchange("ab", 6), QByteArray("<a><b>"));
        QCOMPARE(received_.load(), 2);
        QVERIFY(server_->serviceFds().empty());  // it serves itself
    }

    // Driven by its caller, the server does nothing between the caller's calls, and the
    // ready bytes, the answers and the timed answers all come on the caller's thread.
    void theCallerDrivesTheServer() {
        std::thread::id answeredOn;
        LineServer::Handlers h;
        h.received = [this, &answeredOn](std::string_view bytes) {
            answeredOn = std::this_thread::get_id();
            received_ += int(bytes.size());
            server_->send("<" + std::string(bytes) + ">");
            server_->sendAt(LineServer::Clock::now() + 50ms, "late");
        };
        server_ = std::make_unique<LineServer>(LineServer::Options{link_, "R", false, true}, h);
        QCOMPARE(server_->serviceFds().size(), size_t(4));
        const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QTest::qSleep(100);  // settled long since, but nobody drove the server
        pollfd p{fd, POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 0), 0);
        QCOMPARE(driveAndRead(*server_, fd, 1), QByteArray("R"));
        QCOMPARE(server_->holders(), 1);
        QVERIFY(::write(fd, "a", 1) == 1);
        QTest::qSleep(50);
        QCOMPARE(received_.load(), 0);  // not read until the caller drives
        QElapsedTimer t;
        t.start();
        QCOMPARE(driveAndRead(*server_, fd, 7), QByteArray("<a>late"));
        QVERIFY(t.elapsed() >= 50);
        QCOMPARE(answeredOn, std::this_thread::get_id());
        ::close(fd);
        // The line vanishes and comes back: the new one's descriptors are watched instead.
        server_->closeLine();
        QCOMPARE(server_->serviceFds().size(), size_t(2));
        server_->reopenLine();
        const int again = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        QVERIFY(again >= 0);
        QCOMPARE(driveAndRead(*server_, again, 1), QByteArray("R"));
        QVERIFY(::write(again, "b", 1) == 1);
        QCOMPARE(driveAndRead(*server_, again, 3), QByteArray("<b>"));
        ::close(again);
    }

    void timedAnswersComeInTheirOrder() {
        start();
        PtyClient client(link_);
        QCOMPARE(client.ready(), QByteArray("R"));
        QElapsedTimer t;
        t.start();
        const auto now = LineServer::Clock::now();
        server_->sendAt(now + 150ms, "2");
        server_->sendAt(now + 150ms, "3");
        server_->sendAt(now + 80ms, "1");
        server_->send("0");
        QCOMPARE(client.read(1, 2000, 0), QByteArray("0"));
        QCOMPARE(client.read(3, 2000, 0), QByteArray("123"));
        QVERIFY(t.elapsed() >= 150);
    }

    // The board's restart on an opening holds its ready bytes back.
    void anUnreadyBoardSaysReadyLater() {
        start(200ms);
        QElapsedTimer t;
        t.start();
        PtyClient client(link_);
        QCOMPARE(client.ready(), QByteArray("R"));
        QVERIFY(t.elapsed() >= 200);
        QCOMPARE(openings_.load(), 1);
    }

    // Bytes sent while an opening settles wait for its ready bytes.
    void bytesWaitForTheReady() {
        start();
        const int fd = ::open(link_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        server_->send("x");
        char got[2] = {};
        for (int at = 0; at < 2;) {
            const ssize_t n = ::read(fd, got + at, size_t(2 - at));
            QVERIFY(n > 0);
            at += int(n);
        }
        ::close(fd);
        QCOMPARE(QByteArray(got, 2), QByteArray("Rx"));
        QCOMPARE(server_->written().size(), size_t(1));  // the ready is not logged
        QCOMPARE(server_->written()[0].bytes, std::string("x"));
    }

    void theLineVanishesAndComesBack() {
        start();
        const std::string first = server_->slavePath();
        PtyClient client(link_);
        QCOMPARE(client.ready(), QByteArray("R"));
        server_->closeLine();
        QVERIFY(!exists(link_));
        QVERIFY(!server_->lineOpen());
        QCOMPARE(server_->line(), 0);
        QCOMPARE(server_->slavePath(), std::string());
        client.read(1, 1000);
        QVERIFY(client.hungUp());
        server_->send("gone");  // dropped, not queued for the next line
        server_->reopenLine();
        QVERIFY(exists(link_));
        QCOMPARE(server_->line(), 2);
        QVERIFY(!server_->slavePath().empty());
        PtyClient again(link_);
        QCOMPARE(again.ready(), QByteArray("R"));
        QCOMPARE(again.read(1, 200), QByteArray());
    }

    void refusesAPathThatIsNoLink() {
        QVERIFY(::close(::open(link_.c_str(), O_CREAT | O_WRONLY, 0600)) == 0);
        QVERIFY_THROWS_EXCEPTION(std::system_error, start());
    }

private:
    void start(LineServer::Clock::duration unready = {}) {
        LineServer::Handlers h;
        h.opened = [this, unready] {
            ++openings_;
            return unready;
        };
        server_ = std::make_unique<LineServer>(LineServer::Options{link_, "R", true}, h);
    }
    void startAnswering() {
        LineServer::Handlers h;
        h.received = [this](std::string_view bytes) {
            received_ += int(bytes.size());
            for (const char b : bytes) server_->send(std::string{'<', b, '>'});
        };
        server_ = std::make_unique<LineServer>(LineServer::Options{link_, "R", false}, h);
    }

    std::unique_ptr<TestFolder> dir_;
    std::string link_;
    std::atomic<int> openings_{0};
    std::atomic<int> received_{0};
    std::unique_ptr<LineServer> server_;
};

QTEST_GUILESS_MAIN(TestLineServer)
#include "tst_line_server.moc"
