#include "ui/chat/OptimizedChatView.h"
