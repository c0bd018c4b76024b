// The threads that share the fit's Jacobian columns: every column worked once per run, by the
// worker its place gives it, however many columns and workers, run after run.
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "report/parallel_columns.h"

using bjtreport::ParallelColumns;

class TestParallelColumns : public QObject {
    Q_OBJECT
private slots:
    void worksEachColumnOnce_data();
    void worksEachColumnOnce();
    void oneWorkerIsTheCallerAlone();
};

void TestParallelColumns::worksEachColumnOnce_data() {
    QTest::addColumn<int>("workers");
    QTest::addColumn<int>("columns");
    QTest::newRow("more columns than workers") << 4 << 15;
    QTest::newRow("fewer columns than workers") << 4 << 2;
    QTest::newRow("as many") << 3 << 3;
    QTest::newRow("no column") << 2 << 0;
}

void TestParallelColumns::worksEachColumnOnce() {
    QFETCH(int, workers);
    QFETCH(int, columns);
    ParallelColumns pool(workers);
    QCOMPARE(pool.workers(), workers);
    // Many runs in a row, as a solver asks for its Jacobians: a run that returned before its
    // columns were done, or a worker that missed a run, shows as a count short.
    for (int run = 0; run < 200; ++run) {
        std::vector<std::atomic<int>> count(size_t(columns) + 1);
        std::vector<int> workerOf(size_t(columns), -1);
        pool.run(columns, [&](int worker, int column) {
            count[size_t(column)].fetch_add(1);
            workerOf[size_t(column)] = worker;
        });
        for (int c = 0; c < columns; ++c) {
            QCOMPARE(count[size_t(c)].load(), 1);
            QCOMPARE(workerOf[size_t(c)], c % workers);
        }
    }
}

void TestParallelColumns::oneWorkerIsTheCallerAlone() {
    ParallelColumns pool(1);
    QCOMPARE(pool.workers(), 1);
    std::vector<std::thread::id> ids;
    pool.run(5, [&](int, int) { ids.push_back(std::this_thread::get_id()); });
    QCOMPARE(int(ids.size()), 5);
    for (const std::thread::id& id : ids) QCOMPARE(id, std::this_thread::get_id());
}

QTEST_GUILESS_MAIN(TestParallelColumns)
#include "tst_parallel_columns.moc"
