#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// An HTTP GET whose blocking calls (connecting, reading) run on a thread of
// their own while the caller waits for them, for a cancel or for its time-out,
// whichever comes first. The web stream's own cancel and time-outs are not
// enough everywhere: WinINet under Wine neither ends a call that waits for a
// silent server when its handle is closed from another thread, nor applies its
// receive time-out, so a cancelled download, and with it a quit, would wait
// for ever.
//
// Once a wait was cut short the stream is done: every later call fails at once.
// The call thread is then asked to end; where the platform cannot be relied on
// to end the call (HostSystem::webCallsEndOnCancel), it is left to finish alone,
// owning the stream, and the end of the process stops it.
class InterruptibleWebStream : public juce::InputStream
{
public:
    // Starts the call thread; nothing is sent before connect(). timeoutMs
    // bounds each call: a connect that has no reply, or a read that has no
    // data, within it fails. Redirects are not followed: a redirect is the
    // reply, and getRedirectLocation() says where it points.
    InterruptibleWebStream (const juce::URL& url, const juce::String& extraHeaders, int timeoutMs);

    // Ends the call thread (see above); returns at once after a cut-short wait.
    ~InterruptibleWebStream() override;

    // Sends the request and waits for the reply's headers. False when no reply
    // came: refused, failed, timed out or cancelled.
    bool connect();

    // Ends the call being waited for, and every later one, at once; any
    // thread, any time, any number of times.
    void cancel();

    // What the reply said; meaningful after a connect() that returned true.
    int getStatusCode() const;

    // The reply's Location header as sent, or empty; meaningful after a
    // connect() that returned true.
    juce::String getRedirectLocation() const;

    // True after a failed connect or read, a time-out or a cancel: the data
    // read, if any, may not be all there is.
    bool isError() const;

    // The length the reply announced, or -1.
    juce::int64 getTotalLength() override;

    // Reads up to bytesToRead bytes, waiting for at least one; 0 at the end
    // of the data and after a failure, time-out or cancel.
    int read (void* destination, int bytesToRead) override;

    bool isExhausted() override;
    juce::int64 getPosition() override;

    // A web stream cannot go back; going forward is not needed.
    bool setPosition (juce::int64 newPosition) override;

private:
    struct CallThread;

    std::shared_ptr<CallThread> callThread;
    const int timeoutMs;
    juce::int64 position = 0;
    bool exhausted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterruptibleWebStream)
};
