#include "plugin/PluginProcessor.h"
#include "trending/TrendingView.h"
