// The transport knows nothing of the threads above it.
#include "workers/CDeviceWatcher.h"
