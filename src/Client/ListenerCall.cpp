#include "Client/ListenerCall.h"

namespace Orvane {
namespace Client {
namespace {

// Scopes open on this thread.
thread_local int openScopes = 0;

} // namespace

ListenerCall::ListenerCall() { ++openScopes; }

ListenerCall::~ListenerCall() { --openScopes; }

bool ListenerCall::Inside() { return openScopes > 0; }

} // namespace Client
} // namespace Orvane
