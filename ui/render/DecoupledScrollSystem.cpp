#include "ui/render/DecoupledScrollSystem.h"
