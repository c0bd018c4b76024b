/*
 * Shares one job at a time among threads started once. run() publishes the job under the mutex,
 * works its own share as worker 0, then waits until each thread has counted itself out.
 */
#include "report/parallel_columns.h"

namespace bjtreport {

ParallelColumns::ParallelColumns(int workers) {
    for (int w = 1; w < workers; ++w) threads_.emplace_back([this, w] { loop(w); });
}

ParallelColumns::~ParallelColumns() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void ParallelColumns::run(int columns, const std::function<void(int, int)>& work) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        columns_ = columns;
        pending_ = int(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
    share(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    // All threads are past share() here, so the caller's `work` may go out of scope.
    work_ = nullptr;
}

void ParallelColumns::share(int worker) const {
    // Read without the lock, as run() changes the job only while no thread works. With 3 workers
    // and 8 columns, worker 1 takes 1, 4 and 7.
    for (int column = worker; column < columns_; column += workers()) (*work_)(worker, column);
}

void ParallelColumns::loop(int worker) {
    // A thread that first waits after run() has published still finds generation 1 unlike 0 and
    // takes the job.
    long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        share(worker);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --pending_;
        }
        done_.notify_one();
    }
}

}  // namespace bjtreport
