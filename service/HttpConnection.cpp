/*
 * Wraps one libcurl easy handle, driven through its own multi handle, as a juce InputStream for a
 * single HTTP request. connect configures the handle and pumps the transfer until a final
 * response's headers are complete. read then pumps again whenever its buffer is empty, so body
 * bytes arrive only as the caller asks for them. cancel may come from another thread: it sets an
 * atomic flag and wakes the poll, and the write and progress callbacks abort the transfer once
 * they see it. Header lines are parsed as they arrive and reset on each new status line, so only
 * the last response counts.
 */
#include "service/HttpConnection.h"

#include "base/Utf8Text.h"
#include "service/ServiceEndpoints.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <string>

namespace
{
    void initialiseCurlOnce()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }

    // libcurl and OpenSSL are set up when the module loads, on the thread loading it, before any
    // worker exists: their global set-up is not safe beside other threads using them, and the
    // per-thread state OpenSSL makes while setting up would otherwise belong to whichever pool
    // thread made the first request, and be lost when that thread ends.
    const struct CurlAtLoad
    {
        CurlAtLoad() { initialiseCurlOnce(); }
    } curlAtLoad;

    bool isRedirectStatus (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // Longest time one wait inside libcurl may block; cancel() interrupts it anyway.
    constexpr int pollSliceMs = 250;
}

struct HttpConnection::Impl
{
    // call_once makes this a no-op after the initialisation done at load time.
    Impl (const juce::String& u, Options o) : url (u.toStdString()), options (std::move (o))
    {
        initialiseCurlOnce();
        easy = curl_easy_init();
        multi = curl_multi_init();
    }

    ~Impl()
    {
        // The easy handle leaves the multi before either is cleaned up, and the header list is
        // freed last because the easy handle points at it until then.
        if (multi != nullptr && easy != nullptr && added)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        if (headerList != nullptr)
            curl_slist_free_all (headerList);
    }

