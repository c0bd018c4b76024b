// Where an output of the report goes: a file, or standard output for "-".
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QSaveFile;

namespace bjtreport {

// True for the path that names standard output.
bool isStandardOutput(const QString& path);

// Outputs written together, each in full or not at all. add() writes each file's bytes to a
// temporary file beside it, every write checked and flushed, and holds standard output's;
// commit() then writes standard output and only after it puts the files in place. A failure
// before commit() leaves every old file byte for byte as it was; what is not committed is
// removed when the set goes.
class OutputSet {
public:
    OutputSet();
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Stages `bytes` for `path` ("-": standard output); false with `error` set (the path or
    // "standard output", and why) when they cannot be written in full.
    bool add(const QString& path, const QByteArray& bytes, QString* error);
    // Writes standard output, then renames each file over its old one in the order added;
    // false with `error` set at the first that fails, the rest left as they were.
    bool commit(QString* error);
    // The outputs put in place so far, as given to add() ("standard output" for "-").
    const QStringList& written() const { return written_; }
    // What a failure left: "nothing was written" or "written: a.csv, standard output".
    QString outcome() const;

private:
    struct Staged;
    std::vector<std::unique_ptr<Staged>> staged_;
    QStringList written_;
};

// Writes `bytes` to the file at `path` (replacing it whole, or not at all) or, for "-", to
// standard output; false with `error` set (the path or "standard output", and why) when they
// cannot be written.
bool writeOutput(const QString& path, const QByteArray& bytes, QString* error);

// Flushes standard output; false with `error` set when anything written there was lost (a
// full disk, a closed pipe).
bool finishStandardOutput(QString* error);

}  // namespace bjtreport
