/*
 * Takes the server's notification requests from the connection and parses each body part's XML
 * into Notification elements. It queues them with deferred tasks for one thread of its own, which
 * delivers them in order to the recognizer listener, the grammar listeners and a completion hook.
 * OnReceived parses and answers each request; Run pops each item and Dispatch routes it by Kind.
 * From the queue's size and bytes and the calls in progress, WantedHold works out whether to stop
 * reading and hold timers, and TellBacklog hands that to the backlog function outside the queue
 * lock. A shared_ptr owns the handler, and its deleter, Dispose, stops the thread and then either
 * joins it and deletes the handler or leaves the freeing to the thread.
 */
#include "Client/NotificationHandler.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <iterator>
#include <sstream>

#include <boost/bind/bind.hpp>

#include "Client/Error.h"
#include "Client/NumberText.h"
#include "Client/Released.h"
#include "Client/Result/Match.h"
#include "Client/Result/Nbest.h"
#include "Client/Result/NbestReader.h"
#include "Client/UnhandledError.h"
#include "Utility/Exception.h"
#include "Utility/HeapRelease.h"
#include "Utility/ListenerCall.h"
#include "Utility/Http/BodyPartInformation.h"
#include "Utility/Log/ApplicationLoggerManager.h"
#include "Utility/Xml/Parser.h"

