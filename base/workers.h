// Jobs run on threads other than the giver's, taken in the order given, so that the thread that
// gives them goes on with its own work meanwhile: on a fixed set of threads that several queues
// share (ThreadPool), or on threads of the queue's own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class Workers;

// Threads made once that serve the queues (Workers) given to them, each queue in turn; a thread
// takes a queue's next job only while fewer of its jobs run than the queue allows. The pool's
// mutex guards every queue on it.
class ThreadPool {
 public:
  // When the system gives fewer threads than asked, fewer serve; with none, each queue's giver
  // runs its jobs itself.
  explicit ThreadPool(std::size_t threads);
  // REQUIRES: every queue on the pool has gone.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t threads() const { return threads_.size(); }

 private:
  friend class Workers;
  // A thread waiting for a job.
  struct Sleeper {
    std::condition_variable wake;
    bool woken = false;
  };
  void serve();
  Workers* nextQueue();   // with mutex_ held: one with a job it may start now, or null
  bool runnable() const;  // with mutex_ held: whether there is one
  void wakeOne();         // with mutex_ held

  std::mutex mutex_;
  // The threads waiting, the last to wait at the back: it is woken first, so that the threads
  // that go on serving are those whose memory is still in the caches, while the others sleep.
  std::vector<Sleeper*> idle_;
  std::vector<Workers*> queues_;
  std::size_t turn_ = 0;  // where the next look for a job begins, so that each queue has its turn
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

class Workers {
 public:
  // On threads of its own: at most `threads`. Each job weighs what give() says; while the jobs
  // waiting weigh `maxWeight` or more, give() waits for room (a job is always taken when none
  // waits, whatever it weighs). When the system gives fewer threads than asked, fewer run; when it
  // gives none, give() runs each job itself (and a job's exception leaves give()).
  Workers(std::size_t threads, std::size_t maxWeight);
  // On the pool's threads, at most `maxRunning` of its jobs at once (one: in the order given);
  // the rest as above. The pool must outlive the queue.
  Workers(ThreadPool& pool, std::size_t maxRunning, std::size_t maxWeight);
  ~Workers();  // finishes; an exception a job threw is then dropped
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // A job that throws ends the work: the jobs waiting are destroyed unrun, and the next give() or
  // finish() rethrows its exception on the giving thread.
  void give(std::function<void()> job, std::size_t weight = 1);
  // Waits until every job given has run; rethrows what a job threw.
  void finish();

 private:
  friend class ThreadPool;
  using Job = std::pair<std::function<void()>, std::size_t>;  // with its weight
  void rethrowFailure();                                      // with the pool's mutex held

  std::unique_ptr<ThreadPool> own_;  // first, so that it goes last: the threads of its own
  ThreadPool& pool_;
  const std::size_t maxRunning_;
  const std::size_t maxWeight_;
  std::condition_variable changed_;  // a job was taken or has run
  std::deque<Job> jobs_;
  std::size_t queuedWeight_ = 0;
  std::size_t running_ = 0;
  std::exception_ptr failure_;
};
