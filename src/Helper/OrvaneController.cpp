/*
 * Runs one recognition from start to completion. Start and Build make the voice buffer and its
 * filters, the recorder and its thread, and the recognizer helper, and store them under `mutex_`.
 * The recorder, the filters and the helper then call back into this object; each callback tests or
 * moves `state_` under the lock and hands any work that may block to a detached worker thread. The
 * lock-protected state and the `finished_` and `completionReported_` flags make sure the first
 * error or completion ends the recognition, later ones are dropped, and the listener's Completed
 * is called at most once.
 */
#include "Helper/OrvaneController.h"

#include <exception>
#include <thread>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

#include "Helper/AsyncVoiceFilter.h"
#include "Helper/CombineFilter.h"
#include "Helper/EncoderFilter.h"
#include "Helper/Error.h"
#include "Helper/FileRecorder.h"
#include "Helper/MicRecorder.h"
#include "Helper/Parameters.h"
#include "Helper/RecognizerHelper.h"
#include "Helper/RecorderThread.h"
#include "Helper/VadFilter.h"
#include "Helper/VoiceBuffer.h"
#include "Utility/Exception.h"

namespace Orvane {
namespace Helper {
namespace {
const int SamplingRate = 16000;
const int FrameMilliseconds = 20;
// 16000 samples per second times 20 ms gives 320 samples per frame.
const int SamplesPerFrame = 320;
const char* const WorkerFailed = "OrvaneControllerの実行に失敗しました。";

// Milliseconds as a sample count at 16 kHz; negative values count as 0.
uint64_t MillisecondsToSamples(int milliseconds)
{
    // The product is taken in 64 bits, so large values cannot overflow an int; for example, 5000
    // ms becomes 5000 * 16 = 80000 samples.
    return milliseconds > 0 ? static_cast<uint64_t>(milliseconds) * (SamplingRate / 1000) : 0;
}

// The failure being handled, as a helper error in `encoding`.
Orvane::Exception* CaughtError(int encoding)
{
    // Rethrows the exception now being handled so it can be sorted by type; call this only inside
    // a catch handler, because a bare throw with no active exception calls std::terminate.
    try {
        throw;
    } catch (Orvane::Exception* error) {
        // Exceptions thrown by pointer are adopted into this encoding rather than wrapped, and no
        // copy of the message is made.
        return Error::Adopt(encoding, error);
    } catch (const Utility::Exception& e) {
        return Error::Internal(encoding, e.GetErrorMessage());
    } catch (const std::exception& e) {
        return Error::Internal(encoding, e.what());
    } catch (...) {
        return Error::Internal(encoding, WorkerFailed);
    }
}
} // namespace

// `finished_` starts true so that recorded blocks and errors are ignored until Start accepts a
// recognition.
OrvaneController::OrvaneController(int encoding)
    : listener_(nullptr), connected_(false), finished_(true), detection_(false), serverVad_(false),
      continuous_(false), notifyRecord_(false), state_(Idle), stopState_(NoStop), speechStartSeen_(false),
      speechEndSeen_(false), recognitionTimeout_(0), samplesBeforeSpeech_(0), sentenceTimeout_(0),
      samplesInSpeech_(0), encoding_(encoding), cancel_(false), applicationStop_(false), pushFinished_(false),
      completionReported_(false)
{
}

OrvaneController::~OrvaneController()
{
    // Last owner gone without the helper's teardown: no thread may outlive the pipeline.
    if (recognizerHelper_) {
        // A destructor must not throw, so any failure during teardown is dropped.
        try {
            recognizerHelper_->Destroy();
        } catch (...) {
        }
    }
}

int OrvaneController::GetState() const
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    return state_;
}

boost::shared_ptr<RecognizerHelper> OrvaneController::GetRecognizerHelper() const
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    return recognizerHelper_;
}

boost::shared_ptr<RecorderThread> OrvaneController::GetRecorderThread() const
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    return recorderThread_;
}

boost::shared_ptr<VoiceBuffer> OrvaneController::GetVoiceBuffer() const
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    return voiceBuffer_;
}

