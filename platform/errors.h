#pragma once
// The error families of the system. Each carries the exact message the user sees in the
// standard error box; an error ends the handler where it stands (see error_box.h).

#include <QString>
#include <stdexcept>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// A text that is no whole number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The serial port component: sending, reading, opening.
class EAfComPortError : public Exception {
public:
    using Exception::Exception;
};

// A file could not be created or written in full.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// The configuration file could not be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

}  // namespace platform
