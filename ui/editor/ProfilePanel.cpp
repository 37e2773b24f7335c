/*
 * Shows the signed-in user's name and round picture above a sign-out button. The picture comes
 * first from a cache file or a placeholder icon. When update sees a new address, a pool job
 * downloads and checks the image, writes the cache file and posts the result back to the message
 * thread. The alive flag and jobGroup tie the job to the panel's lifetime. Signing out deletes the
 * cached picture and resets the name once update runs.
 */
#include "ui/editor/ProfilePanel.h"

#include "base/BrowserOpener.h"
#include "service/HttpConnection.h"
#include "service/ImageDecoding.h"
#include "store/PlatformPaths.h"
#include "ui/editor/SignOutButton.h"
#include "ui/look/GlassyDialogComponent.h"
#include "ui/look/HiDPIImageComponent.h"
#include "ui/look/IconCache.h"
#include "ui/look/Theme.h"
#include "ui/look/Typography.h"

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

        // stopWhen lets the connection give up as soon as the pool asks the job to exit.
        JobStatus runJob() override
        {
            HttpConnection::Options options;
            options.method = "GET";
            options.headers = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
            options.timeoutMs = 8000;
            options.stopWhen = [this] { return shouldExit(); };

            // Besides the no-cache headers, a "_t" parameter holding the current milliseconds
            // makes each request's address distinct.
            const auto address = juce::URL (url).withParameter ("_t", juce::String (juce::Time::currentTimeMillis())).toString (true);
            HttpConnection connection (address, std::move (options));
            // Any failure or non-200 status ends the job quietly, and done is never called.
            if (shouldExit() || ! connection.connect() || connection.getStatusCode() != 200)
                return jobHasFinished;

            juce::MemoryBlock bytes;
            connection.readIntoMemoryBlock (bytes);
            // done is called on the pool thread, and only for a complete download whose bytes
            // decode as an image.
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

ProfilePanel::ProfilePanel (LicenseManager* s, IconCache& iconCache, juce::Component& host, std::function<void()> changed)
    : session (s), icons (iconCache), dialogHost (host), windowChanged (std::move (changed))
{
    avatarImage = std::make_unique<HiDPIImageComponent>();
    addAndMakeVisible (*avatarImage);
    nameLabel.setBorderSize ({});
    nameLabel.setMinimumHorizontalScale (1.0f);
    nameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (nameLabel);
    signOutButton = std::make_unique<SignOutButton>();
    signOutButton->addListener (this);
    addAndMakeVisible (*signOutButton);

    // The picture cached from the previous session appears at once. Otherwise the placeholder icon
    // is shown.
    auto avatar = decodeAvatarFile();
    setAvatarImage (avatar.isValid() ? avatar : icons.getCachedImage ("user_avatar_circle.svg", juce::Colours::transparentBlack));

    if (session != nullptr)
        session->addListener (this);
}

ProfilePanel::~ProfilePanel()
{
    // The flag is cleared first, so a job already past its download does not write the cache file.
    // The job group is then cancelled.
    alive->store (false);
    jobGroup->closeAndCancel();
    if (session != nullptr)
        session->removeListener (this);
}

void ProfilePanel::layout (const EditorLayout::Frame& f, float s)
{
    setBounds (f.profileArea);
    avatarImage->setBounds (f.avatar);
    // The font is 16 times the scale but never below 12, so a scale of 0.5 gives 12.
    nameLabel.setFont (getInterFont (juce::jmax (16.0f * s, 12.0f), 500));
    nameLabel.setBounds (f.nameLabel);
    signOutButton->setBounds (f.signOutButton);
}

void ProfilePanel::applyTheme()
{
    nameLabel.setColour (juce::Label::textColourId, ZozereDidadi::textPrimary);
}

// Crops a centred square and clips it to a circle. A 200×100 source gives a side of 100 taken from
// x 50. An invalid source gives a fully transparent image.
juce::Image ProfilePanel::makeCircularAvatar (const juce::Image& source, int size)
{
    juce::Image out (juce::Image::ARGB, size, size, true);
    if (! source.isValid())
        return out;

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

juce::Image ProfilePanel::decodeAvatarFile()
{
    const auto file = PlatformPaths::avatarCacheFile();
    if (! file.existsAsFile())
        return {};
    return ImageDecoding::loadFile (file);
}

void ProfilePanel::setAvatarImage (const juce::Image& image)
{
    avatarPicture = makeCircularAvatar (image, 48);
    avatarImage->setImage (avatarPicture);
}

void ProfilePanel::authStateChanged (LicenseManager::AuthState)
{
    update();
}

void ProfilePanel::update()
{
    if (session != nullptr && session->getState() == LicenseManager::AuthState::SignedIn)
    {
        auto name = session->getUserDisplayName();
        if (name.isEmpty())
            name = session->getUserEmail();
        // The name falls back from the display name to the email, then to "User".
        nameLabel.setText (name.isNotEmpty() ? name : juce::String ("User"), juce::dontSendNotification);

        const auto url = session->getUserAvatarUrl();
        // A fetch starts only for a new address. lastAvatarUrl is set only after a success, so a
        // failed fetch is tried again on the next update.
        if (url.isNotEmpty() && url != lastAvatarUrl)
            startAvatarDownload (url);
        return;
    }

    nameLabel.setText ("Not signed in", juce::dontSendNotification);
    // Signed out or without a session, the cached picture is deleted and the address forgotten, so
    // the next sign-in fetches it again.
    PlatformPaths::avatarCacheFile().deleteFile();
    lastAvatarUrl.clear();
    setAvatarImage (icons.getCachedImage ("user_avatar_circle.svg", juce::Colours::transparentBlack));
    windowChanged();
}

void ProfilePanel::startAvatarDownload (const juce::String& url)
{
    // The address comes from the account service; only web addresses are fetched.
    if (! BrowserOpener::isAllowedUrl (url))
        return;

    juce::Component::SafePointer<ProfilePanel> self (this);
    auto flag = alive;
    // Runs on the pool thread. The file write is guarded by the alive flag, and the posted UI
    // update by the SafePointer. The bytes are held by the posted call.
    auto* job = new AvatarDownloadJob (url, [self, flag, url] (juce::MemoryBlock bytes)
    {
        if (! flag->load())
            return;
        auto file = PlatformPaths::avatarCacheFile();
        PlatformPaths::ensureDirectory (file.getParentDirectory());
        file.replaceWithData (bytes.getData(), bytes.getSize());

        juce::MessageManager::callAsync ([self, url, bytes]
        {
            if (self == nullptr)
                return;
            self->lastAvatarUrl = url;
            self->setAvatarImage (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()));
            self->windowChanged();
        });
    });
    SharedWorkerServices::submit (job, jobGroup);
}

void ProfilePanel::buttonClicked (juce::Button* button)
{
    if (button == signOutButton.get())
        confirmSignOut();
}

void ProfilePanel::confirmSignOut()
{
    juce::Component::SafePointer<ProfilePanel> self (this);
    // The name label changes at once after confirmation. Until update runs, the picture stays as
    // it was.
    GlassyDialogComponent::showDialog (dialogHost, "Sign out of Tonehaven?",
                                       "You'll need to sign in again the next time you use the plugin.",
                                       "Sign out", "Cancel", [self] (bool confirmed)
    {
        if (! confirmed || self == nullptr)
            return;
        if (self->session != nullptr)
            self->session->signOut();
        self->nameLabel.setText ("Not signed in", juce::dontSendNotification);
    });
}
