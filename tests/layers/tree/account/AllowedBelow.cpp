#include "base/JsonText.h"
#include "service/OpenAIClient.h"
#include "ui/look/Theme.h"
#include "update/UpdateChecker.h"
#include <juce_core/juce_core.h>
