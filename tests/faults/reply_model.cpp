#include "tests/faults/reply_model.h"

#include <QStringList>
#include <set>

#include "tests/support/wire.h"

namespace faults {
namespace {

constexpr double kReplyLimitTicks = 500;

int decode(char letter, const QByteArray& reply) {
    if (letter == 'A') return wire::countOf(reply);
    return reply[0] == '1' ? 1 : 0;
}

int64_t realNs(double ticks, double speed) { return int64_t(ticks / speed * 1e6); }

// The command's times and the board's writes around it, in microseconds from the call.
QString timeline(const Exchange& x, const std::vector<const Written*>& seen, size_t from) {
    auto us = [&](int64_t t) { return QString::number((t - x.callNs) / 1000.0, 'f', 1); };
    QString out = QString("  call at 0 us, frame at the board %1 us, return %2 us, speed %3\n")
                      .arg(x.frameDoneNs < 0 ? QString("never") : us(x.frameDoneNs))
                      .arg(us(x.returnNs))
                      .arg(x.speed);
    for (size_t i = from; i < seen.size(); ++i)
        out += QString("  board wrote [%1] from %2 to %3 us\n")
                   .arg(QString(seen[i]->bytes.toHex(' ')), us(seen[i]->beganNs),
                        us(seen[i]->endedNs));
    return out;
}

}  // namespace

QString judge(const Exchange& x, const std::vector<Written>& written) {
    const int frameLength = wire::frameLength(x.letter);
    const double tookMs = (x.returnNs - x.callNs) / 1e6;
    const double limitMs = kReplyLimitTicks / x.speed;
    if (x.busyAfter) return "Busy is still set";
    if (tookMs > limitMs + kReturnMarginMs)
        return QString("returned after %1 ms, the limit being %2 ms").arg(tookMs).arg(limitMs);
    const QString sendError =
        QString("Write data error [requested: %1, free: 0] - AfComPort1 ").arg(frameLength);
    if (!x.portOpenAtCall) {
        if (!x.raised) return "a command on the closed port raised no error";
        if (x.error != sendError)
            return "raised \"" + x.error + "\" instead of \"" + sendError + "\"";
        return QString();
    }
    if (x.raised) {
        // A port whose device has gone may find out before it sends (its discard fails), close
        // and refuse the frame like a closed port.
        if (x.lineAtCall == 0 && x.error == sendError) return QString();
        return "a command on the open port raised \"" + x.error + "\"";
    }

    // Bytes of this line that the command could have seen, in the order they were written.
    std::vector<const Written*> seen;
    for (const Written& w : written)
        if (x.lineAtCall != 0 && w.line == x.lineAtCall && w.beganNs < x.returnNs)
            seen.push_back(&w);
    size_t first = 0;  // before it: surely discarded
    while (first < seen.size() && seen[first]->endedNs < x.callNs) ++first;
    const int64_t discardDone = x.frameDoneNs >= 0 ? x.frameDoneNs : x.returnNs;
    size_t last = first;  // from it on: surely after the discard
    while (last < seen.size() && seen[last]->beganNs <= discardDone) ++last;

    const int n = wire::replyLength(x.letter);
    const int64_t deadlineNs = x.callNs + realNs(kReplyLimitTicks, x.speed);
    std::set<int> replies;
    bool noReplyAllowed = !x.lineKept;
    for (size_t cut = first; cut <= last; ++cut) {
        QByteArray stream;
        const Written* completing = nullptr;
        for (size_t j = cut; j < seen.size() && !completing; ++j) {
            stream += seen[j]->bytes;
            if (stream.size() >= n) completing = seen[j];
        }
        if (!completing) {
            noReplyAllowed = true;
            continue;
        }
        replies.insert(decode(x.letter, stream.left(n)));
        if (completing->endedNs + int64_t(kSurelyInTimeMs * 1e6) >= deadlineNs)
            noReplyAllowed = true;
    }
    if (x.letter != 'A' && x.letter != 'I') return QString();  // the writes give nothing

    if (replies.count(x.result)) return QString();
    if (x.result == 0 && noReplyAllowed) {
        // No reply: the full limit must have passed, unless the line went away meanwhile.
        if (x.lineKept && tookMs * x.speed <= kReplyLimitTicks - 1)
            return QString("gave no reply after %1 ticks, before the limit").arg(tookMs * x.speed) +
                   "\n" + timeline(x, seen, first < 3 ? 0 : first - 3);
        return QString();
    }
    QStringList allowed;
    for (int r : replies) allowed << QString::number(r);
    if (noReplyAllowed) allowed << "0 (no reply)";
    return QString("gave %1; allowed: %2\n").arg(x.result).arg(allowed.join(", ")) +
           timeline(x, seen, first < 3 ? 0 : first - 3);
}

}  // namespace faults
