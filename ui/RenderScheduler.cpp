#include "ui/RenderScheduler.h"