namespace Orvane {
namespace Client {
namespace {

typedef boost::shared_ptr<Utility::Xml::Node> NodePtr;

const char* const kMalformed = "通知の形式が不正です。";

// The handler whose thread this is, if any.
thread_local const NotificationHandler* ownHandler = nullptr;

void LogMalformed() { ORVANE_LOG(3, kMalformed); }

// Null when either Target or its Id is missing. Dispatch uses this to check before GetTargetId
// reads the text.
NodePtr FindTargetId(const NodePtr& notification)
{
    NodePtr target = notification->Child("Target");
    return target ? target->Child("Id") : NodePtr();
}

// The Notification elements of one body part: the root itself, or the first Notification
// child of each child of a list root. A child without one is malformed and skipped.
std::vector<NodePtr> NotificationsOf(const NodePtr& root)
{
    std::vector<NodePtr> found;
    // A root named Notification is taken alone: its children are not searched.
    if (root->name == "Notification") {
        found.push_back(root);
        return found;
    }
    for (const NodePtr& child : root->children) {
        // A null child counts as malformed as well.
        NodePtr notification = child ? child->Child("Notification") : NodePtr();
        if (notification) {
            found.push_back(notification);
        } else {
            LogMalformed();
        }
    }
    return found;
}

// Logs the exception being handled after `failure`, freeing an error object.
void LogCurrentException(const char* failure)
{
    // Rethrows the exception being handled, so this may only be called from inside a catch block.
    try {
        throw;
    } catch (Orvane::Exception* error) {
        ORVANE_LOG(3, "%1%原因=%2%", failure, error->GetErrorMessage());
        // The catcher owns a thrown error object, so it is released here after logging.
        error->Release();
    } catch (const std::exception& e) {
        ORVANE_LOG(3, "%1%原因=%2%", failure, e.what());
    } catch (...) {
        ORVANE_LOG(3, failure);
    }
}

// Runs a deferred task; what it raises is logged.
void RunTask(const boost::function<void()>& task)
{
    try {
        // Nothing a task throws gets out, so one failing task never stops the delivering thread.
        task();
    } catch (...) {
        LogCurrentException("通知処理の実行に失敗しました。");
    }
}

// Runs `call`; false when it raised anything. An error object is freed here: such a
// failure is reported as 7000 like any other.
template <typename Call>
bool Succeeds(const Call& call)
{
    try {
        call();
        return true;
    } catch (Orvane::Exception* error) {
        error->Release();
    } catch (...) {
    }
    return false;
}

} // namespace

// The thread is not started here: CreateInstance starts it. told_ starts as {false, false}, so the
// first state that asks for a hold gets told.
NotificationHandler::NotificationHandler(const CompletionHook& hook, int encodingMode)
    : listener_(nullptr), running_(true), queuedBytes_(0), delivering_(false), backlogged_(false), ownCalls_(0),
      remoteCalls_(0), callBytes_(0), told_{false, false}, hook_(hook), encodingMode_(encodingMode),
      freeOnExit_(false)
{
}

// own_ is true only on this handler's delivering thread, and remote_ only when the caller asks for
// it. When both are false, nothing is counted.
NotificationHandler::CallScope::CallScope(const boost::shared_ptr<NotificationHandler>& handler, bool remote)
    : handler_(handler), own_(handler && handler->IsOwnThread()), remote_(handler && remote)
{
    if (own_ || remote_) {
        handler_->CountCall(own_, remote_, true);
    }
}

NotificationHandler::CallScope::~CallScope()
{
    if (own_ || remote_) {
        handler_->CountCall(own_, remote_, false);
    }
}

NotificationHandler::~NotificationHandler()
{
    boost::lock_guard<boost::mutex> lock(hookLock_);
    hook_.clear();
}

boost::shared_ptr<NotificationHandler> NotificationHandler::CreateInstance(const CompletionHook& hook,
                                                                           int encodingMode)
{
    // The deleter is Dispose, not delete, because the last reference may be dropped on the
    // handler's own thread. The thread is bound to the raw pointer and holds no reference itself.
    boost::shared_ptr<NotificationHandler> handler(new NotificationHandler(hook, encodingMode), &Dispose);
    // Held while the thread starts: the thread's first look at the queue in Run waits until Start
    // has returned and CreateInstance lets go.
    boost::recursive_mutex::scoped_lock lock(handler->queueLock_);
    handler->thread_.Start(boost::bind(&NotificationHandler::ThreadMain, handler.get()));
    return handler;
}

void NotificationHandler::Dispose(NotificationHandler* handler)
{
    // Nobody is left to be told of a completion; a hook call in progress ends before the
    // join below returns.
    {
        boost::lock_guard<boost::mutex> lock(handler->hookLock_);
        handler->hook_.clear();
    }
    // On a thread that delivers to listeners the handler's thread is not joined: it may be
    // this very thread, or inside a listener call that waits for this one. It delivers what
    // is left and frees the handler, which may be gone as soon as the lock is released.
    const bool leave = Utility::ListenerCall::Inside() || handler->IsOwnThread();
    {
        // With running_ false, Run returns only once the queue is empty, so everything already
        // queued is still delivered. The notify wakes both Run and ThreadMain's wait.
        boost::recursive_mutex::scoped_lock lock(handler->queueLock_);
        handler->running_ = false;
        handler->freeOnExit_ = leave;
        handler->queueCondition_.notify_all();
    }
    if (leave) {
        return;
    }
    // Here the thread has drained the queue and seen running_ false, so after the join nothing
    // uses the handler.
    handler->thread_.Join(false);
    delete handler;
}

void NotificationHandler::ThreadMain()
{
    // Set first, so IsOwnThread is true for every call made while delivering. The ListenerCall
    // marks this thread as a listener thread for its whole life.
    ownHandler = this;
    const Utility::ListenerCall listening;
    try {
        Run();
    } catch (const std::exception& e) {
        ORVANE_LOG(4, "通知処理スレッドが異常終了しました。原因=%1%", e.what());
    } catch (...) {
        ORVANE_LOG(4, "通知処理スレッドが異常終了しました。");
    }
    // Who frees the handler is decided when the last reference goes: the thread that let go
    // of it, after joining this one, or this thread itself.
    bool freeHere = false;
    try {
        boost::recursive_mutex::scoped_lock lock(queueLock_);
        // Run may also end by an exception while running_ is still true. The thread then waits
        // here for Dispose to decide who frees the handler.
        while (running_) {
            queueCondition_.wait(lock);
        }
        freeHere = freeOnExit_;
    } catch (...) {
        ORVANE_LOG(4, "通知処理スレッドが異常終了しました。");
    }
    if (freeHere) {
        // The thread's own handle is detached as the handler goes.
        delete this;
    }
}

void NotificationHandler::OnReceived(Utility::Http::Respondent& respondent,
                                     const Utility::Http::RequestInformation& request)
{
    ORVANE_LOG_TRACE("通知を受信しました。");
    // Delivery comes later on the handler's thread. The reply only says whether the request was
    // parsed and queued; what a listener does has no effect on it.
    bool success = false;
    try {
        NotifyRequest(request);
        success = true;
    } catch (Orvane::Exception* error) {
        ORVANE_LOG(4, "通知の電文の形式が不正です。");
        error->Release();
    } catch (const Utility::Exception& e) {
        ORVANE_LOG(4, "リクエストの解析処理でエラーが発生しました。原因=%1%", e.what());
    } catch (const std::exception& e) {
        ORVANE_LOG(4, "ランタイムエラーが発生しました。原因=%1%", e.what());
    }
    // A reply is sent even when parsing failed, with Success 0.
    std::ostringstream stream;
    CreateResponseBody(stream, success);
    const std::string body = stream.str();
    // The respondent copies the bytes before Send returns.
    std::vector<Utility::Http::BodyPartInformation> parts;
    parts.emplace_back(reinterpret_cast<const unsigned char*>(body.data()), static_cast<unsigned int>(body.size()));
    respondent.Send(parts);
}

void NotificationHandler::NotifyRequest(const Utility::Http::RequestInformation& request)
{
    if (request.bodyParts.empty()) {
        ORVANE_LOG_TRACE("通知の電文にボディが含まれていません。");
        throw Error::InvalidRequest("通知電文にボディパートが含まれていません。");
    }
    for (const Utility::Http::BodyPartInformation& part : request.bodyParts) {
        // A multipart part's document is its data; a single body has no data range.
        const bool multipart = part.GetData() != nullptr;
        const unsigned char* bytes = multipart ? part.GetData() : part.GetPartBytes();
        const unsigned int length = multipart ? part.GetDataLength() : part.GetPartLength();
        std::vector<Queued> parsed;
        {
            // The results are read while the document is parsed, so that a large one
            // never stands as a whole element tree.
            const boost::shared_ptr<Result::NbestReader> results(new Result::NbestReader);
            Utility::Xml::Parser parser(reinterpret_cast<const char*>(bytes), length, encodingMode_);
            Result::NbestReader* const reader = results.get();
            parser.SetElementHook(
                [reader](const std::vector<const Utility::Xml::Node*>& open, const NodePtr& element) {
                    return reader->Take(open, element);
                });
            for (const NodePtr& notification : NotificationsOf(parser.Parse())) {
                parsed.push_back(Queued{notification, results, 0, Task()});
            }
            if (!parsed.empty()) {
                // Only the last notification carries the document's length, so queuedBytes_ is
                // reduced once, when that one is delivered. Example: a 300000-byte part with three
                // notifications adds 300000 here, and the third delivery takes it off.
                parsed.back().documentBytes = length;
            }
        }

        bool changed = false;
        {
            boost::recursive_mutex::scoped_lock lock(queueLock_);
            // After Dispose has begun, notifications are dropped with a log entry, but the request
            // still counts as a success.
            if (running_) {
                queue_.insert(queue_.end(), std::make_move_iterator(parsed.begin()),
                              std::make_move_iterator(parsed.end()));
                if (!parsed.empty()) {
                    // Bytes are counted only when something was queued: with nothing queued, no
                    // delivery would take them off again.
                    queuedBytes_ += length;
                }
                // backlogged_ turns on at either limit and turns off in Run only at half of both.
                // Example: with a limit of 100 items it stops at 100 and clears at 50.
                if (queue_.size() >= kMaxQueued || queuedBytes_ >= kMaxQueuedBytes) {
                    backlogged_ = true;
                }
                // Counts only while the handler's own thread is inside a call. CountCall sets it
                // back to 0 when the outermost such call begins.
                if (ownCalls_ != 0) {
                    callBytes_ += length;
                }
                // Only compared under the lock. The backlog function is called afterwards, without
                // it.
                changed = WantedHold() != told_;
            } else {
                ORVANE_LOG(3, "停止処理中に通知を受信しました。");
            }
            queueCondition_.notify_all();
        }
        if (changed) {
            TellBacklog();
        }
    }
}

void NotificationHandler::CreateResponseBody(std::ostream& out, bool success)
{
    // A single part holding <Response><Success>. Content-Length is the byte size of the XML as
    // written.
    std::vector<NodePtr> children(1, Utility::Xml::Node::CreateInstance("Success", success ? "1" : "0"));
    NodePtr response = Utility::Xml::Node::CreateInstance("Response", children);
    std::ostringstream xml;
    response->Write(xml, "\t", 0, encodingMode_);
    const std::string text = xml.str();
    out << "Content-Disposition: from-data; name=\"return\"; id=1\r\n"
        << "Content-Length: " << std::to_string(text.size()) << "\r\n\r\n"
        << text;
}

void NotificationHandler::OnError(int, const boost::system::error_code& error)
{
    // A connection error or close becomes a task queued behind the notifications already queued,
    // so it is told after them.
    DeferHook(Error::TransportFailure(error));
}

void NotificationHandler::OnClosed()
{
    DeferHook(Error::Disconnected());
}

void NotificationHandler::DeferHook(Exception* error)
{
    // A Completed or Error read before the end has decided the recognition by then: the
    // recognizer takes the hook's end only while it is still completing.
    const boost::shared_ptr<Exception> failure(error, detail::ReleaseObject());
    Defer([this, failure] { CallHook(failure.get()); });
}

void NotificationHandler::Defer(const Task& task)
{
    bool queued = false;
    bool changed = false;
    {
        boost::recursive_mutex::scoped_lock lock(queueLock_);
        if (running_) {
            // A null notification marks a task for Run.
            queue_.push_back(Queued{NodePtr(), boost::shared_ptr<Result::NbestReader>(), 0, task});
            queued = true;
            changed = WantedHold() != told_;
            queueCondition_.notify_all();
        }
    }
    if (!queued) {
        // Stopping: the thread takes nothing more.
        RunTask(task);
    } else if (changed) {
        TellBacklog();
    }
}

void NotificationHandler::SetBacklogFunction(const BacklogFunction& function)
{
    boost::recursive_mutex::scoped_lock lock(queueLock_);
    backlog_ = function;
}

bool NotificationHandler::IsOwnThread() const
{
    return ownHandler == this;
}

NotificationHandler::Hold NotificationHandler::WantedHold() const
{
    // The handler's thread inside a call delivers nothing until the call ends: reading
    // goes on for the call's reply, up to the larger bound.
    const bool reading =
        ownCalls_ != 0 ? queue_.size() >= kMaxQueuedInCall || callBytes_ >= kMaxBytesInCall : backlogged_;
    // The server is not blamed for the time the client takes to deliver what it sent; a
    // remote call's wait is bounded whatever the client does.
    const bool busy = reading || delivering_ || !queue_.empty();
    // Example: an empty queue, nothing being delivered and no backlog give {false, false}. One
    // queued item with no remote call gives {false, true}.
    return Hold{reading, busy && remoteCalls_ == 0};
}

void NotificationHandler::CountCall(bool own, bool remote, bool enter)
{
    {
        boost::recursive_mutex::scoped_lock lock(queueLock_);
        if (own) {
            // callBytes_ measures what arrives during the outermost call on this thread.
            if (enter && ownCalls_ == 0) {
                callBytes_ = 0;
            }
            ownCalls_ = enter ? ownCalls_ + 1 : ownCalls_ - 1;
        }
        if (remote) {
            remoteCalls_ = enter ? remoteCalls_ + 1 : remoteCalls_ - 1;
        }
    }
    // The counts change what WantedHold returns, so the new state is told.
    TellBacklog();
}

void NotificationHandler::TellBacklog()
{
    // Told without the queue lock: the function may let go of the last reference to the
    // connection, whose end may wait for a thread that waits for that lock. A change made
    // meanwhile by another thread is told again, so the last word is the present state.
    Hold told;
    BacklogFunction backlog;
    {
        boost::recursive_mutex::scoped_lock lock(queueLock_);
        told = WantedHold();
        // told_ is updated before the call. Other threads then compare against the state being
        // told and do not tell it again.
        if (told == told_) {
            return;
        }
        told_ = told;
        backlog = backlog_;
    }
    for (;;) {
        if (backlog) {
            ORVANE_LOG_TRACE("受信を%1%します。", told.reading ? "停止" : "再開");
            try {
                backlog(told.reading, told.timers);
            } catch (...) {
                LogCurrentException("受信の停止・再開に失敗しました。");
            }
        }
        boost::recursive_mutex::scoped_lock lock(queueLock_);
        // After each call the state is checked again and told once more if it changed, until it
        // stays the same.
        const Hold now = WantedHold();
        if (now == told) {
            return;
        }
        told = told_ = now;
        backlog = backlog_;
    }
}

void NotificationHandler::SetListener(RecognizerListener* listener)
{
    ORVANE_LOG_TRACE("認識処理通知クラスの設定を行います。listener=%1%", static_cast<const void*>(listener));
    // Every delivery reads listener_ while holding listenerLock_, which is the lock the wait below
    // is given. The new pointer is stored first.
    listener_ = listener;
    Utility::ListenerCall::WaitForCall(listenerLock_);
}

void NotificationHandler::SetGrammarListener(std::string grammarId, GrammarListener* listener)
{
    {
        boost::lock_guard<boost::mutex> lock(registryLock_);
        // The registry has its own lock. Deliveries hold grammarCallLock_, which the wait below is
        // given.
        StoreGrammarListener(grammarId, listener);
    }
    Utility::ListenerCall::WaitForCall(grammarCallLock_);
}

void NotificationHandler::StoreGrammarListener(const std::string& grammarId, GrammarListener* listener)
{
    try {
        auto entry = registry_.find(grammarId);
        if (entry == registry_.end()) {
            // Removing a listener that was never registered does nothing.
            if (listener != nullptr) {
                ORVANE_LOG_TRACE("文法依存通知クラスを設定しました。grammar id=%1%, listener=%2%", grammarId,
                                 static_cast<const void*>(listener));
                registry_.emplace(grammarId, listener);
            }
        } else if (listener == nullptr) {
            ORVANE_LOG_TRACE("リスナを解除しました。grammar id=%1%", grammarId);
            registry_.erase(entry);
        } else {
            ORVANE_LOG_TRACE("リスナを更新しました。grammar id=%1%, 更新前=%2%, 更新後=%3%", grammarId,
                             static_cast<const void*>(entry->second), static_cast<const void*>(listener));
            entry->second = listener;
        }
    } catch (const std::exception& e) {
        ORVANE_LOG(4, "文法依存通知クラスの設定に失敗しました。原因=%1%", e.what());
        // A failure of the map becomes a library error object for the caller.
        throw Error::Internal(std::string("文法依存通知クラスの設定に失敗しました。") + e.what());
    }
}

void NotificationHandler::RemoveGrammarListener(const std::string& grammarId, GrammarListener* listener)
{
    {
        boost::lock_guard<boost::mutex> lock(registryLock_);
        const auto entry = registry_.find(grammarId);
        // Removed only while the entry still holds this listener, so a listener that has since
        // replaced it stays.
        if (entry != registry_.end() && entry->second == listener) {
            ORVANE_LOG_TRACE("リスナを解除しました。grammar id=%1%", grammarId);
            registry_.erase(entry);
        }
    }
    Utility::ListenerCall::WaitForCall(grammarCallLock_);
}

GrammarListener* NotificationHandler::GetGrammarListener(const std::string& grammarId)
{
    boost::lock_guard<boost::mutex> lock(registryLock_);
    auto entry = registry_.find(grammarId);
    if (entry == registry_.end()) {
        // Falls back to the listener registered under the empty id. Example: with {"": A, "g1":
        // B}, "g1" gets B, "g2" gets A, and without the "" entry "g2" gets null.
        entry = registry_.find(std::string());
    }
    if (entry == registry_.end()) {
        ORVANE_LOG_TRACE("文法クラスに対するリスナが設定されていません。grammar id=%1%", grammarId);
        return nullptr;
    }
    ORVANE_LOG_TRACE("認識結果通知対象 id=%1%, listener=%2%", entry->first, static_cast<const void*>(entry->second));
    return entry->second;
}

const std::string& NotificationHandler::GetTargetId(const NodePtr& notification)
{
    NodePtr id = FindTargetId(notification);
    if (!id) {
        throw Error::MissingElement("Notification", "Target/Id");
    }
    // The reference points into the node. It stays valid while the caller holds the notification.
    return id->text;
}

void NotificationHandler::Run()
{
    for (;;) {
        Queued next;
        {
            boost::recursive_mutex::scoped_lock lock(queueLock_);
            while (queue_.empty()) {
                // Stops only when the queue is empty as well, so items queued before Dispose are
                // all delivered.
                if (!running_) {
                    return;
                }
                queueCondition_.wait(lock);
            }
            next = std::move(queue_.front());
            queue_.pop_front();
            // Still undelivered until the delivery ends: the timers stay held meanwhile.
            delivering_ = true;
        }
        if (next.notification) {
            Deliver(next.notification, next.results.get());
        } else if (next.task) {
            RunTask(next.task);
        }
        // The last notification of a large document takes the document with it.
        const std::size_t documentBytes = next.documentBytes;
        // Dropping the item may free the notification, and with the last holder the reader and the
        // parsed tree, before HeapRelease is told the document's bytes.
        next = Queued();
        Utility::HeapRelease::AfterFree(documentBytes);
        bool changed = false;
        {
            boost::recursive_mutex::scoped_lock lock(queueLock_);
            delivering_ = false;
            // min keeps the unsigned count from going below zero.
            queuedBytes_ -= std::min<std::uint64_t>(queuedBytes_, documentBytes);
            if (backlogged_ && queue_.size() <= kMaxQueued / 2 && queuedBytes_ <= kMaxQueuedBytes / 2) {
                backlogged_ = false;
            }
            changed = WantedHold() != told_;
        }
        if (changed) {
            TellBacklog();
        }
    }
}

void NotificationHandler::Deliver(const NodePtr& notification, Result::NbestReader* results)
{
    // A listener may throw anything; the thread goes on with the next notification.
    try {
        Dispatch(notification, results);
    } catch (...) {
        LogCurrentException("通知の処理中に例外が発生しました。");
    }
}

void NotificationHandler::Dispatch(const NodePtr& notification, Result::NbestReader* results)
{
    const NodePtr kindElement = notification->Child("Kind");
    // Kind is required. RecognitionID is optional and becomes the empty text when absent.
    if (!kindElement) {
        LogMalformed();
        return;
    }
    const std::string& kind = kindElement->text;
    const NodePtr recognition = notification->Child("RecognitionID");
    const std::string recognitionId = recognition ? recognition->text : std::string();
    const NodePtr arguments = notification->Child("ArgumentList");

    const bool startPoint = kind == "GrammarListener::StartPoint";
    const bool endPoint = kind == "GrammarListener::EndPoint";
    const bool tempPoint = kind == "GrammarListener::TempPoint";
    if (startPoint || endPoint || tempPoint) {
        // Checked first, so GetTargetId below cannot throw.
        if (!arguments || !FindTargetId(notification)) {
            LogMalformed();
            return;
        }
        const std::string& grammarId = GetTargetId(notification);
        if (startPoint) {
            NotifyStartPoint(grammarId, arguments);
        } else if (endPoint) {
            NotifyEndPoint(grammarId, recognitionId, arguments, results);
        } else {
            NotifyTempPoint(grammarId, recognitionId, arguments, results);
        }
    } else if (kind == "RecognizerListener::SentenceEnd") {
        NotifySentenceEnd();
    } else if (kind == "RecognizerListener::Completed") {
        NotifyCompleted();
    } else if (kind == "RecognizerListener::Error" || kind == "RecognizerListener::Match") {
        if (!arguments) {
            LogMalformed();
        } else if (kind == "RecognizerListener::Error") {
            NotifyError(arguments);
        } else {
            NotifyPatternMatch(arguments);
        }
    } else {
        // An unknown kind is only logged; the thread goes on.
        ORVANE_LOG(3, "通知のメソッド呼び出しの種類が不正です。kind=%1%", kind);
    }
}

void NotificationHandler::NotifyStartPoint(const std::string& grammarId, const NodePtr& arguments)
{
    NodePtr time;
    int doubles = 0;
    for (const NodePtr& child : arguments->children) {
        if (child && child->name == "Double") {
            time = child;
            ++doubles;
        }
    }
    // Exactly one Double child is required; other children are ignored.
    if (doubles != 1) {
        LogMalformed();
        return;
    }
    WithGrammarListener(grammarId, [&](GrammarListener& listener) {
        // Both a time that cannot be read and an exception thrown by the listener reach the
        // recognizer listener as an internal error.
        const bool delivered = Succeeds([&] {
            const double point = detail::ReadDouble(time->text);
            ORVANE_LOG_TRACE("文の開始位置を通知します。");
            listener.StartPoint(point);
        });
        if (!delivered) {
            const char* const failure = "文の開始位置の通知に失敗しました。";
            ReportFailure(failure, Utility::detail::FormatText("%1%grammar id=%2%", failure, grammarId));
        }
    });
}

template <typename Call>
void NotificationHandler::WithGrammarListener(const std::string& grammarId, const Call& deliver)
{
    // The lookup and the call happen under the lock that SetGrammarListener and
    // RemoveGrammarListener wait on. The lock is recursive, so the same thread can take it again.
    boost::recursive_mutex::scoped_lock lock(grammarCallLock_);
    GrammarListener* const listener = GetGrammarListener(grammarId);
    if (listener != nullptr) {
        deliver(*listener);
    }
}

void NotificationHandler::NotifyEndPoint(const std::string& grammarId, const std::string& recognitionId,
                                         const NodePtr& arguments, Result::NbestReader* results)
{
    // Built once: the listener method to call, plus the trace text, the failure text and the
    // failure log format.
    static const ResultEvent kEvent = {&GrammarListener::EndPoint, "文の終了位置を通知します。",
                                       "文の終了位置の通知に失敗しました。",
                                       "文の終了位置の通知に失敗しました。grammar id=%1%"};
    NotifyResult(kEvent, grammarId, recognitionId, arguments, results);
}

void NotificationHandler::NotifyTempPoint(const std::string& grammarId, const std::string& recognitionId,
                                          const NodePtr& arguments, Result::NbestReader* results)
{
    static const ResultEvent kEvent = {&GrammarListener::TempPoint, "暫定結果位置を通知します。",
                                       "暫定結果位置の通知に失敗しました。",
                                       "暫定結果位置の通知に失敗しました。grammar id=%1%"};
    NotifyResult(kEvent, grammarId, recognitionId, arguments, results);
}

void NotificationHandler::NotifyResult(const ResultEvent& event, const std::string& grammarId,
                                       const std::string& recognitionId, const NodePtr& arguments,
                                       Result::NbestReader* results)
{
    const NodePtr time = arguments->Child("Double");
    const NodePtr nbest = arguments->Child("Nbest");
    // Exactly two children are required: one Double and one Nbest.
    if (arguments->children.size() != 2 || !time || !nbest) {
        LogMalformed();
        return;
    }
    WithGrammarListener(grammarId, [&](GrammarListener& listener) {
        try {
            const double point = detail::ReadDouble(time->text);
            const boost::shared_ptr<Result::NbestImpl> read =
                results != nullptr ? results->Result(*nbest) : boost::shared_ptr<Result::NbestImpl>();
            detail::Released<Result::Nbest> result(read ? new Result::Nbest(read) : new Result::Nbest(nbest));
            ORVANE_LOG_TRACE(event.notice);
            (listener.*event.deliver)(point, recognitionId.c_str(), result.get());
        } catch (Orvane::Exception* error) {
            // The result is gone with the unwinding; the error becomes the listener's.
            detail::Released<Orvane::Exception> thrown(error);
            TellError(Exception::CopyOf(*thrown));
        } catch (...) {
            // Any other exception becomes an internal error for the recognizer listener.
            ReportFailure(event.failure, Utility::detail::FormatText(event.failureLog, grammarId));
        }
    });
}

void NotificationHandler::NotifySentenceEnd()
{
    boost::recursive_mutex::scoped_lock lock(listenerLock_);
    RecognizerListener* const listener = listener_;
    if (listener != nullptr) {
        ORVANE_LOG_TRACE("文の終了を通知します。");
        listener->SentenceEnd();
    }
}

void NotificationHandler::NotifyCompleted()
{
    // The hook is told the success before the listener is called.
    CallHook(nullptr);
    boost::recursive_mutex::scoped_lock lock(listenerLock_);
    RecognizerListener* const listener = listener_;
    if (listener != nullptr) {
        ORVANE_LOG_TRACE("認識処理の完了を通知します。");
        listener->Completed();
    }
}

void NotificationHandler::NotifyError(const NodePtr& arguments)
{
    const NodePtr element = arguments->Child("Exception");
    if (!element) {
        LogMalformed();
        return;
    }
    detail::Released<Exception> error;
    try {
        // An Exception element that cannot be read is treated as a malformed notification.
        error.reset(new Exception(element));
    } catch (const std::exception&) {
        LogMalformed();
        return;
    }
    // The hook only borrows the error. Ownership then passes to TellError.
    CallHook(error.get());
    ORVANE_LOG_TRACE("認識処理のエラーを通知します。");
    TellError(error.release());
}

void NotificationHandler::TellError(Exception* error)
{
    // Owns the error from here on. With no listener, it is released when this returns.
    detail::Released<Exception> owned(error);
    boost::recursive_mutex::scoped_lock lock(listenerLock_);
    RecognizerListener* const listener = listener_;
    if (listener == nullptr) {
        return;
    }
    // From the call on the error is the listener's, unless it leaves it to the default.
    struct AfterCall {
        Exception* handed;
        // Runs whether the listener returns or throws. It releases the error only when
        // UnhandledError has marked it, and clears the mark so it does not carry over to the next
        // call.
        ~AfterCall()
        {
            if (UnhandledError::IsMarked(handed)) {
                handed->Release();
            }
            UnhandledError::Clear();
        }
    } afterCall{owned.release()};
    // Clears any earlier mark before the call.
    UnhandledError::Clear();
    // An exception from the listener propagates to Deliver, which logs it.
    listener->Error(afterCall.handed);
}

void NotificationHandler::NotifyPatternMatch(const NodePtr& arguments)
{
    const NodePtr match = arguments->Child("Match");
    // Exactly one Match child is required.
    if (arguments->children.size() != 1 || !match) {
        LogMalformed();
        return;
    }
    boost::recursive_mutex::scoped_lock lock(listenerLock_);
    RecognizerListener* const listener = listener_;
    // Reading errors and the listener's own are reported alike.
    const bool delivered = Succeeds([&] {
        // The result is built even with no listener set, so a Match that cannot be read is still
        // reported.
        detail::Released<Result::Match> result(new Result::Match(match));
        if (listener != nullptr) {
            ORVANE_LOG_TRACE("音声パターンマッチ結果を通知します。");
            listener->Match(result.get());
        }
    });
    if (!delivered) {
        const char* const failure = "音声パターンマッチの通知に失敗しました。";
        ReportFailure(failure, failure);
    }
}

void NotificationHandler::ReportFailure(const char* failure, const std::string& logText)
{
    std::cout << failure << std::endl;
    // listenerLock_ is recursive: NotifyPatternMatch calls this while it already holds the lock.
    boost::recursive_mutex::scoped_lock lock(listenerLock_);
    ORVANE_LOG(3, logText.c_str());
    TellError(Error::Internal(failure));
}

void NotificationHandler::CallHook(Exception* error)
{
    CompletionHook hook;
    {
        boost::lock_guard<boost::mutex> lock(hookLock_);
        // The hook is copied under its lock and called outside it, so Dispose can clear it
        // meanwhile. The error is only borrowed by the call.
        hook = hook_;
    }
    if (!hook) {
        return;
    }
    try {
        hook(error);
    } catch (...) {
        LogCurrentException("認識処理の完了通知に失敗しました。");
    }
}

} // namespace Client
} // namespace Orvane
