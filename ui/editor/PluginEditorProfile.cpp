/*
 * Shows the signed-in user in the sidebar's profile area and wires up sign-in and sign-out around
 * it. updateUserProfileUI reads the licence manager. When signed in, it shows the display name,
 * falling back to the email and then to "User", and starts a background download whenever the
 * avatar address differs from the last one loaded. When signed out, it deletes the cached avatar
 * file and shows a placeholder icon. AvatarDownloadJob runs on the shared worker pool and writes
 * the bytes to the avatar cache file on that thread, then passes them to the message thread, which
 * crops them into a 48-pixel circle. wireActivationOverlay connects the sign-in overlay's
 * callbacks to the editor through SafePointers.
 */
#include "ui/editor/PluginEditor.h"

#include "account/ActivationOverlay.h"

#include "base/BrowserOpener.h"
#include "service/HttpConnection.h"
#include "service/ImageDecoding.h"
#include "service/ServiceEndpoints.h"
#include "store/PlatformPaths.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/HiDPIImageComponent.h"

namespace
{
    /** Fetches the user's picture; only a decodable answer with status 200 is kept. Closing the
        window cancels the job, and with it the connection within a quarter of a second. */
    class AvatarDownloadJob final : public juce::ThreadPoolJob
    {
    public:
        using Done = std::function<void (juce::MemoryBlock bytes)>;

        AvatarDownloadJob (juce::String address, Done onDone)
            : juce::ThreadPoolJob ("Tonehaven shared job"), url (std::move (address)), done (std::move (onDone)) {}

        JobStatus runJob() override
        {
            HttpConnection::Options options;
            options.method = "GET";
            // The no-cache headers and the changing _t parameter keep intermediate caches from
            // returning an old picture after the user changes it.
            options.headers = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
            options.timeoutMs = 8000;
            // Lets the connection abort when the pool asks the job to exit, such as when the
            // window closes.
            options.stopWhen = [this] { return shouldExit(); };

            const auto address = juce::URL (url).withParameter ("_t", juce::String (juce::Time::currentTimeMillis())).toString (true);
            HttpConnection connection (address, std::move (options));
            // A failed connection, any status other than 200, or an exit request ends the job
            // without calling done, which leaves the cached file and the shown picture unchanged.
            if (shouldExit() || ! connection.connect() || connection.getStatusCode() != 200)
                return jobHasFinished;

            juce::MemoryBlock bytes;
            connection.readIntoMemoryBlock (bytes);
            // The bytes are decoded here only to check they form an image; done receives only
            // decodable data and decodes it again itself.
            if (! shouldExit() && ! connection.hasFailed()
                && juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()).isValid())
                done (std::move (bytes));
            return jobHasFinished;
        }

    private:
        juce::String url;
        Done done;
    };
}

juce::Image TonehavenAudioProcessorEditor::makeCircularAvatar (const juce::Image& source, int size)
{
    juce::Image out (juce::Image::ARGB, size, size, true);
    if (! source.isValid())
        return out;

    // Centre-crops to a square of the shorter side. A 200×120 picture gives side 120 and an x
    // offset of (200 − 120) / 2 = 40, before resampling and clipping to a circle. An invalid
    // source returns a transparent square.
    const int side = juce::jmin (source.getWidth(), source.getHeight());
    auto square = source.getClippedImage ({ (source.getWidth() - side) / 2, (source.getHeight() - side) / 2, side, side });
    auto scaled = HiDPIImageComponent::resampleByAreaAverage (square, size, size);

    juce::Graphics g (out);
    juce::Path circle;
    circle.addEllipse (0.0f, 0.0f, (float) size, (float) size);
    g.reduceClipRegion (circle);
    g.drawImageAt (scaled, 0, 0);
    return out;
}

juce::Image TonehavenAudioProcessorEditor::decodeAvatarFile() const
{
    const auto file = PlatformPaths::avatarCacheFile();
    // Returns an invalid Image when nothing is cached.
    if (! file.existsAsFile())
        return {};
    return ImageDecoding::loadFile (file);
}

void TonehavenAudioProcessorEditor::setAvatarImage (const juce::Image& image)
{
    avatarPicture = makeCircularAvatar (image, 48);
    if (avatarImage != nullptr)
        avatarImage->setImage (avatarPicture);
}

