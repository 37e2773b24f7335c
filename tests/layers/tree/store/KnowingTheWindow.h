#include "ui/editor/PluginEditor.h"
