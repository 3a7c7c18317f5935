// Which calls wait for a listener call on another thread. One made on a thread of the
// application waits for every call in progress of the listener it replaces or releases;
// one made inside a listener, on a thread of the library, waits for no listener call on
// another thread, so listener calls of two recognizers that reach for each other both
// return. And a release while another thread still waits in a call of the recognizer ends
// that call and frees the recognizer only once the call has left it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/Recognizer.h"
#include "Orvane/Grammar.h"
#include "Orvane/GrammarListener.h"
#include "Orvane/Recognizer.h"
#include "Orvane/RecognizerListener.h"
#include "Orvane/Session.h"
#include "Orvane/SessionListener.h"
#include "support/ClientError.h"
#include "support/FinishesWithin.h"
#include "support/LoopbackRoute.h"
#include "support/LoopbackSession.h"
#include "support/Owned.h"
#include "support/ProcessCounts.h"
#include "support/ThreadWaits.h"
#include "support/WaitFor.h"
#include "support/loopback/LoopbackServer.h"

namespace {

using namespace Orvane::Test;
using namespace Orvane::Test::Loopback;

const std::vector<ResultSentence> kToday = {{0.9, {{"今日;きょう", "ky o u", 0, 10, 0.8}}}};

// Holds a listener call, on the recognizer's notification thread, until the application's
// thread is seen waiting for a lock that this call holds, or has returned.
struct Hold {
    void During()
    {
        const pid_t holder = CurrentThreadId();
        entered = true;
        const auto waits = [&] { return waiter.load() != 0 && WaitsForLockOf(waiter, holder); };
        WaitFor([&] { return returned.load() || waits(); }, std::chrono::seconds(20));
        seen = returned ? "returned during the call" : waits() ? "waits" : "neither";
        done = true;
    }

