/*
 * Implements the client recognizer: each public operation becomes a remote call on target_, the
 * recognizer's reference on the server, run under a FailureReport's Guard that shapes the error
 * the caller sees. The recognition steps share completion_, whose recursive lock and state (Idle,
 * Recognizing, Completing) order Recognize, PatternMatch, AsyncComplete, Complete, Abort and
 * ExecuteCompletedEvent. The end of a recognition comes back from the notification handler through
 * the CompletionLink made in the constructor. Apart from Release, each operation that reaches the
 * server enters a CallsInProgress scope, so Release can wait for other threads before it deletes
 * the object. Resource loads read or take bytes, call the server, build a proxy from the reply's
 * id, and give grammars the shared handler.
 */
#include "Client/Recognizer.h"

#include <exception>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "Client/AcousticModel.h"
#include "Client/CallsInProgress.h"
#include "Client/CompletionLink.h"
#include "Client/Error.h"
#include "Client/FailureReport.h"
#include "Client/FileContent.h"
#include "Client/Grammar.h"
#include "Client/LanguageModel.h"
#include "Client/NotificationHandler.h"
#include "Client/Released.h"
#include "Client/RequestSender.h"
#include "Utility/FormatText.h"
#include "Utility/Http/BodyPartInformation.h"
#include "Utility/Http/Controller.h"
#include "Utility/Http/Respondent.h"
#include "Utility/Log/ApplicationLoggerManager.h"