void OrvaneController::Start(boost::shared_ptr<Parameters> parameters)
{
    bool accepted = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Only an idle controller with non-null parameters is accepted; the test and the move to
        // Starting happen under one lock, so two concurrent Starts cannot both succeed.
        accepted = state_ == Idle && parameters;
        if (accepted) {
            state_ = Starting;
            finished_ = false;
        }
    }
    if (!accepted) {
        Orvane::Exception* const error = Error::InvalidState(encoding_, "音声認識を開始できません。");
        // The refusal is reported from a worker, so the caller never gets an exception and the
        // error reaches the listener through Completed.
        StartWorker([this, error] { HandleError(error); });
        return;
    }
    try {
        Build(*parameters);
    } catch (...) {
        OnError(CaughtError(encoding_));
    }
}

void OrvaneController::Build(const Parameters& parameters)
{
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // These two are reset under the lock because RequestStop and FinishPushSpeech read them
        // under it.
        stopState_ = NoStop;
        pushFinished_ = false;
    }
    connected_ = false;
    speechStartSeen_ = false;
    speechEndSeen_ = false;
    samplesBeforeSpeech_ = 0;
    samplesInSpeech_ = 0;
    cancel_ = false;
    applicationStop_ = false;
    completionReported_ = false;

    characterSet_ = parameters.GetCharacterSet();
    detection_ = parameters.DoVad();
    serverVad_ = parameters.DoServersideVad();
    continuous_ = parameters.DoContinuous();
    recognitionTarget_ = parameters.GetRecognitionTarget();
    notifyRecord_ = parameters.GetNotifyRecord();
    recognitionTimeout_ = MillisecondsToSamples(parameters.GetRecordingTimeout());
    sentenceTimeout_ = MillisecondsToSamples(parameters.GetSentenceTimeout());
    // The helper gets its own copy, so the caller's Parameters may change or be freed after Start.
    const boost::shared_ptr<Parameters> held(new Parameters(parameters));

    boost::shared_ptr<VoiceBuffer> buffer(new VoiceBuffer(encoding_));
    // The client-side detector runs only when detection is enabled and the server is not doing it;
    // it is wrapped so that detection runs asynchronously. It always comes first, so it sees raw
    // samples.
    if (detection_ && !serverVad_) {
        boost::shared_ptr<VoiceFilter> detector(new VadFilter(parameters.GetVadInfoPath(), parameters.GetVadModelPath(),
                                                              parameters.DoNoiseReduction(),
                                                              parameters.GetOstrelEnvMode(), false));
        detector->SetVadFilterListener(this);
        buffer->AppendFilter(boost::shared_ptr<VoiceFilter>(new AsyncVoiceFilter(detector)));
    }
    // The codec name is lowercased with the classic locale, so "OPUS" or "Opus" also match,
    // whatever the user locale is.
    std::string codec = boost::algorithm::to_lower_copy(parameters.GetCodec(), std::locale::classic());
    if (codec == "none_specify") {
        // "none_specify" falls back to opus; any other name adds no encoder, so the frames are
        // sent unencoded.
        codec = "opus";
    }
    if (codec == "opus") {
        buffer->AppendFilter(boost::shared_ptr<VoiceFilter>(new EncoderFilter("opus", SamplingRate)));
    }
    // The combining filter is always added last, after the detector and encoder if they are
    // present.
    buffer->AppendFilter(boost::shared_ptr<VoiceFilter>(new CombineFilter()));
    buffer->SetErrorListener(this);

    boost::shared_ptr<VoiceRecorder> recorder;
    // A non-empty recognition target reads that file; an empty one records from the input device.
    if (!recognitionTarget_.empty()) {
        recorder.reset(
            new FileRecorder(encoding_, SamplingRate, FrameMilliseconds, SamplesPerFrame, recognitionTarget_));
    } else {
        recorder.reset(new MicRecorder(encoding_, SamplingRate, FrameMilliseconds, SamplesPerFrame,
                                       parameters.GetAudioInputDevice(), parameters.GetRecordingDelaytime()));
    }
    boost::shared_ptr<RecorderThread> recording(new RecorderThread(recorder));
    recording->SetListener(this);
    // Made before anything runs, so a recorder that fails at once finds it to tear down.
    boost::shared_ptr<RecognizerHelper> recognizer(new RecognizerHelper(held));
    recognizer->SetListener(this);
    {
        // All four pointers are published before anything starts, so the first callback from the
        // buffer, the recorder or the helper finds them.
        boost::lock_guard<boost::mutex> lock(mutex_);
        parameters_ = held;
        voiceBuffer_ = buffer;
        recorderThread_ = recording;
        recognizerHelper_ = recognizer;
    }

    // The buffer starts before the recorder, so the first recorded block has a running buffer to
    // go to.
    buffer->Start();
    StartRecording(*recording);
    // A recorder that fails at once reaches OnError, which sets `finished_`; in that case the
    // helper is not prepared.
    if (finished_) {
        return;
    }
    // Refused with 2000 when a teardown has destroyed it in the meantime.
    recognizer->Prepare();
}

