#include "advisor/MixAdvisor.h"
