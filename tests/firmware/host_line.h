// The PC's end of the board's serial line in tests: opens a pty link raw, writes frames and
// reads replies with a wall-clock timeout.
#pragma once

#include <QByteArray>
#include <QString>

class HostLine {
public:
    HostLine() = default;
    ~HostLine();
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    // False (with errno set) if the path cannot be opened.
    bool open(const QString& path);
    // Lets go of the line, as a client that ends does; open() may follow.
    void close();
    bool write(const QByteArray& bytes);
    // Up to `n` bytes, fewer if they do not come within `timeoutMs`.
    QByteArray read(int n, int timeoutMs);
    // Every byte already waiting, without waiting for more.
    QByteArray drain();

private:
    int fd_ = -1;
};