void OrvaneController::StartRecording(RecorderThread& recording) { recording.Start(); }

bool OrvaneController::CheckErrorAndState(int mask) const
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    return (state_ & mask) != 0;
}

bool OrvaneController::CountTimeouts(uint64_t samples)
{
    // Without detection, every sample counts toward the recording time-out, which then just limits
    // the recording length. The sentence time-out is counted only after detected speech has
    // started.
    if (detection_ && speechStartSeen_) {
        samplesInSpeech_ += samples;
    } else {
        samplesBeforeSpeech_ += samples;
    }
    // For example, a 10000 ms time-out is 160000 samples, which is 500 blocks of 320 samples.
    if (recognitionTimeout_ > 0 && samplesBeforeSpeech_ >= recognitionTimeout_) {
        // Once stopping or failed, the block is just dropped; no second stop or error is raised.
        if (!CheckErrorAndState(Starting | Connected)) {
            return false;
        }
        if (!detection_ || speechStartSeen_) {
            RequestStop();
        } else {
            // With detection on, running out of time before speech starts is an error and not a
            // normal stop.
            OnError(Error::SpeechStartNotDetected(encoding_));
        }
        return false;
    }
    if (samplesInSpeech_ > 0 && samplesInSpeech_ >= sentenceTimeout_) {
        if (!CheckErrorAndState(Starting | Connected)) {
            return false;
        }
        if (!detection_ || speechEndSeen_) {
            RequestStop();
        } else {
            OnError(Error::SpeechEndNotDetected(encoding_));
        }
        return false;
    }
    return true;
}

bool OrvaneController::OnRecordVoice(boost::shared_ptr<DataBuffer> block)
{
    // A block shorter than one 16-bit sample, or any block arriving after the recognition
    // finished, is refused.
    if (!block || block->GetSize() < 2 || block->GetData() == nullptr || finished_) {
        return false;
    }
    // The size is in bytes and the samples are 16-bit, so 640 bytes is 320 samples.
    const uint32_t count = block->GetSize() / 2;
    // With server-side detection the client counts no time-outs; the server decides when the
    // speech ends.
    if (!serverVad_ && !CountTimeouts(count)) {
        return false;
    }
    // The atomic listener is read once into a local, so a concurrent Teardown that clears it
    // cannot cause a null call between the test and the use.
    OrvaneListener* const listener = listener_;
    if (listener == nullptr) {
        return false;
    }
    const boost::shared_ptr<VoiceBuffer> buffer = GetVoiceBuffer();
    if (notifyRecord_ && buffer) {
        listener->Record(reinterpret_cast<short*>(block->GetData()), count);
    }
    if (buffer) {
        buffer->Input(block);
    }
    return true;
}

void OrvaneController::OnFinishRecording(Orvane::Exception* error)
{
    // A recorder that ends without an error, such as at the end of a file, asks for a normal stop
    // from the recording.
    if (error != nullptr) {
        OnError(error);
    } else {
        RequestStop();
    }
}

