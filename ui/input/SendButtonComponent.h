#pragma once

#include "ui/look/IconButton.h"

/** The round send button; shows a stop sign while an answer is being made. */
class SendButtonComponent final : public IconButton
{
public:
    explicit SendButtonComponent (IconCache& icons);

    void setThinking (bool thinking);
    bool isThinking() const noexcept { return thinking; }

private:
    bool thinking = false;
};
