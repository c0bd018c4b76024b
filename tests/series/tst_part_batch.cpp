// The simulated board's batch of parts: the same from the same seed, spread as a batch, and
// two near-twins among them.
#include <QtTest>
#include <cmath>

#include "sim/part_batch.h"

class TestPartBatch : public QObject {
    Q_OBJECT
private slots:
    void sameSeedSameBatch() {
        const device::TransistorParams nominal;
        const auto a = bjtsim::partBatch(29, nominal);
        const auto b = bjtsim::partBatch(29, nominal);
        const auto c = bjtsim::partBatch(30, nominal);
        QCOMPARE(int(a.size()), bjtsim::kBatchParts);
        for (size_t k = 0; k < a.size(); ++k) {
            QCOMPARE(a[k].is, b[k].is);
            QCOMPARE(a[k].bf, b[k].bf);
        }
        QVERIFY(a[0].is != c[0].is);
    }

    void spreadAsABatch_data() {
        QTest::addColumn<uint>("seed");
        for (uint seed : {1u, 29u, 12345u}) QTest::addRow("seed %u", seed) << seed;
    }
    void spreadAsABatch() {
        QFETCH(uint, seed);
        device::TransistorParams nominal;
        nominal.vaf = 80;
        const auto cards = bjtsim::partBatch(seed, nominal);
        double sumLogIs = 0, sumLogIs2 = 0, sumBf = 0, sumBf2 = 0;
        for (const auto& card : cards) {
            const double logIs = std::log(card.is / nominal.is);
            sumLogIs += logIs;
            sumLogIs2 += logIs * logIs;
            sumBf += card.bf / nominal.bf;
            sumBf2 += (card.bf / nominal.bf) * (card.bf / nominal.bf);
            // Only IS and BF move.
            QCOMPARE(card.vaf, 80.0);
            QCOMPARE(card.nf, nominal.nf);
        }
        const double n = double(cards.size());
        const double sigmaLogIs = std::sqrt(sumLogIs2 / n - (sumLogIs / n) * (sumLogIs / n));
        const double sigmaBf = std::sqrt(sumBf2 / n - (sumBf / n) * (sumBf / n));
        // 24 draws of a 25 % and a 10 % spread: well away from none and from double.
        QVERIFY2(sigmaLogIs > 0.1 && sigmaLogIs < 0.5, qPrintable(QString::number(sigmaLogIs)));
        QVERIFY2(sigmaBf > 0.04 && sigmaBf < 0.2, qPrintable(QString::number(sigmaBf)));
        // The twins are within 0.2 % of each other; no other two parts are that close.
        const bjtsim::TwinParts twins = bjtsim::batchTwins();
        const auto close = [&](size_t i, size_t j) {
            return std::abs(cards[i].is / cards[j].is - 1) <= 0.002 &&
                   std::abs(cards[i].bf / cards[j].bf - 1) <= 0.002;
        };
        QVERIFY(close(size_t(twins.first), size_t(twins.second)));
        int closePairs = 0;
        for (size_t i = 0; i < cards.size(); ++i)
            for (size_t j = i + 1; j < cards.size(); ++j) closePairs += close(i, j);
        QCOMPARE(closePairs, 1);
    }
};

QTEST_MAIN(TestPartBatch)
#include "tst_part_batch.moc"
