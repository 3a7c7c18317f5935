#pragma once

#include "Orvane/Exception.h"
#include "Orvane/Framework.h"

namespace Orvane {

// Events of a session. Once a connection has its recognizer, its failure or close is told on
// the recognizer's notification thread, after every notification read before it and after a
// call waiting at that moment has been given it. The listener may then call the session, the
// recognizers, their grammars and models, their Release included; a remote call of the
// recognizer whose connection ended fails at once.
//
// A failure during Session::Connect, before its recognizer exists, is told on the thread
// that found it: the connection's receiving thread, and that Connect throws only once the
// listener has returned. Keep that call short: it must not call Session::Connect, which
// would hold the receiving thread for a whole connection set-up while the failed Connect
// waits, nor Session::Release (the session is inside Connect), nor wait for the thread
// that called Connect.
//
// Session::SetListener, Session::Release and Recognizer::Release wait for a call of the
// listener in progress as Framework says: on a thread of the application until it has
// returned; inside any listener of the client not at all, and a call on another thread
// goes on with the listener it began with. Exceptions thrown by the listener are ignored.
class ORVANE_EXPORT SessionListener : public Framework {
public:
    // Never called by the library.
    void Release() override {}
    // The error stays the library's: read it during the call, do not release it.
    virtual void Error(Exception*) {}
};

} // namespace Orvane
