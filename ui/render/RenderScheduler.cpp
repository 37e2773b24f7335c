#include "ui/render/RenderScheduler.h"