namespace Orvane {
namespace Client {
namespace {

typedef boost::shared_ptr<Utility::Xml::Node> NodePtr;
// Taken on completion_'s recursive mutex, so a thread that already holds it, such as Complete
// calling Remote, takes it again without deadlock.
typedef boost::recursive_mutex::scoped_lock Lock;

// Null and the empty string count alike, so Missing("") is true; AttachGrammar tests only for null
// because its empty name has a meaning of its own.
bool Missing(const char* text) { return text == nullptr || *text == '\0'; }

// Every request carries an ArgumentList element, left empty when the call takes no arguments.
NodePtr Arguments() { return Utility::Xml::Node::CreateInstance("ArgumentList"); }

// Keeps the strings in order and leaves out a null second one, so GetParameter sends one String
// and SetParameter two; `first` is not checked here, because callers reject a missing name first.
NodePtr Strings(const char* first, const char* second = nullptr)
{
    NodePtr arguments = Arguments();
    arguments->children.push_back(Utility::Xml::Node::CreateInstance("String", first));
    if (second != nullptr) {
        arguments->children.push_back(Utility::Xml::Node::CreateInstance("String", second));
    }
    return arguments;
}

// BinaryDataOffset 1 and Size: the announcement of a binary part, after `arguments`' own.
NodePtr Binary(NodePtr arguments, unsigned int size)
{
    // Appended after the caller's strings, so Prepare's list reads String method,
    // BinaryDataOffset, Size; the bytes themselves are passed to target_.Call separately.
    arguments->children.push_back(Utility::Xml::Node::CreateInstance("BinaryDataOffset", "1"));
    arguments->children.push_back(Utility::Xml::Node::CreateInstance("Size", size));
    return arguments;
}

// Logs `text` at level 3 and returns error 7000 with it as detail.
Exception* Rejected(const char* text)
{
    ORVANE_LOG(3, text);
    return Error::Internal(text);
}

// A load's server error is logged; other failures are the calling operation's to report.
const FailureReport kLoadFailure = {4, "認識リソースのロードに失敗しました。Type=%1%, Errno=%2%, Errmsg=%3%", nullptr,
                                    nullptr, false};

// Shared by both Prepare overloads, so the file form and the in-memory form report failures with
// the same texts.
const FailureReport kPrepareFailure = {4, nullptr, "参照データの準備、設定に失敗しました。原因=%1%",
                                       "参照データの準備、設定に失敗しました。", true};

// Both Prepare overloads run this before checking their data, so a call that lacks both reports
// the missing method.
void RequireMethod(const char* method)
{
    if (Missing(method)) {
        ORVANE_LOG(3, "準備の方法が指定されていません。");
        throw Error::Internal("メソッドが指定されていません。");
    }
}

// What each family of resources says.
struct ResourceTexts {
    const char* file;     // no file name
    const char* image;    // no image
    const char* name;     // no name
    const char* fileLog;  // level 2, with the file name
    const char* nameLog;  // level 2, with the name
    const char* build;    // level 2 for an image
    const char* causeLog; // level 4, with the failure's text
    const char* failure;  // detail of error 7000
    // Remote method that LoadFile and LoadImage send with the resource bytes.
    const char* loadMethod;
    // Remote method that Attach and AttachGrammar send with the resource name.
    const char* attachMethod;
};

// Declared only: a proxy type used with LoadFile, LoadImage or Attach needs one of the
// specializations below, or the link fails.
template <typename Proxy>
const ResourceTexts& TextsOf();

template <>
const ResourceTexts& TextsOf<AcousticModel>()
{
    // Built once, on first use; every member points to a string literal, so the returned reference
    // stays valid for the life of the program.
    static const ResourceTexts texts = {"音響モデルファイルが指定されていません。",
                                        "音響モデルイメージが指定されていません。",
                                        "音響モデル名が指定されていません。",
                                        "音響モデルクラスを構築します。file=%1%",
                                        "音響モデルクラスを構築します。name=%1%",
                                        "音響モデルクラスを構築します。",
                                        "音響モデルクラスの構築に失敗しました。原因=%1%",
                                        "音響モデルクラスの構築に失敗しました。",
                                        "Recognizer::LoadAcousticModel_2",
                                        "Recognizer::AttachAcousticModel"};
    return texts;
}

template <>
const ResourceTexts& TextsOf<LanguageModel>()
{
    static const ResourceTexts texts = {"言語モデルファイルが指定されていません。",
                                        "言語モデルイメージが指定されていません。",
                                        "言語モデル名が指定されていません。",
                                        "言語モデルクラスを構築します。file=%1%",
                                        "言語モデルクラスを構築します。name=%1%",
                                        "言語モデルクラスを構築します。",
                                        "言語モデルクラスの構築に失敗しました。原因=%1%",
                                        "言語モデルクラスの構築に失敗しました。",
                                        "Recognizer::LoadLanguageModel_2",
                                        "Recognizer::AttachLanguageModel"};
    return texts;
}

template <>
const ResourceTexts& TextsOf<Grammar>()
{
    static const ResourceTexts texts = {"文法ファイルが指定されていません。",
                                        "文法イメージが指定されていません。",
                                        "文法名が指定されていません。",
                                        "文法クラスを構築します。file=%1%",
                                        "文法クラスを構築します。name=%1%",
                                        "文法クラスを構築します。",
                                        "文法クラスの構築に失敗しました。原因=%1%",
                                        "文法クラスの構築に失敗しました。",
                                        "Recognizer::LoadGrammar_2",
                                        "Recognizer::AttachGrammar"};
    return texts;
}

// Client errors pass unlogged (the load logs them); others become 7000 with the failure text.
template <typename Proxy>
FailureReport BuildFailure()
{
    const ResourceTexts& texts = TextsOf<Proxy>();
    return FailureReport{4, nullptr, texts.causeLog, texts.failure, false};
}

} // namespace

Recognizer::Recognizer(const boost::shared_ptr<Utility::Http::Controller>& controller,
                       const boost::shared_ptr<RequestSender>& sender, int encodingMode)
    : target_("", "", sender), encodingMode_(encodingMode), calls_(boost::make_shared<CallsInProgress>())
{
    ORVANE_LOG_TRACE("認識器クラスを構築します。");
    // link_ holds a raw pointer to this recognizer; Release cuts it before the delete, so a
    // notification that arrives later cannot reach a destroyed object.
    link_ = boost::make_shared<CompletionLink>(this);
    // The hook captures the shared link, not this, so it stays callable after Release deletes the
    // recognizer, and it reaches the recognizer only through the link.
    const boost::shared_ptr<CompletionLink> link = link_;
    handler_ = NotificationHandler::CreateInstance([link](Exception* error) { link->Call(error); }, encodingMode_);
    // Undelivered notifications beyond the handler's bound stop the reading until its
    // thread has caught up; the handler may outlive the controller.
    const boost::weak_ptr<Utility::Http::Controller> weak = controller;
    handler_->SetBacklogFunction([weak](bool hold, bool holdTimers) {
        // The lock fails once the controller is gone, and the hold or resume request is then
        // dropped.
        if (const boost::shared_ptr<Utility::Http::Controller> live = weak.lock()) {
            live->HoldReceive(hold, holdTimers);
        }
    });
    // The sender keeps only a weak reference, which it locks for each waiting call and each
    // failure, so it does not keep the handler alive.
    sender->SetNotificationHandler(handler_);
    // From here the respondent hands the server's requests to the same handler that the sender
    // reports to.
    controller->GetRespondent()->SetListener(handler_);
}

Recognizer::~Recognizer()
{
    ORVANE_LOG_TRACE("認識器クラスを破棄します。");
}

void Recognizer::Release()
{
    ORVANE_LOG(2, "認識器のリリース処理を行います。");
    const boost::shared_ptr<RequestSender> sender = target_.Sender();
    // A call of another thread under way (its wait for a reply, or for the end of the
    // recognition), or a reply still owed to a call given up: the release would only queue
    // behind it. Closing the connection ends such a call (a reply's wait with 5006) and the
    // server's recognizer all the same.
    const bool busy = calls_->OthersInside() || sender->IsReplyOwed();
    if (busy) {
        sender->Stop();
    }
    // Nothing calls into this object once it is gone: the handler may live on in grammars
    // and still drain queued notifications.
    link_->Cut();
    handler_->SetListener(nullptr);
    // Only when no call is in the way is the server told explicitly; the sender is stopped
    // afterwards, so this last request still has a connection.
    if (!busy) {
        target_.ReleaseRemote("Recognizer::Release");
        sender->Stop();
    }
    // A Complete waiting for the end on another thread ends as at the end of the
    // connection; then every call of another thread has left before the object goes.
    const detail::Released<Exception> ended(Error::Disconnected());
    // Does nothing unless a completion is under way; otherwise it finishes the wait with the
    // disconnection text, which wakes a Complete on another thread.
    ExecuteCompletedEvent(ended.get());
    calls_->WaitForOthers();
    // The destructor is private, so this is the only way the object ends; nothing may touch it
    // after this line.
    delete this;
}

void Recognizer::SetListener(RecognizerListener* listener)
{
    boost::shared_ptr<NotificationHandler> handler;
    {
        const CallsInProgress::Scope inUse(calls_);
        ORVANE_LOG(2, "認識処理通知クラスの設定を行います。");
        handler = handler_;
    }
    // The wait for a listener call in progress holds the handler, not this object: a
    // listener that releases the recognizer meanwhile does not wait for this call.
    handler->SetListener(listener);
}

int Recognizer::GetState()
{
    return completion_.GetState();
}

int Recognizer::GetWaiterCount()
{
    return completion_.GetWaiterCount();
}

// A null startLog skips the level-2 record, as SetParameter and GetParameter choose; the reply
// element is returned as the call gave it.
NodePtr Recognizer::Remote(const char* startLog, const char* method, const FailureReport& failure,
                           const NodePtr& arguments)
{
    if (startLog != nullptr) {
        ORVANE_LOG(2, startLog);
    }
    return failure.Guard([&] { return target_.Call(method, arguments); });
}

void Recognizer::RequireRunning(const char* detail)
{
    // Every caller already holds completion_'s lock, so the state cannot change between this check
    // and the caller's next step.
    const int state = completion_.StateHeld();
    if (state != Recognizing && state != Completing) {
        throw Error::InvalidState(detail);
    }
}

void Recognizer::Begin(const char* detail, const char* startLog, const char* method, const FailureReport& failure)
{
    // Entered before the lock; the other order would let a listener call blocked on the lock stall
    // the reading of notifications.
    const NotificationHandler::CallScope call(handler_, false);
    Lock lock(completion_.Mutex());
    if (completion_.StateHeld() != Idle) {
        throw Error::InvalidState(detail);
    }
    Remote(startLog, method, failure, Arguments());
    // The state becomes Recognizing only after the server has accepted the call; if Remote throws,
    // it stays Idle and the call can be made again.
    completion_.Begin();
}

void Recognizer::Recognize()
{
    const CallsInProgress::Scope inUse(calls_);
    Begin("Recognizeリクエストを実行できる状態ではありません。", "音声認識処理を開始します。", "Recognizer::Recognize",
          ORVANE_CLIENT_FAILURE(4, "音声認識処理の開始に失敗しました。"));
}

void Recognizer::PatternMatch()
{
    const CallsInProgress::Scope inUse(calls_);
    Begin("PatternMatchリクエストを実行できる状態ではありません。", "音声パターンマッチ処理を開始します。",
          "Recognizer::PatternMatch", ORVANE_CLIENT_FAILURE(4, "音声パターンマッチ処理の開始に失敗しました。"));
}

void Recognizer::AsyncComplete()
{
    const CallsInProgress::Scope inUse(calls_);
    const NotificationHandler::CallScope call(handler_, false);
    Lock lock(completion_.Mutex());
    RequireRunning("AsyncCompleteリクエストを実行できる状態ではありません。");
    // A second AsyncComplete while Completing returns without another remote call.
    if (completion_.StateHeld() == Completing) {
        return;
    }
    // Set before the remote call, which runs with the lock held, so a completion event that
    // arrives on another thread meanwhile waits and then finds the state Completing; if the call
    // throws, no step here moves the state back.
    completion_.StartCompleting();
    Remote("音声認識処理の完了を指示します。", "Recognizer::AsyncComplete",
           ORVANE_CLIENT_FAILURE(4, "音声認識処理の完了の指示に失敗しました。"), Arguments());
}

void Recognizer::Complete(double seconds)
{
    const CallsInProgress::Scope inUse(calls_);
    const NotificationHandler::CallScope call(handler_, false);
    Lock lock(completion_.Mutex());
    RequireRunning("Completeリクエストを実行できる状態ではありません。");
    // From Recognizing this call starts the completion itself, with the same remote method as
    // AsyncComplete; from Completing it only joins the wait.
    if (completion_.StateHeld() == Recognizing) {
        completion_.StartCompleting();
        Remote("音声認識処理を完了します。", "Recognizer::AsyncComplete",
               ORVANE_CLIENT_FAILURE(4, "音声認識処理の完了に失敗しました。"), Arguments());
    }
    // The lock is held once here; the wait releases it while it sleeps.
    std::string error;
    // A false return is the timeout; otherwise `error` holds the text given to Finish: empty after
    // a clean end, else the text from ExecuteCompletedEvent, Abort or Release.
    if (!completion_.Wait(seconds, error)) {
        throw Error::RecognitionTimeout();
    }
    if (!error.empty()) {
        throw Error::Internal(error);
    }
}

void Recognizer::Complete()
{
    Complete(0.0);
}

void Recognizer::ExecuteCompletedEvent(Exception* error)
{
    Lock lock(completion_.Mutex());
    // Events outside Completing are dropped, so a late or repeated hook after the completion has
    // already finished changes nothing.
    if (completion_.StateHeld() != Completing) {
        return;
    }
    std::string text;
    if (error != nullptr) {
        // Formatting may throw; the exception's own text is then used, so the waiters are still
        // released with an error text.
        try {
            text = Utility::detail::FormatText(
                "音声認識の完了中に例外が発生しました。エラー種別=%1% エラー番号=%2% メッセージ=%3%", error->GetType(),
                error->GetErrorNo(), error->GetErrorMessage());
        } catch (const std::exception& e) {
            text = e.what();
        }
    }
    // A null error leaves the text empty, which Complete takes as success.
    completion_.Finish(text);
}

void Recognizer::Abort()
{
    const CallsInProgress::Scope inUse(calls_);
    const NotificationHandler::CallScope call(handler_, false);
    Lock lock(completion_.Mutex());
    // Refused in Idle and Completed; Abort acts in both Recognizing and Completing.
    RequireRunning("Abortリクエストを実行できる状態ではありません。");
    Remote("音声認識を中断します。", "Recognizer::Abort", ORVANE_CLIENT_FAILURE(4, "音声認識処理の中断に失敗しました。"),
           Arguments());
    // The lock was held across the call, so no completion event came in between.
    if (completion_.StateHeld() == Recognizing) {
        // In Recognizing the recognition is cancelled; in Completing, a Complete waiting on
        // another thread wakes with the abort text and throws it as error 7000.
        completion_.Cancel();
    } else {
        completion_.Finish("音声認識の完了中に中断されました。");
    }
}

void Recognizer::Resume()
{
    const CallsInProgress::Scope inUse(calls_);
    // Unlike the other recognition steps, Resume takes neither completion_'s lock nor the handler
    // scope, and it checks no state.
    Remote("音声認識を再開します。", "Recognizer::Resume", ORVANE_CLIENT_FAILURE(4, "音声認識処理の再開に失敗しました。"),
           Arguments());
}

void Recognizer::SetParameter(const char* name, const char* value)
{
    const CallsInProgress::Scope inUse(calls_);
    if (Missing(name)) {
        throw Rejected("パラメータ名が指定されていません。");
    }
    if (Missing(value)) {
        throw Rejected("パラメータ値が指定されていません。");
    }
    // Compares the first five characters only: "QUOR:X" is refused before any request, while "QUO"
    // or "quor:X" differ from the literal and pass.
    if (std::string(name).compare(0, 5, "QUOR:") == 0) {
        // Thrown without the level-3 record that Rejected writes.
        throw Error::Internal("不正なパラメータが指定されました。");
    }
    Remote(nullptr, "Recognizer::SetParameter", ORVANE_CLIENT_FAILURE(4, "パラメータの設定に失敗しました。"),
           Strings(name, value));
}

const char* Recognizer::GetParameter(const char* name)
{
    const CallsInProgress::Scope inUse(calls_);
    if (Missing(name)) {
        throw Rejected("パラメータ名が指定されていません。");
    }
    if (std::string(name).compare(0, 5, "QUOR:") == 0) {
        throw Error::Internal("不正なパラメータが指定されました。");
    }
    const NodePtr reply = Remote(nullptr, "Recognizer::GetParameter",
                                 ORVANE_CLIENT_FAILURE(4, "パラメータの取得に失敗しました。"), Strings(name));
    // The reply must hold Value/String; a null reply, no Value or no String all lead to the same
    // 4001 with a level-4 record.
    const NodePtr value = reply ? reply->Child("Value") : NodePtr();
    const NodePtr text = value ? value->Child("String") : NodePtr();
    if (!text) {
        ORVANE_LOG(4, "応答電文の形式が不正なため、パラメータを取得出来ません。");
        throw Error::MissingNode();
    }
    // The returned pointer points into parameterValue_, so it stays valid only until the next
    // GetParameter on this recognizer.
    parameterValue_ = text->text;
    return parameterValue_.c_str();
}

void Recognizer::PushSpeech(const char* data, unsigned int size)
{
    const CallsInProgress::Scope inUse(calls_);
    // Static, so it is built once and shared by all recognizers, which only read it.
    static const FailureReport kFailure = ORVANE_CLIENT_FAILURE(4, "音声データの登録に失敗しました。");
    ORVANE_LOG(2, "音声データの登録を行います。");
    ORVANE_LOG_TRACE("リクエストの送信を行います。size=%1%", size);
    kFailure.Guard([&] {
        // The checks run inside the Guard, so an empty or null buffer is reported through kFailure
        // like a send failure; size is tested first, so (nullptr, 0) reports the size.
        if (size == 0) {
            throw std::out_of_range("PushSpeech: no speech bytes");
        }
        if (data == nullptr) {
            throw std::invalid_argument("PushSpeech: no speech data");
        }
        // The requester copies the bytes before SendAudio returns.
        target_.Sender()->SendAudio(
            Utility::Http::BodyPartInformation(reinterpret_cast<const unsigned char*>(data), size));
    });
}

// Each of these operations throws the unsupported error at once, without a call scope or a
// request.
void Recognizer::SetParameterFile(const char*) { throw Error::Unsupported(); }
void Recognizer::PushFeatureParameter(unsigned int, int, const float*, bool) { throw Error::Unsupported(); }
void Recognizer::SetPatternMatchModel(Orvane::AcousticModel*) { throw Error::Unsupported(); }
void Recognizer::Record() { throw Error::Unsupported(); }
void Recognizer::GetWaveform() { throw Error::Unsupported(); }
void Recognizer::GetAnalyzeParameter(const char*) { throw Error::Unsupported(); }
void Recognizer::SetPortNo(unsigned short) { throw Error::Unsupported(); }
void Recognizer::NotifyStartable() { throw Error::Unsupported(); }

NodePtr Recognizer::LoadResource(const std::string& method, const char* data, unsigned int size)
{
    ORVANE_LOG_TRACE("認識リソースのロードを行います。method=%1%, size=%2%", method, size);
    // Shared by LoadFile and LoadImage: the whole resource goes in one request, and the list only
    // announces its size.
    return kLoadFailure.Guard([&] { return target_.Call(method, Binary(Arguments(), size), data, size); });
}

NodePtr Recognizer::LoadResource(const std::string& method, const char* name)
{
    ORVANE_LOG_TRACE("認識リソースのロードを行います。method=%1%, resource=%2%", method, name);
    // Reached only with a non-null, non-empty name, because Attach and AttachGrammar check it
    // first.
    return kLoadFailure.Guard([&] { return target_.Call(method, Strings(name)); });
}

void Recognizer::ReadResourceFile(const char* file, std::vector<char>& data)
{
    FileContent::ReadResource(file, data);
}

template <typename Proxy>
Proxy* Recognizer::CreateResourceInstance(const NodePtr& reply)
{
    // Each step tolerates a missing element, so a null reply, no Value, no Target or no Id all end
    // in the same 4001.
    const NodePtr value = reply ? reply->Child("Value") : NodePtr();
    const NodePtr target = value ? value->Child("Target") : NodePtr();
    const NodePtr id = target ? target->Child("Id") : NodePtr();
    if (!id) {
        ORVANE_LOG(4, "応答電文の形式が不正なため、認識リソースを構築出来ません。");
        throw Error::MissingNode();
    }
    // The new proxy is returned to the application through the public load methods, and it shares
    // this recognizer's sender, so its calls go over the same connection.
    return new Proxy(id->text, target_.Sender());
}

Grammar* Recognizer::CreateResourceDmyInstance()
{
    // A grammar with an empty id, built without any server call; AttachGrammar("") and
    // ShareGrammar return it.
    return new Grammar("", target_.Sender());
}

Orvane::Grammar* Recognizer::Finish(Grammar* grammar)
{
    grammar->SetNotificationHandler(handler_);
    return grammar;
}

Orvane::AcousticModel* Recognizer::Finish(AcousticModel* model)
{
    return model;
}

Orvane::LanguageModel* Recognizer::Finish(LanguageModel* model)
{
    return model;
}

template <typename Proxy>
Proxy* Recognizer::LoadFile(const char* file)
{
    const ResourceTexts& texts = TextsOf<Proxy>();
    // Checked outside the Guard, so a missing file name is a Rejected error with a level-3 record,
    // not a build failure.
    if (Missing(file)) {
        throw Rejected(texts.file);
    }
    return BuildFailure<Proxy>().Guard([&] {
        // bytes lives in the lambda until the load returns, so the pointer given to it stays
        // valid; the size cast to unsigned int is exact because ReadResourceFile refuses files of
        // 4 GiB or more.
        std::vector<char> bytes;
        ReadResourceFile(file, bytes);
        ORVANE_LOG(2, texts.fileLog, file);
        return CreateResourceInstance<Proxy>(
            LoadResource(texts.loadMethod, bytes.data(), static_cast<unsigned int>(bytes.size())));
    });
}

template <typename Proxy>
Proxy* Recognizer::LoadImage(const char* image, unsigned int size)
{
    const ResourceTexts& texts = TextsOf<Proxy>();
    // A null image and a size of 0 are refused with the same text; this path logs before the
    // Guard, whereas LoadFile logs only after reading its file.
    if (image == nullptr || size == 0) {
        throw Rejected(texts.image);
    }
    ORVANE_LOG(2, texts.build);
    return BuildFailure<Proxy>().Guard(
        [&] { return CreateResourceInstance<Proxy>(LoadResource(texts.loadMethod, image, size)); });
}

template <typename Proxy>
Proxy* Recognizer::Attach(const char* name)
{
    const ResourceTexts& texts = TextsOf<Proxy>();
    if (Missing(name)) {
        throw Rejected(texts.name);
    }
    ORVANE_LOG(2, texts.nameLog, name);
    return BuildFailure<Proxy>().Guard(
        [&] { return CreateResourceInstance<Proxy>(LoadResource(texts.attachMethod, name)); });
}

// Each public load enters the call scope and passes the proxy through Finish, while the template
// does the checks and the request.
Orvane::AcousticModel* Recognizer::LoadAcousticModel(const char* file)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(LoadFile<AcousticModel>(file));
}

Orvane::AcousticModel* Recognizer::LoadAcousticModel(const char* image, unsigned int size)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(LoadImage<AcousticModel>(image, size));
}

