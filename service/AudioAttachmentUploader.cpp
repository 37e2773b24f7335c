/*
 * Uploads an attached audio file to the service's storage in two requests: a JSON request for an
 * upload address and storage path, then a PUT of the whole file to that address. upload does both
 * on the calling thread and reports through out-parameters; uploadAsync runs it in a pool Job that
 * posts progress and the result to the message thread through the job tracker. Connections end
 * through the connection tracker, and successful uploads are cached under keyFor's path-and-size
 * key.
 */
#include "service/AudioAttachmentUploader.h"

#include "base/JsonText.h"
#include "base/Utf8Text.h"
#include "service/ChatConnectionTracker.h"
#include "service/ChatJobTracker.h"
#include "service/ChatServiceSettings.h"
#include "service/HttpConnection.h"
#include "service/ServiceEndpoints.h"

namespace
{
    juce::String unreachableText (int status)
    {
        // The callers pass 0 when no connection opened and the HTTP status otherwise, so the text
        // ends in "(0)" or, for example, "(502)".
        return "Couldn't reach Tonehaven. Please try again in a moment. (" + juce::String (status) + ")";
    }

    // The text a failed upload-URL answer carries: "error" as a string, else "error"."message".
    juce::String errorTextOf (const juce::String& body)
    {
        auto parsed = JsonText::parse (body);
        auto error = parsed["error"];
        // When "error" is neither a string nor an object the result is empty, and
        // requestUploadAddress falls back to unreachableText.
        if (error.isString())
            return error.toString();
        if (error.isObject())
            return error["message"].toString();
        return {};
    }
}

/** One upload started by the window when a file is attached. */
class AudioAttachmentUploader::Job final : public juce::ThreadPoolJob
{
public:
    Job (AudioAttachmentUploader& uploader, const juce::File& f, const juce::String& fmt,
         OpenAIClient::UploadProgressCallback progressCb, OpenAIClient::UploadDoneCallback doneCb,
         OpenAIClient::CancelFlag flag)
        : juce::ThreadPoolJob ("OpenAIClient::AudioUploadJob"), owner (uploader), file (f), format (fmt),
          onProgress (std::move (progressCb)), onDone (std::move (doneCb)), cancelFlag (std::move (flag))
    {
    }

    JobStatus runJob() override
    {
        // A job cancelled before it runs skips the upload but still unlists itself, as every
        // finishing path must.
        if (! isCancelled())
            upload();

        owner.jobs.release (this);
        return jobHasFinished;
    }

private:
    bool isCancelled() const { return cancelFlag != nullptr && cancelFlag->load(); }

    void upload()
    {
        auto progress = [this] (double fraction)
        {
            // Once the pool asks the job to exit or the caller sets its flag, false goes back
            // through upload's listener as the connection's progress answer.
            if (shouldExit() || isCancelled())
                return false;

            const int percent = (int) (100.0 * fraction);
            // Only whole-percent changes are posted: fractions 0.431 and 0.438 both give 43, so
            // the second returns without posting; the -1 start makes the first call post even at
            // 0.
            if (lastPercent->exchange (percent) == percent)
                return true;

            if (onProgress != nullptr)
                owner.jobs.postIfAlive ([cb = onProgress, fraction] { cb (fraction); });
            return true;
        };

        juce::String storagePath, error;
        const bool ok = owner.upload (file, format, storagePath, error, progress);
        // Only a successful upload enters the cache, so lookup finds it for a later request with
        // the same file.
        if (ok)
            owner.remember (file, storagePath);

        // Nothing is posted after an exit request or cancel, and postIfAlive still drops a result
        // once the client has shut down.
        if (! shouldExit() && ! isCancelled() && onDone != nullptr)
            owner.jobs.postIfAlive ([cb = onDone, ok, storagePath, error] { cb (ok, storagePath, error); });
    }

    AudioAttachmentUploader& owner;
    const juce::File file;
    const juce::String format;
    const OpenAIClient::UploadProgressCallback onProgress;
    const OpenAIClient::UploadDoneCallback onDone;
    const OpenAIClient::CancelFlag cancelFlag;
    std::shared_ptr<std::atomic<int>> lastPercent = std::make_shared<std::atomic<int>> (-1);
};

//==============================================================================
AudioAttachmentUploader::AudioAttachmentUploader (ChatServiceSettings& s, ChatJobTracker& j, ChatConnectionTracker& c)
    : settings (s), jobs (j), connections (c)
{
}

juce::String AudioAttachmentUploader::keyFor (const juce::File& file)
{
    // A file that changes size gets a new key, so "/a/take.wav|1048576" stops matching once it
    // grows; a same-size edit keeps the key.
    return file.getFullPathName() + "|" + juce::String (file.getSize());
}

void AudioAttachmentUploader::remember (const juce::File& file, const juce::String& storagePath)
{
    // An empty path is never stored, so an empty lookup result always means no cached upload.
    if (storagePath.isEmpty())
        return;

    std::lock_guard<std::mutex> l (cacheLock);
    uploaded[keyFor (file)] = storagePath;
}

juce::String AudioAttachmentUploader::lookup (const juce::File& file) const
{
    std::lock_guard<std::mutex> l (cacheLock);
    auto it = uploaded.find (keyFor (file));
    return it != uploaded.end() ? it->second : juce::String();
}

