#include "service/OpenAIClient.h"
