#include "Utility/ListenerCall.h"

namespace Orvane {
namespace Utility {
namespace {

// Scopes open on this thread.
thread_local int openScopes = 0;

} // namespace

ListenerCall::ListenerCall() { ++openScopes; }

ListenerCall::~ListenerCall() { --openScopes; }

bool ListenerCall::Inside() { return openScopes > 0; }

void ListenerCall::WaitForCall(boost::recursive_mutex& callLock)
{
    if (Inside()) {
        return;
    }
    boost::recursive_mutex::scoped_lock waited(callLock);
}

} // namespace Utility
} // namespace Orvane