    std::atomic<bool> entered{false};
    // The application's thread and whether its call has returned.
    std::atomic<pid_t> waiter{0};
    std::atomic<bool> returned{false};
    // Read once `done` is set.
    std::string seen;
    std::atomic<bool> done{false};
};

struct HeldSessionListener final : public Orvane::SessionListener {
    void Error(Orvane::Exception*) override { hold->During(); }
    Hold* hold = nullptr;
};

struct HeldRecognizerListener final : public Orvane::RecognizerListener {
    void SentenceEnd() override { hold->During(); }
    Hold* hold = nullptr;
};

struct HeldGrammarListener final : public Orvane::GrammarListener {
    void EndPoint(double, const char*, Orvane::Result::Nbest*) override { hold->During(); }
    Hold* hold = nullptr;
};

// Replacing or releasing a listener from a thread of the application while its call runs
// on the recognizer's thread: the call returns only once the listener's call has ended,
// after which the application may free the listener.
TEST(ListenerWaitTest, AnApplicationThreadWaitsForTheListenerCallInProgress)
{
    struct Objects {
        Owned<Orvane::Session> session;
        Owned<Orvane::Recognizer> recognizer;
        Owned<Orvane::Grammar> grammar;
        Orvane::SessionListener otherSession;
        Orvane::RecognizerListener otherRecognizer;
        Orvane::GrammarListener otherGrammar;
    };
    struct Case {
        const char* name;
        // Sets off the listener call that is held.
        std::function<void(LoopbackServer&)> setOff;
        std::function<void(Objects&)> call;
    };
    const auto sessionListener = [](LoopbackServer& server) { server.Close(); };
    const auto recognizerListener = [](LoopbackServer& server) { server.Notify(Notice::SentenceEnd()); };
    const auto grammarListener = [](LoopbackServer& server) { server.Notify(Notice::EndPoint("", 1, kToday, "r1")); };
    const Case cases[] = {
        {"Session::SetListener", sessionListener, [](Objects& o) { o.session->SetListener(&o.otherSession); }},
        {"Session::Release", sessionListener, [](Objects& o) { o.session.release()->Release(); }},
        {"Recognizer::Release, session listener", sessionListener,
         [](Objects& o) { o.recognizer.release()->Release(); }},
        {"Recognizer::SetListener", recognizerListener,
         [](Objects& o) { o.recognizer->SetListener(&o.otherRecognizer); }},
        {"Recognizer::Release, recognizer listener", recognizerListener,
         [](Objects& o) { o.recognizer.release()->Release(); }},
        {"Grammar::SetListener", grammarListener, [](Objects& o) { o.grammar->SetListener(&o.otherGrammar); }},
        {"Grammar::Release", grammarListener, [](Objects& o) { o.grammar.release()->Release(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.Start();
        Hold hold;
        HeldSessionListener heldSession;
        HeldRecognizerListener heldRecognizer;
        HeldGrammarListener heldGrammar;
        heldSession.hold = heldRecognizer.hold = heldGrammar.hold = &hold;
        Objects objects;
        objects.session = LoopbackSession(server);
        objects.session->SetListener(&heldSession);
        objects.recognizer.reset(objects.session->Connect(nullptr));
        objects.recognizer->SetListener(&heldRecognizer);
        objects.grammar.reset(objects.recognizer->AttachGrammar(""));
        objects.grammar->SetListener(&heldGrammar);
        c.setOff(server);
        ASSERT_TRUE(WaitFor([&] { return hold.entered.load(); }));
        std::thread application([&] {
            hold.waiter = CurrentThreadId();
            c.call(objects);
            hold.returned = true;
        });
        ASSERT_TRUE(WaitFor([&] { return hold.done.load(); }, std::chrono::seconds(30)));
        application.join();
        EXPECT_EQ("waits", hold.seen);
        // The listeners go with this round: none is called once these have returned.
        if (objects.grammar) {
            objects.grammar->SetListener(nullptr);
        }
        if (objects.recognizer) {
            objects.recognizer->SetListener(nullptr);
        }
        if (objects.session) {
            objects.session->SetListener(nullptr);
        }
    }
}

// Listener calls of two recognizers of one session, under way at once on their own
// threads: each waits until the other is under way, then runs its listener's action.
class Meeting {
public:
    enum Party { SessionListener, Recognizer0, Recognizer1, Grammar0, Grammar1, kParties };

    // Set before the calls are set off; the calls come through sockets, which the race
    // detector does not see, so the actions are handed over under the lock.
    void Set(Party party, std::function<void()> action)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        actions_[party] = std::move(action);
    }

    void Meet(Party party)
    {
        if (++entered > 2) {
            return;
        }
        WaitFor([this] { return entered.load() >= 2; }, std::chrono::seconds(10));
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            action = actions_[party];
        }
        if (action) {
            action();
        }
        ++returnedBy_[party];
        ++returned;
    }

    bool Returned(Party party) const { return returnedBy_[party] > 0; }

    std::atomic<int> entered{0};
    std::atomic<int> returned{0};

private:
    std::mutex mutex_;
    std::function<void()> actions_[kParties];
    std::atomic<int> returnedBy_[kParties] = {};
};

struct MeetingSessionListener final : public Orvane::SessionListener {
    void Error(Orvane::Exception*) override { meeting->Meet(Meeting::SessionListener); }
    Meeting* meeting = nullptr;
};

struct MeetingRecognizerListener final : public Orvane::RecognizerListener {
    void SentenceEnd() override { meeting->Meet(party); }
    void Completed() override { meeting->Meet(party); }
    Meeting* meeting = nullptr;
    Meeting::Party party = Meeting::Recognizer0;
};

struct MeetingGrammarListener final : public Orvane::GrammarListener {
    void EndPoint(double, const char*, Orvane::Result::Nbest*) override { meeting->Meet(party); }
    Meeting* meeting = nullptr;
    Meeting::Party party = Meeting::Grammar0;
};

// Two recognizers of one session (connections 0 and 1), each with a local grammar unless
// `secondGrammar` is false, and the listeners that meet. Objects are raw: a case may
// release a recognizer from a listener, and a hung case leaves them all behind.
struct MeetingRig {
    MeetingRig(LoopbackServer& server, bool secondGrammar) : session(LoopbackSession(server).release())
    {
        meeting = new Meeting;
        sessionListener = new MeetingSessionListener;
        sessionListener->meeting = meeting;
        session->SetListener(sessionListener);
        for (int i = 0; i < 2; ++i) {
            recognizerListeners[i] = new MeetingRecognizerListener;
            recognizerListeners[i]->meeting = meeting;
            recognizerListeners[i]->party = i == 0 ? Meeting::Recognizer0 : Meeting::Recognizer1;
            grammarListeners[i] = new MeetingGrammarListener;
            grammarListeners[i]->meeting = meeting;
            grammarListeners[i]->party = i == 0 ? Meeting::Grammar0 : Meeting::Grammar1;
            recognizers[i] = session->Connect(nullptr);
            recognizers[i]->SetListener(recognizerListeners[i]);
            if (i == 0 || secondGrammar) {
                grammars[i] = recognizers[i]->AttachGrammar("");
                grammars[i]->SetListener(grammarListeners[i]);
            }
        }
    }

    // From the test's thread, once the calls have returned: each listener is let go,
    // waiting for a call still under way, and then freed with the client's objects.
    void Release()
    {
        session->SetListener(nullptr);
        for (int i = 0; i < 2; ++i) {
            if (grammars[i] != nullptr) {
                grammars[i]->SetListener(nullptr);
                grammars[i]->Release();
            }
            if (!released[i]) {
                recognizers[i]->SetListener(nullptr);
                recognizers[i]->Release();
            }
        }
        session->Release();
        delete sessionListener;
        for (int i = 0; i < 2; ++i) {
            delete recognizerListeners[i];
            delete grammarListeners[i];
        }
        delete meeting;
    }

    Orvane::Session* session;
    Meeting* meeting;
    MeetingSessionListener* sessionListener;
    MeetingRecognizerListener* recognizerListeners[2];
    MeetingGrammarListener* grammarListeners[2];
    Orvane::Recognizer* recognizers[2];
    Orvane::Grammar* grammars[2] = {nullptr, nullptr};
    // Released by a listener.
    bool released[2] = {false, false};
};

// Each listener call held a lock of its own recognizer around the call and waited, to set
// a listener, for the other's call to end: both hung. A release inside a listener joined
// the other recognizer's notification thread, which waited for that very listener. Calls
// made inside a listener now wait for no listener call on another thread, and the released
// recognizer's thread ends by itself.
TEST(ListenerThreadTest, ListenerCallsOfTwoRecognizersThatReachForEachOtherBothReturn)
{
    struct Case {
        const char* name;
        // Sets the actions and sets the two calls off.
        std::function<void(MeetingRig&, LoopbackServer&)> arrange;
        // True when a listener releases the second recognizer, which has no grammar: its
        // release drops the last reference to its notification handler.
        bool releases;
    };
    const Case cases[] = {
        {"two session listener calls set the session's listener",
         [](MeetingRig& rig, LoopbackServer& server) {
             rig.meeting->Set(Meeting::SessionListener, [&rig] { rig.session->SetListener(rig.sessionListener); });
             server.Close(0);
             server.Close(1);
         },
         false},
        {"a recognizer listener sets the session's listener, the session listener that recognizer's",
         [](MeetingRig& rig, LoopbackServer& server) {
             rig.meeting->Set(Meeting::Recognizer0, [&rig] { rig.session->SetListener(rig.sessionListener); });
             rig.meeting->Set(Meeting::SessionListener,
                              [&rig] { rig.recognizers[0]->SetListener(rig.recognizerListeners[0]); });
             server.Notify(Notice::SentenceEnd(), 0);
             server.Close(1);
         },
         false},
        {"two recognizer listeners set each other's listener",
         [](MeetingRig& rig, LoopbackServer& server) {
             rig.meeting->Set(Meeting::Recognizer0,
                              [&rig] { rig.recognizers[1]->SetListener(rig.recognizerListeners[1]); });
             rig.meeting->Set(Meeting::Recognizer1,
                              [&rig] { rig.recognizers[0]->SetListener(rig.recognizerListeners[0]); });
             server.Notify(Notice::SentenceEnd(), 0);
             server.Notify(Notice::SentenceEnd(), 1);
         },
         false},
        {"two grammar listeners set each other's listener",
         [](MeetingRig& rig, LoopbackServer& server) {
             rig.meeting->Set(Meeting::Grammar0, [&rig] { rig.grammars[1]->SetListener(rig.grammarListeners[1]); });
             rig.meeting->Set(Meeting::Grammar1, [&rig] { rig.grammars[0]->SetListener(rig.grammarListeners[0]); });
             server.Notify(Notice::EndPoint("", 1, kToday, "r1"), 0);
             server.Notify(Notice::EndPoint("", 1, kToday, "r1"), 1);
         },
         false},
        {"a recognizer listener releases the other recognizer, whose session listener call sets its listener",
         [](MeetingRig& rig, LoopbackServer& server) {
             rig.meeting->Set(Meeting::Recognizer0, [&rig] { rig.recognizers[1]->Release(); });
             rig.meeting->Set(Meeting::SessionListener,
                              [&rig] { rig.recognizers[0]->SetListener(rig.recognizerListeners[0]); });
             server.Notify(Notice::Completed(), 0);
             server.Close(1);
         },
         true},
        {"a recognizer listener releases the other recognizer, whose session listener call awaits the release",
         [](MeetingRig& rig, LoopbackServer& server) {
             rig.meeting->Set(Meeting::Recognizer0, [&rig] { rig.recognizers[1]->Release(); });
             rig.meeting->Set(Meeting::SessionListener, [&rig] {
                 if (!WaitFor([&rig] { return rig.meeting->Returned(Meeting::Recognizer0); }, std::chrono::seconds(20))) {
                     ADD_FAILURE() << "the release waits for the session listener call";
                 }
             });
             server.Notify(Notice::SentenceEnd(), 0);
             server.Close(1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.Start();
        const std::size_t threads = ThreadCount();
        std::unique_ptr<MeetingRig> rig(new MeetingRig(server, !c.releases));
        ASSERT_TRUE(server.WaitForConnections(2));
        c.arrange(*rig, server);
        if (!WaitFor([&] { return rig->meeting->returned.load() == 2; }, std::chrono::seconds(40))) {
            ADD_FAILURE() << rig->meeting->entered << " calls under way, " << rig->meeting->returned << " returned";
            static_cast<void>(rig.release());
            return;
        }
        rig->released[1] = c.releases;
        rig->Release();
        // Every thread of the connections ends, the released recognizer's too.
        EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threads; }, std::chrono::seconds(20))) << ThreadCount();
    }
}

struct Route {
    const char* name;
    bool webSocket;
};

std::ostream& operator<<(std::ostream& out, const Route& route) { return out << route.name; }

// A recognizer on the loopback server, over TCP or through a WebSocket bridge in front of it.
class ReleaseUnderAWaitingCallTest : public ::testing::TestWithParam<Route> {
protected:
    void SetUp() override { route_.reset(new LoopbackRoute(server, GetParam().webSocket)); }

    // A recognition under way; the response timer far beyond any test's length.
    Orvane::Recognizer* Begin()
    {
        session.reset(CreateSession2("UTF-8"));
        session->SetParameter("QUOR:ConnectTimer", "10000");
        session->SetParameter("QUOR:ResponseTimer", "600000");
        route_->Address(*session);
        Orvane::Recognizer* recognizer = session->Connect(nullptr);
        recognizer->Recognize();
        return recognizer;
    }

    LoopbackServer server;

private:
    std::unique_ptr<LoopbackRoute> route_;

public:
    // Goes before the route and the server.
    Owned<Orvane::Session> session;
};

// An application thread waits in a call that the server never answers, or in Complete for
// an end that never comes; another thread releases the recognizer. The release freed the
// object while the call still held its lock (a mutex destroyed while locked, the call
// returning into freed memory): now the waiting call ends as at the end of the connection
// and the release returns once it has left.
TEST_P(ReleaseUnderAWaitingCallTest, TheWaitingCallEndsAndLeavesBeforeTheRecognizerGoes)
{
    struct Case {
        const char* name;
        const char* method; // the call the server receives
        Reply reply;
        std::function<void(Orvane::Recognizer&)> call;
        bool waitsForTheEnd; // in Complete's wait for the end, after the server's reply
        int number;
    };
    const Case cases[] = {
        {"AsyncComplete", "Recognizer::AsyncComplete", Reply::Silent(),
         [](Orvane::Recognizer& r) { r.AsyncComplete(); }, false, 5006},
        {"Complete, before the reply", "Recognizer::AsyncComplete", Reply::Silent(),
         [](Orvane::Recognizer& r) { r.Complete(); }, false, 5006},
        {"Complete, waiting for the end", "Recognizer::AsyncComplete", Reply::Ok(),
         [](Orvane::Recognizer& r) { r.Complete(); }, true, 7000},
        {"GetParameter", "Recognizer::GetParameter", Reply::Silent(),
         [](Orvane::Recognizer& r) { r.GetParameter("p"); }, false, 5006},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetReply(c.method, c.reply);
        const std::size_t calls = server.Snapshot().CallCount(c.method);
        Orvane::Recognizer* const recognizer = Begin();
        // Left behind, with what it reads, when the call never ends.
        struct Waiting {
            ClientError caught;
            std::atomic<bool> ended{false};
        };
        const auto waiting = std::make_shared<Waiting>();
        const std::function<void(Orvane::Recognizer&)> call = c.call;
        std::thread application([waiting, call, recognizer] {
            waiting->caught = CatchClientError([&] { call(*recognizer); });
            waiting->ended = true;
        });
        ASSERT_TRUE(server.WaitForCall(c.method, calls + 1));
        if (c.waitsForTheEnd) {
            auto* const inside = dynamic_cast<Orvane::Client::Recognizer*>(recognizer);
            ASSERT_NE(nullptr, inside);
            ASSERT_TRUE(WaitFor([&] { return inside->GetWaiterCount() == 1; }));
        }
        EXPECT_TRUE(FinishesWithin([recognizer] { recognizer->Release(); }));
        if (!WaitFor([&] { return waiting->ended.load(); }, std::chrono::seconds(20))) {
            application.detach();
            static_cast<void>(session.release());
            FAIL() << "the call still waits";
        }
        application.join();
        const ClientError& caught = waiting->caught;
        EXPECT_EQ(c.number, caught.number) << caught;
        if (c.waitsForTheEnd) {
            EXPECT_NE(std::string::npos, caught.message.find("エラー番号=5006")) << caught;
        }
        session.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, ReleaseUnderAWaitingCallTest,
                         ::testing::Values(Route{"TCP", false}, Route{"WebSocket", true}),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

} // namespace
