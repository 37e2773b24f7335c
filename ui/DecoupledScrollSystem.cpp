#include "ui/DecoupledScrollSystem.h"