    //==============================================================================
    bool configure()
    {
        if (easy == nullptr || multi == nullptr)
            return false;

        // Nothing is sent where others on the way could read it, and a redirect may not leave
        // https (loopback development services do not redirect).
        if (! ServiceEndpoints::isSecureAddress (juce::String::fromUTF8 (url.c_str())))
            return false;

        const auto timeoutMs = (long) juce::jmax (0, options.timeoutMs);
        // Rounds up to whole seconds: 30000 ms gives 30 and 1500 ms gives 2.
        const auto stallSeconds = (timeoutMs + 999) / 1000;
        const auto method = options.method.toUpperCase();
        // Any method other than GET and HEAD sends a body, even an empty one. A GET with a body is
        // sent as a POST whose verb is then replaced by the custom request.
        const auto hasBody = options.body.getSize() > 0 || (method != "GET" && method != "HEAD");

        // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters off the main
        // thread.
        bool ok = curl_easy_setopt (easy, CURLOPT_URL, url.c_str()) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) options.maxRedirects) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Impl::writeCallback) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HEADERFUNCTION, &Impl::headerCallback) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_HEADERDATA, this) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, &Impl::progressCallback) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_XFERINFODATA, this) == CURLE_OK
               && curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;

        // A zero timeout sets none of these limits. Otherwise the connect phase gets the full
        // timeout, and a transfer slower than 1 byte per second for stallSeconds is aborted, so a
        // long stream may run on as long as bytes keep coming.
        if (ok && timeoutMs > 0)
            ok = curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) == CURLE_OK
              && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK
              && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK;

        if (ok && hasBody)
        {
            ok = curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
              && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) options.body.getSize()) == CURLE_OK
              && curl_easy_setopt (easy, CURLOPT_POSTFIELDS, options.body.getData()) == CURLE_OK;
            if (ok && method != "POST")
                ok = curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, method.toRawUTF8()) == CURLE_OK;
        }
        else if (ok && method != "GET")
        {
            ok = curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, method.toRawUTF8()) == CURLE_OK;
        }

        if (ok)
        {
            // Blank lines, such as the one after the final CR LF, are skipped.
            for (auto& line : juce::StringArray::fromLines (options.headers))
                if (line.trim().isNotEmpty())
                    headerList = curl_slist_append (headerList, line.toRawUTF8());

            if (headerList != nullptr)
                ok = curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK;
        }

        if (ok)
            added = curl_multi_add_handle (multi, easy) == CURLM_OK;

        return ok && added;
    }

    /** Runs the transfer until `enough` holds, the transfer ends, or the request is cancelled. */
    template <typename Condition>
    void pumpUntil (Condition enough)
    {
        while (! cancelled.load() && ! finished)
        {
            // stopWhen is turned into a cancel, so connect and read treat both the same way.
            if (options.stopWhen != nullptr && options.stopWhen())
            {
                cancelled.store (true);
                return;
            }

            int running = 0;
            const auto mc = curl_multi_perform (multi, &running);

            int queued = 0;
            while (auto* msg = curl_multi_info_read (multi, &queued))
            {
                // Only this easy handle's completion counts; result keeps its libcurl code for
                // hasFailed.
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                {
                    finished = true;
                    result = msg->data.result;
                }
            }

            if (mc != CURLM_OK)
            {
                finished = true;
                result = CURLE_FAILED_INIT;
            }

            // enough is tested after each perform and before waiting, so data already delivered
            // ends the loop at once.
            if (finished || enough())
                return;

            // Waits up to one slice for socket activity; curl_multi_wakeup from cancel ends the
            // wait early.
            curl_multi_poll (multi, nullptr, 0, pollSliceMs, nullptr);
        }
    }

    //==============================================================================
    static size_t writeCallback (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        // Returning fewer bytes than offered makes libcurl abort the transfer.
        if (self.cancelled.load())
            return 0;

        const auto bytes = size * count;
        self.buffer.append (data, bytes);
        return bytes;
    }

    static size_t headerCallback (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<Impl*> (user);
        const auto bytes = size * count;
        self.takeHeaderLine (Utf8Text::fromBytes (data, bytes));
        return bytes;
    }

    static int progressCallback (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto& self = *static_cast<Impl*> (user);
        // A nonzero return aborts the transfer, either on cancel or when the progress callback
        // returns false; progress is reported only when the uploaded count changes.
        if (self.cancelled.load())
            return 1;

        if (self.progress != nullptr && uploaded != self.lastReportedUpload)
        {
            self.lastReportedUpload = uploaded;
            if (! self.progress ((juce::int64) uploaded, (juce::int64) self.options.body.getSize()))
            {
                self.abortedByProgress = true;
                return 1;
            }
        }
        return 0;
    }

    void takeHeaderLine (const juce::String& raw)
    {
        auto line = raw.trimEnd();

        if (line.startsWithIgnoreCase ("HTTP/"))
        {
            // A new response begins: an interim 1xx answer or a redirect was followed.
            status = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            headers.clear();
            headersComplete = false;
            return;
        }

        if (line.isEmpty())
        {
            // A redirect that libcurl will follow, or a 1xx interim answer, leaves the headers
            // incomplete; the next status line starts over.
            const bool redirectFollowed = options.maxRedirects > 0 && isRedirectStatus (status)
                                          && headers.containsKey ("Location");
            if (status >= 200 && ! redirectFollowed)
                headersComplete = true;
            return;
        }

        if (! line.containsChar (':'))
            return;

        // A value never carries a line break onward into anything built from it.
        auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        auto value = line.fromFirstOccurrenceOf (":", false, false).removeCharacters ("\r\n").trim();
        auto previous = headers.getValue (name, {});
        // Repeated names are joined with commas: values a and b under one name give "a,b".
        headers.set (name, previous.isNotEmpty() ? previous + "," + value : value);
    }

    //==============================================================================
    std::string url;
    Options options;

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    bool added = false;

    std::atomic<bool> cancelled { false };
    bool connectCalled = false;
    bool finished = false;
    bool abortedByProgress = false;
    // result is meaningful only once finished is set.
    CURLcode result = CURLE_OK;

    int status = 0;
    bool headersComplete = false;
    juce::StringPairArray headers;

    ProgressCallback progress;
    // Starts at -1 so the first callback is reported, even with zero bytes uploaded.
    curl_off_t lastReportedUpload = -1;

    std::string buffer;
    // bufferPos marks how much of buffer read has already handed out; position counts every byte
    // handed out since connecting.
    size_t bufferPos = 0;
    juce::int64 position = 0;
};

