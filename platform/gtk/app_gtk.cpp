// placeholder until the backend lands
#include "platform/platform.h"
