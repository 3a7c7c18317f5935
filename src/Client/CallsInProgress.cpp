/*
 * Keeps a list of thread ids, one per call now inside an object, so that the object's release can
 * wait for calls made on other threads. Scope adds an entry when it is built and removes it when
 * it ends. WaitForOthers sleeps until only the waiting thread's own entries remain, so it never
 * waits for itself.
 */
#include "Client/CallsInProgress.h"

#include <algorithm>

namespace Orvane {
namespace Client {

CallsInProgress::Scope::Scope(const boost::shared_ptr<CallsInProgress>& calls) : calls_(calls)
{
    calls_->Enter();
}

CallsInProgress::Scope::~Scope()
{
    calls_->Leave();
}

void CallsInProgress::Enter()
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    threads_.push_back(boost::this_thread::get_id());
}

void CallsInProgress::Leave()
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    // Removes a single entry of this thread, so nested calls on one thread leave one by one.
    // notify_all wakes WaitForOthers to check again.
    const auto entry = std::find(threads_.begin(), threads_.end(), boost::this_thread::get_id());
    if (entry != threads_.end()) {
        threads_.erase(entry);
    }
    left_.notify_all();
}

bool CallsInProgress::OthersInside()
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    return OthersInsideLocked();
}

void CallsInProgress::WaitForOthers()
{
    // The release waits whatever interrupts its thread: the object must outlive its calls.
    boost::this_thread::disable_interruption uninterrupted;
    boost::unique_lock<boost::mutex> lock(mutex_);
    while (OthersInsideLocked()) {
        left_.wait(lock);
    }
}

bool CallsInProgress::OthersInsideLocked() const
{
    const boost::thread::id self = boost::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const boost::thread::id& id) { return id != self; });
}

} // namespace Client
} // namespace Orvane