Orvane::AcousticModel* Recognizer::AttachAcousticModel(const char* name)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(Attach<AcousticModel>(name));
}

Orvane::LanguageModel* Recognizer::LoadLanguageModel(const char* file)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(LoadFile<LanguageModel>(file));
}

Orvane::LanguageModel* Recognizer::LoadLanguageModel(const char* image, unsigned int size)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(LoadImage<LanguageModel>(image, size));
}

Orvane::LanguageModel* Recognizer::AttachLanguageModel(const char* name)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(Attach<LanguageModel>(name));
}

Orvane::Grammar* Recognizer::LoadGrammar(const char* file)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(LoadFile<Grammar>(file));
}

Orvane::Grammar* Recognizer::LoadGrammar(const char* image, unsigned int size)
{
    const CallsInProgress::Scope inUse(calls_);
    return Finish(LoadImage<Grammar>(image, size));
}

Orvane::Grammar* Recognizer::AttachGrammar(const char* name)
{
    const CallsInProgress::Scope inUse(calls_);
    const ResourceTexts& texts = TextsOf<Grammar>();
    // Only null is refused here: unlike Attach, an empty name is accepted.
    if (name == nullptr) {
        throw Rejected(texts.name);
    }
    ORVANE_LOG(2, texts.nameLog, name);
    // The empty name is a local grammar: nothing is sent.
    return Finish(BuildFailure<Grammar>().Guard([&] {
        return *name == '\0' ? CreateResourceDmyInstance()
                             : CreateResourceInstance<Grammar>(LoadResource(texts.attachMethod, name));
    }));
}

