// The INI file on any bytes: reading never fails; writing one key saves a file in which that
// key reads back as written (less one pair of enclosing quotes) and every other key reads as
// before, both in the object that wrote and in a fresh read of the file; and the save leaves
// every byte in place but those of the one line it replaced, if any, so line ends and bytes
// that are no UTF-8 stay as they were. A file larger than a profile file reads as empty and
// is not overwritten.
//
// Input: byte 0 picks the section and key written, byte 1 the length of the value, then the
// value's bytes (mapped to printable ASCII without blanks), then the file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "platform/errors.h"
#include "platform/inifile.h"

namespace {

const char* const kSections[] = {"ArduSerCom", "Ports", "Other"};
const char* const kKeys[] = {"ComPort", "Opened", "COM1", "X"};
constexpr int kSectionCount = sizeof kSections / sizeof *kSections;
constexpr int kKeyCount = sizeof kKeys / sizeof *kKeys;
const QString kNone = QStringLiteral("<none>");

// A folder in memory where there is one: every input is saved twice.
QString scratchPath() {
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/bjt-fuzz-XXXXXX")
                                                       : QDir::tempPath() + "/bjt-fuzz-XXXXXX");
    return dir.filePath("bjt.ini");
}

struct Reading {
    QString values[kSectionCount][kKeyCount];
};

Reading readAll(const platform::IniFile& ini) {
    Reading r;
    for (int s = 0; s < kSectionCount; ++s)
        for (int k = 0; k < kKeyCount; ++k) {
            r.values[s][k] = ini.ReadString(kSections[s], kKeys[k], kNone);
            (void)ini.ReadInteger(kSections[s], kKeys[k], 0);
        }
    return r;
}

[[noreturn]] void fail(const char* what, int s, int k, const QString& got, const QString& want) {
    std::fprintf(stderr, "%s: [%s] %s reads \"%s\", expected \"%s\"\n", what, kSections[s],
                 kKeys[k], got.toUtf8().constData(), want.toUtf8().constData());
    std::abort();
}

void expectReading(const char* what, const Reading& got, const Reading& want) {
    for (int s = 0; s < kSectionCount; ++s)
        for (int k = 0; k < kKeyCount; ++k)
            if (got.values[s][k] != want.values[s][k])
                fail(what, s, k, got.values[s][k], want.values[s][k]);
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    return f.readAll();
}

[[noreturn]] void failBytes(const char* why, const QByteArray& before, const QByteArray& after) {
    std::fprintf(stderr, "the save %s\nbefore: %s\nafter:  %s\n", why,
                 before.toPercentEncoding().constData(), after.toPercentEncoding().constData());
    std::abort();
}

// What the save changed lies between the bytes that the two files share at their end and at
// their start. On the old side that must be part of one line at most, its line end not
// included; what came in may hold only the bytes of the entry, its section line and line ends.
// The end is matched first: a value's last bytes may equal its line end's first (a CR), and
// the line end is what must stay.
void expectUntouchedBytesInPlace(const QByteArray& before, const QByteArray& after,
                                 const QByteArray& allowed) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype tail = 0;
    while (tail < shorter && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    qsizetype head = 0;
    while (head < shorter - tail && before[head] == after[head]) ++head;
    const QByteArray gone = before.mid(head, before.size() - head - tail);
    const QByteArray came = after.mid(head, after.size() - head - tail);
    if (gone.contains('\n')) failBytes("changed more than one line", before, after);
    if (gone.endsWith('\r') && tail > 0 && before[before.size() - tail] == '\n')
        failBytes("changed a line end", before, after);
    for (char c : came)
        if (!allowed.contains(c)) failBytes("brought in a byte of its own", before, after);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int section = data[0] % kSectionCount;
    const int key = (data[0] / kSectionCount) % kKeyCount;
    const size_t valueLength = std::min<size_t>(data[1] % 32, size - 2);
    QString value;
    for (size_t i = 0; i < valueLength; ++i) value += QChar(0x21 + data[2 + i] % 94);
    const uint8_t* fileBytes = data + 2 + valueLength;
    const size_t fileSize = size - 2 - valueLength;

    const QString path = scratchPath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(fileBytes), static_cast<qint64>(fileSize));
    }

    const QByteArray before(reinterpret_cast<const char*>(fileBytes), qsizetype(fileSize));
    platform::IniFile ini(path);
    Reading want = readAll(ini);
    if (qint64(fileSize) > platform::IniFile::kMaxFileSize) {
        Reading none;
        for (auto& sectionValues : none.values)
            for (QString& v : sectionValues) v = kNone;
        expectReading("a file too large", want, none);
        try {
            ini.WriteString(kSections[section], kKeys[key], value);
            std::abort();  // it would have lost what it did not read
        } catch (const platform::EIniFileException&) {
        }
        if (bytesOf(path) != before) std::abort();
        return 0;
    }
    ini.WriteString(kSections[section], kKeys[key], value);
    const bool quoted =
        value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    want.values[section][key] = quoted ? value.mid(1, value.size() - 2) : value;
    expectReading("the writer", readAll(ini), want);
    expectReading("a fresh read", readAll(platform::IniFile(path)), want);
    const QByteArray entryBytes =
        QByteArray(kSections[section]) + kKeys[key] + "[]=\r\n" + value.toUtf8();
    expectUntouchedBytesInPlace(before, bytesOf(path), entryBytes);
    return 0;
}