//==============================================================================
HttpConnection::HttpConnection (const juce::String& url, Options options)
    : impl (std::make_unique<Impl> (url, std::move (options)))
{
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::connect (ProgressCallback progress)
{
    auto& d = *impl;
    // A repeated call does not reconnect; it reports whether the first call got a status and was
    // not cancelled or aborted.
    if (d.connectCalled)
        return d.status > 0 && ! d.cancelled.load() && ! d.abortedByProgress;

    d.connectCalled = true;
    d.progress = std::move (progress);

    if (! d.configure())
    {
        // Marks the transfer finished so that read and isExhausted treat the connection as ended.
        d.finished = true;
        d.result = CURLE_FAILED_INIT;
        return false;
    }

    d.pumpUntil ([&d] { return d.headersComplete; });

    if (d.cancelled.load() || d.abortedByProgress)
        return false;

    // A transfer that ended before its headers were complete still counts as connected if a status
    // was seen.
    return d.status > 0 && (d.headersComplete || d.finished);
}

int HttpConnection::getStatusCode() const noexcept
{
    // Reads 0 while headers are still arriving, so an interim 1xx or followed redirect status is
    // never reported.
    return impl->headersComplete || impl->finished ? impl->status : 0;
}

juce::StringPairArray HttpConnection::getResponseHeaders() const
{
    return impl->headers;
}

juce::String HttpConnection::getResponseHeader (const juce::String& name) const
{
    return impl->headers.getValue (name, {});
}

void HttpConnection::cancel()
{
    impl->cancelled.store (true);
    if (impl->multi != nullptr)
        curl_multi_wakeup (impl->multi);
}

bool HttpConnection::isCancelled() const noexcept
{
    return impl->cancelled.load();
}

bool HttpConnection::hasFailed() const noexcept
{
    return impl->cancelled.load() || impl->abortedByProgress || (impl->finished && impl->result != CURLE_OK);
}

juce::int64 HttpConnection::getTotalLength()
{
    // Connects lazily; libcurl gives -1 when the server sent no length.
    if (! impl->connectCalled)
        connect();

    curl_off_t length = -1;
    if (impl->easy != nullptr && curl_easy_getinfo (impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        return (juce::int64) length;
    return -1;
}

bool HttpConnection::isExhausted()
{
    auto& d = *impl;
    return d.connectCalled && (d.finished || d.cancelled.load()) && d.bufferPos >= d.buffer.size();
}

int HttpConnection::read (void* destBuffer, int maxBytesToRead)
{
    auto& d = *impl;
    if (! d.connectCalled && ! connect())
        return 0;

    if (maxBytesToRead <= 0)
        return 0;

    if (d.bufferPos >= d.buffer.size())
    {
        d.buffer.clear();
        d.bufferPos = 0;
        // Blocks until new body bytes arrive, the transfer ends or it is cancelled.
        d.pumpUntil ([&d] { return ! d.buffer.empty(); });
    }

    // A cancelled connection reads as ended, even if bytes remain buffered.
    if (d.cancelled.load())
        return 0;

    const auto available = d.buffer.size() - d.bufferPos;
    const auto count = juce::jmin (available, (size_t) maxBytesToRead);
    if (count > 0)
        std::memcpy (destBuffer, d.buffer.data() + d.bufferPos, count);

    d.bufferPos += count;
    d.position += (juce::int64) count;
    return (int) count;
}

juce::int64 HttpConnection::getPosition()
{
    return impl->position;
}

bool HttpConnection::setPosition (juce::int64 newPosition)
{
    // Only forward seeks are possible, done by reading and discarding: going from 100 to 10000
    // reads 4096, 4096 and 1708 bytes.
    if (newPosition < impl->position)
        return false;

    char scratch[4096];
    while (impl->position < newPosition)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) sizeof (scratch), newPosition - impl->position);
        if (read (scratch, wanted) <= 0)
            return false;
    }
    return true;
}
