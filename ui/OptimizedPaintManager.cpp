#include "ui/OptimizedPaintManager.h"
