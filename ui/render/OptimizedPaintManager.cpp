#include "ui/render/OptimizedPaintManager.h"
