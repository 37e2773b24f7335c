#include "ui/render/PerformanceMonitor.h"
