#pragma once

#include <boost/thread/recursive_mutex.hpp>

namespace Orvane {
namespace Utility {

// Marks the calling thread, for the object's life, as one of the library's threads that
// deliver to listeners: a notification thread, a receiving thread (the HTTP controller's
// thread, and the WebSocket thread while it hands the controller what arrived or a
// time-out), or any thread while it calls a listener of the application. Such a thread
// never waits for a listener call on another thread, nor joins a thread that may be in
// one: two of them, each waiting for the other's call, would never end. A listener that it
// replaces or releases may therefore still be running elsewhere.
class ListenerCall {
public:
    ListenerCall();
    ~ListenerCall();
    ListenerCall(const ListenerCall&) = delete;
    ListenerCall& operator=(const ListenerCall&) = delete;

    // True on a thread inside such a scope.
    static bool Inside();
    // Waits until no other thread holds `callLock`, the lock held around each call of a
    // listener, unless this thread delivers to listeners itself: then it returns at once.
    static void WaitForCall(boost::recursive_mutex& callLock);
};

} // namespace Utility
} // namespace Orvane
