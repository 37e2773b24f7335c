#pragma once

#include "service/OpenAIClient.h"

#include <map>
#include <mutex>

class ChatConnectionTracker;
class ChatJobTracker;
class ChatServiceSettings;

/** Audio uploads to the service's storage: asks the service for an upload address, sends the
    file there, and remembers what it uploaded for the client's lifetime so that a later request
    with the same file does not send it again.

    Threading: upload runs on the calling worker; uploadAsync queues a pool job (listed as upload
    work, which a new turn does not cancel) whose progress and result are posted to the message
    thread. The cache of uploaded files lives under its own lock. */
class AudioAttachmentUploader
{
public:
    AudioAttachmentUploader (ChatServiceSettings& settings, ChatJobTracker& jobs, ChatConnectionTracker& connections);

    bool upload (const juce::File& file, const juce::String& format, juce::String& storagePath,
                 juce::String& error, OpenAIClient::UploadProgress progress);

    void uploadAsync (const juce::File& file, const juce::String& format,
                      OpenAIClient::UploadProgressCallback onProgress, OpenAIClient::UploadDoneCallback onDone,
                      OpenAIClient::CancelFlag cancelFlag);

    /** Full path + "|" + size in bytes. */
    static juce::String keyFor (const juce::File& file);
    void remember (const juce::File& file, const juce::String& storagePath);
    juce::String lookup (const juce::File& file) const;

private:
    class Job;

    /** Asks the service where the file may go; false with error set when it gave no address. */
    bool requestUploadAddress (const juce::File& file, const juce::String& format, juce::String& uploadUrl,
                               juce::String& path, juce::String& error);
    bool isAllowedUploadUrl (const juce::String& url) const;

    ChatServiceSettings& settings;
    ChatJobTracker& jobs;
    ChatConnectionTracker& connections;

    mutable std::mutex cacheLock;
    std::map<juce::String, juce::String> uploaded;

    JUCE_DECLARE_NON_COPYABLE (AudioAttachmentUploader)
};