void AudioAttachmentUploader::uploadAsync (const juce::File& file, const juce::String& format,
                                           OpenAIClient::UploadProgressCallback onProgress,
                                           OpenAIClient::UploadDoneCallback onDone, OpenAIClient::CancelFlag cancelFlag)
{
    // The tracker owns the job from here and runJob unlists it; listing it as Upload keeps it out
    // of cancelChat's reach.
    jobs.submit (new Job (*this, file, format, std::move (onProgress), std::move (onDone), std::move (cancelFlag)),
                 ChatWorkKind::Upload);
}

bool AudioAttachmentUploader::isAllowedUploadUrl (const juce::String& url) const
{
    // The file goes only where a third party cannot read it on the way: an https address, or
    // the configured service itself (a loopback service in development).
    if (url.startsWithIgnoreCase ("https://") && url.length() > 8)
        return true;

    const auto& serviceOrigin = settings.getServiceOrigin();
    return serviceOrigin.isNotEmpty() && url.startsWithIgnoreCase (serviceOrigin + "/");
}

bool AudioAttachmentUploader::requestUploadAddress (const juce::File& file, const juce::String& format,
                                                    juce::String& uploadUrl, juce::String& path, juce::String& error)
{
    auto* request = new juce::DynamicObject();
    juce::var requestBody (request);
    request->setProperty ("format", format);
    request->setProperty ("sizeBytes", (juce::int64) file.getSize());
    const auto body = JsonText::toString (requestBody);

    HttpConnection::Options options;
    options.headers = "Content-Type: application/json\r\nAuthorization: Bearer " + settings.currentBearerToken() + "\r\n";
    options.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    options.timeoutMs = 15000;

    std::unique_ptr<juce::InputStream> stream (new HttpConnection (settings.getUploadUrlEndpoint(), std::move (options)));
    auto* connection = static_cast<HttpConnection*> (stream.get());

    if (! connection->connect())
    {
        // shutdown deletes the stream even after a failed connect; this connection was never
        // listed, so unlisting finds nothing.
        connections.shutdown (stream);
        error = unreachableText (0);
        return false;
    }

    const auto status = connection->getStatusCode();
    const auto answer = Utf8Text::readAll (*stream);
    connections.shutdown (stream);

    if (status < 200 || status > 299)
    {
        error = errorTextOf (answer);
        if (error.isEmpty())
            error = unreachableText (status);
        return false;
    }

    auto parsed = JsonText::parse (answer);
    uploadUrl = parsed["uploadUrl"].toString();
    path = parsed["path"].toString();
    // A 2xx answer missing either field still fails, with the status as its text.
    if (uploadUrl.isEmpty() || path.isEmpty())
    {
        error = unreachableText (status);
        return false;
    }
    return true;
}

bool AudioAttachmentUploader::upload (const juce::File& file, const juce::String& format, juce::String& storagePath,
                                      juce::String& error, OpenAIClient::UploadProgress progress)
{
    storagePath = {};
    error = {};

    if (! file.existsAsFile())
    {
        error = "The audio file could not be found. Please attach it again.";
        return false;
    }

    if (format != "mp3" && format != "wav")
    {
        error = "Unsupported audio format (only MP3 and WAV are supported).";
        return false;
    }

    if (! ServiceEndpoints::isSecureAddress (settings.getUploadUrlEndpoint()))
    {
        error = ServiceEndpoints::insecureAddressError (settings.getServiceOrigin());
        return false;
    }

    juce::String uploadUrl, path;
    if (! requestUploadAddress (file, format, uploadUrl, path, error))
        return false;

    // The address the service chose is checked on its own, since it need not share the endpoint's
    // origin.
    if (! isAllowedUploadUrl (uploadUrl))
    {
        error = "Tonehaven gave an upload address that is not secure, so the file was not sent.";
        return false;
    }

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        error = "The audio file could not be read. Please attach it again.";
        return false;
    }

    HttpConnection::Options options;
    options.method = "PUT";
    options.headers = juce::String ("Content-Type: ") + (format == "mp3" ? "audio/mpeg" : "audio/wav") + "\r\n";
    options.body = std::move (bytes);
    options.timeoutMs = 60000;
    options.maxRedirects = 0; // a redirect could lead the file past the address check above

    std::unique_ptr<juce::InputStream> stream (new HttpConnection (uploadUrl, std::move (options)));
    auto* connection = static_cast<HttpConnection*> (stream.get());
    // Listed as upload work, so cancelAll can cancel it mid-transfer while cancelChat leaves it
    // alone.
    connections.track (connection, ChatWorkKind::Upload);

    HttpConnection::ProgressCallback listener;
    if (progress != nullptr)
    {
        listener = [&progress] (juce::int64 sent, juce::int64 total)
        {
            // A total below 1 gives no fraction and the transfer goes on; otherwise 512 of 2048
            // bytes reports 0.25, clamped into 0..1.
            if (total < 1)
                return true;
            return progress (juce::jlimit (0.0, 1.0, (double) sent / (double) total));
        };
    }

    // status stays 0 when connect returns false, which yields the "(0)" text below.
    int status = 0;
    if (connection->connect (listener))
    {
        status = connection->getStatusCode();
        Utf8Text::readAll (*stream);
    }
    connections.shutdown (stream);

    if (status >= 200 && status <= 299)
    {
        storagePath = path;
        return true;
    }

    error = unreachableText (status);
    return false;
}