void OrvaneController::OnVoiceBufferError(Orvane::Exception* error) { OnError(error); }

void OrvaneController::RecognitionError(Orvane::Exception* error) { OnError(error); }

// From here on, CountTimeouts adds samples to the in-speech count, so the sentence time-out starts
// running.
void OrvaneController::OnDetectVoiceStart() { speechStartSeen_ = true; }

void OrvaneController::OnDetectVoiceEnd()
{
    if (serverVad_) {
        return;
    }
    // Seen before the stop is asked for: the sentence time-out must not fire in between.
    speechEndSeen_ = true;
    RequestStop();
}

void OrvaneController::OnNoiseReductionData(boost::shared_ptr<DataBuffer> block)
{
    OrvaneListener* const listener = listener_;
    if (block && block->GetSize() >= 2 && notifyRecord_ && listener != nullptr) {
        listener->RecordNR(reinterpret_cast<short*>(block->GetData()), block->GetSize() / 2);
    }
}

void OrvaneController::Prepared(Orvane::Exception* error)
{
    // The recognition was stopped or failed while preparing; nobody will report this error, so it
    // is released here.
    if (!CheckErrorAndState(Starting)) {
        if (error != nullptr) {
            error->Release();
        }
        return;
    }
    if (error != nullptr) {
        OnError(error);
        return;
    }
    // Set before the worker starts, so that a stop arriving meanwhile will send StopRecording and
    // not treat the recognition as unconnected.
    connected_ = true;
    StartWorker([this] { HandleConnect(); });
}

void OrvaneController::HandleConnect()
{
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A stop, failure or teardown that came first leaves the state changed, and the connection
        // is then not announced.
        if (state_ != Starting) {
            return;
        }
        state_ = Connected;
    }
    OrvaneListener* const listener = listener_;
    if (listener != nullptr) {
        listener->Connected();
    }
    const boost::shared_ptr<RecognizerHelper> recognizer = GetRecognizerHelper();
    if (recognizer) {
        // The helper starts reading the voice buffer only after the listener has been told that
        // the connection exists.
        recognizer->Start(GetVoiceBuffer());
    }
}

bool OrvaneController::RequestStop(StopCause cause)
{
    bool stop = false;
    bool abort = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if ((state_ & (Starting | Connected)) == 0) {
            return false;
        }
        const bool application = cause != RecordingEnded;
        // Only the first stop sets the cause; for example, an ApplicationCancel after a
        // RecordingEnded does not turn the stop into a cancel.
        if (stopState_ == NoStop) {
            cancel_ = cause == ApplicationCancel;
            applicationStop_ = application;
            stopState_ = StopRequested;
            stop = true;
        } else if (application && !applicationStop_) {
            // The recording ended by itself first. Once everything is sent, the end
            // of sending has left the completion to the server: the recognition is aborted
            // now. Before that, the end of sending reads the flag itself.
            applicationStop_ = true;
            abort = pushFinished_ && WaitsForServer();
        }
    }
    if (stop) {
        StartWorker([this] { HandleStopRequest(); });
    } else if (abort) {
        StartWorker([this] { HandleFinishPushSpeech(); });
    }
    return stop;
}

// True only with server-side detection, a file target and non-continuous mode.
bool OrvaneController::WaitsForServer() const { return serverVad_ && !recognitionTarget_.empty() && !continuous_; }

void OrvaneController::HandleStopRequest()
{
    if (!CheckErrorAndState(Starting | Connected)) {
        return;
    }
    const boost::shared_ptr<RecorderThread> recording = GetRecorderThread();
    if (recording) {
        // The recorder is stopped before the buffer, so no new block arrives after the buffer
        // stops.
        recording->Stop();
    }
    // Stopped without discarding, so audio already buffered still goes to the sender.
    StopVoiceBuffer(false);
    if (connected_) {
        OrvaneListener* const listener = listener_;
        if (listener != nullptr) {
            listener->StopRecording();
        }
    } else if (cancel_) {
        // Nothing reached the server yet: a cancel ends the recognition without an error.
        FinishCancelled();
    } else {
        // Stopped before the helper reported it was prepared, and not by a cancel: this is
        // reported as a connection failure.
        OnError(Error::CannotConnect(encoding_, "終端検出までに接続が確立出来ませんでした。"));
    }
}

