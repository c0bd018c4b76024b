#pragma once
// A folder on a full filesystem, for the tests of what a save does when the disk is full.
//
// Mounted: a 64 KiB tmpfs mounted at the folder in a mount namespace of the test's own (so
// that nothing outlives the test, whatever becomes of it) and filled up. Where the test may not
// mount (no CAP_SYS_ADMIN), or when asked for, the write hook (full_disk_hook.h) makes the
// folder full instead: linked into the test program and preloaded into the programs it runs.
// Either way the files the test puts there first stay; after fill() nothing more fits.
//
// Needs the test linked with bjt_full_disk_hook and BJT_FULL_DISK_HOOK defined to its path.

#include <sched.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstring>

#include "tests/support/full_disk_hook.h"

class FullDisk {
public:
    enum class Kind { Mounted, Hooked };

    // Makes the folder `path` (a new one) and, for Mounted, mounts the small tmpfs there. A
    // mount that is not allowed gives Hooked, with a note on the test's output.
    FullDisk(const QString& path, Kind wanted) : path_(path), kind_(wanted) {
        if (!QDir().mkpath(path)) qFatal("cannot make the folder %s", qPrintable(path));
        path_ = QDir(path).canonicalPath();
        if (kind_ == Kind::Mounted && !mountSmallFilesystem()) kind_ = Kind::Hooked;
    }
    ~FullDisk() {
        bjtFullDiskDisarm();
        // Detached, so that nothing still open there keeps it; the files go with it.
        if (mounted_) ::umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    Kind kind() const { return kind_; }
    QString path() const { return path_; }
    QString filePath(const QString& name) const { return QDir(path_).filePath(name); }

    // From now on nothing more fits: the tmpfs is filled to its last byte (a file "filler"),
    // or the hook armed with `hookFree` bytes left, so that the first write is cut short and
    // the next fails. False when the filesystem would not fill.
    bool fill(long long hookFree = 8) {
        if (kind_ == Kind::Hooked) {
            hookFree_ = hookFree;
            bjtFullDiskArm(path_.toLocal8Bit().constData(), hookFree);
            return true;
        }
        QFile filler(filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        // Byte by byte into the last block, until the kernel says ENOSPC.
        while (filler.write("f", 1) == 1) {
        }
        return filler.error() == QFileDevice::ResourceError ||
               filler.errorString().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }

    // The environment for a program that the test runs, writing there: with the hook
    // preloaded and armed as in the test when the folder is hooked.
    QProcessEnvironment environment(
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const {
        if (kind_ != Kind::Hooked) return env;
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(BJT_FULL_DISK_HOOK));
        env.insert(QStringLiteral("BJT_FULL_DISK_FOLDER"), path_);
        env.insert(QStringLiteral("BJT_FULL_DISK_FREE"), QString::number(hookFree_));
        // Under AddressSanitizer the hook is preloaded before its runtime: allowed.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                       QStringLiteral("verify_asan_link_order=0"));
        return env;
    }

private:
    // A private mount namespace first, once for the test program: the mount is the test's
    // alone and goes when it ends, even by a crash. Empty when it was had, else why not.
    static const QString& mountNamespaceRefusal() {
        static const QString refusal = [] {
            if (::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
                return QString();
            return QString::fromLocal8Bit(std::strerror(errno));
        }();
        return refusal;
    }
    bool mountSmallFilesystem() {
        if (!mountNamespaceRefusal().isEmpty()) {
            qInfo("cannot have a mount namespace (%s): the full disk is the write hook",
                  qPrintable(mountNamespaceRefusal()));
            return false;
        }
        if (::mount("bjt-full", path_.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=64k,mode=0755") != 0) {
            qInfo("cannot mount a tmpfs (%s): the full disk is the write hook",
                  std::strerror(errno));
            return false;
        }
        mounted_ = true;
        return true;
    }

    QString path_;
    Kind kind_;
    bool mounted_ = false;
    long long hookFree_ = 0;
};
