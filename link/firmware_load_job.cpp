/*
 * Runs the blocking firmware loader on a worker thread and posts its progress and result to the
 * job's own thread, where the signals are emitted.
 */
#include "link/firmware_load_job.h"

#include "flash/any_board_load.h"

namespace boardlink {

FirmwareLoadJob::FirmwareLoadJob(const QString& devicePath, const QByteArray& image,
                                 QObject* parent)
    : QObject(parent) {
    thread_ = QThread::create([this, devicePath, image] {
        const auto report = [this](const flash::LoadProgress& p) {
            // With a total of 1000, 300 bytes written give step 300, 300 verified give 1300, and
            // starting the program gives 2000.
            const int step = p.phase == flash::LoadProgress::Verifying  ? p.total + p.done
                             : p.phase == flash::LoadProgress::Starting ? 2 * p.total
                             : p.phase == flash::LoadProgress::Writing  ? p.done
                                                                        : 0;
            QMetaObject::invokeMethod(
                this, [this, step, p] { emit progress(step, 2 * p.total); }, Qt::QueuedConnection);
        };
        const flash::LoadResult result = flash::loadFirmwareOnAnyBoard(devicePath, image, report);
        QMetaObject::invokeMethod(
            this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
    });
    thread_->start();
}

FirmwareLoadJob::~FirmwareLoadJob() {
    // The worker uses this object until its last call, so it must have ended before the object
    // goes.
    thread_->wait();
    delete thread_;
}

}  // namespace boardlink
