#include "ui/PerformanceMonitor.h"
