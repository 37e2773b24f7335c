#pragma once

#include "account/LicenseManager.h"
#include "base/RequestEpoch.h"
#include "base/SharedWorkerServices.h"
#include "ui/editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class HiDPIImageComponent;
class IconCache;

/** The sidebar's foot: the signed-in user's round picture, name and a sign-out button. It follows
    the session (when there is one) and keeps the picture of the last session in a cache file.

    Threading: message thread, except the picture's download, which runs on the shared pool and
    hands its result back through a posted call guarded by a SafePointer; the job checks an alive
    flag before it writes the cache file, and closing the panel cancels it. */
class ProfilePanel final : public juce::Component,
                           private LicenseManager::Listener,
                           private juce::Button::Listener
{
public:
    /** session may be null (no sign-in at all); it, icons and dialogHost must outlive the panel.
        windowChanged repaints what surrounds the panel after the name or picture changed. */
    ProfilePanel (LicenseManager* session, IconCache& icons, juce::Component& dialogHost,
                  std::function<void()> windowChanged);
    ~ProfilePanel() override;

    /** Shows the session's user, starts fetching a new picture, or forgets the last user. */
    void update();
    void layout (const EditorLayout::Frame& frame, float scale);
    void applyTheme();

    juce::Label& getNameLabel() noexcept { return nameLabel; }

private:
    static juce::Image makeCircularAvatar (const juce::Image& source, int size);
    static juce::Image decodeAvatarFile();
    void authStateChanged (LicenseManager::AuthState state) override;
    void buttonClicked (juce::Button* button) override;
    void setAvatarImage (const juce::Image& image);
    void startAvatarDownload (const juce::String& url);
    void confirmSignOut();

    LicenseManager* session;
    IconCache& icons;
    juce::Component& dialogHost;
    std::function<void()> windowChanged;

    std::unique_ptr<HiDPIImageComponent> avatarImage;
    juce::Label nameLabel;
    std::unique_ptr<juce::Button> signOutButton;
    juce::Image avatarPicture;
    juce::String lastAvatarUrl;

    SharedAliveFlag alive = makeAliveFlag();
    SharedWorkerServices::JobGroupPtr jobGroup = std::make_shared<SharedWorkerServices::JobGroup>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProfilePanel)
};
