// One load of a firmware image into a board, run on a thread of its own so that the window
// that started it keeps answering; progress and the result come back as signals in the
// thread that made the job.
#pragma once

#include <QObject>
#include <QThread>

#include "flash/firmware_loader.h"

namespace boardlink {

class FirmwareLoadJob : public QObject {
    Q_OBJECT
public:
    // Starts at once. The image goes to whichever board's bootloader answers
    // (flash::loadFirmwareOnAnyBoard).
    FirmwareLoadJob(const QString& devicePath, const QByteArray& image, QObject* parent = nullptr);
    // Waits for the loader, which ends by its own timeouts within a few seconds.
    ~FirmwareLoadJob() override;
    FirmwareLoadJob(const FirmwareLoadJob&) = delete;
    FirmwareLoadJob& operator=(const FirmwareLoadJob&) = delete;

signals:
    // Steps: writing is the first `total` of 2 * total, verifying the second.
    void progress(int step, int steps);
    void finished(const flash::LoadResult& result);

private:
    QThread* thread_;
};

}  // namespace boardlink
