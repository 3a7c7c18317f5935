#pragma once

#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

namespace Orvane {
namespace Client {

// The calls of one object that are under way, by thread, so that its release can wait
// until the calls of other threads have left it. Held by shared ownership: a call's scope
// may end after the object has gone. Its lock is a leaf.
class CallsInProgress : private boost::noncopyable {
public:
    // One call, from its first step to its last.
    class Scope : private boost::noncopyable {
    public:
        explicit Scope(const boost::shared_ptr<CallsInProgress>& calls);
        ~Scope();

    private:
        const boost::shared_ptr<CallsInProgress> calls_;
    };

    // True while a thread other than this one is inside a call.
    bool OthersInside();
    // Waits until no thread but this one is inside a call.
    void WaitForOthers();

private:
    // Under the lock.
    bool OthersInsideLocked() const;

    void Enter();
    void Leave();

    boost::mutex mutex_;
    boost::condition_variable left_;
    // One entry per call under way.
    std::vector<boost::thread::id> threads_;
};

} // namespace Client
} // namespace Orvane
