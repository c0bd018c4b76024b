// A few threads that take the columns of a Jacobian between them: they live as long as the
// object, so a solver that asks for a hundred Jacobians starts its threads once.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bjtreport {

class ParallelColumns {
public:
    // `workers` threads in all, the caller's among them: at least 1 (then nothing is started).
    explicit ParallelColumns(int workers);
    ~ParallelColumns();
    ParallelColumns(const ParallelColumns&) = delete;
    ParallelColumns& operator=(const ParallelColumns&) = delete;

    int workers() const { return int(threads_.size()) + 1; }
    // work(worker, column) for every column from 0 to columns - 1, each once, worker w taking
    // w, w + workers(), ...; returns when all are done. Not to be called from two threads at once.
    void run(int columns, const std::function<void(int, int)>& work);

private:
    void share(int worker) const;
    void loop(int worker);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* work_ = nullptr;
    int columns_ = 0;
    long generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
};

}  // namespace bjtreport
