#include "analysis/AudioMeasurements.h"
#include "ui/look/ThemeColours.h"
