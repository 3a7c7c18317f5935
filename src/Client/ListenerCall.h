#pragma once

namespace Orvane {
namespace Client {

// Marks the calling thread, for the object's life, as one that calls the application's
// listeners: the notification thread, or a session listener call on the receiving thread.
// Such a thread does not wait for a session listener call on another thread: two listener
// threads, each waiting for the other's call to end, would never end.
class ListenerCall {
public:
    ListenerCall();
    ~ListenerCall();
    ListenerCall(const ListenerCall&) = delete;
    ListenerCall& operator=(const ListenerCall&) = delete;

    // True on a thread inside such a scope.
    static bool Inside();
};

} // namespace Client
} // namespace Orvane
