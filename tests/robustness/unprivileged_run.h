#pragma once
// Runs a helper program as an unprivileged user, as a user of the program would meet it: when
// the test runs as root (as CI does), under setpriv as nobody; otherwise as the current user,
// who is unprivileged already. The helper is first copied into a folder that user may read,
// since the build folder may not be.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <memory>

#include "tests/support/test_folder.h"

class UnprivilegedRun {
public:
    explicit UnprivilegedRun(const QString& helperPath) {
        if (!staging_.isValid()) return;
        ::chmod(staging_.path().toLocal8Bit().constData(), 0755);
        helper_ = staging_.filePath(QFileInfo(helperPath).fileName());
        if (!QFile::copy(helperPath, helper_)) helper_.clear();
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            setpriv_ = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
            if (nobody && !setpriv_.isEmpty()) {
                uid_ = nobody->pw_uid;
                gid_ = nobody->pw_gid;
            }
        } else {
            uid_ = ::geteuid();
            gid_ = ::getegid();
        }
    }

    // False when the helper cannot be staged, or when root has no nobody or no setpriv.
    bool ready() const { return !helper_.isEmpty() && uid_ != uid_t(-1); }
    // Whether the helper runs as another user than the test.
    bool switchesUser() const { return uid_ != ::geteuid(); }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Hands a file or folder to the user the helper runs as.
    bool giveAway(const QString& path) const {
        return ::lchown(path.toLocal8Bit().constData(), uid_, gid_) == 0;
    }

    // Starts the helper with the arguments; the caller owns the process.
    std::unique_ptr<QProcess> start(const QStringList& args) const {
        auto p = std::make_unique<QProcess>();
        if (switchesUser()) {
            p->start(setpriv_, QStringList{QStringLiteral("--reuid=%1").arg(uid_),
                                           QStringLiteral("--regid=%1").arg(gid_),
                                           QStringLiteral("--clear-groups"), helper_} +
                                   args);
        } else {
            p->start(helper_, args);
        }
        return p;
    }

    // Runs the helper to its end; its standard output, a line each.
    QStringList run(const QStringList& args, QString* errors = nullptr) const {
        auto p = start(args);
        p->closeWriteChannel();
        if (!p->waitForFinished(60000)) p->kill();
        if (errors) *errors = QString::fromLocal8Bit(p->readAllStandardError());
        QStringList lines = QString::fromUtf8(p->readAllStandardOutput()).split(QChar('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

private:
    TestFolder staging_;
    QString helper_, setpriv_;
    uid_t uid_ = uid_t(-1);
    gid_t gid_ = gid_t(-1);
};