void OrvaneController::FinishPushSpeech()
{
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // Recorded under the lock, so a later application stop in RequestStop can see that
        // everything was sent and abort.
        pushFinished_ = true;
        if (serverVad_) {
            // A file read once to its end leaves the completion to the server; every other
            // end of sending aborts.
            if (WaitsForServer() && !applicationStop_) {
                return;
            }
        } else {
            // With client-side detection, only a connected recognition moves to Finishing; a
            // stopped or failed one sends no end of input.
            if (state_ != Connected) {
                return;
            }
            state_ = Finishing;
        }
    }
    StartWorker([this] { HandleFinishPushSpeech(); });
}

void OrvaneController::HandleFinishPushSpeech()
{
    if (serverVad_) {
        if (!CheckErrorAndState(Starting | Connected)) {
            return;
        }
        // The server detects the sentences and has sent their results: nothing is left to
        // ask for.
        EndInput(true);
        return;
    }
    if (!CheckErrorAndState(Finishing)) {
        return;
    }
    // The end of input aborts only for a cancel; a plain stop lets the server finish and send the
    // final result.
    EndInput(cancel_);
}

void OrvaneController::EndInput(bool abort)
{
    const boost::shared_ptr<RecognizerHelper> recognizer = GetRecognizerHelper();
    try {
        // When the helper declines the end of input or is already gone, nothing more is done here.
        if (!recognizer || !recognizer->EndInput(abort)) {
            return;
        }
    } catch (...) {
        OnError(CaughtError(encoding_));
        return;
    }
    if (abort) {
        // Results read before the Abort's answer still wait for the notification thread:
        // the completion comes behind them.
        const boost::weak_ptr<OrvaneController> self = shared_from_this();
        recognizer->AfterReceived([self] {
            const boost::shared_ptr<OrvaneController> controller = self.lock();
            if (controller) {
                controller->FinishRecognition();
            }
        });
    }
}

void OrvaneController::RecognitionResult(Orvane::Result::Nbest* result)
{
    // With server-side detection every result is passed on; otherwise ResultWanted filters them by
    // state and cancel.
    if (!serverVad_ && !ResultWanted()) {
        return;
    }
    OrvaneListener* const listener = listener_;
    if (listener != nullptr) {
        listener->Recognize(result);
    }
}

bool OrvaneController::ResultWanted() const
{
    // A cancel abandons the final result, also one the server sent before its answer to the
    // Abort.
    boost::lock_guard<boost::mutex> lock(mutex_);
    return (state_ & (Connected | Finishing)) != 0 && !cancel_;
}

void OrvaneController::TempPoint(double time, Orvane::Result::Nbest* result)
{
    OrvaneListener* const listener = listener_;
    if (listener != nullptr) {
        listener->TempResult(time, result);
    }
}

void OrvaneController::SentenceEnd()
{
    OrvaneListener* const listener = listener_;
    if (listener != nullptr) {
        listener->SentenceEnd();
    }
}

void OrvaneController::FinishRecognition()
{
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // A server's completion while the client still streams ends the recognition too.
        const int accepted = serverVad_ ? Connected : (Connected | Finishing);
        if ((state_ & accepted) == 0) {
            return;
        }
        state_ = Completing;
        // Set together with the state, so that later blocks and errors are ignored.
        finished_ = true;
    }
    StartWorker([this] { HandleCompleted(); });
}

void OrvaneController::FinishCancelled()
{
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if ((state_ & (Starting | Connected)) == 0) {
            return;
        }
        state_ = Completing;
        finished_ = true;
    }
    // Called directly and not through a worker, because the stop request is already running on
    // one.
    HandleCompleted();
}

