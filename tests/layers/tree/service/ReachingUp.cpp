#include "base/JsonText.h"
#include "update/UpdateChecker.h"