void TonehavenAudioProcessorEditor::updateUserProfileUI()
{
    auto* session = audioProcessor.getLicenseManager();
    // A missing licence manager is treated the same as being signed out.
    if (session != nullptr && session->getState() == LicenseManager::AuthState::SignedIn)
    {
        auto name = session->getUserDisplayName();
        if (name.isEmpty())
            name = session->getUserEmail();
        nameLabel.setText (name.isNotEmpty() ? name : juce::String ("User"), juce::dontSendNotification);

        const auto url = session->getUserAvatarUrl();
        // lastAvatarUrl is set only after a successful download reaches the message thread, so a
        // failed fetch is tried again on the next call.
        if (url.isNotEmpty() && url != lastAvatarUrl)
            startAvatarDownload (url);
        return;
    }

    nameLabel.setText ("Not signed in", juce::dontSendNotification);
    // Removing the cached file and forgetting the address makes the next sign-in download the
    // picture again, even when the address is the same.
    PlatformPaths::avatarCacheFile().deleteFile();
    lastAvatarUrl.clear();
    setAvatarImage (getCachedImage ("user_avatar_circle.svg", juce::Colours::transparentBlack));
    repaint();
}

void TonehavenAudioProcessorEditor::startAvatarDownload (const juce::String& url)
{
    // The address comes from the account service; only web addresses are fetched.
    if (! BrowserOpener::isAllowedUrl (url))
        return;

    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    // The worker checks the copied alive flag before touching the file; the message-thread part
    // checks the SafePointer, which is null once the editor is gone.
    auto flag = alive;
    auto* job = new AvatarDownloadJob (url, [self, flag, url] (juce::MemoryBlock bytes)
    {
        if (! flag->load())
            return;
        auto file = PlatformPaths::avatarCacheFile();
        PlatformPaths::ensureDirectory (file.getParentDirectory());
        file.replaceWithData (bytes.getData(), bytes.getSize());

        // The bytes are captured by value, so the message-thread part does not depend on the job
        // still existing.
        juce::MessageManager::callAsync ([self, url, bytes]
        {
            if (self == nullptr)
                return;
            self->lastAvatarUrl = url;
            self->setAvatarImage (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()));
            self->repaint();
        });
    });
    SharedWorkerServices::submit (job, jobGroup);
}

void TonehavenAudioProcessorEditor::openWebsite()
{
    BrowserOpener::openUrl (ServiceEndpoints::webOrigin());
}

void TonehavenAudioProcessorEditor::confirmSignOut()
{
    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    GlassyDialogComponent::showDialog (*this, "Sign out of Tonehaven?",
                                       "You'll need to sign in again the next time you use the plugin.",
                                       "Sign out", "Cancel", [self] (bool confirmed)
    {
        if (! confirmed || self == nullptr)
            return;
        if (auto* session = self->audioProcessor.getLicenseManager())
            session->signOut();
        self->nameLabel.setText ("Not signed in", juce::dontSendNotification);
    });
}

void TonehavenAudioProcessorEditor::wireActivationOverlay()
{
    juce::Component::SafePointer<TonehavenAudioProcessorEditor> self (this);
    // With the editor gone, consent reads as not given and granting does nothing.
    activationOverlay->setAgreementCallbacks ([self] { return self != nullptr && self->hasAudioConsent(); },
                                              [self] { if (self != nullptr) self->grantAudioConsent(); });
    // A development key stands in for a session: the window stays usable without signing in.
    activationOverlay->setSignInNeeded ([self] { return self != nullptr && ! self->audioProcessor.isDevelopmentKeyHonoured(); });
    activationOverlay->setPostAuthCallback ([self]
    {
        if (self == nullptr)
            return;
        self->updateUserProfileUI();
        // After signing in, the window opens on the trending picks unless the user dismissed them.
        if (! self->isTrendingDismissed())
            self->selectTrendingPanel();
    });
    // The overlay covers the whole window; updateVisibility decides whether it shows now.
    activationOverlay->setBounds (getLocalBounds());
    activationOverlay->updateVisibility();
}