void OrvaneController::HandleCompleted()
{
    cancel_ = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // An error or teardown in between has changed the state, and that path does the reporting
        // instead.
        if (state_ != Completing) {
            return;
        }
        state_ = Idle;
    }
    // The helper's teardown stops the recorder and the voice buffer (discarding) and
    // destroys the recognizer helper.
    ReportCompleted(nullptr);
}

void OrvaneController::OnError(Orvane::Exception* error)
{
    // The first error ends the recognition; each later one, and any error after a completion, is
    // only released.
    if (error == nullptr) {
        return;
    }
    // Errors made for UTF-8 (filters, recording thread) reach a Shift_JIS helper converted.
    error = Error::Adopt(encoding_, error);
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        if (finished_) {
            error->Release();
            return;
        }
        // Finished with the state change: later errors and recorded blocks are dropped.
        state_ = Failed;
        finished_ = true;
    }
    StartWorker([this, error] { HandleError(error); });
}

void OrvaneController::HandleError(Orvane::Exception* error)
{
    cancel_ = false;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        // The state goes back to Idle whatever it was before, so a new Start can be accepted
        // afterwards.
        state_ = Idle;
    }
    ReportCompleted(error);
}

void OrvaneController::ReportCompleted(Orvane::Exception* error)
{
    OrvaneListener* const listener = listener_;
    // The exchange lets just one caller through per recognition; the error is released on every
    // path, so it never leaks.
    if (completionReported_.exchange(true) || listener == nullptr) {
        if (error != nullptr) {
            error->Release();
        }
        return;
    }
    // The listener reads the error during the call; it is released here afterwards.
    try {
        // The listener's exceptions are dropped, because nothing could catch them on a worker
        // thread.
        listener->Completed(error);
    } catch (...) {
    }
    if (error != nullptr) {
        error->Release();
    }
}

void OrvaneController::StopVoiceBuffer(bool discard)
{
    const boost::shared_ptr<VoiceBuffer> buffer = GetVoiceBuffer();
    if (buffer) {
        buffer->Stop(discard);
    }
}

void OrvaneController::Teardown()
{
    // Cleared first, so no listener call starts after the teardown begins; calls already running
    // keep their local copy.
    listener_ = nullptr;
    {
        boost::lock_guard<boost::mutex> lock(mutex_);
        finished_ = true;
        // Failed makes every pending worker return at its state check without reporting.
        state_ = Failed;
    }
    // Each step runs even when an earlier one fails: the recognizer helper is always
    // destroyed, so no thread or connection outlives the recognition.
    try {
        const boost::shared_ptr<RecorderThread> recording = GetRecorderThread();
        if (recording) {
            recording->Stop();
        }
    } catch (Orvane::Exception* error) {
        error->Release();
    } catch (...) {
    }
    try {
        StopVoiceBuffer(true);
    } catch (Orvane::Exception* error) {
        error->Release();
    } catch (...) {
    }
    try {
        const boost::shared_ptr<RecognizerHelper> recognizer = GetRecognizerHelper();
        if (recognizer) {
            recognizer->Destroy();
        }
    } catch (Orvane::Exception* error) {
        error->Release();
    } catch (...) {
    }
}

void OrvaneController::StartWorker(const boost::function<void()>& body)
{
    // The copy of `self` keeps the controller alive until the worker ends; it needs the controller
    // to be owned by a shared pointer.
    const boost::shared_ptr<OrvaneController> self = shared_from_this();
    try {
        // std::thread hands its record to the new thread, which runs the body and frees it:
        // the body is destroyed where it ran, not by whichever side lets go last.
        std::thread worker([self, body] { self->RunWorker(body); });
        worker.detach();
    } catch (const std::exception&) {
        // No thread to be had: the work runs here rather than never.
        RunWorker(body);
    }
}

void OrvaneController::RunWorker(const boost::function<void()>& body)
{
    try {
        body();
    } catch (const boost::thread_interrupted&) {
    } catch (...) {
        // OnError itself may throw, for example when memory runs out; nothing may leave a detached
        // thread, because an uncaught exception there calls std::terminate.
        try {
            OnError(CaughtError(encoding_));
        } catch (...) {
        }
    }
}

} // namespace Helper
} // namespace Orvane