Orvane::Grammar* Recognizer::ShareGrammar(Orvane::Grammar*)
{
    const CallsInProgress::Scope inUse(calls_);
    static const FailureReport kFailure = {4, nullptr, "文法クラスの構築に失敗しました。原因=%1%",
                                           "ロード済み文法クラスの共有に失敗しました。", true};
    // No request is sent: the result is a new grammar with an empty id, as AttachGrammar("")
    // gives, and Finish then hands it the handler.
    return Finish(kFailure.Guard([&] { return CreateResourceDmyInstance(); }));
}

void Recognizer::Prepare(const char* method, const char* file)
{
    const CallsInProgress::Scope inUse(calls_);
    RequireMethod(method);
    if (Missing(file)) {
        throw Rejected("音声ファイルが指定されていません。");
    }
    kPrepareFailure.Guard([&] {
        // ReadSpeech's failures fall inside kPrepareFailure, and the log record is written only
        // after the file has been read.
        const std::vector<char> payload = FileContent::ReadSpeech(file);
        ORVANE_LOG(2, "参照データを準備、設定します。file=%1%", file);
        const unsigned int size = static_cast<unsigned int>(payload.size());
        // The list carries the method, then the binary announcement; the speech bytes are passed
        // beside it, size bytes long.
        target_.Call("Recognizer::Prepare_2", Binary(Strings(method), size), payload.data(), size);
    });
}

void Recognizer::Prepare(const char* method, const char* data, unsigned int size)
{
    const CallsInProgress::Scope inUse(calls_);
    RequireMethod(method);
    // The same checks as LoadImage: null data or a size of 0 is refused before any request.
    if (data == nullptr || size == 0) {
        throw Rejected("音声データが指定されていません。");
    }
    ORVANE_LOG(2, "参照データを準備、設定します。");
    kPrepareFailure.Guard([&] { target_.Call("Recognizer::Prepare_2", Binary(Strings(method), size), data, size); });
}

} // namespace Client
} // namespace Orvane
